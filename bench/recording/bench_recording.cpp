// Recording benchmark on a private Xvfb:
//   completeness  every injected motion, button and key event reaches the capture, in order
//   latency       from an event's injection to its lines in the recording text
//   round trip    a paced session recorded and replayed by dolvane-cli, beside GNU Xnee (cnee)
//   idle cost     CPU of dolvane-cli record and of cnee --record over 10 s of an idle desktop
// Prints its figures and whether each target is met.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Keystrokes.h"
#include "ProbeHarness.h"
#include "Recorder.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"

using namespace dolvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Converts any steady-clock duration to fractional milliseconds; latency() also feeds it a
// time_since_epoch so that it can be compared with a nanosecond count taken on the same clock.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the capture loop of the command-line tool until `done` holds or `timeout` passes.
void pumpCapture(InputCapture& capture, const std::function<bool()>& done,
                 Clock::duration timeout) {
    const auto end = Clock::now() + timeout;
    while (!done() && Clock::now() < end) {
        // As the tool does: no timer unless the capture asks for one; `end` only bounds the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Adds 1 ms because the cast truncates: with 0.4 ms left, `left` is 0, and a zero timeout
        // would make poll return at once and spin until `end`.
        const int wait = static_cast<int>(left.count()) + 1;
        const int interval = capture.dispatchIntervalMs();
        pollfd fd{capture.pollFd(), POLLIN, 0};
        // With no descriptor (pollFd() < 0) poll is given zero entries and only sleeps for the
        // timeout; a negative interval means the capture wants no timer, so only the remaining
        // time bounds the wait.
        poll(&fd, fd.fd >= 0 ? 1 : 0, interval < 0 ? wait : std::min(interval, wait));
        // Dispatches after every wake, whether the descriptor became readable or the timeout ran
        // out, so timer-driven work runs when its interval has passed.
        capture.dispatch();
    }
}

// Milliseconds of the desktop's monotonic clock.
std::uint32_t nowMs(Desktop& desktop) {
    // Truncating to 32 bits makes the value wrap after 2^32 ms, about 49.7 days of the desktop
    // clock.
    return static_cast<std::uint32_t>(desktop.nowNs() / 1'000'000);
}

bool completeness(const std::string& display) {
    std::string error;
    // The capture and the injector are separate connections to the same display; the injector is
    // driven from another thread while the capture is pumped here.
    auto capture = X11InputCapture::create(display.c_str(), error);
    auto injector = X11Desktop::open(display.c_str(), error);
    if (!capture || !injector) {
        std::printf("completeness: cannot start: %s\n", error.c_str());
        return false;
    }
    std::vector<InputEvent::Kind> seen;  // in arrival order
    std::vector<std::pair<int, int>> moves;
    const bool started = capture->start(
        [&](const InputEvent& event) {
            seen.push_back(event.kind);
            if (event.kind == InputEvent::Kind::Move) {
                moves.emplace_back(event.position.x, event.position.y);
            }
        },
        {}, error);
    if (!started) {
        std::printf("completeness: cannot capture: %s\n", error.c_str());
        return false;
    }

    // 5,000 motions, with a button pair after every 25th and a key pair after every 25th too.
    using Kind = InputEvent::Kind;
    std::vector<Kind> expected;
    std::vector<std::pair<int, int>> expectedMoves;
    const auto start = Clock::now();
    std::thread inject([&] {
        const KeySequence key = {KeyStroke::down('Q'), KeyStroke::up('Q')};
        for (int i = 0; i < 5000; ++i) {
            // Positions run (1,1)…(1000,1), then (1,2)…, ending at (1000,5); no two consecutive
            // moves share a position, so each one is a real motion that can be matched.
            injector->moveTo({i % 1000 + 1, i / 1000 + 1});
            // i % 25 == 24 holds 200 times in 5000, so 200 button pairs and 200 key pairs follow,
            // for 5000 + 200 × 4 = 5800 events.
            if (i % 25 == 24) {
                injector->pressButton(MouseButton::Left);
                injector->releaseButton(MouseButton::Left);
                injector->typeKeys(key);
            }
        }
    });
    // Builds the same sequence the injector produces, in the same order, so the comparison below
    // is exact.
    for (int i = 0; i < 5000; ++i) {
        expected.push_back(Kind::Move);
        expectedMoves.emplace_back(i % 1000 + 1, i / 1000 + 1);
        if (i % 25 == 24) {
            expected.insert(expected.end(),
                            {Kind::ButtonDown, Kind::ButtonUp, Kind::KeyDown, Kind::KeyUp});
        }
    }
    // Pumps until as many events as expected have arrived, or for at most 60 s.
    pumpCapture(
        *capture, [&] { return seen.size() >= expected.size(); }, std::chrono::seconds(60));
    inject.join();
    // A further 200 ms with no stop condition lets any surplus or duplicate event arrive, so that
    // it makes `seen` longer than `expected` and fails the comparison.
    pumpCapture(
        *capture, [] { return false; }, std::chrono::milliseconds(200));
    // The figure includes the join and the 200 ms tail.
    const double took = ms(Clock::now() - start);
    capture->stop();
    // Requires the same kinds, in the same order and of the same length, as well as the exact
    // positions of the moves.
    const bool ok = seen == expected && moves == expectedMoves;
    std::printf(
        "completeness: %zu of %zu events recorded (5000 motions, 200 button pairs, 200 key "
        "pairs) in %.0f ms, in order: %s  [target: all, in order] %s\n",
        seen.size(), expected.size(), took, ok ? "yes" : "NO", ok ? "MET" : "MISSED");
    return ok;
}

