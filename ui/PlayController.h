#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

#include "Player.h"
#include "QtEventPump.h"

namespace dolvane {

class Desktop;
class Dialogs;
class LineList;

// Runs the plays of the window: the script in the reader list (F9, the reader's menu) and the
// whole script folder (运行脚本). Plays run inside the window's event loop: their waits pump
// events, so the window, the timers and further plays go on during a play.
class PlayController : public QObject {
    Q_OBJECT
  public:
    // F9 starts no play while this many plays are under way (nested plays included).
    static constexpr int kMaxNestedPlays = 8;

    struct Sources {
        LineList& readerLines;  // the script to play
        LineList& fileNames;    // the files of the script folder
        std::filesystem::path scriptFolder;
        std::function<int()> pauseTenths;  // the pause after each file of the folder play
    };

    PlayController(Desktop& desktop, Dialogs& dialogs, Sources sources, QObject* parent);

    // Plays the reader's lines from the top; returns when the play is over.
    void playReader();
    // Queues a play of the reader's lines, unless the nesting bound is reached: the caller
    // returns before the play starts.
    void queueReaderPlay();
    // Plays every file of the folder in turn, each loaded into the reader first.
    void playFolder();
    // Ends every running play at its next step.
    void stopAll() { m_player.requestStop(); }

    ScriptPlayer& player() { return m_player; }

  private:
    Dialogs& m_dialogs;
    Sources m_sources;
    QtEventPump m_pump;
    ScriptPlayer m_player;
    int m_queuedPlays = 0;
};

}  // namespace dolvane
