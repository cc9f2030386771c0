#pragma once

struct _XDisplay;

namespace dolvane::x11 {

// Xlib's process-wide I/O error handler prints ("X connection to :0 broken") before the
// connection's exit handler runs. The desktop, the key watch and the capture each notice a
// lost connection through an exit handler of their own that only sets a flag, and say what was
// lost in their own words: their connections are registered here, and the one shared handler
// stays quiet for them. Connections of anyone else keep the handler that was in place.
// One handler for every owner: owners that each chained to "the handler before mine" formed a
// loop once they were created in another order, and a lost connection then hung the program.
// SIGPIPE is ignored from the first registration on, unless something handles it already.
void quietOnConnectionLoss(_XDisplay* display);
// quietOnConnectionLoss(), and an exit handler that sets `*lost` once the connection breaks:
// Xlib then returns from every later call on the display at once instead of ending the process.
void flagConnectionLoss(_XDisplay* display, bool* lost);
// After the display is closed: closing may be what finds the connection lost.
void forgetConnection(_XDisplay* display);

}  // namespace dolvane::x11
