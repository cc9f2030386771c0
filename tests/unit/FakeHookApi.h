#pragma once

#include <map>
#include <string>
#include <vector>

#include "HookApi.h"

namespace dolvane::testing {

// The system's hook calls, as a table of installed hooks.
class FakeHookApi : public HookApi {
  public:
    std::map<HookHandle, std::pair<int, HookProc>> installed;
    std::vector<std::string> calls;
    HookHandle next = 100;
    bool refuseJournal = false;
    std::map<int, std::int16_t> keys;

    HookHandle SetWindowsHookEx(int id, HookProc proc) override {
        calls.push_back("set " + std::to_string(id));
        if (id == WH_JOURNALRECORD && refuseJournal) {
            return 0;
        }
        installed[++next] = {id, proc};
        return next;
    }
    bool UnhookWindowsHookEx(HookHandle h) override {
        calls.push_back("unhook " + std::to_string(h));
        return installed.erase(h) > 0;
    }
    std::intptr_t CallNextHookEx(HookHandle h, int code, std::uintptr_t, std::intptr_t) override {
        calls.push_back("next " + std::to_string(h) + " " + std::to_string(code));
        return 42;
    }
    std::int16_t GetAsyncKeyState(int key) override { return keys.count(key) ? keys[key] : 0; }
    std::string lastError() const override { return "refused"; }

    HookProc proc(int id) const {
        for (const auto& [h, entry] : installed) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        return nullptr;
    }
    std::intptr_t journal(EVENTMSG& m, int code = HC_ACTION) {
        return proc(WH_JOURNALRECORD)(code, 0, reinterpret_cast<std::intptr_t>(&m));
    }
    void cancel(std::uint32_t wParam) {
        HookMSG msg;
        msg.message = WM_CANCELJOURNAL;
        proc(WH_GETMESSAGE)(HC_ACTION, wParam, reinterpret_cast<std::intptr_t>(&msg));
    }
};

}  // namespace dolvane::testing
