#pragma once

// The splash window `frm1` as one description that both windows render: its size, pictures,
// texts and timings. This header needs no toolkit.

namespace dolvane::form::splash {

struct Box {
    int left, top, width, height;  // twips
};

// The client area, centred on the screen.
inline constexpr int kWidth = 4350;
inline constexpr int kHeight = 3195;
// The first picture's box reaches past the window's right and bottom edges; the window cuts it
// off there. The second shows from kSecondPictureMs on.
inline constexpr Box kFirstPicture{0, 0, 4425, 3375};
inline constexpr Box kSecondPicture{0, 240, 4515, 2730};

// The greeting changes colour at every fade tick; no background, so the pictures show around
// the letters.
inline constexpr char16_t kGreeting[] = u"祝大家新的一年身体健康，事业顺利";
inline constexpr Box kGreetingBox{240, 600, 5175, 375};
inline constexpr int kGreetingPoints = 12;
// Light, so the credit reads on both pictures.
inline constexpr char16_t kCaption[] = u"Dolvane 出品";
inline constexpr Box kCaptionBox{1200, 2760, 3015, 255};
inline constexpr int kCaptionRed = 0xf0;
inline constexpr int kCaptionGreen = 0xe2;
inline constexpr int kCaptionBlue = 0xb6;

// The fade: from transparent, kAlphaStep of 255 every kFadeIntervalMs (2.5 s to opaque); the
// second picture at kSecondPictureMs, the hand-over to the main window kHandOverMs after it.
inline constexpr int kFadeIntervalMs = 50;
inline constexpr int kAlphaStep = 5;
inline constexpr int kSecondPictureMs = 3000;
inline constexpr int kHandOverMs = 5000;

}  // namespace dolvane::form::splash
