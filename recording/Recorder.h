#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "InputCapture.h"
#include "RecordFilter.h"
#include "RecordingFile.h"
#include "RecordingSettings.h"
#include "WindowTargets.h"

namespace dolvane {

// Turns the desktop's input into script lines while a recording runs, and saves them.
//
// Until a save has taken it, a recording lives in a file of its own (RecordingFile), written as
// it grows: a recorder killed at any moment leaves it there. A save first puts the whole
// recording there on the disk, then appends it to its target (all or nothing), and only then
// removes that file.
//
// Each recorded event is followed by a wait line that carries the time from that event to the
// next one (the last one: to the stop), in 20 ms units, so a replay keeps the pace. The times
// come from the input events' own clock; the units are rounded on the running total, so the
// rounding never adds up over a long recording.
class Recorder {
  public:
    enum class State { Ready, Recording, Pending, Saving };

    // `capture` delivers the desktop's input while a recording runs; it must outlive the
    // recorder. `clockMs`: milliseconds of a monotonic clock (wrapping), for the label, for the
    // stop and for events that carry no time of their own.
    Recorder(InputCapture& capture, std::function<std::uint32_t()> clockMs);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts the capture and the recording. False, with the capture's reason, when the
    // desktop's input cannot be captured; nothing runs then. A recording that was stopped but
    // not saved goes on in the same text.
    bool start(std::string& error);

    // The dingshiqi tick: refreshes the label with the time since the last event.
    void tick();

    // One event of the desktop's input, as the capture delivers it; ignored unless a recording
    // runs. The classic mode writes a key line at a key's release, with the modifiers its press
    // carried: those held when it typed.
    void onInput(const InputEvent& event);

    // How the next recording writes; a running recording keeps the settings it started with.
    void setSettings(const RecordingSettings& settings) { m_nextSettings = settings; }
    const RecordingSettings& settings() const { return m_nextSettings; }

    // Stops the capture and closes the text with its last wait line. Nothing happens unless a
    // recording runs.
    void stop();

    // NothingToSave: no recording ran; NothingRecorded: one ran and wrote no line (no input
    // reached it, or only what it leaves out), so there is nothing to ask a name for.
    enum class SaveOutcome { Saved, NothingToSave, NothingRecorded, Busy, Cancelled, Failed };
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

    // What a recording of window points finds the window under a click with, asked at its
    // first click; none, or a null answer, records screen points.
    void setWindowTargets(std::function<WindowTargets*()> source) {
        m_windowTargets = std::move(source);
    }

    // The folder of the recording's own file, made with its first line. Without one (tests of
    // the recorder alone) the recording lives in memory until a save makes the file beside the
    // target.
    void setKeepFolder(std::filesystem::path folder) { m_keepFolder = std::move(folder); }
    // Writes the lines recorded since the last call to the recording's file. The owner calls it
    // every few milliseconds while a recording runs; it makes a system call only when there are
    // new lines.
    void keepLines();
    // Makes the recording, closed as a save appends it, the whole of the recording's file, and
    // makes the file in the keep folder when there is none yet: for an owner whose process is
    // ending. It uses no text codec (the recording is held encoded), which may no longer be
    // used then. False, with the file's error(), when it cannot be written.
    bool keepAsItStands();
    // The recording's file: its path is empty while there is none.
    const RecordingFile& keptFile() const { return m_kept; }
    // Whether that file holds the whole recording, closed, on the disk: so after a failed save
    // when it could be written, in its own folder or in a spare one (RecordingFile::
    // spareFolders()). Otherwise it holds at most the lines written as the recording went.
    bool keptWhole() const { return m_keptWhole; }
    // The user gives the recording up: it stops, its file is removed and its text dropped.
    void discard();

    // The capture ended for good while recording (the X server went away, say): the recording
    // holds what came before; the owner should stop and save it. Set again by start().
    bool captureLost() const { return m_captureLost; }
    // Called once when captureLost() becomes true, from inside the capture's call.
    std::function<void()> onCaptureLost;

    State state() const { return m_state; }
    // The recording as its file takes it (GBK, each line ended by CR LF): the one form it is
    // held in, encoded once, line by line, as it is recorded.
    const std::string& encoded() const { return m_bytes; }
    bool empty() const { return m_bytes.empty(); }
    // The recording decoded, made on each call.
    std::u16string text() const;
    const std::u16string& label() const { return m_label; }
    // Called after the text or the label changed.
    std::function<void()> onChanged;

