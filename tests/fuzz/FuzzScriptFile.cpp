#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Desktop.h"
#include "EventPump.h"
#include "LineList.h"
#include "Player.h"
#include "ScriptFiles.h"

namespace {

using namespace dolvane;

// A desktop whose clock jumps to the end of each wait, so a script of long waits plays in no
// time, and which counts what is held down.
class CountingDesktop final : public Desktop, public EventPump {
  public:
    std::map<int, int> keysDown;
    int buttonsDown = 0;
    std::uint32_t now = 0;
    std::uint64_t nowNs = 0;  // below the millisecond

    bool SetCursorPos(std::int32_t, std::int32_t) override { return true; }
    bool GetCursorPos(Point&) override { return true; }
    void mouse_event(std::uint32_t flags, std::int32_t, std::int32_t, std::uint32_t,
                     std::uintptr_t) override {
        buttonsDown += (flags & (kMouseLeftDown | kMouseRightDown)) ? 1 : 0;
        buttonsDown -= (flags & (kMouseLeftUp | kMouseRightUp)) ? 1 : 0;
    }
    std::int16_t GetAsyncKeyState(int) override { return 0; }
    bool sendKeys(const KeySequence& keys) override {
        for (const KeyStroke& k : keys) {
            keysDown[k.vk] += k.kind == KeyStroke::Kind::Down ? 1
                              : k.kind == KeyStroke::Kind::Up ? -1
                                                              : 0;
        }
        return true;
    }
    std::uint32_t timeGetTime() override { return now; }
    std::uint64_t steadyNanoseconds() override { return std::uint64_t(now) * 1'000'000u + nowNs; }
    void Sleep(std::int32_t ms) override { now += static_cast<std::uint32_t>(ms); }
    void releaseAll() override {}
    bool keybd_event(std::uint8_t, std::uint32_t) override { return true; }
    void pump(std::uint32_t maxWaitMs) override { now += maxWaitMs; }
    void pumpUntil(std::uint64_t deadlineNs, std::uint64_t nowNsGiven) override {
        if (deadlineNs > nowNsGiven) {
            const std::uint64_t step = deadlineNs - nowNsGiven;
            now += static_cast<std::uint32_t>(step / 1'000'000u);
            nowNs += step % 1'000'000u;
            now += static_cast<std::uint32_t>(nowNs / 1'000'000u);
            nowNs %= 1'000'000u;
        }
    }
};

}  // namespace

// Whole script files, from their bytes to the desktop: any file loads and plays to its end,
// and no line leaves a key or a button down.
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
    if (desktop.buttonsDown != 0) {
        __builtin_trap();
    }
    return 0;
}
