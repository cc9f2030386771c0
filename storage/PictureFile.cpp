#include "PictureFile.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace dolvane {

namespace {

struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<Picture> loadPicture(const std::filesystem::path& file, std::string& error) {
    if (!picture_file::isRegularFile(file, error)) {
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) {
        error = "cannot be opened";
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_stdio(&image, stream.get())) {
        error = std::string("not a PNG picture: ") + image.message;
        return std::nullopt;
    }
    if (!picture_file::sizeFits(image.width, image.height, error)) {
        return std::nullopt;
    }
    // BGRA bytes are 0xAARRGGBB words on the little-endian systems the program runs on.
    image.format = PNG_FORMAT_BGRA;
    Picture picture;
    picture.width = static_cast<std::int32_t>(image.width);
    picture.height = static_cast<std::int32_t>(image.height);
    picture.pixels.resize(std::size_t{image.width} * image.height);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        error = std::string("not a PNG picture: ") + image.message;
        return std::nullopt;
    }
    return picture;
}

bool savePicture(const std::filesystem::path& file, const Picture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "wb"));
    if (!stream) {
        error = "cannot be written";
        return false;
    }
    const bool ok =
        png_image_write_to_stdio(&image, stream.get(), 0, picture.pixels.data(), 0, nullptr);
    if (!ok) {
        error = image.message;
    }
    png_image_free(&image);
    if (std::fclose(stream.release()) != 0 && ok) {
        error = "cannot be written";
        return false;
    }
    return ok;
}

}  // namespace dolvane
