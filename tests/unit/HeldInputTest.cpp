#include "HeldInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "LineList.h"
#include "Player.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using Device = HeldInput::Device;
using Entry = HeldInput::Entry;

// Stands in for the guard's shared page: what it has been told, in order.
struct RecordingMirror final : HeldInput::Mirror {
    std::vector<std::string> told;
    // What the ledger said was held when the mirror was told, so a test sees the order.
    std::vector<bool> heldWhenTold;
    HeldInput* ledger = nullptr;
    const void* owner = nullptr;
    void pressing(Device device, unsigned code) override {
        told.push_back((device == Device::Key ? "key " : "button ") + std::to_string(code));
        heldWhenTold.push_back(ledger->isHeld(owner, device, code));
    }
    void released(Device device, unsigned code) override {
        told.push_back((device == Device::Key ? "key up " : "button up ") + std::to_string(code));
        heldWhenTold.push_back(ledger->isHeld(owner, device, code));
    }
};

TEST(HeldInput, KeepsPressingOrderAndNamesAndLetsGoOnRelease) {
    HeldInput ledger;
    const int a = 0, b = 0;
    ledger.pressing(&a, Device::Key, 50, vk::kShift);
    ledger.pressing(&a, Device::Button, 1, vk::kLButton);
    ledger.pressing(&a, Device::Key, 38);  // typing's, no name
    ledger.pressing(&b, Device::Key, 50, vk::kShift);
    // Pressed again, by typing: keeps its place and its name.
    ledger.pressing(&a, Device::Key, 50);
    EXPECT_THAT(ledger.heldBy(&a), ElementsAre(Entry{&a, Device::Key, 50, vk::kShift},
                                               Entry{&a, Device::Button, 1, vk::kLButton},
                                               Entry{&a, Device::Key, 38, 0}));
    EXPECT_EQ(ledger.codeHeldAs(&a, Device::Key, vk::kShift), 50u);
    EXPECT_EQ(ledger.codeHeldAs(&a, Device::Key, vk::kControl), std::nullopt);
    // A name of 0 is typing's, never a hold's.
    EXPECT_EQ(ledger.codeHeldAs(&a, Device::Key, 0), std::nullopt);
    // Keys and buttons share numbers, owners their codes; neither is the other.
    EXPECT_FALSE(ledger.isHeld(&a, Device::Key, 1));
    ledger.released(&b, Device::Key, 50);
    EXPECT_TRUE(ledger.isHeld(&a, Device::Key, 50));
    EXPECT_THAT(ledger.heldByName(), ElementsAre(Entry{&a, Device::Key, 50, vk::kShift},
                                                 Entry{&a, Device::Button, 1, vk::kLButton}));
    ledger.released(&a, Device::Key, 50);
    ledger.released(&a, Device::Key, 38);
    EXPECT_THAT(ledger.heldBy(&a), ElementsAre(Entry{&a, Device::Button, 1, vk::kLButton}));
    ledger.forget(&a);
    EXPECT_TRUE(ledger.empty());
}

// A guard that starts over reads what is held from the ledger when told: a press it is told of
// is in it already, a release is not.
TEST(HeldInput, TheMirrorIsToldOnceTheLedgerHoldsThePressAndNoLongerTheRelease) {
    HeldInput ledger;
    const int owner = 0, other = 0;
    RecordingMirror mirror;
    mirror.ledger = &ledger;
    mirror.owner = &owner;
    ledger.setMirror(&owner, &mirror);
    ledger.pressing(&owner, Device::Key, 9);
    ledger.pressing(&other, Device::Key, 10);  // not this mirror's
    ledger.pressing(&owner, Device::Button, 3, vk::kRButton);
    ledger.released(&owner, Device::Key, 9);
    EXPECT_THAT(mirror.told, ElementsAre("key 9", "button 3", "key up 9"));
    EXPECT_THAT(mirror.heldWhenTold, ElementsAre(true, true, false));
    ledger.forget(&owner);
    ledger.pressing(&owner, Device::Key, 11);
    EXPECT_EQ(mirror.told.size(), 3u) << "a forgotten owner's mirror hears nothing more";
}

// The player lets go of what its lines left down by the ledger, whose back-end told it of
// every hold: a hold released by a later line or a click is not released again.
TEST(HeldInput, ThePlayerLetsGoOfWhatTheLedgerHoldsLatestFirst) {
    testing::FakeDesktop desktop;
    struct NoPump final : EventPump {
        void pump(std::uint32_t) override {}
    } pump;
    ScriptPlayer player{desktop, pump};
    VectorLineList list(
        {u"按住:{SHIFT}", u"按下:左键", u"按住:a", u"鼠标:左键", u"放开:a", u"按下:右键"});
    player.run(list);
    EXPECT_THAT(desktop.calls,
                ElementsAre("key down 16", "down left", "key down 65", "down left", "up left",
                            "key up 65", "down right", "up right", "key up 16"));
    EXPECT_TRUE(HeldInput::process().heldBy(&desktop).empty());
}

}  // namespace
}  // namespace dolvane
