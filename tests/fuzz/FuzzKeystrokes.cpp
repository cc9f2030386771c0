#include <cstddef>
#include <cstdint>
#include <string>

#include "Keystrokes.h"

// The keystroke syntax: any text either fails or yields a sequence that leaves no key down.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        // Mostly the syntax's own characters, so the parser's paths are reached often.
        static constexpr char16_t kAlphabet[] = u"+^%~(){}[] 0123456789aAENTRBSF中\r\n";
        text += data[i] < 200 ? kAlphabet[data[i] % (std::size(kAlphabet) - 1)]
                              : static_cast<char16_t>(0xD800 + data[i]);
    }
    const dolvane::KeystrokeParse parsed = dolvane::parseKeystrokes(text);
    if (parsed.keys) {
        int down[256] = {};
        for (const auto& k : *parsed.keys) {
            if (k.kind == dolvane::KeyStroke::Kind::Down) {
                ++down[k.vk];
            } else if (k.kind == dolvane::KeyStroke::Kind::Up) {
                --down[k.vk];
            }
        }
        for (int n : down) {
            if (n != 0) {
                __builtin_trap();
            }
        }
    } else if (parsed.error.empty() || parsed.errorPosition > text.size()) {
        __builtin_trap();
    }
    return 0;
}
