// The structure and data file link over the real XML documents: identifiers
// compared and adopted, the preferences block kept or moved as it grows, an
// unparsable block kept and refused, power cuts at every write of the block,
// and xmllint on every block written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/TempFolder.h"
#include "xml/XmlDataPrefs.h"

using namespace datafile;
using test_support::DataFileWorld;

namespace {

using Bytes = std::vector<uint8_t>;

// Filled by RecordAlert and read by the tests. The vector outlives a test, so SetUp clears it.
std::vector<std::string>& Alerts() {
    static std::vector<std::string> texts;
    return texts;
}

// Collects the non-empty texts in form order, so Alerts().front() is the first text shown since
// the last clear. The first byte of each text is its length and the characters follow it.
bool RecordAlert(AlertFormRun& run) {
    for (const AlertTextObject& o : run.objects)
        if (o.text[0] != 0) Alerts().emplace_back(reinterpret_cast<const char*>(o.text + 1), o.text[0]);
    return false;
}

// Fetches the expected alert text from the resources, so the tests don't repeat its wording. The
// buffer starts zeroed: a lookup that writes nothing gives an empty string.
std::string ResourceText(int16_t list, int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, list, item);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

// Writes a length byte and then the characters, with no closing zero: "Clinic-7" becomes 8 and its
// eight letters. The text may have at most 255 bytes, and out needs room for one byte more than
// the text.
void Pascal(const std::string& text, uint8_t* out) {
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

// The answers the link hooks give. The defaults agree to everything but type nothing, and an empty
// identifier is refused, so a test that wants an adoption to succeed must fill in typed.
struct Adoption {
    bool loggedIn = true;
    bool designer = true;
    bool confirm = true;
    bool accept = true;
    std::string typed;
};

// The hooks capture nothing and look up their answers here when called, so a test can change them
// between two opens.
Adoption& CurrentAdoption() {
    static Adoption a;
    return a;
}

class DataFileLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Ok());
        xml::InstallDataPrefsDocuments();
        Alerts().clear();
        AlertHooks alerts;
        alerts.runForm = RecordAlert;
        alerts.headless = [] { return false; };
        SetAlertHooks(alerts);
        // The answers are static and would otherwise carry over from the test before.
        CurrentAdoption() = Adoption{};
        DataLinkHooks link;
        link.loggedIn = [] { return CurrentAdoption().loggedIn; };
        link.designerOrAdministrator = [] { return CurrentAdoption().designer; };
        link.askLogin = [] {};
        link.confirmAdoption = [] { return CurrentAdoption().confirm; };
        // The typed identifier is handed back even when the dialog is not accepted; the return
        // value alone says whether it counts.
        link.runLinkDialog = [](const uint8_t*, uint8_t* dataId) {
            Pascal(CurrentAdoption().typed, dataId);
            return CurrentAdoption().accept;
        };
        SetDataLinkHooks(link);
    }
    // The link hooks stay set after a test; the next SetUp replaces them.
    void TearDown() override { ResetAlerts(); }

    // A failed assertion here leaves this helper only, and the calling test goes on with its next
    // line.
    void SetStructureId(const std::string& id) {
        uint8_t p[256];
        Pascal(id, p);
        ASSERT_EQ(SetStructureLinkId(p), 0);
    }

    // Asks the link code for the identifier, so a data file must be open. StoredBlock, in
    // contrast, looks at the bytes on disk.
    std::string DataId() {
        uint8_t id[256] = {};
        GetDataLinkId(id);
        return std::string(reinterpret_cast<char*>(id + 1), id[0]);
    }

    // The block as the file holds it.
    Bytes StoredBlock() {
        const Bytes file = ReadWholeBytes(dataPath);
        const uint32_t at = mac::LoadLE32(file.data() + kHeaderPrefsAddress);
        const uint32_t size = mac::LoadLE32(file.data() + kHeaderPrefsSize);
        // Answers empty when the address says there is no block (0xFFFFFFFF), is not a multiple of
        // 64, or would take the block past the end of the file.
        if (at == 0xFFFFFFFF || (at & 63) != 0 || at + size > file.size()) return {};
        return Bytes(file.begin() + at, file.begin() + at + size);
    }

    // xmllint --noout on the stored block.
    void ExpectWellFormedBlock() {
        const Bytes block = StoredBlock();
        ASSERT_FALSE(block.empty());
        const std::string path = world.Path("block.xml");
        ASSERT_TRUE(WriteWholeFile(path, block));
        const std::string command = "xmllint --noout '" + path + "' 2>&1";
        // Here xmllint has to be installed, as a missing command also gives a nonzero status. On
        // failure the block itself is printed.
        EXPECT_EQ(std::system(command.c_str()), 0) << std::string(block.begin(), block.end());
    }

    // Must stay above dataPath: members are built in the order they are declared, and dataPath
    // asks world for its folder.
    DataFileWorld world{"datalink"};
    std::string dataPath = world.Path("Base.Q7D");
};

}  // namespace

