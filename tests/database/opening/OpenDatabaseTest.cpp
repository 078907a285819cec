// Opening a database on a structure file on disk: what opens and what is
// refused (protected, older formats, format numbers, a missing or damaged
// preferences record, a bad signature), the data file step, the settings
// read with their defaults, the packages registered and initialised, and
// the database folder moved by the temporary folder setting.
#include "database/opening/OpenDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/datafile/DataFileLink.h"
#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/open/StructureConversion.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/VLibrary.h"

using namespace opening;
using openfolders::HasSetting;
using openfolders::ReadSetting;
using openfolders::WriteSetting;
using openfolders::WriteSettingLong;

namespace {

// The hooks are lambdas without captures, so what they see is recorded at namespace scope. SetUp
// empties these records, as they would otherwise carry one test's calls into the next.
std::vector<std::pair<int16_t, int16_t>> gAlerts;
std::vector<int16_t> gActionErrors;
std::vector<std::string> gDataPaths;
// Status the data file hook returns. 0 lets the opening go on; a test sets another value before
// OpenDatabase to make that step fail.
int16_t gDataError = 0;
int32_t gChosen = 0, gFlushes = 0;

// Each test gets a new fixture object, and so its own temporary folder, but the opening, the
// packages and both resource layers keep global state. SetUp and TearDown therefore bring that
// state up and down around every test.
class OpenDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        gAlerts.clear();
        gActionErrors.clear();
        gDataPaths.clear();
        gDataError = 0;
        gChosen = gFlushes = 0;
        fPath = fFolder.Join("Clinic.4DB");
        OpenDatabaseHooks hooks;
        hooks.alert = [](int16_t list, int16_t item) { gAlerts.emplace_back(list, item); };
        hooks.actionError = [](int16_t code) { gActionErrors.push_back(code); };
        // Returns whatever gDataError holds at the time of the call, so a test can change the
        // outcome between two openings without installing hooks again.
        hooks.openDataFile = [](const std::string& path, bool*, int16_t*) {
            gDataPaths.push_back(path);
            return gDataError;
        };
        // Reports success without choosing a file: an opening that comes here goes on, and only
        // the count shows that the user was asked.
        hooks.chooseDataFile = [](const std::string&, bool*, int16_t*) {
            ++gChosen;
            return int16_t(0);
        };
        hooks.launchCacheFlush = [] { ++gFlushes; };
        SetOpenDatabaseHooks(hooks);
        packages::PackageHooks packageHooks;
        // The package table asks the opening itself whether a database is open, so the two cannot
        // disagree during a test.
        packageHooks.databaseOpen = IsDatabaseOpen;
        packages::SetPackageHooks(packageHooks);
        // No plug-in folders: only the built-in packages.
        fPlugins = fFolder.Join("NoPlugins");
    }
    // GoogleTest runs this even after a fatal failure in the test body, so a database left open by
    // a failed ASSERT is still dealt with. The opening is reset before the resource layers it
    // reads its files through are shut down.
    void TearDown() override {
        ResetOpening();
        packages::ResetPackageTable();
        packages::ResetPluginLoader();
        VLibrary::ClearDatabaseFolders();
        ShutdownPseudoResManager();
        mac::ResetResourceManager();
    }

    // A structure of the current format, a pseudo resource file as the
    // server makes them, with the given changes made in it.
    template <typename Change>
    void MakeStructure(Change change, int16_t version = kCurrentStructureVersion, int16_t signature = 4444) {
        // No structure may be open when the file is remade, so a test that opens twice has to
        // close the database in between or have had the first opening refused. A failed ASSERT
        // leaves only this helper, not the calling test.
        ASSERT_EQ(StructureFile(), nullptr);
        // A test can call this repeatedly for the same path; the old file goes first so that no
        // setting of an earlier round survives.
        std::filesystem::remove(fPath);
        const int16_t ref =
            PseudoCreateResFileAt(fPath.c_str(), openfolders::kStructureFileType, openfolders::kStructureCreator);
        ASSERT_GT(ref, 0);
        // WriteSetting takes no file argument and writes to the current pseudo file, so the new
        // file has to be made current before the settings are written.
        PseudoUseResFile(ref);
        // The preferences record is the fixed 78 bytes with no table behind them: the table count
        // in bytes 0 and 1 stays 0, byte 4 holds the version and bytes 10 and 11 the signature, in
        // the byte order of the machine.
        std::vector<uint8_t> prefs(78, 0);
        prefs[4] = uint8_t(version);
        std::memcpy(prefs.data() + 10, &signature, 2);
        WriteSetting(mac::FourCharCode("PRQ7"), 0, prefs);
        WriteSetting(mac::FourCharCode("TPQ7"), 0, {});      // no project methods
        WriteSetting(mac::FourCharCode("LIBA"), 0, {0, 0});  // no menu bars
        // Runs after the default settings are written and while the file is still current, so a
        // change can replace or remove a default as well as add to it.
        change();
        PseudoCloseResFile(ref, true);
    }
    void MakeStructure() {
        MakeStructure([] {});
    }
    // A setting of the structure after the open.
    std::vector<uint8_t> Setting(const char* type, int16_t id) {
        // Settings are read from the current pseudo file, so this is meaningful only between a
        // successful open and the close.
        EXPECT_GT(StructurePseudoFile(), 0);
        std::vector<uint8_t> bytes;
        // The view takes exactly four characters, so the type passed in must have at least four.
        ReadSetting(mac::FourCharCode(std::string_view(type, 4)), id, &bytes);
        return bytes;
    }
    // Looks for the alert anywhere in the record, so other alerts shown by the same opening do not
    // matter. Tests that need silence check that gAlerts is empty.
    bool Alerted(int16_t list, int16_t item) const {
        return std::find(gAlerts.begin(), gAlerts.end(), std::make_pair(list, item)) != gAlerts.end();
    }

    TempFolder fFolder{"opendb"};
    std::string fPath, fPlugins;
};

