// The audiogram package against host structures: the binding of the three
// tables and their field groups, the gating of each group of commands by
// the tables found, the completion's folders and the teardown.
#include <gtest/gtest.h>

#include <string>

#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/HostFields.h"
#include "plugins/tonemap/Package.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_package_tests {

using namespace tonemap_tests;
using namespace tonemap_host;
using tonemap::Field;
using tonemap::Package;

TEST_F(TonemapTest, TheFullStructureBindsEveryNameOfTheThreeTables) {
    const tonemap::TonemapPackage& p = Package();
    EXPECT_EQ(p.gAudiogram_TableNum, kAudiogram);
    EXPECT_EQ(p.gTympanogram_TableNum, kTympanogram);
    EXPECT_EQ(p.gSRT_SAT_WR_TableNum, kSpeech);
    EXPECT_EQ(p.gAudiogramSubpackageIsValid, 1);
    EXPECT_EQ(p.gTympanogramSubpackageIsValid, 1);
    EXPECT_EQ(p.gSRT_SAT_WRSubpackageIsValid, 1);
    EXPECT_EQ(p.gTonemap_A_SubpackageIsValid, 1);
    const std::vector<HostTable> tables = AllTables();
    for (int16_t i = 0; i < tonemap::kHostNames; ++i) {
        const int16_t group = i < 59 ? 0 : i < 68 ? 1 : 2;
        EXPECT_EQ(p.fieldNum[i], FieldNumber(tables[size_t(group)], tonemap::HostNameAt(i).name))
            << tonemap::HostNameAt(i).name;
    }
    // The two "PackedDisplay_selector" are fields of their own tables.
    EXPECT_EQ(Field(tonemap::kAudiogram_TypeDisplayedFldNum), FieldNumber(tables[0], "PackedDisplay_selector"));
    EXPECT_EQ(Field(tonemap::kSRT_SAT_WR_PackedDisplay_selector), FieldNumber(tables[2], "PackedDisplay_selector"));
    EXPECT_EQ(p.gFirstPureTone_FldNum, FieldNumber(tables[0], "PureTone_AUR_00125"));
    // Each type's first field, the tinnitus types their level field.
    EXPECT_EQ(p.gPureTone_Types_FirstFieldNums[4], FieldNumber(tables[0], "PureTone_SfU_00125"));
    EXPECT_EQ(p.gPureTone_Types_FirstFieldNums[19], FieldNumber(tables[0], "PureTone_Tinnitus_R_dB"));
    EXPECT_EQ(p.gPureToneGroupTypes_Contralateral[24], 27);
    EXPECT_EQ(tonemap::GetPureToneFieldNum_FromAudioPos(231), FieldNumber(tables[0], "PureTone_Tinnitus_R_dB"));
    EXPECT_EQ(tonemap::GetAudioPos_FromExternalStructureRelativePureToneFieldPos(13), 12);
}

TEST_F(TonemapTest, AudiogramWithoutNotesLeavesItsGroupInvalidAndCommandFourDoesNothing) {
    // With the group valid, command 4 sets an option of a live area.
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    ASSERT_NE(ref, 0);
    Call setOff;
    setOff.Long(ref).Long(0).Long(0);
    Run(4, setOff);
    Call read;
    read.Long(ref).Long(0);
    Run(5, read);
    EXPECT_EQ(read.LongResult(), 0);

    std::vector<HostTable> tables = AllTables();
    RemoveField(tables[0], "Notes");
    Load(tables);
    EXPECT_EQ(Package().gAudiogramSubpackageIsValid, 0);
    EXPECT_EQ(Package().gTonemap_A_SubpackageIsValid, 1);
    int16_t stored = 0;
    for (int16_t i = 0; i < 59; ++i) stored = int16_t(stored + (Package().fieldNum[i] != 0 ? 1 : 0));
    EXPECT_EQ(stored, 58);
    // The area routine is not served either: no record is made.
    AreaCall gated;
    Event(gated, eAE_Init);
    EXPECT_EQ(gated.reference, 0);
    // A live area made past the gate keeps its option: command 4 does nothing.
    AreaCall made;
    made.event.event = eAE_Init;
    tonemap::Entry_HandleAudioEvent(made.Params());
    const int32_t live = made.reference;
    ASSERT_NE(live, 0);
    Call again;
    again.Long(live).Long(0).Long(0);
    const size_t before = FakeEngine::Get().Log().size();
    Run(4, again);
    EXPECT_EQ(FakeEngine::Get().Log().size(), before);
    EXPECT_EQ(tonemap::GetAudioDisplayOption(live, 0), 1);
    EXPECT_EQ(again.LongResult(), -1);
    // Command 2's report is not given either.
    Call init;
    init.Long(123456).Long(0).Long(0).Long(0);
    Run(2, init);
    EXPECT_TRUE(alerts.empty());
    // The table's other groups and command 62's twin numbers follow their own tables.
    Call decode;
    decode.Short(-200);
    Run(59, decode);
    EXPECT_EQ(decode.LongResult(), 0);
}

