#pragma once

#include <cstdint>

#include "HeldInput.h"

namespace dolvane {

// Keeps a process that dies without cleaning up (TerminateProcess, taskkill /F, a crash) from
// leaving keys or mouse buttons down for good. Windows keeps an injected key down after its
// sender is gone, until some key-up for it comes, and nothing of a terminated process runs any
// more, so the cleanup lives in a watcher process: dolvane-guard.exe beside the program,
// started with the first press. It waits on this process's handle and on a goodbye event. The
// goodbye ends it quietly; this process ending without one makes it release every key and
// button marked as held, then exit. Either way it never outlives this process by more than
// that.
//
// What is held is marked on a page of memory shared with the watcher, so a key costs a store
// and no system call. A mark is set before its press goes in and cleared once its release has
// gone in: SendInput hands input to the system before it returns, so a cleared mark never
// hides a key that is down. Unlike the X server, Windows does not drop a release of a key that
// is not down (the focused window gets a WM_KEYUP), so marks are cleared, not kept.
//
// A watcher that ends before this process (ended from the Task Manager, say) would leave it
// unguarded: whether it still runs is looked at every so often, and a new one takes over the
// same page.
//
// A watcher, not a job object: a job can end processes but cannot send a key-up. The watcher
// is started outside any job this process is in where the job allows it, so a job that ends
// its processes when closed does not take the watcher along; and it holds nothing of this
// process but the three handles it needs, so it keeps no pipe or file of it open.
//
// The marks mirror the desktop's part of the held-input ledger (HeldInput.h), which tells the
// guard of each press before it goes in and of each release after; keys by virtual key,
// buttons by their MOUSEEVENTF_*DOWN flag.
//
// Not thread-safe: the thread that injects uses it.
class Win32InjectionGuard final : public HeldInput::Mirror {
  public:
    Win32InjectionGuard() = default;
    // Says goodbye and waits, briefly, for the watcher to end.
    ~Win32InjectionGuard();
    Win32InjectionGuard(const Win32InjectionGuard&) = delete;
    Win32InjectionGuard& operator=(const Win32InjectionGuard&) = delete;

    // `held`: before the key goes down (the watcher starts with the first); not held: after its
    // release went in.
    void markKey(std::uint8_t virtualKey, bool held);
    // The MOUSEEVENTF_*DOWN flags of every button held: before a press, with the button
    // pressed; after a release, without the button released.
    void markButtons(std::uint32_t downFlags);
    // Replaces a watcher that has ended, unless none was started yet.
    void keepAlive();

    void pressing(HeldInput::Device device, unsigned code) override;
    void released(HeldInput::Device device, unsigned code) override;

    // The marks shared with the watcher.
    struct Page;

  private:
    // Whether a running watcher has ended is looked at no more often than this, so a press
    // costs no system call.
    static constexpr std::uint64_t kLookIntervalMs = 100;

    // Starts the watcher when none runs or the one started has ended since.
    bool start();
    // True when the watcher has ended; its handle is closed then.
    bool watcherGone();

    Page* m_page = nullptr;
    void* m_mapping = nullptr;  // HANDLE of the page
    void* m_goodbye = nullptr;  // HANDLE of the event
    void* m_watcher = nullptr;  // HANDLE of the watcher process
    bool m_startFailed = false;
    std::uint64_t m_lookedAtMs = 0;  // GetTickCount64
};

// The watcher's side: the whole of dolvane-guard.exe. `commandLine` is its command line
// without the program name, as WinMain gets it. Returns the exit code.
int runInjectionWatcher(const wchar_t* commandLine);

}  // namespace dolvane
