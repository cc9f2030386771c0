#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ScreenCapture.h"

namespace dolvane {

// A screen opened at its first look, by the first colour or picture wait: a play without one
// never opens a connection for it. One that cannot be opened reads nothing, and the waits say
// so as they would without a screen.
class OnDemandScreen final : public ScreenCapture {
  public:
    using Open = std::function<std::unique_ptr<ScreenCapture>(std::string& error)>;
    explicit OnDemandScreen(Open open) : m_open(std::move(open)) {}

    std::optional<Rect> screenArea() override {
        ScreenCapture* screen = opened();
        return screen != nullptr ? screen->screenArea() : std::nullopt;
    }
    std::optional<PixelView> capture(Rect area) override {
        ScreenCapture* screen = opened();
        return screen != nullptr ? screen->capture(area) : std::nullopt;
    }

  private:
    ScreenCapture* opened() {
        if (m_open) {
            std::string error;
            m_screen = std::exchange(m_open, nullptr)(error);
        }
        return m_screen.get();
    }

    Open m_open;
    std::unique_ptr<ScreenCapture> m_screen;
};

}  // namespace dolvane
