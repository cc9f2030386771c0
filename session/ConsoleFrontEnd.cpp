/*
 * Drives the core from the command line. The constructor attaches a view that writes messages as
 * UTF-8 text, together with the front end's own lists, and switches the plays into console mode.
 * play() sets the speed, repeat, screen, window targets and stop check, queues the scripts, then
 * runs the posted tasks synchronously until none remain; ConsoleEventLoop's timers and socket
 * watches never fire. Recording swaps in a console recording session through AppCore and reports
 * its outcomes in English.
 */
#include "ConsoleFrontEnd.h"

#include <cmath>

#include "AppCore.h"
#include "GbkCodec.h"
#include "RecordingFile.h"
#include "ScriptHome.h"

namespace dolvane {

// Only the text is written; the title is dropped, and with no writer nothing is shown.
void ConsoleView::showMessage(const messages::Message& message) {
    if (m_write) {
        m_write(toUtf8(message.text));
    }
}

namespace {

// Only remembers whether it was started; the callback is never called and the interval is ignored,
// so timers such as AppCore's pick countdown never tick here.
class IdleTimer final : public Timer {
  public:
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool active() const override { return m_running; }
    void setInterval(int) override {}

  private:
    bool m_running = false;
};

// Watches nothing, so a socket callback is never called.
class IdleWatch final : public SocketWatch {};

}  // namespace

std::unique_ptr<Timer> ConsoleEventLoop::createTimer(const std::string&, int,
                                                     std::function<void()>) {
    return std::make_unique<IdleTimer>();
}

std::unique_ptr<SocketWatch> ConsoleEventLoop::watchSocket(int, std::function<void()>) {
    return std::make_unique<IdleWatch>();
}

void ConsoleEventLoop::runPosted() {
    while (!m_posted.empty()) {
        // Each task is moved out and popped before it runs, so a task that posts more leaves the
        // queue intact. The loop then runs those new tasks in this same call, until the queue is
        // empty.
        auto task = std::move(m_posted.front());
        m_posted.pop_front();
        task();
    }
}

ConsoleFrontEnd::ConsoleFrontEnd(AppCore& core, ConsoleEventLoop& loop, ConsoleWriter write)
    : m_core(core), m_loop(loop), m_view(std::move(write)) {
    // These lists, not a window's, become what the core reads and fills.
    m_core.attach(m_view, AppCore::Lists{m_noReader, m_noFiles, m_noEditor});
    m_core.plays().setConsoleMode();
}

ConsoleFrontEnd::~ConsoleFrontEnd() {
    // The core must drop its pointers to m_view and the lists before they are destroyed with this
    // object.
    m_core.detach();
}

std::u16string ConsoleFrontEnd::lineInHand() const {
    // Empty until play() has run once.
    return m_played ? m_core.plays().lineInHand() : std::u16string();
}

PlaySession::Outcome ConsoleFrontEnd::play(const Play& play) {
    m_played = true;
    PlaySession& plays = m_core.plays();
    m_core.settings().setSpeed(play.speed);
    m_core.settings().setRepeat(play.repeat);
    plays.setScreen(play.screen);
    plays.setWindowTargets(play.windows);
    plays.setStopCheck(play.stopCheck);
    // Seconds become rounded milliseconds, e.g. 1.5 gives 1500 and 0.0004 gives 0.
    plays.queueScriptsPlay(play.scripts,
                           static_cast<std::int32_t>(std::lround(play.pauseSeconds * 1000)));
    // The queued play runs entirely inside this call.
    m_loop.runPosted();
    // Cleared so this play's stop check is not called by a later one.
    plays.setStopCheck({});
    return plays.outcome();
}

bool ConsoleFrontEnd::startRecording(InputCapture& capture, const RecordingSettings& settings,
                                     const std::filesystem::path& file,
                                     std::function<WindowTargets*()> windows) {
    // "out.jb" has no parent and records into "."; "a/b.jb" records into "a".
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Replaces the core's recording session, so the checks and window targets below apply to the
    // new one.
    m_recording = &m_core.consoleRecording(capture, folder);
    // A recording that an earlier recorder kept there and nobody saved is easily forgotten.
    for (const auto& kept : RecordingFile::unsavedIn(folder)) {
        m_view.showMessage(
            {fromUtf8("'" + utf8PathText(kept) + "' holds a recording that was never saved"), {}});
    }
    m_recording->recorder().setWindowTargets(std::move(windows));
    return m_recording->startRecording(settings);
}

void ConsoleFrontEnd::keepRecordedLines() {
    m_recording->keepLines();
}

bool ConsoleFrontEnd::recordingCaptureLost() const {
    return m_recording->recorder().captureLost();
}

void ConsoleFrontEnd::stopRecording() {
    m_recording->stop();
}

bool ConsoleFrontEnd::saveRecording(const std::filesystem::path& file, const std::string& shown) {
    Recorder& recorder = m_recording->recorder();
    const Recorder::SaveReport report = m_recording->saveTo(file);
    // With nothing captured, no file is written and false is returned.
    if (report.outcome == Recorder::SaveOutcome::NothingRecorded) {
        // A capture that saw nothing (a journal hook under Wine sees only this process's
        // windows) would otherwise leave an empty line in the file as if something was recorded.
        m_view.showMessage({fromUtf8("nothing was recorded: no mouse or keyboard input reached "
                                     "the recorder; '" +
                                     shown + "' was not written"),
                            {}});
        return false;
    }
    if (report.outcome == Recorder::SaveOutcome::Failed) {
        const std::filesystem::path& side = recorder.keptFile().path();
        std::string kept;
        // The message says whether the whole recording is in the side file, only its first lines
        // are, or, when that file is missing, empty or unreadable, none of it.
        if (recorder.keptWhole()) {
            kept = "; the recording is kept in '" + utf8PathText(side) + "'";
        } else {
            std::error_code ec;
            kept = side.empty() || std::filesystem::file_size(side, ec) == 0 || ec
                       ? "; no folder took the recording: it is lost"
                       : "; no folder took the whole recording: its first lines are in '" +
                             utf8PathText(side) + "'";
        }
        m_view.showMessage({fromUtf8("cannot write '" + shown + "': " + report.reason + kept), {}});
        return false;
    }
    // A successful save with characters GBK cannot hold still returns true, after telling how many
    // were written as '?'.
    if (report.unmappable > 0) {
        m_view.showMessage({fromUtf8(std::to_string(report.unmappable) +
                                     " characters GBK cannot hold were written as '?'"),
                            {}});
    }
    return true;
}

}  // namespace dolvane
