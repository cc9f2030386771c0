#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Messages.h"

namespace dolvane {

class ScreenCapture;

// Makes the editor's wait lines from what the screen shows now: 等色 with the colour at a point,
// 找图 with a picture of the area around it saved in the folder 图片 of the script folder, out
// of the file list and of folder plays (they take no subfolders). Window-free, so every window
// offers the same.
class ScreenLines {
  public:
    // A line for the editor, or what the user is told instead.
    struct Made {
        std::optional<std::u16string> line;
        std::optional<messages::Message> problem;
    };

    // `screen` may be null (the screen cannot be read); `folder` is where the pictures go, the
    // folder the plays find them in.
    ScreenLines(ScreenCapture* screen, std::filesystem::path folder);

    void setScreen(ScreenCapture* screen) { m_screen = screen; }

    // "等色：X-Y RRGGBB" for the point of the X and Y boxes.
    Made colourWait(std::u16string_view x, std::u16string_view y);
    // "找图：图片/图N.png" for the `size` ("32x32", or one number for a square) area around the
    // point of the X and Y boxes, the picture saved as 图N.png in the folder's 图片, made when
    // missing, N the first number free there. The name is relative to the folder, as the plays
    // read it, with "/" between its parts on every system.
    Made pictureWait(std::u16string_view x, std::u16string_view y, std::u16string_view size);

    // Where the pictures go, inside the folder.
    static constexpr std::u16string_view kPictureFolder = u"图片";

    // "48x24", "48×24", "48*24" or "32" (a square): the width and height, each 1 to
    // kMaxPictureSide; nullopt for anything else.
    static std::optional<std::pair<std::int32_t, std::int32_t>> parseSize(std::u16string_view text);

    static constexpr std::int32_t kMaxPictureSide = 1024;

  private:
    std::optional<std::pair<std::int32_t, std::int32_t>> point(std::u16string_view x,
                                                               std::u16string_view y) const;

    ScreenCapture* m_screen;
    std::filesystem::path m_folder;
};

}  // namespace dolvane
