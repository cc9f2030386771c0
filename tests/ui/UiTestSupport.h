#pragma once

// Shared pieces of the window tests: scripted dialogs, a fake desktop on a real clock, a
// program folder of their own, the controls by their design names, and what the plays did.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QMetaObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "Dialogs.h"
#include "Fakes.h"
#include "ForwardingDesktop.h"
#include "KeyWatch.h"
#include "MainWindow.h"
#include "QtEventLoop.h"
#include "TempDir.h"

namespace dolvane::testing {

// Answers the windows' dialogs from a script and keeps what they showed.
class ScriptedDialogs final : public Dialogs {
  public:
    struct Message {
        QString text;
        QString title;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> messages;
    // Answers of the save dialog in turn; nullopt cancels. With none left it cancels.
    std::deque<std::optional<QString>> saveAnswers;
    std::vector<QString> saveFolders;
    // Runs while a message box would be open.
    std::function<void(const Message&)> onMessage;
    // Runs while the save dialog would be open.
    std::function<void()> onSave;

    void message(const QString& text, const QString& title) override {
        messages.push_back({text, title});
        if (onMessage) {
            onMessage(messages.back());
        }
    }
    // Answers of questions in turn; with none left the question is cancelled.
    std::deque<Answer> answers;
    std::vector<Message> questions;
    Answer ask(const QString& text, const QString& title) override {
        questions.push_back({text, title});
        if (answers.empty()) {
            return Answer::Cancel;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Answers of the text questions in turn; nullopt cancels. With none left the question is
    // cancelled.
    std::deque<std::optional<QString>> textAnswers;
    std::vector<Message> textQuestions;
    std::optional<QString> askText(const QString& text, const QString& title,
                                   const QString& initial) override {
        textQuestions.push_back({text + u'|' + initial, title});
        if (textAnswers.empty()) {
            return std::nullopt;
        }
        const std::optional<QString> answer = textAnswers.front();
        textAnswers.pop_front();
        return answer;
    }
    std::optional<QString> saveFileName(const QString& folder) override {
        saveFolders.push_back(folder);
        if (onSave) {
            onSave();
        }
        if (saveAnswers.empty()) {
            return std::nullopt;
        }
        const bool answered = saveAnswers.front().has_value();
        const QString name = saveAnswers.front().value_or(QString());
        saveAnswers.pop_front();
        return answered ? std::optional<QString>(name) : std::nullopt;
    }
};

// The fake desktop on the real monotonic clock, so waits inside the window's event loop end.
// A sleep is recorded and returns at once. `onMove` runs after each move, inside the play.
class ClockedDesktop final : public FakeDesktop {
  public:
    std::function<void()> onMove;

    std::uint64_t nowNs() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    }
    bool moveTo(Point to) override {
        const bool moved = FakeDesktop::moveTo(to);
        if (onMove) {
            onMove();
        }
        return moved;
    }
};

// Key presses handed over by the test; the hotkey watch asks for them on its timer.
class FakeKeyWatch final : public KeyWatch {
  public:
    std::vector<int> pending;
    std::vector<int> takePresses() override { return std::exchange(pending, {}); }
    int pollFd() const override { return -1; }
};

// A design name (DesignNames.h) as the objectName the widgets carry.
inline QString designName(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// What the window's plays did: the deepest nesting of plays and every title the window
// showed, in order. The depth is looked at on each change of the title, on a timer while the
// watch lives, and whenever look() is called (from inside a play, say).
class PlayWatch {
  public:
    explicit PlayWatch(MainWindow& window) : titles{window.windowTitle()}, m_window(window) {
        QObject::connect(&window, &QWidget::windowTitleChanged, &m_timer,
                         [this](const QString& title) {
                             if (titles.constLast() != title) {
                                 titles << title;
                             }
                             look();
                         });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(20);
    }
    void look() { deepest = std::max(deepest, m_window.player().depth()); }

    QStringList titles;
    int deepest = 0;

  private:
    MainWindow& m_window;
    QTimer m_timer;
};

// Waits until everything already queued on the event loop has run and no play runs: a marker
// queued now runs after any play queued before it has begun. False after `timeoutMs`.
// The core as the program's main builds it for the window, on a test's desktop; the window
// is made on it (window()), and goes before it.
struct WindowCore {
    QtEventLoop loop;
    QtSettingsStore settings;
    AppCore core;
    WindowCore(Desktop& desktop, InputCapture& capture, const std::filesystem::path& folder,
               KeyWatch* keys = nullptr, PointerWatch* pointer = nullptr)
        : core({desktop, capture, keys, loop, &settings, pointer}, folder) {}
};

inline bool settled(MainWindow& window, int timeoutMs = 10000) {
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        &window, [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *reached && window.player().depth() == 0; }, timeoutMs);
}

// The texts of a list box's rows, read through its model as the view shows them.
inline QString itemText(const QAbstractItemView* list, int row) {
    return list->model()->data(list->model()->index(row, 0)).toString();
}

inline QStringList listItems(const QAbstractItemView* list) {
    QStringList items;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        items << itemText(list, i);
    }
    return items;
}

inline void selectRow(QAbstractItemView* list, int row) {
    list->setCurrentIndex(list->model()->index(row, 0));
}

// Script files are GBK on disk; tests write them from UTF-8 literals.
std::string gbkBytes(const QString& text);

// Forwards to a real desktop and keeps every cursor move. `onMove` runs after each move and
// `onSleep` before each sleep of a play, both inside the play.
class SpyDesktop final : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    std::vector<Point> moves;
    std::function<void()> onMove;
    std::function<void()> onSleep;

    bool moveTo(Point to) override {
        moves.push_back(to);
        const bool ok = m_inner.moveTo(to);
        if (onMove) {
            onMove();
        }
        return ok;
    }
    void sleepUntil(std::uint64_t deadlineNs) override {
        if (onSleep) {
            onSleep();
        }
        m_inner.sleepUntil(deadlineNs);
    }
};

// Openbox for the length of a test: a window manager places, frames and focuses the windows as
// on a user's desktop.
class WindowManager {
  public:
    WindowManager() {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

  private:
    pid_t m_pid = -1;
};

}  // namespace dolvane::testing
