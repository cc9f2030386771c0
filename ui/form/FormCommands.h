#pragma once

#include <functional>
#include <string>

#include "Form.h"

namespace dolvane {

class AppCore;

namespace form {

// Runs what a button or a menu item of the form asks of the core. textOf gives the text that a
// control of that design name holds now (the X and Y boxes, the key text).
void runCommand(AppCore& core, Command command,
                const std::function<std::u16string(const char* designName)>& textOf);

}  // namespace form
}  // namespace dolvane
