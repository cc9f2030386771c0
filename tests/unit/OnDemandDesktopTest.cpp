// The command line's play starts its key watch and its guard only when a line needs them: never
// for a short run of moves, and always before the first thing a person could react to has left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Fakes.h"
#include "LineList.h"
#include "OnDemandDesktop.h"
#include "Player.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;

struct Case {
    const char* what;
    std::vector<std::u16string> lines;
    // The calls up to and including the first "watch keys", and how many waits were started.
    std::vector<std::string> untilWatched;
    int waits;
};

std::vector<std::u16string> moves(int count) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        const std::string text = std::to_string(i % 100) + "-1";
        lines.push_back(u"坐标:" + std::u16string(text.begin(), text.end()));
    }
    return lines;
}

TEST(OnDemandDesktopTest, StartsTheKeyWatchBeforeWhatAPersonCouldStopAndTheGuardAtAWait) {
    const auto longRun = [] {
        std::vector<std::string> calls;
        for (int i = 0; i < OnDemandDesktop::kUnwatchedMoves - 1; ++i) {
            calls.push_back("move " + std::to_string(i % 100) + ",1");
        }
        calls.push_back("watch keys");
        return calls;
    };
    const std::vector<Case> cases = {
        {"one move", moves(1), {}, 0},
        {"a run of moves too short for a person",
         moves(OnDemandDesktop::kUnwatchedMoves - 1),
         {},
         0},
        {"a long run of moves", moves(OnDemandDesktop::kUnwatchedMoves + 10), longRun(), 0},
        {"a click", {u"坐标:1-1", u"鼠标:左键"}, {"move 1,1", "watch keys"}, 0},
        {"keys", {u"键盘:a"}, {"watch keys"}, 0},
        {"a held key", {u"按住:a", u"放开:a"}, {"watch keys"}, 0},
        {"a wheel", {u"滚轮:1"}, {"watch keys"}, 0},
        // The wait's flush sends the move: the watch comes before it.
        {"a wait", {u"坐标:1-1", u"延迟:1"}, {"move 1,1", "watch keys"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeDesktop fake;
        fake.recordFlushes = true;
        int waits = 0;
        OnDemandDesktop desktop(
            fake, [&] { fake.calls.push_back("watch keys"); }, [&] { ++waits; });
        testing::FakePump pump(fake);
        ScriptPlayer player(desktop, pump);
        VectorLineList lines(c.lines);
        player.run(lines);

        std::vector<std::string> calls;
        for (const std::string& call : fake.calls) {
            // A flush stays: none may come before the watch.
            if (call != "batch on" && call != "batch off") {
                calls.push_back(call);
            }
        }
        const auto watched = std::find(calls.begin(), calls.end(), "watch keys");
        if (c.untilWatched.empty()) {
            EXPECT_EQ(watched, calls.end());
        } else {
            ASSERT_NE(watched, calls.end());
            EXPECT_EQ(std::vector<std::string>(calls.begin(), watched + 1), c.untilWatched);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "watch keys"), 1);
        }
        EXPECT_EQ(waits > 0, c.waits > 0);
    }
}

}  // namespace
}  // namespace dolvane