  private:
    void appendLine(std::u16string_view line);
    // The wait line of the previous event, ending at time `eventTime`.
    void closePreviousEvent(std::uint32_t eventTime);
    // A line of the event being handled begins.
    void beginEvent();
    void beginEventAt(std::uint32_t time, std::uint32_t local);
    void onMove(Point at);
    void onClassicButtonUp(MouseButton button, Point at);
    void onClassicKeyUp(Key key, std::uint8_t modifiers);
    // The events of a precise recording.
    void onPreciseButton(bool down, MouseButton button, Point at);
    void onWheel(WheelAxis axis, std::int32_t delta, Point at);
    void onPreciseKey(bool down, Key key);
    void onCaptureLostNotice();
    // Writes the move held back by move thinning, at its own time, when there is one.
    void flushHeldMove();
    // Whether a move to `at` at `time` is written now; a move that is not is held back.
    bool keepMove(Point at, std::uint32_t time);
    // The position line of a press or release, when the cursor is not where the last line
    // left it.
    void writePositionIfMoved(Point at);
    void changed();
    void dropTrailingPresses();
    std::string closedBytes() const;
    // The position line of `at`: on the screen, or in the client area of the window a recording
    // of window points follows.
    std::u16string pointLine(Point at) const;
    // A recording of window points: names the window under `at` in a 窗口 line when it is not
    // the one followed so far, and follows it.
    void followWindowAt(Point at);
    SaveReport save(const std::filesystem::path& file);
    // Puts the whole recording, closed as a save appends it, in its file on the disk. Makes the
    // file when there is none, in the keep folder or else in `fallbackFolder`.
    bool keepAll(const std::filesystem::path& fallbackFolder);
    void forgetKeptFile();
    // Stops a running recording; a report when there is nothing to save or a save is under way.
    std::optional<SaveReport> stopForSave();

    InputCapture& m_capture;
    std::function<std::uint32_t()> m_clock;
    RecordFilter m_filter;
    State m_state = State::Ready;
    std::string m_bytes;
    std::size_t m_unmappable = 0;  // characters of m_bytes written as '?'
    std::u16string m_label = u"0";
    bool m_captureLost = false;

    std::uint32_t m_eventTime = 0;    // the time of the event being handled
    bool m_haveEvent = false;         // an event's wait line is still open
    std::uint32_t m_firstTime = 0;    // event time of the first event of the recording
    std::uint32_t m_lastTime = 0;     // event time of the last event
    std::uint32_t m_lastLocal = 0;    // local clock when the last event was handled
    std::int64_t m_unitsWritten = 0;  // 20 ms units written since the first event
    std::uint32_t m_labelStart = 0;   // local clock the label counts from

    RecordingSettings m_nextSettings;
    RecordingSettings m_settings;  // of the running recording
    struct HeldMove {
        Point at;
        std::uint32_t time = 0;   // on the events' clock
        std::uint32_t local = 0;  // on the local clock, when it was handled
    };
    std::optional<HeldMove> m_heldMove;     // a move thinning has not written yet
    std::optional<HeldMove> m_lastWritten;  // the last position written, and when
    // Where the key presses that came after every other event begin in the text: the keys that
    // stop a recording (F2, Ctrl+C), which a stop takes out again.
    struct TrailingPresses {
        std::size_t bytes = 0;
        std::size_t unmappable = 0;
    };
    std::optional<TrailingPresses> m_trailingPresses;
    // Classic mode: the modifiers of each key's latest press, until its release.
    std::array<std::optional<std::uint8_t>, 256> m_pressModifiers;

    std::function<WindowTargets*()> m_windowTargets;
    std::optional<TargetWindow> m_followed;  // the window the points count from
    Point m_origin;                          // its client area's corner

    std::filesystem::path m_keepFolder;
    RecordingFile m_kept;
    std::size_t m_keptBytes = 0;  // bytes of the recording the file holds
    // The file's end is not the text's (the stop took lines out, a write failed half-way, or
    // the file holds the closed recording): the next write replaces it whole.
    bool m_keptStale = false;
    // The keep folder took no file: not tried again in this recording.
    bool m_keepFailed = false;
    bool m_keptWhole = false;
};

}  // namespace dolvane
