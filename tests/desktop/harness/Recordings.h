#pragma once

// What the tests of recordings share: driving an input capture as the program does, the end
// mark of a test's input, and the events a saved recording holds.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dolvane {
class InputCapture;
}

namespace dolvane::probe {

// Where a test's input ends: a move here comes after everything the test injected, so once the
// capture has delivered it, everything before it has arrived too. Far from where tests click.
inline constexpr int kEndMarkX = 1201;
inline constexpr int kEndMarkY = 1001;

// Runs the capture's event loop as the program does until `done` holds: dispatch when its
// socket is readable and every dispatchIntervalMs() unless that is -1. False after `timeoutMs`,
// which only keeps a broken capture from hanging the test.
bool pumpUntil(InputCapture& capture, const std::function<bool()>& done, int timeoutMs = 20000);

// The lines of a saved recording (GBK, CR LF), decoded, without its wait lines: the events it
// holds and not their pace, which depends on the machine. The empty line that ends every
// recording stays.
std::vector<std::u16string> recordedEvents(const std::filesystem::path& file);

}  // namespace dolvane::probe
