/*
 * Runs the core's posted tasks and timers on the thread's Win32 message queue, through one
 * message-only window whose procedure is windowProc. post appends a callable to m_tasks and posts
 * kRunTaskMessage; each such message pops and runs one task, so tasks run in the order they were
 * posted. Each Win32LoopTimer registers itself in m_timers under a fresh ID when constructed and
 * removes itself when destroyed; WM_TIMER finds it by that ID. run, pump and dispatchPending all
 * hand every message to dispatch, where the message filter gets the first look.
 */
#include "Win32EventLoop.h"

#include "Win32MessageWindow.h"

namespace dolvane {

namespace {

constexpr UINT kRunTaskMessage = WM_APP + 1;
constexpr wchar_t kLoopWindowClass[] = L"DolvaneEventLoop";

class NoSocketWatch final : public SocketWatch {};

}  // namespace

Win32EventLoop::Win32EventLoop()
    : m_window(createMessageWindow(kLoopWindowClass, &Win32EventLoop::windowProc, this)) {}

// Timers still alive are marked inactive, so a later stop() on them does not call KillTimer again.
Win32EventLoop::~Win32EventLoop() {
    for (auto& [id, timer] : m_timers) {
        KillTimer(m_window, id);
        timer->m_active = false;
    }
    destroyMessageWindow(m_window);
}

// One posted message per task: the queue and the message count stay in step, and the first task
// posted runs first.
void Win32EventLoop::post(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
    PostMessageW(m_window, kRunTaskMessage, 0, 0);
}

std::unique_ptr<Timer> Win32EventLoop::createTimer(const std::string& name, int intervalMs,
                                                   std::function<void()> onTick) {
    return std::make_unique<Win32LoopTimer>(*this, name, intervalMs, std::move(onTick));
}

// The descriptor and callback are ignored.
std::unique_ptr<SocketWatch> Win32EventLoop::watchSocket(int, std::function<void()>) {
    return std::make_unique<NoSocketWatch>();
}

// A linear scan by name: with duplicate names, the timer with the lowest ID wins.
const Win32LoopTimer* Win32EventLoop::timer(const std::string& name) const {
    for (const auto& [id, timer] : m_timers) {
        if (timer->name() == name) {
            return timer;
        }
    }
    return nullptr;
}

LRESULT CALLBACK Win32EventLoop::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* loop = messageWindowOwner<Win32EventLoop>(hwnd);
    if (loop == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == kRunTaskMessage) {
        if (!loop->m_tasks.empty()) {
            std::function<void()> task = std::move(loop->m_tasks.front());
            loop->m_tasks.pop_front();
            task();
        }
        return 0;
    }
    if (message == WM_TIMER) {
        // wParam is the ID given to SetTimer. A tick still queued after stop() or after the timer
        // was destroyed finds it inactive or missing, and is dropped.
        const auto found = loop->m_timers.find(wParam);
        if (found != loop->m_timers.end() && found->second->m_active) {
            // The handler may destroy its own timer: keep the callable alive through the call.
            const std::function<void()> onTick = found->second->m_onTick;
            onTick();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32EventLoop::dispatch(MSG& msg) {
    // A message the filter takes is neither translated nor dispatched.
    if (m_filter && m_filter(msg)) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool Win32EventLoop::dispatchPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Posting WM_QUIT again lets the outer run() loop see it and end too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        dispatch(msg);
    }
    return true;
}

void Win32EventLoop::pump(std::uint32_t maxWaitMs) {
    if (maxWaitMs > 0) {
        // MWMO_INPUTAVAILABLE: also wake for messages that came before this call.
        MsgWaitForMultipleObjectsEx(0, nullptr, maxWaitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    dispatchPending();
}

int Win32EventLoop::run() {
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop, and WM_QUIT's wParam is
    // the exit code.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        dispatch(msg);
    }
    return static_cast<int>(msg.wParam);
}

Win32LoopTimer::Win32LoopTimer(Win32EventLoop& loop, std::string name, int intervalMs,
                               std::function<void()> onTick)
    : m_loop(loop),
      m_name(std::move(name)),
      m_intervalMs(intervalMs),
      m_onTick(std::move(onTick)),
      m_id(loop.m_nextTimerId++) {
    m_loop.m_timers[m_id] = this;
}

Win32LoopTimer::~Win32LoopTimer() {
    stop();
    m_loop.m_timers.erase(m_id);
}

void Win32LoopTimer::start() {
    // While running, start() does nothing: an interval set by setInterval takes effect only after
    // stop() and start(). If SetTimer fails the timer stays inactive.
    if (!m_active) {
        m_active = SetTimer(m_loop.m_window, m_id, static_cast<UINT>(m_intervalMs), nullptr) != 0;
    }
}

void Win32LoopTimer::stop() {
    if (m_active) {
        KillTimer(m_loop.m_window, m_id);
        m_active = false;
    }
}

}  // namespace dolvane
