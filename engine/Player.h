#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CompiledScript.h"
#include "Desktop.h"
#include "EventPump.h"
#include "LineAction.h"
#include "LineList.h"
#include "ScreenCapture.h"
#include "ScreenSearch.h"
#include "ScreenWait.h"
#include "WindowTargets.h"

namespace dolvane {

// Plays script lines against the desktop. One player serves every play of a window, nested
// plays included: each call of run() keeps its own count, index and delayCount.
class ScriptPlayer {
  public:
    ScriptPlayer(Desktop& desktop, EventPump& pump);

    // Plays the lines of `list` from the top: the count is read once, each line is taken by
    // its index when its turn comes, as the list compiled it (LineList::compiled()). `fileName`
    // names the file the lines came from in reports of lines that did not play (empty: the list
    // itself).
    void run(LineList& list, const std::u16string& fileName = {});

    // Waits `ms` milliseconds, dispatching events meanwhile; 0 or less returns at once without
    // dispatching anything.
    void delay(std::int32_t ms);

    // The pause between two files of a folder play: blocks for `ms` milliseconds without
    // dispatching anything, but ends at once when a stop is requested (the check function).
    void pause(std::int32_t ms);

    // Ends every play and batch under way at their next step, and keeps new ones from starting
    // until clearStop(). Also consulted: the check function, polled inside waits and between
    // lines at most every kStopCheckIntervalNs of the desktop's clock (it may cost a system
    // call; the command line sets it from its signal handler and the user's Esc).
    static constexpr std::uint64_t kStopCheckIntervalNs = 1'000'000;
    void requestStop() { m_stop = true; }
    void clearStop() { m_stop = false; }
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    // Asks the check function now.
    bool stopRequested();

    // A line that did not play as written. The play goes on; the caller tells the user.
    struct LineProblem {
        enum class Kind {
            BadKeystrokes,      // the key text breaks the syntax: nothing typed
            TooManyKeystrokes,  // the key text expands past kMaxKeystrokes: nothing typed
            KeysNotTyped,       // some of the keys could not be sent (no spare keycode, say)
            NotOnScreen,        // a colour or picture wait ran out of time: the play stopped
            NoPicture,          // the picture of a wait could not be read (reason): the play
                                // stopped
            NoScreen,           // the screen could not be read: the wait passed over
            TooManyNotches,     // a wheel line past kMaxWheelNotches: nothing turned
            Unshowable,         // a colour or picture wait that could never end (why,
                                // screen, pictureWidth, pictureHeight): the play stopped
            NoWindow,           // no window of the title came within the limit (window), or
                                // this desktop cannot find windows (reason): the play stopped
        };
        Kind kind = Kind::KeysNotTyped;
        // BadKeystrokes: the parser's reason, and the 0-based index in the key text of the
        // character where the syntax breaks.
        std::string reason;
        std::size_t position = 0;
        // NotOnScreen, NoPicture, NoScreen, Unshowable: the wait of the line.
        std::optional<ScreenWait> wait = std::nullopt;
        // Unshowable: why, the screen it cannot be seen on, and the size of the picture.
        dolvane::Unshowable why = dolvane::Unshowable::No;
        Rect screen;
        std::int32_t pictureWidth = 0;
        std::int32_t pictureHeight = 0;
        // NoWindow: the line's window.
        std::optional<WindowTarget> window = std::nullopt;
    };
    // `fileName`: the file run() was given, empty otherwise; `index`: the line's 0-based index
    // in its list.
    using LineProblemHandler =
        std::function<void(const std::u16string& fileName, int index, const LineProblem& problem)>;
    void setLineProblemHandler(LineProblemHandler handler) { m_onProblem = std::move(handler); }

    // The screen that colour and picture waits look at (none: they are passed over as
    // NoScreen), and what reads their pictures: `load(fileName, name, error)` with the file
    // that run() was given and the picture's name as the line writes it.
    using PictureLoader = std::function<std::optional<Picture>(
        const std::u16string& fileName, const std::u16string& name, std::string& error)>;
    void setScreen(ScreenCapture* screen, PictureLoader load) {
        m_screen = screen;
        m_loadPicture = std::move(load);
    }

