#pragma once

#include <string>

struct _XDisplay;

namespace dolvane::x11 {

// What went wrong on a capture connection, as Xlib's handlers found it.
struct ConnectionState {
    bool lost = false;
    int errorCode = 0;  // the first protocol error, 0 while none came
};

// An Xlib connection of the input capture whose failures are noted in its state instead of
// ending the process: Xlib's default handlers exit, and a capture must outlive a dropped
// connection or a protocol error on one. Other connections keep the handlers that were in place
// before.
class CaptureConnection {
  public:
    CaptureConnection() = default;
    CaptureConnection(const CaptureConnection&) = delete;
    CaptureConnection& operator=(const CaptureConnection&) = delete;
    ~CaptureConnection() { close(); }

    // False when the display does not open.
    bool open(const std::string& name);
    void close();

    _XDisplay* display() const { return m_display; }
    bool usable() const { return m_display && !m_state.lost; }
    const ConnectionState& state() const { return m_state; }

  private:
    _XDisplay* m_display = nullptr;
    ConnectionState m_state;
};

// The server's words for a protocol error code.
std::string errorText(_XDisplay* display, int code);

// Whether the server has the RECORD extension.
bool hasRecord(_XDisplay* display);

}  // namespace dolvane::x11