TEST_F(OpenDatabaseTest, AStructureOpensWithItsSettingsAndPackages) {
    MakeStructure([] {
        // A single zero byte is a length-prefixed string of length 0. The opening treats an empty
        // name as not set and writes the default back, which the checks below read from both the
        // network settings and the structure.
        WriteSetting(mac::FourCharCode("PBNM"), -1, {0});
        // Twelve bytes, where the opening wants 20. Bytes 0 to 11 must keep their 7, and the added
        // bytes 12 to 19 must be 0xFF.
        std::vector<uint8_t> prefs(12, 7);
        WriteSetting(mac::FourCharCode("DBPR"), 0, prefs);
    });
    ASSERT_EQ(OpenDatabase(fPath), 0);
    EXPECT_TRUE(IsDatabaseOpen());
    EXPECT_EQ(CurrentNetworkSettings().port, 19813);
    EXPECT_EQ(CurrentNetworkSettings().publicationName, "Q7 Server");
    const std::vector<uint8_t> name = Setting("PBNM", -1);
    // The first byte is the length, so the text starts one further on.
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), "Q7 Server");
    const std::vector<uint8_t> prefs = Setting("DBPR", 0);
    ASSERT_EQ(prefs.size(), 20u);
    EXPECT_EQ(prefs[11], 7);
    EXPECT_EQ(prefs[12], 0xFF);
    EXPECT_EQ(prefs[19], 0xFF);
    ASSERT_EQ(gDataPaths.size(), 1u);
    // The data file is looked for beside the structure, under the same name with the extension
    // replaced: Clinic.4DB leads to Clinic.Q7D.
    EXPECT_EQ(gDataPaths[0], fFolder.Join("Clinic.Q7D"));
    EXPECT_EQ(packages::PackageCount(), 3);  // the built-ins
    EXPECT_EQ(packages::GetPackage(1)->called, 1);
    EXPECT_EQ(gFlushes, 1);
    EXPECT_TRUE(gAlerts.empty());
}

