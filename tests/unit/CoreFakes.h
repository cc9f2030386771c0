/*
 * Test doubles for the core's window-facing interfaces, driven entirely by the test. FakeEventLoop
 * keeps posted tasks in a queue and timers and socket watches in maps keyed by name and
 * descriptor; nothing runs until the test calls runPosted or tick, or until its pump advances the
 * shared FakeDesktop clock, logs to the desktop's calls and then drains the queue. FakeView
 * records every call in public fields and answers its questions from queues that cancel once they
 * are empty. MemorySettings keeps values in a map and counts syncs, and PrintTo makes gtest print
 * a Message as readable text.
 */
#pragma once

// A front end for the application core without any window: an event loop the test drives, a
// view that keeps what it was told, a settings store in memory.

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "Fakes.h"
#include "SettingsStore.h"
#include "View.h"

namespace dolvane::messages {

// gtest finds PrintTo by argument-dependent lookup in Message's namespace and uses it in failure
// output. Each UTF-16 unit is encoded on its own, in 1, 2 or 3 bytes by range, so a surrogate pair
// becomes two 3-byte sequences; for example 0xE9 gives 0xC3 then 0xA9.
inline void PrintTo(const Message& message, std::ostream* out) {
    const auto utf8 = [](const std::u16string& text) {
        std::string bytes;
        for (char16_t c : text) {
            if (c < 0x80) {
                bytes += static_cast<char>(c);
            } else if (c < 0x800) {
                bytes += static_cast<char>(0xC0 | (c >> 6));
                bytes += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                bytes += static_cast<char>(0xE0 | (c >> 12));
                bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return bytes;
    };
    *out << "{\"" << utf8(message.text) << "\", \"" << utf8(message.title) << "\"}";
}

}  // namespace dolvane::messages

namespace dolvane::testing {

class FakeEventLoop final : public EventLoop {
  public:
    class FakeTimer final : public Timer {
      public:
        FakeTimer(FakeEventLoop& loop, std::string name, int intervalMs, std::function<void()> tick)
            : m_loop(loop), name(std::move(name)), interval(intervalMs), onTick(std::move(tick)) {
            // this->name is used because the parameter was moved from. The map holds one timer per
            // name, so a second timer with the same name replaces the first in it.
            m_loop.timers[this->name] = this;
        }
        // Erasing on destruction keeps tick and running from reaching a destroyed timer.
        ~FakeTimer() override { m_loop.timers.erase(name); }
        // Starting only sets the flag; the timer fires only when the test calls tick with its
        // name.
        void start() override { running = true; }
        void stop() override { running = false; }
        bool active() const override { return running; }
        void setInterval(int ms) override { interval = ms; }

        FakeEventLoop& m_loop;
        std::string name;
        int interval;
        bool running = false;
        std::function<void()> onTick;
    };

    class FakeWatch final : public SocketWatch {
      public:
        // The handler is only stored under its descriptor; the test calls it from watches to
        // simulate readable data, and the destructor removes it.
        FakeWatch(FakeEventLoop& loop, int fd, std::function<void()> handler) : m_loop(loop) {
            m_loop.watches[fd] = std::move(handler);
            m_fd = fd;
        }
        ~FakeWatch() override { m_loop.watches.erase(m_fd); }

      private:
        FakeEventLoop& m_loop;
        int m_fd;
    };

    // A wait moves the fake clock to its deadline and runs what was posted meanwhile.
    class LoopPump final : public EventPump {
      public:
        explicit LoopPump(FakeEventLoop& loop) : m_loop(loop) {}
        // The clock moves the full maxWaitMs, the call is logged as "pump N" among the desktop's
        // calls, and only then do posted tasks run.
        void pump(std::uint32_t maxWaitMs) override {
            m_loop.m_desktop.now += maxWaitMs;
            m_loop.m_desktop.calls.push_back("pump " + std::to_string(maxWaitMs));
            m_loop.runPosted();
        }

      private:
        FakeEventLoop& m_loop;
    };

    // m_desktop is declared before m_pump, so it is bound by the time LoopPump receives this loop.
    explicit FakeEventLoop(FakeDesktop& desktop) : m_desktop(desktop), m_pump(*this) {}

    // Posting only queues; the task runs later, from runPosted or from a pump.
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                       std::function<void()> onTick) override {
        return std::make_unique<FakeTimer>(*this, name, intervalMs, std::move(onTick));
    }
    std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) override {
        return std::make_unique<FakeWatch>(*this, fd, std::move(onReadable));
    }
    EventPump& pump() override { return m_pump; }

    // Runs what was posted, and what that posts in turn, until nothing is left.
    void runPosted() {
        // The task is moved out and popped before it runs, so one that posts more simply appends
        // to the queue; a task that always posts again keeps this loop from ending.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    // One tick of a running timer.
    void tick(const std::string& name) {
        // Unknown and stopped timers are ignored, and a tick does not reschedule anything.
        auto it = timers.find(name);
        if (it != timers.end() && it->second->running) {
            it->second->onTick();
        }
    }
    bool running(const std::string& name) const {
        auto it = timers.find(name);
        return it != timers.end() && it->second->running;
    }

    std::deque<std::function<void()>> posted;
    std::map<std::string, FakeTimer*> timers;
    std::map<int, std::function<void()>> watches;

  private:
    FakeDesktop& m_desktop;
    LoopPump m_pump;
};

class FakeView final : public View {
  public:
    std::vector<messages::Message> messages;
    std::vector<messages::Message> questions;
    std::deque<Answer> answers;                                    // none left: cancelled
    std::deque<std::optional<std::filesystem::path>> saveAnswers;  // none left: cancelled
    std::vector<std::filesystem::path> saveFolders;
    std::u16string currentTitle = u"Dolvane";
    std::vector<std::u16string> titles;  // every title set, in order
    std::vector<int> markedRows;
    std::vector<int> selectedFileRows;         // every file row selected, in order
    std::vector<std::u16string> runningTexts;  // every running text set, in order
    std::vector<std::u16string> cursorTexts;   // every cursor readout, in order
    std::u16string recordingText;
    std::u16string elapsed;
    bool startEnabled = true;
    bool stopEnabled = false;
    bool shown = true;
    int restores = 0;
    bool lost = false;
    std::function<bool(Point)> ownWindowAt;

    // Runs while a message box would be open.
    std::function<void(const messages::Message&)> onMessage;

    void showMessage(const messages::Message& message) override {
        messages.push_back(message);
        if (onMessage) {
            onMessage(message);
        }
    }
    // Each question is recorded and then answered from the queue in order, with Cancel once it is
    // empty.
    Answer ask(std::u16string_view text, std::u16string_view title) override {
        questions.push_back({std::u16string(text), std::u16string(title)});
        if (answers.empty()) {
            return Answer::Cancel;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::filesystem::path> askSaveFileName(
        const std::filesystem::path& folder) override {
        saveFolders.push_back(folder);
        if (saveAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    // Answers of the text questions in turn; nullopt cancels, none left cancels.
    std::deque<std::optional<std::u16string>> textAnswers;
    std::vector<messages::Message> textQuestions;
    std::optional<std::u16string> askText(std::u16string_view text, std::u16string_view title,
                                          std::u16string_view initial) override {
        // The question text and the initial text are stored joined by '|' in the text field, with
        // the title in its own field.
        textQuestions.push_back(
            {std::u16string(text) + u'|' + std::u16string(initial), std::u16string(title)});
        if (textAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = textAnswers.front();
        textAnswers.pop_front();
        return answer;
    }
    std::vector<std::u16string> countdownTexts;  // every countdown text set, in order
    std::vector<Point> pickedPoints;
    void setCountdownText(std::u16string_view text) override { countdownTexts.emplace_back(text); }
    void showPickedPoint(Point point) override { pickedPoints.push_back(point); }
    std::u16string title() const override { return currentTitle; }
    void setTitle(std::u16string_view title) override {
        currentTitle = title;
        titles.push_back(currentTitle);
    }
    void markPlayingRow(int row) override { markedRows.push_back(row); }
    void selectFileRow(int row) override { selectedFileRows.push_back(row); }
    void setRunningText(std::u16string_view text) override { runningTexts.emplace_back(text); }
    void setCursorText(std::u16string_view text) override { cursorTexts.emplace_back(text); }
    void appendRecordingText(std::u16string_view added) override { recordingText += added; }
    void clearRecordingText() override { recordingText.clear(); }
    void setElapsedText(std::u16string_view text) override { elapsed = text; }
    void enableRecordingButtons(bool start, bool stop) override {
        startEnabled = start;
        stopEnabled = stop;
    }
    bool isShown() const override { return shown; }
    void setShown(bool on) override { shown = on; }
    void restore() override {
        ++restores;
        shown = true;
    }
    // Without ownWindowAt set, no point belongs to the window.
    bool isOwnWindowAt(Point point) const override { return ownWindowAt && ownWindowAt(point); }
    void desktopLost() override { lost = true; }
};

class MemorySettings final : public SettingsStore {
  public:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
    int syncs = 0;
    std::optional<std::string> value(std::string_view key) const override {
        auto it = values.find(key);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    void setValue(std::string_view key, const std::string& value) override {
        // operator[] needs a std::string key, so one is built here.
        values[std::string(key)] = value;
    }
    void sync() override { ++syncs; }
};

}  // namespace dolvane::testing
