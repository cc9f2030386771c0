#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "RecordFilter.h"
#include "RecordingSettings.h"
#include "SystemHook.h"

namespace dolvane {

// Turns the desktop's input into script lines while a recording runs, and saves them.
//
// Each recorded event is followed by a wait line that carries the time from that event to the
// next one (the last one: to the stop), in 20 ms units, so a replay keeps the pace. The times
// come from the input records' own clock; the units are rounded on the running total, so the
// rounding never adds up over a long recording.
class Recorder {
public:
    enum class State { Ready, Recording, Pending, Saving };

    // `clock`: milliseconds of a monotonic clock (wrapping), for the label and for the stop.
    explicit Recorder(std::function<std::uint32_t()> clock);
    ~Recorder();

    // Installs the hooks and starts recording. False, with the reason, when the desktop's
    // input cannot be captured; nothing is installed then. A recording that was stopped but
    // not saved goes on in the same text.
    bool start(std::string& error);

    // The dingshiqi tick: refreshes the label with the time since the last event.
    void tick();

    void onMouseMove(std::int16_t button, std::int16_t shift, float x, float y);
    void onMouseUp(std::int16_t button, std::int16_t shift, float x, float y);
    void onKeyUp(std::int16_t keyCode, std::int16_t shift);

    // How the next recording writes; a running recording keeps the settings it started with.
    void setSettings(const RecordingSettings& settings) { m_nextSettings = settings; }
    const RecordingSettings& settings() const { return m_nextSettings; }

    // The events of a precise recording.
    void onMouseDown(std::int16_t button, std::int16_t shift, float x, float y);
    void onPreciseMouseUp(std::int16_t button, std::int16_t shift, float x, float y);
    void onWheel(std::int32_t delta, bool horizontal, float x, float y);
    void onKeyDown(std::int16_t keyCode, std::int16_t shift);
    void onPreciseKeyUp(std::int16_t keyCode, std::int16_t shift);

    // Removes the hooks, releases the hook object and closes the text with its last wait
    // line. Nothing happens unless a recording runs.
    void stop();

    enum class SaveOutcome { Saved, NothingToSave, Busy, Cancelled, Failed };
    struct SaveReport {
        SaveOutcome outcome = SaveOutcome::NothingToSave;
        std::filesystem::path file;  // Saved, Failed
        std::string reason;          // Failed
        std::size_t unmappable = 0;  // characters written as '?'
    };
    // The stop sequence: stop, ask for a name (nullopt: cancelled), append the text to that
    // name with ".jb" added unless it ends in ".jb". A cancelled or failed save keeps the
    // recording for the next stop; a stop while the name is asked for does nothing.
    SaveReport stopAndSave(
        const std::function<std::optional<std::filesystem::path>()>& askFileName);
    // The file stopAndSave() writes for the name `chosen`.
    static std::filesystem::path outputFile(const std::filesystem::path& chosen);
    // The same, writing to `file` exactly as named.
    SaveReport stopAndSaveTo(const std::filesystem::path& file);

    void setFilter(RecordFilter filter) { m_filter = std::move(filter); }

    // The capture ended for good while recording (the X server went away, say): the recording
    // holds what came before; the owner should stop and save it. Set again by start().
    bool captureLost() const { return m_captureLost; }
    // Called once when captureLost() becomes true, from inside the hook's call.
    std::function<void()> onCaptureLost;

    State state() const { return m_state; }
    const std::u16string& text() const { return m_text; }
    const std::u16string& label() const { return m_label; }
    // Called after the text or the label changed.
    std::function<void()> onChanged;

private:
    void appendLine(std::u16string_view line);
    // The wait line of the previous event, ending at time `eventTime`.
    void closePreviousEvent(std::uint32_t eventTime);
    void beginEvent();
    void beginEventAt(std::uint32_t time, std::uint32_t local);
    // Binds or unbinds the events that only a precise recording receives.
    void bindPreciseEvents(bool precise);
    // Writes the move held back by move thinning, at its own time, when there is one.
    void flushHeldMove();
    // Whether a move at `x`, `y` and `time` is written now; a move that is not is held back.
    bool keepMove(float x, float y, std::uint32_t time);
    // The position line of a press or release, when the cursor is not where the last line
    // left it.
    // A press or release line of the precise mode, after the position when it moved.
    void writeButtonLine(std::u16string_view keyword, std::int16_t button, float x, float y);
    void writePositionIfMoved(float x, float y);
    void changed();
    void dropTrailingPresses();
    // "坐标:" and the point, as every position line is written.
    static std::u16string positionLine(float x, float y);
    std::uint32_t eventTime();
    SaveReport save(const std::filesystem::path& file);
    // Stops a running recording; a report when there is nothing to save or a save is under way.
    std::optional<SaveReport> stopForSave();

    std::function<std::uint32_t()> m_clock;
    RecordFilter m_filter;
    std::shared_ptr<SystemHook> m_hook;
    State m_state = State::Ready;
    std::u16string m_text;
    std::u16string m_label = u"0";
    bool m_captureLost = false;

    bool m_haveEvent = false;        // an event's wait line is still open
    std::uint32_t m_firstTime = 0;   // record time of the first event of the recording
    std::uint32_t m_lastTime = 0;    // record time of the last event
    std::uint32_t m_lastLocal = 0;   // local clock when the last event was handled
    std::int64_t m_unitsWritten = 0; // 20 ms units written since the first event
    std::uint32_t m_labelStart = 0;  // local clock the label counts from

    RecordingSettings m_nextSettings;
    RecordingSettings m_settings;  // of the running recording
    struct HeldMove {
        float x = 0, y = 0;
        std::uint32_t time = 0;   // on the records' clock
        std::uint32_t local = 0;  // on the local clock, when it was handled
    };
    std::optional<HeldMove> m_heldMove;     // a move thinning has not written yet
    std::optional<HeldMove> m_lastWritten;  // the last position written, and when
    // Where the key presses that came after every other event begin in the text: the keys that
    // stop a recording (F2, Ctrl+C), which a stop takes out again.
    std::optional<std::size_t> m_trailingPresses;
};

}  // namespace dolvane
