#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Desktop.h"
#include "Win32InjectionGuard.h"

namespace dolvane {

// The Windows desktop through user32 and winmm. Keys and clicks go to whatever window has the
// focus, as real input does. Coordinates are screen pixels of the virtual desktop; call
// UsePhysicalPixels() first so that they are real pixels on scaled monitors too.
//
// Not thread-safe: the UI thread uses it.
class Win32Desktop final : public Desktop {
  public:
    Win32Desktop();
    // Releases every key and button this desktop still holds.
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    bool moveTo(Point to) override;
    std::optional<Point> pointerPosition() override;
    bool pressButton(MouseButton button) override;
    bool releaseButton(MouseButton button) override;
    // One event of `notches` times WHEEL_DELTA, so `stopped` is not asked; false when that is
    // past the 32-bit range.
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override;
    bool holdKey(Key key) override;
    bool releaseKey(Key key) override;
    // One SendInput call for the whole sequence, so no other input comes between its keys, and
    // `stopped` is not asked. Virtual keys go out as themselves with their scan code; a
    // character as the key of the foreground window's layout that types it (VkKeyScanExW), with
    // the Shift, Ctrl and Alt it needs pressed around it, or as KEYEVENTF_UNICODE when no key
    // types it (Chinese among them), which needs no key of the layout and bypasses input
    // methods. False when the system refused some input (another desktop, a window of higher
    // integrity) or a character is no Unicode scalar value.
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override;
    // GetAsyncKeyState: its low bit is pressedSinceLastLook.
    KeyState keyState(Key key) override;
    // The performance counter.
    std::uint64_t nowNs() override;
    // Returns early once the wake event (setWakeEvent) is signalled.
    void sleepUntil(std::uint64_t deadlineNs) override;
    // Starts a new injection watcher when the one running has ended.
    bool tidyUp() override;
    void releaseAll() override;

    // A Win32 event HANDLE that cuts sleepUntil short, so a stop request from another thread
    // (the console's Ctrl+C handler) is not kept waiting; null for a plain Sleep.
    void setWakeEvent(void* event) { m_wakeEvent = event; }

  private:
    // One SendInput of a mouse event: `flags` MOUSEEVENTF_*, `data` its mouseData.
    bool sendMouse(std::uint32_t flags, std::uint32_t data);
    bool pressOrRelease(MouseButton button, bool up);
    bool sendKey(Key key, bool up);
    // Releases the keys typing left down (not those held by name), the latest first; true when
    // none is left.
    bool releaseTypedKeys();

    // What this desktop holds is the held-input ledger's to know: keys by virtual key, buttons
    // by their MOUSEEVENTF_*DOWN flag.
    void* m_wakeEvent = nullptr;
    // Releases what the ledger holds for this desktop if the program is ended without
    // releasing it.
    Win32InjectionGuard m_guard;
};

// Makes the process DPI-aware, per monitor where the system can. Without it Windows scales the
// cursor positions of a program on a scaled monitor, while low-level hooks report real pixels:
// a recording would not play back where it was made. Call once, before any window exists.
void UsePhysicalPixels();

}  // namespace dolvane
