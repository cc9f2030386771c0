#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Recorder.h"

namespace dolvane {

class Desktop;
class EventLoop;
class InputCapture;
class SocketWatch;
class Timer;
class View;

// Drives a recording for the window: starts the capture, pumps the capture's socket from the
// event loop, ticks the elapsed-time label (timer `dingshiqi`), mirrors the recorded text into
// the view, enables the two recording buttons, and stops and saves through the save dialog.
// Until a save takes it, the recording lives in a file of its own in the script folder
// (RecordingFile): a recording that outlives its desktop (the X server ended) stays there,
// closed, even when the process is made to exit under it.
class RecordingSession {
  public:
    // The command line records in a loop of its own: it takes the capture's input and keeps
    // the lines itself, and looks at a lost capture itself; it is told in English, and what it
    // leaves unsaved when its process exits stays where the recording lived, untouched.
    enum class Mode { Window, Console };

    RecordingSession(Desktop& desktop, InputCapture& capture, EventLoop& loop, View& view,
                     std::filesystem::path scriptFolder, Mode mode = Mode::Window);
    ~RecordingSession();

    Recorder& recorder() { return m_recorder; }

    // True when the capture runs; otherwise the user has been told why not.
    bool startRecording(const RecordingSettings& settings);
    // Stops the capture, asks for a file name and appends the recording to it.
    void stopAndSave();
    // The same after the caller has returned; several requests before it runs make one.
    void queueStopAndSave();
    // The command line's stop and save: stops the capture and closes the text; appends the
    // recording to `file` exactly as named, and says how it went (the caller tells the user).
    void stop();
    Recorder::SaveReport saveTo(const std::filesystem::path& file);
    // Writes the lines recorded since the last call to the recording's own file.
    void keepLines() { m_recorder.keepLines(); }
    // The window closes: the capture ends, nothing is saved, and a recording not saved is
    // given up with its file.
    void shutDown();

    // A recording with lines that no save has taken yet, running or stopped.
    bool hasUnsavedRecording() const;

    // Puts an unsaved recording, whole, in its own file in the script folder and says where on
    // standard error; true when there was one. Once only. Safe while the process exits: it
    // touches neither the desktop nor the front end, only the recording, held encoded, and the
    // file.
    bool saveToRescueFile();

    // Recording started or stopped, or a save took or left the recording.
    std::function<void()> onStateChanged;
    // A save appended the recording to `file`.
    std::function<void(const std::filesystem::path& file)> onSaved;

  private:
    void syncText();
    void saveAfterDesktopLost();
    void updateButtons();
    void recordingStopped();
    void startCapturePump();
    void stopCapturePump();
    void dispatchCapture();

    Desktop& m_desktop;
    InputCapture& m_capture;
    EventLoop& m_loop;
    View& m_view;
    std::filesystem::path m_scriptFolder;
    Mode m_mode;
    Recorder m_recorder;
    std::unique_ptr<Timer> m_ticker;
    std::unique_ptr<Timer> m_captureTimer;
    std::unique_ptr<SocketWatch> m_captureWatch;
    int m_watchedFd = -1;
    bool m_pumping = false;
    bool m_stopQueued = false;
    std::size_t m_bytesShown = 0;  // bytes of the recording already shown
    bool m_rescued = false;
};

}  // namespace dolvane
