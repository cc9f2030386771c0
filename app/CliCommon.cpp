/*
 * Implements the dolvane-cli commands: run() takes the first argument as the command, strips it,
 * and hands the rest to play, check, record, pick, snap, folder, release or stop. Work that
 * depends on the platform goes through the Backend's callbacks (play, record, release, stop,
 * openScreen) and its flags and help texts; this file parses options, checks the session, loads
 * scripts and reports. play and record fill PlayOptions and RecordOptions; play loads every script
 * before calling backend.play, and consolePlay() later pairs each file with its loaded script by
 * index. check compiles each file and prints one described line per script line, asking the
 * screen's size lazily for wait lines.
 */
#include "CliCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "DesktopSession.h"
#include "GbkCodec.h"
#include "HeldKeys.h"
#include "Keystrokes.h"
#include "LineAction.h"
#include "Messages.h"
#include "PictureFile.h"
#include "ProgramFolder.h"
#include "ScreenGrab.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"

namespace dolvane::cli {

namespace {

// Printed on every usage error after the specific message, and on its own for an empty argument
// list.
const char* kUsage =
    "Usage: dolvane-cli play [--pause SECONDS] [--speed F] [--repeat N] FILE...\n"
    "       dolvane-cli check FILE...\n"
    "       dolvane-cli record [--seconds N] [--precise] [--moves all|thin|ends]\n"
    "                          [--window-relative] FILE\n"
    "       dolvane-cli folder\n"
    "       dolvane-cli release\n"
    "       dolvane-cli pick X-Y\n"
    "       dolvane-cli snap X-Y-W-H FILE.png\n"
    "       dolvane-cli --help | --version\n";

// run() prints this after backend.playHelp and before backend.releaseHelp, so it ends at the
// release heading whose text the backend supplies.
const char* kCheckAndRecordHelp =
    "  check FILE...\n"
    "      Prints each line with its number, its kind and its decoded argument, and\n"
    "      marks the lines that play as nothing.\n"
    "      Marks a press or hold that the file never releases.\n"
    "      Exits with 1 when a key text would type nothing (a play names such lines),\n"
    "      a picture of a 等图 or 找图 line is missing or cannot be read, or, when\n"
    "      the screen can be read, a wait looks for what it can never show (a point\n"
    "      or area off the screen, a picture larger than the screen or its area).\n"
    "  record [--seconds N] [--precise] [--moves all|thin|ends] [--window-relative]\n"
    "         FILE\n"
    "      Records mouse moves, left and right clicks and key releases of the whole\n"
    "      desktop until F2 is pressed, Ctrl+C, or N seconds, then appends the\n"
    "      recording to FILE. --precise records every press and release of the\n"
    "      three buttons and of every key as pressed, and every wheel notch, each at\n"
    "      its own time. --moves thin keeps a move once 15 ms or 8 pixels have\n"
    "      passed, --moves ends only the last one before each press, release or key.\n"
    "      --window-relative writes a 窗口 line naming the window clicked in before\n"
    "      the first click into it, and the points after it in that window's client\n"
    "      area, so that the recording follows the window wherever it is.\n"
    "  pick X-Y\n"
    "      Prints the colour at the point as RRGGBB, as a 等色 line takes it.\n"
    "  snap X-Y-W-H FILE.png\n"
    "      Saves the pixels of the rectangle as a PNG picture, for 等图 and 找图.\n"
    "  release\n";

// Its last sentence is left open; run() prints backend.closingHelp right after it.
const char* kScriptHelp =
    "\n"
    "Script files are GBK text (UTF-8 when marked so, or when they read as UTF-8),\n"
    "one instruction a line:\n"
    "  坐标:X-Y    move the cursor        鼠标:左键 / 鼠标:右键   click at the cursor\n"
    "  键盘:TEXT   type keystrokes        延迟:N                  wait N x 20 ms\n"
    "  按下:左键 / 松开:左键 (右键, 中键)   press / release a button at the cursor\n"
    "  滚轮:N / 横滚:N   wheel notches (+ up / right)\n"
    "  按住:KEY / 放开:KEY   hold / release one key: a character or {NAME}, {SHIFT} ...\n"
    "  等色:X-Y RRGGBB   wait until the pixel at (X, Y) has the colour\n"
    "  等图:FILE.png     wait until the picture is shown (the file beside the script)\n"
    "  找图:FILE.png     as 等图, then move the cursor to the centre of the picture\n"
    "    fields, in any order: ~N tolerance on each of red, green, blue (0-255);\n"
    "    @X-Y-W-H the area to search (pictures); N秒 time limit; ! wait until gone\n"
    "\n"
    "Exit status: 0 done, 1 a file or the desktop failed or a line did not play as\n"
    "written (check: a key text would type nothing, a picture is missing, a wait\n"
    "can never end), 2 usage error, 4 a colour or picture wait ran out of time,\n"
    "could never end or could not read its picture,\n";

// A bare name that is not in the current folder is a script of the script folder, as the
// window's lists show it.
std::filesystem::path scriptPath(const std::string& file) {
    // u8path reads the argument as UTF-8, so names with Chinese characters become the right path.
    const std::filesystem::path given = std::filesystem::u8path(file);
    std::error_code ec;
    // A name with a folder part, an empty name or a file present in the current folder is used as
    // written; only a bare missing name is looked up in the script folder.
    if (given.has_parent_path() || given.empty() || std::filesystem::exists(given, ec)) {
        return given;
    }
    std::string problem;
    // Any problem locating the home is ignored here; the folder it yields is only tried.
    const std::filesystem::path inFolder = scriptFolder(locateScriptHome(problem).folder) / given;
    // Falling back to `given` keeps the user's own name in a later "cannot read" message; e.g.
    // "demo.txt" found in neither place stays "demo.txt".
    return std::filesystem::exists(inFolder, ec) ? inFolder : given;
}

// Play and record speak X11; say what that means in this session, or refuse where there is
// no X display at all. False when the command cannot run.
bool desktopUsable() {
    switch (classifySession(readSessionEnvironment())) {
        case SessionKind::X11:
            return true;
        case SessionKind::WaylandWithXwayland:
            complain(kXwaylandNotice);
            return true;
        case SessionKind::WaylandOnly:
            complain(kWaylandOnlyError);
            return false;
    }
    // Reached only for a value outside the three kinds.
    return true;
}

int folder() {
    std::string problem;
    const ScriptHome home = locateScriptHome(problem);
    if (!problem.empty()) {
        complain(problem);
        return kExitFailure;
    }
    // Prints the resolved script folder as UTF-8 text, one line.
    std::printf("%s\n", utf8PathText(scriptFolder(home.folder)).c_str());
    return kExitOk;
}

// Reads through scriptPath(), so the same bare name resolves as in play and check; failures are
// reported here and the caller only sees false.
bool loadFile(const std::string& file, VectorLineList& list) {
    const LoadResult loaded = loadScriptFile(scriptPath(file), list);
    if (!loaded.ok()) {
        std::fprintf(stderr, "dolvane-cli: cannot read '%s': %s\n", file.c_str(),
                     loaded.reason.c_str());
        return false;
    }
    // A UTF-8 file without a mark is still loaded; the message only tells which encoding was
    // chosen.
    if (loaded.unmarkedUtf8) {
        std::fprintf(stderr,
                     "dolvane-cli: '%s' has no byte-order mark but is UTF-8: read as UTF-8\n",
                     file.c_str());
    }
    return true;
}

int play(const std::vector<std::string>& args, const Backend& backend) {
    PlayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pause") {
            // --pause without a value is a usage error before strtod runs.
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "dolvane-cli: --pause needs a number of seconds\n%s", kUsage);
                return kExitUsage;
            }
            char* end = nullptr;
            options.pauseSeconds = std::strtod(args[i + 1].c_str(), &end);
            // end == start rejects an empty or non-numeric value, *end rejects trailing text such
            // as "2s", and the negated comparison also rejects NaN, since every comparison with
            // NaN is false.
            if (end == args[i + 1].c_str() || *end != '\0' || !(options.pauseSeconds >= 0) ||
                options.pauseSeconds > 86400) {
                std::fprintf(stderr,
                             "dolvane-cli: --pause takes seconds from 0 to 86400, not '%s'\n",
                             args[i + 1].c_str());
                return kExitUsage;
            }
            ++i;
        } else if (args[i] == "--speed") {
            // A missing value becomes "", which fails the parse check below and is reported as ''.
            const char* text = i + 1 < args.size() ? args[i + 1].c_str() : "";
            char* end = nullptr;
            options.speed = std::strtod(text, &end);
            // The same parse checks as --pause, against the player's own speed bounds.
            if (end == text || *end != '\0' || !(options.speed >= PlaySession::kMinSpeed) ||
                options.speed > PlaySession::kMaxSpeed) {
                std::fprintf(stderr,
                             "dolvane-cli: --speed takes a factor from 0.1 to 100, not '%s'\n",
                             text);
                return kExitUsage;
            }
            ++i;
        } else if (args[i] == "--repeat") {
            const char* text = i + 1 < args.size() ? args[i + 1].c_str() : "";
            char* end = nullptr;
            const long times = std::strtol(text, &end, 10);
            // The upper bound keeps the count inside int for the cast below; 0 means repeat until
            // Esc or Ctrl+C.
            if (end == text || *end != '\0' || times < 0 || times > 1000000000) {
                std::fprintf(
                    stderr,
                    "dolvane-cli: --repeat takes a count (0: until Esc or Ctrl+C), not '%s'\n",
                    text);
                return kExitUsage;
            }
            options.repeat = static_cast<int>(times);
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            std::fprintf(stderr, "dolvane-cli: unknown option '%s'\n%s", args[i].c_str(), kUsage);
            return kExitUsage;
        } else if (args[i] == "--") {
            options.files.insert(options.files.end(), args.begin() + static_cast<long>(i) + 1,
                                 args.end());
            break;
        } else {
            options.files.push_back(args[i]);
        }
    }
    if (options.files.empty()) {
        std::fprintf(stderr, "dolvane-cli: play needs at least one file\n%s", kUsage);
        return kExitUsage;
    }
    // A backend that chooses its own desktop skips the X11 session check.
    if (!backend.choosesDesktop && !desktopUsable()) {
        return kExitFailure;
    }
    // Every file is read before anything plays, so a typo in the last name stops nothing
    // half-way.
    options.scripts.resize(options.files.size());
    // scripts[i] belongs to files[i]; consolePlay() relies on that pairing.
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (!loadFile(options.files[i], options.scripts[i])) {
            return kExitFailure;
        }
    }
    return backend.play(options);
}

