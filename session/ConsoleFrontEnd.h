#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "LineList.h"
#include "PlaySession.h"
#include "PlaySettings.h"
#include "RecordingSession.h"
#include "View.h"

namespace dolvane {

class AppCore;
class InputCapture;
class ScreenCapture;

// Where the console's messages go: one message a call, in UTF-8, without a line end.
using ConsoleWriter = std::function<void(const std::string& message)>;

// The command line's view of the core: what the core tells is written out, one message a line
// (the command line prints them on standard error); it shows nothing else and asks nobody. The
// recording's save dialog answers with the file the command line names, once.
class ConsoleView final : public View {
  public:
    explicit ConsoleView(ConsoleWriter write) : m_write(std::move(write)) {}

    void showMessage(const messages::Message& message) override;
    Answer ask(std::u16string_view, std::u16string_view) override { return Answer::No; }
    std::optional<std::filesystem::path> askSaveFileName(const std::filesystem::path&) override {
        return std::exchange(m_saveFile, std::nullopt);
    }
    std::u16string title() const override { return m_title; }
    void setTitle(std::u16string_view title) override { m_title = title; }
    void markPlayingRow(int) override {}
    void selectFileRow(int) override {}
    void setRunningText(std::u16string_view) override {}
    void setCursorText(std::u16string_view) override {}
    void appendRecordingText(std::u16string_view) override {}
    void clearRecordingText() override {}
    void setElapsedText(std::u16string_view) override {}
    void enableRecordingButtons(bool, bool) override {}
    bool isShown() const override { return false; }
    void setShown(bool) override {}
    void restore() override {}
    bool isOwnWindowAt(Point) const override { return false; }
    void desktopLost() override { m_desktopLost = true; }

    // The answer of the next save dialog.
    void setSaveFile(std::filesystem::path file) { m_saveFile = std::move(file); }
    bool desktopWasLost() const { return m_desktopLost; }

  private:
    ConsoleWriter m_write;
    std::u16string m_title;
    std::optional<std::filesystem::path> m_saveFile;
    bool m_desktopLost = false;
};

// The command line's event loop: its waits are the back-end's pump (a sleep that a signal or a
// key cuts short, watching what the back-end must watch); what the core posts runs when the
// front end runs it. Its timers never tick and its socket watches are never called: the command
// line tidies the desktop up after a play itself.
class ConsoleEventLoop final : public EventLoop {
  public:
    explicit ConsoleEventLoop(EventPump& pump) : m_pump(pump) {}

    void post(std::function<void()> task) override { m_posted.push_back(std::move(task)); }
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                       std::function<void()> onTick) override;
    std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) override;
    EventPump& pump() override { return m_pump; }

    // Runs what was posted, and what that posts in turn, until nothing is left.
    void runPosted();

  private:
    EventPump& m_pump;
    std::deque<std::function<void()>> m_posted;
};

// The command line as a front end of the core, as the windows are: it attaches its view to the
// core its main built, and its plays and its recording run through the core's play and
// recording sessions, their messages through its view. The core's loop is `loop`.
class ConsoleFrontEnd {
  public:
    struct Play {
        std::vector<PlaySession::Script> scripts;
        double pauseSeconds = 0;  // after each script, the last one included
        double speed = 1;
        int repeat = 1;  // 0: until stopped
        // What the colour and picture waits look at; none: they are passed over, each named.
        ScreenCapture* screen = nullptr;
        // What the 窗口 lines find their windows with; none: such a line stops the play.
        ScriptPlayer::WindowTargetsSource windows;
        // Asked between lines and inside waits: true stops the play.
        std::function<bool()> stopCheck;
    };

    ConsoleFrontEnd(AppCore& core, ConsoleEventLoop& loop, ConsoleWriter write);
    ~ConsoleFrontEnd();
    ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
    ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

    // Recording, in a loop of the command line's own: starts recording the input of `capture`
    // into a file of its own beside `file` until a save takes it, after naming the recordings
    // nobody saved there; false once told why it cannot start. `windows`: what a recording of
    // window points finds the window under a click with.
    bool startRecording(InputCapture& capture, const RecordingSettings& settings,
                        const std::filesystem::path& file,
                        std::function<WindowTargets*()> windows = {});
    // Writes what was recorded since the last call to the recording's own file.
    void keepRecordedLines();
    // The capture ended for good while recording (the desktop went away).
    bool recordingCaptureLost() const;
    // Stops the capture and closes the recording.
    void stopRecording();
    // Appends the recording to `file` (`shown` as the command line named it); false once told
    // why not and where the recording is kept.
    bool saveRecording(const std::filesystem::path& file, const std::string& shown);

    // Plays the scripts and returns once the play is over; each line that did not play as
    // written has been told.
    PlaySession::Outcome play(const Play& play);
    // The line in hand of the script last started: "a.jb:3".
    std::u16string lineInHand() const;

    ConsoleView& view() { return m_view; }

  private:
    AppCore& m_core;
    ConsoleEventLoop& m_loop;
    ConsoleView m_view;
    // The lists of the window, which the command line shows none of.
    VectorLineList m_noReader;
    VectorLineList m_noFiles;
    VectorLineList m_noEditor;
    bool m_played = false;
    RecordingSession* m_recording = nullptr;
};

}  // namespace dolvane