TEST_F(DataFileLinkTest, NewFileTakesTheStructuresIdentifier) {
    SetStructureId("Clinic-7");
    ASSERT_EQ(world.Create(dataPath), 0);
    // Closed first, because the check below reads the file from disk.
    world.Close();
    ExpectWellFormedBlock();
    ASSERT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(DataId(), "Clinic-7");
    // The structure's path was recorded, in a block that still parses.
    std::string recorded;
    EXPECT_EQ(GetDataStructurePath(&recorded), 0);
    EXPECT_EQ(recorded, DataFileWorld::StructurePathText());
    world.Close();
    ExpectWellFormedBlock();
}

// The file holds "Clinic-7" and the structure then changes to another name, to one that differs by
// case alone, or to none. An empty identifier on the structure's side doesn't match a file that
// has one.
TEST_F(DataFileLinkTest, DifferentIdentifiersAreRefusedEvenByCase) {
    for (const char* other : {"Other", "clinic-7", ""}) {
        SetStructureId("Clinic-7");
        // Each round needs a new file that takes "Clinic-7" at creation, so the one from the round
        // before goes first.
        std::remove(dataPath.c_str());
        ASSERT_EQ(world.Create(dataPath), 0);
        world.Close();
        SetStructureId(other);
        Alerts().clear();
        EXPECT_EQ(world.Open(dataPath), kLinkRefused) << other;
        ASSERT_FALSE(Alerts().empty()) << other;
        EXPECT_EQ(Alerts().front(), ResourceText(169, 1));
        // A refused open must leave no segments behind in the shared data file state.
        EXPECT_TRUE(TheDataFile().segments.empty());
    }
}

TEST_F(DataFileLinkTest, AdoptionNeedsADesignerOrAdministrator) {
    // Created while the structure has no identifier, so the file has none either. That is the
    // state in which adoption comes into play.
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    SetStructureId("Clinic-7");
    // One row for each way an adoption can go. A user who isn't logged in or lacks the rights gets
    // kNotADataFile; a declined question or dialog and a wrong identifier get kLinkRefused. The
    // succeeding row must stay last, since it stores the identifier in the file and later opens
    // would no longer need an adoption.
    struct Case {
        bool loggedIn, designer, confirm, accept;
        const char* typed;
        int16_t error;
    } cases[] = {
        {false, true, true, true, "Clinic-7", kNotADataFile},
        {true, false, true, true, "Clinic-7", kNotADataFile},
        {true, true, false, true, "Clinic-7", kLinkRefused},
        {true, true, true, false, "Clinic-7", kLinkRefused},
        {true, true, true, true, "", kLinkRefused},
        {true, true, true, true, "Clinic-8", kLinkRefused},
        {true, true, true, true, "Clinic-7", 0},
    };
    for (const Case& c : cases) {
        CurrentAdoption() = {c.loggedIn, c.designer, c.confirm, c.accept, c.typed};
        EXPECT_EQ(world.Open(dataPath), c.error) << c.typed << c.loggedIn << c.designer;
        world.Close();
    }
    ExpectWellFormedBlock();
    // With every answer set to no the open still succeeds: the identifier now sits in the file and
    // matches, so nobody has to be asked.
    CurrentAdoption() = {false, false, false, false, ""};
    ASSERT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(DataId(), "Clinic-7");
}

