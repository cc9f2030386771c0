#include "PlayController.h"

#include "Dialogs.h"
#include "LineList.h"
#include "UserMessages.h"

namespace dolvane {

PlayController::PlayController(Desktop& desktop, Dialogs& dialogs, Sources sources, QObject* parent)
    : QObject(parent),
      m_dialogs(dialogs),
      m_sources(std::move(sources)),
      m_player(desktop, m_pump) {}

void PlayController::playReader() {
    m_player.run(m_sources.readerLines);
}

void PlayController::queueReaderPlay() {
    // Queued plays count toward the bound too: a held key must not pile up plays that start
    // later.
    if (m_player.depth() + m_queuedPlays >= kMaxNestedPlays) {
        return;
    }
    ++m_queuedPlays;
    QMetaObject::invokeMethod(
        this,
        [this] {
            --m_queuedPlays;
            playReader();
        },
        Qt::QueuedConnection);
}

void PlayController::playFolder() {
    m_player.runScriptFolder(
        m_sources.fileNames, m_sources.readerLines, m_sources.scriptFolder, m_sources.pauseTenths,
        [this](const std::u16string& name, const std::string& why) {
            messages::reportUnreadableScript(
                m_dialogs, m_sources.scriptFolder / std::filesystem::path(name), why);
        });
}

}  // namespace dolvane
