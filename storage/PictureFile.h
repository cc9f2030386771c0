#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "GbkCodec.h"
#include "ScreenCapture.h"

namespace dolvane {

// Reads a PNG file (with or without alpha) as 0xAARRGGBB pixels; nullopt with `error` saying
// why when it cannot be read.
std::optional<Picture> loadPicture(const std::filesystem::path& file, std::string& error);

// Writes the pixels (0xAARRGGBB) as a PNG with alpha; false with `error` saying why.
bool savePicture(const std::filesystem::path& file, const Picture& picture, std::string& error);

// The picture `name` of a wait line, found relative to `folder`, the folder of the script.
inline std::optional<Picture> loadScriptPicture(const std::filesystem::path& folder,
                                                const std::u16string& name, std::string& error) {
    return loadPicture(folder / std::filesystem::u8path(toUtf8(name)), error);
}

}  // namespace dolvane
