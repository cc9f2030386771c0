#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace dolvane::x11 {

// A helper thread that never takes the process's signals. The kernel hands a signal sent to the
// process to any thread that does not block it; a program that lets SIGINT in only while its
// main thread sleeps (a ppoll with a mask), so that a signal between its last look and the sleep
// still wakes it, would otherwise sleep on while a helper thread took the signal.
template <typename Function>
std::thread signalFreeThread(Function&& function) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // The new thread starts with the mask of the thread that makes it.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread thread(std::forward<Function>(function));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace dolvane::x11
