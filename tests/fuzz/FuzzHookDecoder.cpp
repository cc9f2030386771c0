#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HookDecoder.h"
#include "Keystrokes.h"
#include "ScriptLine.h"

// The hook decoder and what the recorder writes from it: any record decodes to an event or to
// nothing, the write-back changes only the key code's byte, and every key line recorded from a
// decoded key parses again into keys that end with nothing held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dolvane;
    EVENTMSG record{};
    std::uint8_t keysDown[32] = {};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    if (size > sizeof record) {
        const std::size_t rest = size - sizeof record;
        std::memcpy(keysDown, data + sizeof record,
                    rest < sizeof keysDown ? rest : sizeof keysDown);
    }
    const DecodedRecord decoded = decodeHookRecord(record, [&](int key) -> std::int16_t {
        return key >= 0 && key < 256 && (keysDown[key / 8] >> (key % 8)) & 1 ? -32768 : 0;
    });
    if (decoded.writeBack) {
        const EVENTMSG back = writeBackRecord(record, decoded.keyCode);
        if ((back.paramL & ~0xFFu) != (record.paramL & ~0xFFu) || back.paramH != record.paramH ||
            back.message != record.message || back.time != record.time) {
            __builtin_trap();
        }
    }
    if (decoded.event == HookEvent::KeyUp) {
        const std::u16string keys = keystrokeTextForKey(decoded.keyCode, decoded.shift);
        if (!keys.empty()) {
            const ParsedLine line = parseScriptLine(u"键盘:" + keys);
            const KeystrokeParse parsed = parseKeystrokes(line.keys.value_or(u""));
            if (line.kind != ScriptLineKind::Keys || !parsed.keys || parsed.keys->empty()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
