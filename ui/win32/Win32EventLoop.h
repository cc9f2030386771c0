#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "EventLoop.h"
#include "Win32Api.h"

namespace dolvane {

class Win32LoopTimer;

// The application core's event loop on the thread's Win32 message queue: timers are SetTimer
// timers of a message-only window, posted tasks are messages to it. Modal message boxes, menus
// and dialogs run their own message loops, which dispatch both, so timers and hotkeys go on
// while one is open.
class Win32EventLoop final : public EventLoop, private EventPump {
  public:
    // Looks at every message before it is dispatched; true when it was handled (dialog
    // navigation) or is to be dropped.
    using MessageFilter = std::function<bool(MSG&)>;

    Win32EventLoop();
    ~Win32EventLoop() override;

    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                       std::function<void()> onTick) override;
    // Windows has no sockets to watch for the desktop's input: its key and capture sources
    // are polled (their pollFd() is -1), so nothing asks for this.
    std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) override;
    EventPump& pump() override { return *this; }

    void setMessageFilter(MessageFilter filter) { m_filter = std::move(filter); }

    // Runs until WM_QUIT; returns its exit code.
    int run();
    // The timers by name, as the tests see them.
    const Win32LoopTimer* timer(const std::string& name) const;

  private:
    friend class Win32LoopTimer;

    void pump(std::uint32_t maxWaitMs) override;
    // Dispatches what is waiting; false when WM_QUIT came (it is posted again).
    bool dispatchPending();
    void dispatch(MSG& msg);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    std::deque<std::function<void()>> m_tasks;
    std::map<UINT_PTR, Win32LoopTimer*> m_timers;
    UINT_PTR m_nextTimerId = 1;
    MessageFilter m_filter;
};

class Win32LoopTimer final : public Timer {
  public:
    Win32LoopTimer(Win32EventLoop& loop, std::string name, int intervalMs,
                   std::function<void()> onTick);
    ~Win32LoopTimer() override;

    void start() override;
    void stop() override;
    bool active() const override { return m_active; }
    void setInterval(int ms) override { m_intervalMs = ms; }

    const std::string& name() const { return m_name; }
    int interval() const { return m_intervalMs; }

  private:
    friend class Win32EventLoop;

    Win32EventLoop& m_loop;
    std::string m_name;
    int m_intervalMs;
    std::function<void()> m_onTick;
    UINT_PTR m_id;
    bool m_active = false;
};

}  // namespace dolvane
