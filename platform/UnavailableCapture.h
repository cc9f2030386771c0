#pragma once

#include <string>

#include "InputCapture.h"

namespace dolvane {

// Stands in for the capture when the desktop offers none: every start is refused with the
// reason, so a recording says why it cannot start while play and editing still work.
class UnavailableCapture final : public InputCapture {
  public:
    explicit UnavailableCapture(std::string reason) : m_reason(std::move(reason)) {}

    bool start(EventHandler, LostHandler, std::string& error) override {
        error = m_reason;
        return false;
    }
    void stop() override {}
    bool running() const override { return false; }

  private:
    std::string m_reason;
};

}  // namespace dolvane
