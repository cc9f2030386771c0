#include "OutputLayout.h"

#include <wayland-client.h>

#include <algorithm>
#include <string_view>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace dolvane::wayland {

namespace {

// xdg-output versions before 3 end a burst of changes with xdg_output.done, later ones with
// wl_output.done; every event is taken at once here, so neither is waited for.
void onLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<OutputLayout::Output*>(data);
    output->x = x;
    output->y = y;
}
void onLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* output = static_cast<OutputLayout::Output*>(data);
    output->width = width;
    output->height = height;
}
void onXdgOutputDone(void*, zxdg_output_v1*) {}
void onXdgOutputName(void*, zxdg_output_v1*, const char*) {}
void onXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {
    onLogicalPosition, onLogicalSize, onXdgOutputDone, onXdgOutputName, onXdgOutputDescription};

void onGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    static_cast<OutputLayout::Output*>(data)->transform = transform;
}
void onMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void onOutputDone(void*, wl_output*) {}
void onScale(void*, wl_output*, std::int32_t) {}
void onOutputName(void*, wl_output*, const char*) {}
void onOutputDescription(void*, wl_output*, const char*) {}
// Bound at version 1, yet sway sends wl_output.done to it too: every event has its handler.
const wl_output_listener kOutputListener = {onGeometry, onMode,       onOutputDone,
                                            onScale,    onOutputName, onOutputDescription};

}  // namespace

void OutputLayout::destroy() {
    for (auto& output : m_outputs) {
        if (output->xdgOutput != nullptr) {
            zxdg_output_v1_destroy(output->xdgOutput);
        }
        wl_output_destroy(output->output);
    }
    m_outputs.clear();
    if (m_manager != nullptr) {
        zxdg_output_manager_v1_destroy(m_manager);
        m_manager = nullptr;
    }
}

void OutputLayout::follow(Output& output) {
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_manager, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

bool OutputLayout::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
    const std::string_view iface(interface);
    if (iface == zxdg_output_manager_v1_interface.name) {
        // Version 2 is the first to tell the logical size.
        if (version >= 2 && m_manager == nullptr) {
            m_manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
            for (auto& output : m_outputs) {
                follow(*output);
            }
        }
        return true;
    }
    if (iface == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        if (m_manager != nullptr) {
            follow(*output);
        }
        m_outputs.push_back(std::move(output));
        return true;
    }
    return false;
}

void OutputLayout::onGlobalRemove(std::uint32_t name) {
    std::erase_if(m_outputs, [&](const std::unique_ptr<Output>& output) {
        if (output->name != name) {
            return false;
        }
        if (output->xdgOutput != nullptr) {
            zxdg_output_v1_destroy(output->xdgOutput);
        }
        wl_output_destroy(output->output);
        return true;
    });
}

std::optional<Rect> OutputLayout::bounds() const {
    std::optional<Rect> box;
    for (const auto& output : m_outputs) {
        if (output->width <= 0 || output->height <= 0) {
            continue;
        }
        if (!box) {
            box = Rect{output->x, output->y, output->width, output->height};
            continue;
        }
        const std::int32_t left = std::min(box->x, output->x);
        const std::int32_t top = std::min(box->y, output->y);
        const std::int32_t right = std::max(box->x + box->width, output->x + output->width);
        const std::int32_t bottom = std::max(box->y + box->height, output->y + output->height);
        box = Rect{left, top, right - left, bottom - top};
    }
    return box;
}

}  // namespace dolvane::wayland