bool latency(const std::string& display) {
    std::string error;
    auto capture = X11InputCapture::create(display.c_str(), error);
    auto injector = X11Desktop::open(display.c_str(), error);
    if (!capture || !injector) {
        std::printf("latency: cannot start: %s\n", error.c_str());
        return false;
    }
    // The recorder stamps its lines with the injector's desktop clock in milliseconds.
    Recorder recorder(*capture, [&] { return nowMs(*injector); });
    if (!recorder.start(error)) {
        std::printf("latency: cannot record: %s\n", error.c_str());
        return false;
    }
    std::atomic<long long> injectedAt{0};
    std::vector<double> latencies;
    std::size_t lastSize = 0;
    // A sample is taken only when the encoded text changes length, so a notification that adds no
    // text is not counted; at most 300 samples are taken.
    recorder.onChanged = [&] {
        if (recorder.encoded().size() != lastSize && latencies.size() < 300) {
            lastSize = recorder.encoded().size();
            // Both terms are on the steady clock: with an injection at 5,000,000,000 ns (5000 ms)
            // and a callback at 5003.2 ms, the sample is 3.2 ms. injectedAt is atomic because the
            // inject thread writes it while this callback reads it.
            latencies.push_back(ms(Clock::now().time_since_epoch()) - injectedAt.load() / 1e6);
        }
    };
    // One event at a time on an idle desktop, 20-40 ms apart.
    std::thread inject([&] {
        // A fixed seed makes the gaps repeatable; rng() % 21 gives 0–20, so each sleep lasts 20–40
        // ms.
        std::mt19937 rng(7);
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 21));
            injectedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             Clock::now().time_since_epoch())
                             .count();
            // x grows by one at every step, so every injection is a new position and yields a
            // motion.
            injector->moveTo({100 + i, 100 + (i % 7)});
        }
    });
    pumpCapture(
        *capture, [&] { return latencies.size() >= 300; }, std::chrono::seconds(60));
    inject.join();
    recorder.stop();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("latency: nothing recorded\n");
        return false;
    }
    // For 300 samples, p50 is index 150 and p99 is index 297; the min() keeps the index in range
    // for short runs, for example index 0 when there is a single sample.
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    // Also requires all 300 events, so a run that timed out counts as missed even if its p99 is
    // low.
    const bool ok = latencies.size() == 300 && p99 <= 20;
    std::printf(
        "latency: %zu events, injection to recording text p50 %.2f ms, p99 %.2f ms, max %.2f ms"
        "  [target: p99 <= 20 ms] %s\n",
        latencies.size(), p50, p99, latencies.back(), ok ? "MET" : "MISSED");
    return ok;
}

