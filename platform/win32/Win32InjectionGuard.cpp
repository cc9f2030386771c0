#include "Win32InjectionGuard.h"

#include <array>
#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "Win32Api.h"
#include "Win32Input.h"

namespace dolvane {

struct Win32InjectionGuard::Page {
    // Nonzero: the virtual key is down through this process.
    std::atomic<std::uint8_t> keys[256];
    // MOUSEEVENTF_*DOWN flags of the buttons down through this process.
    std::atomic<std::uint32_t> buttons;
};

namespace {

constexpr wchar_t kWatcherProgram[] = L"dolvane-guard.exe";
// The watcher ends as soon as it sees the goodbye; the bound only keeps a watcher that cannot
// run (a debugger holds it) from holding up this process's end.
constexpr DWORD kWatcherEndWaitMs = 2000;

std::wstring programBesideThisOne(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

HANDLE inheritableCopy(HANDLE handle, DWORD access) {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    return DuplicateHandle(self, handle, self, &copy, access, TRUE, 0) ? copy : nullptr;
}

// Starts `commandLine` with no handle of this process but `handles`, no console, no standard
// handles, and the system folder as its current folder (a process's current folder cannot be
// deleted while it runs). Null when it could not.
HANDLE startWatcher(const std::wstring& program, std::wstring commandLine,
                    std::array<HANDLE, 3> handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listMemory(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    const bool listInitialized = size != 0 && InitializeProcThreadAttributeList(list, 1, 0, &size);
    // Without the list the watcher inherits every inheritable handle too; it still ends with
    // this process, so that costs nothing lasting.
    const bool listed = listInitialized &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  handles.data(), sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = listed ? sizeof startup : sizeof startup.StartupInfo;
    // No busy cursor while the watcher starts: it never shows a window.
    startup.StartupInfo.dwFlags = STARTF_FORCEOFFFEEDBACK | STARTF_USESTDHANDLES;
    startup.lpAttributeList = listed ? list : nullptr;
    wchar_t systemFolder[MAX_PATH];
    const UINT folderLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
    const DWORD flags =
        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const wchar_t* folder = folderLength > 0 && folderLength < MAX_PATH ? systemFolder : nullptr;
    PROCESS_INFORMATION info{};
    const auto create = [&](DWORD extraFlags) {
        return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              flags | extraFlags, nullptr, folder, &startup.StartupInfo, &info);
    };
    // Out of this process's job where the job allows it: a job that ends its processes when
    // it is closed would end the watcher with the player.
    BOOL started = create(CREATE_BREAKAWAY_FROM_JOB);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED) {
        started = create(0);
    }
    if (listInitialized) {
        DeleteProcThreadAttributeList(list);
    }
    if (!started) {
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

}  // namespace

Win32InjectionGuard::~Win32InjectionGuard() {
    if (m_watcher != nullptr) {
        SetEvent(m_goodbye);
        WaitForSingleObject(m_watcher, kWatcherEndWaitMs);
        CloseHandle(m_watcher);
    }
    if (m_goodbye != nullptr) {
        CloseHandle(m_goodbye);
    }
    if (m_page != nullptr) {
        UnmapViewOfFile(m_page);
    }
    if (m_mapping != nullptr) {
        CloseHandle(m_mapping);
    }
}

void Win32InjectionGuard::markKey(std::uint8_t virtualKey, bool held) {
    if (held ? start() : m_page != nullptr) {
        m_page->keys[virtualKey].store(held ? 1 : 0, std::memory_order_relaxed);
    }
}

void Win32InjectionGuard::markButtons(std::uint32_t downFlags) {
    if (downFlags != 0 ? start() : m_page != nullptr) {
        m_page->buttons.store(downFlags, std::memory_order_relaxed);
    }
}

void Win32InjectionGuard::pressing(HeldInput::Device device, unsigned code) {
    if (device == HeldInput::Device::Key) {
        markKey(static_cast<std::uint8_t>(code), true);
    } else {
        const std::uint32_t marked =
            m_page != nullptr ? m_page->buttons.load(std::memory_order_relaxed) : 0;
        markButtons(marked | code);
    }
}

void Win32InjectionGuard::released(HeldInput::Device device, unsigned code) {
    if (device == HeldInput::Device::Key) {
        markKey(static_cast<std::uint8_t>(code), false);
    } else if (m_page != nullptr) {
        markButtons(m_page->buttons.load(std::memory_order_relaxed) & ~code);
    }
}

bool Win32InjectionGuard::watcherGone() {
    const std::uint64_t now = GetTickCount64();
    if (now - m_lookedAtMs < kLookIntervalMs) {
        return false;
    }
    m_lookedAtMs = now;
    if (WaitForSingleObject(m_watcher, 0) != WAIT_OBJECT_0) {
        return false;
    }
    CloseHandle(m_watcher);
    m_watcher = nullptr;
    return true;
}

void Win32InjectionGuard::keepAlive() {
    if (m_watcher != nullptr && watcherGone()) {
        start();
    }
}

bool Win32InjectionGuard::start() {
    if (m_watcher != nullptr && !watcherGone()) {
        return true;
    }
    if (m_startFailed) {
        return false;
    }
    m_startFailed = true;
    if (m_mapping == nullptr) {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(Page), nullptr);
        if (m_mapping == nullptr) {
            return false;
        }
        // A new mapping of the paging file starts zeroed: nothing held. A watcher started
        // after one ended reads the same page, with every mark made so far.
        m_page = static_cast<Page*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, sizeof(Page)));
    }
    if (m_goodbye == nullptr) {
        m_goodbye = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (m_page == nullptr || m_goodbye == nullptr) {
        return false;
    }
    // The watcher gets copies that can do no more than it needs: wait for this process, read
    // the page, wait for the goodbye.
    const std::array<HANDLE, 3> handles{
        inheritableCopy(GetCurrentProcess(), SYNCHRONIZE),
        inheritableCopy(m_mapping, FILE_MAP_READ),
        inheritableCopy(m_goodbye, SYNCHRONIZE),
    };
    const std::wstring program = programBesideThisOne(kWatcherProgram);
    if (!program.empty() && handles[0] != nullptr && handles[1] != nullptr &&
        handles[2] != nullptr) {
        std::wstring commandLine = L"\"" + program + L"\"";
        for (HANDLE handle : handles) {
            commandLine += L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
        }
        m_watcher = startWatcher(program, std::move(commandLine), handles);
    }
    for (HANDLE handle : handles) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    m_lookedAtMs = GetTickCount64();
    m_startFailed = m_watcher == nullptr;
    return !m_startFailed;
}

int runInjectionWatcher(const wchar_t* commandLine) {
    std::array<HANDLE, 3> handles{};
    const wchar_t* at = commandLine != nullptr ? commandLine : L"";
    for (HANDLE& handle : handles) {
        wchar_t* end = nullptr;
        const unsigned long long value = std::wcstoull(at, &end, 10);
        if (end == at) {
            return 2;
        }
        handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
        at = end;
    }
    const auto [parent, mapping, goodbye] = handles;
    const auto* page = static_cast<const Win32InjectionGuard::Page*>(
        MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(Win32InjectionGuard::Page)));
    if (page == nullptr) {
        return 2;
    }
    // The goodbye first: a player that said goodbye and then ended has released everything.
    const HANDLE waits[] = {goodbye, parent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        return 0;
    }
    std::vector<INPUT> releases;
    for (unsigned key = 1; key < 256; ++key) {
        if (page->keys[key].load(std::memory_order_relaxed) != 0) {
            releases.push_back(keyInput(static_cast<std::uint8_t>(key), true));
        }
    }
    const std::uint32_t buttons = page->buttons.load(std::memory_order_relaxed);
    for (const DWORD down : kButtonDownFlags) {
        if (buttons & down) {
            INPUT up{};
            up.type = INPUT_MOUSE;
            up.mi.dwFlags = down << 1;
            releases.push_back(up);
        }
    }
    if (!releases.empty()) {
        SendInput(UINT(releases.size()), releases.data(), sizeof(INPUT));
    }
    return 0;
}

}  // namespace dolvane
