// The windowed program as a user runs it, in a process of its own on an X server of the test's
// own, for what only the whole program shows: how it ends when the server does.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GbkCodec.h"
#include "ProbeHarness.h"
#include "ScriptFiles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool within(int ms, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shown main window: a top-level window titled "Dolvane" of more than a few pixels.
Window mainWindow(Display* display, XWindowAttributes& attributes) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                a.width > 100 && XFetchName(display, children[i], &name) && name &&
                std::strcmp(name, "Dolvane") == 0) {
                found = children[i];
                attributes = a;
            }
            XFree(name);
        }
        XFree(children);
    }
    return found;
}

void moveTo(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void click(Display* display) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

class WindowProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dolvane-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A copy of the program in a folder of its own keeps its scripts beside itself.
        fs::create_directories(dir / "prog");
        fs::copy_file(DOLVANE_WINDOW, dir / "prog" / "dolvane");
        fs::create_directories(scripts());
        // A script in the folder, or the first start warns that there is none.
        std::ofstream(scripts() / "a.jb", std::ios::binary) << "\xd1\xd3\xb3\xd9:1\r\n";
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path scripts() const { return dir / "prog" / u8"脚本"; }

    // Starts the program on `display`, its standard error into a file. Settings go to a home of
    // the test's own.
    void start(const std::string& display) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("XDG_SESSION_TYPE=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("DISPLAY=" + display);
        env.push_back("HOME=" + dir.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        const std::string program = (dir / "prog" / "dolvane").string();
        const std::string errors = (dir / "stderr").string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status once the program has ended, or -1 after `ms`.
    int waitForExit(int ms) {
        int status = -1;
        within(ms, [&] {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid) {
                pid = -1;
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                return true;
            }
            return false;
        });
        return status;
    }

    fs::path dir;
    pid_t pid = -1;
};

TEST_F(WindowProgramTest, ARecordingIsSavedWhenTheServerGoesAway) {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    ASSERT_TRUE(server) << error;
    start(server->display());
    Display* display = XOpenDisplay(server->display().c_str());
    ASSERT_NE(display, nullptr);
    // Windows come and go between listing them and looking at them (the splash closes): such
    // a look fails with BadWindow, which must not end the test process, whose children would
    // then keep its output open until the time limit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    // The splash hands over to the main window; 录制脚本 (luzhiscript) starts the recording and
    // hides the window.
    XWindowAttributes window{};
    ASSERT_TRUE(within(20000, [&] { return mainWindow(display, window) != 0; }))
        << readAll(dir / "stderr");
    // Its place in the form: left 240, top 8160, 1215 × 255 twips, 15 twips a pixel.
    moveTo(display, window.x + (240 + 1215 / 2) / 15, window.y + (8160 + 255 / 2) / 15);
    click(display);
    ASSERT_TRUE(within(5000, [&] { return mainWindow(display, window) == 0; }))
        << readAll(dir / "stderr");

    moveTo(display, 100, 100);
    moveTo(display, 200, 150);
    click(display);
    moveTo(display, 300, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XCloseDisplay(display);
    server.reset();

    EXPECT_EQ(waitForExit(10000), 1);
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(scripts())) {
        if (entry.path().filename() != "a.jb") {
            saved.push_back(entry.path());
        }
    }
    ASSERT_EQ(saved.size(), 1u) << readAll(dir / "stderr");
    EXPECT_TRUE(saved[0].filename().u8string().starts_with(u8"录制-"));
    const std::string errors = readAll(dir / "stderr");
    EXPECT_NE(errors.find("X 服务器已断开，录制已保存到 " + saved[0].string() + "\n"),
              std::string::npos)
        << errors;

    // Every event, each line in GBK with CR LF; the waits between them depend on the pace.
    const std::string bytes = readAll(saved[0]);
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n"));
    std::vector<std::u16string> events;
    for (const std::u16string& line : splitScriptLines(decodeGbk(bytes))) {
        if (!line.starts_with(u"延迟:") && !line.empty()) {
            events.push_back(line);
        }
    }
    const std::vector<std::u16string> expected = {u"坐标: 100- 100", u"坐标: 200- 150",
                                                  u"坐标: 200- 150", u"鼠标:左键",
                                                  u"坐标: 300- 300"};
    EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace dolvane