TEST_F(OpenDatabaseTest, FormatNumbersBelow1665AreRefused) {
    // The number is stored high byte first: 0x06, 0x80 is 6 * 256 + 128 = 1664, the last one
    // refused. The second half of the test uses 0x0681 = 1665, the first one accepted.
    MakeStructure([] { WriteSetting(mac::FourCharCode("XXQ7"), 256, {0x06, 0x80}); });
    EXPECT_EQ(OpenDatabase(fPath), kStopped);
    EXPECT_FALSE(IsDatabaseOpen());
    EXPECT_TRUE(Alerted(400, 17));
    EXPECT_EQ(StructureResFile(), -1);
    EXPECT_EQ(gFlushes, 1);  // launched after a failure too

    MakeStructure([] { WriteSetting(mac::FourCharCode("XXQ7"), 256, {0x06, 0x81}); });
    EXPECT_EQ(OpenDatabase(fPath), 0);
    EXPECT_TRUE(IsDatabaseOpen());
}

TEST_F(OpenDatabaseTest, RefusalsShowTheirReasonAndLeaveTheDatabaseClosed) {
    // In alert and actionError a zero means that the case makes no claim about that channel, and
    // the loop then skips the check. A refusal shows itself either as an alert or as an action
    // error.
    struct Case {
        const char* what;
        int16_t version, signature;
        bool protect, withPrefs;
        int16_t error;
        std::pair<int16_t, int16_t> alert;
        int16_t actionError;
    };
    const Case cases[] = {
        {"protected", 15, 4444, true, true, kRefusedStructure, {0, 0}, kRefusedStructure},
        {"older format", 12, 4444, false, true, kStopped, {400, 14}, 0},
        {"newer format", 16, 4444, false, true, kStopped, {400, 12}, 0},
        {"bad signature", 15, 1234, false, true, kBadSignature, {0, 0}, kBadSignature},
        {"no preferences", 15, 4444, false, false, kStopped, {400, 1}, 0},
        // A table list that would start at 64 holds one table fewer than it
        // says at 78, where it is read.
        {"list short of its count", 15, 4444, false, true, kStopped, {400, 1}, 0},
    };
    for (const Case& c : cases) {
        gAlerts.clear();
        gActionErrors.clear();
        std::filesystem::remove(fPath);
        MakeStructure(
            [&] {
                if (c.protect) WriteSetting(mac::FourCharCode("CPRO"), 0, {1});
                // The default record has already been written at this point, so the case without
                // preferences has to take it away again.
                if (!c.withPrefs) openfolders::RemoveSetting(mac::FourCharCode("PRQ7"), 0);
                if (std::string_view(c.what) == "list short of its count") {
                    // One table is claimed in a record of 64 + 14 = 78 bytes. Counted from 64, one
                    // 14-byte entry would just fit; counted from 78, nothing is left for it, so
                    // the opening must refuse the record.
                    std::vector<uint8_t> prefs(64 + 14, 0);
                    prefs[0] = 1;
                    prefs[4] = uint8_t(c.version);
                    std::memcpy(prefs.data() + 10, &c.signature, 2);
                    WriteSetting(mac::FourCharCode("PRQ7"), 0, prefs);
                }
            },
            c.version, c.signature);
        EXPECT_EQ(OpenDatabase(fPath), c.error) << c.what;
        EXPECT_FALSE(IsDatabaseOpen()) << c.what;
        if (c.alert.first) {
            EXPECT_TRUE(Alerted(c.alert.first, c.alert.second)) << c.what;
        }
        if (c.actionError) {
            // Compares the whole list, so the error must be reported exactly once and no other
            // beside it.
            EXPECT_EQ(gActionErrors, std::vector<int16_t>{c.actionError}) << c.what;
        }
    }
}

