#include "Player.h"

#include "HeldInput.h"
#include "ScreenSearch.h"
#include "Utf8Text.h"
#include "VirtualKeys.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace dolvane {

namespace {

ScriptPlayer::LineProblem problemOf(ScriptPlayer::LineProblem::Kind kind) {
    ScriptPlayer::LineProblem problem;
    problem.kind = kind;
    return problem;
}

// How often a 窗口 line looks for its window while it waits for it.
constexpr std::uint64_t kWindowLookIntervalNs = 50'000'000;

Point offset(Point point, Point origin) {
    return {point.x + origin.x, point.y + origin.y};
}

}  // namespace

ScriptPlayer::ScriptPlayer(Desktop& desktop, EventPump& pump) : m_desktop(desktop), m_pump(pump) {}

bool ScriptPlayer::stopRequested() {
    if (!m_stop && m_stopCheck) {
        m_stopCheckDueNs = m_desktop.nowNs() + kStopCheckIntervalNs;
        m_askNow = false;
        // The check may also request the stop itself (the window's Esc does).
        if (m_stopCheck()) {
            m_stop = true;
        }
    }
    return m_stop;
}

bool ScriptPlayer::stopDue() {
    // The check may cost a system call (a look at the key watch's socket); a line that does
    // nothing costs none. Reading the clock is no system call.
    if (m_stop || !m_stopCheck || (!m_askNow && m_desktop.nowNs() < m_stopCheckDueNs)) {
        return m_stop;
    }
    return stopRequested();
}

void ScriptPlayer::run(LineList& list, const std::u16string& fileName) {
    if (stopDue()) {
        return;
    }
    if (++m_depth == 1) {
        m_desktop.setBatching(true);
    }
    const int count = list.count();
    PlayState state;
    state.fileName = &fileName;
    // A list that compiles nothing has each line compiled as its turn comes.
    const CompiledScript* compiled = list.compiled();
    CompiledScript taken;
    for (int index = 0; index < count; ++index) {
        if (stopDue()) {
            break;
        }
        if (onLine) {
            onLine(list, index);
        }
        m_lineIndex = index;
        if (compiled) {
            // An index past the end (the list shrank meanwhile) reads as the empty text.
            if (static_cast<std::size_t>(index) < compiled->size()) {
                playLine(*compiled, compiled->line(static_cast<std::size_t>(index)), index, state);
            }
        } else {
            taken.clear();
            taken.add(list.item(index));
            playLine(taken, taken.line(0), index, state);
        }
        // A nested play moved it; this play is back on its own line.
        m_lineIndex = index;
    }
    if (m_askNow) {
        // A last line that failed is still the line the play stopped on.
        stopDue();
    }
    --m_depth;
    if (m_depth == 0) {
        m_lineIndex = -1;
    }
    if (m_stop) {
        // An aborted play may stop anywhere: whatever it pressed goes up now.
        m_desktop.releaseAll();
    }
    if (m_depth == 0) {
        // A press or hold without its release ends with the outermost play; a nested play
        // leaves them to the play it runs in.
        letGoOfEverything();
        m_desktop.setBatching(false);
    } else {
        // Back in the wait of the play it ran in.
        m_desktop.flush();
    }
}

void ScriptPlayer::setSpeed(double speed) {
    m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
}

void ScriptPlayer::repeat(int times, const std::function<void(int round)>& playOnce) {
    for (int round = 1; times <= 0 || round <= times; ++round) {
        if (stopDue()) {
            return;
        }
        m_waited = false;
        playOnce(round);
        const bool last = times > 0 && round == times;
        if (!last && !m_waited && !stopDue()) {
            m_pump.pump(0);
        }
    }
}

void ScriptPlayer::press(const Pressed& what) {
    if (!(what.isKey ? m_desktop.holdKey(what.key) : m_desktop.pressButton(what.button))) {
        askStopCheckNow();
    }
}

void ScriptPlayer::letGo(const Pressed& what) {
    if (!(what.isKey ? m_desktop.releaseKey(what.key) : m_desktop.releaseButton(what.button))) {
        askStopCheckNow();
    }
}

void ScriptPlayer::letGoOfEverything() {
    const auto held = HeldInput::process().heldByName();
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        Pressed what;
        what.isKey = it->device == HeldInput::Device::Key;
        what.key = it->name;
        what.button = it->name == vk::kRButton   ? MouseButton::Right
                      : it->name == vk::kMButton ? MouseButton::Middle
                                                 : MouseButton::Left;
        letGo(what);
    }
}

void ScriptPlayer::report(const PlayState& state, int index, const LineProblem& problem) {
    if (m_onProblem) {
        m_onProblem(*state.fileName, index, problem);
    }
}

