#pragma once

#include <functional>
#include <random>

#include "Splash.h"
#include "Win32Api.h"

struct IPicture;

namespace dolvane {

// The splash `frm1`: borderless and out of the task bar, it fades in through a layered
// window's alpha over 2.5 s while its greeting changes colour every 50 ms, shows its second
// picture at 3 s and hands over to the main window at 8 s, then closes. It takes no input.
class Win32SplashWindow {
  public:
    // Timers, by the IDs of their design names.
    enum TimerId : UINT_PTR { Timer2 = 2, Timer3 = 3, Timer4 = 4 };
    // The pictures, as resources of the executable (RCDATA).
    static constexpr int kFirstPictureResource = 101;
    static constexpr int kSecondPictureResource = 102;

    explicit Win32SplashWindow(std::function<void()> handOver);
    ~Win32SplashWindow();

    // Shows the window, fully transparent, and starts its timers.
    void start();
    // Hides the window for good, so that a message of the hand-over is seen: a window manager
    // keeps a new window of the same program under the one in front, and nothing else would
    // show that the program waits for an answer. The hand-over still ends by closing it.
    void stepAside();
    HWND handle() const { return m_window; }
    int alphaLevel() const { return m_alphaLevel; }
    bool secondPictureShown() const { return m_secondShown; }
    COLORREF greetingColour() const { return m_greetingColour; }

  private:
    void onFadeTick();
    void onSecondPictureTick();
    void onHandOverTick();
    void paint();
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::function<void()> m_handOver;
    HWND m_window = nullptr;
    IPicture* m_firstPicture = nullptr;
    IPicture* m_secondPicture = nullptr;
    HFONT m_greetingFont = nullptr;
    HFONT m_captionFont = nullptr;
    int m_alphaLevel = form::splash::kAlphaStep;
    bool m_secondShown = false;
    bool m_handedOver = false;
    COLORREF m_greetingColour = RGB(255, 255, 255);
    std::minstd_rand m_random;
};

}  // namespace dolvane