// The structure is the pseudo layer's structure file while open; its
// companion ".RSR" opens through the toolbox layer beside it, and a
// companion that cannot be read stops the open.
TEST_F(OpenDatabaseTest, TheStructureAndItsCompanionFileOpenInTheirLayers) {
    MakeStructure([] { WriteSetting(mac::FourCharCode("VEQ7"), 127, {1}); });
    const std::string companion = fFolder.Join("Clinic.RSR");
    mac::CreateResourceFile(companion);
    // Opening the companion changes the toolbox layer's current file. The old one is put back
    // after the close, so that OpenDatabase starts without a trace of this preparation.
    const int16_t saved = mac::CurResFile();
    const int16_t made = mac::OpenResourceFile(companion);
    ASSERT_NE(made, mac::kNoResFile);
    const uint8_t text[] = {3, 'a', 'b', 'c'};
    Handle h = 0;
    // Four bytes are copied: the length byte 3 and the three letters.
    ASSERT_EQ(mac::PtrToHand(text, &h, 4), 0);
    mac::AddResourceToFile(h, mac::FourCharCode("STR "), 500, nullptr);
    mac::CloseResourceFile(made);
    mac::UseResFile(saved);

    ASSERT_EQ(OpenDatabase(fPath), 0);
    EXPECT_EQ(StructureFile(), FindOpenResFile(StructurePseudoFile()));
    // A reference number that belongs to no open file gives null and sets the pseudo layer's error
    // to -4. The error is read straight after, before another call can replace it.
    EXPECT_EQ(FindOpenResFile(int16_t(StructurePseudoFile() + 100)), nullptr);
    EXPECT_EQ(GetPseudoResError(), -4);
    EXPECT_EQ(PseudoCurResFile(), StructurePseudoFile());
    EXPECT_EQ(Setting("VEQ7", 127), std::vector<uint8_t>{1});
    ASSERT_NE(StructureResFile(), mac::kNoResFile);
    EXPECT_TRUE(StructureResourcesWritable());
    EXPECT_EQ(mac::CurResFile(), StructureResFile());
    // Found without naming a file, because the opening leaves the companion as the toolbox layer's
    // current file.
    EXPECT_NE(mac::GetResource(mac::FourCharCode("STR "), 500), Handle(0));
    EXPECT_FALSE(HasSetting(mac::FourCharCode("STR "), 500));  // not a resource of the structure
    CloseOpenedDatabase();
    // The two layers mark "no file" differently: kNoResFile in the toolbox layer, 0 in the pseudo
    // layer.
    EXPECT_EQ(StructureResFile(), mac::kNoResFile);
    EXPECT_EQ(StructurePseudoFile(), 0);
    EXPECT_EQ(StructureFile(), nullptr);

    // Emptied after the successful open, so that the last check shows the second opening stopped
    // before it reached the data file.
    gDataPaths.clear();
    WriteWholeFile(companion, std::vector<uint8_t>(10, 0x5A));
    EXPECT_NE(OpenDatabase(fPath), 0);
    EXPECT_FALSE(IsDatabaseOpen());
    // The first opening reported nothing, so the one entry comes from the companion that could not
    // be read.
    EXPECT_EQ(gActionErrors.size(), 1u);
    EXPECT_EQ(StructureFile(), nullptr);
    EXPECT_TRUE(gDataPaths.empty());
}

// The companion the data file link makes and opens is the toolbox file the
// opening reads beside the pseudo structure.
TEST_F(OpenDatabaseTest, TheCompanionTheLinkMakesIsTheOneTheOpeningReads) {
    MakeStructure();
    // Both calls of the link are given the path of the structure, not of the companion; the
    // companion's name is derived from it.
    ASSERT_EQ(datafile::CreateStructureResFile(fPath, false, openfolders::kStructureFileType), 0);
    const int16_t saved = mac::CurResFile();
    const int16_t made = datafile::OpenStructureResFile(fPath, false);
    ASSERT_NE(made, mac::kNoResFile);
    EXPECT_EQ(PseudoCurResFile(), 0);  // nothing of the pseudo layer was opened
    const uint8_t text[] = {2, 'o', 'k'};
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(text, &h, 3), 0);
    mac::AddResourceToFile(h, mac::FourCharCode("STR "), 501, nullptr);
    mac::CloseResourceFile(made);
    mac::UseResFile(saved);

    ASSERT_EQ(OpenDatabase(fPath), 0);
    ASSERT_NE(StructureResFile(), mac::kNoResFile);
    EXPECT_NE(mac::GetResource(mac::FourCharCode("STR "), 501), Handle(0));
    CloseOpenedDatabase();
    // A structure without a companion yields kNoResFile.
    EXPECT_EQ(datafile::OpenStructureResFile(fFolder.Join("Other.4DB"), true), mac::kNoResFile);
}