// Builds one sentence; for a 100x50 area at (10, 20) with tolerance 8 it reads "... is shown in
// 100x50 at (10, 20), within 8 on each of red, green, blue, ..." followed by the time limit
// clause.
std::string describeWait(const ScreenWait& wait) {
    std::string text = "waits until the " + messages::english::waitTarget(wait) +
                       (wait.gone ? " is gone" : " is shown");
    if (wait.target == ScreenWait::Target::Picture) {
        if (wait.area) {
            text += " in " + std::to_string(wait.area->width) + "x" +
                    std::to_string(wait.area->height) + " at (" + std::to_string(wait.area->x) +
                    ", " + std::to_string(wait.area->y) + ")";
        } else {
            text += " anywhere on the screen";
        }
    }
    if (wait.tolerance != 0) {
        text += ", within " + std::to_string(wait.tolerance) + " on each of red, green, blue";
    }
    text += wait.limitMs ? ", at most " + messages::english::seconds(*wait.limitMs) +
                               " s (then the play stops)"
                         : ", for as long as it takes";
    // Moving to the centre is only mentioned for a wait until shown, since a gone picture has no
    // centre to move to.
    if (wait.moveThere && !wait.gone) {
        text += "; then moves the cursor to its centre";
    }
    return text;
}

// What the line does, or why it does nothing, in words; the player acts on the same reading.
std::string describe(const LineAction& action) {
    // Computed once for both switches; empty when the line carries no delay count.
    const std::string count = action.delayCount ? std::to_string(*action.delayCount) : "";
    // An idle line returns its reason here; only DoesSomething falls through to the second switch.
    switch (action.idle) {
        case LineAction::Idle::DoesSomething:
            break;
        case LineAction::Idle::NotALine:
            return "";
        case LineAction::Idle::NoPoint:
            return "no point";
        case LineAction::Idle::NoText:
            return "no text";
        case LineAction::Idle::BadKeystrokes:
        case LineAction::Idle::TooManyKeystrokes:
            // errorPosition counts from zero, so it is shown plus one.
            return messages::english::quoted(action.keyText) + ": " + action.keystrokes.error +
                   " (at character " + std::to_string(action.keystrokes.errorPosition + 1) + ")";
        case LineAction::Idle::WaitTooLong:
            return count + ": too long, waits nothing";
        case LineAction::Idle::NoWait:
            return count + ": waits nothing";
        case LineAction::Idle::NoButton:
            return "no button";
        case LineAction::Idle::NoNumber:
            return "no number";
        case LineAction::Idle::NoTurn:
            return std::to_string(action.notches) + ": turns nothing";
        case LineAction::Idle::TooManyNotches:
            return std::to_string(action.notches) + ": more than " +
                   std::to_string(kMaxWheelNotches) + " notches, turns nothing";
        case LineAction::Idle::NotOneKey:
            return "not one key";
        case LineAction::Idle::BadScreenWait:
            return action.screenWaitError;
    }
    const auto buttonName = [](MouseButton button) {
        return button == MouseButton::Left    ? "left"
               : button == MouseButton::Right ? "right"
                                              : "middle";
    };
    switch (action.does) {
        case LineAction::Does::Nothing:
            return "";
        case LineAction::Does::MoveTo:
            return "(" + std::to_string(action.point.x) + ", " + std::to_string(action.point.y) +
                   ")";
        case LineAction::Does::Click:
            // Click distinguishes only left; every other button reads "right".
            return action.button == MouseButton::Left ? "left" : "right";
        case LineAction::Does::Type:
            return messages::english::quoted(action.keyText);
        case LineAction::Does::Wait:
            if (!action.delayCount) {
                return "no number: repeats the previous wait";
            }
            // Shows the count with the milliseconds waitMilliseconds() gives for it.
            return count + " (" + std::to_string(*waitMilliseconds(*action.delayCount)) + " ms)";
        case LineAction::Does::PressButton:
        case LineAction::Does::ReleaseButton:
            return buttonName(action.button);
        case LineAction::Does::TurnWheel: {
            const bool vertical = action.axis == WheelAxis::Vertical;
            // Widened before negating so that taking the magnitude cannot overflow; -3 vertical
            // reads "3 notches down", 1 horizontal "1 notch right".
            const std::int64_t notches = action.notches;
            return std::to_string(notches < 0 ? -notches : notches) +
                   (notches == 1 || notches == -1 ? " notch " : " notches ") +
                   (notches > 0 ? (vertical ? "up" : "right") : (vertical ? "down" : "left"));
        }
        case LineAction::Does::HoldKey:
        case LineAction::Does::ReleaseKey:
            return toUtf8(heldKeyText(action.key));
        case LineAction::Does::WaitOnScreen:
            return describeWait(*action.screenWait);
        case LineAction::Does::FollowWindow:
            // An empty title switches points back to screen coordinates.
            if (action.window->title.empty()) {
                return "points count from the screen again";
            }
            return "the window whose title contains " +
                   messages::english::quoted(action.window->title) + " (waited for up to " +
                   messages::english::seconds(action.window->limitMs) +
                   " s), brought to the front; points count from its client area";
    }
    return "";
}

