/*
 * Turns the keystroke syntax of key lines into a KeySequence of presses, releases and characters,
 * and writes single keys back in that syntax. parseKeystrokes builds a Parser over the text, which
 * walks it once by recursive descent: parseUntil reads items, parseItem takes the + ^ % prefixes
 * and then one key, braced name or group, and every stroke leaves through emit. The first fault is
 * kept and stops the walk, and parse then hands back only the error, so a faulty text yields no
 * strokes. keyForName serves the braces, with several spellings for some keys; keystrokeTextForKey
 * goes the other way for one released key and its modifier mask.
 */
#include "Keystrokes.h"

#include <array>
#include <string>

#include "VirtualKeys.h"

namespace dolvane {

namespace {

// Maps one upper-case braced name to its virtual key; equalsName compares against the name exactly
// as stored here, so every entry must be upper-case ASCII.
struct NamedKey {
    const char* name;
    std::uint8_t vk;
};

// Searched in order by keyForName. Several names may share a key (BS, BKSP and BACKSPACE), but
// keystrokeTextForKey writes only one of them.
constexpr std::array kNamedKeys{
    NamedKey{"BACKSPACE", vk::kBack},    NamedKey{"BS", vk::kBack},
    NamedKey{"BKSP", vk::kBack},         NamedKey{"BREAK", vk::kCancel},
    NamedKey{"CAPSLOCK", vk::kCapital},  NamedKey{"DELETE", vk::kDelete},
    NamedKey{"DEL", vk::kDelete},        NamedKey{"DOWN", vk::kDown},
    NamedKey{"END", vk::kEnd},           NamedKey{"ENTER", vk::kReturn},
    NamedKey{"ESC", vk::kEscape},        NamedKey{"HELP", vk::kHelp},
    NamedKey{"HOME", vk::kHome},         NamedKey{"INSERT", vk::kInsert},
    NamedKey{"INS", vk::kInsert},        NamedKey{"LEFT", vk::kLeft},
    NamedKey{"NUMLOCK", vk::kNumLock},   NamedKey{"PGDN", vk::kNext},
    NamedKey{"PGUP", vk::kPrior},        NamedKey{"PRTSC", vk::kSnapshot},
    NamedKey{"RIGHT", vk::kRight},       NamedKey{"SCROLLLOCK", vk::kScroll},
    NamedKey{"TAB", vk::kTab},           NamedKey{"UP", vk::kUp},
    NamedKey{"ADD", vk::kAdd},           NamedKey{"SUBTRACT", vk::kSubtract},
    NamedKey{"MULTIPLY", vk::kMultiply}, NamedKey{"DIVIDE", vk::kDivide},
};

// Widens the decimal digits of n to UTF-16; e.g. 12 gives u"12", used to spell the F-key names.
std::u16string FromAsciiNumber(int n) {
    std::u16string out;
    for (char c : std::to_string(n)) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

// Upper-cases ASCII letters only; every other code unit, non-ASCII letters included, passes
// through unchanged, so names match case-insensitively only in ASCII.
char16_t upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// True when name equals the upper-case ASCII string, ignoring the case of name's letters; e.g.
// "Esc" matches "ESC", while "ESCAPE" runs past the three letters and fails the final length
// check.
bool equalsName(std::u16string_view name, const char* ascii) {
    std::size_t i = 0;
    for (; ascii[i] != '\0'; ++i) {
        if (i >= name.size() || upper(name[i]) != static_cast<char16_t>(ascii[i])) {
            return false;
        }
    }
    return i == name.size();
}

class Parser {
  public:
    explicit Parser(std::u16string_view text) : m_text(text) {}

    // The whole text is read before anything is returned, so result.keys is set only when no fault
    // was met; on a fault the strokes gathered so far are dropped.
    KeystrokeParse parse() {
        KeystrokeParse result;
        parseUntil(false);
        if (m_failed) {
            result.tooManyKeystrokes = m_tooMany;
            result.error = m_error;
            result.errorPosition = m_errorPos;
            return result;
        }
        result.keys = std::move(m_out);
        return result;
    }

  private:
    // Modifier keys held by enclosing + ^ % prefixes, by how many holders.
    struct Held {
        // A count per modifier rather than a flag, so "+(+a)" presses Shift once and releases it
        // only when the outer prefix lets go.
        int shift = 0, control = 0, alt = 0;
    };

    // Keeps only the first fault: later calls, such as a release emitted while an item unwinds
    // after a failure, leave the message and position untouched.
    void fail(std::size_t pos, std::string message) {
        if (!m_failed) {
            m_failed = true;
            m_errorPos = pos;
            m_error = std::move(message);
        }
    }

    // Parses items until the end of the text, or until the ')' that closes a group.
    void parseUntil(bool inGroup) {
        while (!m_failed && m_pos < m_text.size()) {
            // A ')' ends the group and is left for the calling parseItem to step over; at the top
            // level it has no '(' to close.
            if (m_text[m_pos] == u')') {
                if (!inGroup) {
                    fail(m_pos, "')' without a matching '('");
                }
                return;
            }
            parseItem();
        }
        // Reaching the end of the text inside a group means its ')' never came, so the fault
        // points at the end of the text.
        if (inGroup && !m_failed) {
            fail(m_text.size(), "'(' is not closed");
        }
    }

    // One key, one braced key, or one group, with its modifier prefixes.
    void parseItem() {
        // m_itemStart is where emit reports an overflow; nested items overwrite it, so the report
        // points at the item begun last.
        const std::size_t start = m_pos;
        m_itemStart = start;
        std::vector<std::uint8_t> modifiers;
        // Collects all + ^ % prefixes, in order, before the key they apply to; e.g. "^+a" collects
        // Ctrl and then Shift.
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos];
            std::uint8_t mod = c == u'+'   ? vk::kShift
                               : c == u'^' ? vk::kControl
                               : c == u'%' ? vk::kMenu
                                           : 0;
            if (mod == 0) {
                break;
            }
            modifiers.push_back(mod);
            ++m_pos;
        }
        // Prefixes at the end of the text, or just before a group's ')', have no key to act on.
        if (m_pos >= m_text.size()) {
            fail(start, "a modifier (+ ^ %) with no key after it");
            return;
        }
        if (m_text[m_pos] == u')') {
            if (!modifiers.empty()) {
                fail(start, "a modifier (+ ^ %) with no key after it");
            }
            return;
        }
        // Presses go out before the key and releases after it in reverse order, so "^+a" yields
        // Ctrl down, Shift down, a, Shift up, Ctrl up.
        for (std::uint8_t mod : modifiers) {
            holdDown(mod);
        }
        const char16_t c = m_text[m_pos];
        // The depth check comes before recursing, so at most kMaxGroupNesting calls of parseUntil
        // stack up however many '(' the text holds.
        if (c == u'(' && m_nesting == kMaxGroupNesting) {
            fail(m_pos, "groups nested more than " + std::to_string(kMaxGroupNesting) + " deep");
        } else if (c == u'(') {
            ++m_pos;
            ++m_nesting;
            parseUntil(true);
            --m_nesting;
            // On success parseUntil stopped on the closing ')', which belongs to this group and is
            // consumed here.
            if (!m_failed) {
                ++m_pos;  // the ')'
            }
        } else if (c == u'{') {
            parseBraced();
        } else if (c == u'~') {
            ++m_pos;
            tapKey(vk::kReturn);
        } else {
            // Anything else is a literal character; takeCodePoint joins a surrogate pair, so a
            // character outside the BMP is one stroke.
            typeCharacter(takeCodePoint());
        }
        // Releases run even when the key failed; whatever they emit is dropped by parse along with
        // the rest.
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            letGo(*it);
        }
    }

