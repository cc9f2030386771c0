#include "PictureFile.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "ScriptFiles.h"

namespace dolvane {

namespace {

struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Why what has the mode `mode` is no file to read or write.
std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return systemMessage(EISDIR);
    }
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something";
    return std::string("not a regular file but ") + kind;
}

// A stream on `file` when it is a regular file (or, for writing, a new one); null with `error`
// saying why otherwise. A FIFO or a device is turned away after an open that cannot wait on it
// (O_NONBLOCK: a FIFO with no other end would block for ever), and the check is of what was
// opened, so nothing put in place of the file in between is used.
std::FILE* openRegular(const std::filesystem::path& file, bool write, std::string& error) {
    const int flags = (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0) {
        const int failure = errno;
        struct stat info {};
        // ENXIO: a FIFO that nobody reads refuses a writer that will not wait.
        error = failure == ENXIO && ::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)
                    ? notAFile(info.st_mode)
                    : systemMessage(failure);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = notAFile(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    // Cut only once it is known to be a file: the old picture gives way to the new one.
    if (write && ::ftruncate(fd, 0) != 0) {
        error = systemMessage(errno);
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, write ? "wb" : "rb");
    if (!stream) {
        error = systemMessage(errno);
        ::close(fd);
    }
    return stream;
}

}  // namespace

std::optional<Picture> loadPicture(const std::filesystem::path& file, std::string& error) {
    if (!picture_file::isRegularFile(file, error)) {
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileCloser> stream(openRegular(file, false, error));
    if (!stream) {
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
    std::unique_ptr<std::FILE, FileCloser> stream(openRegular(file, true, error));
    if (!stream) {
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
