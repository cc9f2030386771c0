#include <windows.h>

#include "GbkCodec.h"

namespace dolvane {

// Script files are code page 936 whatever the system's ANSI code page is. The conversions go
// one character at a time so that invalid bytes and unmappable characters come out as they do
// on Linux (glibc's CP936 through iconv): MultiByteToWideChar's own replacement of an invalid
// sequence differs (it can swallow the byte after a bad lead byte), and WideCharToMultiByte's
// best-fit mapping would write look-alike characters instead of '?'.
//
// Code page 936 also maps its user-defined areas (A140-A7A0, AAA1-AFFE, F8A1-FEFE and a few
// more) to the private-use characters U+E000-U+E864, and U+F8F5 to the byte 0xFF; glibc's CP936
// has no private-use characters at all. They count as invalid and unmappable here too. With
// that, both agree on every one- and two-byte sequence and every BMP character (compared in
// full under Wine, whose table is Windows' own).

namespace {

constexpr UINT kGbk = 936;

bool isAscii(unsigned char b) {
    return b < 0x80;
}

bool isPrivateUse(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// One character of `count` bytes (1 or 2), or nothing when code page 936 has none there.
bool decodeOne(const char* bytes, int count, char16_t& out) {
    wchar_t w[2];
    if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, count, w, 2) != 1 ||
        isPrivateUse(static_cast<char16_t>(w[0]))) {
        return false;
    }
    out = static_cast<char16_t>(w[0]);
    return true;
}

}  // namespace

void appendGbkDecoded(std::string_view bytes, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (isAscii(b)) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        char16_t c = 0;
        if (IsDBCSLeadByteEx(kGbk, b)) {
            // A lead byte cut off by the end, or followed by no trail byte of a character:
            // U+FFFD for it alone, and the next byte starts afresh.
            if (i + 1 < bytes.size() && decodeOne(bytes.data() + i, 2, c)) {
                out.push_back(c);
                i += 2;
                continue;
            }
        } else if (decodeOne(bytes.data() + i, 1, c)) {
            // The euro sign at 0x80 is the only one.
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(u'\uFFFD');
        ++i;
    }
}

std::u16string decodeGbk(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    appendGbkDecoded(bytes, out);
    return out;
}

GbkEncoded encodeGbk(std::u16string_view text) {
    GbkEncoded result;
    result.bytes.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c < 0x80) {
            result.bytes.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A surrogate pair is one character, and one '?'; a lone surrogate is one too.
        std::size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            units = 2;
        }
        char buffer[4];
        BOOL usedDefault = FALSE;
        const int n = (c >= 0xD800 && c <= 0xDFFF) || isPrivateUse(c)
                          ? 0
                          : WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS,
                                                reinterpret_cast<const wchar_t*>(text.data() + i),
                                                static_cast<int>(units), buffer, sizeof buffer,
                                                nullptr, &usedDefault);
        if (n > 0 && !usedDefault) {
            result.bytes.append(buffer, static_cast<std::size_t>(n));
        } else {
            result.bytes.push_back('?');
            ++result.unmappable;
        }
        i += units;
    }
    return result;
}

}  // namespace dolvane