TEST_F(OpenDatabaseTest, AMissingDataFileLetsTheUserChoose) {
    MakeStructure();
    // -43 is the Mac OS code for a file not found. Only the chooser hook's success lets this
    // opening end with 0.
    gDataError = -43;
    EXPECT_EQ(OpenDatabase(fPath), 0);
    EXPECT_EQ(gChosen, 1);
    CloseOpenedDatabase();
    // -36 is the Mac OS code for an input/output error. It does not count as a missing file: the
    // opening ends with that code and reports it. The structure is the one made above, closed but
    // unchanged.
    gDataError = -36;
    EXPECT_EQ(OpenDatabase(fPath), -36);
    EXPECT_EQ(gActionErrors.back(), -36);
    EXPECT_FALSE(IsDatabaseOpen());
}

TEST_F(OpenDatabaseTest, TheTemporaryFolderMovesTheDatabaseFolderOnlyToAFolderThatExists) {
    const std::string elsewhere = fFolder.Join("Elsewhere/");
    std::filesystem::create_directories(elsewhere);
    // Gives the path stored in the setting and the database folder expected after the opening. A
    // path that names no existing folder leaves the structure's own folder in place; the one that
    // exists is reported without its trailing slash.
    struct Case {
        std::string path;
        std::string folder;
    };
    const Case cases[] = {
        {"x", fFolder.Path()},
        {elsewhere, fFolder.Join("Elsewhere")},
        {fFolder.Join("Missing/"), fFolder.Path()},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(fPath);
        MakeStructure([&] {
            WriteSettingLong(mac::FourCharCode("tmpm"), -1, 1);
            // A length byte followed by the text in a fixed 256-byte record, so the path may be at
            // most 255 bytes long.
            std::vector<uint8_t> tmpf(256, 0);
            tmpf[0] = uint8_t(c.path.size());
            std::memcpy(tmpf.data() + 1, c.path.data(), c.path.size());
            WriteSetting(mac::FourCharCode("tmpf"), -1, tmpf);
        });
        ASSERT_EQ(OpenDatabase(fPath), 0) << c.path;
        EXPECT_EQ(DatabaseFolder(), c.folder) << c.path;
        // The next round calls MakeStructure, which insists that no structure is open.
        CloseOpenedDatabase();
    }
}

}  // namespace

namespace {

// SetUp does not touch these, so each test that reads them clears or sets them first.
std::vector<std::string> gRememberedOpens;
std::vector<std::string> gConverted;
int16_t gConversionStatus = 0;

}  // namespace

TEST_F(OpenDatabaseTest, DamagedHeadersAreRefusedWithTheFileUntouched) {
    // The signature, a table count beyond the record and a record too short.
    const struct {
        const char* what;
        int16_t signature;
        int16_t tables;
        size_t size;
    } cases[] = {{"signature", 1234, 0, 64}, {"tables", 4444, 9, 64}, {"short", 4444, 0, 20}};
    for (const auto& c : cases) {
        std::filesystem::remove(fPath);
        MakeStructure([&] {
            std::vector<uint8_t> prefs(c.size, 0);
            // The signature takes bytes 10 and 11, so a record needs at least 12 bytes to hold it.
            if (c.size >= 12) {
                prefs[4] = uint8_t(kCurrentStructureVersion);
                std::memcpy(prefs.data() + 10, &c.signature, 2);
            }
            // The table count is the first two bytes. Nine tables cannot fit in the 64 bytes of
            // that case.
            std::memcpy(prefs.data(), &c.tables, 2);
            WriteSetting(mac::FourCharCode("PRQ7"), 0, prefs);
            WriteSetting(mac::FourCharCode("PRQ7"), 1, {});  // something for a write to touch
        });
        // Taken after the file is closed and before the opening, so any write made on the way to
        // the refusal shows up as a difference.
        const std::vector<uint8_t> before = ReadWholeBytes(fPath);
        EXPECT_NE(OpenDatabase(fPath), 0) << c.what;
        EXPECT_FALSE(IsDatabaseOpen()) << c.what;
        EXPECT_EQ(ReadWholeBytes(fPath), before) << c.what;
        EXPECT_TRUE(gDataPaths.empty()) << c.what;
    }
}