// The paced session: when each event happens, relative to the first.
struct SessionEvent {
    enum Kind { Move, Click, Key } kind;
    int x = 0, y = 0;
    char key = 0;
    double at = 0;  // ms after the first event, as injected
};

// Seed 11 makes the pacing repeatable. The session is 50 moves, a click after moves 9, 19, 29, 39
// and 49, then the five letters of "hello": 60 events in all.
std::vector<SessionEvent> playSession(Desktop& injector) {
    std::mt19937 rng(11);
    std::vector<SessionEvent> session;
    const auto start = Clock::now();
    auto stamp = [&] { return ms(Clock::now() - start); };
    auto waitMs = [&](int d) { std::this_thread::sleep_for(std::chrono::milliseconds(d)); };
    for (int i = 0; i < 50; ++i) {
        // Every x is distinct (200 + 7i), so no move repeats the position before it.
        const int x = 200 + i * 7, y = 300 + (i % 10) * 5;
        injector.moveTo({x, y});
        session.push_back({SessionEvent::Move, x, y, 0, stamp()});
        if (i % 10 == 9) {
            waitMs(25);
            injector.pressButton(MouseButton::Left);
            waitMs(30);
            injector.releaseButton(MouseButton::Left);
            // A click is stamped after its release, which matches eventTimes taking button-1
            // releases as click times.
            session.push_back({SessionEvent::Click, x, y, 0, stamp()});
        }
        waitMs(20 + int(rng() % 31));
    }
    for (char c : std::string("hello")) {
        // Letters are sent in upper case, as 'Q' is in completeness().
        const auto key = static_cast<std::uint8_t>(std::toupper(c));
        // The release is what a recording keeps, and what a replay is measured by.
        injector.typeKeys({KeyStroke::down(key), KeyStroke::up(key)});
        session.push_back({SessionEvent::Key, 0, 0, c, stamp()});
        waitMs(40 + int(rng() % 31));
    }
    // Rebases the stamps so that the first event is at 0.
    const double first = session.front().at;
    for (auto& e : session) {
        e.at -= first;
    }
    return session;
}

// When each event of the session reached a window, in session order (server time, ms);
// -1 where it did not arrive.
std::vector<double> eventTimes(const std::vector<SessionEvent>& session,
                               const std::vector<probe::ProbeEvent>& events) {
    // Sorts the probe's events into one list per kind; the second pass then gives the n-th click
    // of the session the n-th release, and so on for each kind.
    std::vector<double> moves, clicks, keys;
    std::size_t mi = 0;
    for (const auto& e : events) {
        if (e.kind == probe::ProbeEvent::Kind::Motion) {
            // A position line before a click lands where the cursor already is: no new motion.
            while (mi < session.size() && session[mi].kind != SessionEvent::Move)
                ++mi;
            // A motion counts only if it lands on the next expected position; any other motion is
            // dropped and `mi` stays where it is, so a stray motion cannot shift the later
            // matches.
            if (mi < session.size() && e.x == session[mi].x && e.y == session[mi].y) {
                moves.push_back(e.time);
                ++mi;
            }
        } else if (e.kind == probe::ProbeEvent::Kind::Release && e.button == 1) {
            clicks.push_back(e.time);
        } else if (e.kind == probe::ProbeEvent::Kind::KeyUp) {
            keys.push_back(e.time);
        }
    }
    std::vector<double> times;
    std::size_t m = 0, c = 0, k = 0;
    for (const auto& s : session) {
        std::vector<double>& list = s.kind == SessionEvent::Move    ? moves
                                    : s.kind == SessionEvent::Click ? clicks
                                                                    : keys;
        std::size_t& i = s.kind == SessionEvent::Move ? m : s.kind == SessionEvent::Click ? c : k;
        // Once a kind's list runs out, its remaining session events get -1.
        times.push_back(i < list.size() ? list[i++] : -1);
    }
    return times;
}

