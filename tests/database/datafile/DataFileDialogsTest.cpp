// The segments dialog "selectsegs" and the link dialog "DataWEDD" run as
// form dialogs: scripted hits add segments, set a limit, accept or cancel;
// headless they cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/TempFolder.h"

using namespace datafile;
using test_support::DataFileWorld;

namespace {

// Writes a length byte and then the characters, with no terminating zero. Nothing checks the room
// in out, so a name for one of the 32-byte buffers below may have at most 31 characters.
void PutName(uint8_t* out, const char* text) {
    out[0] = uint8_t(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

// Object and variable share one name, so a script can hit an object and set or read its variable
// by the same text.
lang::DialogObject Object(const char* name) {
    lang::DialogObject o;
    PutName(o.objectName, name);
    PutName(o.variableName, name);
    return o;
}

void Hit(lang::FormDialogContext& d, const char* name) { PutName(d.entry.hitName, name); }

void SetText(lang::FormDialogContext& d, const char* variable, const char* text) {
    uint8_t name[32], value[256];
    PutName(name, variable);
    PutName(value, text);
    lang::SetDialogTextVariable(&d, name, value);
}

void SetLong(lang::FormDialogContext& d, const char* variable, int32_t n) {
    uint8_t name[32];
    PutName(name, variable);
    lang::SetDialogLongVariable(&d, name, n);
}

// The buffer starts zeroed, so a length byte that is never filled in reads as an empty string.
std::string GetText(lang::FormDialogContext& d, const char* variable) {
    uint8_t name[32], value[256] = {};
    PutName(name, variable);
    lang::GetDialogTextVariable(&d, name, value);
    return std::string(reinterpret_cast<char*>(value + 1), value[0]);
}

class DataFileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Ok());
        SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
        // One list serves both dialogs: the last two objects belong to the link dialog, the others
        // to the segments dialog.
        presenter.objects = {Object("listbase"),    Object("listbasex"), Object("blocksize"),    Object("badd"),
                             Object("bdelete"),     Object("bset"),      Object("rb_Seg_Size1"), Object("rb_Seg_Size2"),
                             Object("vWEDDStruct"), Object("vWEDDData")};
    }
    // The structure is made the current resource file first, so that the form is added there. The
    // resource gets its name in a second step, by type and id. A failed assertion returns from
    // this helper only, not from the test that called it.
    void AddForm(const char* name, int16_t id) {
        PseudoUseResFile(world.Structure());
        const char data[] = "form";
        ASSERT_TRUE(PseudoAddResourceData(data, sizeof data, lang::kFormResourceType, id, 0));
        uint8_t pascal[32];
        PutName(pascal, name);
        ASSERT_TRUE(PseudoSetResName(lang::kFormResourceType, id, pascal));
    }
    // The return value says whether the dialog process ran, and accepted carries the dialog's own
    // answer, so tests check the two separately.
    bool RunSegments(bool* accepted) {
        return test_support::RunInDialogProcess([&] { *accepted = RunSegmentsDialog(true, false); });
    }

    // Must stay declared before dataPath, whose initializer calls world.Path; members are built in
    // the order of their declaration.
    DataFileWorld world{"segdialog"};
    test_support::ScriptedDialogPresenter presenter;
    std::string dataPath = world.Path("Base.Q7D");
};

}  // namespace

