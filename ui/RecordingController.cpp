#include "RecordingController.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "Desktop.h"
#include "Dialogs.h"
#include "GbkCodec.h"
#include "HookApi.h"
#include "RecordingRescue.h"
#include "ScriptFiles.h"
#include "SystemHook.h"
#include "UserMessages.h"

namespace dolvane {

namespace fs = std::filesystem;
using namespace messages;

namespace {
constexpr int kRecordTickMs = 10;

// Qt's X11 plugin ends the process with exit() when its connection to the server breaks, from
// deep inside the event loop: the window's objects are all still there, only nothing can be
// shown or asked any more.
RecordingController* g_rescuedAtExit = nullptr;

void saveRecordingAtExit() {
    if (g_rescuedAtExit) {
        g_rescuedAtExit->saveToRescueFile();
    }
}
}  // namespace

RecordingController::RecordingController(Desktop& desktop, Dialogs& dialogs, fs::path scriptFolder,
                                         Controls controls, QObject* parent)
    : QObject(parent),
      m_desktop(desktop),
      m_dialogs(dialogs),
      m_scriptFolder(std::move(scriptFolder)),
      m_controls(controls),
      m_ticker(new QTimer(this)),
      m_hookTimer(new QTimer(this)) {
    m_ticker->setObjectName(QStringLiteral("dingshiqi"));
    m_ticker->setInterval(kRecordTickMs);
    connect(m_ticker, &QTimer::timeout, this, &RecordingController::onRecordingTick);
    connect(m_hookTimer, &QTimer::timeout, this, &RecordingController::dispatchHooks);
    static const bool registered = std::atexit(saveRecordingAtExit) == 0;
    if (registered) {
        g_rescuedAtExit = this;
    }
}

RecordingController::~RecordingController() {
    if (g_rescuedAtExit == this) {
        g_rescuedAtExit = nullptr;
    }
    stopHookPump();
    // The recorder goes first: its hook object removes the hooks through the hook module.
    m_recorder.reset();
}

void RecordingController::createRecorder() {
    m_recorder = std::make_unique<Recorder>([this] { return m_desktop.timeGetTime(); });
    m_recorder->onChanged = [this] { syncText(); };
    m_recorder->setFilter(RecordFilter{m_ownWindowTest});
    // Called from inside the hook's call: the stop runs once that has returned. What was
    // captured is saved first, then the user hears why the recording ended.
    m_recorder->onCaptureLost = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_desktop.connectionLost()) {
                    saveAfterDesktopLost();
                    return;
                }
                stopAndSave();
                m_dialogs.message(QStringLiteral("X 服务器已断开"), kErrorTitle);
            },
            Qt::QueuedConnection);
    };
}

void RecordingController::setOwnWindowTest(std::function<bool(float, float)> test) {
    m_ownWindowTest = std::move(test);
    if (m_recorder) {
        m_recorder->setFilter(RecordFilter{m_ownWindowTest});
    }
}

bool RecordingController::hasUnsavedRecording() const {
    return m_recorder && m_recorder->state() != Recorder::State::Ready &&
           !m_recorder->text().empty();
}

void RecordingController::encodeText() {
    const std::u16string& text = m_recorder->text();
    // A running recording only grows, line by line, so only the new lines are encoded; a stop
    // may take lines out again (the stop key) as it closes the text.
    if (m_recorder->state() != Recorder::State::Recording || text.size() < m_textEncoded) {
        m_encodedText.clear();
        m_textEncoded = 0;
    }
    m_encodedText += encodeGbk(std::u16string_view(text).substr(m_textEncoded)).bytes;
    m_textEncoded = text.size();
}

bool RecordingController::saveToRescueFile() {
    if (m_rescued || !hasUnsavedRecording()) {
        return false;
    }
    m_rescued = true;
    const RescueResult result = writeRescueFile(m_scriptFolder, m_encodedText + "\r\n");
    std::fprintf(stderr, "%s\n", rescueMessage(result).c_str());
    std::fflush(stderr);
    return true;
}

void RecordingController::saveAfterDesktopLost() {
    // The capture is gone with the server: the stop closes the text without it. No dialog can
    // be shown any more, so the recording goes to a file of its own.
    m_recorder->stop();
    recordingStopped();
    if (!saveToRescueFile()) {
        std::fprintf(stderr, "dolvane: X 服务器已断开\n");
    }
    emit desktopLost();
}

