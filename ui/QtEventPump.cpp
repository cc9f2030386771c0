#include "QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace dolvane {

namespace {
// A slice never sleeps longer than this, so a stop request made outside the event loop (a
// signal, say) is seen within it.
constexpr std::uint32_t kMaxSliceMs = 1000;
}  // namespace

void QtEventPump::pump(std::uint32_t maxWaitMs) {
    // A timer of our own wakes the dispatcher at the deadline. Precise: the default coarse
    // timers may fire up to 5 % early or late. One per call, so nested waits keep theirs.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::clamp<std::uint32_t>(maxWaitMs, 1, kMaxSliceMs)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace dolvane
