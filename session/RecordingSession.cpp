#include "RecordingSession.h"

#include <cstdio>
#include <cstdlib>

#include "Desktop.h"
#include "EventLoop.h"
#include "GbkCodec.h"
#include "InputCapture.h"
#include "Messages.h"
#include "RecordingRescue.h"
#include "ScriptFiles.h"
#include "View.h"

namespace dolvane {

namespace fs = std::filesystem;

namespace {

constexpr int kRecordTickMs = 10;
// Replaced by the capture's own interval when it starts.
constexpr int kCaptureIntervalMs = 12;

// A front end's toolkit may end the process with exit() when its connection to the X server
// breaks (Qt's X11 plugin does), from deep inside its event loop: every object is still there,
// only nothing can be shown or asked any more.
RecordingSession* g_rescuedAtExit = nullptr;

void saveRecordingAtExit() {
    if (g_rescuedAtExit) {
        g_rescuedAtExit->saveToRescueFile();
    }
}

}  // namespace

RecordingSession::RecordingSession(Desktop& desktop, InputCapture& capture, EventLoop& loop,
                                   View& view, fs::path scriptFolder, Mode mode)
    : m_desktop(desktop),
      m_capture(capture),
      m_loop(loop),
      m_view(view),
      m_scriptFolder(std::move(scriptFolder)),
      m_mode(mode),
      m_recorder(capture, [this] { return std::uint32_t(m_desktop.nowNs() / 1'000'000u); }) {
    m_ticker = m_loop.createTimer("dingshiqi", kRecordTickMs, [this] {
        m_recorder.tick();
        m_recorder.keepLines();
    });
    m_captureTimer =
        m_loop.createTimer("capture", kCaptureIntervalMs, [this] { dispatchCapture(); });
    m_recorder.onChanged = [this] { syncText(); };
    // The recording lives beside the scripts until a save takes it: the rescue file when the
    // desktop goes, or the process does.
    m_recorder.setKeepFolder(m_scriptFolder);
    m_recorder.setFilter(RecordFilter{[this](Point point) { return m_view.isOwnWindowAt(point); }});
    if (m_mode == Mode::Console) {
        return;
    }
    // Called from inside the capture's call: the stop runs once that has returned. What was
    // captured is saved first, then the user hears why the recording ended.
    m_recorder.onCaptureLost = [this] {
        m_loop.post([this] {
            if (m_desktop.connectionLost()) {
                saveAfterDesktopLost();
                return;
            }
            stopAndSave();
            m_view.showMessage(
                {std::u16string(messages::kDesktopLost), std::u16string(messages::kErrorTitle)});
        });
    };
    static const bool registered = std::atexit(saveRecordingAtExit) == 0;
    if (registered) {
        g_rescuedAtExit = this;
    }
}

RecordingSession::~RecordingSession() {
    if (g_rescuedAtExit == this) {
        g_rescuedAtExit = nullptr;
    }
    stopCapturePump();
    m_recorder.stop();
}

bool RecordingSession::hasUnsavedRecording() const {
    return m_recorder.state() != Recorder::State::Ready && !m_recorder.empty();
}

bool RecordingSession::saveToRescueFile() {
    if (m_rescued || !hasUnsavedRecording()) {
        return false;
    }
    m_rescued = true;
    // The codec may be gone by now: the recording is held encoded.
    const bool kept = m_recorder.keepAsItStands();
    const RecordingFile& file = m_recorder.keptFile();
    std::fprintf(
        stderr, "%s\n",
        rescueMessage(kept, file.path().empty() ? m_scriptFolder : file.path(), file.error())
            .c_str());
    std::fflush(stderr);
    return true;
}

void RecordingSession::saveAfterDesktopLost() {
    // The capture is gone with the server: the stop closes the text without it. No dialog can
    // be shown any more, so the recording goes to a file of its own.
    m_recorder.stop();
    recordingStopped();
    if (!saveToRescueFile()) {
        std::fprintf(stderr, "dolvane: X 服务器已断开\n");
    }
    m_view.desktopLost();
}

void RecordingSession::syncText() {
    const std::string& bytes = m_recorder.encoded();
    if (bytes.size() < m_bytesShown) {
        m_view.clearRecordingText();
        m_bytesShown = 0;
    }
    if (bytes.size() > m_bytesShown) {
        // Only the new lines go out, decoded for the view: a long recording is not copied again
        // at every event.
        m_view.appendRecordingText(decodeGbk(std::string_view(bytes).substr(m_bytesShown)));
        m_bytesShown = bytes.size();
    }
    m_view.setElapsedText(m_recorder.label());
}

void RecordingSession::updateButtons() {
    const Recorder::State state = m_recorder.state();
    // A stopped recording whose save was cancelled or failed can be saved again with the stop
    // button, or carried on with the start button.
    m_view.enableRecordingButtons(
        state == Recorder::State::Ready || state == Recorder::State::Pending,
        state == Recorder::State::Recording || state == Recorder::State::Pending);
    if (onStateChanged) {
        onStateChanged();
    }
}

bool RecordingSession::startRecording(const RecordingSettings& settings) {
    m_recorder.setSettings(settings);
    std::string error;
    if (!m_recorder.start(error)) {
        m_view.showMessage(messages::recordingNotStarted(error, m_mode == Mode::Console
                                                                    ? messages::Language::English
                                                                    : messages::Language::Chinese));
        updateButtons();
        return false;
    }
    updateButtons();
    startCapturePump();
    m_ticker->start();
    return true;
}

void RecordingSession::recordingStopped() {
    stopCapturePump();
    m_ticker->stop();
    syncText();
    updateButtons();
}

void RecordingSession::queueStopAndSave() {
    if (m_stopQueued) {
        return;
    }
    m_stopQueued = true;
    m_loop.post([this] {
        m_stopQueued = false;
        stopAndSave();
    });
}

void RecordingSession::stop() {
    m_recorder.stop();
    recordingStopped();
}

Recorder::SaveReport RecordingSession::saveTo(const fs::path& file) {
    const Recorder::SaveReport report = m_recorder.stopAndSaveTo(file);
    recordingStopped();
    return report;
}

void RecordingSession::stopAndSave() {
    if (m_recorder.state() == Recorder::State::Recording) {
        // Input that reached the capture before the stop belongs to the recording.
        m_capture.dispatch();
    }
    const Recorder::SaveReport report = m_recorder.stopAndSave([this]() -> std::optional<fs::path> {
        recordingStopped();
        for (;;) {
            const std::optional<fs::path> chosen = m_view.askSaveFileName(m_scriptFolder);
            if (!chosen || chosen->empty()) {
                return std::nullopt;
            }
            // A name that cannot take the recording is refused here, and the dialog asks again,
            // so the recording is never stopped only to fail at the write.
            const SaveResult writable = checkAppendable(Recorder::outputFile(*chosen));
            if (writable.ok) {
                return chosen;
            }
            m_view.showMessage(
                messages::recordingNotSaved(Recorder::outputFile(*chosen), writable.reason));
        }
    });
    if (report.outcome == Recorder::SaveOutcome::Busy) {
        return;
    }
    recordingStopped();
    if (report.outcome == Recorder::SaveOutcome::Failed) {
        m_view.showMessage(messages::recordingNotSaved(report.file, report.reason));
    } else if (report.outcome == Recorder::SaveOutcome::NothingRecorded) {
        m_view.showMessage(
            {std::u16string(messages::kNothingRecorded), std::u16string(messages::kNoticeTitle)});
    } else if (report.outcome == Recorder::SaveOutcome::Saved) {
        if (onSaved) {
            onSaved(report.file);
        }
        if (const auto message = messages::unmappableReport(report.unmappable)) {
            m_view.showMessage(*message);
        }
    }
}

void RecordingSession::shutDown() {
    m_recorder.discard();
    stopCapturePump();
    m_ticker->stop();
}

void RecordingSession::startCapturePump() {
    m_pumping = true;
    // When the capture needs no timer, its socket alone wakes the pump for every input.
    const int interval = m_capture.dispatchIntervalMs();
    if (interval >= 0) {
        m_captureTimer->setInterval(interval);
        m_captureTimer->start();
    } else {
        m_captureTimer->stop();
    }
    const int fd = m_capture.pollFd();
    if (fd != m_watchedFd || !m_captureWatch) {
        m_captureWatch.reset();
        m_watchedFd = fd;
        if (fd >= 0) {
            m_captureWatch = m_loop.watchSocket(fd, [this] { dispatchCapture(); });
        }
    }
}

void RecordingSession::stopCapturePump() {
    m_pumping = false;
    m_captureTimer->stop();
    m_captureWatch.reset();
    m_watchedFd = -1;
}

void RecordingSession::dispatchCapture() {
    if (!m_pumping) {
        return;
    }
    m_capture.dispatch();
    // The capture may have been re-armed on a new connection inside dispatch(), or the pump
    // stopped there.
    if (m_pumping) {
        startCapturePump();
    }
}

}  // namespace dolvane