// What a press or hold line leaves down: a button or a key.
struct Held {
    // Separates buttons from keys so that a button and a key with the same number never match.
    bool isKey;
    // The button's enum value or the key's code, as the line gives it.
    int what;
    bool operator==(const Held&) const = default;
};

// The presses and holds that no later line of `script` releases, with their line indexes.
std::vector<std::pair<int, Held>> neverReleased(const CompiledScript& script) {
    std::vector<std::pair<int, Held>> down;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const CompiledScript::Line& line = script.line(i);
        std::optional<Held> held;
        bool press = false;
        switch (line.does) {
            case LineAction::Does::PressButton:
            case LineAction::Does::ReleaseButton:
                held = Held{false, static_cast<int>(line.button())};
                press = line.does == LineAction::Does::PressButton;
                break;
            case LineAction::Does::HoldKey:
            case LineAction::Does::ReleaseKey:
                held = Held{true, line.key()};
                press = line.does == LineAction::Does::HoldKey;
                break;
            default:
                break;
        }
        if (!held) {
            continue;
        }
        auto it = std::find_if(down.begin(), down.end(),
                               [&](const auto& entry) { return entry.second == *held; });
        // A second press of something already down keeps the first line's index; a release of
        // something not down is ignored.
        if (press && it == down.end()) {
            down.emplace_back(static_cast<int>(i), *held);
        } else if (!press && it != down.end()) {
            down.erase(it);
        }
    }
    return down;
}

