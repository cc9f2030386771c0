#include "Win32InputCapture.h"

#include <cmath>

#include "SystemHook.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

// The hook's positions come as floats of whole pixels.
Point pointAt(float x, float y) {
    return {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

// The hook's button numbers: 1 left, 2 right, 4 middle.
MouseButton buttonOf(std::int16_t button) {
    switch (button) {
        case 2:
            return MouseButton::Right;
        case 4:
            return MouseButton::Middle;
        default:
            return MouseButton::Left;
    }
}

bool isSystemKeyMessage(std::uint32_t message) {
    return message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

}  // namespace

Win32InputCapture::Win32InputCapture(HookApi& api) : m_api(api) {}

Win32InputCapture::Win32InputCapture(std::unique_ptr<HookApi> api)
    : m_ownedApi(std::move(api)), m_api(*m_ownedApi) {}

Win32InputCapture::~Win32InputCapture() {
    stop();
    if (HookModule::hookApi() == &m_api) {
        HookModule::setHookApi(nullptr);
    }
}

bool Win32InputCapture::start(EventHandler onEvent, LostHandler onLost, std::string& error) {
    if (!running()) {
        HookModule::setHookApi(&m_api);
        if (!m_hook) {
            m_hook = SystemHook::create();
            bind(*m_hook);
        }
        m_hook->installHooks();
        if (HookModule::journalHook == 0) {
            error = m_api.lastError();
            if (error.empty()) {
                error = "the input hook cannot be installed";
            }
            m_hook->removeHooks();
            m_hook.reset();
            return false;
        }
    }
    m_handlers = std::make_shared<const Handlers>(Handlers{std::move(onEvent), std::move(onLost)});
    return true;
}

void Win32InputCapture::stop() {
    // From inside a handler too: the hook instance keeps itself alive until its call returns.
    if (m_hook) {
        m_hook->removeHooks();
        m_hook.reset();
    }
}

bool Win32InputCapture::running() const {
    return m_hook && HookModule::journalHook != 0;
}

void Win32InputCapture::bind(SystemHook& hook) {
    // Every record as it is: wheels with their distance, and system keys as keys, flagged from
    // the record's own message.
    hook.preciseDecoding = true;
    hook.mouseMove = [this](std::int16_t& button, std::int16_t& shift, float& x, float& y) {
        InputEvent event;
        event.kind = InputEvent::Kind::Move;
        event.position = pointAt(x, y);
        event.buttons = static_cast<std::uint8_t>(button);
        event.modifiers = static_cast<std::uint8_t>(shift);
        deliver(event);
    };
    const auto button = [this](InputEvent::Kind kind) {
        return [this, kind](std::int16_t& button, std::int16_t& shift, float& x, float& y) {
            InputEvent event;
            event.kind = kind;
            event.position = pointAt(x, y);
            event.button = buttonOf(button);
            event.modifiers = static_cast<std::uint8_t>(shift);
            deliver(event);
        };
    };
    hook.mouseDown = button(InputEvent::Kind::ButtonDown);
    hook.mouseUp = button(InputEvent::Kind::ButtonUp);
    const auto key = [this](InputEvent::Kind kind) {
        return [this, kind](std::int16_t& keyCode, std::int16_t& shift) {
            InputEvent event;
            event.kind = kind;
            event.key = static_cast<Key>(keyCode & 0xFF);
            event.modifiers = static_cast<std::uint8_t>(shift);
            event.systemKey = m_hook && isSystemKeyMessage(m_hook->eventRecord().message);
            deliver(event);
        };
    };
    hook.keyDown = key(InputEvent::Kind::KeyDown);
    hook.keyUp = key(InputEvent::Kind::KeyUp);
    hook.mouseWheel = [this](std::int32_t delta, bool horizontal, float x, float y) {
        InputEvent event;
        event.kind = InputEvent::Kind::Wheel;
        event.position = pointAt(x, y);
        event.axis = horizontal ? WheelAxis::Horizontal : WheelAxis::Vertical;
        event.wheelDelta = delta;
        event.modifiers = modifiersNow();
        deliver(event);
    };
    hook.captureLost = [this] {
        const std::shared_ptr<const Handlers> handlers = m_handlers;
        if (handlers && handlers->onLost) {
            handlers->onLost();
        }
    };
}

void Win32InputCapture::deliver(const InputEvent& event) {
    if (!m_hook) {
        return;
    }
    InputEvent stamped = event;
    stamped.timeMs = m_hook->eventTime();
    const std::shared_ptr<const Handlers> handlers = m_handlers;
    if (handlers && handlers->onEvent) {
        handlers->onEvent(stamped);
    }
}

std::uint8_t Win32InputCapture::modifiersNow() {
    std::uint8_t mask = 0;
    mask |= m_api.GetAsyncKeyState(vk::kShift) != 0 ? InputEvent::kShift : 0;
    mask |= m_api.GetAsyncKeyState(vk::kControl) != 0 ? InputEvent::kCtrl : 0;
    mask |= m_api.GetAsyncKeyState(vk::kMenu) != 0 ? InputEvent::kAlt : 0;
    return mask;
}

}  // namespace dolvane