struct Replay {
    std::size_t matched = 0;
    double worst = 0;       // the largest error of one event, relative to the first
    double totalError = 0;  // first-to-last duration, replayed against recorded
};

Replay compare(const std::vector<double>& recorded, const std::vector<double>& replayed) {
    Replay r;
    // Both vectors come from the same session and have the same length. If the first event is
    // missing on either side, nothing can be aligned, so it returns 0 matched and 1e9 errors,
    // which fail every target.
    if (recorded.empty() || recorded.front() < 0 || replayed.front() < 0) {
        r.worst = r.totalError = 1e9;
        return r;
    }
    double lastRecorded = 0, lastReplayed = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (recorded[i] < 0 || replayed[i] < 0) {
            continue;
        }
        // Times are taken relative to each run's first event; for example, recorded 1200 ms and
        // replayed 1215 ms give an error of 15 ms.
        const double a = recorded[i] - recorded.front();
        const double b = replayed[i] - replayed.front();
        if (std::getenv("BENCH_VERBOSE")) {
            std::printf("  event %zu at %.0f replayed at %.0f\n", i, a, b);
        }
        r.worst = std::max(r.worst, std::abs(a - b));
        ++r.matched;
        lastRecorded = a;
        lastReplayed = b;
    }
    // Uses the last event present on both sides, not necessarily the session's last.
    r.totalError = std::abs(lastRecorded - lastReplayed);
    return r;
}

int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives the exit code, or -1 when the child did not exit normally, for example when it was
    // killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Records the session with `recordCommand` while a probe window watches it, replays it with
