#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "Desktop.h"
#include "EventPump.h"
#include "HeldInput.h"
#include "LineList.h"
#include "Player.h"
#include "ScriptFiles.h"
#include "VirtualKeys.h"

namespace {

using namespace dolvane;

// A desktop whose clock jumps to the end of each wait, so a script of long waits plays in no
// time, and which counts what is held down. It tells the held-input ledger of its holds, as a
// back-end does, with virtual keys for codes.
class CountingDesktop final : public Desktop, public EventPump {
  public:
    CountingDesktop() = default;
    CountingDesktop(const CountingDesktop&) = delete;
    CountingDesktop& operator=(const CountingDesktop&) = delete;
    ~CountingDesktop() override { HeldInput::process().forget(this); }

    std::map<int, int> keysDown;
    std::map<int, int> heldKeys;
    // A second press of a button that is down leaves it down once, as on every desktop.
    std::map<MouseButton, int> buttonsDown;
    std::uint64_t clockNs = 0;

    bool moveTo(Point) override { return true; }
    std::optional<Point> pointerPosition() override { return Point{}; }
    static Key virtualKey(MouseButton button) {
        return button == MouseButton::Left    ? vk::kLButton
               : button == MouseButton::Right ? vk::kRButton
                                              : vk::kMButton;
    }
    bool pressButton(MouseButton button) override {
        HeldInput::process().pressing(this, HeldInput::Device::Button, virtualKey(button),
                                      virtualKey(button));
        buttonsDown[button] = 1;
        return true;
    }
    bool releaseButton(MouseButton button) override {
        buttonsDown[button] = 0;
        HeldInput::process().released(this, HeldInput::Device::Button, virtualKey(button));
        return true;
    }
    bool turnWheel(WheelAxis, std::int32_t, const StopCheck&) override { return true; }
    bool holdKey(Key key) override {
        HeldInput::process().pressing(this, HeldInput::Device::Key, key, key);
        heldKeys[key] = 1;
        return true;
    }
    bool releaseKey(Key key) override {
        heldKeys[key] = 0;
        HeldInput::process().released(this, HeldInput::Device::Key, key);
        return true;
    }
    bool typeKeys(const KeySequence& keys, const StopCheck&) override {
        for (const KeyStroke& k : keys) {
            keysDown[k.vk] += k.kind == KeyStroke::Kind::Down ? 1
                              : k.kind == KeyStroke::Kind::Up ? -1
                                                              : 0;
        }
        return true;
    }
    KeyState keyState(Key) override { return {}; }
    std::uint64_t nowNs() override { return clockNs; }
    void sleepUntil(std::uint64_t deadlineNs) override { clockNs = std::max(clockNs, deadlineNs); }
    void releaseAll() override {}
    void pump(std::uint32_t maxWaitMs) override {
        clockNs += std::uint64_t(maxWaitMs) * 1'000'000u;
    }
    void pumpUntil(std::uint64_t deadlineNs, std::uint64_t) override {
        clockNs = std::max(clockNs, deadlineNs);
    }
};

}  // namespace

// Whole script files, from their bytes to the desktop: any file loads and plays to its end,
// and no line leaves a key or a button down, held ones included.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("dolvane-fuzz-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    VectorLineList lines;
    loadScriptFile(file, lines);
    CountingDesktop desktop;
    ScriptPlayer player(desktop, desktop);
    player.run(lines);
    for (const auto& [key, count] : desktop.keysDown) {
        if (count != 0) {
            __builtin_trap();
        }
    }
    for (const auto& [key, held] : desktop.heldKeys) {
        if (held != 0) {
            __builtin_trap();
        }
    }
    for (const auto& [button, down] : desktop.buttonsDown) {
        if (down != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
