#include "ProbeHarness.h"

#include <time.h>

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace dolvane::probe {

namespace {

std::string field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const auto at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    const auto end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

unsigned long number(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    return std::stoul(text, nullptr, 0);
}

std::string unhex(const std::string& hex) {
    std::string out;
    if (hex == "-") {
        return out;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Stops a child: SIGTERM, then SIGKILL if it has not ended within `graceMs`.
void stopChild(pid_t pid, int graceMs) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        usleep(2000);
    }
}

}  // namespace

std::string xprobePath() {
    const char* path = std::getenv("DOLVANE_XPROBE");
    return (path != nullptr && *path != '\0') ? path : DOLVANE_XPROBE;
}

ProbeEvent parseProbeLine(const std::string& line) {
    ProbeEvent event;
    event.line = line;
    const std::string kind = line.substr(0, line.find(' '));
    using Kind = ProbeEvent::Kind;
    event.kind = kind == "ready"     ? Kind::Ready
                 : kind == "motion"  ? Kind::Motion
                 : kind == "press"   ? Kind::Press
                 : kind == "release" ? Kind::Release
                 : kind == "keydown" ? Kind::KeyDown
                 : kind == "keyup"   ? Kind::KeyUp
                 : kind == "mapping" ? Kind::Mapping
                                     : Kind::Other;
    event.time = static_cast<std::uint32_t>(number(field(line, "t")));
    event.x = static_cast<int>(std::stol("0" + field(line, "x")));
    event.y = static_cast<int>(std::stol("0" + field(line, "y")));
    event.button = static_cast<unsigned>(number(field(line, "button")));
    event.keycode = static_cast<unsigned>(number(field(line, "code")));
    event.keysym = number(field(line, "sym"));
    event.state = static_cast<unsigned>(number(field(line, "state")));
    event.readUs = std::stoull("0" + field(line, "us"));
    if (event.kind == Kind::KeyDown) {
        event.text = unhex(field(line, "text"));
    }
    return event;
}

std::string typedText(const std::vector<ProbeEvent>& events) {
    std::string text;
    for (const auto& e : events) {
        if (e.kind == ProbeEvent::Kind::KeyDown) {
            text += e.text;
        }
    }
    return text;
}

pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& display, int stdoutFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!display.empty() && std::strncmp(*e, "DISPLAY=", 8) == 0) {
            continue;
        }
        env.emplace_back(*e);
    }
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    return spawnProgram(argv, env, stdoutFd < 0 ? STDOUT_FILENO : stdoutFd, -1);
}

