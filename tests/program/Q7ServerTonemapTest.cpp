// The audiogram plug-in ZRN_Tonemap in the real q7server: a database made
// on disk with the host's three tables holds the bundle in its "Plugins"
// folder; the program loads it, sends it -1 as the database opens (the
// package table a client reads shows its answer), the start-up method
// calls its commands (levels, version, errors, then the clinical values:
// emptying an audiogram, an average, masking levels, a value package, a
// speech threshold and reflex-decay results) and stores what they answer
// and write in records that a client reads back over loopback, and the
// close sends it -2 before the program exits cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientStructureRequests.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_tonemap {

using namespace program_test;
using namespace test_client;

constexpr int16_t kAudiogram = 1, kTympanogram = 2, kSpeech = 3, kResults = 4;
constexpr int16_t kEncoded = 1, kEncodedHigh = 2, kDecoded = 3, kIsNR = 4, kVersion = 5, kCopyright = 6, kErrors = 7,
                  kAverage = 8, kPackage = 9, kBadPackage = 10, kMaskText = 11, kSrtFlag = 12;
constexpr size_t kPackageEntrySize = 350;
constexpr size_t kApi650At = 81, kApi660At = 83, kNormalInitAt = 48;

const char* const kStartupMethod = R"(CREATE RECORD([Results])
[Results]Encoded:=TM_Encode_NR_dBLevel(0)
[Results]EncodedHigh:=TM_Encode_NR_dBLevel(300)
[Results]Decoded:=TM_Decode_NR_dBLevel(-180)
[Results]IsNR:=TM_Is_NR_dBLevel(-300)
[Results]Version:=TM_GetPlugInVersion
[Results]Copyright:=TM_GetPlugInCopyright
[Results]Errors:=TM_GetTonemapErrs
[Results]Average:=TM_GetLastPTAverageModified(123456)
CREATE RECORD([Audiogram])
TM_Reinit_AllPureToneFields(0)
[Audiogram]PureTone_AUR_00500:=10
[Audiogram]PureTone_AUR_01000:=20
[Audiogram]PureTone_AUR_02000:=-35
[Audiogram]PureToneAvg_Air_R_FreqCombo:=0
TM_RecalcPTAverage(0;1)
TM_Set_a_PureToneMask_dB(127;60)
TM_Set_a_PureToneMask_dB(120;65)
[Results]Package:=TM_CreateAudioValuePkg(@LEFT_1000@;100;0;1;0;0)
[Results]BadPackage:=TM_CreateAudioValuePkg(@RIGHT_1000@;121;0;0;0;0)
[Results]MaskText:=TM_GetMaskingText_PureTone
SAVE RECORD([Audiogram])
CREATE RECORD([SAT_SRT_WordRecognition])
TM_Set_a_SRT_dB(2;40)
TM_Set_a_SRT_NR_Flag(2;1)
[Results]SrtFlag:=TM_Get_a_SRT_NR_Flag(2)
SAVE RECORD([SAT_SRT_WordRecognition])
CREATE RECORD([Tympanogram])
TM_Set_ReflexDecay_Value(2;2;0)
TM_Set_ReflexDecay_Value(7;3;1)
SAVE RECORD([Tympanogram])
SAVE RECORD([Results])
)";

// The method with the field numbers it names filled in.
std::string StartupMethod() {
    std::string method = kStartupMethod;
    const auto fill = [&](const std::string& mark, const std::string& field) {
        method.replace(method.find(mark), mark.size(),
                       std::to_string(tonemap_host::FieldNumber(tonemap_host::AudiogramTable(), field)));
    };
    fill("@LEFT_1000@", "PureTone_AUL_01000");
    fill("@RIGHT_1000@", "PureTone_AUR_01000");
    return method;
}

std::string InBuildFolder(const std::string& relative) { return test_support::InBuild(relative); }

