#pragma once

#include <string>
#include <string_view>

namespace dolvane {

// Script files are GBK (code page 936) on every system.

// Bytes that are no GBK character decode to U+FFFD, one for each byte that starts no
// character; the byte after a bad lead byte is decoded afresh.
std::u16string decodeGbk(std::string_view bytes);
// The same, appended to `out`: decoding line after line into one buffer allocates nothing.
void appendGbkDecoded(std::string_view bytes, std::u16string& out);

struct GbkEncoded {
    std::string bytes;
    // Characters that GBK cannot hold; each was written as '?'.
    std::size_t unmappable = 0;
};
GbkEncoded encodeGbk(std::u16string_view text);

// UTF-8 for messages, file names and terminals; lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);
// Whether `bytes` are UTF-8 text as the standard has it: no overlong form, no surrogate, nothing
// past U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view bytes);

}  // namespace dolvane