    // Reads one code point and advances past it: a high surrogate followed by a low one is
    // combined, e.g. D83D DE00 gives 0x1F600; a lone surrogate is returned as it is.
    char32_t takeCodePoint() {
        char32_t c = m_text[m_pos++];
        if (c >= 0xD800 && c <= 0xDBFF && m_pos < m_text.size()) {
            const char32_t low = m_text[m_pos];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++m_pos;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return c;
    }

    // Reads "{name}" or "{name n}" from the '{' at m_pos and, on success, leaves m_pos just after
    // the '}'.
    void parseBraced() {
        const std::size_t open = m_pos;
        ++m_pos;  // '{'
        if (m_pos >= m_text.size()) {
            fail(open, "'{' is not closed");
            return;
        }
        // The first character always belongs to the name, so "{}}" and "{ }" name '}' and ' '.
        const std::size_t nameStart = m_pos;
        takeCodePoint();
        // The name runs to the first '}' or blank, so past its first character a name can hold
        // neither.
        while (m_pos < m_text.size() && m_text[m_pos] != u'}' && m_text[m_pos] != u' ') {
            ++m_pos;
        }
        const std::u16string_view name = m_text.substr(nameStart, m_pos - nameStart);
        long repeat = 1;
        // A blank starts a repeat count; the check inside the digit loop stops a long digit run
        // before repeat can overflow, e.g. "{a 40000}" fails at its fifth digit. "{a 0}" is
        // accepted and sends nothing.
        if (m_pos < m_text.size() && m_text[m_pos] == u' ') {
            ++m_pos;
            const std::size_t digitsStart = m_pos;
            repeat = 0;
            while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
                repeat = repeat * 10 + (m_text[m_pos] - u'0');
                if (repeat > kMaxKeyRepeat) {
                    fail(digitsStart,
                         "repeat count too large (at most " + std::to_string(kMaxKeyRepeat) + ")");
                    return;
                }
                ++m_pos;
            }
            // A blank with no digits after it, as in "{a }", is a fault rather than a repeat of
            // one.
            if (m_pos == digitsStart) {
                fail(digitsStart, "a blank inside braces must be followed by a repeat count");
                return;
            }
        }
        // Anything but '}' after the name or count, such as a second blank or a letter after the
        // digits, reports the brace as not closed.
        if (m_pos >= m_text.size() || m_text[m_pos] != u'}') {
            fail(open, "'{' is not closed");
            return;
        }
        ++m_pos;  // '}'

        std::u16string_view single = name;
        // One code unit, or one surrogate pair, is a literal character rather than a name, so
        // "{a}" types 'a' and "{+}" types '+' without holding Shift.
        const bool oneCharacter =
            name.size() == 1 || (name.size() == 2 && name[0] >= 0xD800 && name[0] <= 0xDBFF &&
                                 name[1] >= 0xDC00 && name[1] <= 0xDFFF);
        if (oneCharacter) {
            char32_t c = single[0];
            if (single.size() == 2) {
                c = 0x10000 + ((c - 0xD800) << 10) + (single[1] - 0xDC00);
            }
            // The loop also stops as soon as emit fails at the stroke limit.
            for (long i = 0; i < repeat && !m_failed; ++i) {
                typeCharacter(c);
            }
            return;
        }
        // Longer names go through the named-key table and the F-key rule, both case-insensitive.
        const auto key = keyForName(name);
        if (!key) {
            // The name as far as any key name goes: a line may hold a megabyte of it.
            constexpr std::size_t kShownNameLength = 16;
            std::string ascii;
            for (char16_t ch : name.substr(0, kShownNameLength)) {
                // Non-printable and non-ASCII code units show as '?', so the message stays ASCII.
                ascii += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
            }
            if (name.size() > kShownNameLength) {
                ascii += "...";
            }
            fail(nameStart, "unknown key name {" + ascii + "}");
            return;
        }
        for (long i = 0; i < repeat && !m_failed; ++i) {
            tapKey(*key);
        }
    }

