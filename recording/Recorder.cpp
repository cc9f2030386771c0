#include "Recorder.h"

#include <cmath>
#include <cstdio>

#include "Keystrokes.h"
#include "ScriptFiles.h"

namespace dolvane {

namespace {

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A coordinate as the position line writes it: a blank in front of zero and positive values.
std::u16string N(float v) {
    const long n = std::lround(v);
    return ascii(n >= 0 ? " " + std::to_string(n) : std::to_string(n));
}

bool endsWithJb(const std::filesystem::path& file) {
    const std::u16string name = file.filename().u16string();
    return name.size() >= 3 && name[name.size() - 3] == u'.' &&
           (name[name.size() - 2] == u'j' || name[name.size() - 2] == u'J') &&
           (name[name.size() - 1] == u'b' || name[name.size() - 1] == u'B');
}

}  // namespace

std::u16string Recorder::positionLine(float x, float y) { return u"坐标:" + N(x) + u"-" + N(y); }

Recorder::Recorder(std::function<std::uint32_t()> clock) : m_clock(std::move(clock)) {}

Recorder::~Recorder() = default;

bool Recorder::start(std::string& error) {
    if (m_state == State::Recording) {
        return true;
    }
    if (m_state == State::Saving) {
        error = "a recording is being saved";
        return false;
    }
    if (!m_hook) {
        m_hook = SystemHook::create();
        m_hook->mouseMove = [this](std::int16_t& b, std::int16_t& s, float& x, float& y) {
            onMouseMove(b, s, x, y);
        };
        m_hook->mouseUp = [this](std::int16_t& b, std::int16_t& s, float& x, float& y) {
            onMouseUp(b, s, x, y);
        };
        m_hook->keyUp = [this](std::int16_t& k, std::int16_t& s) { onKeyUp(k, s); };
        m_hook->captureLost = [this] {
            m_captureLost = true;
            if (onCaptureLost) {
                onCaptureLost();
            }
        };
    }
    m_settings = m_nextSettings;
    bindPreciseEvents(m_settings.mode == RecordingMode::Precise);
    m_hook->installHooks();
    if (HookModule::journalHook == 0) {
        HookApi* api = HookModule::hookApi();
        error = api ? api->lastError() : "no desktop input source is available";
        if (error.empty()) {
            error = "the desktop's input cannot be captured";
        }
        m_hook->removeHooks();
        m_hook.reset();
        return false;
    }
    if (m_state == State::Ready) {
        m_text.clear();
    }
    m_state = State::Recording;
    m_captureLost = false;
    m_haveEvent = false;
    m_heldMove.reset();
    m_lastWritten.reset();
    m_trailingPresses.reset();
    m_unitsWritten = 0;
    m_labelStart = m_clock();
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
    return true;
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

std::uint32_t Recorder::eventTime() {
    if (m_hook && m_hook->eventTime() != 0) {
        return m_hook->eventTime();
    }
    return m_clock();
}

void Recorder::appendLine(std::u16string_view line) {
    m_text += line;
    m_text += u"\r\n";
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
    appendLine(u"延迟:" + ascii(std::to_string(total - m_unitsWritten)));
    m_unitsWritten = total;
    m_haveEvent = false;
}

void Recorder::beginEvent() { beginEventAt(eventTime(), m_clock()); }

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

void Recorder::onMouseMove(std::int16_t, std::int16_t, float x, float y) {
    if (m_state != State::Recording || !m_filter.keepsPointerAt(x, y)) {
        return;
    }
    if (!keepMove(x, y, eventTime())) {
        return;
    }
    beginEvent();
    appendLine(positionLine(x, y));
    m_lastWritten = HeldMove{x, y, m_lastTime, m_lastLocal};
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
}

void Recorder::onMouseUp(std::int16_t button, std::int16_t, float x, float y) {
    if (m_state != State::Recording || !m_filter.keepsPointerAt(x, y)) {
        return;
    }
    if (m_settings.mode == RecordingMode::Precise) {
        onPreciseMouseUp(button, 0, x, y);
        return;
    }
    if (button == 1 || button == 2) {
        flushHeldMove();
        beginEvent();
        appendLine(positionLine(x, y));
        m_lastWritten = HeldMove{x, y, m_lastTime, m_lastLocal};
        appendLine(button == 1 ? u"鼠标:左键" : u"鼠标:右键");
    }
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
}

void Recorder::onKeyUp(std::int16_t keyCode, std::int16_t shift) {
    if (m_state != State::Recording || !m_filter.keepsKey(keyCode)) {
        return;
    }
    if (m_settings.mode == RecordingMode::Precise) {
        onPreciseKeyUp(keyCode, shift);
        return;
    }
    const std::u16string keys = keystrokeTextForKey(keyCode, shift);
    if (!keys.empty()) {
        flushHeldMove();
        beginEvent();
        appendLine(u"键盘:" + keys);
    }
    m_label = u"0";
    if (onChanged) {
        onChanged();
    }
}

void Recorder::stop() {
    if (m_state != State::Recording) {
        return;
    }
    if (m_hook) {
        m_hook->removeHooks();
        m_hook.reset();
    }
    flushHeldMove();
    dropTrailingPresses();
    if (m_haveEvent) {
        // The last wait runs from the last event to the stop, on the records' clock.
        closePreviousEvent(m_lastTime + (m_clock() - m_lastLocal));
    }
    m_label = u"0";
    m_state = State::Pending;
    if (onChanged) {
        onChanged();
    }
}

Recorder::SaveReport Recorder::save(const std::filesystem::path& file) {
    SaveReport report;
    report.file = file;
    const SaveResult written = appendScriptText(file, m_text);
    report.unmappable = written.unmappable;
    if (!written.ok) {
        report.outcome = SaveOutcome::Failed;
        report.reason = written.reason;
        m_state = State::Pending;
        return report;
    }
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
    return std::nullopt;
}

Recorder::SaveReport Recorder::stopAndSave(
    const std::function<std::optional<std::filesystem::path>()>& askFileName) {
    if (auto nothing = stopForSave()) {
        return *nothing;
    }
    SaveReport report;
    m_state = State::Saving;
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