TEST_F(DataFileDialogsTest, AcceptedDialogAddsLaysOutAndLimitsSegments) {
    ASSERT_EQ(world.Create(dataPath), 0);
    AddForm("selectsegs", 20);
    // Each Play supplies one event. The hit on "badd" makes segment 2, which the next event then
    // works on.
    presenter.Play(mac::kMouseDown, [](lang::FormDialogContext& d, const mac::EventRecord*) { Hit(d, "badd"); });
    presenter.Play(mac::kMouseDown, [](lang::FormDialogContext& d, const mac::EventRecord*) {
        // Row 2 is the segment just added. The second radio button is set and the first cleared,
        // so that the typed size counts as the limit.
        SetLong(d, "listbase", 2);
        SetLong(d, "rb_Seg_Size1", 0);
        SetLong(d, "rb_Seg_Size2", 1);
        SetText(d, "blocksize", "12");
        Hit(d, "bset");
    });
    std::string shownSize;
    // The field is read one event after "bset", when that hit has been handled, and before the
    // dialog ends.
    presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
        shownSize = GetText(d, "blocksize");
        lang::EndFormDialog(&d, true);
    });
    bool accepted = false;
    ASSERT_TRUE(RunSegments(&accepted));
    EXPECT_TRUE(accepted);
    ASSERT_EQ(TheDataFile().segments.size(), 2u);
    // The typed 12 is in megabytes: 12 << 20 is 12582912 bytes.
    EXPECT_EQ(TheDataFile().segments[1].value3, 12 << 20);
    EXPECT_EQ(TheDataFile().segments[1].inUse, 1);
    EXPECT_EQ(shownSize, "12");
    const std::vector<uint8_t> second = ReadWholeBytes(world.Path("Base.Q7S"));
    // Guards the four-byte load at offset 512 below.
    ASSERT_GE(second.size(), 520u);
    EXPECT_EQ(mac::LoadLE32(second.data() + 512), 16897u);
    // The base name was kept in the structure.
    std::string base;
    GetSegmentBaseName(&base);
    EXPECT_EQ(base, "Base");
}

TEST_F(DataFileDialogsTest, CancelledDialogDeletesTheSegmentsItMade) {
    ASSERT_EQ(world.Create(dataPath), 0);
    AddForm("selectsegs", 20);
    for (int i = 0; i < 2; ++i)
        presenter.Play(mac::kMouseDown, [](lang::FormDialogContext& d, const mac::EventRecord*) { Hit(d, "badd"); });
    bool seenTwo = false;
    // The files must be looked at from inside the script, because cancelling removes them before
    // RunSegments returns. Two additions to the first segment make three.
    presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
        seenTwo = TheDataFile().segments.size() == 3 && std::filesystem::exists(world.Path("Base2.Q7S"));
        lang::EndFormDialog(&d, false);
    });
    // Starts as true, so only an answer from the dialog can make it false.
    bool accepted = true;
    ASSERT_TRUE(RunSegments(&accepted));
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(seenTwo);
    EXPECT_EQ(TheDataFile().segments.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(world.Path("Base.Q7S")));
    EXPECT_FALSE(std::filesystem::exists(world.Path("Base2.Q7S")));
}

TEST_F(DataFileDialogsTest, WithoutTheFormOrAnyoneToAskTheDialogsCancel) {
    ASSERT_EQ(world.Create(dataPath), 0);
    bool accepted = true;
    ASSERT_TRUE(RunSegments(&accepted));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(TheDataFile().segments.size(), 1u);
    // The length byte stands in a literal of its own because a hex escape takes in every hex digit
    // after it: written as one literal, the C of Clinic would be read as part of the number.
    uint8_t structureId[] =
        "\x08"
        "Clinic-7";
    uint8_t dataId[256] = {};
    bool linked = true;
    ASSERT_TRUE(test_support::RunInDialogProcess([&] { linked = RunDataLinkDialog(structureId, dataId); }));
    EXPECT_FALSE(linked);
}

TEST_F(DataFileDialogsTest, LinkDialogShowsTheStructuresIdentifierAndReadsTheTyping) {
    AddForm("DataWEDD", 21);
    std::string shown;
    // The structure's identifier has to be in its variable before the first event arrives. The
    // typed text comes back in dataId as a length byte and characters.
    presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
        shown = GetText(d, "vWEDDStruct");
        SetText(d, "vWEDDData", "Clinic-7");
        lang::EndFormDialog(&d, true);
    });
    uint8_t structureId[] =
        "\x08"
        "Clinic-7";
    uint8_t dataId[256] = {};
    bool linked = false;
    ASSERT_TRUE(test_support::RunInDialogProcess([&] { linked = RunDataLinkDialog(structureId, dataId); }));
    EXPECT_TRUE(linked);
    EXPECT_EQ(shown, "Clinic-7");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dataId + 1), dataId[0]), "Clinic-7");
}
