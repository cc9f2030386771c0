#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "GbkCodec.h"
#include "ScreenCapture.h"

namespace dolvane {

// What the PNG reader of every system checks the same way.
namespace picture_file {

// Larger pictures than any screen are refused before their pixels are allocated.
inline constexpr std::uint32_t kMaxSide = 16384;

// False, with `error` saying why, unless `file` is a regular file.
inline bool isRegularFile(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        return true;
    }
    // A folder is named as the system names it for a file operation.
    error = std::filesystem::is_directory(file, ec) ? "Is a directory"
            : std::filesystem::exists(file, ec)     ? "not a file"
                                                    : "no such file";
    return false;
}

// False, with `error` naming the size, for an empty picture or one past kMaxSide.
inline bool sizeFits(std::uint32_t width, std::uint32_t height, std::string& error) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        error = "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    return true;
}

}  // namespace picture_file

// Reads a PNG file (with or without alpha) as 0xAARRGGBB pixels; nullopt with `error` saying
// why when it cannot be read.
std::optional<Picture> loadPicture(const std::filesystem::path& file, std::string& error);

// Writes the pixels (0xAARRGGBB) as a PNG with alpha; false with `error` saying why.
bool savePicture(const std::filesystem::path& file, const Picture& picture, std::string& error);

// The picture `name` of a wait line, found relative to `folder`, the folder of the script. A
// "/" in the name separates folders on every system (on Windows, as "\\" does).
inline std::optional<Picture> loadScriptPicture(const std::filesystem::path& folder,
                                                const std::u16string& name, std::string& error) {
    return loadPicture((folder / std::filesystem::u8path(toUtf8(name))).make_preferred(), error);
}

}  // namespace dolvane
