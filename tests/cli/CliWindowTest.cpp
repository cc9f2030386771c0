// Scripts that follow their window: on a private X server with a window manager that frames
// the windows (openbox), points after a 窗口 line count from the window's client area, wherever
// the window is.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "CliRunner.h"
#include "Input.h"
#include "ProbeHarness.h"
#include "TempDir.h"
#include "XClient.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace dolvane {
namespace {

using probe::ProbeEvent;
using testing::Cli;

// GBK bytes of the keywords, as script files hold them.
const std::string kWindow = "\xb4\xb0\xbf\xda\xa3\xba";          // 窗口：
const std::string kPos = "\xd7\xf8\xb1\xea\xa3\xba";             // 坐标：
const std::string kClick = "\xca\xf3\xb1\xea:\xd7\xf3\xbc\xfc";  // 鼠标:左键
const std::string kTarget = "\xb0\xd0\xb4\xb0\xbf\xda";          // 靶窗口

class CliWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        m_server = probe::XvfbServer::start(error);
        ASSERT_TRUE(m_server) << error;
        m_user = std::make_unique<probe::XClient>(m_server->display());
        ASSERT_TRUE(m_user->connected());
        m_windowManager = probe::spawnProgram(
            {"openbox"}, probe::programEnvironment(m_server->display()), -1, -1);
        ASSERT_GT(m_windowManager, 0);
        ASSERT_TRUE(m_user->windowManagerManages(10000)) << "openbox did not start";
    }
    void TearDown() override {
        m_probe.reset();
        m_user.reset();
        if (m_windowManager > 0) {
            kill(m_windowManager, SIGTERM);
            probe::waitForExit(m_windowManager, 5000);
        }
    }

    // The target: an xprobe window titled 靶窗口, framed by openbox.
    void startTarget() {
        std::string error;
        m_probe = probe::Probe::start(DOLVANE_XPROBE, m_server->display(), error,
                                      {"--title=靶窗口 - xprobe"});
        ASSERT_TRUE(m_probe) << error;
        ASSERT_TRUE(probe::within(5000, [&] { return (m_target = managedWindow()) != 0; }));
    }
    // The window manager's client titled as the target, once it has taken it over.
    unsigned long managedWindow() {
        Display* display = m_user->display();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        unsigned long found = 0;
        for (unsigned long i = 0; data != nullptr && format == 32 && i < count; ++i) {
            const Window window = reinterpret_cast<const unsigned long*>(data)[i];
            char* name = nullptr;
            if (XFetchName(display, window, &name) != 0 && name != nullptr) {
                if (std::string(name) == "靶窗口 - xprobe") {
                    found = window;
                }
                XFree(name);
            }
        }
        if (data != nullptr) {
            XFree(data);
        }
        return found;
    }
    // The corner of the target's client area on the screen, as the server tells it.
    Point targetCorner() {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_user->display(), m_target, DefaultRootWindow(m_user->display()), 0,
                              0, &x, &y, &child);
        return {x, y};
    }
    // The first press xprobe saw since the last clear.
    std::optional<Point> firstPress() {
        if (!m_probe->waitForCount(ProbeEvent::Kind::Press, 1, 10000)) {
            return std::nullopt;
        }
        for (const auto& event : m_probe->events()) {
            if (event.kind == ProbeEvent::Kind::Press) {
                return Point{event.x, event.y};
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<probe::XvfbServer> m_server;
    std::unique_ptr<probe::XClient> m_user;
    std::unique_ptr<probe::Probe> m_probe;
    pid_t m_windowManager = -1;
    unsigned long m_target = 0;
    testing::TempDir m_folder;
};

TEST_F(CliWindowTest, PointsCountFromTheWindowWhereverItIs) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    const auto script = m_folder.write(
        "window.jb", kWindow + kTarget + "\r\n" + kPos + "10-20\r\n" + kClick + "\r\n");
    for (const Point moveTo : {Point{-1, -1}, Point{500, 300}}) {
        if (moveTo.x >= 0) {
            XMoveWindow(m_user->display(), m_target, moveTo.x, moveTo.y);
            XSync(m_user->display(), False);
            ASSERT_TRUE(probe::within(5000, [&] { return targetCorner().x >= moveTo.x; }));
        }
        m_probe->clear();
        Cli cli({"play", script.string()}, m_server->display());
        ASSERT_EQ(cli.wait(), 0) << cli.stderrText;
        const Point corner = targetCorner();
        // The frame's title bar is above the client: its corner is not the frame's.
        EXPECT_GT(corner.y, moveTo.y < 0 ? 0 : moveTo.y);
        EXPECT_EQ(firstPress(), (Point{corner.x + 10, corner.y + 20}));
    }
}

TEST_F(CliWindowTest, AWindowThatNeverComesStopsThePlayAtItsLimit) {
    const auto script = m_folder.write(
        "missing.jb", kWindow + kTarget + " 2\xc3\xeb\r\n" + kPos + "10-20\r\n" + kClick + "\r\n");
    const auto start = std::chrono::steady_clock::now();
    Cli cli({"play", script.string()}, m_server->display());
    EXPECT_EQ(cli.wait(3000), 4) << cli.stderrText;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(cli.stderrText.find("missing.jb:1:"), std::string::npos) << cli.stderrText;
    EXPECT_NE(cli.stderrText.find("靶窗口"), std::string::npos) << cli.stderrText;
    // Nothing after it played: the pointer never went to the line's point.
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_user->display(), DefaultRootWindow(m_user->display()), &root, &child, &x, &y,
                  &wx, &wy, &mask);
    EXPECT_NE((Point{x, y}), (Point{10, 20}));
    EXPECT_TRUE(m_user->nothingHeld());
}

