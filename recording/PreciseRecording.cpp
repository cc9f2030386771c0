// The precise recording mode and move thinning of the recorder.

#include <cmath>
#include <string>

#include "HeldKeys.h"
#include "Recorder.h"

namespace dolvane {

namespace {

std::u16string number(long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

const char16_t* buttonName(std::int16_t button) {
    switch (button) {
        case 1:
            return u"左键";
        case 2:
            return u"右键";
        case 4:
            return u"中键";
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<MoveMode> moveModeFromName(std::string_view name) {
    if (name == "all")
        return MoveMode::All;
    if (name == "thin")
        return MoveMode::Thin;
    if (name == "ends")
        return MoveMode::Ends;
    return std::nullopt;
}

const char* moveModeName(MoveMode mode) {
    switch (mode) {
        case MoveMode::All:
            return "all";
        case MoveMode::Thin:
            return "thin";
        case MoveMode::Ends:
            return "ends";
    }
    return "all";
}

void Recorder::bindPreciseEvents(bool precise) {
    m_hook->preciseDecoding = precise;
    if (!precise) {
        m_hook->mouseDown = nullptr;
        m_hook->keyDown = nullptr;
        m_hook->mouseWheel = nullptr;
        return;
    }
    m_hook->mouseDown = [this](std::int16_t& b, std::int16_t& s, float& x, float& y) {
        onMouseDown(b, s, x, y);
    };
    m_hook->keyDown = [this](std::int16_t& k, std::int16_t& s) { onKeyDown(k, s); };
    m_hook->mouseWheel = [this](std::int32_t delta, bool horizontal, float x, float y) {
        onWheel(delta, horizontal, x, y);
    };
}

void Recorder::changed() {
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
}

bool Recorder::keepMove(float x, float y, std::uint32_t time) {
    const HeldMove move{x, y, time, m_clock()};
    bool keep = true;
    switch (m_settings.moves) {
        case MoveMode::All:
            break;
        case MoveMode::Thin:
            keep = !m_lastWritten ||
                   static_cast<std::int32_t>(time - m_lastWritten->time) >=
                       RecordingSettings::kThinMs ||
                   std::hypot(x - m_lastWritten->x, y - m_lastWritten->y) >=
                       RecordingSettings::kThinPixels;
            break;
        case MoveMode::Ends:
            keep = false;
            break;
    }
    if (keep) {
        m_heldMove.reset();
    } else {
        m_heldMove = move;
    }
    return keep;
}

void Recorder::flushHeldMove() {
    if (!m_heldMove) {
        return;
    }
    const HeldMove move = *m_heldMove;
    m_heldMove.reset();
    beginEventAt(move.time, move.local);
    appendLine(positionLine(move.x, move.y));
    m_lastWritten = move;
}

void Recorder::writePositionIfMoved(float x, float y) {
    if (m_lastWritten && std::lround(m_lastWritten->x) == std::lround(x) &&
        std::lround(m_lastWritten->y) == std::lround(y)) {
        return;
    }
    appendLine(positionLine(x, y));
    m_lastWritten = HeldMove{x, y, m_lastTime, m_lastLocal};
}

void Recorder::onMouseDown(std::int16_t button, std::int16_t, float x, float y) {
    writeButtonLine(u"按下:", button, x, y);
}

void Recorder::onPreciseMouseUp(std::int16_t button, std::int16_t, float x, float y) {
    writeButtonLine(u"松开:", button, x, y);
}

void Recorder::writeButtonLine(std::u16string_view keyword, std::int16_t button, float x, float y) {
    if (m_state != State::Recording) {
        return;
    }
    if (const char16_t* name = buttonName(button)) {
        flushHeldMove();
        beginEvent();
        writePositionIfMoved(x, y);
        appendLine(std::u16string(keyword) + name);
    }
    changed();
}

void Recorder::onWheel(std::int32_t delta, bool horizontal, float x, float y) {
    if (m_state != State::Recording) {
        return;
    }
    // Whole notches; a finer wheel's part notches are rounded to the nearest one.
    const long notches = std::lround(static_cast<double>(delta) / 120.0);
    if (notches != 0) {
        flushHeldMove();
        beginEvent();
        writePositionIfMoved(x, y);
        appendLine((horizontal ? u"横滚:" : u"滚轮:") + number(notches));
    }
    changed();
}

void Recorder::onKeyDown(std::int16_t keyCode, std::int16_t) {
    if (m_state != State::Recording) {
        return;
    }
    const std::u16string key = heldKeyText(keyCode);
    if (!key.empty()) {
        flushHeldMove();
        const std::optional<std::size_t> run = m_trailingPresses;
        beginEvent();
        m_trailingPresses = run ? *run : m_text.size();
        appendLine(u"按住:" + key);
    }
    changed();
}

void Recorder::dropTrailingPresses() {
    if (m_settings.mode != RecordingMode::Precise || !m_trailingPresses) {
        return;
    }
    // The wait line before them stays: it runs to the press that stopped the recording.
    m_text.resize(*m_trailingPresses);
    m_trailingPresses.reset();
    m_haveEvent = false;
}

void Recorder::onPreciseKeyUp(std::int16_t keyCode, std::int16_t) {
    if (m_state != State::Recording) {
        return;
    }
    const std::u16string key = heldKeyText(keyCode);
    if (!key.empty()) {
        flushHeldMove();
        beginEvent();
        appendLine(u"放开:" + key);
    }
    changed();
}

}  // namespace dolvane
