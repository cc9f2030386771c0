#pragma once

#include <functional>

#include "Input.h"
#include "VirtualKeys.h"

namespace dolvane {

// Which input a recording keeps. Replayed, the keys that drive the program itself (F9 plays,
// F5 shows or hides the window, F2 stops the recording, Esc stops plays) and the moves and
// clicks on the program's own windows (the stop button, a menu, the save dialog) would act on
// whatever is at those places then. A dropped event writes nothing; its time goes into the
// wait before the next event that is kept.
struct RecordFilter {
    // Whether a point of the screen lies on one of the program's own windows; none when unset.
    std::function<bool(Point at)> isOwnWindowAt;

    bool keepsKey(Key key) const {
        return key != vk::kF9 && key != vk::kF5 && key != vk::kF2 && key != vk::kEscape;
    }
    bool keepsPointerAt(Point at) const { return !isOwnWindowAt || !isOwnWindowAt(at); }
};

}  // namespace dolvane
