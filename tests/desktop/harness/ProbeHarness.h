#pragma once

// Test and benchmark support for the X11 backend: a private Xvfb, and the xprobe window that
// reports what arrives. Xlib-free on purpose: tests include it next to X11Desktop.h.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dolvane::probe {

// One line of xprobe's output.
struct ProbeEvent {
    enum class Kind { Ready, Motion, Press, Release, KeyDown, KeyUp, Mapping, Other };
    Kind kind = Kind::Other;
    std::uint32_t time = 0;  // server time stamp, ms
    int x = 0, y = 0;        // root coordinates (motion, press, release)
    unsigned button = 0;
    unsigned keycode = 0;
    unsigned long keysym = 0;
    unsigned state = 0;        // modifier and button mask before the event
    std::uint64_t readUs = 0;  // motion: when xprobe read it, µs of CLOCK_MONOTONIC
    std::string text;          // UTF-8 text of a key press
    std::string line;          // the line as read
};

ProbeEvent parseProbeLine(const std::string& line);

// The concatenated text of the key presses.
std::string typedText(const std::vector<ProbeEvent>& events);

// The xprobe program: $DOLVANE_XPROBE, else the one this build made.
std::string xprobePath();

// Runs `argv` with DISPLAY set to `display` (empty: unchanged), stdout to `stdoutFd` (-1: the
// caller's), stderr to /dev/null. Returns the pid, or -1.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& display, int stdoutFd);

// Runs `argv` in `environment` (NAME=value texts), stdout and stderr to the descriptors given
// (-1: /dev/null), stdin from /dev/null. Returns the pid, or -1.
pid_t spawnProgram(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, int stdoutFd, int stderrFd);

// The environment of a program under test on `display`: this process's, without what would tie
// it to the developer's own session (a Wayland session would add its notice to every play) or
// whatever `leftOut` names, with DISPLAY=`display` and then `extra`.
std::vector<std::string> programEnvironment(const std::string& display,
                                            const std::vector<std::string>& extra = {},
                                            const std::vector<std::string>& leftOut = {});

// The exit status of `pid` once it has ended (128 + the signal that ended it), or -1 when it has
// not ended within `timeoutMs`; it is killed then.
int waitForExit(pid_t pid, int timeoutMs);

// Polls `done` until it holds; false when `ms` passed first.
bool within(int ms, const std::function<bool()>& done);

// The bytes of `file`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// An Xvfb of this process: -displayfd picks a free display; stopped on destruction.
// `extraArguments` come last, so they can turn off what the defaults turn on.
class XvfbServer {
  public:
    static std::unique_ptr<XvfbServer> start(std::string& error,
                                             const std::string& screen = "1280x1024x24",
                                             const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    const std::string& display() const { return m_display; }
    // For a test that stops the server (SIGSTOP) to see what its clients do when it does not
    // answer; it must go on again (SIGCONT) before the destructor can stop it.
    pid_t pid() const { return m_pid; }

  private:
    XvfbServer(pid_t pid, std::string display) : m_pid(pid), m_display(std::move(display)) {}
    pid_t m_pid;
    std::string m_display;
};

// The display written by tests/desktop/xvfb-fixture.sh into `stateFile` ("display=:N").
std::optional<std::string> DisplayFromStateFile(const std::string& stateFile);

// The display of the CTest fixture's Xvfb (named by $DOLVANE_XVFB_STATE); without the fixture
// (a test binary run by hand), an Xvfb of this process. Empty when neither is to be had.
const std::string& testDisplay();

// An xprobe process and the events it has reported so far.
class Probe {
  public:
    // Starts xprobe and waits until it is mapped and focused ("ready"). With `lateMs`, xprobe
    // decodes each key that long after the server sent it, as a busy program would.
    static std::unique_ptr<Probe> start(const std::string& program, const std::string& display,
                                        std::string& error, double timeoutSeconds = 600,
                                        int readyTimeoutMs = 10000, int lateMs = 0);
    // With xprobe's `options` ("--fresh", "--late=MS").
    static std::unique_ptr<Probe> start(const std::string& program, const std::string& display,
                                        std::string& error, const std::vector<std::string>& options,
                                        double timeoutSeconds = 600, int readyTimeoutMs = 10000);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Waits until `done` holds for the events so far; false after `timeoutMs`.
    bool waitUntil(const std::function<bool(const std::vector<ProbeEvent>&)>& done, int timeoutMs);
    // Waits until at least `n` events of `kind` arrived.
    bool waitForCount(ProbeEvent::Kind kind, std::size_t n, int timeoutMs);
    std::vector<ProbeEvent> events();
    std::size_t count(ProbeEvent::Kind kind);
    void clear();

  private:
    Probe(pid_t pid, int fd);
    void readLoop();

    pid_t m_pid;
    int m_fd;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<ProbeEvent> m_events;
    bool m_eof = false;
};

}  // namespace dolvane::probe
