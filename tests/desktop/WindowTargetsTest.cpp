// Top-level windows found by title, activated and measured on a private X server, with a
// window manager that frames them (openbox) and without one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "ProbeHarness.h"
#include "X11WindowTargets.h"
#include "XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dolvane {
namespace {

using probe::within;

// A plain window of the test's own, titled as a program titles its window.
class TestWindow {
  public:
    TestWindow(Display* display, const std::string& utf8Title, Rect at,
               const char* latin1Title = nullptr)
        : m_display(display) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), at.x, at.y,
                                       static_cast<unsigned>(at.width),
                                       static_cast<unsigned>(at.height), 0, 0, 0xFFFFFF);
        if (latin1Title != nullptr) {
            XStoreName(display, m_window, latin1Title);
        } else {
            XChangeProperty(display, m_window, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8Title.data()),
                            static_cast<int>(utf8Title.size()));
        }
        // Placed where the program asks, as a window that remembers its place is.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = at.x;
        hints.y = at.y;
        hints.width = at.width;
        hints.height = at.height;
        XSetWMNormalHints(display, m_window, &hints);
        XMapWindow(display, m_window);
        XSync(display, False);
    }
    ~TestWindow() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    std::uint64_t id() const { return m_window; }

    // Where the client's own corner is, as the server tells it: the truth the targets must meet.
    Point corner() const {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                              &child);
        return {x, y};
    }
    bool viewable() const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, m_window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }
    bool hasWmState() const {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, m_window, XInternAtom(m_display, "WM_STATE", False), 0, 2,
                           False, AnyPropertyType, &type, &format, &items, &after, &data);
        if (data != nullptr) {
            XFree(data);
        }
        return type != None;
    }

  private:
    Display* m_display;
    Window m_window = 0;
};

class WindowTargetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        m_server = probe::XvfbServer::start(error);
        ASSERT_TRUE(m_server) << error;
        m_client = std::make_unique<probe::XClient>(m_server->display());
        ASSERT_TRUE(m_client->connected());
        m_targets = X11WindowTargets::open(m_server->display().c_str(), error);
        ASSERT_TRUE(m_targets) << error;
    }
    void TearDown() override {
        m_targets.reset();
        m_client.reset();
        if (m_windowManager > 0) {
            kill(m_windowManager, SIGTERM);
            probe::waitForExit(m_windowManager, 5000);
        }
    }

    void startWindowManager() {
        m_windowManager = probe::spawnProgram(
            {"openbox"}, probe::programEnvironment(m_server->display()), -1, -1);
        ASSERT_GT(m_windowManager, 0);
        ASSERT_TRUE(m_client->windowManagerManages(10000)) << "openbox did not start";
    }

    Display* display() { return m_client->display(); }

    std::unique_ptr<probe::XvfbServer> m_server;
    std::unique_ptr<probe::XClient> m_client;
    std::unique_ptr<X11WindowTargets> m_targets;
    pid_t m_windowManager = -1;
};

