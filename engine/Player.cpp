#include "Player.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Keystrokes.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"

namespace dolvane {

namespace {

MouseButtonFlags flagsOf(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return {kMouseLeftDown, kMouseLeftUp};
        case MouseButton::Right: return {kMouseRightDown, kMouseRightUp};
        case MouseButton::Middle: return {kMouseMiddleDown, kMouseMiddleUp};
    }
    return {kMouseRightDown, kMouseRightUp};
}

}  // namespace

ScriptPlayer::ScriptPlayer(Desktop& desktop, EventPump& pump) : m_desktop(desktop), m_pump(pump) {}

bool ScriptPlayer::stopRequested() {
    if (!m_stop && m_stopCheck && m_stopCheck()) {
        m_stop = true;
    }
    return m_stop;
}

void ScriptPlayer::run(LineList& list) {
    // Taken by this play alone: a play nested in one of its waits names no file of its own.
    std::u16string fileName = std::exchange(m_nextFileName, {});
    if (stopRequested()) {
        return;
    }
    ++m_depth;
    const int count = list.count();
    PlayState state;
    state.fileName = std::move(fileName);
    for (int index = 0; index < count; ++index) {
        if (stopRequested()) {
            break;
        }
        if (onLine) {
            onLine(list, index);
        }
        m_lineIndex = index;
        playLine(list.item(index), index, state);
        // A nested play moved it; this play is back on its own line.
        m_lineIndex = index;
    }
    --m_depth;
    if (m_depth == 0) {
        m_lineIndex = -1;
    }
    if (m_stop) {
        // An aborted play may stop anywhere: whatever it pressed goes up now.
        m_desktop.releaseAll();
        m_pressed.clear();
    }
    if (m_depth == 0) {
        // A press or hold without its release ends with the outermost play; a nested play
        // leaves them to the play it runs in.
        letGoOfEverything();
    }
}

void ScriptPlayer::setSpeed(double speed) {
    m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
}

void ScriptPlayer::repeat(int times, const std::function<void(int round)>& playOnce) {
    for (int round = 1; times <= 0 || round <= times; ++round) {
        if (stopRequested()) {
            return;
        }
        m_waited = false;
        playOnce(round);
        const bool last = times > 0 && round == times;
        if (!last && !m_waited && !stopRequested()) {
            m_pump.pump(0);
        }
    }
}

void ScriptPlayer::press(const Pressed& what) {
    if (what.isKey) {
        m_desktop.keybd_event(what.key, 0);
    } else {
        Point cursor;
        m_desktop.GetCursorPos(cursor);
        m_desktop.mouse_event(what.button.down, cursor.x, cursor.y, 0, 0);
    }
    if (std::find(m_pressed.begin(), m_pressed.end(), what) == m_pressed.end()) {
        m_pressed.push_back(what);
    }
}

void ScriptPlayer::letGo(const Pressed& what) {
    if (what.isKey) {
        m_desktop.keybd_event(what.key, kKeyEventUp);
    } else {
        Point cursor;
        m_desktop.GetCursorPos(cursor);
        m_desktop.mouse_event(what.button.up, cursor.x, cursor.y, 0, 0);
    }
    std::erase(m_pressed, what);
}

void ScriptPlayer::letGoOfEverything() {
    while (!m_pressed.empty()) {
        letGo(m_pressed.back());
    }
}

void ScriptPlayer::report(const PlayState& state, int index, LineProblem problem) {
    if (m_onProblem) {
        m_onProblem(state.fileName, index, problem);
    }
}

