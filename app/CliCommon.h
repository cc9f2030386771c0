#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleFrontEnd.h"
#include "Desktop.h"
#include "LineList.h"
#include "RecordingSettings.h"
#include "ScreenCapture.h"

namespace dolvane::cli {

// The command-line tool's commands, options, messages and exit codes, the same on every
// system; the desktop work is the system's (CliMain.cpp on X11, CliWin32.cpp on Windows).
// Arguments and printed texts are UTF-8.

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A play that the user's Esc stopped.
inline constexpr int kExitStoppedByEsc = 3;
// A play that a colour or picture wait stopped when its time limit ran out.
inline constexpr int kExitNotOnScreen = 4;

struct PlayOptions {
    double pauseSeconds = 0;
    double speed = 1;  // divides every wait of the lines
    int repeat = 1;    // how often the files are played; 0: until Esc or a stop signal
    std::vector<std::string> files;
    // The scripts of `files`, all read before anything plays.
    std::vector<VectorLineList> scripts;
};

struct RecordOptions {
    std::string file;
    double seconds = -1;  // no limit
    RecordingSettings settings;
};

struct Backend {
    // The description of play in --help, indented, each line ending in a line end.
    const char* playHelp;
    // The description of release in --help, as playHelp.
    const char* releaseHelp;
    // The closing lines of --help: the exit codes of a stop, and notes of this system.
    const char* closingHelp;
    std::function<int(PlayOptions&)> play;
    std::function<int(const RecordOptions&)> record;
    // Releases what the desktop may hold stuck; returns the exit code.
    std::function<int()> release;
    // Stops every play of this user on this desktop; returns the exit code. Empty: the
    // command is not offered.
    std::function<int()> stop = {};
    // True when play and record pick the desktop themselves and say what the session allows;
    // otherwise they are refused where only Wayland runs, with the reason.
    bool choosesDesktop = false;
    // The screen, for pick and snap; nullptr with `error` set when it cannot be read.
    std::function<std::unique_ptr<ScreenCapture>(std::string& error)> openScreen;
};

// The exit code and message of `stop` for `stopped` plays (-1: `error` says why none could be
// asked), and those asked that did not end, named as the registry names them.
int reportStopped(int stopped, const std::string& error,
                  const std::vector<std::string>& notEnded = {});

// Runs the command of `args` (without the program name) and returns the exit code.
int run(const std::vector<std::string>& args, const Backend& backend);

// The play of `options` for the console front end: each file in turn under its name as given,
// its pictures beside it, with the pause after each, the last one included, as the folder play
// does; at the speed and as often as the options say.
ConsoleFrontEnd::Play consolePlay(PlayOptions& options);
// The exit code of a play that ran to its end (no stop, no lost desktop).
int playStatus(const PlaySession::Outcome& outcome);

// False, with the reason on stderr, when `file` cannot be appended to; changes nothing.
bool checkWritable(const std::string& file);

// "dolvane-cli: " and the message, on stderr.
void complain(const std::string& message);

}  // namespace dolvane::cli