TEST_F(WindowTargetsTest, FramedWindowsAreFoundActivatedAndMeasuredByTheirClientArea) {
    startWindowManager();
    TestWindow target(display(), "靶窗口 - 记事本", {100, 100, 400, 300});
    TestWindow other(display(), "别的窗口", {300, 200, 400, 300});
    ASSERT_TRUE(within(5000, [&] {
        return target.hasWmState() && other.hasWmState() && target.viewable() && other.viewable() &&
               m_targets->find("窗口").size() == 2;
    }));

    // By a part of the title, exactly as written; the window in front first.
    const auto both = m_targets->find("窗口");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].id, other.id());
    EXPECT_EQ(both[1].title, "靶窗口 - 记事本");
    ASSERT_EQ(m_targets->find("靶窗口").size(), 1u);
    EXPECT_TRUE(m_targets->find("靶窗囗").empty());
    const TargetWindow found = m_targets->find("靶窗口").front();

    // The client area is the window without openbox's frame, which adds a title bar above.
    const auto area = m_targets->clientArea(found);
    ASSERT_TRUE(area);
    EXPECT_EQ((Point{area->x, area->y}), target.corner());
    EXPECT_GT(area->y, 100) << "no title bar above the client";
    EXPECT_EQ(area->width, 400);
    EXPECT_EQ(area->height, 300);

    // The frame belongs to its window: the title bar over the client's corner, but where the
    // other window covers the target, the other one.
    EXPECT_EQ(m_targets->windowAt({area->x + 10, area->y - 5}).value_or(TargetWindow{}).id,
              target.id());
    EXPECT_EQ(m_targets->windowAt({area->x + 350, area->y + 250}).value_or(TargetWindow{}).id,
              other.id());
    EXPECT_FALSE(m_targets->windowAt({1200, 1000}));

    // Activated, it comes to the front and holds the focus.
    ASSERT_TRUE(m_targets->activate(found));
    EXPECT_EQ(m_targets->find("窗口").front().id, target.id());
    EXPECT_EQ(m_targets->windowAt({area->x + 350, area->y + 250}).value_or(TargetWindow{}).id,
              target.id());
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    EXPECT_EQ(focus, target.id());

    // Moved, it is measured where it went.
    XMoveWindow(display(), static_cast<Window>(target.id()), 600, 500);
    XSync(display(), False);
    ASSERT_TRUE(within(5000, [&] {
        const auto moved = m_targets->clientArea(found);
        return moved && moved->x != area->x && (Point{moved->x, moved->y}) == target.corner();
    }));
}

TEST_F(WindowTargetsTest, AMinimisedWindowIsFoundAndShownAgainWhenActivated) {
    startWindowManager();
    TestWindow target(display(), "靶窗口", {100, 100, 300, 200});
    ASSERT_TRUE(within(5000, [&] { return target.hasWmState() && target.viewable(); }));
    XIconifyWindow(display(), static_cast<Window>(target.id()), DefaultScreen(display()));
    XSync(display(), False);
    ASSERT_TRUE(within(5000, [&] { return !target.viewable(); }));

    const auto found = m_targets->find("靶窗口");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(m_targets->windowAt({200, 200}));
    ASSERT_TRUE(m_targets->activate(found.front()));
    EXPECT_TRUE(target.viewable());
}

TEST_F(WindowTargetsTest, WithoutAWindowManagerTheRootsWindowsAreTheTargets) {
    TestWindow target(display(), "靶窗口", {50, 60, 200, 100});
    // An older program's title: WM_NAME in Latin-1.
    TestWindow old(display(), "", {500, 60, 200, 100}, "Caf\xE9");
    XUnmapWindow(display(), static_cast<Window>(target.id()));
    XSync(display(), False);

    // An unmapped window is not shown, so not there to be found.
    EXPECT_TRUE(m_targets->find("靶窗口").empty());
    XMapWindow(display(), static_cast<Window>(target.id()));
    XSync(display(), False);
    ASSERT_TRUE(within(5000, [&] { return m_targets->find("靶窗口").size() == 1; }));

    const TargetWindow found = m_targets->find("靶窗口").front();
    EXPECT_EQ(m_targets->clientArea(found), (Rect{50, 60, 200, 100}));
    ASSERT_TRUE(m_targets->activate(found));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    EXPECT_EQ(focus, target.id());

    ASSERT_EQ(m_targets->find("Café").size(), 1u);
    EXPECT_EQ(m_targets->windowAt({510, 70}).value_or(TargetWindow{}).title, "Café");

    // A window that draws its own frame and shadow: the client area is inside them.
    const long drawn[4] = {10, 10, 40, 10};
    XChangeProperty(display(), static_cast<Window>(target.id()),
                    XInternAtom(display(), "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(drawn), 4);
    XSync(display(), False);
    EXPECT_EQ(m_targets->clientArea(found), (Rect{60, 100, 180, 50}));
    EXPECT_FALSE(m_targets->windowAt({55, 65}));

    // A window that is gone is measured as gone, and cannot be activated.
    std::optional<TargetWindow> gone;
    {
        TestWindow brief(display(), "短暂", {0, 0, 10, 10});
        ASSERT_TRUE(within(5000, [&] { return m_targets->find("短暂").size() == 1; }));
        gone = m_targets->find("短暂").front();
    }
    EXPECT_FALSE(m_targets->clientArea(*gone));
    EXPECT_FALSE(m_targets->activate(*gone));
}

}  // namespace
}  // namespace dolvane
