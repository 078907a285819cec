// The plug-in area object through the engine dialogs' area handler: made by
// a dialog's NewArea, given its events, ended by the deletion event.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/VDialQ7.h"
#include "tests/support/FakeDialogEngine.h"
#include "ui/areas/VPlugIn.h"

namespace {

// Makes the area when the handler asks for one and remembers it for the test. The pointer is not
// reset when the area ends, so it must not be used after the deletion event.
class AreaDialog : public VDialQ7 {
public:
    AreaDialog() : VDialQ7(nullptr, "AreaDialog", true) {}
    VObject* NewArea(const VString&, AreaCallRecord& call) override {
        made = new VPlugIn(call);
        return made;
    }
    VPlugIn* made = nullptr;
};

class PlugInTest : public fake_dialogs::FakeDialogEngineTest {
protected:
    void SetUp() override {
        FakeDialogEngineTest::SetUp();
        InstallDialogToolkit();
    }
};

TEST_F(PlugInTest, AnAreaRegistersTakesItsEventsAndEnds) {
    AreaDialog dialog;
    // Kept across all the events of one area: creation stores an id here, by which PointerFromId
    // finds the object until the deletion event, after which the id leads to nothing.
    uint32_t slot = 0;
    // A length byte of 4, then the characters.
    uint8_t name[32] = {4, 'a', 'r', 'e', 'a'};
    // Sends one event the way the engine would: the code goes into the first two bytes of a zeroed
    // block, and the same slot and name are used each time.
    auto send = [&](int16_t code) {
        uint8_t block[8] = {};
        std::memcpy(block, &code, 2);
        VDialQ7::DefaultAreaHandler(&slot, name, 0, block);
    };
    int32_t eventsBeforeEnd = 0;
    int16_t lastCode = 0;
    fake_dialogs::Step step{"", true, true};
    step.action = [&] {
        // The handler is passed no dialog, only the slot, the name and the block; the dialog's
        // window is made the current port before the first event.
        mac::SetPort(mac::GetWindowPort(dialog.GetWindow()));
        send(kAreaEventCreatePlugIn);
        ASSERT_NE(dialog.made, nullptr);
        EXPECT_EQ(dialog.made->GetDialog(), &dialog);
        EXPECT_EQ(mac::PointerFromId<VObject>(slot), dialog.made);
        EXPECT_EQ(dialog.CountAreas(), 1);
        send(3);
        // Both numbers are copied out while the area still exists. The count is 2 because the
        // creation event is counted along with event 3.
        eventsBeforeEnd = dialog.made->GetEventCount();
        lastCode = dialog.made->GetLastEventCode();
        send(kAreaEventDelete);
    };
    TheFormsOf().steps = {step};
    dialog.RunModal(0, 0);
    EXPECT_EQ(eventsBeforeEnd, 2);
    EXPECT_EQ(lastCode, 3);
    EXPECT_EQ(dialog.CountAreas(), 0);
    EXPECT_EQ(mac::PointerFromId<VObject>(slot), nullptr);
}

}  // namespace
