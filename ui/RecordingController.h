#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
// save dialog. A recording that outlives its desktop (the X server ended) goes to a file of its
// own instead, even when the process is made to exit under it.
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

    // Writes an unsaved recording to a new file in the script folder and says where on standard
    // error; true when there was one. Once only. Safe while the process exits: it touches neither
    // the desktop nor Qt, only the encoded copy of the text and the file.
    bool saveToRescueFile();

  signals:
    // Recording started or stopped, or a save took or left the recording.
    void stateChanged();
    // The desktop went away during a recording, which was saved as well as it could be: the
    // program can do nothing more.
    void desktopLost();

  private:
    void syncText();
    void encodeText();
    void saveAfterDesktopLost();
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
    // The recording as a save writes it (GBK), kept up to date with every change: the codec
    // cannot be used once the process is exiting.
    std::string m_encodedText;
    std::size_t m_textEncoded = 0;  // UTF-16 units of the recording in m_encodedText
    bool m_rescued = false;
};

}  // namespace dolvane
