#pragma once

#include <optional>
#include <string_view>

namespace dolvane {

// How a recording writes the desktop's input.
enum class RecordingMode {
    // Moves, and at a release of the left or right button or a key the click or key line.
    Classic,
    // Moves, every press and release of the three buttons, every wheel notch and every key
    // press and release as pressed, each at its own time.
    Precise,
};

// Which moves a recording keeps. The waits stay true in every mode: the time of a dropped
// move counts toward the next line that is written.
enum class MoveMode {
    All,   // every move
    Thin,  // a move once kThinMs or kThinPixels have passed since the last kept one
    Ends,  // only the last position before each press, release, key or the end
};

struct RecordingSettings {
    RecordingMode mode = RecordingMode::Classic;
    MoveMode moves = MoveMode::All;
    // Points count from the window clicked in: a 窗口 line names it before the first click
    // into it, and the points after it are its client area's.
    bool windowRelative = false;

    static constexpr int kThinMs = 15;
    static constexpr int kThinPixels = 8;
};

// "all", "thin", "ends" and back.
std::optional<MoveMode> moveModeFromName(std::string_view name);
const char* moveModeName(MoveMode mode);

}  // namespace dolvane