void ScriptPlayer::playLine(const CompiledScript& script, CompiledScript::Line line, int index,
                            PlayState& state) {
    switch (line.does) {
        case LineAction::Does::MoveTo:
            if (!m_desktop.moveTo(offset(line.point(), state.origin))) {
                askStopCheckNow();
            }
            break;
        case LineAction::Does::Click:
            if (!m_desktop.pressButton(line.button()) || !m_desktop.releaseButton(line.button())) {
                askStopCheckNow();
            }
            break;
        case LineAction::Does::Type: {
            const bool typed = m_desktop.typeKeys(*script.detail(line).keystrokes.keys,
                                                  [this] { return stopDue(); });
            if (!typed) {
                askStopCheckNow();
                if (!stopDue()) {
                    report(state, index, problemOf(LineProblem::Kind::KeysNotTyped));
                }
            }
            break;
        }
        case LineAction::Does::Wait:
            if (line.hasCount()) {
                state.delayCount = line.count();
            }
            playDelay(state.delayCount, state);
            break;
        case LineAction::Does::PressButton:
        case LineAction::Does::ReleaseButton: {
            Pressed what;
            what.button = line.button();
            if (line.does == LineAction::Does::PressButton) {
                press(what);
            } else {
                letGo(what);
            }
            break;
        }
        case LineAction::Does::TurnWheel:
            if (!m_desktop.turnWheel(line.axis(), line.first, [this] { return stopDue(); })) {
                askStopCheckNow();
            }
            break;
        case LineAction::Does::HoldKey:
        case LineAction::Does::ReleaseKey: {
            Pressed what;
            what.isKey = true;
            what.key = line.key();
            if (line.does == LineAction::Does::HoldKey) {
                press(what);
            } else {
                letGo(what);
            }
            break;
        }
        case LineAction::Does::WaitOnScreen: {
            // A copy: the play waits in it, and whatever runs in the wait may change the list.
            ScreenWait wait = *script.detail(line).screenWait;
            if (state.origin != Point{}) {
                wait.point = offset(wait.point, state.origin);
                if (wait.area) {
                    const Point corner = offset({wait.area->x, wait.area->y}, state.origin);
                    wait.area->x = corner.x;
                    wait.area->y = corner.y;
                }
            }
            playScreenWait(wait, index, state);
        } break;
        case LineAction::Does::FollowWindow: {
            const WindowTarget target = *script.detail(line).window;
            followWindow(target, index, state);
        } break;
        case LineAction::Does::Nothing:
            if (line.idle == LineAction::Idle::TooManyKeystrokes) {
                report(state, index, problemOf(LineProblem::Kind::TooManyKeystrokes));
            } else if (line.idle == LineAction::Idle::TooManyNotches) {
                report(state, index, problemOf(LineProblem::Kind::TooManyNotches));
            } else if (line.idle == LineAction::Idle::BadKeystrokes) {
                const KeystrokeParse& keystrokes = script.detail(line).keystrokes;
                LineProblem problem = problemOf(LineProblem::Kind::BadKeystrokes);
                problem.reason = keystrokes.error;
                problem.position = keystrokes.errorPosition;
                report(state, index, problem);
            } else if (line.kind == ScriptLineKind::Delay && line.hasCount()) {
                // A wait that waits nothing still sets the count a bare "延迟:" repeats.
                state.delayCount = line.count();
            }
            break;
    }
}

void ScriptPlayer::playDelay(std::int32_t delayCount, PlayState& state) {
    const std::optional<std::int32_t> waitMs = waitMilliseconds(delayCount);
    if (!waitMs || *waitMs <= 0) {
        return;
    }
    const std::int64_t ms = *waitMs;
    // Waits keep to a schedule: each one is due `ms` after the previous one was due.
    // A wait that ended a little late (timer slack, a busy processor) and the lines
    // played since then are taken off this one, so a recording of many short waits
    // replays at its own pace instead of drifting. When the play is further behind
    // than slack can explain (a nested play ran in the wait, a long text was typed),
    // the schedule starts afresh from now. The schedule is kept in nanoseconds and
    // each wait ends at its absolute deadline: whole milliseconds made every interval
    // up to a millisecond uneven. A faster or slower play divides each wait by its speed.
    const auto askedNs = static_cast<std::uint64_t>(static_cast<double>(ms) * 1e6 / m_speed);
    if (askedNs == 0) {
        return;
    }
    const std::uint64_t now = m_desktop.nowNs();
    std::uint64_t anchor = now;
    if (state.scheduled && now >= state.dueNs &&
        now - state.dueNs <= std::uint64_t(kMaxScheduleLagNs)) {
        anchor = state.dueNs;
    }
    state.scheduled = true;
    state.dueNs = anchor + askedNs;
    waitUntil(state.dueNs);
}