class Q7ServerTonemap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        DatabaseLayout layout;
        for (const tonemap_host::HostTable& t : tonemap_host::AllTables()) {
            TableLayout table{t.name, {}};
            for (const tonemap_host::HostField& f : t.fields) table.fields.push_back({f.name, FieldType(f.type)});
            layout.tables.push_back(table);
        }
        layout.tables.push_back({"Results",
                                 {{"Encoded", FieldType::longInteger},
                                  {"EncodedHigh", FieldType::longInteger},
                                  {"Decoded", FieldType::longInteger},
                                  {"IsNR", FieldType::longInteger},
                                  {"Version", FieldType::alpha},
                                  {"Copyright", FieldType::text},
                                  {"Errors", FieldType::text},
                                  {"Average", FieldType::longInteger},
                                  {"Package", FieldType::longInteger},
                                  {"BadPackage", FieldType::longInteger},
                                  {"MaskText", FieldType::text},
                                  {"SrtFlag", FieldType::longInteger}}});
        layout.pluginCommands = {"TM_Encode_NR_dBLevel",
                                 "TM_Decode_NR_dBLevel",
                                 "TM_Is_NR_dBLevel",
                                 "TM_GetPlugInVersion",
                                 "TM_GetPlugInCopyright",
                                 "TM_GetTonemapErrs",
                                 "TM_GetLastPTAverageModified",
                                 "TM_Reinit_AllPureToneFields",
                                 "TM_RecalcPTAverage",
                                 "TM_Set_a_PureToneMask_dB",
                                 "TM_CreateAudioValuePkg",
                                 "TM_GetMaskingText_PureTone",
                                 "TM_Set_a_SRT_dB",
                                 "TM_Set_a_SRT_NR_Flag",
                                 "TM_Get_a_SRT_NR_Flag",
                                 "TM_Set_ReflexDecay_Value"};
        layout.startupMethod = StartupMethod();
        MakeDatabase(Structure(), layout);
        // The test plug-in beside it notes the close that reaches it after
        // ZRN_Tonemap's, which loads after it.
        // The library lies in ZRN_Tonemap.bundle/Contents/Linux.
        const std::filesystem::path tonemap =
            std::filesystem::path(InBuildFolder(Q7_TONEMAP_BUNDLE_LIBRARY)).parent_path().parent_path().parent_path();
        std::filesystem::copy(tonemap, folder.Join("db/Plugins/ZRN_Tonemap.bundle"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(InBuildFolder(Q7_SDK_PLUGIN_BUNDLES) + "/TestPA.bundle",
                              folder.Join("db/Plugins/TestPA.bundle"), std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Join("ini"));
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    std::string Log() const { return folder.Join("plugins.log"); }
    ScratchFolder folder{"q7server-tonemap"};
};

// The fields of a table's one record, once the method has saved the
// results, which it saves last.
std::vector<std::vector<uint8_t>> RecordFields(LoggedInClient& c, int16_t table, const std::vector<int16_t>& fields) {
    const auto until = Clock::now() + Ms(20000);
    while (Clock::now() < until) {
        const auto all = c.Request(kSelectAllCode, TableOnly(kResults));
        if (all && ReadLongAnswer(*all).value_or(0) == 1) break;
        std::this_thread::sleep_for(Ms(20));
    }
    const auto all = c.Request(kSelectAllCode, TableOnly(table));
    const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(0, table));
    const auto values = c.Request(kGetFieldsCode, GetFieldsData(table, fields));
    if (!all || !loaded || !values) return {};
    return ReadFieldSlices(*values, fields.size()).value_or(std::vector<std::vector<uint8_t>>{});
}

int16_t Number(const tonemap_host::HostTable& table, const char* field) {
    return tonemap_host::FieldNumber(table, field);
}