TEST_F(TonemapTest, OnlyTheTympanogramTableServesItsGroupAndTheMenuCommands) {
    Load({TympanogramTable()});
    EXPECT_EQ(Package().gTympanogramSubpackageIsValid, 1);
    EXPECT_EQ(Package().gAudiogramSubpackageIsValid, 0);
    EXPECT_EQ(Package().gSRT_SAT_WRSubpackageIsValid, 0);
    Call draw;
    draw.Long(7);
    Run(75, draw);
    Call type;
    type.EmptyResult().Long(7);
    Run(71, type);
    EXPECT_NE(type.Handle(2), 0u) << "the tympanogram command answered";
    Call init;
    init.Long(7).Long(1);
    Run(83, init);
    Call append;
    append.Long(7);
    Run(17, append);
    Call handle;
    handle.Long(7).Long(200 * 65536 + 1);
    Run(18, handle);
    EXPECT_EQ(handle.LongResult(), 0);
    EXPECT_EQ(alerts, (std::vector<std::string>{"TM_InitTympArea param 1 is not a valid %TM_TympArea.",
                                                "TM_AppendAudioMenu param 1 is not a valid %TM_AudioMenu.",
                                                "TM_HandleAudioMenu param 1 is not a valid %TM_AudioMenu."}));
    // The audiogram group is closed: command 4 and 62 leave the result.
    Call option;
    option.Long(7).Long(1);
    Run(5, option);
    EXPECT_EQ(option.LongResult(), -1);
    Call decode62, decode59;
    decode62.Short(-200);
    decode59.Short(-200);
    Run(62, decode62);
    Run(59, decode59);
    EXPECT_EQ(decode62.LongResult(), -1);
    EXPECT_EQ(decode59.LongResult(), 0);
}

TEST_F(TonemapTest, WithoutAnyOfTheTablesOnlyTheVersionCopyrightAndPlainCommandsAnswer) {
    Load({});
    EXPECT_EQ(Package().gTonemap_A_SubpackageIsValid, 0);
    Call version;
    version.EmptyResult();
    Run(13, version);
    EXPECT_EQ(version.StringResult(), "");
    Call copyright;
    copyright.EmptyResult();
    Run(129, copyright);
    EXPECT_EQ(copyright.StringResult(), "Copyright 2024 the Q7 project. All rights reserved.");
    for (int16_t command : {15, 16, 17, 18}) {
        Call c;
        c.Long(7).Long(1).Long(1).Long(1);
        Run(command, c);
        EXPECT_EQ(c.LongResult(), -1) << command;
    }
    EXPECT_TRUE(alerts.empty());
    Call encode;
    encode.Long(20);
    Run(72, encode);
    EXPECT_EQ(encode.LongResult(), -220);
    // With a table, the version is the resource's short string.
    Load(AllTables());
    Call named;
    named.EmptyResult();
    Run(13, named);
    EXPECT_EQ(named.StringResult(), "1.0.0");
}

TEST_F(TonemapTest, AForeignFieldAfterTheFirstPureToneFieldShiftsEveryLaterSlotOfItsSeries) {
    std::vector<HostTable> tables = AllTables();
    InsertAfter(tables[0], "PureTone_AUR_00125", {"Examiner", kText});
    Load(tables);
    const int16_t first = FieldNumber(tables[0], "PureTone_AUR_00125");
    EXPECT_EQ(Package().gPureTone_Types_FirstFieldNums[0], first);
    // Slot 1 is the foreign field, slot 2 the 250 Hz field, and the series'
    // twelfth member the 8000 Hz field.
    EXPECT_EQ(tonemap::GetPureToneFieldNum_FromAudioPos(1), FieldNumber(tables[0], "Examiner"));
    EXPECT_EQ(tonemap::GetPureToneFieldNum_FromAudioPos(2), FieldNumber(tables[0], "PureTone_AUR_00250"));
    EXPECT_EQ(tonemap::GetPureToneFieldNum_FromAudioPos(11), FieldNumber(tables[0], "PureTone_AUR_08000"));
    // The next series is still found by its name, and the group stays whole.
    EXPECT_EQ(Package().gPureTone_Types_FirstFieldNums[1], FieldNumber(tables[0], "PureTone_AMR_00125"));
    EXPECT_EQ(Package().gAudiogramSubpackageIsValid, 1);
}

