// The precise recording mode and move thinning of the recorder.

#include <cmath>
#include <string>

#include "LineWriter.h"
#include "Recorder.h"

namespace dolvane {

namespace {}  // namespace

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

void Recorder::changed() {
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
}

bool Recorder::keepMove(Point at, std::uint32_t time) {
    const HeldMove move{at, time, m_clock()};
    bool keep = true;
    switch (m_settings.moves) {
        case MoveMode::All:
            break;
        case MoveMode::Thin:
            keep = !m_lastWritten ||
                   static_cast<std::int32_t>(time - m_lastWritten->time) >=
                       RecordingSettings::kThinMs ||
                   std::hypot(double(at.x) - m_lastWritten->at.x,
                              double(at.y) - m_lastWritten->at.y) >= RecordingSettings::kThinPixels;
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
    appendLine(pointLine(move.at));
    m_lastWritten = move;
}

void Recorder::writePositionIfMoved(Point at) {
    if (m_lastWritten && m_lastWritten->at == at) {
        return;
    }
    appendLine(pointLine(at));
    m_lastWritten = HeldMove{at, m_lastTime, m_lastLocal};
}

void Recorder::onPreciseButton(bool down, MouseButton button, Point at) {
    flushHeldMove();
    beginEvent();
    // A press may go to another window; its release, wherever the drag ended, belongs to the
    // press's window.
    if (down) {
        followWindowAt(at);
    }
    writePositionIfMoved(at);
    appendLine(buttonLine(down, button));
    changed();
}

void Recorder::onWheel(WheelAxis axis, std::int32_t delta, Point at) {
    // Whole notches; a finer wheel's part notches are rounded to the nearest one.
    const long notches = std::lround(static_cast<double>(delta) / 120.0);
    if (notches != 0) {
        flushHeldMove();
        beginEvent();
        writePositionIfMoved(at);
        appendLine(wheelLine(axis, notches));
    }
    changed();
}

void Recorder::onPreciseKey(bool down, Key key) {
    const std::u16string line = keyHoldLine(down, key);
    if (!line.empty()) {
        flushHeldMove();
        // A press sets the run of trailing presses going; a release ends it.
        const std::optional<TrailingPresses> run = m_trailingPresses;
        beginEvent();
        if (down) {
            m_trailingPresses = run ? *run : TrailingPresses{m_bytes.size(), m_unmappable};
        }
        appendLine(line);
    }
    changed();
}

void Recorder::dropTrailingPresses() {
    if (m_settings.mode != RecordingMode::Precise || !m_trailingPresses) {
        return;
    }
    // The wait line before them stays: it runs to the press that stopped the recording.
    m_bytes.resize(m_trailingPresses->bytes);
    m_unmappable = m_trailingPresses->unmappable;
    m_trailingPresses.reset();
    m_haveEvent = false;
}

}  // namespace dolvane
