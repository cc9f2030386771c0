#pragma once

#include <string>

#include "HookApi.h"

namespace dolvane {

// Stands in for the hook calls when the desktop offers no input capture: every hook is
// refused with the reason, so a recording reports why it cannot start.
class UnavailableHookApi final : public HookApi {
  public:
    explicit UnavailableHookApi(std::string reason) : m_reason(std::move(reason)) {}

    HookHandle SetWindowsHookEx(int, HookProc) override { return 0; }
    bool UnhookWindowsHookEx(HookHandle) override { return false; }
    std::intptr_t CallNextHookEx(HookHandle, int, std::uintptr_t, std::intptr_t) override {
        return 0;
    }
    std::int16_t GetAsyncKeyState(int) override { return 0; }
    std::string lastError() const override { return m_reason; }

  private:
    std::string m_reason;
};

}  // namespace dolvane