std::string Text(const std::vector<uint8_t>& slice) {
    const std::vector<uint8_t> bytes = BlockValue(slice);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Q7ServerTonemap, TheProgramLoadsThePluginAndAMethodStoresItsAnswersForAClient) {
    RunningProgram server(
        folder.Join("bin"), {Structure()},
        {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "Q7_TEST_PLUGIN_LOG=" + Log(), "LD_BIND_NOW=1"});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        // The package table: ZRN_Tonemap was initialised and answered the
        // interface version 1632 (0x660).
        const auto packages = client.Request(kPackageTableCode);
        ASSERT_TRUE(packages);
        ASSERT_EQ(packages->status, 0);
        bool found = false;
        for (size_t at = 0; at + kPackageEntrySize <= packages->data.size(); at += kPackageEntrySize) {
            const uint8_t* e = packages->data.data() + at;
            if (std::string(reinterpret_cast<const char*>(e + 1), e[0]) != "ZRN_Tonemap") continue;
            found = true;
            EXPECT_EQ(e[kNormalInitAt], 1);
            EXPECT_EQ(e[kApi650At], 1);
            EXPECT_EQ(e[kApi660At], 1);
        }
        EXPECT_TRUE(found) << server.Output();

        const std::vector<std::vector<uint8_t>> values =
            RecordFields(client, kResults,
                         {kEncoded, kEncodedHigh, kDecoded, kIsNR, kVersion, kCopyright, kErrors, kAverage, kPackage,
                          kBadPackage, kMaskText, kSrtFlag});
        ASSERT_EQ(values.size(), 12u) << server.Output();
        EXPECT_EQ(ReplyData(values[0]).Long(), -200);
        EXPECT_EQ(ReplyData(values[1]).Long(), -300);
        EXPECT_EQ(ReplyData(values[2]).Long(), -20);
        EXPECT_EQ(ReplyData(values[3]).Long(), 0);
        EXPECT_EQ(AlphaValue(values[4]), "1.0.0");
        const std::string copyright = "Copyright 2024 the Q7 project. All rights reserved.";
        EXPECT_EQ(BlockValue(values[5]), std::vector<uint8_t>(copyright.begin(), copyright.end()));
        EXPECT_TRUE(BlockValue(values[6]).empty());
        EXPECT_EQ(ReplyData(values[7]).Long(), 0);
        // The clinical values. Left unmasked air at 1000 Hz, 100 dB, no
        // response; a level of 121 makes no package.
        EXPECT_EQ(ReplyData(values[8]).Long(), 16006152);
        EXPECT_EQ(ReplyData(values[9]).Long(), -1);
        EXPECT_EQ(ReplyData(values[11]).Long(), 1);

        const tonemap_host::HostTable audiogram = tonemap_host::AudiogramTable();
        const std::vector<std::vector<uint8_t>> stored = RecordFields(
            client, kAudiogram,
            {Number(audiogram, "PureToneAvg_Air_R_dB"), Number(audiogram, "PureTone_AMR_01000"),
             Number(audiogram, "MaskInfoBlob"), Number(audiogram, "MaskInfoText"), Number(audiogram, "Notes")});
        ASSERT_EQ(stored.size(), 5u) << server.Output();
        // 500, 1000 and 2000 Hz with 2000 Hz no response: the mean of 10
        // and 20, marked as having left a value out.
        EXPECT_EQ(ReplyData(stored[0]).Word(), -215);
        // Emptied before the values were entered.
        EXPECT_EQ(ReplyData(stored[1]).Word(), -32767);
        // Keys, then levels, most significant byte first, keys ascending.
        EXPECT_EQ(BlockValue(stored[2]), (std::vector<uint8_t>{0x00, 0x7B, 0x00, 0x82, 0x00, 0x41, 0x00, 0x3C}));
        const std::string maskText = "[Pure Tone Masking Values]: \r" + audiogram.fields[122].name + " 65 dB; " +
                                     audiogram.fields[129].name + " 60 dB; ";
        EXPECT_EQ(Text(stored[3]), maskText);
        EXPECT_EQ(Text(values[10]), maskText);
        EXPECT_EQ(Text(stored[4]), "");

        const tonemap_host::HostTable speech = tonemap_host::SpeechTable();
        const std::vector<std::vector<uint8_t>> srt =
            RecordFields(client, kSpeech, {Number(speech, "SRT_Air_R_More_0")});
        ASSERT_EQ(srt.size(), 1u);
        EXPECT_EQ(ReplyData(srt[0]).Word(), -40);
        const tonemap_host::HostTable tympanogram = tonemap_host::TympanogramTable();
        const std::vector<std::vector<uint8_t>> decay =
            RecordFields(client, kTympanogram, {Number(tympanogram, "AcReflexDcy_Info")});
        ASSERT_EQ(decay.size(), 1u);
        EXPECT_EQ(Text(decay[0]), "Stim_R_1000Hz_Test:Contra;Stim_L_1000Hz_Test:Ipsi;");
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
    // The random area reference was reported, not followed.
    EXPECT_NE(server.Output().find("TM_RecalcPTAverage param 1 is not a valid %TM_AudioArea."), std::string::npos)
        << server.Output();
    std::ifstream log(Log());
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "TestPA.q7x init\nTestPA.q7x close\n") << server.Output();
}

}  // namespace q7server_tonemap
