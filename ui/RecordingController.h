#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "Recorder.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace dolvane {

class Desktop;
class Dialogs;

// Drives a recording from the window: starts the capture, pumps the capture's socket from the
// event loop, ticks the elapsed-time label (timer `dingshiqi`), mirrors the recorded text into
// the hidden `Text1` box, enables the two recording buttons, and stops and saves through the
// save dialog.
class RecordingController : public QObject {
    Q_OBJECT
  public:
    struct Controls {
        QPushButton* startButton;  // 录制脚本
        QPushButton* stopButton;   // 停止录制
        QPlainTextEdit* text;      // the recording's text, never shown
        QLabel* elapsed;           // time since the last event
    };

    RecordingController(Desktop& desktop, Dialogs& dialogs, std::filesystem::path scriptFolder,
                        Controls controls, QObject* parent);
    ~RecordingController() override;

    // The recorder exists from the window's load on; its hook object goes in only when a
    // recording starts.
    void createRecorder();
    Recorder* recorder() { return m_recorder.get(); }

    // True when the capture runs; otherwise the user has been told why not.
    bool startRecording();
    // Stops the capture, asks for a file name and appends the recording to it.
    void stopAndSave();
    // The same after the caller has returned; several requests before it runs make one.
    void queueStopAndSave();
    // The window closes: the capture ends, nothing is saved.
    void shutDown();

    void onRecordingTick();

    // Pointer input where this says true is not recorded (the window's own places).
    void setOwnWindowTest(std::function<bool(float x, float y)> test);
    // A recording with lines that no save has taken yet, running or stopped.
    bool hasUnsavedRecording() const;

  signals:
    // Recording started or stopped, or a save took or left the recording.
    void stateChanged();

  private:
    void syncText();
    void updateButtons();
    void recordingStopped();
    void startHookPump();
    void stopHookPump();
    void dispatchHooks();
    void watchHookSocket(int fd);

    Desktop& m_desktop;
    Dialogs& m_dialogs;
    std::filesystem::path m_scriptFolder;
    Controls m_controls;
    std::unique_ptr<Recorder> m_recorder;
    QTimer* m_ticker = nullptr;
    QTimer* m_hookTimer = nullptr;
    bool m_hookPumpOn = false;
    QPointer<QSocketNotifier> m_hookNotifier;
    std::function<bool(float, float)> m_ownWindowTest;
    bool m_stopQueued = false;
    int m_textShown = 0;  // UTF-16 units of the recording already copied into the text box
};

}  // namespace dolvane