int check(const std::vector<std::string>& files, const Backend& backend) {
    if (files.empty()) {
        std::fprintf(stderr, "dolvane-cli: check needs at least one file\n%s", kUsage);
        return kExitUsage;
    }
    // Failures accumulate, so one bad file or line does not stop the others from being checked.
    int status = kExitOk;
    // The screen's size, asked for at the first wait line: without a screen to ask, nothing is
    // said of what it can show.
    std::unique_ptr<ScreenCapture> screen;
    std::optional<Rect> screenArea;
    bool screenAsked = false;
    // Opens the screen at most once; a failure is remembered and not retried, and its error text
    // is dropped.
    auto screenSize = [&]() -> std::optional<Rect> {
        if (!screenAsked) {
            screenAsked = true;
            std::string ignored;
            screen = backend.openScreen ? backend.openScreen(ignored) : nullptr;
            screenArea = screen ? screen->screenArea() : std::nullopt;
        }
        return screenArea;
    };
    for (const auto& file : files) {
        VectorLineList list;
        // An unreadable file marks failure and checking moves on to the next file.
        if (!loadFile(file, list)) {
            status = kExitFailure;
            continue;
        }
        std::printf("%s: %d lines\n", file.c_str(), list.count());
        const CompiledScript& script = *list.compiled();
        for (int i = 0; i < list.count(); ++i) {
            const LineAction action = script.action(static_cast<std::size_t>(i));
            const bool nothing = action.does == LineAction::Does::Nothing;
            // The lines a play would name as not played: a key text that types nothing, a wheel
            // line past the bound.
            if (action.idle == LineAction::Idle::BadKeystrokes ||
                action.idle == LineAction::Idle::TooManyKeystrokes ||
                action.idle == LineAction::Idle::TooManyNotches) {
                status = kExitFailure;
            }
            const std::string argument = describe(action);
            // Line number in six columns, kind padded to eight; two spaces separate a non-empty
            // argument from the "[plays nothing]" mark.
            std::printf("%6d  %-8s %s%s%s\n", i + 1, toString(action.kind), argument.c_str(),
                        argument.empty() || !nothing ? "" : "  ", nothing ? "[plays nothing]" : "");
            std::optional<Picture> picture;
            if (action.screenWait && action.screenWait->target == ScreenWait::Target::Picture) {
                std::string problem;
                // Pictures are looked up beside the script, in the folder scriptPath() resolves,
                // as a play finds them.
                picture = loadScriptPicture(scriptPath(file).parent_path(),
                                            action.screenWait->picture, problem);
                if (!picture) {
                    std::printf("%6d  [picture %s: %s]\n", i + 1,
                                messages::english::quoted(action.screenWait->picture).c_str(),
                                problem.c_str());
                    status = kExitFailure;
                }
            }
            // Only wait lines ask for the screen, so a script without waits never opens one.
            const std::optional<Rect> shown = action.screenWait ? screenSize() : std::nullopt;
            const Unshowable why =
                shown ? unshowable(*action.screenWait, picture ? &*picture : nullptr, *shown)
                      : Unshowable::No;
            if (why != Unshowable::No) {
                std::printf("%6d  [never shown: %s]\n", i + 1,
                            messages::english::unshowable(*action.screenWait, why, *shown,
                                                          picture ? picture->width : 0,
                                                          picture ? picture->height : 0)
                                .c_str());
                status = kExitFailure;
            }
        }
        // Lines left down are reported but do not change the exit status.
        for (const auto& [index, held] : neverReleased(script)) {
            std::printf("%6d  [never released: let go when the play ends]\n", index + 1);
        }
    }
    return status;
}