// The room kept for a block is larger than the block. After 290 bytes are written, 380 still fit
// at the same address, while 390 need a new one.
TEST_F(DataFileLinkTest, BlockKeepsItsPlaceWithinItsRoundAndMovesPastIt) {
    ASSERT_EQ(world.Create(dataPath), 0);
    VPrefsXMLData& prefs = *DataPrefs();
    // WriteBlock takes the bytes as they are, so a run of x will do in place of XML. The handle
    // still belongs to the caller afterwards and is disposed of here.
    auto write = [&](int32_t size) {
        Handle h = mac::NewHandle(size);
        std::memset(mac::HandleData(h), 'x', size_t(size));
        const int16_t err = prefs.WriteBlock(h);
        mac::DisposeHandle(h);
        return err;
    };
    ASSERT_EQ(write(290), 0);
    const int32_t first = HeaderLong(kHeaderPrefsAddress);
    ASSERT_EQ(write(380), 0);
    EXPECT_EQ(HeaderLong(kHeaderPrefsAddress), first);
    // The header records the exact length, not the rounded room.
    EXPECT_EQ(HeaderLong(kHeaderPrefsSize), 380);
    ASSERT_EQ(write(390), 0);
    EXPECT_NE(HeaderLong(kHeaderPrefsAddress), first);
    EXPECT_EQ(HeaderLong(kHeaderPrefsSize), 390);
    Handle back = 0;
    ASSERT_EQ(prefs.ReadBlock(&back), 0);
    // The handle is one byte longer than the 390 bytes stored, so its size must not be taken for
    // the block's length.
    EXPECT_EQ(mac::GetHandleSize(back), 391);
    mac::DisposeHandle(back);
    ASSERT_TRUE(prefs.DeleteBlock());
    // The address is back to -1, the same bits as the 0xFFFFFFFF that StoredBlock tests for, and a
    // read now reports an error.
    EXPECT_EQ(HeaderLong(kHeaderPrefsAddress), -1);
    EXPECT_EQ(prefs.ReadBlock(&back), -43);
}

TEST_F(DataFileLinkTest, UnparsableBlockIsKeptReportedAndRefused) {
    SetStructureId("Clinic-7");
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    Bytes file = ReadWholeBytes(dataPath);
    const uint32_t at = mac::LoadLE32(file.data() + kHeaderPrefsAddress);
    // Nine bytes are overwritten in place. The header, the address and the size stay valid, so the
    // parse is what fails.
    std::memcpy(file.data() + at, "<<garbage", 9);
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    const Bytes before = StoredBlock();
    EXPECT_EQ(world.Open(dataPath), kLinkRefused);
    world.Close();
    EXPECT_EQ(StoredBlock(), before);
    // The whole file is compared, not just the block: a refused open must not write to any part of
    // it.
    EXPECT_EQ(ReadWholeBytes(dataPath), file);
    // Also with no identifier in the structure: never adopted as empty.
    SetStructureId("");
    EXPECT_EQ(world.Open(dataPath), kLinkRefused);
    world.Close();
    EXPECT_EQ(ReadWholeBytes(dataPath), file);
}

TEST_F(DataFileLinkTest, BlockWritesAreOldOrNewAfterACutAtAnyWrite) {
    SetStructureId("Clinic-7");
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    const Bytes original = ReadWholeBytes(dataPath);
    // A short change keeps the block, a long one moves it.
    {
        ASSERT_EQ(world.Open(dataPath), 0);
        const int32_t at = HeaderLong(kHeaderPrefsAddress);
        uint8_t id[256];
        Pascal("Clinic-8", id);
        ASSERT_EQ(SetDataLinkId(id), 0);
        // "Clinic-8" is as long as "Clinic-7", so the block still fits where it is. The 200
        // letters below don't fit.
        EXPECT_EQ(HeaderLong(kHeaderPrefsAddress), at);
        Pascal(std::string(200, 'L'), id);
        ASSERT_EQ(SetDataLinkId(id), 0);
        EXPECT_NE(HeaderLong(kHeaderPrefsAddress), at);
        world.Close();
        ExpectWellFormedBlock();
    }
    // The same two identifiers as above, so the cuts fall once into a rewrite in place and once
    // into a move.
    for (const std::string& next : {std::string("Clinic-8"), std::string(200, 'L')}) {
        for (int32_t n = 1; n <= 12; ++n) {
            // Each round starts from the original bytes, so that the damage of one cut doesn't
            // reach the next.
            ASSERT_TRUE(WriteWholeFile(dataPath, original));
            ASSERT_EQ(world.Open(dataPath), 0);
            uint8_t id[256];
            Pascal(next, id);
            ASSERT_TRUE(test_support::CutAtWrite(n, [&] { SetDataLinkId(id); }));
            world.Close();
            // The file is opened step by step because world.Open compares identifiers: the
            // structure still has "Clinic-7", and a file that already took the new identifier
            // would be refused.
            ASSERT_EQ(OpenDataFork(dataPath), 0);
            ASSERT_EQ(ReadDataFileHeader(TheDataFile().currentDataFile), 0) << n;
            bool located = false, relinked = false;
            ASSERT_EQ(OpenDataSegments(false, &located, &relinked), 0) << n;
            ASSERT_NE(MakeDataPrefs(true), nullptr);
            const std::string id2 = DataId();
            // Either identifier is right, depending on how far the writes came. A mixture, an
            // empty one or an unreadable block is not.
            EXPECT_TRUE(id2 == "Clinic-7" || id2 == next) << n << ": " << id2;
            EXPECT_FALSE(DataPrefs()->Unreadable()) << n;
            world.Close();
        }
    }
}

