#pragma once

#include <memory>
#include <string>

#include "WindowTargets.h"

namespace dolvane {

// The windows of sway, through its own socket (the i3 IPC of $SWAYSOCK): the tree's windows
// by title, the focused one first and then those shown, brought to the front with a focus
// command, their content area in layout pixels (the container's place and the window's place
// within it), as the Wayland desktop's moves take them. Wayland tells no program where the
// windows of others are; sway's socket does.
class SwayWindows final : public WindowTargets {
  public:
    // nullptr, with `error` set, when $SWAYSOCK (or `socketPath`) names no sway to ask.
    static std::unique_ptr<SwayWindows> open(std::string& error, std::string socketPath = {});
    ~SwayWindows() override;
    SwayWindows(const SwayWindows&) = delete;
    SwayWindows& operator=(const SwayWindows&) = delete;

    std::vector<TargetWindow> find(std::string_view titlePart) override;
    bool activate(const TargetWindow& window) override;
    std::optional<Rect> clientArea(const TargetWindow& window) override;
    std::optional<TargetWindow> windowAt(Point point) override;

  private:
    explicit SwayWindows(int socket) : m_socket(socket) {}
    struct Window;
    std::vector<Window> windows();
    // One request and its answer; empty when sway did not answer.
    std::string ask(std::uint32_t type, const std::string& payload);

    int m_socket;
};

}  // namespace dolvane