// "X-Y" or "X-Y-W-H" as whole numbers of the number rule, as the script lines write them.
std::optional<std::vector<std::int32_t>> numbersOf(const std::string& text, std::size_t count) {
    // Converts the UTF-8 argument first so the numbers follow the same rule as script lines.
    return dashedNumbers(fromUtf8(text), count);
}

std::unique_ptr<ScreenCapture> openScreen(const Backend& backend) {
    std::string error;
    // A backend without openScreen yields null, reported like a failed open.
    auto screen = backend.openScreen ? backend.openScreen(error) : nullptr;
    if (!screen) {
        complain("cannot read the screen: " + error);
    }
    return screen;
}

int pick(const std::vector<std::string>& args, const Backend& backend) {
    // Exactly one argument; more or fewer is a usage error.
    const auto xy = args.size() == 1 ? numbersOf(args[0], 2) : std::nullopt;
    if (!xy) {
        std::fprintf(stderr, "dolvane-cli: pick takes one point X-Y\n%s", kUsage);
        return kExitUsage;
    }
    auto screen = openScreen(backend);
    if (!screen) {
        return kExitFailure;
    }
    // colourAt gives nothing for a point off the screen.
    const auto colour = colourAt(*screen, Point{(*xy)[0], (*xy)[1]});
    if (!colour) {
        complain("cannot read the colour at " + args[0] + ": not on the screen");
        return kExitFailure;
    }
    std::printf("%s\n", colourText(*colour).c_str());
    return kExitOk;
}

