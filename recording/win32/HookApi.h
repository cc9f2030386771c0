#pragma once

#include <cstdint>
#include <string>

namespace dolvane {

// The records the system input hooks receive, laid out as Windows lays them out.
struct EVENTMSG {
    std::uint32_t message = 0;
    std::uint32_t paramL = 0;
    std::uint32_t paramH = 0;
    std::uint32_t time = 0;
    std::uint32_t hwnd = 0;
};
static_assert(sizeof(EVENTMSG) == 20);

struct HookMSG {
    std::uint32_t hwnd = 0;
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    std::uint32_t time = 0;
    std::int32_t ptX = 0;
    std::int32_t ptY = 0;
};
static_assert(sizeof(HookMSG) == 28);

// Windows' own names and values. <windows.h> defines them as macros: where it came first, its
// macros stand for these; where it comes after, they take over with the same values.
#ifndef _WINUSER_
inline constexpr int WH_JOURNALRECORD = 0;
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;
inline constexpr std::uint32_t PM_REMOVE = 1;
inline constexpr std::uint32_t WM_CANCELJOURNAL = 75;

inline constexpr std::uint32_t WM_KEYDOWN = 256;
inline constexpr std::uint32_t WM_KEYUP = 257;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 260;
inline constexpr std::uint32_t WM_SYSKEYUP = 261;
inline constexpr std::uint32_t WM_MOUSEMOVE = 512;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 513;
inline constexpr std::uint32_t WM_LBUTTONUP = 514;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 516;
inline constexpr std::uint32_t WM_RBUTTONUP = 517;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 519;
inline constexpr std::uint32_t WM_MBUTTONUP = 520;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 522;
inline constexpr std::uint32_t WM_MOUSEHWHEEL = 526;
#endif

using HookHandle = std::uintptr_t;  // 0: not installed
// wParam and lParam as the system passes them; lParam is the address of an EVENTMSG for the
// journal hook and of a HookMSG for the get-message hook.
using HookProc = std::intptr_t (*)(int code, std::uintptr_t wParam, std::intptr_t lParam);

// The system's hook calls: user32's (Win32HookApi), or a fake of them in tests. The journal
// procedure is called with HC_ACTION and an EVENTMSG for each input event, on the UI thread,
// and the get-message procedure with a WM_CANCELJOURNAL message taken with PM_REMOVE when the
// system cancelled the journal hook.
class HookApi {
  public:
    virtual ~HookApi() = default;
    // 0 when the hook cannot be installed; lastError() then says why.
    virtual HookHandle SetWindowsHookEx(int idHook, HookProc proc) = 0;
    virtual bool UnhookWindowsHookEx(HookHandle hook) = 0;
    virtual std::intptr_t CallNextHookEx(HookHandle hook, int code, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
    virtual std::string lastError() const = 0;
};

}  // namespace dolvane
