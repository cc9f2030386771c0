#include <cstddef>
#include <cstdint>
#include <string>

#include "Keystrokes.h"
#include "ScriptLine.h"

// Script lines and the number rule: any text parses without a crash, and a line's kind depends
// on its first two characters only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string line(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        line[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const dolvane::ParsedLine parsed = dolvane::parseScriptLine(line);
    if (line.size() >= 2) {
        const dolvane::ParsedLine again = dolvane::parseScriptLine(line.substr(0, 2) + u"xyz");
        if (again.kind != parsed.kind) {
            __builtin_trap();
        }
    }
    dolvane::parseScriptNumber(line);
    if (parsed.kind == dolvane::ScriptLineKind::Keys && parsed.keys) {
        dolvane::parseKeystrokes(*parsed.keys);
    }
    return 0;
}
