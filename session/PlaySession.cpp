#include "PlaySession.h"

#include <utility>

#include "Desktop.h"
#include "EventLoop.h"
#include "FolderPlay.h"
#include "Keystrokes.h"
#include "LineList.h"
#include "Messages.h"
#include "PlaySettings.h"
#include "View.h"

namespace dolvane {

namespace {
// How often a window that is otherwise idle gives the desktop its quiet moment.
constexpr int kTidyUpIntervalMs = 250;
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
    m_player.setLineProblemHandler(
        [this](const std::u16string& fileName, int index, ScriptPlayer::LineProblem problem) {
            m_problems.push_back(messages::lineWhere(fileName, index) +
                                 (problem == ScriptPlayer::LineProblem::TooManyKeystrokes
                                      ? messages::tooManyKeystrokes(kMaxKeystrokes)
                                      : std::u16string(messages::kKeysNotTyped)));
        });
    m_tidyUpTimer = m_loop.createTimer("tidyUp", kTidyUpIntervalMs, [this] {
        if (m_desktop.tidyUp()) {
            m_tidyUpTimer->stop();
        }
    });
}

PlaySession::~PlaySession() = default;

void PlaySession::tidyUpLater() {
    if (!m_desktop.tidyUp()) {
        m_tidyUpTimer->start();
    }
}

void PlaySession::playRepeated(const std::function<void()>& once) {
    const int times = m_settings ? m_settings->repeat() : 1;
    m_player.setSpeed(m_settings ? m_settings->speed() : 1);
    if (times == 1) {
        m_player.repeat(times, [&](int) { once(); });
    } else {
        const std::u16string title = m_view.title();
        m_player.repeat(times, [&](int round) {
            m_view.setTitle(messages::roundTitle(title, round, times));
            once();
        });
        m_view.setTitle(title);
    }
    if (m_player.depth() == 0) {
        m_view.markPlayingRow(-1);
    }
}

void PlaySession::reportProblems() {
    if (m_player.depth() > 0 || m_problems.empty()) {
        return;
    }
    const std::vector<std::u16string> problems = std::exchange(m_problems, {});
    std::u16string text;
    for (const std::u16string& problem : problems) {
        if (!text.empty()) {
            text += u'\n';
        }
        text += problem;
    }
    m_view.showMessage({text, std::u16string(messages::kWarningTitle)});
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
        if (++m_active == 1 && onRunningChanged) {
            onRunningChanged(true);
        }
        play();
        if (--m_active == 0) {
            // The stop has reached every play: the next one runs as usual.
            if (!m_shutDown) {
                m_player.clearStop();
                tidyUpLater();
            }
            if (onRunningChanged) {
                onRunningChanged(false);
            }
        }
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
    reportProblems();
}

void PlaySession::playFolder() {
    playRepeated([this] {
        playScriptFolder(m_player, m_sources.fileNames, m_sources.readerLines,
                         m_sources.scriptFolder, m_sources.pauseTenths,
                         [this](const std::u16string& name, const std::string& why) {
                             m_view.showMessage(messages::unreadableScript(
                                 m_sources.scriptFolder / std::filesystem::path(name), why));
                         });
    });
    reportProblems();
}

}  // namespace dolvane
