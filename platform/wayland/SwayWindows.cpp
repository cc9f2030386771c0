#include "SwayWindows.h"

#include "Utf8Text.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <variant>

namespace dolvane {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetTree = 4;
// sway answers at once; one that does not within this is taken as gone.
constexpr int kAnswerMs = 2000;

// Just enough JSON for sway's tree: objects, arrays, strings, numbers, true, false, null.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
                 std::map<std::string, Json>>
        value;

    const Json* at(const std::string& key) const {
        const auto* object = std::get_if<std::map<std::string, Json>>(&value);
        if (object == nullptr) {
            return nullptr;
        }
        const auto it = object->find(key);
        return it == object->end() ? nullptr : &it->second;
    }
    double number(const std::string& key) const {
        const Json* field = at(key);
        const auto* n = field ? std::get_if<double>(&field->value) : nullptr;
        return n ? *n : 0;
    }
    std::string text(const std::string& key) const {
        const Json* field = at(key);
        const auto* s = field ? std::get_if<std::string>(&field->value) : nullptr;
        return s ? *s : std::string();
    }
    bool flag(const std::string& key) const {
        const Json* field = at(key);
        const auto* b = field ? std::get_if<bool>(&field->value) : nullptr;
        return b && *b;
    }
    const std::vector<Json>* list(const std::string& key) const {
        const Json* field = at(key);
        return field ? std::get_if<std::vector<Json>>(&field->value) : nullptr;
    }
};

class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    std::optional<Json> read() {
        auto value = readValue(0);
        skipBlanks();
        if (!value || m_at != m_text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    static constexpr int kMaxDepth = 256;

    void skipBlanks() {
        while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) != nullptr) {
            ++m_at;
        }
    }
    bool take(char c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeWord(std::string_view word) {
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    std::optional<unsigned> hex4() {
        if (m_at + 4 > m_text.size()) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }
    std::optional<std::string> readString() {
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= m_text.size()) {
                return std::nullopt;
            }
            const char escaped = m_text[m_at++];
            switch (escaped) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) {
                        return std::nullopt;
                    }
                    char32_t c32 = *unit;
                    if (c32 >= 0xD800 && c32 < 0xDC00 && takeWord("\\u")) {
                        const auto low = hex4();
                        if (!low || *low < 0xDC00 || *low >= 0xE000) {
                            return std::nullopt;
                        }
                        c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    appendUtf8(out, c32);
                    break;
                }
                default:
                    out.push_back(escaped);
                    break;
            }
        }
        return std::nullopt;
    }
    std::optional<Json> readValue(int depth) {
        if (depth > kMaxDepth) {
            return std::nullopt;
        }
        skipBlanks();
        if (m_at >= m_text.size()) {
            return std::nullopt;
        }
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            std::map<std::string, Json> object;
            if (take('}')) {
                return Json{std::move(object)};
            }
            do {
                if (!take('"')) {
                    return std::nullopt;
                }
                auto key = readString();
                if (!key || !take(':')) {
                    return std::nullopt;
                }
                auto value = readValue(depth + 1);
                if (!value) {
                    return std::nullopt;
                }
                object[std::move(*key)] = std::move(*value);
            } while (take(','));
            if (!take('}')) {
                return std::nullopt;
            }
            return Json{std::move(object)};
        }
        if (c == '[') {
            ++m_at;
            std::vector<Json> array;
            if (take(']')) {
                return Json{std::move(array)};
            }
            do {
                auto value = readValue(depth + 1);
                if (!value) {
                    return std::nullopt;
                }
                array.push_back(std::move(*value));
            } while (take(','));
            if (!take(']')) {
                return std::nullopt;
            }
            return Json{std::move(array)};
        }
        if (c == '"') {
            ++m_at;
            auto text = readString();
            if (!text) {
                return std::nullopt;
            }
            return Json{std::move(*text)};
        }
        if (takeWord("true")) {
            return Json{true};
        }
        if (takeWord("false")) {
            return Json{false};
        }
        if (takeWord("null")) {
            return Json{nullptr};
        }
        const char* start = m_text.data() + m_at;
        char* end = nullptr;
        // The tree's text ends in a NUL the reader was given: strtod stops there at the latest.
        const double number = std::strtod(start, &end);
        if (end == start) {
            return std::nullopt;
        }
        m_at += static_cast<std::size_t>(end - start);
        return Json{number};
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, kAnswerMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct SwayWindows::Window {
    std::uint64_t id = 0;
    std::string title;
    Rect content;
    bool focused = false;
    bool visible = false;
    bool floating = false;
};