TEST_F(OpenDatabaseTest, VersionNineGoesThroughTheConversionAndOpenedOnesAreRemembered) {
    // A fresh set of hooks replaces the fixture's, so alerts and action errors are not recorded in
    // this test.
    OpenDatabaseHooks hooks;
    hooks.openDataFile = [](const std::string&, bool*, int16_t*) { return int16_t(0); };
    hooks.convertStructure = [](const std::string& path) {
        gConverted.push_back(path);
        // A failing conversion returns before it opens the file, which then stays at version 9.
        if (gConversionStatus != 0) return gConversionStatus;
        // What a conversion leaves: the current version.
        const int16_t ref = PseudoOpenResFileAt(path.c_str());
        if (ref <= 0) return int16_t(-43);
        PseudoUseResFile(ref);
        std::vector<uint8_t> prefs;
        ReadSetting(mac::FourCharCode("PRQ7"), 0, &prefs);
        prefs[4] = uint8_t(kCurrentStructureVersion);
        WriteSetting(mac::FourCharCode("PRQ7"), 0, prefs);
        // Closed before the hook returns, because OpenDatabase goes on to open the same file and
        // must find the new version in it.
        PseudoCloseResFile(ref, true);
        return int16_t(0);
    };
    hooks.rememberOpenedDatabase = [](const std::string& path) { gRememberedOpens.push_back(path); };
    SetOpenDatabaseHooks(hooks);
    // The refused conversion comes first, then the successful one. The path reaches the conversion
    // in both rounds but is remembered only when the database really opened.
    for (const int16_t status : {int16_t(4), int16_t(0)}) {
        gConverted.clear();
        gRememberedOpens.clear();
        gConversionStatus = status;
        std::filesystem::remove(fPath);
        MakeStructure([] {}, 9);
        const int16_t error = OpenDatabase(fPath);
        EXPECT_EQ(gConverted, std::vector<std::string>{fPath});
        EXPECT_EQ(error == 0, status == 0);
        EXPECT_EQ(IsDatabaseOpen(), status == 0);
        EXPECT_EQ(gRememberedOpens, status == 0 ? std::vector<std::string>{fPath} : std::vector<std::string>{});
        ResetOpening();
        // Set again after the reset, so that the second round does not depend on what ResetOpening
        // leaves of the hooks.
        SetOpenDatabaseHooks(hooks);
    }
}

// A file of the resource layer's first format is an older structure: it
// goes to the conversion untouched, and without one it is refused.
TEST_F(OpenDatabaseTest, AnOlderFormatFileGoesToTheConversionUntouched) {
    std::vector<uint8_t> old(256, 0);
    // These bytes are 0x44445555 with the high byte first, while ToFirstFormat writes the same
    // number low byte first. The rest of the file is zero, so the signature alone decides where it
    // goes.
    const uint8_t signature[4] = {'D', 'D', 'U', 'U'};
    std::memcpy(old.data(), signature, 4);
    WriteWholeFile(fPath, old);
    gAlerts.clear();
    EXPECT_EQ(OpenDatabase(fPath), kStopped);
    EXPECT_TRUE(Alerted(400, 14));
    EXPECT_TRUE(gActionErrors.empty());
    EXPECT_EQ(ReadWholeBytes(fPath), old);

    OpenDatabaseHooks hooks;
    hooks.convertOlderStructure = [](const std::string& path) {
        gConverted.push_back(path);
        return int16_t(4);  // refused by the conversion
    };
    SetOpenDatabaseHooks(hooks);
    gConverted.clear();
    // The conversion's own status 4 does not come through: the caller gets kStopped. The first
    // opening left the file as it was, so it can be used again here.
    EXPECT_EQ(OpenDatabase(fPath), kStopped);
    EXPECT_EQ(gConverted, std::vector<std::string>{fPath});
    EXPECT_FALSE(IsDatabaseOpen());
}

