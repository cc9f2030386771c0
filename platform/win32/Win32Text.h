#pragma once

#include <string>

namespace dolvane {

// The system's message for a GetLastError() code, in UTF-8, without the trailing line end.
std::string Win32ErrorText(unsigned long code);

}  // namespace dolvane
