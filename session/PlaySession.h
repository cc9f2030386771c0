#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Player.h"

namespace dolvane {

class Desktop;
class EventLoop;
class LineList;
class PlaySettings;
class SocketWatch;
class Timer;
class View;

// Runs the plays of the window: the script in the reader list (F9, the reader's menu) and the
// whole script folder (运行脚本). Plays run inside the window's event loop: their waits pump
// events, so the window, the timers and further plays go on during a play.
class PlaySession {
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

    // The speeds a play takes: the factor divides every wait of the lines.
    static constexpr double kMinSpeed = ScriptPlayer::kMinSpeed;
    static constexpr double kMaxSpeed = ScriptPlayer::kMaxSpeed;

    // A script named on the command line: its name as given, its lines, and the folder where
    // its pictures are.
    struct Script {
        std::u16string name;
        LineList* lines;
        std::filesystem::path pictureFolder;
    };

    // What the plays since the outermost one began came to.
    struct Outcome {
        bool whole = true;           // every line played as written
        bool stoppedByWait = false;  // a colour or picture wait stopped the play (its time
                                     // ran out, it could never end, its picture is unreadable)
    };

    PlaySession(Desktop& desktop, EventLoop& loop, View& view, Sources sources);
    ~PlaySession();

    // The command line's plays: each line that does not play as written is told at once, in
    // English, named by its file as given and its number, once however often it plays; nothing
    // is gathered for the end. The command line holds the keymap after a play itself.
    void setConsoleMode() { m_console = true; }

    // Queue a play of `scripts` in turn, pausing `pauseMs` after each (a stop ends the pause),
    // as often and at the speed the settings say.
    void queueScriptsPlay(std::vector<Script> scripts, std::int32_t pauseMs);
    // Asked between lines and inside waits: true stops every play under way.
    void setStopCheck(std::function<bool()> check);
    const Outcome& outcome() const { return m_outcome; }
    // Where the play is or was last: the line in hand of the script last started, as
    // lineWhere() names it ("a.jb:3" on the command line).
    std::u16string lineInHand() const;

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

    // The speed and repeat count that the plays follow; without settings each plays once as
    // recorded.
    void setSettings(const PlaySettings* settings) { m_settings = settings; }

    // What the colour and picture waits look at (none: they are passed over); their pictures
    // are found in the script folder.
    void setScreen(ScreenCapture* screen);

    // What the 窗口 lines find their windows with (see ScriptPlayer::setWindowTargets).
    void setWindowTargets(ScriptPlayer::WindowTargetsSource source) {
        m_player.setWindowTargets(std::move(source));
    }

    // A first play began, or the last one ended.
    std::function<void(bool running)> onRunningChanged;

  private:
    void queuePlay(std::function<void()> play);
    void playReader();
    void playFolder();
    void playScripts(const std::vector<Script>& scripts, std::int32_t pauseMs);
    // Notes a line that did not play as written; each line counts once however often it
    // played.
    void noteProblem(const std::u16string& fileName, int index,
                     const ScriptPlayer::LineProblem& problem);
    // Tells how many lines did not play as written, once the outermost play is over.
    void reportProblems();
    // Runs `once` as often as the settings say, at their speed; while it repeats, the window
    // title and the running text show the round.
    void playRepeated(const std::function<void()>& once);
    void setRunningText(std::u16string text);
    // Keymap changes that typing left for later are undone while the window idles.
    void tidyUpLater();

    Desktop& m_desktop;
    EventLoop& m_loop;
    View& m_view;
    Sources m_sources;
    ScriptPlayer m_player;
    int m_active = 0;  // plays under way, each folder play counted once
    int m_queuedPlays = 0;
    // Bumped by a stop: queued plays of an earlier generation do not start.
    unsigned m_generation = 0;
    bool m_shutDown = false;
    const PlaySettings* m_settings = nullptr;
    bool m_console = false;
    Outcome m_outcome;
    // Where the pictures of the lines being played are: the script folder, or the folder of
    // the command line's script.
    std::filesystem::path m_pictureFolder;
    std::u16string m_playingName;  // the script being played, as its lines' reports name it
    std::size_t m_playingScript = 0;
    // The command line's lines told as not played: the script's place and the line's index.
    std::set<std::pair<std::size_t, int>> m_toldLines;
    // The lines that did not play as written since the outermost play began: file and index.
    std::set<std::pair<std::u16string, int>> m_problemLines;
    std::u16string m_firstProblem;  // where the first of them is, and what went wrong
    std::u16string m_stoppedBy;     // the wait that ran out of time and stopped the play
    std::u16string m_runningText;
    std::unique_ptr<Timer> m_tidyUpTimer;
    // Wakes the window when the desktop must tidy up at once (Desktop::tidyUpFd).
    std::unique_ptr<SocketWatch> m_tidyUpWatch;
};

}  // namespace dolvane
