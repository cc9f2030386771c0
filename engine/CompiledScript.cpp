/*
 * Keeps a script's compiled lines in two stores that work together: a compact Line for each text
 * line, and a side vector of whole LineActions for lines whose action carries more than a few
 * numbers. add compiles a text with lineAction, then either packs its numbers into the Line
 * according to its kind, or moves the action aside and stores its position in detail. action()
 * unpacks the same fields back. removeAt and replaceAt keep each detail index pointing at its own
 * action, shifting down the indices above any action they erase, so the side vector has no gaps.
 */
#include "CompiledScript.h"

#include <utility>

namespace dolvane {

namespace {

// Whether a line's action carries more than the few numbers a Line holds: keystrokes, a screen
// wait, a window's title, or the reason it does not play.
bool needsDetail(const LineAction& action) {
    return action.does == LineAction::Does::Type || action.does == LineAction::Does::WaitOnScreen ||
           action.does == LineAction::Does::FollowWindow ||
           action.idle == LineAction::Idle::BadKeystrokes ||
           action.idle == LineAction::Idle::TooManyKeystrokes ||
           action.idle == LineAction::Idle::BadScreenWait;
}

}  // namespace

void CompiledScript::add(std::u16string_view text) {
    LineAction action = lineAction(text);
    Line line;
    line.does = action.does;
    line.idle = action.idle;
    line.kind = action.kind;
    // A line that needs detail leaves small, first and second unset, because action() returns the
    // stored copy whole.
    if (needsDetail(action)) {
        line.detail = static_cast<std::uint32_t>(m_details.size());
        m_details.push_back(std::move(action));
        m_lines.push_back(line);
        return;
    }
    switch (action.kind) {
        case ScriptLineKind::Position:
            line.first = action.point.x;
            line.second = action.point.y;
            break;
        case ScriptLineKind::Click:
        case ScriptLineKind::ButtonDown:
        case ScriptLineKind::ButtonUp:
            line.small = static_cast<std::uint8_t>(action.button);
            break;
        case ScriptLineKind::Wheel:
        case ScriptLineKind::HorizontalWheel:
            line.small = static_cast<std::uint8_t>(action.axis);
            line.first = action.notches;
            break;
        case ScriptLineKind::KeyHold:
        case ScriptLineKind::KeyRelease:
            line.small = action.key;
            break;
        case ScriptLineKind::Delay:
            // small tells a Delay with no count from one with a count of zero: both leave first at
            // 0, and only the second sets small to 1.
            line.small = action.delayCount.has_value() ? 1 : 0;
            line.first = action.delayCount.value_or(0);
            break;
        default:
            break;
    }
    m_lines.push_back(line);
}

void CompiledScript::removeAt(std::size_t index) {
    if (index >= m_lines.size()) {
        return;
    }
    const std::uint32_t detail = m_lines[index].detail;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(index));
    if (detail == kNoDetail) {
        return;
    }
    m_details.erase(m_details.begin() + static_cast<std::ptrdiff_t>(detail));
    // Each detail stored after the erased one moves down a slot. With details 0, 1 and 2, removing
    // the line that held 1 makes the line that held 2 hold 1.
    for (Line& line : m_lines) {
        if (line.detail != kNoDetail && line.detail > detail) {
            --line.detail;
        }
    }
}

void CompiledScript::replaceAt(std::size_t index, std::u16string_view text) {
    if (index >= m_lines.size()) {
        return;
    }
    // Compiling into a throwaway one-line script reuses add's packing, and its single Line (and
    // single detail, if it has one) is taken from it.
    CompiledScript one;
    one.add(text);
    Line line = one.m_lines.front();
    const std::uint32_t old = m_lines[index].detail;
    // There are four cases. If both the old and the new line need detail, the old slot is
    // overwritten in place and no other index moves. If only the new one needs it, the detail is
    // appended. If only the old one had it, the slot is erased with the same shift as removeAt. If
    // neither does, nothing is done.
    if (line.detail != kNoDetail && old != kNoDetail) {
        m_details[old] = std::move(one.m_details.front());
        line.detail = old;
    } else if (line.detail != kNoDetail) {
        line.detail = static_cast<std::uint32_t>(m_details.size());
        m_details.push_back(std::move(one.m_details.front()));
    } else if (old != kNoDetail) {
        m_details.erase(m_details.begin() + static_cast<std::ptrdiff_t>(old));
        for (Line& other : m_lines) {
            if (other.detail != kNoDetail && other.detail > old) {
                --other.detail;
            }
        }
    }
    // During the shift above, the line at index still holds the erased slot, which is not above
    // old and so is left alone; it is overwritten here.
    m_lines[index] = line;
}

void CompiledScript::clear() {
    // Assigning fresh vectors releases their storage as well as their elements, instead of keeping
    // the capacity.
    m_lines = std::vector<Line>();
    m_details = std::vector<LineAction>();
}

LineAction CompiledScript::action(std::size_t index) const {
    const Line& line = m_lines[index];
    if (line.detail != kNoDetail) {
        return m_details[line.detail];
    }
    LineAction action;
    action.does = line.does;
    action.idle = line.idle;
    action.kind = line.kind;
    switch (line.kind) {
        case ScriptLineKind::Position:
            action.point = line.point();
            break;
        case ScriptLineKind::Click:
        case ScriptLineKind::ButtonDown:
        case ScriptLineKind::ButtonUp:
            action.button = line.button();
            break;
        case ScriptLineKind::Wheel:
        case ScriptLineKind::HorizontalWheel:
            action.axis = line.axis();
            action.notches = line.first;
            break;
        case ScriptLineKind::KeyHold:
        case ScriptLineKind::KeyRelease:
            action.key = line.key();
            break;
        case ScriptLineKind::Delay:
            // Only a Delay that had a count gets one back; otherwise delayCount keeps LineAction's
            // default.
            if (line.hasCount()) {
                action.delayCount = line.count();
            }
            break;
        default:
            break;
    }
    return action;
}

}  // namespace dolvane