void RecordingController::syncText() {
    encodeText();
    const std::u16string& text = m_recorder->text();
    const int size = static_cast<int>(text.size());
    if (size < m_textShown) {
        m_controls.text->clear();
        m_textShown = 0;
    }
    if (size > m_textShown) {
        // Only the new lines go in: a long recording is not copied again at every event.
        QTextCursor cursor(m_controls.text->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(
            QString::fromStdU16String(text.substr(static_cast<std::size_t>(m_textShown))));
        m_textShown = size;
    }
    m_controls.elapsed->setText(QString::fromStdU16String(m_recorder->label()));
}

void RecordingController::updateButtons() {
    const Recorder::State state = m_recorder->state();
    // A stopped recording whose save was cancelled or failed can be saved again with the stop
    // button, or carried on with the start button.
    m_controls.startButton->setEnabled(state == Recorder::State::Ready ||
                                       state == Recorder::State::Pending);
    m_controls.stopButton->setEnabled(state == Recorder::State::Recording ||
                                      state == Recorder::State::Pending);
    emit stateChanged();
}

bool RecordingController::startRecording() {
    if (!m_recorder) {
        return false;
    }
    std::string error;
    if (!m_recorder->start(error)) {
        m_dialogs.message(QStringLiteral("无法开始录制：%1").arg(reasonText(error)), kErrorTitle);
        updateButtons();
        return false;
    }
    updateButtons();
    startHookPump();
    if (!m_ticker->isActive()) {
        m_ticker->start();
    }
    return true;
}

void RecordingController::onRecordingTick() {
    m_recorder->tick();
}

void RecordingController::recordingStopped() {
    stopHookPump();
    m_ticker->stop();
    syncText();
    updateButtons();
}

void RecordingController::queueStopAndSave() {
    if (m_stopQueued) {
        return;
    }
    m_stopQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_stopQueued = false;
            stopAndSave();
        },
        Qt::QueuedConnection);
}

void RecordingController::stopAndSave() {
    if (!m_recorder) {
        return;
    }
    if (m_recorder->state() == Recorder::State::Recording) {
        // Input that reached the capture before the stop belongs to the recording.
        if (HookApi* api = HookModule::hookApi()) {
            api->dispatch();
        }
    }
    const Recorder::SaveReport report =
        m_recorder->stopAndSave([this]() -> std::optional<fs::path> {
            recordingStopped();
            for (;;) {
                const std::optional<QString> name =
                    m_dialogs.saveFileName(pathText(m_scriptFolder));
                if (!name || name->isEmpty()) {
                    return std::nullopt;
                }
                // A name that cannot take the recording is refused here, and the dialog asks
                // again, so the recording is never stopped only to fail at the write.
                const fs::path chosen(name->toStdU16String());
                const SaveResult writable = checkAppendable(Recorder::outputFile(chosen));
                if (writable.ok) {
                    return chosen;
                }
                m_dialogs.message(
                    QStringLiteral("无法保存录制的脚本 %1：%2")
                        .arg(pathText(Recorder::outputFile(chosen)), reasonText(writable.reason)),
                    kErrorTitle);
            }
        });
    if (report.outcome == Recorder::SaveOutcome::Busy) {
        return;
    }
    recordingStopped();
    if (report.outcome == Recorder::SaveOutcome::Failed) {
        m_dialogs.message(QStringLiteral("无法保存录制的脚本 %1：%2")
                              .arg(pathText(report.file), reasonText(report.reason)),
                          kErrorTitle);
    } else if (report.outcome == Recorder::SaveOutcome::Saved) {
        reportUnmappable(m_dialogs, report.unmappable);
    }
}

void RecordingController::shutDown() {
    if (m_recorder) {
        m_recorder->stop();
    }
    stopHookPump();
    m_ticker->stop();
}

void RecordingController::startHookPump() {
    HookApi* api = HookModule::hookApi();
    if (!api) {
        return;
    }
    m_hookPumpOn = true;
    // When the hooks need no timer, the socket alone wakes the pump for every input.
    const int interval = api->dispatchIntervalMs();
    if (interval >= 0) {
        m_hookTimer->setInterval(interval);
        if (!m_hookTimer->isActive()) {
            m_hookTimer->start();
        }
    } else {
        m_hookTimer->stop();
    }
    watchHookSocket(api->pollFd());
}

void RecordingController::stopHookPump() {
    m_hookPumpOn = false;
    m_hookTimer->stop();
    watchHookSocket(-1);
}

void RecordingController::dispatchHooks() {
    HookApi* api = HookModule::hookApi();
    if (!api || !m_hookPumpOn) {
        return;
    }
    api->dispatch();
    // The capture may have been re-armed on a new connection inside dispatch(), or the pump
    // stopped there.
    if (m_hookPumpOn) {
        startHookPump();
    }
}

void RecordingController::watchHookSocket(int fd) {
    if (m_hookNotifier && m_hookNotifier->socket() == fd) {
        return;
    }
    if (m_hookNotifier) {
        // Possibly inside its own activated() signal: delete it later.
        m_hookNotifier->setEnabled(false);
        m_hookNotifier->deleteLater();
        m_hookNotifier = nullptr;
    }
    if (fd >= 0) {
        m_hookNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_hookNotifier, &QSocketNotifier::activated, this,
                &RecordingController::dispatchHooks);
    }
}

}  // namespace dolvane