int snap(const std::vector<std::string>& args, const Backend& backend) {
    const auto rect = args.size() == 2 ? numbersOf(args[0], 4) : std::nullopt;
    // Width and height must be positive; X and Y are handed on for pictureOf() to judge.
    if (!rect || (*rect)[2] <= 0 || (*rect)[3] <= 0) {
        std::fprintf(stderr, "dolvane-cli: snap takes a rectangle X-Y-W-H and a file\n%s", kUsage);
        return kExitUsage;
    }
    auto screen = openScreen(backend);
    if (!screen) {
        return kExitFailure;
    }
    // pictureOf gives nothing unless the rectangle lies inside the screen.
    const auto picture = pictureOf(*screen, Rect{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]});
    if (!picture) {
        complain("cannot read " + args[0] + ": not inside the screen");
        return kExitFailure;
    }
    std::string error;
    if (!savePicture(std::filesystem::u8path(args[1]), *picture, error)) {
        std::fprintf(stderr, "dolvane-cli: cannot write '%s': %s\n", args[1].c_str(),
                     error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int record(const std::vector<std::string>& args, const Backend& backend) {
    RecordOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            char* end = nullptr;
            if (i + 1 >= args.size() ||
                (options.seconds = std::strtod(args[i + 1].c_str(), &end), *end != '\0') ||
                end == args[i + 1].c_str() || !(options.seconds > 0)) {
                std::fprintf(stderr, "dolvane-cli: --seconds takes a positive number\n");
                return kExitUsage;
            }
            ++i;
        } else if (args[i] == "--precise") {
            options.settings.mode = RecordingMode::Precise;
        } else if (args[i] == "--window-relative") {
            options.settings.windowRelative = true;
        } else if (args[i] == "--moves") {
            // A missing value or an unknown name both end as the same usage error.
            const auto mode = i + 1 < args.size() ? moveModeFromName(args[i + 1]) : std::nullopt;
            if (!mode) {
                std::fprintf(stderr, "dolvane-cli: --moves takes all, thin or ends\n");
                return kExitUsage;
            }
            options.settings.moves = *mode;
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "dolvane-cli: unknown option '%s'\n%s", args[i].c_str(), kUsage);
            return kExitUsage;
        } else if (options.file.empty()) {
            options.file = args[i];
        } else {
            std::fprintf(stderr, "dolvane-cli: record takes one file\n%s", kUsage);
            return kExitUsage;
        }
    }
    if (options.file.empty()) {
        std::fprintf(stderr, "dolvane-cli: record needs a file\n%s", kUsage);
        return kExitUsage;
    }
    // As in play, only a backend that does not choose its own desktop is held to the session
    // check.
    if (!backend.choosesDesktop && !desktopUsable()) {
        return kExitFailure;
    }
    return backend.record(options);
}

}  // namespace

void complain(const std::string& message) {
    // Every message goes to standard error with the program name as prefix.
    std::fprintf(stderr, "dolvane-cli: %s\n", message.c_str());
}

