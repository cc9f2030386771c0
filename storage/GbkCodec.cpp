#include "GbkCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace dolvane {

namespace {

// glibc's CP936 is GBK plus the euro sign at 0x80, as Windows' code page 936 has it.
constexpr const char* kGbk = "CP936";

class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv_open(") + to + ", " + from +
                                     ") failed: the C library lacks this conversion");
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return m_cd; }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

  private:
    iconv_t m_cd;
};

}  // namespace

void appendGbkDecoded(std::string_view bytes, std::u16string& out) {
    // Plain ASCII is by far the most common case; it needs no conversion.
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
    }
    const std::size_t base = out.size();
    out.resize(base + i);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
              out.begin() + static_cast<std::ptrdiff_t>(base));
    if (i == bytes.size()) {
        return;
    }
    thread_local Iconv cd("UTF-16LE", kGbk);
    cd.reset();
    // iconv writes straight behind the text so far: a GBK byte never makes more than one
    // UTF-16 unit, so the room for the remaining bytes always suffices.
    std::size_t used = out.size();
    out.resize(used + (bytes.size() - i) + 8);
    while (i < bytes.size()) {
        char* in = const_cast<char*>(bytes.data() + i);
        std::size_t inLeft = bytes.size() - i;
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        std::size_t outLeft = (out.size() - used) * sizeof(char16_t);
        const std::size_t before = outLeft;
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        used += (before - outLeft) / sizeof(char16_t);
        i = static_cast<std::size_t>(in - bytes.data());
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() + (bytes.size() - i) + 8);
            continue;
        }
        // EILSEQ: an invalid sequence; EINVAL: a lead byte cut off by the end of the text.
        if (used == out.size()) {
            out.resize(out.size() + 8);
        }
        out[used++] = u'\uFFFD';
        ++i;
        cd.reset();
    }
    out.resize(used);
}

std::u16string decodeGbk(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    appendGbkDecoded(bytes, out);
    return out;
}

namespace {

void encodeRun(std::u16string_view text, GbkEncoded& result) {
    std::size_t i = 0;
    auto asciiRun = [&] {
        while (i < text.size() && text[i] < 0x80) {
            result.bytes.push_back(static_cast<char>(text[i]));
            ++i;
        }
    };
    asciiRun();
    if (i == text.size()) {
        return;
    }
    thread_local Iconv cd(kGbk, "UTF-16LE");
    cd.reset();
    std::string buffer((text.size() - i) * 2 + 16, '\0');
    while (i < text.size()) {
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
        std::size_t inLeft = (text.size() - i) * sizeof(char16_t);
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        result.bytes.append(buffer.data(), buffer.size() - outLeft);
        i = static_cast<std::size_t>(reinterpret_cast<const char16_t*>(in) - text.data());
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // A character GBK lacks, or a lone surrogate: one '?' for the whole character.
        result.bytes.push_back('?');
        ++result.unmappable;
        const char16_t c = text[i];
        ++i;
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 &&
            text[i] <= 0xDFFF) {
            ++i;
        }
        cd.reset();
    }
}

// glibc's converter drops the tag characters U+E0000-E007F without a word; they are
// characters GBK cannot hold like any other.
bool isTag(std::u16string_view text, std::size_t i) {
    return text[i] == 0xDB40 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDC7F;
}

}  // namespace

GbkEncoded encodeGbk(std::u16string_view text) {
    GbkEncoded result;
    result.bytes.reserve(text.size() * 2);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isTag(text, i)) {
            encodeRun(text.substr(start, i - start), result);
            result.bytes.push_back('?');
            ++result.unmappable;
            start = i + 2;
            ++i;
        }
    }
    encodeRun(text.substr(start), result);
    return result;
}

}  // namespace dolvane
