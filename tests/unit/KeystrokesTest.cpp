/*
 * Checks the keystroke parser that turns a line's key text either into a sequence of key downs,
 * key ups and characters, or into an error message with the index it points at. Each test feeds
 * texts to parseKeystrokes. It then compares one of two things: the sequence, rendered by Show as
 * a short string, or the error text, position and tooManyKeystrokes flag. The cases cover the
 * syntax itself, faulty texts, bounds on nesting depth, repeat counts and name length, and the cap
 * on how many strokes one text may expand to.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Keystrokes.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

// A readable form of a sequence: "v41" key down, "^41" key up, "c4E2D" a character.
std::string Show(const KeySequence& keys) {
    std::string out;
    // Sixteen bytes hold the widest entry, a five-digit character such as c1F600 with its space
    // and terminator, since %04X sets only a minimum width.
    char buf[16];
    for (const auto& k : keys) {
        switch (k.kind) {
            case KeyStroke::Kind::Down:
                std::snprintf(buf, sizeof buf, "v%02X ", k.vk);
                break;
            case KeyStroke::Kind::Up:
                std::snprintf(buf, sizeof buf, "^%02X ", k.vk);
                break;
            case KeyStroke::Kind::Char:
                std::snprintf(buf, sizeof buf, "c%04X ", static_cast<unsigned>(k.ch));
                break;
        }
        out += buf;
    }
    // Every entry ends in a space. Dropping the last one lets an empty sequence, as from () or {a
    // 0}, render as an empty string.
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

TEST(Keystrokes, TranslatesTheSyntax) {
    // The modifiers +, ^ and % press a key before the next item, or before the whole parenthesised
    // group, and let it go after. Nested modifiers are released in reverse order. Braces name a
    // key case-insensitively, escape a special character and take an optional repeat count. A
    // surrogate pair comes out as one character.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"ab", "c0061 c0062"},
        {u"A", "c0041"},
        {u"1!@", "c0031 c0021 c0040"},
        {u" ", "c0020"},
        {u"+a", "v10 c0061 ^10"},
        {u"+A", "v10 c0041 ^10"},
        {u"^c", "v11 c0063 ^11"},
        {u"%f", "v12 c0066 ^12"},
        {u"^+a", "v11 v10 c0061 ^10 ^11"},
        {u"+(ab)c", "v10 c0061 c0062 ^10 c0063"},
        {u"+(a(b))", "v10 c0061 c0062 ^10"},
        {u"(ab)", "c0061 c0062"},
        {u"()", ""},
        {u"~", "v0D ^0D"},
        {u"{ENTER}", "v0D ^0D"},
        {u"{enter}", "v0D ^0D"},
        {u"{TAB 3}", "v09 ^09 v09 ^09 v09 ^09"},
        {u"{a 2}", "c0061 c0061"},
        {u"{a 0}", ""},
        {u"{BS}{BKSP}{BACKSPACE}", "v08 ^08 v08 ^08 v08 ^08"},
        {u"{DEL}{INS}{HOME}{END}{PGUP}{PGDN}", "v2E ^2E v2D ^2D v24 ^24 v23 ^23 v21 ^21 v22 ^22"},
        {u"{UP}{DOWN}{LEFT}{RIGHT}", "v26 ^26 v28 ^28 v25 ^25 v27 ^27"},
        {u"{F1}{F10}{F16}", "v70 ^70 v79 ^79 v7F ^7F"},
        {u"{BREAK}{CAPSLOCK}{NUMLOCK}{SCROLLLOCK}{PRTSC}{HELP}{ESC}",
         "v03 ^03 v14 ^14 v90 ^90 v91 ^91 v2C ^2C v2F ^2F v1B ^1B"},
        {u"{ADD}{SUBTRACT}{MULTIPLY}{DIVIDE}", "v6B ^6B v6D ^6D v6A ^6A v6F ^6F"},
        {u"{+}", "c002B"},
        {u"{^}{%}", "c005E c0025"},
        {u"{~}", "c007E"},
        {u"{(}{)}", "c0028 c0029"},
        {u"{[}{]}", "c005B c005D"},
        {u"{{}{}}", "c007B c007D"},
        {u"[x]", "c005B c0078 c005D"},
        {u"中文", "c4E2D c6587"},
        {u"+中", "v10 c4E2D ^10"},
        {u"{中 2}", "c4E2D c4E2D"},
        {u"\U0001F600", "c1F600"},
        {u"a\tb", "c0061 v09 ^09 c0062"},
        {u"\n", "v0D ^0D"},
        {u"é", "c00E9"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&text - &cases[0].first) / 1);
        const KeystrokeParse parsed = parseKeystrokes(text);
        // ASSERT ends this case before an empty result is dereferenced, and prints the parser's
        // message.
        ASSERT_TRUE(parsed.keys.has_value()) << parsed.error;
        EXPECT_EQ(Show(*parsed.keys), expected);
    }
}

TEST(Keystrokes, FaultyTextsSendNothing) {
    // An unclosed brace points at the brace, an unknown name or bad count at where it starts, a
    // stray closing parenthesis at itself, an unclosed group at the end of the text, and a
    // modifier with nothing to act on at the modifier.
    const std::vector<std::pair<std::u16string, std::size_t>> cases = {
        {u"abc{ENTER", 3}, {u"{", 0},    {u"{}", 0},    {u"ab{FOO}", 3},   {u"{F17}", 1},
        {u"{F0}", 1},      {u"(ab", 3},  {u"ab)", 2},   {u"+", 0},         {u"a^", 1},
        {u"(+)", 1},       {u"{a }", 3}, {u"{a x}", 3}, {u"{a 40000}", 3}, {u"{ENTER 2", 0},
    };
    for (const auto& [text, position] : cases) {
        // Narrowing each UTF-16 unit to a char reads correctly only because these texts are ASCII.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const KeystrokeParse parsed = parseKeystrokes(text);
        EXPECT_FALSE(parsed.keys.has_value());
        EXPECT_FALSE(parsed.error.empty());
        EXPECT_EQ(parsed.errorPosition, position) << parsed.error;
    }
}

std::u16string repeated(const std::u16string& item, std::size_t times) {
    std::u16string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += item;
    }
    return text;
}

// Hostile texts end in a syntax error that says what is too large, and where: groups nested past
// the bound (tens of thousands deep once crashed the parser), repeat counts past theirs, names
// longer than any key's.
TEST(Keystrokes, HostileTextsEndInAShortSyntaxError) {
    const auto nested = [](std::size_t depth, const std::u16string& inside) {
        return repeated(u"(", depth) + inside + repeated(u")", depth);
    };
    const std::string tooDeep = "groups nested more than 100 deep";
    const std::string tooLarge = "repeat count too large (at most 32767)";
    // nested(100, a) is the deepest that parses; the error lands on the 101st opening parenthesis,
    // index 100, however many follow. A modifier's parenthesis counts too: x then 101 '+(' fails
    // at 202, the '(' of the 101st pair. Yet +( around 99 groups of ^b parses, so ^ alone adds no
    // level.
    const struct {
        std::u16string text;
        std::string error;  // empty: parses
        std::size_t errorPosition;
    } cases[] = {
        {nested(100, u"a"), "", 0},
        {u"+(" + nested(99, u"^b") + u")", "", 0},
        {nested(101, u"a"), tooDeep, 100},
        {u"x" + repeated(u"+(", 101) + u"a" + repeated(u")", 101), tooDeep, 202},
        {nested(50000, u"a"), tooDeep, 100},
        {repeated(u"(", 50000), tooDeep, 100},
        {u"{a 32767}", "", 0},
        {u"{a 32768}", tooLarge, 3},
        {u"{a 100000}", tooLarge, 3},
        {u"{ENTER 99999999999999999999}", tooLarge, 7},
        // Half a megabyte of name is told as far as any key name goes.
        {u"{" + repeated(u"A", 500000) + u"}", "unknown key name {AAAAAAAAAAAAAAAA...}", 1},
    };
    for (const auto& c : cases) {
        // Only the first 40 units are traced, as some texts run to hundreds of thousands.
        SCOPED_TRACE(
            std::string(c.text.begin(), c.text.begin() + std::min<std::size_t>(c.text.size(), 40)));
        const KeystrokeParse parsed = parseKeystrokes(c.text);
        EXPECT_EQ(parsed.keys.has_value(), c.error.empty()) << parsed.error;
        // The message is compared whole, so a repeat count past 32767 is shown to fail at its
        // first digit (3, or 7 after ENTER), and an overlong name is cut to 16 characters and an
        // ellipsis.
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.errorPosition, c.errorPosition);
        EXPECT_FALSE(parsed.tooManyKeystrokes);
    }
}

// Fifteen copies make 983,010 strokes, within the 1,000,000 limit, and a sixteenth would reach
// 1,048,544. The error therefore points at 195, where the sixteenth 13-unit copy starts, even
// among 100,000 copies. Under Shift the count starts at 1: 30 nine-unit items make 983,011, and
// the 31st, at 2 + 270 = 272, crosses the limit.
TEST(Keystrokes, NoTextExpandsPastTheKeystrokeLimit) {
    // {ENTER 32767} is 65,534 strokes: 15 of them fit, 16 do not.
    const struct {
        std::u16string text;
        bool fits;
        std::size_t errorPosition;
    } cases[] = {
        {repeated(u"{ENTER 32767}", 15), true, 0},
        {repeated(u"{ENTER 32767}", 16), false, 15 * 13},
        {repeated(u"{ENTER 32767}", 100000), false, 15 * 13},
        // A character is one stroke: Shift down, then 30 items fit and the 31st does not.
        {u"+(" + repeated(u"{a 32767}", 31) + u")", false, 2 + 30 * 9},
    };
    for (const auto& c : cases) {
        const KeystrokeParse parsed = parseKeystrokes(c.text);
        EXPECT_EQ(parsed.keys.has_value(), c.fits);
        // The flag sets a text that is merely too long apart from one with a syntax error.
        EXPECT_EQ(parsed.tooManyKeystrokes, !c.fits);
        if (!c.fits) {
            EXPECT_EQ(parsed.error, "more than 1000000 keystrokes");
            EXPECT_EQ(parsed.errorPosition, c.errorPosition);
        }
    }
}

}  // namespace
}  // namespace dolvane
