#include "PlayRegistryWin32.h"

#include <windows.h>
// The process list; it needs <windows.h> before it.
#include <tlhelp32.h>

#include <vector>

namespace dolvane {

namespace {

// "Local\": the namespace of this logon session, so another user's plays stay out of reach.
std::wstring runningName(DWORD pid) {
    return L"Local\\DolvanePlaying-" + std::to_wstring(pid);
}
std::wstring stopName(DWORD pid) {
    return L"Local\\DolvanePlayStop-" + std::to_wstring(pid);
}

void CALLBACK onStopEvent(void* context, BOOLEAN) {
    (*static_cast<std::function<void()>*>(context))();
}

}  // namespace

Win32PlayRegistration::Win32PlayRegistration(std::function<void()> onStop)
    : m_onStop(std::move(onStop)) {
    const DWORD pid = GetCurrentProcessId();
    // Owned from the start: whoever finds the event finds the mutex held.
    m_running = CreateMutexW(nullptr, TRUE, runningName(pid).c_str());
    if (m_running == nullptr) {
        return;
    }
    m_stop = CreateEventW(nullptr, TRUE, FALSE, stopName(pid).c_str());
    if (m_stop != nullptr && !RegisterWaitForSingleObject(&m_wait, m_stop, onStopEvent, &m_onStop,
                                                          INFINITE, WT_EXECUTEONLYONCE)) {
        m_wait = nullptr;
    }
}

Win32PlayRegistration::~Win32PlayRegistration() {
    if (m_wait != nullptr) {
        // Waits for a callback under way, so none runs once this is gone.
        UnregisterWaitEx(m_wait, INVALID_HANDLE_VALUE);
    }
    if (m_stop != nullptr) {
        CloseHandle(m_stop);
    }
    if (m_running != nullptr) {
        // Last: a stop that waits on it learns that the play has ended.
        ReleaseMutex(m_running);
        CloseHandle(m_running);
    }
}

int stopWin32Plays(int waitMs, std::string& error) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        error = "cannot list the processes (error " + std::to_string(GetLastError()) + ")";
        return -1;
    }
    const DWORD self = GetCurrentProcessId();
    std::vector<HANDLE> stopping;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            continue;
        }
        HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, stopName(entry.th32ProcessID).c_str());
        if (stop == nullptr) {
            continue;
        }
        HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, runningName(entry.th32ProcessID).c_str());
        if (running != nullptr && SetEvent(stop)) {
            stopping.push_back(running);
        } else if (running != nullptr) {
            CloseHandle(running);
        }
        CloseHandle(stop);
    }
    CloseHandle(snapshot);
    // Stopped means ended, with everything released: wait for each to let go of its mutex.
    const ULONGLONG start = GetTickCount64();
    for (HANDLE running : stopping) {
        const ULONGLONG elapsed = GetTickCount64() - start;
        const DWORD left = elapsed >= ULONGLONG(waitMs) ? 0 : DWORD(ULONGLONG(waitMs) - elapsed);
        // Ours once it is free (abandoned, when the play ended without letting go): give it back.
        const DWORD waited = WaitForSingleObject(running, left);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            ReleaseMutex(running);
        }
        CloseHandle(running);
    }
    return int(stopping.size());
}

}  // namespace dolvane