TEST_F(CliWindowTest, AWindowThatComesLaterIsWaitedFor) {
    const auto script = m_folder.write(
        "later.jb", kWindow + kTarget + "\r\n" + kPos + "10-20\r\n" + kClick + "\r\n");
    Cli cli({"play", script.string()}, m_server->display());
    // The play waits for the window the line names; it opens a moment later.
    ASSERT_EQ(cli.wait(300), -1);
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_EQ(cli.wait(), 0) << cli.stderrText;
    const Point corner = targetCorner();
    EXPECT_EQ(firstPress(), (Point{corner.x + 10, corner.y + 20}));
}

TEST_F(CliWindowTest, CheckExplainsWindowLines) {
    const auto script =
        m_folder.write("check.jb", kWindow + kTarget + " 2\xc3\xeb\r\n" + kWindow + "\r\n");
    Cli cli({"check", script.string()}, m_server->display());
    EXPECT_EQ(cli.wait(), 0) << cli.stderrText;
    EXPECT_EQ(cli.stdoutText, script.string() +
                                  ": 2 lines\n"
                                  "     1  Window   the window whose title contains \"靶窗口\" "
                                  "(waited for up to 2 s), brought to the front; points count "
                                  "from its client area\n"
                                  "     2  Window   points count from the screen again\n");
}

TEST_F(CliWindowTest, ARecordingOfWindowPointsReplaysIntoTheWindowWhereverItWent) {
    ASSERT_NO_FATAL_FAILURE(startTarget());
    const auto recording = m_folder.write("recorded.jb", "");
    Cli record({"record", "--window-relative", recording.string()}, m_server->display());
    ASSERT_TRUE(record.waitForError("recording")) << record.stderrText;
    const Point before = targetCorner();
    // The user clicks twice into the window, then stops with F2.
    m_user->moveTo(before.x + 30, before.y + 40);
    m_user->click(1);
    m_user->moveTo(before.x + 50, before.y + 60);
    m_user->click(3);
    int status = -1;
    for (int press = 0; press < 20 && status == -1; ++press) {
        m_user->key(XK_F2, true);
        status = record.wait(500);
        m_user->key(XK_F2, false);
    }
    ASSERT_EQ(status, 0) << record.stderrText;
    const std::string text = probe::readFile(recording);
    EXPECT_NE(text.find(kWindow + kTarget), std::string::npos) << text;

    XMoveWindow(m_user->display(), m_target, 600, 400);
    XSync(m_user->display(), False);
    ASSERT_TRUE(probe::within(5000, [&] { return targetCorner().x >= 600; }));
    m_probe->clear();
    Cli replay({"play", recording.string()}, m_server->display());
    ASSERT_EQ(replay.wait(), 0) << replay.stderrText;
    ASSERT_TRUE(m_probe->waitForCount(ProbeEvent::Kind::Press, 2, 10000));
    const Point after = targetCorner();
    std::vector<std::pair<unsigned, Point>> presses;
    for (const auto& event : m_probe->events()) {
        if (event.kind == ProbeEvent::Kind::Press) {
            presses.emplace_back(event.button, Point{event.x, event.y});
        }
    }
    const std::vector<std::pair<unsigned, Point>> expected{{1, {after.x + 30, after.y + 40}},
                                                           {3, {after.x + 50, after.y + 60}}};
    EXPECT_EQ(presses, expected) << text;
}

}  // namespace
}  // namespace dolvane