    // Only the first holder presses the modifier; e.g. with Shift already held by an outer '+',
    // the count goes from 1 to 2 and nothing is emitted.
    void holdDown(std::uint8_t mod) {
        int& n = counter(mod);
        if (n++ == 0) {
            emit(KeyStroke::down(mod));
        }
    }
    // Only the last holder releases the modifier, so its press and release stay paired however
    // deeply prefixes nest.
    void letGo(std::uint8_t mod) {
        int& n = counter(mod);
        if (--n == 0) {
            emit(KeyStroke::up(mod));
        }
    }
    // Every stroke goes out through here, so no text can expand past the limit: a line of
    // repeated {ENTER 32767} would otherwise ask for billions of strokes.
    void emit(KeyStroke stroke) {
        // m_tooMany is set only when this overflow is the first fault, so tooManyKeystrokes never
        // labels a text whose first fault was a syntax error.
        if (m_out.size() >= kMaxKeystrokes) {
            m_tooMany = m_tooMany || !m_failed;
            fail(m_itemStart, "more than " + std::to_string(kMaxKeystrokes) + " keystrokes");
            return;
        }
        m_out.push_back(stroke);
    }
    // Anything other than Shift or Control counts as Alt; parseItem only ever passes the three
    // prefix keys.
    int& counter(std::uint8_t mod) {
        return mod == vk::kShift ? m_held.shift : mod == vk::kControl ? m_held.control : m_held.alt;
    }

