#include <cstddef>
#include <cstdint>
#include <string>

#include "GbkCodec.h"
#include "ScriptFiles.h"

// The file decoder: any bytes decode, and text that GBK can hold survives a write and a read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = dolvane::decodeGbk(bytes);
    dolvane::splitScriptLines(text);
    const dolvane::GbkEncoded encoded = dolvane::encodeGbk(text);
    if (text.find(u'\uFFFD') == std::u16string::npos && encoded.unmappable == 0 &&
        dolvane::decodeGbk(encoded.bytes) != text) {
        __builtin_trap();
    }
    return 0;
}