    // What 窗口 lines find their windows with, asked for at the first such line, so that a
    // play without one opens nothing for them. None, or a source that gives null, where the
    // desktop cannot find windows: such a line then stops the play.
    using WindowTargetsSource = std::function<WindowTargets*()>;
    void setWindowTargets(WindowTargetsSource source) { m_windows = std::move(source); }

    // The 0-based index of the line the innermost play is on, -1 when none runs.
    int lineIndex() const { return m_lineIndex; }

    // How many plays are under way, nested ones included.
    int depth() const { return m_depth; }

    // Every wait of a line is divided by `speed` (kMinSpeed to kMaxSpeed; 1 plays as
    // recorded). The pause between the files of the folder is not.
    static constexpr double kMinSpeed = 0.1;
    static constexpr double kMaxSpeed = 100;
    void setSpeed(double speed);
    double speed() const { return m_speed; }

    // Calls `playOnce` with the round number (1, 2, ...) `times` times, or until a stop when
    // `times` is 0. Between rounds that did not wait, pending events are dispatched, so a stop
    // key is seen even while a script without waits repeats.
    void repeat(int times, const std::function<void(int round)>& playOnce);

    // Called with the list and the index of each line before it plays.
    std::function<void(LineList& list, int index)> onLine;

  private:
    // What one play keeps from line to line; nested plays have their own.
    struct PlayState {
        std::int32_t delayCount = 0;
        bool scheduled = false;   // a positive wait has been played
        std::uint64_t dueNs = 0;  // when the last wait was due to end, on the desktop's clock
        const std::u16string* fileName = nullptr;
        // Where points count from: the client area of the window a 窗口 line followed, the
        // screen's origin otherwise. Each play starts from the screen.
        Point origin;
    };
    // A button or key of a press or hold line.
    struct Pressed {
        bool isKey = false;
        Key key = 0;
        MouseButton button = MouseButton::Left;
    };
    static constexpr std::int64_t kMaxScheduleLagNs = 15'000'000;
    static constexpr std::int32_t kPauseSliceMs = 10;

    // Dispatches events until `deadlineNs` of the desktop's clock.
    void waitUntil(std::uint64_t deadlineNs);
    // stopRequested() between lines: asks the check function only once kStopCheckIntervalNs
    // passed since it was last asked.
    bool stopDue();
    // A desktop call failed, most likely because the desktop went away: the next stopDue()
    // asks the check function whatever the interval, so the play ends on the line that failed.
    void askStopCheckNow() { m_askNow = true; }

    void playLine(const CompiledScript& script, CompiledScript::Line line, int index,
                  PlayState& state);
    void report(const PlayState& state, int index, const LineProblem& problem);
    void playDelay(std::int32_t count, PlayState& state);
    void playScreenWait(const ScreenWait& wait, int index, PlayState& state);
    void followWindow(const WindowTarget& target, int index, PlayState& state);
    void press(const Pressed& what);
    void letGo(const Pressed& what);
    // Lets go of what lines left down, the latest press first, as the held-input ledger knows
    // it: the desktop tells the ledger of every hold.
    void letGoOfEverything();

    Desktop& m_desktop;
    EventPump& m_pump;
    bool m_stop = false;
    std::function<bool()> m_stopCheck;
    std::uint64_t m_stopCheckDueNs = 0;  // stopDue() asks the check function from then on
    bool m_askNow = false;               // or at once, after a desktop call failed
    LineProblemHandler m_onProblem;
    int m_depth = 0;
    double m_speed = 1;
    bool m_waited = false;  // a positive wait was played since the flag was cleared
    int m_lineIndex = -1;
    ScreenCapture* m_screen = nullptr;
    PictureLoader m_loadPicture;
    WindowTargetsSource m_windows;
};

}  // namespace dolvane
