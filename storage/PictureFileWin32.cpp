#include "PictureFile.h"

namespace dolvane {

std::optional<Picture> loadPicture(const std::filesystem::path&, std::string& error) {
    error = "pictures cannot be read on this system yet";
    return std::nullopt;
}

bool savePicture(const std::filesystem::path&, const Picture&, std::string& error) {
    error = "pictures cannot be written on this system yet";
    return false;
}

}  // namespace dolvane
