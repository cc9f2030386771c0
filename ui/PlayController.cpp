#include "PlayController.h"

#include <QWidget>
#include <utility>

#include "Dialogs.h"
#include "Keystrokes.h"
#include "LineList.h"
#include "PlaySettings.h"
#include "UserMessages.h"

namespace dolvane {

PlayController::PlayController(Desktop& desktop, Dialogs& dialogs, Sources sources, QObject* parent)
    : QObject(parent),
      m_dialogs(dialogs),
      m_sources(std::move(sources)),
      m_player(desktop, m_pump) {
    m_player.onLine = [this](LineList& list, int index) {
        if (&list == &m_sources.readerLines && m_markReaderRow) {
            m_markReaderRow(index);
        }
    };
    m_player.setLineProblemHandler(
        [this](const std::u16string& fileName, int index, ScriptPlayer::LineProblem problem) {
            const QString where = fileName.empty() ? QStringLiteral("第 %1 行").arg(index + 1)
                                                   : QStringLiteral("%1 第 %2 行")
                                                         .arg(QString::fromStdU16String(fileName))
                                                         .arg(index + 1);
            m_problems.append(where +
                              (problem == ScriptPlayer::LineProblem::TooManyKeystrokes
                                   ? QStringLiteral("：按键超过 %1 次，未输入").arg(kMaxKeystrokes)
                                   : QStringLiteral("：部分按键未能输入")));
        });
}

void PlayController::playRepeated(const std::function<void()>& once) {
    const int times = m_settings ? m_settings->repeat() : 1;
    m_player.setSpeed(m_settings ? m_settings->speed() : 1);
    auto* window = qobject_cast<QWidget*>(parent());
    const QString title = window ? window->windowTitle() : QString();
    if (times == 1 || !window) {
        m_player.repeat(times, [&](int) { once(); });
    } else {
        m_player.repeat(times, [&](int round) {
            window->setWindowTitle(
                times == 0 ? QStringLiteral("%1 - 第 %2 遍 (直到停止)").arg(title).arg(round)
                           : QStringLiteral("%1 - 第 %2/%3 遍").arg(title).arg(round).arg(times));
            once();
        });
        window->setWindowTitle(title);
    }
    if (m_player.depth() == 0 && m_markReaderRow) {
        m_markReaderRow(-1);
    }
}

void PlayController::reportProblems() {
    if (m_player.depth() > 0 || m_problems.isEmpty()) {
        return;
    }
    const QStringList problems = std::exchange(m_problems, {});
    m_dialogs.message(problems.join(QLatin1Char('\n')), messages::kWarningTitle);
}

void PlayController::queueReaderPlay() {
    queuePlay([this] { playReader(); });
}

void PlayController::queueFolderPlay() {
    queuePlay([this] { playFolder(); });
}

void PlayController::queuePlay(std::function<void()> play) {
    // Queued plays count toward the bound too: presses in quick succession must not pile up
    // plays that start later.
    if (m_shutDown || m_active + m_queuedPlays >= kMaxNestedPlays) {
        return;
    }
    ++m_queuedPlays;
    QMetaObject::invokeMethod(
        this,
        [this, play = std::move(play), generation = m_generation] {
            if (generation != m_generation) {
                return;
            }
            --m_queuedPlays;
            if (m_shutDown) {
                return;
            }
            if (++m_active == 1) {
                emit runningChanged(true);
            }
            play();
            if (--m_active == 0) {
                // The stop has reached every play: the next one runs as usual.
                if (!m_shutDown) {
                    m_player.clearStop();
                }
                emit runningChanged(false);
            }
        },
        Qt::QueuedConnection);
}

void PlayController::stopAll() {
    ++m_generation;
    m_queuedPlays = 0;
    if (m_active > 0) {
        m_player.requestStop();
    }
}

void PlayController::shutDown() {
    m_shutDown = true;
    ++m_generation;
    m_queuedPlays = 0;
    m_player.requestStop();
}

void PlayController::playReader() {
    playRepeated([this] { m_player.run(m_sources.readerLines); });
    reportProblems();
}

void PlayController::playFolder() {
    playRepeated([this] {
        m_player.runScriptFolder(
            m_sources.fileNames, m_sources.readerLines, m_sources.scriptFolder,
            m_sources.pauseTenths, [this](const std::u16string& name, const std::string& why) {
                messages::reportUnreadableScript(
                    m_dialogs, m_sources.scriptFolder / std::filesystem::path(name), why);
            });
    });
    reportProblems();
}

}  // namespace dolvane