// stopped below zero means the lookup failed; e.g. stopped 2 with nothing pending prints "stopped
// 2 plays" and exits 0, while any play that has not ended makes the status a failure.
int reportStopped(int stopped, const std::string& error, const std::vector<std::string>& notEnded) {
    if (stopped < 0) {
        complain(error);
        return kExitFailure;
    }
    if (stopped == 0 && notEnded.empty()) {
        complain("no play is running on this desktop");
        return kExitFailure;
    }
    if (stopped > 0) {
        std::fprintf(stderr, "dolvane-cli: stopped %d play%s\n", stopped, stopped == 1 ? "" : "s");
    }
    for (const std::string& play : notEnded) {
        complain(play + " was asked to stop and has not ended");
    }
    return notEnded.empty() ? kExitOk : kExitFailure;
}

int run(const std::vector<std::string>& arguments, const Backend& backend) {
    // Copied so the command word can be removed and the rest handed on as the command's arguments.
    std::vector<std::string> args = arguments;
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    // Help goes to standard output and exits 0, unlike the bare usage on an empty command line.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs("Dolvane plays and records desktop macros written as script lines.\n\n", stdout);
        std::fputs("  play [--pause SECONDS] [--speed F] [--repeat N] FILE...\n", stdout);
        std::fputs(backend.playHelp, stdout);
        std::fputs(kCheckAndRecordHelp, stdout);
        std::fputs(backend.releaseHelp, stdout);
        std::fputs(kScriptHelp, stdout);
        std::fputs(backend.closingHelp, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("dolvane-cli %s\n", DOLVANE_VERSION);
        return kExitOk;
    }
    // An exception from any command becomes a message and a failure status instead of ending the
    // program.
    try {
        if (command == "play") {
            return play(args, backend);
        }
        if (command == "check") {
            return check(args, backend);
        }
        if (command == "record") {
            return record(args, backend);
        }
        if (command == "pick") {
            return pick(args, backend);
        }
        if (command == "snap") {
            return snap(args, backend);
        }
        // folder with arguments falls through to the unknown-command message.
        if (command == "folder" && args.empty()) {
            return folder();
        }
        if (command == "release") {
            if (!args.empty()) {
                std::fprintf(stderr, "dolvane-cli: release takes no arguments\n%s", kUsage);
                return kExitUsage;
            }
            return backend.release();
        }
        // stop exists only when the backend supplies it; otherwise it is an unknown command.
        if (command == "stop" && backend.stop) {
            if (!args.empty()) {
                std::fprintf(stderr, "dolvane-cli: stop takes no arguments\n%s", kUsage);
                return kExitUsage;
            }
            return backend.stop();
        }
    } catch (const std::exception& e) {
        complain(e.what());
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return kExitUsage;
}

// options.files and options.scripts must be the same length, as play() leaves them; each entry
// holds a pointer into options.scripts, so `options` must outlive the returned Play and its
// scripts must not be resized meanwhile.
ConsoleFrontEnd::Play consolePlay(PlayOptions& options) {
    ConsoleFrontEnd::Play play;
    for (std::size_t i = 0; i < options.scripts.size(); ++i) {
        play.scripts.push_back({fromUtf8(options.files[i]), &options.scripts[i],
                                scriptPath(options.files[i]).parent_path()});
    }
    play.pauseSeconds = options.pauseSeconds;
    play.speed = options.speed;
    play.repeat = options.repeat;
    return play;
}

int playStatus(const PlaySession::Outcome& outcome) {
    // A stop by a wait takes precedence over whether the play was whole.
    if (outcome.stoppedByWait) {
        return kExitNotOnScreen;
    }
    return outcome.whole ? kExitOk : kExitFailure;
}

// Checks that FILE can be appended to before recording starts; the reason is printed here and the
// caller only sees false.
bool checkWritable(const std::string& file) {
    const SaveResult checked = checkAppendable(std::filesystem::u8path(file));
    if (!checked.ok) {
        std::fprintf(stderr, "dolvane-cli: cannot write '%s': %s\n", file.c_str(),
                     checked.reason.c_str());
    }
    return checked.ok;
}

}  // namespace dolvane::cli