// `replayCommand` into a new probe, and compares the two.
std::optional<Replay> recordAndReplay(const std::string& display, Desktop& injector,
                                      const std::vector<std::string>& recordCommand,
                                      const std::function<void(pid_t)>& stopRecording,
                                      const std::vector<std::string>& replayCommand,
                                      std::size_t& sessionSize) {
    std::string error;
    auto probe = probe::Probe::start(DOLVANE_XPROBE, display, error, 120);
    if (!probe) {
        std::printf("round trip: %s\n", error.c_str());
        return std::nullopt;
    }
    const pid_t recorder = probe::spawnProgram(recordCommand, display, -1);
    if (recorder < 0) {
        std::printf("round trip: cannot run %s\n", recordCommand.front().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Clears events from the probe window's startup so that only the session's events are matched.
    probe->clear();
    const auto session = playSession(injector);
    sessionSize = session.size();
    // Waits for the five key releases of "hello", up to 5000 ms.
    probe->waitForCount(probe::ProbeEvent::Kind::KeyUp, 5, 5000);
    const std::vector<double> recorded = eventTimes(session, probe->events());
    // For cnee the stop is a no-op: it ends on its own --seconds-to-record, so waitChild blocks
    // until then.
    stopRecording(recorder);
    waitChild(recorder);

    // Every session position has x ≥ 200, so parking the pointer at (0,0) makes the replay's first
    // move a real motion.
    injector.moveTo({0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    probe->clear();
    // Blocks until the replay program exits.
    waitChild(probe::spawnProgram(replayCommand, display, -1));
    probe->waitForCount(probe::ProbeEvent::Kind::KeyUp, 5, 5000);
    return compare(recorded, eventTimes(session, probe->events()));
}

bool roundTrip(const std::string& display, const fs::path& work) {
    std::string error;
    auto injector = X11Desktop::open(display.c_str(), error);
    if (!injector) {
        std::printf("round trip: %s\n", error.c_str());
        return false;
    }
    std::size_t size = 0;
    const fs::path script = work / "session.jb";
    const auto dolvane = recordAndReplay(
        display, *injector, {DOLVANE_CLI, "record", script.string()},
        [](pid_t pid) { kill(pid, SIGINT); }, {DOLVANE_CLI, "play", script.string()}, size);
    bool ok = false;
    if (dolvane) {
        // Requires all 60 events to be replayed and both errors to be within 20 ms; the cnee run
        // below is printed only and does not affect `ok`.
        ok = dolvane->matched == size && dolvane->worst <= 20 && dolvane->totalError <= 20;
        std::printf(
            "round trip (dolvane): %zu of %zu events replayed, worst %.1f ms off its "
            "recorded time, total duration off by %.1f ms  [target: each <= 20 ms, total "
            "<= 20 ms] %s\n",
            dolvane->matched, size, dolvane->worst, dolvane->totalError, ok ? "MET" : "MISSED");
    }
    // GNU Xnee on the same session, for comparison. Its option parser takes the word after
    // --feedback-none as that option's argument: keep it last.
    const fs::path xns = work / "session.xns";
    const auto cnee = recordAndReplay(
        display, *injector,
        {"cnee", "--record", "--mouse", "--keyboard", "--out-file", xns.string(), "--err-file",
         "/dev/null", "--seconds-to-record", "4", "--feedback-none"},
        [](pid_t) {},
        {"cnee", "--replay", "--file", xns.string(), "--err-file", "/dev/null", "--feedback-none"},
        size);
    if (cnee) {
        std::printf(
            "round trip (cnee):    %zu of %zu events replayed, worst %.1f ms off its "
            "recorded time, total duration off by %.1f ms\n",
            cnee->matched, size, cnee->worst, cnee->totalError);
    }
    return ok;
}

}  // namespace

// CPU (user + system, s) of `command` recording an idle desktop for `seconds`, stopped by SIGINT.
double idleCpu(const std::string& display, const std::vector<std::string>& command, int seconds) {
    const pid_t pid = probe::spawnProgram(command, display, -1);
    if (pid < 0) {
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    // Retries when the wait is interrupted; wait4 reports the child's own user and system time.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // The microsecond sum may exceed one million; dividing by 1e6 still gives the right total.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool idleCost(const std::string& display, const fs::path& work) {
    constexpr int kSeconds = 10;
    const double ours =
        idleCpu(display, {DOLVANE_CLI, "record", (work / "idle.jb").string()}, kSeconds);
    const double cnee = idleCpu(display,
                                {"cnee", "--record", "--mouse", "--keyboard", "--out-file",
                                 (work / "idle.xns").string(), "--err-file", "/dev/null"},
                                kSeconds);
    std::printf(
        "idle cost:            dolvane-cli record %.3f s CPU in %d s, cnee %.3f s (%.2f× "
        "cnee's)\n",
        ours, kSeconds, cnee, cnee > 0 ? ours / cnee : 0);
    // Met only if both commands ran and cnee used some CPU: a zero reading for cnee fails even
    // when ours is also zero.
    const bool met = ours >= 0 && cnee > 0 && ours <= cnee;
    std::printf("  target <= cnee's CPU: %s\n", met ? "MET" : "NOT MET");
    return met;
}

int main() {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    if (!server) {
        std::printf("cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    // The process id keeps concurrent runs in separate work folders.
    const fs::path work =
        fs::temp_directory_path() / ("dolvane-bench-rec-" + std::to_string(getpid()));
    fs::create_directories(work);
    bool ok = completeness(server->display());
    // The call comes before `&& ok`, so every benchmark runs even after an earlier one has failed.
    ok = latency(server->display()) && ok;
    ok = roundTrip(server->display(), work) && ok;
    ok = idleCost(server->display(), work) && ok;
    fs::remove_all(work);
    std::printf("%s\n", ok ? "all recording targets met" : "some recording targets missed");
    return ok ? 0 : 1;
}