std::unique_ptr<SwayWindows> SwayWindows::open(std::string& error, std::string socketPath) {
    if (socketPath.empty()) {
        const char* fromEnvironment = std::getenv("SWAYSOCK");
        if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
            error = "$SWAYSOCK is not set: this is no sway session";
            return nullptr;
        }
        socketPath = fromEnvironment;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        error = "the sway socket's path is too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot reach sway at " + socketPath + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    return std::unique_ptr<SwayWindows>(new SwayWindows(fd));
}

SwayWindows::~SwayWindows() {
    close(m_socket);
}

std::string SwayWindows::ask(std::uint32_t type, const std::string& payload) {
    std::string message(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    if (!writeAll(m_socket, message.data(), message.size())) {
        return {};
    }
    char header[sizeof kMagic + 8];
    if (!readAll(m_socket, header, sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        return {};
    }
    std::uint32_t answerLength = 0;
    std::memcpy(&answerLength, header + sizeof kMagic, 4);
    std::string answer(answerLength, '\0');
    if (!readAll(m_socket, answer.data(), answer.size())) {
        return {};
    }
    return answer;
}

std::vector<SwayWindows::Window> SwayWindows::windows() {
    std::vector<Window> found;
    const std::string tree = ask(kGetTree, {});
    const auto root = JsonReader(tree).read();
    if (!root) {
        return found;
    }
    // A window is a container with a program in it: an app_id (Wayland) or an X window.
    const auto walk = [&found](const auto& self, const Json& node, bool floating) -> void {
        const bool hasProgram = node.at("app_id") != nullptr || node.at("window") != nullptr;
        const auto* children = node.list("nodes");
        const auto* floatingChildren = node.list("floating_nodes");
        if (hasProgram && node.at("pid") != nullptr && (children == nullptr || children->empty())) {
            const Json* rect = node.at("rect");
            const Json* inner = node.at("window_rect");
            if (rect != nullptr) {
                Window window;
                window.id = static_cast<std::uint64_t>(node.number("id"));
                window.title = node.text("name");
                window.content = {
                    static_cast<std::int32_t>(rect->number("x") + (inner ? inner->number("x") : 0)),
                    static_cast<std::int32_t>(rect->number("y") + (inner ? inner->number("y") : 0)),
                    static_cast<std::int32_t>(inner ? inner->number("width")
                                                    : rect->number("width")),
                    static_cast<std::int32_t>(inner ? inner->number("height")
                                                    : rect->number("height"))};
                window.focused = node.flag("focused");
                window.visible = node.flag("visible");
                window.floating = floating;
                found.push_back(std::move(window));
            }
        }
        if (children != nullptr) {
            for (const Json& child : *children) {
                self(self, child, floating);
            }
        }
        if (floatingChildren != nullptr) {
            for (const Json& child : *floatingChildren) {
                self(self, child, true);
            }
        }
    };
    walk(walk, *root, false);
    // In front first: the focused window, then those shown (floating ones above tiled ones),
    // then the rest.
    std::stable_sort(found.begin(), found.end(), [](const Window& a, const Window& b) {
        const auto rank = [](const Window& w) {
            return w.focused ? 0 : w.visible ? (w.floating ? 1 : 2) : 3;
        };
        return rank(a) < rank(b);
    });
    return found;
}

std::vector<TargetWindow> SwayWindows::find(std::string_view titlePart) {
    std::vector<TargetWindow> found;
    for (Window& window : windows()) {
        if (window.title.find(titlePart) != std::string::npos) {
            found.push_back({window.id, std::move(window.title)});
        }
    }
    return found;
}

bool SwayWindows::activate(const TargetWindow& target) {
    const std::string answer = ask(kRunCommand, "[con_id=" + std::to_string(target.id) + "] focus");
    const auto result = JsonReader(answer).read();
    const auto* results = result ? std::get_if<std::vector<Json>>(&result->value) : nullptr;
    if (results == nullptr || results->empty() || !results->front().flag("success")) {
        return false;
    }
    // The focus moves at once; the window is shown where sway put it on its next layout.
    for (int look = 0; look < 100; ++look) {
        for (const Window& window : windows()) {
            if (window.id == target.id && window.focused && window.visible) {
                return true;
            }
        }
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::optional<Rect> SwayWindows::clientArea(const TargetWindow& target) {
    for (const Window& window : windows()) {
        if (window.id == target.id) {
            return window.content;
        }
    }
    return std::nullopt;
}

std::optional<TargetWindow> SwayWindows::windowAt(Point point) {
    for (Window& window : windows()) {
        const Rect& r = window.content;
        if (window.visible && point.x >= r.x && point.x < r.x + r.width && point.y >= r.y &&
            point.y < r.y + r.height) {
            return TargetWindow{window.id, std::move(window.title)};
        }
    }
    return std::nullopt;
}

}  // namespace dolvane
