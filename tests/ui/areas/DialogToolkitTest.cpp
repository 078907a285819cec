// What the engine dialogs get from the toolkit once it is installed: key
// events made from the event record, the shortcuts of an 'XKEY' resource
// found by command, the dialog's own commands, and the clipboard's picture
// pasted into a variable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VDialQ7.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/HandleBytes.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/resources/VMemResFile.h"
#include "ui/areas/VPlugIn.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/UiObjects.h"
#include "ui/base/VCommand.h"
#include "ui/base/VKeySwitch.h"
#include "ui/base/VShortcut.h"
#include "ui/events/VClipScrap.h"

namespace {

// Notes what the key hooks are handed. A key-down whose object is not a VKeySwitch is stored as
// -1, so a wrong object shows up in the list and is not lost; a key-up counts only when it comes
// with an object.
class KeyDialog : public VDialQ7 {
public:
    KeyDialog() : VDialQ7(nullptr, "Keys", true) {}
    void OnKeyDown(const VString&, int16_t, VObject* keyEvent) override {
        auto* key = dynamic_cast<VKeySwitch*>(keyEvent);
        downs.push_back(key ? key->GetCharCode() : -1);
    }
    void OnKeyUp(const VString&, int16_t, VObject* keyEvent) override { ups += keyEvent ? 1 : 0; }
    std::vector<int32_t> downs;
    int32_t ups = 0;
};

class DialogToolkitTest : public fake_dialogs::FakeDialogEngineTest {
protected:
    void SetUp() override {
        InstallUiObjects();
        EngineLayerObjectFactories factories;
        // The engine layer makes its clipboard object through this factory, which is what lets the
        // picture test cast GetLayerClipScrap to VClipScrap.
        factories.newClipScrap = []() -> VObject* { return new VClipScrap; };
        SetEngineLayerObjectFactories(factories);
        InstallDialogToolkit();
        FakeDialogEngineTest::SetUp();
    }
};

TEST_F(DialogToolkitTest, KeyHooksGetAKeyEventMadeFromTheRecord) {
    KeyDialog dialog;
    mac::EventRecord key;
    key.what = 3;
    // The character code is the low byte, 0x61; the 0x0C above it must not appear in what
    // GetCharCode returns.
    key.message = 0x0C61;
    fake_dialogs::Step down{"", false, false, 17, key, "entry"};
    fake_dialogs::Step up{"", true, true, 28, key, "entry"};
    // Both steps carry the same record, so which of the two hooks runs is not decided by the
    // record. One call of each is expected.
    TheFormsOf().steps = {down, up};
    dialog.RunModal(0, 0);
    EXPECT_EQ(dialog.downs, (std::vector<int32_t>{0x61}));
    EXPECT_EQ(dialog.ups, 1);
}

TEST_F(DialogToolkitTest, ShortcutsAreAppendedAndFoundByCommand) {
    // The handle outlives the file and the dialog, which both end with the inner block; it is
    // disposed of only after that.
    Handle store = mac::NewHandle(0);
    {
        VMemResFile file(store, true);
        ASSERT_TRUE(file.IsOpen());
        // A two-byte count and two records of six bytes: the command in four, then the key, then
        // the flags. The records start at 2 and 8, so their keys are at 6 and 12, and the flags
        // stay zero.
        std::vector<uint8_t> data(2 + 12);
        int16_t count = 2;
        std::memcpy(data.data(), &count, 2);
        uint32_t first = 501, second = 502;
        std::memcpy(data.data() + 2, &first, 4);
        data[6] = 'S';
        std::memcpy(data.data() + 8, &second, 4);
        data[12] = 'P';
        ASSERT_EQ(file.AddData(kResTypeShortcuts, 128, nullptr, data.data(), uint32_t(data.size())), 128);
        VDialQ7 dialog(nullptr, "Shortcuts", true);
        dialog.LoadShortcuts(file, 128);
        // Loading adds to what the dialog already has and does not look for duplicates: two
        // records read twice make the 4 counted below. ReadShortcuts, by contrast, empties its
        // list first.
        dialog.LoadShortcuts(file, 128);
        dialog.LoadShortcuts(file, 999);  // absent: nothing changes
        EXPECT_EQ(dialog.CountShortcuts(), 4);
        auto* found = dynamic_cast<VShortcut*>(dialog.FindShortcut(502));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetKey(), 'P');
        EXPECT_EQ(dialog.FindShortcut(503), nullptr);
    }
    mac::DisposeHandle(store);
}

TEST_F(DialogToolkitTest, TheDialogsCommandsAreMadeFoundAndDeleted) {
    VDialQ7 dialog(nullptr, "Commands", true);
    ASSERT_NE(dialog.GetCommandMgr(), nullptr);
    // The number 0 makes no command and gives null.
    EXPECT_EQ(dialog.NewCommand(0, VStr<31>("none")), nullptr);
    VObject* made = dialog.NewCommand(3, VStr<31>("Print"));
    ASSERT_NE(made, nullptr);
    // The pointers are compared: a second call with the same number returns the existing command
    // and does not create another.
    EXPECT_EQ(dialog.NewCommand(3, VStr<31>("Again")), made);  // made only when absent
    auto* command = dynamic_cast<VCommand*>(dialog.GetCommand(3));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetId(), 3);
    EXPECT_EQ(dialog.GetCommand(2), nullptr);
    dialog.DeleteCommand(3);
    EXPECT_EQ(dialog.GetCommand(3), nullptr);
}

TEST_F(DialogToolkitTest, PastePictureTakesTheClipboardsPict) {
    VDialQ7 dialog(nullptr, "Paste", true);
    auto* clipboard = dynamic_cast<VClipScrap*>(GetLayerClipScrap());
    ASSERT_NE(clipboard, nullptr);
    // With no picture on the clipboard the paste answers false before anything is sent to the
    // engine, hence the count of 0 for -213.
    EXPECT_FALSE(dialog.PastePicture("pic"));
    EXPECT_EQ(CountSent(-213), 0);
    const uint8_t pict[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(clipboard->Put(mac::FourCharCode("PICT"), pict, sizeof pict));
    std::vector<uint8_t> arrived;
    // Plays the engine's part for -213. The handle passes to the receiver, so the answer copies
    // the bytes first and then disposes of it.
    Recorder().answers[-213] = [&](EngineBlock& b) {
        arrived = test_support::HandleBytes(Handle(b.handle));
        mac::DisposeHandle(Handle(b.handle));  // the variable takes it
    };
    EXPECT_TRUE(dialog.PastePicture("pic"));
    // The variable gets the five picture bytes followed by six zero bytes, 11 in all.
    EXPECT_EQ(arrived, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
