// How exact the player's waits are: 50 moves 100 ms apart ("延迟:5" is 5 × 20 ms), played by
// ScriptPlayer on the X11 backend with a sleeping pump. The intervals are taken from the
// server time stamps of the motion events xprobe receives (1 ms resolution), and from the
// client's clock at each SetCursorPos. CPU is the playing thread's (RUSAGE_THREAD) user +
// system time over the play's wall time.
// Targets: median |interval - 100 ms| <= 1 ms, worst <= 5 ms, CPU <= 2 %.

#include <sys/resource.h>

#include <cmath>
#include <string>

#include "BenchSupport.h"
#include "ForwardingDesktop.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"

using namespace dolvane;

namespace {

constexpr int kMoves = 50;
constexpr double kIntervalMs = 100;

// Forwards to the backend and notes when each move was sent.
class TimedDesktop final : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    std::vector<double> moveTimesMs;

    bool SetCursorPos(std::int32_t x, std::int32_t y) override {
        const bool ok = m_inner.SetCursorPos(x, y);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        moveTimesMs.push_back(ts.tv_sec * 1e3 + ts.tv_nsec / 1e6);
        return ok;
    }
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

struct Errors {
    double median = 0, worst = 0;
};

Errors IntervalErrors(const std::vector<double>& times) {
    std::vector<double> errors;
    for (std::size_t i = 1; i < times.size(); ++i) {
        errors.push_back(std::fabs(times[i] - times[i - 1] - kIntervalMs));
    }
    Errors e;
    e.median = bench::Median(errors);
    e.worst = errors.empty() ? 0 : *std::max_element(errors.begin(), errors.end());
    return e;
}

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    VectorLineList lines;
    for (int i = 0; i < kMoves + 1; ++i) {
        lines.add(u"坐标:" + Ascii(std::to_string(100 + 10 * i) + "-" + std::to_string(300 + i)));
        if (i < kMoves) {
            lines.add(u"延迟:5");
        }
    }
    TimedDesktop timed(*rig->desktop);
    SleepingEventPump pump;
    ScriptPlayer player(timed, pump);

    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    player.run(lines);
    const double wall = bench::secondsSince(start);
    const double cpu = CpuSeconds() - cpuBefore;

    if (!rig->probe->waitForCount(probe::ProbeEvent::Kind::Motion, kMoves + 1, 10000)) {
        std::printf("only %zu of %d motion events arrived\n",
                    rig->probe->count(probe::ProbeEvent::Kind::Motion), kMoves + 1);
        return 1;
    }
    std::vector<double> serverTimes;
    for (const auto& e : rig->probe->events()) {
        if (e.kind == probe::ProbeEvent::Kind::Motion) {
            serverTimes.push_back(e.time);
        }
    }
    const Errors server = IntervalErrors(serverTimes);
    const Errors client = IntervalErrors(timed.moveTimesMs);
    const double cpuPercent = wall > 0 ? 100.0 * cpu / wall : 0;

    std::printf("bench_waits: %d moves %.0f ms apart, play took %.3f s\n", kMoves, kIntervalMs,
                wall);
    std::printf(
        "  received (server time stamps, 1 ms resolution): median |error| %.1f ms, "
        "worst %.1f ms\n",
        server.median, server.worst);
    std::printf(
        "  sent (client clock):                             median |error| %.3f ms, "
        "worst %.3f ms\n",
        client.median, client.worst);
    std::printf("  CPU of the playing thread: %.4f s = %.3f %% of wall time\n", cpu, cpuPercent);
    std::printf("  target median <= 1 ms: %s\n", bench::Verdict(server.median <= 1.0));
    std::printf("  target worst <= 5 ms: %s\n", bench::Verdict(server.worst <= 5.0));
    std::printf("  target CPU <= 2 %%: %s\n", bench::Verdict(cpuPercent <= 2.0));
    return 0;
}
