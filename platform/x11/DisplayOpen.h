#pragma once

#include <string>

namespace dolvane::x11 {

// Why the X display `displayName` (null or empty: $DISPLAY) could not be opened, in the same
// words wherever the program opens a connection of its own.
std::string cannotOpenDisplay(const char* displayName);

// Empty when a connection to the X display `displayName` (null or empty: $DISPLAY) opens; why
// not otherwise. The connection is closed again.
std::string checkDisplay(const char* displayName);

}  // namespace dolvane::x11
