#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ScreenCapture.h"

struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace dolvane::wayland {

// The outputs of a compositor and where each lies in its logical layout, the space the user
// and the outputs' scales see, read through xdg-output. Fed by the registry of the connection
// it lives on; every event updates it at once.
class OutputLayout {
  public:
    struct Output {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        // wl_output's transform: 0 unless the output is rotated or flipped.
        std::int32_t transform = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        std::uint32_t name = 0;  // the registry's
    };

    OutputLayout() = default;
    ~OutputLayout() { destroy(); }
    OutputLayout(const OutputLayout&) = delete;
    OutputLayout& operator=(const OutputLayout&) = delete;

    // Binds the global when it is an output or the xdg-output manager; false for any other.
    bool onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);

    // Destroys the proxies, before their connection closes.
    void destroy();

    // Whether the compositor tells the layout (zxdg_output_manager_v1, version 2 or later).
    bool told() const { return m_manager != nullptr; }
    const std::vector<std::unique_ptr<Output>>& outputs() const { return m_outputs; }
    // The outputs' bounding box; nullopt while no output has a size.
    std::optional<Rect> bounds() const;

  private:
    void follow(Output& output);

    zxdg_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

}  // namespace dolvane::wayland
