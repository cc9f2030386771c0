#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <functional>

#include "Player.h"
#include "QtEventPump.h"

namespace dolvane {

class Desktop;
class Dialogs;
class LineList;
class PlaySettings;

// Runs the plays of the window: the script in the reader list (F9, the reader's menu) and the
// whole script folder (运行脚本). Plays run inside the window's event loop: their waits pump
// events, so the window, the timers and further plays go on during a play.
class PlayController : public QObject {
    Q_OBJECT
  public:
    // No play starts while this many are under way or waiting to start, whichever way they
    // were started (F9, 运行脚本, the reader's menu), nested plays included.
    static constexpr int kMaxNestedPlays = 8;

    struct Sources {
        LineList& readerLines;  // the script to play
        LineList& fileNames;    // the files of the script folder
        std::filesystem::path scriptFolder;
        std::function<int()> pauseTenths;  // the pause after each file of the folder play
    };

    PlayController(Desktop& desktop, Dialogs& dialogs, Sources sources, QObject* parent);

    // Queue a play of the reader's lines, or of every file of the folder in turn, unless the
    // nesting bound is reached: the caller returns before the play starts.
    void queueReaderPlay();
    void queueFolderPlay();
    // Ends every play under way and every play still waiting to start; whatever the plays
    // hold goes up. Plays started afterwards run as usual.
    void stopAll();
    // The window closes: everything stops and nothing starts any more.
    void shutDown();

    bool running() const { return m_active > 0; }
    ScriptPlayer& player() { return m_player; }

    // The speed and repeat count that the reader play and the folder play follow; without
    // settings each plays once as recorded.
    void setSettings(const PlaySettings* settings) { m_settings = settings; }
    // Marks the reader's row being played; -1 when no play runs any more.
    void setReaderMarker(std::function<void(int row)> mark) { m_markReaderRow = std::move(mark); }

  signals:
    // A first play began, or the last one ended.
    void runningChanged(bool running);

  private:
    void queuePlay(std::function<void()> play);
    void playReader();
    void playFolder();
    // Shows the lines that did not play as written, once the outermost play is over.
    void reportProblems();

    // Runs `once` as often as the settings say, at their speed; while it repeats, the window
    // title shows the round.
    void playRepeated(const std::function<void()>& once);

    Dialogs& m_dialogs;
    Sources m_sources;
    QtEventPump m_pump;
    ScriptPlayer m_player;
    int m_active = 0;  // plays under way, each folder play counted once
    int m_queuedPlays = 0;
    // Bumped by a stop: queued plays of an earlier generation do not start.
    unsigned m_generation = 0;
    bool m_shutDown = false;
    const PlaySettings* m_settings = nullptr;
    std::function<void(int row)> m_markReaderRow;
    QStringList m_problems;
};

}  // namespace dolvane
