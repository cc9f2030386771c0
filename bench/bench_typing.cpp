// How fast text is typed: 1,000 ASCII characters (letters, digits, shifted and unshifted
// symbols, blanks), then 100 distinct Chinese characters, each as one keystroke text sent by
// the X11 backend into the xprobe window. Checks that the text arrives exactly and in order,
// and prints the time per character (until typeKeys returned, and until xprobe had it all).
// Then plays a script whose key lines mix ASCII and Chinese 100 times into an xprobe that
// decodes each key 500 ms late, with both cores kept busy, and counts the exact plays.
// Target: 100 of 100.

#include <atomic>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Keystrokes.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"

using namespace dolvane;

namespace {

std::string Utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The keystroke text that types `text` literally: the syntax characters go in braces.
std::u16string Literal(std::u32string_view text) {
    std::u16string out;
    for (char32_t c : text) {
        if (std::u16string_view(u"+^%~(){}").find(char16_t(c)) != std::u16string_view::npos) {
            out += u'{';
            out += char16_t(c);
            out += u'}';
        } else {
            out += char16_t(c);  // all of them are in the Basic Multilingual Plane
        }
    }
    return out;
}

bool TypeAndCheck(bench::Rig& rig, const char* label, std::u32string_view text) {
    rig.probe->clear();
    const auto parsed = parseKeystrokes(Literal(text));
    if (!parsed.keys) {
        std::printf("  %s: the text does not parse: %s\n", label, parsed.error.c_str());
        return false;
    }
    const std::string expected = Utf8(text);
    const auto start = std::chrono::steady_clock::now();
    const bool sent = rig.desktop->typeKeys(*parsed.keys);
    const double sendSeconds = bench::secondsSince(start);
    const bool arrived = rig.probe->waitUntil(
        [&](const std::vector<probe::ProbeEvent>& events) {
            std::size_t bytes = 0;
            for (const auto& e : events) {
                bytes += e.kind == probe::ProbeEvent::Kind::KeyDown ? e.text.size() : 0;
            }
            return bytes >= expected.size();
        },
        60000);
    const double arrivalSeconds = bench::secondsSince(start);
    const std::string got = probe::typedText(rig.probe->events());
    const bool exact = sent && arrived && got == expected;
    std::printf(
        "  %-22s %4zu chars: %7.3f ms/char until typeKeys returned, %7.3f ms/char until "
        "received; %s\n",
        label, text.size(), 1e3 * sendSeconds / double(text.size()),
        1e3 * arrivalSeconds / double(text.size()), exact ? "arrived exactly, in order" : "WRONG");
    if (!exact) {
        std::printf("    typeKeys %s; received %zu of %zu bytes\n", sent ? "true" : "false",
                    got.size(), expected.size());
    }
    return exact;
}

// Plays mixed key lines `plays` times into a probe that reads 500 ms late while two threads
// spin; returns the number of plays whose text arrived exactly.
int LatePlays(bench::Rig& rig, int plays) {
    rig.probe.reset();
    std::string error;
    rig.probe =
        probe::Probe::start(probe::xprobePath(), rig.server->display(), error, 600, 10000, 500);
    if (!rig.probe) {
        std::printf("  late reader: %s\n", error.c_str());
        return 0;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 2; ++i) {
        spinners.emplace_back([&] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                n = n + 1;
            }
        });
    }
    VectorLineList lines({u"键盘:abc中文", u"键盘:键盘测试 Hello", u"键盘:ü€ 脚本录制!"});
    const std::string once = "abc中文键盘测试 Helloü€ 脚本录制!";
    SleepingEventPump pump;
    ScriptPlayer player(*rig.desktop, pump);
    int exact = 0;
    for (int play = 0; play < plays; ++play) {
        rig.probe->clear();
        player.run(lines);
        rig.probe->waitUntil(
            [&](const std::vector<probe::ProbeEvent>& events) {
                return probe::typedText(events).size() >= once.size();
            },
            10000);
        exact += probe::typedText(rig.probe->events()) == once;
    }
    stop = true;
    for (auto& t : spinners) {
        t.join();
    }
    return exact;
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    const std::u32string pool =
        U"The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR "
        U"JUGS! 0123456789 `~!@#$%^&*()-_=+[{]}\\|;:'\",<.>/? ";
    std::u32string ascii;
    for (std::size_t i = 0; ascii.size() < 1000; ++i) {
        ascii += pool[i % pool.size()];
    }
    const std::u32string chinese =
        U"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之"
        U"过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如"
        U"前所本见经头面公同三已老从动两长";

    std::printf("bench_typing\n");
    bool ok = TypeAndCheck(*rig, "ASCII", ascii);
    ok = TypeAndCheck(*rig, "Chinese (100 distinct)", chinese) && ok;
    constexpr int kPlays = 100;
    const int exact = LatePlays(*rig, kPlays);
    std::printf("  late reader (500 ms), both cores busy: %d of %d plays exact\n", exact, kPlays);
    std::printf("  target %d of %d: %s\n", kPlays, kPlays, bench::Verdict(exact == kPlays));
    return ok && exact == kPlays ? 0 : 1;
}