TEST_F(DataFileLinkTest, OlderFileKeepsItsIdentifierInItsResourceFileUntilConverted) {
    SetStructureId("Clinic-7");
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    // Version 2, no preferences, the identifier as 'WEDD' 0 beside the file.
    Bytes file = ReadWholeBytes(dataPath);
    // Turns the new file into an older one by patching its header: version 2, and a preferences
    // address and size that mean no block.
    mac::StoreLE16(file.data() + kHeaderVersion, 2);
    mac::StoreLE32(file.data() + kHeaderPrefsAddress, 0xFFFFFFFF);
    mac::StoreLE32(file.data() + kHeaderPrefsSize, 0);
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    // Opening and using another resource file changes the current one, so the structure's is
    // remembered and put back after each use.
    const int16_t structure = PseudoCurResFile();
    const int16_t res = OpenDataResFile(dataPath, false);
    ASSERT_GT(res, 0);
    PseudoUseResFile(res);
    // The literal is split because a hex escape takes as many hex digits as follow it, and the C
    // of "Clinic" is one. Length byte and text make the 9 bytes added below, without the literal's
    // closing zero.
    const uint8_t id[] =
        "\x08"
        "Clinic-7";
    ASSERT_TRUE(PseudoAddResourceData(id, 9, mac::FourCharCode("WEDD"), 0, 0));
    PseudoCloseResFile(res, true);
    PseudoUseResFile(structure);
    DataFileOpenHooks hooks;
    // Agrees to the conversion for version 2 and no other.
    hooks.confirmConversion = [](int16_t version) { return version == 2; };
    SetDataFileOpenHooks(hooks);
    ASSERT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(DataId(), "Clinic-7");
    world.Close();
    // Read from disk after the close: the version went from 2 to 3.
    EXPECT_EQ(mac::LoadLE16(ReadWholeBytes(dataPath).data() + kHeaderVersion), 3);
    ExpectWellFormedBlock();
    // The resource went with the conversion.
    const int16_t again = OpenDataResFile(dataPath, false);
    ASSERT_GT(again, 0);
    PseudoUseResFile(again);
    EXPECT_EQ(PseudoGet1Resource(mac::FourCharCode("WEDD"), 0), 0u);
    PseudoCloseResFile(again, false);
    PseudoUseResFile(structure);
    // A structure of another identifier refuses the older file outright.
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    // The variable file still holds the version 2 bytes, now written back. The conversion removed
    // the resource, so it has to be added again.
    const int16_t third = OpenDataResFile(dataPath, false);
    PseudoUseResFile(third);
    PseudoAddResourceData(id, 9, mac::FourCharCode("WEDD"), 0, 0);
    PseudoCloseResFile(third, true);
    PseudoUseResFile(structure);
    SetStructureId("Other");
    EXPECT_EQ(world.Open(dataPath), kLinkRefused);
}

TEST_F(DataFileLinkTest, AnUnnamedDataFileHasNoResourceFileInTheWorkingFolder) {
    EXPECT_EQ(CreateDataResFile("", false), -50);
    EXPECT_EQ(OpenDataResFile("", false), -1);
    // An empty path with the extension added would give ".Q7R" in the working folder, so that name
    // must not exist after the two refused calls.
    EXPECT_NE(access(".Q7R", F_OK), 0);
}