void ScriptPlayer::playLine(const std::u16string& text, int index, PlayState& state) {
    Point& cursor = state.cursor;
    std::int32_t& delayCount = state.delayCount;
    const ParsedLine line = parseScriptLine(text);
    switch (line.kind) {
        case ScriptLineKind::Position:
            if (line.point) {
                m_desktop.SetCursorPos(line.point->x, line.point->y);
            }
            break;
        case ScriptLineKind::Click: {
            m_desktop.GetCursorPos(cursor);
            const bool left = line.button == MouseButton::Left;
            m_desktop.mouse_event(left ? kMouseLeftDown : kMouseRightDown, cursor.x, cursor.y, 0, 0);
            m_desktop.mouse_event(left ? kMouseLeftUp : kMouseRightUp, cursor.x, cursor.y, 0, 0);
            break;
        }
        case ScriptLineKind::Keys:
            if (line.keys && !line.keys->empty()) {
                // A faulty text sends nothing: it is parsed whole before any key goes out.
                const KeystrokeParse parsed = parseKeystrokes(*line.keys);
                if (parsed.keys) {
                    const bool typed =
                        m_desktop.sendKeysUntil(*parsed.keys, [this] { return stopRequested(); });
                    if (!typed && !m_stop) {
                        report(state, index, LineProblem::KeysNotTyped);
                    }
                } else if (parsed.tooManyKeystrokes) {
                    report(state, index, LineProblem::TooManyKeystrokes);
                }
            }
            break;
        case ScriptLineKind::Delay:
            if (line.count) {
                delayCount = *line.count;
            }
            playDelay(delayCount, state);
            break;
        case ScriptLineKind::ButtonDown:
        case ScriptLineKind::ButtonUp:
            if (line.pressed) {
                Pressed what;
                what.button = flagsOf(*line.pressed);
                if (line.kind == ScriptLineKind::ButtonDown) {
                    press(what);
                } else {
                    letGo(what);
                }
            }
            break;
        case ScriptLineKind::Wheel:
        case ScriptLineKind::HorizontalWheel: {
            const std::int64_t delta = std::int64_t{line.count.value_or(0)} * kWheelDelta;
            // The distance travels as a signed 32-bit value; beyond it the line does nothing.
            if (delta == 0 || delta > std::numeric_limits<std::int32_t>::max() ||
                delta < std::numeric_limits<std::int32_t>::min()) {
                break;
            }
            m_desktop.GetCursorPos(cursor);
            m_desktop.mouse_event(
                line.kind == ScriptLineKind::Wheel ? kMouseWheel : kMouseHorizontalWheel,
                cursor.x, cursor.y, static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)),
                0);
            break;
        }
        case ScriptLineKind::KeyHold:
        case ScriptLineKind::KeyRelease:
            if (line.key) {
                Pressed what;
                what.isKey = true;
                what.key = *line.key;
                if (line.kind == ScriptLineKind::KeyHold) {
                    press(what);
                } else {
                    letGo(what);
                }
            }
            break;
        case ScriptLineKind::Ignored:
            break;
    }
}

void ScriptPlayer::playDelay(std::int32_t delayCount, PlayState& state) {
    const std::int64_t ms = std::int64_t{delayCount} * 20;
    if (ms > std::numeric_limits<std::int32_t>::max() ||
        ms < std::numeric_limits<std::int32_t>::min()) {
        return;
    }
    if (ms <= 0) {
        delay(static_cast<std::int32_t>(ms));
        return;
    }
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
    const std::uint64_t now = m_desktop.steadyNanoseconds();
    std::uint64_t anchor = now;
    if (state.scheduled && now >= state.dueNs &&
        now - state.dueNs <= std::uint64_t(kMaxScheduleLagNs)) {
        anchor = state.dueNs;
    }
    state.scheduled = true;
    state.dueNs = anchor + askedNs;
    waitUntil(state.dueNs);
}

void ScriptPlayer::delay(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    waitUntil(m_desktop.steadyNanoseconds() + std::uint64_t(ms) * 1'000'000u);
}

void ScriptPlayer::waitUntil(std::uint64_t deadlineNs) {
    m_waited = true;
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const std::uint64_t now = m_desktop.steadyNanoseconds();
        if (now >= deadlineNs) {
            return;
        }
        m_pump.pumpUntil(deadlineNs, now);
    }
}

void ScriptPlayer::runScriptFolder(LineList& names, LineList& list,
                                   const std::filesystem::path& folder,
                                   const std::function<int()>& pauseTenths,
                                   const FolderErrorHandler& onError) {
    for (int index = 0; index <= names.count() - 1; ++index) {
        if (stopRequested()) {
            return;
        }
        list.clear();
        const std::u16string name = names.item(index);
        const LoadResult loaded = loadScriptFile(folder / std::filesystem::path(name), list);
        if (!loaded.ok() && onError) {
            onError(name, loaded.reason);
        }
        if (loaded.ok()) {
            m_nextFileName = name;
            run(list);
        }
        const int tenths = pauseTenths ? pauseTenths() : 0;
        if (tenths > 0) {
            pauseBetweenFiles(tenths * 100);
        }
    }
}

void ScriptPlayer::pauseBetweenFiles(std::int32_t ms) {
    // The pause dispatches nothing, but it is cut into short sleeps so that a stop request
    // (the check function) ends it at once instead of after up to three seconds.
    // The time slept counts too, for a clock that does not move while the thread sleeps.
    const std::uint32_t start = m_desktop.timeGetTime();
    std::uint32_t slept = 0;
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const std::uint32_t elapsed = std::max(m_desktop.timeGetTime() - start, slept);
        if (elapsed >= static_cast<std::uint32_t>(ms)) {
            return;
        }
        const std::int32_t slice =
            std::min<std::int32_t>(kPauseSliceMs, ms - static_cast<std::int32_t>(elapsed));
        m_desktop.Sleep(slice);
        slept += static_cast<std::uint32_t>(slice);
    }
}

}  // namespace dolvane