TEST_F(OpenDatabaseTest, AnOlderStructureThatCannotBeWrittenIsRefusedWithError5) {
    // Permission bits do not hold root back, so the file would still be writable and the refusal
    // could not be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
    MakeStructure([] {}, 9);
    std::filesystem::permissions(fPath, std::filesystem::perms::owner_read);
    OpenDatabaseHooks hooks;
    hooks.actionError = [](int16_t code) { gActionErrors.push_back(code); };
    // Would report success if called. The empty gConverted below shows that the write check comes
    // before the conversion.
    hooks.convertStructure = [](const std::string& path) {
        gConverted.push_back(path);
        return int16_t(0);
    };
    SetOpenDatabaseHooks(hooks);
    gConverted.clear();
    EXPECT_EQ(OpenDatabase(fPath), kReadOnlyStructureError);
    EXPECT_TRUE(gConverted.empty());
    EXPECT_EQ(gActionErrors, std::vector<int16_t>{kReadOnlyStructureError});
    // EXPECT checks carry on after a failure, so the permissions are restored whatever the outcome
    // above.
    std::filesystem::permissions(fPath, std::filesystem::perms::owner_all);
}

namespace {

int16_t gOlderConversions = 0;

// Reads four bytes, lowest first: 58 55 44 44 in hex gives 0x44445558. Each byte is widened before
// the shift, as shifting a promoted int by 24 could reach its sign bit. The caller must leave four
// bytes from at onwards.
uint32_t LittleAt(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The same file in the resource layer's first format: 16-byte map entries
// under its own signature.
std::vector<uint8_t> ToFirstFormat(const std::vector<uint8_t>& file) {
    // Starts as a full copy, so everything outside the map stays where it was. Only the map is
    // packed tighter, and the result keeps the length of the input.
    std::vector<uint8_t> old = file;
    const uint32_t mapAt = LittleAt(file, 8);
    // The map begins with a two-byte type count, so both positions start behind it. Reading is
    // done from file and writing to old, so a shortened entry cannot overwrite one still to be
    // read.
    size_t in = mapAt + 2, out = mapAt + 2;
    const int16_t types = int16_t(file[mapAt] | file[mapAt + 1] << 8);
    for (int16_t t = 0; t < types; ++t) {
        const int16_t n = int16_t(file[in] | file[in + 1] << 8);
        std::copy(file.begin() + long(in), file.begin() + long(in) + 6, old.begin() + long(out));
        in += 6;
        out += 6;
        // Keeps the first 16 bytes of each 20-byte entry. For one type with two entries, in ends
        // at 2 + 6 + 40 = 48 from the map's start and out at 2 + 6 + 32 = 40.
        for (int16_t e = 0; e < n; ++e, in += 20, out += 16)
            std::copy(file.begin() + long(in), file.begin() + long(in) + 16, old.begin() + long(out));
    }
    // The signature goes to byte 0, the new map length to byte 16 and a zero to byte 20, each low
    // byte first. The length ends the map at out, so the leftover bytes behind it no longer belong
    // to it.
    const uint32_t words[] = {0x44445555, uint32_t(out - mapAt), 0};
    for (const auto& [at, word] : {std::pair{0, words[0]}, std::pair{16, words[1]}, std::pair{20, words[2]}})
        for (int i = 0; i < 4; ++i) old[size_t(at + i)] = uint8_t(word >> (8 * i));
    return old;
}

}  // namespace

// A version-5 structure of the layer's first format is converted at its
// first opening and opens as it is afterwards; a current structure whose
// version resource stayed at 5 beside a 6 takes the 6 when opened.
TEST_F(OpenDatabaseTest, AnOlderStructureIsConvertedOnceAndThenOpensAsItIs) {
    const int16_t made = PseudoCreateResFileAt(fPath.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q705"));
    ASSERT_GT(made, 0);
    PseudoUseResFile(made);
    // The older record is 1366 bytes long and has its signature at 214 instead of 10. The 7 in
    // byte 5 is a marker that must still be there after the conversion to 78 bytes.
    std::vector<uint8_t> longHeader(1366, 0);
    longHeader[5] = 7;
    const int16_t signature = kStructureSignature;
    std::memcpy(longHeader.data() + 214, &signature, 2);
    WriteSetting(mac::FourCharCode("PRQ7"), 0, longHeader);
    WriteSetting(mac::FourCharCode("TPQ7"), 0, {});
    WriteSetting(mac::FourCharCode("WNQ7"), 0, {});
    WriteSetting(mac::FourCharCode("LIBA"), 0, {0, 0});
    WriteSetting(mac::FourCharCode("INQ7"), 0, {5, 0});
    WriteSetting(mac::FourCharCode("INQ7"), 1, {6, 0});
    PseudoCloseResFile(made, true);
    // The pseudo layer writes its current format, so the file is rewritten as the first format
    // once it is closed.
    WriteWholeFile(fPath, ToFirstFormat(ReadWholeBytes(fPath)));
    bool typed = false;
    mac::SetFileTypeAndCreator(fPath.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q705"), &typed);

    OpenDatabaseHooks hooks;
    hooks.openDataFile = [](const std::string&, bool*, int16_t*) { return int16_t(0); };
    // Refuses on purpose: if the file were sent to this conversion instead of the older one, the
    // opening would fail.
    hooks.convertStructure = [](const std::string&) { return int16_t(4); };
    hooks.convertOlderStructure = [](const std::string& path) {
        ++gOlderConversions;
        return openfolders::ConvertOlderStructure(path);
    };
    SetOpenDatabaseHooks(hooks);
    gOlderConversions = 0;
    // Both rounds open the same file. The count stays at 1 in the second because the file was
    // rewritten in the current format, and structureConverted must be true for the first opening
    // only.
    for (const bool first : {true, false}) {
        ASSERT_EQ(OpenDatabase(fPath), 0) << first;
        EXPECT_EQ(gOlderConversions, 1) << first;
        EXPECT_EQ(openfolders::TheConversionFlags().structureConverted, first);
        const std::vector<uint8_t> header = Setting("PRQ7", 0);
        ASSERT_EQ(header.size(), 78u);
        EXPECT_EQ(header[4], kCurrentStructureVersion);
        EXPECT_EQ(header[5], 7);
        EXPECT_EQ(Setting("INQ7", 0), (std::vector<uint8_t>{6, 0}));
        EXPECT_FALSE(HasSetting(mac::FourCharCode("INQ7"), 1));
        CloseOpenedDatabase();
        // Read after the close, from the bytes on disk.
        EXPECT_EQ(LittleAt(ReadWholeBytes(fPath), 0), 0x44445558u);  // the current format
    }

    // The same pair of version resources in a structure that needs no conversion. The 6 must still
    // move into resource 0 and resource 1 disappear, while the conversion count stays at 1.
    MakeStructure([] {
        WriteSetting(mac::FourCharCode("INQ7"), 0, {5, 0});
        WriteSetting(mac::FourCharCode("INQ7"), 1, {6, 0});
    });
    ASSERT_EQ(OpenDatabase(fPath), 0);
    EXPECT_EQ(Setting("INQ7", 0), (std::vector<uint8_t>{6, 0}));
    EXPECT_FALSE(HasSetting(mac::FourCharCode("INQ7"), 1));
    EXPECT_EQ(gOlderConversions, 1);
}