pid_t spawnProgram(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, int stdoutFd, int stderrFd) {
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [fd, target] :
         {std::pair{stdoutFd, STDOUT_FILENO}, {stderrFd, STDERR_FILENO}}) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        }
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::vector<std::string> programEnvironment(const std::string& display,
                                            const std::vector<std::string>& extra,
                                            const std::vector<std::string>& leftOut) {
    std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    names.insert(names.end(), leftOut.begin(), leftOut.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool dropped = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return entry.rfind(name + "=", 0) == 0;
        });
        if (!dropped) {
            env.push_back(entry);
        }
    }
    env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int waitForExit(pid_t pid, int timeoutMs) {
    int status = 0;
    if (!within(timeoutMs, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool within(int ms, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<XvfbServer> XvfbServer::start(std::string& error, const std::string& screen,
                                              const std::vector<std::string>& extraArguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // The write end is passed by number; it must survive exec, the read end must not.
    const int writeFd = fcntl(fds[1], F_DUPFD, 10);
    close(fds[1]);
    std::vector<std::string> argv = {"Xvfb",       "-displayfd", std::to_string(writeFd),
                                     "-noreset",   "-screen",    "0",
                                     screen,       "+extension", "RECORD",
                                     "+extension", "XTEST",      "-nolisten",
                                     "tcp"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    const pid_t pid = spawnProgram(argv, "", -1);
    close(writeFd);
    if (pid < 0) {
        close(fds[0]);
        error = "cannot start Xvfb";
        return nullptr;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
            break;
        }
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        number.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        stopChild(pid, 2000);
        error = "Xvfb did not report its display";
        return nullptr;
    }
    number.erase(number.find('\n'));
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() {
    stopChild(m_pid, 5000);
}

std::optional<std::string> DisplayFromStateFile(const std::string& stateFile) {
    std::ifstream in(stateFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("display=", 0) == 0) {
            return line.substr(8);
        }
    }
    return std::nullopt;
}

std::unique_ptr<Probe> Probe::start(const std::string& program, const std::string& display,
                                    std::string& error, double timeoutSeconds, int readyTimeoutMs,
                                    int lateMs) {
    std::vector<std::string> options;
    if (lateMs > 0) {
        options.push_back("--late=" + std::to_string(lateMs));
    }
    return start(program, display, error, options, timeoutSeconds, readyTimeoutMs);
}

std::unique_ptr<Probe> Probe::start(const std::string& program, const std::string& display,
                                    std::string& error, const std::vector<std::string>& options,
                                    double timeoutSeconds, int readyTimeoutMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> argv{program, std::to_string(timeoutSeconds)};
    argv.insert(argv.end(), options.begin(), options.end());
    const pid_t pid = spawnProgram(argv, display, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error = "cannot start " + program;
        return nullptr;
    }
    std::unique_ptr<Probe> probe(new Probe(pid, fds[0]));
    if (!probe->waitForCount(ProbeEvent::Kind::Ready, 1, readyTimeoutMs)) {
        error = "xprobe did not become ready on " + display;
        return nullptr;
    }
    probe->clear();
    return probe;
}

Probe::Probe(pid_t pid, int fd) : m_pid(pid), m_fd(fd) {
    m_reader = std::thread([this] { readLoop(); });
}

Probe::~Probe() {
    stopChild(m_pid, 5000);
    if (m_reader.joinable()) {
        m_reader.join();
    }
    close(m_fd);
}

void Probe::readLoop() {
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, std::size_t(n));
        std::vector<ProbeEvent> parsed;
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            parsed.push_back(parseProbeLine(pending.substr(start, nl - start)));
        }
        pending.erase(0, start);
        if (!parsed.empty()) {
            std::lock_guard lock(m_mutex);
            for (auto& e : parsed) {
                m_events.push_back(std::move(e));
            }
            m_arrived.notify_all();
        }
    }
    std::lock_guard lock(m_mutex);
    m_eof = true;
    m_arrived.notify_all();
}

bool Probe::waitUntil(const std::function<bool(const std::vector<ProbeEvent>&)>& done,
                      int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return done(m_events) || m_eof;
    }) && done(m_events);
}

bool Probe::waitForCount(ProbeEvent::Kind kind, std::size_t n, int timeoutMs) {
    // Counts incrementally: benchmarks wait for tens of thousands of events.
    std::size_t seen = 0, counted = 0;
    return waitUntil(
        [&](const std::vector<ProbeEvent>& events) {
            for (; seen < events.size(); ++seen) {
                counted += events[seen].kind == kind ? 1 : 0;
            }
            return counted >= n;
        },
        timeoutMs);
}

std::vector<ProbeEvent> Probe::events() {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::size_t Probe::count(ProbeEvent::Kind kind) {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& e : m_events) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

void Probe::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

const std::string& testDisplay() {
    static std::unique_ptr<XvfbServer> own;
    static std::string name;
    if (name.empty()) {
        if (const char* state = std::getenv("DOLVANE_XVFB_STATE")) {
            name = DisplayFromStateFile(state).value_or("");
        } else {
            std::string error;
            own = XvfbServer::start(error);
            if (own) {
                name = own->display();
            }
        }
    }
    return name;
}

}  // namespace dolvane::probe
