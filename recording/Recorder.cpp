#include "Recorder.h"

#include <cmath>
#include <cstdio>

#include "GbkCodec.h"
#include "Keystrokes.h"
#include "LineWriter.h"
#include "ScriptFiles.h"

namespace dolvane {

namespace {

std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

bool endsWithJb(const std::filesystem::path& file) {
    const std::u16string name = file.filename().u16string();
    return name.size() >= 3 && name[name.size() - 3] == u'.' &&
           (name[name.size() - 2] == u'j' || name[name.size() - 2] == u'J') &&
           (name[name.size() - 1] == u'b' || name[name.size() - 1] == u'B');
}

}  // namespace

std::u16string Recorder::pointLine(Point at) const {
    return positionLine(Point{at.x - m_origin.x, at.y - m_origin.y});
}

void Recorder::followWindowAt(Point at) {
    if (!m_settings.windowRelative || !m_windowTargets) {
        return;
    }
    WindowTargets* windows = m_windowTargets();
    if (windows == nullptr) {
        return;
    }
    const auto under = windows->windowAt(at);
    const auto area = under ? windows->clientArea(*under) : std::nullopt;
    // A click on the desktop's background, or on a window without a title to find it by again,
    // keeps the window followed so far.
    if (!area || under->title.empty()) {
        return;
    }
    const Point origin{area->x, area->y};
    if (m_followed && m_followed->id == under->id && origin == m_origin) {
        return;
    }
    m_followed = under;
    m_origin = origin;
    appendLine(windowLine(fromUtf8(under->title)));
    // The points after it count from the window: the click's own is written again.
    m_lastWritten.reset();
}

Recorder::Recorder(InputCapture& capture, std::function<std::uint32_t()> clockMs)
    : m_capture(capture), m_clock(std::move(clockMs)) {}

Recorder::~Recorder() {
    // The capture's handlers point here.
    if (m_state == State::Recording) {
        m_capture.stop();
    }
}

bool Recorder::start(std::string& error) {
    if (m_state == State::Recording) {
        return true;
    }
    if (m_state == State::Saving) {
        error = "a recording is being saved";
        return false;
    }
    std::string reason;
    if (!m_capture.start([this](const InputEvent& event) { onInput(event); },
                         [this] { onCaptureLostNotice(); }, reason)) {
        error = reason.empty() ? "the desktop's input cannot be captured" : reason;
        return false;
    }
    m_settings = m_nextSettings;
    if (m_state == State::Ready) {
        m_bytes.clear();
        m_unmappable = 0;
        forgetKeptFile();
        m_followed.reset();
        m_origin = {};
    } else if (m_followed && !m_settings.windowRelative) {
        // Going on in screen points after window points.
        appendLine(windowLine(u""));
        m_followed.reset();
        m_origin = {};
    }
    m_state = State::Recording;
    m_captureLost = false;
    m_haveEvent = false;
    m_heldMove.reset();
    m_lastWritten.reset();
    m_trailingPresses.reset();
    m_pressModifiers.fill(std::nullopt);
    m_unitsWritten = 0;
    m_labelStart = m_clock();
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
    return true;
}

void Recorder::onCaptureLostNotice() {
    if (m_state != State::Recording || m_captureLost) {
        return;
    }
    m_captureLost = true;
    if (onCaptureLost) {
        onCaptureLost();
    }
}

void Recorder::tick() {
    if (m_state != State::Recording) {
        return;
    }
    const std::uint32_t hundredths = (m_clock() - m_labelStart) / 10;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u", hundredths / 100, hundredths % 100);
    m_label = ascii(buf);
    if (onChanged) {
        onChanged();
    }
}

void Recorder::onInput(const InputEvent& event) {
    // What a play sends during a recording is the play's, not the user's: replayed, the
    // recording would play the play again. Its time goes into the next wait that is kept.
    if (m_state != State::Recording || event.ownInput) {
        return;
    }
    m_eventTime = event.timeMs != 0 ? event.timeMs : m_clock();
    const bool precise = m_settings.mode == RecordingMode::Precise;
    switch (event.kind) {
        case InputEvent::Kind::Move:
            onMove(event.position);
            break;
        case InputEvent::Kind::ButtonDown:
            if (precise) {
                onPreciseButton(true, event.button, event.position);
            }
            break;
        case InputEvent::Kind::ButtonUp:
            if (!m_filter.keepsPointerAt(event.position)) {
                break;
            }
            if (precise) {
                onPreciseButton(false, event.button, event.position);
            } else {
                onClassicButtonUp(event.button, event.position);
            }
            break;
        case InputEvent::Kind::Wheel:
            if (precise) {
                onWheel(event.axis, event.wheelDelta, event.position);
            }
            break;
        case InputEvent::Kind::KeyDown:
            if (precise) {
                onPreciseKey(true, event.key);
            } else {
                m_pressModifiers[event.key] = event.modifiers;
            }
            break;
        case InputEvent::Kind::KeyUp: {
            // The modifiers the key was pressed under, which made what it typed; a program that
            // types lets go of Shift before the key itself (xdotool does). A key pressed before
            // the recording began has only its release's.
            const std::uint8_t modifiers = m_pressModifiers[event.key].value_or(event.modifiers);
            m_pressModifiers[event.key].reset();
            if (!m_filter.keepsKey(event.key)) {
                break;
            }
            // The precise mode writes system keys like any other; the classic one leaves them
            // out, Alt itself with them.
            if (precise) {
                onPreciseKey(false, event.key);
            } else if (!event.systemKey) {
                onClassicKeyUp(event.key, modifiers);
            }
            break;
        }
    }
}

void Recorder::appendLine(std::u16string_view line) {
    // Encoded once, as the file takes it: the recording is held in no other form.
    const GbkEncoded encoded = encodeGbk(line);
    m_bytes += encoded.bytes;
    m_bytes += "\r\n";
    m_unmappable += encoded.unmappable;
}

std::u16string Recorder::text() const {
    return decodeGbk(m_bytes);
}

void Recorder::closePreviousEvent(std::uint32_t time) {
    if (!m_haveEvent) {
        return;
    }
    // Rounded on the total since the first event, so every wait line is within 10 ms of the
    // truth however long the recording runs.
    const std::uint32_t sinceFirst = time - m_firstTime;
    std::int64_t total = (std::int64_t{sinceFirst} + 10) / 20;
    if (total < m_unitsWritten) {
        total = m_unitsWritten;
    }
    appendLine(delayLine(total - m_unitsWritten));
    m_unitsWritten = total;
    m_haveEvent = false;
}

void Recorder::beginEvent() {
    beginEventAt(m_eventTime, m_clock());
}

void Recorder::beginEventAt(std::uint32_t time, std::uint32_t local) {
    // A key press sets it again after this; any other event ends the run of presses.
    m_trailingPresses.reset();
    if (m_haveEvent) {
        closePreviousEvent(time);
    } else if (m_unitsWritten == 0) {
        m_firstTime = time;
    }
    m_haveEvent = true;
    m_lastTime = time;
    m_lastLocal = local;
    m_labelStart = m_lastLocal;
}

void Recorder::onMove(Point at) {
    if (!m_filter.keepsPointerAt(at) || !keepMove(at, m_eventTime)) {
        return;
    }
    beginEvent();
    appendLine(pointLine(at));
    m_lastWritten = HeldMove{at, m_lastTime, m_lastLocal};
    changed();
}

void Recorder::onClassicButtonUp(MouseButton button, Point at) {
    if (button == MouseButton::Left || button == MouseButton::Right) {
        flushHeldMove();
        beginEvent();
        followWindowAt(at);
        appendLine(pointLine(at));
        m_lastWritten = HeldMove{at, m_lastTime, m_lastLocal};
        appendLine(clickLine(button, Colon::Ascii));
    }
    changed();
}

void Recorder::onClassicKeyUp(Key key, std::uint8_t modifiers) {
    const std::u16string keys = keystrokeTextForKey(key, modifiers);
    if (!keys.empty()) {
        flushHeldMove();
        beginEvent();
        appendLine(keysLine(keys, Colon::Ascii));
    }
    changed();
}

void Recorder::stop() {
    if (m_state != State::Recording) {
        return;
    }
    // Read before the capture stops: a server that is slow to let it go does not lengthen the
    // last wait.
    const std::uint32_t stoppedAt = m_clock();
    m_capture.stop();
    flushHeldMove();
    dropTrailingPresses();
    if (m_haveEvent) {
        // The last wait runs from the last event to the stop, on the records' clock.
        closePreviousEvent(m_lastTime + (stoppedAt - m_lastLocal));
    }
    // The stop may have taken out lines the file holds.
    m_keptStale = m_keptStale || m_keptBytes > 0;
    m_label = u"0";
    m_state = State::Pending;
    if (onChanged) {
        onChanged();
    }
}

void Recorder::forgetKeptFile() {
    m_kept.remove();
    m_keptWhole = false;
    m_keptBytes = 0;
    m_keptStale = false;
    m_keepFailed = false;
}

void Recorder::keepLines() {
    if (m_state != State::Recording || m_bytes.size() <= m_keptBytes) {
        return;
    }
    if (m_kept.path().empty()) {
        if (m_keepFailed || m_keepFolder.empty()) {
            return;
        }
        if (!m_kept.create(m_keepFolder)) {
            // The save makes it beside its target instead.
            m_keepFailed = true;
            return;
        }
    }
    // Whole lines only: the text grows a line at a time.
    const bool kept = m_keptStale ? m_kept.replace(m_bytes)
                                  : m_kept.add(std::string_view(m_bytes).substr(m_keptBytes));
    m_keptStale = !kept;
    if (kept) {
        m_keptBytes = m_bytes.size();
    }
}

bool Recorder::keepAsItStands() {
    if (m_kept.path().empty() && (m_keepFolder.empty() || !m_kept.create(m_keepFolder))) {
        return false;
    }
    m_keptStale = true;
    return m_kept.replace(closedBytes());
}

std::string Recorder::closedBytes() const {
    // What the append writes after the target's old lines.
    std::string bytes;
    bytes.reserve(m_bytes.size() + 2);
    bytes += m_bytes;
    bytes += "\r\n";
    return bytes;
}

bool Recorder::keepAll(const std::filesystem::path& fallbackFolder) {
    m_keptWhole = false;
    m_keptStale = true;
    const std::string bytes = closedBytes();
    const bool made = !m_kept.path().empty() ||
                      (!m_keepFolder.empty() && m_kept.create(m_keepFolder)) ||
                      m_kept.create(fallbackFolder);
    if (made && m_kept.replace(bytes)) {
        m_keptWhole = true;
    } else if (!m_keepFolder.empty()) {
        // The folders it belongs in take nothing (a full disk): the user's own folders may.
        m_keptWhole = m_kept.moveInto(RecordingFile::spareFolders(), bytes);
    }
    std::error_code ec;
    if (m_keptWhole) {
        m_keptBytes = m_bytes.size();
    } else if (!m_kept.path().empty() && std::filesystem::file_size(m_kept.path(), ec) == 0) {
        // It holds nothing of the recording: no file claims to.
        m_kept.remove();
        m_keptBytes = 0;
    }
    return m_keptWhole;
}

void Recorder::discard() {
    stop();
    forgetKeptFile();
    m_bytes.clear();
    m_unmappable = 0;
    m_state = State::Ready;
}

Recorder::SaveReport Recorder::save(const std::filesystem::path& file) {
    SaveReport report;
    report.file = file;
    auto failed = [&](const std::string& reason) {
        report.outcome = SaveOutcome::Failed;
        report.reason = reason;
        m_state = State::Pending;
        return report;
    };
    // Until the append is whole on the disk, the recording must be somewhere that a kill
    // cannot take: its own file, whole and on the disk.
    // When nothing keeps it, the target may still take it.
    const bool kept = keepAll(file.has_parent_path() ? file.parent_path() : ".");
    // The user chose the recording's own file (the window's dialog lists it): it holds the
    // recording once already, as an append to an empty file would.
    std::error_code ec;
    if (kept && std::filesystem::equivalent(file, m_kept.path(), ec)) {
        m_kept.release();
        forgetKeptFile();
        report.outcome = SaveOutcome::Saved;
        m_state = State::Ready;
        return report;
    }
    const SaveResult written = appendScriptBytes(file, m_bytes);
    report.unmappable = m_unmappable;
    if (!written.ok) {
        return failed(written.reason);
    }
    forgetKeptFile();
    report.outcome = SaveOutcome::Saved;
    m_state = State::Ready;
    return report;
}

std::optional<Recorder::SaveReport> Recorder::stopForSave() {
    SaveReport report;
    if (m_state == State::Saving) {
        report.outcome = SaveOutcome::Busy;
        return report;
    }
    stop();
    if (m_state != State::Pending) {
        report.outcome = SaveOutcome::NothingToSave;
        return report;
    }
    if (m_bytes.empty()) {
        // Saved, it would be an empty line that looks like a recording.
        forgetKeptFile();
        m_state = State::Ready;
        report.outcome = SaveOutcome::NothingRecorded;
        return report;
    }
    return std::nullopt;
}

Recorder::SaveReport Recorder::stopAndSave(
    const std::function<std::optional<std::filesystem::path>()>& askFileName) {
    if (auto nothing = stopForSave()) {
        return *nothing;
    }
    SaveReport report;
    m_state = State::Saving;
    // Killed while the name is asked for, the recording is in its file, closed.
    if (!m_keepFolder.empty()) {
        keepAll(m_keepFolder);
    }
    const std::optional<std::filesystem::path> name = askFileName ? askFileName() : std::nullopt;
    if (!name || name->empty()) {
        m_state = State::Pending;
        report.outcome = SaveOutcome::Cancelled;
        return report;
    }
    return save(outputFile(*name));
}

std::filesystem::path Recorder::outputFile(const std::filesystem::path& chosen) {
    std::filesystem::path file = chosen;
    if (!endsWithJb(file)) {
        file += ".jb";
    }
    return file;
}

Recorder::SaveReport Recorder::stopAndSaveTo(const std::filesystem::path& file) {
    if (auto nothing = stopForSave()) {
        return *nothing;
    }
    return save(file);
}

}  // namespace dolvane
