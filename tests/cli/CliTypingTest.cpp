// Chinese text over several lines, played by dolvane-cli into the receivers of an X desktop: a
// plain Xlib program that has just started (it loads its keymap at the first key it looks up)
// and xterm. Each play is a process of its own, as a user's plays are, and so is each receiver.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "ProbeHarness.h"
#include "TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using probe::Probe;
using probe::ProbeEvent;

// 键盘:ab中文cd{ENTER} / 键盘:你好，世界 ok{TAB} / 键盘:再见x, in GBK as script files hold it.
// Each line needs characters of its own bound to spare keycodes, the keymap changing between
// lines right after the keys of the line before.
const std::string kThreeLines =
    "\xbc\xfc\xc5\xcc:ab\xd6\xd0\xce\xc4"
    "cd{ENTER}\r\n"
    "\xbc\xfc\xc5\xcc:\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7 ok{TAB}\r\n"
    "\xbc\xfc\xc5\xcc:\xd4\xd9\xbc\xfbx\r\n";

// Without the keymap left alone after typed keys, the plain program lost whole lines in an
// eighth of the plays: 36 plays miss the fault about once in a hundred runs.
constexpr int kPlays = 36;

class CliTypingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
        script = folder.path() / "three-lines.txt";
        std::ofstream(script, std::ios::binary) << kThreeLines;
    }

    // Plays the script to its end.
    void play() {
        testing::Cli cli({"play", script.string()}, display);
        EXPECT_EQ(cli.wait(), 0) << cli.stderrText;
    }

    std::string display;
    testing::TempDir folder;
    fs::path script;
};

TEST_F(CliTypingTest, ChineseOverSeveralLinesArrivesWholeInAFreshXlibProgram) {
    const std::string expected = "ab中文cd\r你好，世界 ok\t再见x";
    std::vector<std::string> wrong;
    for (int i = 0; i < kPlays; ++i) {
        std::string error;
        auto receiver = Probe::start(DOLVANE_XPROBE, display, error, {"--fresh"}, 120);
        ASSERT_TRUE(receiver) << error;
        play();
        // The last key, once there, came after all the others.
        EXPECT_TRUE(receiver->waitUntil(
            [](const std::vector<ProbeEvent>& events) {
                return !events.empty() && probe::typedText(events).ends_with("x");
            },
            10000));
        const std::string typed = probe::typedText(receiver->events());
        if (typed != expected) {
            wrong.push_back(typed);
        }
    }
    std::string shown;
    for (const auto& typed : wrong) {
        shown += "\n  " + typed;
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << kPlays << " plays wrong:" << shown;
}

// xterm, in a UTF-8 locale, hands what it gets to a program that writes it to a file.
TEST_F(CliTypingTest, ChineseOverSeveralLinesArrivesWholeInXterm) {
    Display* check = XOpenDisplay(display.c_str());
    ASSERT_NE(check, nullptr);
    const std::string expected = "ab中文cd\n你好，世界 ok\t再见x";
    constexpr int kXtermPlays = 4;
    for (int i = 0; i < kXtermPlays; ++i) {
        const fs::path received = folder.path() / ("xterm-" + std::to_string(i) + ".txt");
        const fs::path ready = folder.path() / ("xterm-" + std::to_string(i) + ".ready");
        const std::string shell = "stty -icanon -echo && touch '" + ready.string() +
                                  "' && exec cat > '" + received.string() + "'";
        const pid_t xterm =
            probe::spawnProgram({"xterm", "-u8", "-geometry", "80x24+0+0", "-e", "sh", "-c", shell},
                                probe::programEnvironment(display, {"LC_ALL=C.UTF-8"}), -1, -1);
        ASSERT_GT(xterm, 0) << "cannot start xterm";
        // The keys go where the pointer is: on xterm's window once it shows.
        XSetInputFocus(check, PointerRoot, RevertToPointerRoot, CurrentTime);
        XWarpPointer(check, None, DefaultRootWindow(check), 0, 0, 0, 0, 100, 100);
        const bool shown = probe::within(10000, [&] {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            XQueryPointer(check, DefaultRootWindow(check), &root, &child, &rx, &ry, &wx, &wy,
                          &mask);
            XClassHint hint{};
            if (child == None || !XGetClassHint(check, child, &hint)) {
                return false;
            }
            const bool xterm = hint.res_class != nullptr && std::string(hint.res_class) == "XTerm";
            XFree(hint.res_name);
            XFree(hint.res_class);
            return xterm && fs::exists(ready);
        });
        ASSERT_TRUE(shown) << "xterm did not show";
        play();
        EXPECT_TRUE(probe::within(10000, [&] { return probe::readFile(received).ends_with("x"); }));
        kill(xterm, SIGTERM);
        probe::waitForExit(xterm, 5000);
        EXPECT_EQ(probe::readFile(received), expected) << "play " << i;
    }
    XCloseDisplay(check);
}

}  // namespace
}  // namespace dolvane
