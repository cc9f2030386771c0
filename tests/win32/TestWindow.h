#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Win32Api.h"

namespace dolvane::testing {

// A top-most window of the test's own, in front and with the focus, that notes the input
// reaching it. Under Wine, synthetic input reaches hooks and the key state only when it is
// aimed at a Wine window, so every test aims at this one.
class TestWindow {
  public:
    TestWindow();
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }
    // A point inside the window, in screen pixels, `dx` and `dy` from its centre.
    POINT point(int dx = 0, int dy = 0) const;

    // Button presses and releases with their screen position ("L down 300,250"), wheel turns
    // with their distance ("wheel -120", "hwheel 240"), and key presses and releases by virtual
    // key ("key down 65"); mouse moves are left out.
    std::vector<std::string> events;
    // The characters typed into it (WM_CHAR), as UTF-16.
    std::u16string text;

    // Clears what was noted and brings the window to the front with the cursor on it.
    void reset();

    // Dispatches messages until `done` holds, for at most `limitMs`; false when it never did.
    static bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000);
    // Dispatches messages for `ms`, for input that must not arrive.
    static void pumpFor(DWORD ms);

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hwnd = nullptr;
};

}  // namespace dolvane::testing