    void tapKey(std::uint8_t key) {
        emit(KeyStroke::down(key));
        emit(KeyStroke::up(key));
    }

    // Characters travel as themselves: the desktop finds the key, shift level and group that
    // type each one on the layout in use, so "@" is "@" on a German keyboard too. Only line
    // breaks and tabs are keys.
    void typeCharacter(char32_t c) {
        // Tab, CR and LF become taps of the Tab and Enter keys; every other code point goes out as
        // a character stroke.
        switch (c) {
            case U'\t':
                tapKey(vk::kTab);
                return;
            case U'\r':
            case U'\n':
                tapKey(vk::kReturn);
                return;
            default:
                emit(KeyStroke::character(c));
        }
    }

    std::u16string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_itemStart = 0;
    int m_nesting = 0;  // groups open around m_pos
    bool m_tooMany = false;
    // Filled by emit, and moved out by parse only when the whole text was read without a fault.
    KeySequence m_out;
    Held m_held;
    bool m_failed = false;
    std::size_t m_errorPos = 0;
    std::string m_error;
};

}  // namespace

// Tries the named-key table first, then the F-key rule.
std::optional<std::uint8_t> keyForName(std::u16string_view name) {
    for (const auto& k : kNamedKeys) {
        if (equalsName(name, k.name)) {
            return k.vk;
        }
    }
    // F1 to F16.
    if (name.size() >= 2 && name.size() <= 3 && upper(name[0]) == u'F') {
        int n = 0;
        for (std::size_t i = 1; i < name.size(); ++i) {
            if (name[i] < u'0' || name[i] > u'9') {
                return std::nullopt;
            }
            n = n * 10 + (name[i] - u'0');
        }
        if (name[1] != u'0' && n >= 1 && n <= 16) {
            return static_cast<std::uint8_t>(vk::kF1 + n - 1);
        }
    }
    return std::nullopt;
}

KeystrokeParse parseKeystrokes(std::u16string_view text) {
    return Parser(text).parse();
}

}  // namespace dolvane

