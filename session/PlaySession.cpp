/*
 * Runs the window's and the command line's plays through one ScriptPlayer inside the event loop.
 * queuePlay posts each play to the loop, where it is checked against the nesting bound and against
 * a generation number that stopAll and shutDown bump. The outermost play resets the outcome and,
 * once over, clears the stop and reports the gathered problems. playRepeated wraps each play in
 * rounds, showing them in the title and running text and restoring an enclosing play's display
 * afterwards. A timer and a socket watch drive the desktop's tidy-up between plays.
 */
#include "PlaySession.h"

#include <algorithm>
#include <utility>

#include "Desktop.h"
#include "EventLoop.h"
#include "FolderPlay.h"
#include "LineList.h"
#include "Messages.h"
#include "PictureFile.h"
#include "PlaySettings.h"
#include "View.h"

namespace dolvane {

namespace {
// How often a window that is otherwise idle gives the desktop its quiet moment.
constexpr int kTidyUpIntervalMs = 250;

}  // namespace

// m_player gets the loop's pump, so its waits keep the window running. m_pictureFolder is built
// from m_sources.scriptFolder, which works only because m_sources is declared, and so moved,
// before it.
PlaySession::PlaySession(Desktop& desktop, EventLoop& loop, View& view, Sources sources)
    : m_desktop(desktop),
      m_loop(loop),
      m_view(view),
      m_sources(std::move(sources)),
      m_player(desktop, loop.pump()),
      m_pictureFolder(m_sources.scriptFolder) {
    m_player.onLine = [this](LineList& list, int index) {
        // Only rows of the reader list are marked; folder files and command-line scripts play
        // other lists and leave the reader's highlight alone.
        if (&list == &m_sources.readerLines) {
            m_view.markPlayingRow(index);
        }
    };
    m_player.setLineProblemHandler([this](const std::u16string& fileName, int index,
                                          const ScriptPlayer::LineProblem& problem) {
        noteProblem(fileName, index, problem);
    });
    // The timer retries every 250 ms until tidyUp reports it is done, then stops itself;
    // tidyUpLater is what starts it.
    m_tidyUpTimer = m_loop.createTimer("tidyUp", kTidyUpIntervalMs, [this] {
        if (m_desktop.tidyUp()) {
            m_tidyUpTimer->stop();
        }
    });
    // Whatever the window does, a play's long wait included (its pump runs this handler).
    if (const int fd = m_desktop.tidyUpFd(); fd >= 0) {
        m_tidyUpWatch = m_loop.watchSocket(fd, [this] { tidyUpLater(); });
    }
}

PlaySession::~PlaySession() = default;

void PlaySession::tidyUpLater() {
    // Tries at once, and hands over to the retrying timer only when the desktop is not done yet.
    if (!m_desktop.tidyUp()) {
        m_tidyUpTimer->start();
    }
}

void PlaySession::setRunningText(std::u16string text) {
    m_runningText = std::move(text);
    m_view.setRunningText(m_runningText);
}

void PlaySession::playRepeated(const std::function<void()>& once) {
    // Without settings a play runs once at speed 1.
    const int times = m_settings ? m_settings->repeat() : 1;
    m_player.setSpeed(m_settings ? m_settings->speed() : 1);
    if (times == 1) {
        m_player.repeat(times, [&](int) { once(); });
    } else {
        // A repeated play nested in another shows its own rounds, then the outer one's again.
        const std::u16string title = m_view.title();
        const std::u16string running = m_runningText;
        m_player.repeat(times, [&](int round) {
            m_view.setTitle(messages::roundTitle(title, round, times));
            setRunningText(messages::runningText(round, times));
            once();
        });
        m_view.setTitle(title);
        setRunningText(running);
    }
    // Only when no player run is left is the reader's highlight cleared; -1 marks no row.
    if (m_player.depth() == 0) {
        m_view.markPlayingRow(-1);
    }
}

void PlaySession::noteProblem(const std::u16string& fileName, int index,
                              const ScriptPlayer::LineProblem& problem) {
    // These four kinds are the waits that stopped the play; any other kind was passed over and the
    // play went on.
    const bool stops = problem.kind == ScriptPlayer::LineProblem::Kind::NotOnScreen ||
                       problem.kind == ScriptPlayer::LineProblem::Kind::Unshowable ||
                       problem.kind == ScriptPlayer::LineProblem::Kind::NoPicture ||
                       problem.kind == ScriptPlayer::LineProblem::Kind::NoWindow;
    m_outcome.whole = false;
    m_outcome.stoppedByWait = m_outcome.stoppedByWait || stops;
    if (m_console) {
        // Keyed by the script's position, not its name, so a line is printed once however many
        // rounds replay it, while two scripts given under the same name count apart.
        if (m_toldLines.emplace(m_playingScript, index).second) {
            using messages::Language;
            m_view.showMessage({messages::lineWhere(fileName, index, Language::English) +
                                    messages::lineProblem(problem, Language::English),
                                {}});
        }
        return;
    }
    if (stops) {
        // It stopped the play: told on its own, not as one of the lines passed over.
        m_stoppedBy = messages::lineWhere(fileName, index) +
                      messages::lineProblem(problem, messages::Language::Chinese);
        return;
    }
    // Read before the insert, so only the first distinct line sets m_firstProblem; a later round
    // repeating that line inserts nothing.
    const bool first = m_problemLines.empty();
    if (m_problemLines.emplace(fileName, index).second && first) {
        m_firstProblem = messages::lineWhere(fileName, index) +
                         messages::lineProblem(problem, messages::Language::Chinese);
    }
}

void PlaySession::setScreen(ScreenCapture* screen) {
    m_player.setScreen(
        screen, [this](const std::u16string&, const std::u16string& name, std::string& error) {
            // The first argument is ignored: pictures come from m_pictureFolder, which playScripts
            // points at each script's own folder.
            return loadScriptPicture(m_pictureFolder, name, error);
        });
}

void PlaySession::reportProblems() {
    // Nested plays leave the report to the outermost one. The exchanges empty the gathered state,
    // so a second call, or the next play, starts clean.
    if (m_player.depth() > 0) {
        return;
    }
    if (!m_stoppedBy.empty()) {
        m_view.showMessage(messages::playStopped(std::exchange(m_stoppedBy, {})));
    }
    if (m_problemLines.empty()) {
        return;
    }
    const std::size_t count = std::exchange(m_problemLines, {}).size();
    m_view.showMessage(messages::linesNotPlayed(count, std::exchange(m_firstProblem, {})));
}

void PlaySession::queueReaderPlay() {
    queuePlay([this] { playReader(); });
}

void PlaySession::queueFolderPlay() {
    queuePlay([this] { playFolder(); });
}

void PlaySession::queuePlay(std::function<void()> play) {
    // Queued plays count toward the bound too: presses in quick succession must not pile up
    // plays that start later.
    if (m_shutDown || m_active + m_queuedPlays >= kMaxNestedPlays) {
        return;
    }
    ++m_queuedPlays;
    // A play posted before a stop carries the old generation and is dropped without touching
    // m_queuedPlays, which the stop has already zeroed.
    m_loop.post([this, play = std::move(play), generation = m_generation] {
        if (generation != m_generation) {
            return;
        }
        --m_queuedPlays;
        if (m_shutDown) {
            return;
        }
        // Only the outermost play resets the outcome and the console's told lines.
        if (++m_active == 1) {
            m_outcome = {};
            m_toldLines.clear();
            setRunningText(messages::runningText(1, 1));
            if (onRunningChanged) {
                onRunningChanged(true);
            }
        }
        play();
        if (--m_active == 0) {
            // The stop has reached every play: the next one runs as usual.
            if (!m_shutDown) {
                // Cleared only when no play is left, so that a stop requested during nested plays
                // reaches each of them first.
                m_player.clearStop();
                if (!m_console) {
                    tidyUpLater();
                }
            }
            setRunningText({});
            if (onRunningChanged) {
                onRunningChanged(false);
            }
        }
        // Once the title and the running text say the play is over: the message box stays
        // open as long as the user leaves it.
        reportProblems();
    });
}

void PlaySession::stopAll() {
    ++m_generation;
    m_queuedPlays = 0;
    // Running plays are asked to stop; queued plays are dropped by the generation bump alone.
    if (m_active > 0) {
        m_player.requestStop();
    }
}

void PlaySession::shutDown() {
    // m_shutDown also turns away any play that was posted but had not started yet.
    m_shutDown = true;
    ++m_generation;
    m_queuedPlays = 0;
    m_player.requestStop();
    m_tidyUpTimer->stop();
}

void PlaySession::queueScriptsPlay(std::vector<Script> scripts, std::int32_t pauseMs) {
    queuePlay([this, scripts = std::move(scripts), pauseMs] { playScripts(scripts, pauseMs); });
}

void PlaySession::setStopCheck(std::function<bool()> check) {
    m_player.setStopCheck(std::move(check));
}

std::u16string PlaySession::lineInHand() const {
    return messages::lineWhere(
        m_playingName, std::max(0, m_player.lineIndex()),
        m_console ? messages::Language::English : messages::Language::Chinese);
}

void PlaySession::playScripts(const std::vector<Script>& scripts, std::int32_t pauseMs) {
    // A desktop lost before the first line is named at the first script.
    m_playingScript = 0;
    // A desktop lost before the first line still names the first script, or nothing if there are
    // no scripts.
    m_playingName = scripts.empty() ? std::u16string() : scripts.front().name;
    playRepeated([&] {
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            m_playingScript = i;
            m_playingName = scripts[i].name;
            m_pictureFolder = scripts[i].pictureFolder;
            m_player.run(*scripts[i].lines, scripts[i].name);
            // A stop ends the list at once, skipping the pause after the script.
            if (m_player.stopRequested()) {
                break;
            }
            m_player.pause(pauseMs);
        }
        // Back to the script folder, so plays of the window find their pictures there again.
        m_pictureFolder = m_sources.scriptFolder;
    });
    reportProblems();
}

void PlaySession::playReader() {
    playRepeated([this] { m_player.run(m_sources.readerLines); });
}

void PlaySession::playFolder() {
    playRepeated([this] {
        playScriptFolder(
            m_player, m_sources.fileNames, m_sources.readerLines, m_sources.scriptFolder,
            m_sources.pauseTenths,
            [this](const std::u16string& name, const std::string& why) {
                m_view.selectFileRow(-1);
                std::error_code error;
                // A file that cannot be read is reported on its own, but a vanished folder means
                // every file and round would fail the same way.
                if (!std::filesystem::is_directory(m_sources.scriptFolder, error)) {
                    // Every file and every round would fail alike, and a play repeated until
                    // stopped would never end: said once, and the play stops.
                    m_player.requestStop();
                    m_view.showMessage(messages::scriptFolderGone(m_sources.scriptFolder));
                    return;
                }
                m_view.showMessage(messages::unreadableScript(
                    m_sources.scriptFolder / std::filesystem::path(name), why));
            },
            [this](int index) { m_view.selectFileRow(index); });
    });
}

}  // namespace dolvane