TEST_F(TonemapTest, ANameThatFallsInsideAnEarlierGroupIsNeverExaminedAndItsTableStaysInvalid) {
    std::vector<HostTable> tables = AllTables();
    // "Notes" moved into the fields "DisplayPrefsBlob" does not take, then
    // into the twelve of the first series.
    RemoveField(tables[0], "Notes");
    InsertAfter(tables[0], "PureTone_AUR_00250", {"Notes", kText});
    Load(tables);
    EXPECT_EQ(Field(tonemap::kNotes_FldNum), 0);
    EXPECT_EQ(Package().gAudiogramSubpackageIsValid, 0);
    EXPECT_EQ(Package().gTympanogramSubpackageIsValid, 1);
    // Two tables of one name: the first is used.
    tables = AllTables();
    tables.insert(tables.begin(), HostTable{"Tympanogram", {{"Other", kInteger}}});
    Load(tables);
    EXPECT_EQ(Package().gTympanogram_TableNum, 1);
    EXPECT_EQ(Package().gTympanogramSubpackageIsValid, 0);
}

TEST_F(TonemapTest, ASecondInitialisationKeepsWhatTheFirstFoundAndTwoHundredIsOnlyANotice) {
    const int16_t notes = Field(tonemap::kNotes_FldNum);
    FakeEngine::Get().Tables()[0].fields[2].name = "Renamed";
    FakeEngine::Get().Initialise(-1);
    EXPECT_EQ(Field(tonemap::kNotes_FldNum), notes);
    tonemap::DeinitTonemapPackage();
    Package() = tonemap::TonemapPackage{};
    FakeEngine::Get().Initialise(-200);
    EXPECT_EQ(Package().gTonemap_A_SubpackageIsValid, 0);
}

TEST_F(TonemapTest, TheCompletionDerivesTheSeparatorAndTheFoldersOnce) {
    texts["Application file"] = "/opt/clinic/Clinic";
    Call c;
    c.Long(20);
    Run(72, c);
    const tonemap::TonemapPackage& p = Package();
    EXPECT_STREQ(p.gDirectorySymbol, "/");
    EXPECT_EQ(p.gPlatformProperties_Platform, tonemap::kPlatformWindows);
    EXPECT_STREQ(p.gClarivox_ExecutableFolder, "/opt/clinic/");
    EXPECT_STREQ(p.gTonemap_ResourceFolder, "/opt/clinic/Q7 Server/Plugins/ZRN_Tonemap.bundle/Contents/Resources/");
    EXPECT_EQ(evaluated, (std::vector<std::string>{"OnMac", "Application file", "Compiled Application"}));
    Run(72, c);
    EXPECT_EQ(evaluated.size(), 3u) << "the completion runs once";

    struct Case {
        bool compiled;
        double type;
        std::string file, executable, resources;
    };
    const Case cases[] = {
        {true, 4.0, "/a/App", "/a/", "/opt/clinic/Q7 Server/Q7/Plugins/ZRN_Tonemap.bundle/Contents/Resources/"},
        {true, 2.0, "App", "A", "/opt/clinic/Plugins/ZRN_Tonemap.bundle/Contents/Resources/"},
        // A path that does not fit its 512-byte folder leaves it empty.
        {false, 0, "/" + std::string(600, 'x') + "/App", "",
         "/opt/clinic/Q7 Server/Plugins/ZRN_Tonemap.bundle/Contents/Resources/"},
    };
    for (const Case& k : cases) {
        Load(AllTables());
        booleans["Compiled Application"] = k.compiled;
        reals["Application type"] = k.type;
        texts["Application file"] = k.file;
        Call any;
        any.Long(0);
        Run(72, any);
        EXPECT_STREQ(Package().gClarivox_ExecutableFolder, k.executable.c_str()) << k.file;
        EXPECT_STREQ(Package().gTonemap_ResourceFolder, k.resources.c_str()) << k.type;
    }
    // "OnMac" true: the Mac separator and platform.
    Load(AllTables());
    booleans["OnMac"] = true;
    engineFolder = "Disk:Q7:";
    Run(72, c);
    EXPECT_STREQ(Package().gDirectorySymbol, ":");
    EXPECT_EQ(Package().gPlatformProperties_Platform, tonemap::kPlatformMac);
    EXPECT_STREQ(Package().gTonemap_ResourceFolder, "Disk:Q7:Plugins:ZRN_Tonemap.bundle:Contents:Resources:");
}

TEST_F(TonemapTest, TeardownFreesThePackagesBuffersAndTheAccumulatedText) {
    Call c;
    c.Long(0);
    Run(72, c);
    tonemap::AccumulatedErrorList_AddError("kept", false);
    ASSERT_NE(Package().gNoShowToken, nullptr);
    PluginMain(-2, nullptr);
    EXPECT_EQ(Package().gNoShowToken, nullptr);
    EXPECT_EQ(Package().gTonemap_ResourceFolder, nullptr);
    EXPECT_EQ(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_theText, nullptr);
}

}  // namespace tonemap_package_tests