namespace dolvane {

// Only the low byte of virtualKey picks the key. Letters are written lower-case, since a character
// names the key that types it, so 'A' with shift 1 gives "+a". Numpad digits come out as plain
// digits. The mask bits become prefixes in the order + ^ %, e.g. shift 6 puts "^%" before the key;
// higher bits are ignored.
std::u16string keystrokeTextForKey(int virtualKey, int shift) {
    std::u16string key;
    const int code = virtualKey & 0xFF;
    auto braced = [](std::u16string_view name) { return u"{" + std::u16string(name) + u"}"; };
    if (code >= 'A' && code <= 'Z') {
        key = static_cast<char16_t>(code + ('a' - 'A'));
    } else if (code >= '0' && code <= '9') {
        key = static_cast<char16_t>(code);
    } else if (code >= vk::kNumpad0 && code <= vk::kNumpad0 + 9) {
        key = static_cast<char16_t>('0' + (code - vk::kNumpad0));
    } else if (code >= vk::kF1 && code <= vk::kF16) {
        key = u"{F" + FromAsciiNumber(code - vk::kF1 + 1) + u"}";
    } else {
        switch (code) {
            case vk::kSpace:
                key = u" ";
                break;
            // Punctuation keys map to fixed characters, whatever layout is in use.
            case vk::kOem1:
                key = u";";
                break;
            case vk::kOemPlus:
                key = u"=";
                break;
            case vk::kOemComma:
                key = u",";
                break;
            case vk::kOemMinus:
                key = u"-";
                break;
            case vk::kOemPeriod:
                key = u".";
                break;
            case vk::kDecimal:
                key = u".";
                break;
            case vk::kOem2:
                key = u"/";
                break;
            case vk::kOem3:
                key = u"`";
                break;
            case vk::kOem4:
                // '[' and ']' are written in braces, which parseBraced reads back as a
                // one-character name.
                key = braced(u"[");
                break;
            case vk::kOem5:
                key = u"\\";
                break;
            case vk::kOem6:
                key = braced(u"]");
                break;
            case vk::kOem7:
                key = u"'";
                break;
            case vk::kReturn:
                key = braced(u"ENTER");
                break;
            case vk::kTab:
                key = braced(u"TAB");
                break;
            case vk::kEscape:
                key = braced(u"ESC");
                break;
            case vk::kBack:
                key = braced(u"BACKSPACE");
                break;
            case vk::kDelete:
                key = braced(u"DELETE");
                break;
            case vk::kInsert:
                key = braced(u"INSERT");
                break;
            case vk::kHome:
                key = braced(u"HOME");
                break;
            case vk::kEnd:
                key = braced(u"END");
                break;
            case vk::kPrior:
                key = braced(u"PGUP");
                break;
            case vk::kNext:
                key = braced(u"PGDN");
                break;
            case vk::kLeft:
                key = braced(u"LEFT");
                break;
            case vk::kRight:
                key = braced(u"RIGHT");
                break;
            case vk::kUp:
                key = braced(u"UP");
                break;
            case vk::kDown:
                key = braced(u"DOWN");
                break;
            case vk::kCapital:
                key = braced(u"CAPSLOCK");
                break;
            case vk::kNumLock:
                key = braced(u"NUMLOCK");
                break;
            case vk::kScroll:
                key = braced(u"SCROLLLOCK");
                break;
            case vk::kCancel:
            case vk::kPause:
                // Cancel and Pause both come out as {BREAK}, which keyForName reads back as
                // Cancel.
                key = braced(u"BREAK");
                break;
            case vk::kSnapshot:
                key = braced(u"PRTSC");
                break;
            case vk::kHelp:
                key = braced(u"HELP");
                break;
            case vk::kAdd:
                key = braced(u"ADD");
                break;
            case vk::kSubtract:
                key = braced(u"SUBTRACT");
                break;
            case vk::kMultiply:
                key = braced(u"MULTIPLY");
                break;
            case vk::kDivide:
                key = braced(u"DIVIDE");
                break;
            default:
                return {};  // modifiers alone, Windows keys, F17 and up, media keys
        }
    }
    std::u16string prefix;
    if (shift & 1) {
        prefix += u'+';
    }
    if (shift & 2) {
        prefix += u'^';
    }
    if (shift & 4) {
        prefix += u'%';
    }
    return prefix + key;
}

}  // namespace dolvane
