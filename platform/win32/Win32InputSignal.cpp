#include "Win32InputSignal.h"

#include <map>

namespace dolvane {

namespace {

// Far above the descriptors a C runtime hands out, so that no number is mistaken for one.
constexpr int kFirstNumber = 0x40000000;

std::map<int, Win32InputSignal*>& signalsByNumber() {
    static std::map<int, Win32InputSignal*> signals;
    return signals;
}

}  // namespace

Win32InputSignal::Win32InputSignal() {
    static int next = kFirstNumber;
    m_number = next++;
    signalsByNumber()[m_number] = this;
}

Win32InputSignal::~Win32InputSignal() {
    signalsByNumber().erase(m_number);
}

void Win32InputSignal::raise() {
    if (m_listener) {
        // The listener may stop listening while it runs: the callable lives through the call.
        const std::function<void()> listener = m_listener;
        listener();
    }
}

bool Win32InputSignal::listen(int number, std::function<void()> onRaised) {
    const auto found = signalsByNumber().find(number);
    if (found == signalsByNumber().end()) {
        return false;
    }
    found->second->m_listener = std::move(onRaised);
    return true;
}

void Win32InputSignal::stopListening(int number) {
    const auto found = signalsByNumber().find(number);
    if (found != signalsByNumber().end()) {
        found->second->m_listener = nullptr;
    }
}

}  // namespace dolvane
