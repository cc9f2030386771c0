#include "PlaySession.h"

#include <utility>

#include "Desktop.h"
#include "EventLoop.h"
#include "FolderPlay.h"
#include "Keystrokes.h"
#include "LineAction.h"
#include "LineList.h"
#include "Messages.h"
#include "PictureFile.h"
#include "PlaySettings.h"
#include "View.h"

namespace dolvane {

namespace {
// How often a window that is otherwise idle gives the desktop its quiet moment.
constexpr int kTidyUpIntervalMs = 250;

std::u16string problemText(const ScriptPlayer::LineProblem& problem) {
    switch (problem.kind) {
        case ScriptPlayer::LineProblem::Kind::BadKeystrokes:
            return messages::badKeystrokes(problem.reason, problem.position);
        case ScriptPlayer::LineProblem::Kind::TooManyKeystrokes:
            return messages::tooManyKeystrokes(kMaxKeystrokes);
        case ScriptPlayer::LineProblem::Kind::NotOnScreen:
            return messages::notOnScreen(*problem.wait);
        case ScriptPlayer::LineProblem::Kind::NoPicture:
            return messages::noPicture(problem.wait->picture, problem.reason);
        case ScriptPlayer::LineProblem::Kind::NoScreen:
            return std::u16string(messages::kNoScreen);
        case ScriptPlayer::LineProblem::Kind::TooManyNotches:
            return messages::tooManyNotches(kMaxWheelNotches);
        case ScriptPlayer::LineProblem::Kind::Unshowable:
            return messages::unshowable(*problem.wait, problem.why, problem.screen,
                                        problem.pictureWidth, problem.pictureHeight);
        case ScriptPlayer::LineProblem::Kind::KeysNotTyped:
            break;
    }
    return std::u16string(messages::kKeysNotTyped);
}
}  // namespace

PlaySession::PlaySession(Desktop& desktop, EventLoop& loop, View& view, Sources sources)
    : m_desktop(desktop),
      m_loop(loop),
      m_view(view),
      m_sources(std::move(sources)),
      m_player(desktop, loop.pump()) {
    m_player.onLine = [this](LineList& list, int index) {
        if (&list == &m_sources.readerLines) {
            m_view.markPlayingRow(index);
        }
    };
    m_player.setLineProblemHandler([this](const std::u16string& fileName, int index,
                                          const ScriptPlayer::LineProblem& problem) {
        noteProblem(fileName, index, problem);
    });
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
    if (!m_desktop.tidyUp()) {
        m_tidyUpTimer->start();
    }
}

void PlaySession::setRunningText(std::u16string text) {
    m_runningText = std::move(text);
    m_view.setRunningText(m_runningText);
}

void PlaySession::playRepeated(const std::function<void()>& once) {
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
    if (m_player.depth() == 0) {
        m_view.markPlayingRow(-1);
    }
}

void PlaySession::noteProblem(const std::u16string& fileName, int index,
                              const ScriptPlayer::LineProblem& problem) {
    if (problem.kind == ScriptPlayer::LineProblem::Kind::NotOnScreen ||
        problem.kind == ScriptPlayer::LineProblem::Kind::Unshowable) {
        // It stopped the play: told on its own, not as one of the lines passed over.
        m_stoppedBy = messages::lineWhere(fileName, index) + problemText(problem);
        return;
    }
    const bool first = m_problemLines.empty();
    if (m_problemLines.emplace(fileName, index).second && first) {
        m_firstProblem = messages::lineWhere(fileName, index) + problemText(problem);
    }
}

void PlaySession::setScreen(ScreenCapture* screen) {
    m_player.setScreen(
        screen, [this](const std::u16string&, const std::u16string& name, std::string& error) {
            return loadScriptPicture(m_sources.scriptFolder, name, error);
        });
}

void PlaySession::reportProblems() {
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
    m_loop.post([this, play = std::move(play), generation = m_generation] {
        if (generation != m_generation) {
            return;
        }
        --m_queuedPlays;
        if (m_shutDown) {
            return;
        }
        if (++m_active == 1) {
            setRunningText(messages::runningText(1, 1));
            if (onRunningChanged) {
                onRunningChanged(true);
            }
        }
        play();
        if (--m_active == 0) {
            // The stop has reached every play: the next one runs as usual.
            if (!m_shutDown) {
                m_player.clearStop();
                tidyUpLater();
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
    if (m_active > 0) {
        m_player.requestStop();
    }
}

void PlaySession::shutDown() {
    m_shutDown = true;
    ++m_generation;
    m_queuedPlays = 0;
    m_player.requestStop();
    m_tidyUpTimer->stop();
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
