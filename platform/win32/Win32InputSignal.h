#pragma once

#include <functional>

namespace dolvane {

// Windows hands a program the desktop's input as window messages, not on a socket. A source of
// such input holds a signal whose number stands in for the socket of the seams
// (KeyWatch::pollFd(), PointerWatch::pollFd()); the Windows event loop listens on that number
// and is called back, on the thread's message dispatch, whenever the source raises it.
//
// One thread, like everything else in the program.
class Win32InputSignal {
  public:
    Win32InputSignal();
    ~Win32InputSignal();
    Win32InputSignal(const Win32InputSignal&) = delete;
    Win32InputSignal& operator=(const Win32InputSignal&) = delete;

    // Never negative (a negative pollFd() asks for polling) and no socket's.
    int number() const { return m_number; }
    // Calls the listener, if there is one.
    void raise();

    // `onRaised` is called whenever the signal numbered `number` is raised, until
    // stopListening(); false when no signal has that number. A new listener replaces the last.
    static bool listen(int number, std::function<void()> onRaised);
    // Safe from inside the listener itself, and for a signal that is gone.
    static void stopListening(int number);

  private:
    int m_number;
    std::function<void()> m_listener;
};

}  // namespace dolvane
