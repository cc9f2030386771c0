#pragma once

#include <functional>
#include <memory>
#include <string>

#include "EventPump.h"

namespace dolvane {

// A repeating timer of the front end's event loop.
class Timer {
  public:
    virtual ~Timer() = default;
    // Starts counting; a timer that already runs keeps its countdown.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    // Takes effect at the next start.
    virtual void setInterval(int ms) = 0;
};

// Calls its handler whenever a socket becomes readable, until it is destroyed. Destroying it
// from inside its own handler is safe.
class SocketWatch {
  public:
    virtual ~SocketWatch() = default;
};

// What the application core needs of a front end's event loop. Everything runs on its one
// thread: handlers, timers and queued tasks never overlap, except that the player's waits
// (pump()) dispatch them.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Runs `task` once the caller has returned to the loop.
    virtual void post(std::function<void()> task) = 0;
    // A timer named `name` (the front end may show it to its tests) that calls `onTick` every
    // `intervalMs` once started.
    virtual std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                               std::function<void()> onTick) = 0;
    virtual std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) = 0;
    // What a player's wait does with its time.
    virtual EventPump& pump() = 0;
};

}  // namespace dolvane
