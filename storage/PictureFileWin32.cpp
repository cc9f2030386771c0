/*
 * Reads and writes PNG pictures through WIC on Windows, with the same regular-file and size checks
 * as the other systems and the same 0xAARRGGBB pixels. Each call starts COM on its thread with a
 * ComScope, makes an imaging factory, then chains the WIC calls through one HRESULT, so the first
 * failure skips the later steps and is reported once. Each Com releases its interface when the
 * function returns. Because the ComScope is declared first, it is destroyed last, so COM is
 * uninitialised only after every interface is released.
 */
#include "PictureFile.h"

// WIC, the system's own image codecs: nothing to ship beside the program.
#include <wincodec.h>
#include <windows.h>

#include <cstdio>

namespace dolvane {

namespace {

// Releases a COM interface when it goes.
template <typename T>
class Com {
  public:
    Com() = default;
    ~Com() {
        if (m_p != nullptr) {
            m_p->Release();
        }
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    // Hands the address of the held pointer to a creating call without releasing what is there, so
    // use it only on an empty Com.
    T** out() { return &m_p; }

  private:
    T* m_p = nullptr;
};

// COM on this thread for as long as it lives. A thread that has it already (in either model)
// keeps it as it is.
class ComScope {
  public:
    // CoInitializeEx returns S_FALSE when the thread already has COM in this model, and
    // RPC_E_CHANGED_MODE when it has the other model; only the first counts as success.
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // Only a successful CoInitializeEx, S_OK or S_FALSE alike, must be balanced; after
        // RPC_E_CHANGED_MODE nothing was added, so nothing is undone.
        if (SUCCEEDED(m_result)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT m_result;
};

// The code as eight hex digits, for example E_ACCESSDENIED gives "0x80070005"; the 11 characters
// this produces fit in the 16-byte buffer.
std::string failure(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (error " + code + ")";
}

bool createFactory(Com<IWICImagingFactory>& factory, std::string& error) {
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(factory.out()));
    if (FAILED(result)) {
        error = failure("the system's picture codecs are missing", result);
        return false;
    }
    return true;
}

}  // namespace

std::optional<Picture> loadPicture(const std::filesystem::path& file, std::string& error) {
    if (!picture_file::isRegularFile(file, error)) {
        return std::nullopt;
    }
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!createFactory(factory, error)) {
        return std::nullopt;
    }
    Com<IWICBitmapDecoder> decoder;
    HRESULT result = factory->CreateDecoderFromFilename(
        file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, decoder.out());
    GUID container{};
    // The decoder is chosen by the file's content, not its extension; the container format then
    // tells which codec took it.
    if (SUCCEEDED(result)) {
        result = decoder->GetContainerFormat(&container);
    }
    // As the other systems name a file that may not be read.
    if (result == E_ACCESSDENIED) {
        error = "Permission denied";
        return std::nullopt;
    }
    // The same pictures as on every other system: PNG only.
    if (FAILED(result) || container != GUID_ContainerFormatPng) {
        error = "not a PNG picture";
        return std::nullopt;
    }
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    // A PNG has a single frame, so frame 0 is the whole picture.
    result = decoder->GetFrame(0, frame.out());
    if (SUCCEEDED(result)) {
        result = frame->GetSize(&width, &height);
    }
    if (FAILED(result)) {
        error = failure("not a PNG picture", result);
        return std::nullopt;
    }
    if (!picture_file::sizeFits(width, height, error)) {
        return std::nullopt;
    }
    // Straight (not premultiplied) BGRA: 0xAARRGGBB words on little-endian Windows.
    Com<IWICBitmapSource> converted;
    result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.out());
    Picture picture;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    // The buffer holds width*height words; CopyPixels gets a stride of width*4 bytes. At the
    // 16384x16384 limit that is 2^30 bytes, which fits in a UINT.
    picture.pixels.resize(std::size_t{width} * height);
    if (SUCCEEDED(result)) {
        result =
            converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size() * 4),
                                  reinterpret_cast<BYTE*>(picture.pixels.data()));
    }
    if (FAILED(result)) {
        error = failure("not a PNG picture", result);
        return std::nullopt;
    }
    return picture;
}

bool savePicture(const std::filesystem::path& file, const Picture& picture, std::string& error) {
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!createFactory(factory, error)) {
        return false;
    }
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    HRESULT result = factory->CreateStream(stream.out());
    if (SUCCEEDED(result)) {
        // When the file cannot be opened for writing, the message carries no error code.
        result = stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE);
        if (FAILED(result)) {
            error = "cannot be written";
            return false;
        }
    }
    if (SUCCEEDED(result)) {
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    }
    if (SUCCEEDED(result)) {
        result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(result)) {
        // The encoder's default options come back in `options` and are handed straight to the
        // frame's Initialize.
        result = encoder->CreateNewFrame(frame.out(), options.out());
    }
    if (SUCCEEDED(result)) {
        result = frame->Initialize(options.get());
    }
    if (SUCCEEDED(result)) {
        result =
            frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
    }
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(result)) {
        // SetPixelFormat may replace `format` with the nearest format the encoder accepts, which
        // is why the next check compares it again.
        result = frame->SetPixelFormat(&format);
    }
    if (SUCCEEDED(result) && format != GUID_WICPixelFormat32bppBGRA) {
        // The PNG encoder takes BGRA as it is; another answer would need a conversion.
        error = "the system's PNG encoder refuses 32-bit BGRA pixels";
        return false;
    }
    if (SUCCEEDED(result)) {
        const UINT stride = static_cast<UINT>(picture.width) * 4;
        // For a 100x50 picture, the stride is 400 bytes and the buffer is 20000 bytes.
        result = frame->WritePixels(
            static_cast<UINT>(picture.height), stride, stride * static_cast<UINT>(picture.height),
            reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(picture.pixels.data())));
    }
    if (SUCCEEDED(result)) {
        // The frame must be committed before the encoder; the encoder's Commit finishes the file.
        result = frame->Commit();
    }
    if (SUCCEEDED(result)) {
        result = encoder->Commit();
    }
    // Only the HRESULT of the first failing step reaches the message.
    if (FAILED(result)) {
        error = failure("cannot be written as PNG", result);
        return false;
    }
    return true;
}

}  // namespace dolvane