void ScriptPlayer::playScreenWait(const ScreenWait& wait, int index, PlayState& state) {
    LineProblem problem;
    problem.wait = wait;
    if (!m_screen) {
        problem.kind = LineProblem::Kind::NoScreen;
        report(state, index, problem);
        return;
    }
    std::optional<Picture> picture;
    if (wait.target == ScreenWait::Target::Picture) {
        if (m_loadPicture) {
            picture = m_loadPicture(*state.fileName, wait.picture, problem.reason);
        }
        if (!picture) {
            // Passed over, the wait would let the lines after it click where the picture was
            // to be found: the play stops, as when its time ran out.
            problem.kind = LineProblem::Kind::NoPicture;
            report(state, index, problem);
            requestStop();
            return;
        }
    }
    // What can never be seen would be looked for until the user stops the play: it stops now,
    // as when the time ran out.
    if (const auto screen = m_screen->screenArea()) {
        problem.why = unshowable(wait, picture ? &*picture : nullptr, *screen);
        if (problem.why != Unshowable::No) {
            problem.kind = LineProblem::Kind::Unshowable;
            problem.screen = *screen;
            problem.pictureWidth = picture ? picture->width : 0;
            problem.pictureHeight = picture ? picture->height : 0;
            report(state, index, problem);
            requestStop();
            return;
        }
    }
    ScreenWatch watch(*m_screen, wait, picture ? &*picture : nullptr);
    // The limit is real time: a faster play does not shorten it.
    const std::uint64_t start = m_desktop.nowNs();
    const bool limited = wait.limitMs.has_value();
    const std::uint64_t deadline = limited ? start + std::uint64_t(*wait.limitMs) * 1'000'000u : 0;
    m_waited = true;
    // What the lines before it queued (a click that opens the window waited for) goes out
    // before the first look.
    m_desktop.flush();
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const std::uint64_t lookStart = m_desktop.nowNs();
        const auto sighting = watch.look();
        const std::uint64_t now = m_desktop.nowNs();
        if (!sighting) {
            problem.kind = LineProblem::Kind::NoScreen;
            report(state, index, problem);
            return;
        }
        if (sighting->shown) {
            if (wait.moveThere && !wait.gone) {
                m_desktop.moveTo(sighting->centre);
            }
            // The waits after this one count from now, not from the schedule before it.
            state.scheduled = false;
            return;
        }
        if (limited && now >= deadline) {
            problem.kind = LineProblem::Kind::NotOnScreen;
            report(state, index, problem);
            // As if the user had stopped it: the run lets go of everything held.
            requestStop();
            return;
        }
        std::uint64_t next = now + watch.pollIntervalNs(now - lookStart);
        if (limited) {
            next = std::min(next, deadline);
        }
        waitUntil(next);
    }
}

void ScriptPlayer::followWindow(const WindowTarget& target, int index, PlayState& state) {
    if (target.title.empty()) {
        state.origin = {};
        return;
    }
    LineProblem problem = problemOf(LineProblem::Kind::NoWindow);
    problem.window = target;
    WindowTargets* windows = m_windows ? m_windows() : nullptr;
    if (windows == nullptr) {
        problem.reason = "this desktop cannot find windows";
        report(state, index, problem);
        requestStop();
        return;
    }
    const std::string title = utf8FromUtf16(target.title);
    // The lines before it (a click that opens the window) go out before the first look.
    m_desktop.flush();
    const std::uint64_t deadline = m_desktop.nowNs() + std::uint64_t(target.limitMs) * 1'000'000u;
    m_waited = true;
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const auto found = windows->find(title);
        if (!found.empty()) {
            // A window manager that refuses the focus still leaves the window where it is: its
            // points are right even so.
            windows->activate(found.front());
            if (const auto area = windows->clientArea(found.front())) {
                state.origin = {area->x, area->y};
                state.scheduled = false;
                return;
            }
            // Gone between the look and the measure: look again.
        }
        const std::uint64_t now = m_desktop.nowNs();
        if (now >= deadline) {
            report(state, index, problem);
            // As a screen wait that ran out of time: the run lets go of everything held.
            requestStop();
            return;
        }
        waitUntil(std::min(now + kWindowLookIntervalNs, deadline));
    }
}

void ScriptPlayer::delay(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    waitUntil(m_desktop.nowNs() + std::uint64_t(ms) * 1'000'000u);
}

void ScriptPlayer::waitUntil(std::uint64_t deadlineNs) {
    m_waited = true;
    // What the lines since the last wait queued goes out together, now that it is due.
    m_desktop.flush();
    for (;;) {
        // Asked on every round: whatever woke the pump (a key watch's socket) is taken now, or
        // the pump would wake again at once.
        if (stopRequested()) {
            return;
        }
        // Bindings for typing that have served their time go back while the play waits.
        m_desktop.tidyUp();
        const std::uint64_t now = m_desktop.nowNs();
        if (now >= deadlineNs) {
            return;
        }
        m_pump.pumpUntil(deadlineNs, now);
    }
}

void ScriptPlayer::pause(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    // Slept in short slices so that a stop request (the check function) ends it at once
    // instead of after up to three seconds. The time slept counts too, for a clock that does
    // not move while the thread sleeps.
    m_desktop.flush();
    const std::uint64_t total = std::uint64_t(ms) * 1'000'000u;
    const std::uint64_t start = m_desktop.nowNs();
    std::uint64_t slept = 0;
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const std::uint64_t now = m_desktop.nowNs();
        const std::uint64_t elapsed = std::max(now - start, slept);
        if (elapsed >= total) {
            return;
        }
        const std::uint64_t slice =
            std::min(std::uint64_t(kPauseSliceMs) * 1'000'000u, total - elapsed);
        m_desktop.sleepUntil(now + slice);
        slept += slice;
    }
}

}  // namespace dolvane
