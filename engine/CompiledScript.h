#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "LineAction.h"

namespace dolvane {

// The lines of a script compiled once, when they are added: what each does, in the order of the
// lines (a line's index is its number less one, for the messages that name it). The list that
// holds the texts keeps it in step with them, so a play that takes each line by its index when
// its turn comes finds the line that is there at that moment, compiled already.
//
// A line that moves, clicks, waits, presses, holds or turns takes 16 bytes; one that types or
// waits on the screen keeps its whole LineAction aside. A million-line recording costs 16 MB.
class CompiledScript {
  public:
    // One line as the player takes it. What the fields hold depends on `does` (and `idle`):
    //   MoveTo: x, y;  Click, PressButton, ReleaseButton: button;  TurnWheel: axis, notches;
    //   HoldKey, ReleaseKey: key;  Wait (and a wait that waits nothing): count when hasCount;
    //   Type, WaitOnScreen and the lines that do not play as written: detail().
    struct Line {
        LineAction::Does does = LineAction::Does::Nothing;
        LineAction::Idle idle = LineAction::Idle::NotALine;
        ScriptLineKind kind = ScriptLineKind::Ignored;
        std::uint8_t small = 0;   // MouseButton, WheelAxis, Key or hasCount, by kind
        std::int32_t first = 0;   // x, notches or count
        std::int32_t second = 0;  // y
        std::uint32_t detail = kNoDetail;

        Point point() const { return {first, second}; }
        MouseButton button() const { return static_cast<MouseButton>(small); }
        WheelAxis axis() const { return static_cast<WheelAxis>(small); }
        Key key() const { return small; }
        bool hasCount() const { return small != 0; }
        std::int32_t count() const { return first; }
    };
    static constexpr std::uint32_t kNoDetail = 0xFFFFFFFFu;

    void add(std::u16string_view text);
    // An index outside the script removes nothing.
    void removeAt(std::size_t index);
    // An index outside the script changes nothing.
    void replaceAt(std::size_t index, std::u16string_view text);
    void clear();
    std::size_t size() const { return m_lines.size(); }

    const Line& line(std::size_t index) const { return m_lines[index]; }
    // The whole action of a line that has one aside (detail != kNoDetail).
    const LineAction& detail(const Line& line) const { return m_details[line.detail]; }
    // What line `index` does, as lineAction() of its text says it.
    LineAction action(std::size_t index) const;

  private:
    std::vector<Line> m_lines;
    std::vector<LineAction> m_details;
};

}  // namespace dolvane
