// The print-to-document plug-in TollanPYR in the real q7server: a database
// made on disk holds the bundle in its "Plugins" folder; the start-up
// method calls its commands (the format tables, the set-up, the printer
// slots and their folders, the stored documents) and writes every answer
// as "key=value" into a record that a client reads back over
// loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientStructureRequests.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PrivateCups.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_papyrel {

using namespace program_test;
using namespace test_client;
using test_support::PrivateCups;

// Both numbers are 1 because the layouts here add "Results" as their first table and "Out" as its
// one field. A table put in front of "Results" in a layout would make Answers read the wrong
// table.
constexpr int16_t kResults = 1, kOut = 1;

// Each answer ends with "~"; a list is its elements joined by "|".
const char* const kFormatsMethod = R"(vOut:=""
vOut:=vOut+"ext96="+PYR_GetFormatExtension(96)+"~"+"type96="+Value to text(PYR_GetDocumentType(96))+"~"
vOut:=vOut+"ext-116="+PYR_GetFormatExtension(-116)+"~"+"type-116="+Value to text(PYR_GetDocumentType(-116))+"~"
vOut:=vOut+"ext116="+PYR_GetFormatExtension(116)+"~"+"type116="+Value to text(PYR_GetDocumentType(116))+"~"
vOut:=vOut+"ext1300="+PYR_GetFormatExtension(1300)+"~"+"type1300="+Value to text(PYR_GetDocumentType(1300))+"~"
vOut:=vOut+"ext146="+PYR_GetFormatExtension(146)+"~"+"type146="+Value to text(PYR_GetDocumentType(146))+"~"
vOut:=vOut+"ext9999="+PYR_GetFormatExtension(9999)+"~"+"type9999="+Value to text(PYR_GetDocumentType(9999))+"~"
Array longint(alIds;0)
Array text(atExt;0)
Array text(atExp;0)
Array text(atBpp;0)
Array text(atOpt;0)
Array longint(alPar;0)
PYR_GetAllFormats(7;alIds;atExt;atExp;atBpp;atOpt;alPar)
vOut:=vOut+"all="+Value to text(Size of array(alIds))+"|"+Value to text(Size of array(atOpt))+"|"+Value to text(alIds{1})+"|"+atExt{1}+"|"+atExp{1}+"|"+atOpt{1}+"|"+Value to text(alIds{19})+"|"+Value to text(alIds{113})+"|"+atExt{113}+"|"+atBpp{113}+"|"+Value to text(alPar{21})+"|"+Value to text(alPar{1})+"~"
Array integer(aiIds;0)
Array text(atExt2;0)
Array text(atExp2;0)
PYR_GetAllFormats(2;aiIds;atExt2;atExp2;vNone1;vNone2;vNone3)
vOut:=vOut+"vector="+Value to text(Size of array(aiIds))+"|"+Value to text(aiIds{1})+"|"+Value to text(aiIds{14})+"|"+atExt2{10}+"~"
Array longint(alKeep;2)
alKeep{1}:=77
Array string(3;asExt;2)
asExt{1}:="kep"
Array text(atExp3;1)
atExp3{1}:="kept"
PYR_GetAllFormats(0;alKeep;asExt;atExp3;vNone1;vNone2;vNone3)
vOut:=vOut+"short="+Value to text(Size of array(alKeep))+"|"+Value to text(alKeep{1})+"|"+Value to text(Size of array(asExt))+"|"+asExt{1}+"|"+Value to text(Size of array(atExp3))+"|"+atExp3{1}+"~"
Array real(arIds5;0)
Array string(5;asExt5;0)
Array string(40;asExp5;0)
Array string(60;asBpp5;0)
PYR_GetAllFormats(1;arIds5;asExt5;asExp5;asBpp5;vNone2;vNone3)
vOut:=vOut+"strings="+Value to text(Size of array(asExt5))+"|"+asExt5{1}+"|"+asExp5{3}+"|"+asBpp5{1}+"~"
Array longint(alReq;3)
alReq{1}:=5
alReq{2}:=1300
alReq{3}:=-1000
Array text(atReq;0)
PYR_GetFormatExplanations(alReq;atReq)
vOut:=vOut+"explain="+Value to text(Size of array(atReq))+"|"+atReq{1}+"|"+atReq{2}+"|"+atReq{3}+"~"
Array text(atNames;0)
PYR_GetDocTypeNames(atNames)
vOut:=vOut+"names="+atNames{1}+"|"+atNames{2}+"|"+atNames{3}+"~"
)";

// SetUp appends this text to kFormatsMethod, so it goes on filling the same vOut and must not
// reset it. The first four answers have to stay ahead of PYR_SetUpPrinters, because they record
// what the commands answer before the set-up. The root path variable is changed right after that
// call, and the later answers, the second set-up for "Clinic" among them, are still expected to
// succeed. The text saves one record, at its very end, so a reader finds either nothing or the
// full list.
const char* const kSlotsMethod = R"(vOut:=vOut+"dir0new="+PYR_GetPrinterDirectory(0)+"~"
vOut:=vOut+"root0new="+PYR_GetPrinterRootName(0)+"~"
vOut:=vOut+"set0new="+Value to text(PYR_SetPrinterDirectory(0;"/tmp/"))+"~"
vOut:=vOut+"type0new="+Value to text(PYR_GetPrinterType(0))+"~"
<>ctPrintRootDirectoryPath:="@ROOT@"
vOut:=vOut+"setup="+Value to text(PYR_SetUpPrinters("";""))+"~"
<>ctPrintRootDirectoryPath:="/elsewhere/"
vOut:=vOut+"dir0="+PYR_GetPrinterDirectory(0)+"~"
vOut:=vOut+"root0="+PYR_GetPrinterRootName(0)+"~"
vOut:=vOut+"root3="+PYR_GetPrinterRootName(3)+"~"
vOut:=vOut+"root12="+PYR_GetPrinterRootName(12)+"~"
vOut:=vOut+"root-1="+PYR_GetPrinterRootName(-1)+"~"
vOut:=vOut+"set10="+Value to text(PYR_SetPrinterDirectory(10;"/tmp/x/"))+"~"
vOut:=vOut+"set1empty="+Value to text(PYR_SetPrinterDirectory(1;""))+"~"
vOut:=vOut+"set1relative="+Value to text(PYR_SetPrinterDirectory(1;"out/"))+"~"
vOut:=vOut+"set9="+Value to text(PYR_SetPrinterDirectory(9;"@OUT@"))+"~"
vOut:=vOut+"dir9="+PYR_GetPrinterDirectory(9)+"~"
vOut:=vOut+"dir1="+PYR_GetPrinterDirectory(1)+"~"
vOut:=vOut+"std0="+PYR_GetStandardDirectoryName(0)+"|std1="+PYR_GetStandardDirectoryName(1)+"|std2="+PYR_GetStandardDirectoryName(2)+"|std3="+PYR_GetStandardDirectoryName(3)+"|std4="+PYR_GetStandardDirectoryName(4)+"~"
vOut:=vOut+"badproduct="+Value to text(PYR_SetUpPrinters("a b;-o x";""))+"~"
vOut:=vOut+"product="+Value to text(PYR_SetUpPrinters("Clinic";""))+"|"+PYR_GetPrinterRootName(2)+"~"
Declare BLOB(vDoc2)
Declare BLOB(vDoc4)
vDoc2:=PYR_GetStoredDocument2
vDoc4:=PYR_GetStoredDocument4
vOut:=vOut+"stored="+PYR_GetStoredDocumentName1+"|"+PYR_GetStoredDocumentName2+"|"+PYR_GetStoredDocumentName3+"|"+Value to text(BLOB size(vDoc2))+"|"+Value to text(BLOB size(vDoc4))+"~"
vOut:=vOut+"version="+PYR_GetPlugInVersion+"~"
vOut:=vOut+"copyright="+PYR_GetPlugInCopyright+"~"
vOut:=vOut+"lock9="+Value to text(PYR_LockPrinter(9;1))+"|"+Value to text(PYR_GetPrinterLockedStatus(9))+"|"+Value to text(PYR_GetPrinterJobsInQueue(9;0))+"~"
CREATE RECORD([Results])
[Results]Out:=vOut
SAVE RECORD([Results])
)";

// The Q7_PAPYREL_... and Q7_PRINTED_... macros are paths relative to the build folder, and this
// turns them into paths the test can open.
std::string InBuildFolder(const std::string& relative) { return test_support::InBuild(relative); }

// Base of the three fixtures. It owns the scratch folder and the steps they share: MakeSite,
// WithFolders and MakeOfficeTheDefault. The two derived fixtures replace SetUp without calling
// this one, so a change to the folders or to the "Results" table made here has to be repeated in
// both of them.
class Q7ServerPapyrel : public ::testing::Test {
protected:
    // The folder "out" is not created here, since this test only stores its name in slot 9 and
    // prints nothing. A failed ASSERT leaves SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        // MakeSite copies the bundle to a new name inside "Plugins", and that copy needs the
        // parent folder to exist already.
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        std::filesystem::create_directories(folder.Join("print"));
        DatabaseLayout layout;
        layout.tables.push_back({"Results", {{"Out", FieldType::text}}});
        // The list holds the PYR commands that the two joined method texts call. A call added to
        // either text goes together with an entry here.
        layout.pluginCommands = {"PYR_GetFormatExtension",
                                 "PYR_GetDocumentType",
                                 "PYR_GetAllFormats",
                                 "PYR_GetFormatExplanations",
                                 "PYR_GetDocTypeNames",
                                 "PYR_GetPrinterDirectory",
                                 "PYR_GetPrinterRootName",
                                 "PYR_SetPrinterDirectory",
                                 "PYR_GetPrinterType",
                                 "PYR_SetUpPrinters",
                                 "PYR_GetStandardDirectoryName",
                                 "PYR_GetStoredDocumentName1",
                                 "PYR_GetStoredDocumentName2",
                                 "PYR_GetStoredDocumentName3",
                                 "PYR_GetStoredDocument2",
                                 "PYR_GetStoredDocument4",
                                 "PYR_GetPlugInVersion",
                                 "PYR_GetPlugInCopyright",
                                 "PYR_LockPrinter",
                                 "PYR_GetPrinterLockedStatus",
                                 "PYR_GetPrinterJobsInQueue"};
        // Its folder without the trailing separator, which the plug-in adds.
        layout.startupMethod = WithFolders(std::string(kFormatsMethod) + kSlotsMethod, folder.Join("out"));
        // This comes last because the database is written from the layout as it stands at this
        // moment; a later change to the layout would not reach the disk.
        MakeSite(layout);
    }
    // The server gets this path as its argument. The file lies in "db", beside the "Plugins"
    // folder that MakeSite fills, and the two must stay together.
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    // The method with its folder marks replaced by this test's folders.
    std::string WithFolders(std::string method, const std::string& out) const {
        // Each round searches from the start again until no mark is left, so a text may use a mark
        // many times. A value must therefore not contain its own mark: replacing "@OUT@" by
        // something holding "@OUT@" would loop without end.
        const auto fill = [&](const std::string& mark, const std::string& value) {
            for (size_t at; (at = method.find(mark)) != std::string::npos;) method.replace(at, mark.size(), value);
        };
        // "@ROOT@" gets its trailing slash here, so "@ROOT@unlock" in a method becomes the file
        // "print/unlock" of the scratch folder.
        fill("@ROOT@", folder.Join("print") + "/");
        fill("@OUT@", out);
        return method;
    }
    // The database the layout gives, with the plug-in copied from the build
    // into its "Plugins" folder, which the administrator's settings allow.
    void MakeSite(const DatabaseLayout& layout) {
        MakeDatabase(Structure(), layout);
        // Three steps up from the library file lead to the bundle's own folder: from
        // "X.bundle/a/b/lib" they give "b", "a" and then "X.bundle". The macro must keep naming a
        // file at that depth, or the wrong folder is copied.
        const std::filesystem::path bundle =
            std::filesystem::path(InBuildFolder(Q7_PAPYREL_BUNDLE_LIBRARY)).parent_path().parent_path().parent_path();
        // The target does not exist yet, so it becomes the copy of the bundle folder itself.
        // Without the recursive option the subfolders, and with them the library, would be left
        // behind.
        std::filesystem::copy(bundle, folder.Join("db/Plugins/TollanPYR.bundle"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Join("ini"));
        // The stream is a temporary that closes at the end of this statement, so the settings are
        // on disk before the server starts. The server is pointed at this folder by Q7_INI_DIR.
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    }
    // Another printer, "Office", the default before ours is selected.
    static void MakeOfficeTheDefault(PrivateCups& cups) {
        // A failed ASSERT leaves just this helper, not the SetUp that called it. Both callers call
        // it as their last step, so nothing runs on without a spooler, and gtest skips the test
        // body after the failure.
        ASSERT_TRUE(cups.Running()) << cups.Log();
        // The device /dev/null swallows whatever is printed to "Office". The closing -E enables
        // the queue and lets it accept jobs.
        cups.Run("lpadmin -p Office -v file:/dev/null -E");
        // With a default already chosen, the tests can tell that selecting slot 0 changes it and
        // that deselecting brings "Office" back.
        cups.Run("lpadmin -d Office");
    }
    // As a member of the base class it is built before the derived fixtures' spooler and destroyed
    // after it, so the folder still exists while the spooler shuts down.
    ScratchFolder folder{"q7server-papyrel"};
};

// The "key=value" lines of the method's last record, read until it holds
// the key "until" (the method saves a new record at each step).
std::map<std::string, std::string> Answers(LoggedInClient& c, const std::string& until = "") {
    std::map<std::string, std::string> answers;
    // If the time runs out, the last line of the function returns whatever the final round read,
    // perhaps nothing. Callers notice it by the missing keys, which ExpectAnswers reports.
    const auto deadline = Clock::now() + Ms(30000);
    while (Clock::now() < deadline) {
        // Each round starts from an empty map, so keys of an earlier record cannot stand in for
        // keys the newest one lacks.
        answers.clear();
        const auto all = c.Request(kSelectAllCode, TableOnly(kResults));
        // A failed request counts as no records and leads to another round, as does a table the
        // method has not saved to yet.
        const int32_t records = all ? ReadLongAnswer(*all).value_or(0) : 0;
        if (records >= 1) {
            // Record numbers start at 0, so with three records this loads number 2, the newest.
            const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(records - 1, kResults));
            // The field is read from the record the request before it loaded, so the two must stay
            // in this order. The outcome of the loading is tested together with the slices below.
            const auto values = c.Request(kGetFieldsCode, GetFieldsData(kResults, {kOut}));
            const auto slices = values ? ReadFieldSlices(*values, 1) : std::nullopt;
            if (loaded && slices && !slices->empty()) {
                const std::vector<uint8_t> bytes = BlockValue((*slices)[0]);
                const std::string text(bytes.begin(), bytes.end());
                size_t start = 0;
                // Cuts the text at each "~". For "a=1~b=2~" the pieces start at 0 and 4, and the
                // loop ends with start at 8, the length. A last piece without "~" is taken too. A
                // value must not hold "~" itself.
                while (start < text.size()) {
                    size_t end = text.find('~', start);
                    if (end == std::string::npos) end = text.size();
                    const std::string line = text.substr(start, end - start);
                    // The first "=" parts key from value, so a value may contain more of them. The
                    // method's "std0=|std1=PrintDoc|..." becomes the one key "std0" with the value
                    // "|std1=PrintDoc|...", which is how the test expects it. A piece without "="
                    // is dropped, and a repeated key keeps its last value.
                    const size_t eq = line.find('=');
                    if (eq != std::string::npos) answers[line.substr(0, eq)] = line.substr(eq + 1);
                    start = end + 1;
                }
                // With no key to wait for, the first record that can be read is accepted, even if
                // it gave no pairs. That suits a method that saves once; one that saves step by
                // step needs the marker key of the step.
                if (until.empty() || answers.count(until)) return answers;
            }
        }
        std::this_thread::sleep_for(Ms(20));
    }
    return answers;
}

// Looks at the expected keys and ignores any others, so marker keys such as "locked" or "end" need
// no entry. The output is put together by the caller before the check, and so shows the server's
// text up to that moment.
void ExpectAnswers(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& expected,
                   const std::string& output) {
    for (const auto& [key, value] : expected) {
        const auto found = got.find(key);
        // This has to be an ASSERT, since the next line reads through the iterator. It ends this
        // helper alone; the calling test runs on with the failure recorded.
        ASSERT_NE(found, got.end()) << key << "\n" << output;
        EXPECT_EQ(found->second, value) << key;
    }
}

// The start-up method does the work, and the test reads its one record and compares it. No spooler
// of the test's own runs here, so the printer commands are asked just for slots in which nothing
// is installed.
TEST_F(Q7ServerPapyrel, AMethodReadsTheFormatTablesAndThePrinterSlots) {
    // Port 0 lets the system pick a free port, which WaitForReadyPort then reports, so tests can
    // run side by side. LD_BIND_NOW makes the loader resolve every function when a library is
    // loaded, so a symbol the plug-in lacks shows at once and not at the first call.
    RunningProgram server(folder.Join("bin"), {Structure()},
                          {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "LD_BIND_NOW=1"});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    {
        // The client lives in a block of its own, so its connection is closed before the server is
        // told to stop.
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const std::map<std::string, std::string> got = Answers(client);
        ASSERT_FALSE(got.empty()) << server.Output();
        // The trailing slash is the point of "dir9": the method set the folder without it and must
        // read it back with it.
        const std::string out = folder.Join("out") + "/";
        // The type numbers follow the order of "names": 1 Document, 2 Vector, 3 Raster. So -116
        // and 116 share the extension "emf" but answer 2 and 3. Where a list ends in "|", its last
        // element is empty: "explain" asked for 5, 1300 and the unknown -1000, and got two names
        // and an empty text.
        const std::map<std::string, std::string> expected = {
            // Identifier 96 is the "tif" row, never the later "exf" one.
            {"ext96", "tif"},
            {"type96", "3"},
            {"ext-116", "emf"},
            {"type-116", "2"},
            {"ext116", "emf"},
            {"type116", "3"},
            {"ext1300", "pdf"},
            {"type1300", "1"},
            {"ext146", "pdf"},
            {"type146", "3"},
            {"ext9999", ""},
            {"type9999", "0"},
            // Group 7 counts as all: 113 rows, documents first, rasters
            // last; a raster's parent names its group's head.
            {"all",
             "113|113|1300|pdf|Adobe Portable Document Format|"
             "<CT>PDF Vector Format</CT><CTxT>1</CTxT><CPct>1</CPct><CA>2</CA>|144|132|xwd|1,4,8|10|-32767"},
            {"vector", "14|62|144|emf"},
            // A string array of 3 characters is too short for extensions:
            // no array changes. (The engine pads string elements to an even
            // size, so a declared 4 holds 5 characters and passes.)
            {"short", "2|77|2|kep|1|kept"},
            {"strings", "5|pdf|Rich Text Format|"},
            {"explain", "3|LEAD CMP compressed image|Adobe Portable Document Format|"},
            {"names", "Document|Vector|Raster"},
            // Before the set-up the printer commands answer their failure values.
            {"dir0new", ""},
            {"root0new", ""},
            {"set0new", "0"},
            {"type0new", "-1"},
            {"setup", "1"},
            {"dir0", ""},
            {"root0", "0_TollanPYR_PYR"},
            {"root3", "3_TollanPYR_PYR"},
            {"root12", "0_TollanPYR_PYR"},
            {"root-1", "0_TollanPYR_PYR"},
            {"set10", "0"},
            {"set1empty", "0"},
            {"set1relative", "0"},
            {"set9", "1"},
            // A folder without its separator gets one.
            {"dir9", out},
            {"dir1", ""},
            {"std0", "|std1=PrintDoc|std2=BIN|std3=Spool|std4="},
            // A product name that would break the queue name is refused.
            {"badproduct", "0"},
            {"product", "1|2_Clinic_PYR"},
            {"stored", "TollanPYR_Support.txt|TollanPYR_Setup.txt||47|0"},
            {"version", "1.0.0"},
            {"copyright",
             "Copyright 2024 the Q7 project, All rights reserved. Printing to documents through the system's spooler."},
            // No printer is installed in slot 9.
            {"lock9", "0|0|-1"},
        };
        ExpectAnswers(got, expected, server.Output());
    }
    // The server must end by itself with code 0. An optional without a value differs from 0 as
    // well, so a server that gives no exit code in time fails the check too.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
}

// ---- printing through the spooler ------------------------------------------------------

// The method installs slot 0's printer, works its lock, makes it the
// default and saves "selected"; the test then prints to the default
// destination as any program does, and the method, once the document is
// there, reads the job count, puts the previous default back and changes
// the formats to (1300; 146) for the second print.
const char* const kPrintingMethod = R"(<>ctPrintRootDirectoryPath:="@ROOT@"
CREATE RECORD([Results])
vOut:="setup="+Value to text(PYR_SetUpPrinters("";""))+"~"
Array longint(alFormats;1)
alFormats{1}:=1300
Array longint(alDepths;0)
vOut:=vOut+"absent="+Value to text(PYR_GetPrinterType(0))+"|"+Value to text(PYR_LockPrinter(0;1))+"|"+Value to text(PYR_UninstallPrinter(0))+"~"
vOut:=vOut+"badname="+Value to text(PYR_InstallUpdatePrinter(0;"@OUT@";alFormats;0;0;2000;"Q7 test printer";"..";0;0;0;alDepths))+"~"
vOut:=vOut+"install="+Value to text(PYR_InstallUpdatePrinter(0;"@OUT@";alFormats;0;0;2000;"Q7 test printer";"Report";0;0;0;alDepths))+"~"
vOut:=vOut+"type="+Value to text(PYR_GetPrinterType(0))+"~"
vOut:=vOut+"lock="+Value to text(PYR_GetPrinterLockedStatus(0))+"|"+Value to text(PYR_LockPrinter(0;1))+"|"+Value to text(PYR_GetPrinterLockedStatus(0))+"|"+Value to text(PYR_LockPrinter(0;1))+"~"
[Results]Out:=vOut+"locked=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@ROOT@unlock")#1) & (vWait<400))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"unlock="+Value to text(PYR_LockPrinter(0;2))+"|"+Value to text(PYR_GetPrinterLockedStatus(0))+"~"
vOut:=vOut+"jobs="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
vOut:=vOut+"select="+Value to text(PYR_SelectUnlockPrinter(0;1))+"~"
[Results]Out:=vOut+"selected=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@OUT@Report.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"printed="+PYR_GetPrinterDocFormats(0;alFormats;alDepths)+"|"+Value to text(Size of array(alFormats))+"|"+Value to text(alFormats{1})+"~"
vOut:=vOut+"deselect="+Value to text(PYR_DeselectLockPrinter(0;1))+"|"+Value to text(PYR_GetPrinterLockedStatus(0))+"~"
vOut:=vOut+"unlock2="+Value to text(PYR_LockPrinter(0;0))+"~"
Array longint(alTwo;2)
alTwo{1}:=1300
alTwo{2}:=146
vOut:=vOut+"two="+Value to text(PYR_SetPrinterDocFormats(0;"";alTwo;1;"Report";alDepths))+"|"+Value to text(PYR_GetPrinterMultiPgStatus(0))+"~"
Array longint(alBad;1)
alBad{1}:=5
vOut:=vOut+"kitformat="+Value to text(PYR_SetPrinterDocFormats(0;"";alBad;0;"Report";alDepths))+"~"
[Results]Out:=vOut+"end=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@OUT@Report_146.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
Array longint(alTiff;1)
alTiff{1}:=3
vOut:=vOut+"tiff="+Value to text(PYR_SetPrinterDocFormats(0;"";alTiff;1;"Scan";alDepths))+"~"
[Results]Out:=vOut+"tiffset=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@OUT@Scan.tif")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vWait:=0
While ((PYR_GetPrinterJobsInQueue(0;0)#0) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"jobsafter="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
vOut:=vOut+"noname="+Value to text(PYR_SetPrinterDocFormats(0;"";alFormats;0;"";alDepths))+"~"
[Results]Out:=vOut+"nonameset=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@ROOT@merge")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
Array longint(alMerge;2)
alMerge{1}:=1300
alMerge{2}:=17
vOut:=vOut+"mergeformats="+Value to text(PYR_SetPrinterDocFormats(0;"";alMerge;1;"Merged";alDepths))+"~"
vOut:=vOut+"mergestart="+Value to text(PYR_StartPrinterFileMerge(0;1))+"~"
[Results]Out:=vOut+"mergeset=1~"
SAVE RECORD([Results])
CREATE RECORD([Results])
vWait:=0
While ((Test path name("@ROOT@merged")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"mergeend="+Value to text(PYR_EndPrinterFileMerge(0))+"~"
[Results]Out:=vOut+"mergeended=1~"
SAVE RECORD([Results])
)";

// A PDF of pages with a line of text each, as a report's print job arrives.
std::string PagesPdf(int pages) {
    // The object at index i gets the number i + 1. The catalog is 1 and the page tree 2; the
    // tree's text stays empty for now because its list of pages is known only after the loop.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    // Each page takes two numbers, so the font follows them all. With two pages, the pages are 3
    // and 5, their contents 4 and 6, and the font is 7. The pages name the font before it is
    // added, so this sum must match the order of the additions below.
    const int font = 3 + 2 * pages;
    for (int i = 0; i < pages; ++i) {
        // The number in "page N" lets the merge test read back the order in which the jobs were
        // joined.
        const std::string content =
            "BT /F1 18 Tf 72 720 Td (Audiogram report page " + std::to_string(i + 1) + ") Tj ET";
        kids += std::to_string(3 + 2 * i) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                          " 0 R >> >> >>");
        // The length counts the content alone; the line ends around it belong to the "stream" and
        // "endstream" words.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // For two pages the list reads "3 0 R 5 0 R " and the count is 2.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    // Must be the first addition after the loop: the vector then holds 2 + 2 * pages objects, so
    // this one gets the number 3 + 2 * pages that the pages already refer to.
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is written, because the table has to point at its
        // first byte. Object 1 starts at 9, right after the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Taken before the table is added, since the end of the file must give the position of the
    // word "xref".
    const size_t xref = pdf.size();
    // The table counts one entry more than there are objects, because entry 0 is the fixed head of
    // the free list. One page makes five objects, so the line reads "0 6".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t at : offsets) {
        // A PDF table entry is exactly 20 bytes: ten digits, a space, five digits, a space, "n", a
        // space and the line end. With the closing zero that is 21, which fits into 24.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The same call gives the same bytes each time, so the tests can compare a printed file with a
// fresh call and need not keep the original.
std::string OnePagePdf() { return PagesPdf(1); }

// Reads in binary so that a comparison is byte for byte. A file that cannot be opened gives an
// empty string and no error, and the caller's comparison has to catch that.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks at nothing but whether the name exists. Where the number of pages matters, WaitForPages is
// the one to use. After 30 seconds it answers false, and the callers then show the spooler's log.
bool WaitForFile(const std::string& path) {
    const auto deadline = Clock::now() + Ms(30000);
    while (Clock::now() < deadline) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(Ms(20));
    }
    return false;
}

// The pages pdfinfo reads in a document.
int PdfPages(PrivateCups& cups, const std::string& path) {
    // The path stands in single quotes for the shell, so it must not hold one itself. Complaints
    // are thrown away, because WaitForPages may ask while the document is still being written.
    const std::string info = cups.Run("pdfinfo '" + path + "' 2>/dev/null");
    std::smatch m;
    // A line such as "Pages:   3" gives 3. If there is no such line, the answer is 0, which no
    // waiting caller asks for, so it simply tries again. The text is kept in a variable because
    // the match points into it.
    return std::regex_search(info, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1].str()) : 0;
}

// Waits for a document of that many pages: the spooler prints one job
// after another, each adding its pages.
bool WaitForPages(PrivateCups& cups, const std::string& path, int pages) {
    const auto deadline = Clock::now() + Ms(30000);
    while (Clock::now() < deadline) {
        // The count must be equal, not at least as large. After the merge ends, the old
        // "Merged.pdf" of 3 pages is still there while the test waits for a new one of 2; "at
        // least 2" would accept the old file.
        if (std::filesystem::exists(path) && PdfPages(cups, path) == pages) return true;
        std::this_thread::sleep_for(Ms(50));
    }
    return false;
}

size_t TiffPages(PrivateCups& cups, const std::string& path) {
    const std::string info = cups.Run("tiffinfo '" + path + "'");
    size_t directories = 0;
    // Each page has its own "TIFF Directory" heading in tiffinfo's text. Moving one character on
    // after a hit keeps the same heading from being counted twice. A text with no heading counts
    // as 0 pages.
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++directories;
    return directories;
}

// Fixture for printing through a private spooler, with the method in a process of its own that
// takes turns with the test. Its SetUp repeats the base's steps and adds the folder "out", into
// which the slot prints.
class Q7ServerPapyrelPrinting : public Q7ServerPapyrel {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        std::filesystem::create_directories(folder.Join("print"));
        std::filesystem::create_directories(folder.Join("out"));
        DatabaseLayout layout;
        layout.tables.push_back({"Results", {{"Out", FieldType::text}}});
        layout.pluginCommands = {"PYR_SetUpPrinters",
                                 "PYR_InstallUpdatePrinter",
                                 "PYR_GetPrinterType",
                                 "PYR_GetPrinterLockedStatus",
                                 "PYR_LockPrinter",
                                 "PYR_GetPrinterJobsInQueue",
                                 "PYR_SelectUnlockPrinter",
                                 "PYR_DeselectLockPrinter",
                                 "PYR_GetPrinterDocFormats",
                                 "PYR_SetPrinterDocFormats",
                                 "PYR_GetPrinterMultiPgStatus",
                                 "PYR_UninstallPrinter",
                                 "PYR_StartPrinterFileMerge",
                                 "PYR_EndPrinterFileMerge"};
        // It waits for the test: in a process of its own, once the program runs.
        layout.startupMethod = "vP:=New process(\"Printing\";0)\n";
        // The folder is passed with its slash, since the method joins file names straight to
        // "@OUT@" when it waits for a document.
        layout.projectMethods.push_back({"Printing", WithFolders(kPrintingMethod, folder.Join("out") + "/")});
        MakeSite(layout);
        // "Office" has to be the default before the server runs, because the method selects slot 0
        // and later expects the earlier default to be put back.
        MakeOfficeTheDefault(cups);
    }
    // Declared in the derived class, so it starts after the scratch folder is made and stops
    // before that is removed. It is running by the time SetUp is called.
    PrivateCups cups{{.backend = InBuildFolder(Q7_PAPYREL_BACKEND)}};
};

// Test and method take turns. The method saves a record with a marker key, such as "locked" or
// "tiffset", and then waits for a file; the test reads the marker and then makes the file or
// prints. The markers are not kept in vOut, so each stands in one record alone. Printing before
// its marker is read could let the method save the next record, and Answers would then wait in
// vain.
TEST_F(Q7ServerPapyrelPrinting, APrintToTheSelectedPrinterLandsInTheSlotsFolder) {
    // CUPS_SERVER sends the server's spooler calls to the socket of the private spooler, so the
    // machine's own printers are neither used nor changed.
    RunningProgram server(
        folder.Join("bin"), {Structure()},
        {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "LD_BIND_NOW=1", "CUPS_SERVER=" + cups.Socket()});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    const std::string out = folder.Join("out") + "/";
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        ExpectAnswers(Answers(client, "locked"),
                      {{"setup", "1"},
                       // No printer yet: failure values, no spooler call.
                       {"absent", "-1|0|0"},
                       // ".." would leave the folder: refused.
                       {"badname", "0"},
                       {"install", "1"},
                       {"type", "0"},
                       // Locking twice locks once.
                       {"lock", "0|1|1|1"}},
                      server.Output() + cups.Log());
        // 2000 dpi lies outside 50 to 1600: the queue keeps 300.
        const std::string options = cups.Run("lpoptions -p 0_TollanPYR_PYR");
        EXPECT_NE(options.find("q7pyr-resolution=300"), std::string::npos) << options;
        EXPECT_NE(cups.Run("lpstat -p 0_TollanPYR_PYR").find("0_TollanPYR_PYR"), std::string::npos);
        // The locked queue refuses jobs.
        std::ofstream(folder.Join("report.pdf"), std::ios::binary) << OnePagePdf();
        // This must happen while the method waits for "unlock", since the slot stays locked just
        // until then.
        EXPECT_NE(cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("report.pdf") + "'").find("not accepting"),
                  std::string::npos);
        // Opening the stream creates the empty file, and its existence is the signal the method's
        // loop looks for. That loop gives up after 400 rounds and unlocks anyway, so the checks on
        // the locked queue should stay short.
        std::ofstream(folder.Join("print/unlock")) << "";
        ExpectAnswers(Answers(client, "selected"), {{"unlock", "1|0"}, {"jobs", "0"}, {"select", "1"}},
                      server.Output());
        EXPECT_NE(cups.Run("lpstat -d").find("0_TollanPYR_PYR"), std::string::npos) << cups.Run("lpstat -d");
        // Printed as any program prints: to the default destination.
        const std::string printed = cups.Run("lp '" + folder.Join("report.pdf") + "'");
        // No destination is given, so the queue name in lp's reply shows that the job really went
        // to the default chosen by PYR_SelectUnlockPrinter.
        EXPECT_NE(printed.find("0_TollanPYR_PYR"), std::string::npos) << printed;
        ASSERT_TRUE(WaitForFile(out + "Report.pdf")) << cups.Log();
        // For format 1300 the document is the job's own PDF, unchanged byte for byte.
        EXPECT_EQ(FileText(out + "Report.pdf"), OnePagePdf());
        struct stat st {};
        ASSERT_EQ(::stat((out + "Report.pdf").c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: reading and writing for
        // the owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // By the time "end" is saved, the method has locked the slot through the deselect call and
        // opened it again as "unlock2". The jobs below depend on that second step, as a locked
        // queue would refuse them.
        const std::map<std::string, std::string> got = Answers(client, "end");
        ExpectAnswers(got,
                      {{"printed", "Report|1|1300"},
                       {"deselect", "1|1"},
                       {"unlock2", "1"},
                       {"two", "1|1"},
                       // A format of the kit's own is not written here.
                       {"kitformat", "0"}},
                      server.Output());
        EXPECT_NE(cups.Run("lpstat -d").find("Office"), std::string::npos) << cups.Run("lpstat -d");
        // Two formats of one extension: the second gets its identifier.
        std::filesystem::remove(out + "Report.pdf");
        // The queue is named here because "Office" is the default again. The first "Report.pdf"
        // was removed beforehand, so that the wait for it below can be met by this job alone.
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("report.pdf") + "'");
        ASSERT_TRUE(WaitForFile(out + "Report_146.pdf")) << cups.Log();
        EXPECT_TRUE(WaitForFile(out + "Report.pdf"));
        // Formats 1300 and 146 both have the extension "pdf". The first keeps the plain name and
        // the second becomes "Report_146.pdf", with the same bytes in it.
        EXPECT_EQ(FileText(out + "Report_146.pdf"), OnePagePdf());
        // A TIFF slot with multi-page on: one TIFF of both pages.
        ExpectAnswers(Answers(client, "tiffset"), {{"tiff", "1"}}, server.Output());
        std::ofstream(folder.Join("two.pdf"), std::ios::binary) << PagesPdf(2);
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("two.pdf") + "'");
        ASSERT_TRUE(WaitForFile(out + "Scan.tif")) << cups.Log();
        const std::string info = cups.Run("tiffinfo '" + out + "Scan.tif'");
        size_t directories = 0;
        for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++directories;
        // Two directories in the one file, and no "Scan_002.tif", show that the second page went
        // into the same document and not into a file of its own.
        EXPECT_EQ(directories, 2u) << info;
        EXPECT_FALSE(std::filesystem::exists(out + "Scan_002.tif"));
        // Once printed, no job waits; with no name the file takes the
        // printer's name and "Tmp".
        ExpectAnswers(Answers(client, "nonameset"), {{"jobsafter", "0"}, {"noname", "1"}}, server.Output());
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("report.pdf") + "'");
        ASSERT_TRUE(WaitForFile(out + "0_TollanPYR_PYRTmp.pdf")) << cups.Log();
        EXPECT_EQ(FileText(out + "0_TollanPYR_PYRTmp.pdf"), OnePagePdf());
        // Jobs printed while a merge runs go into one PDF and one TIFF, in
        // the order they were printed; a job after its end starts afresh.
        std::ofstream(folder.Join("print/merge")) << "";
        // The wait for "mergeset" comes before any job is sent, because a job printed before
        // PYR_StartPrinterFileMerge ran would not belong to the merge.
        ExpectAnswers(Answers(client, "mergeset"), {{"mergeformats", "1"}, {"mergestart", "1"}}, server.Output());
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("report.pdf") + "'");
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("two.pdf") + "'");
        // One page from the first job and two from the second make 3. Waiting for the full count
        // also covers the time between the two jobs, when the file holds a single page.
        EXPECT_TRUE(WaitForPages(cups, out + "Merged.pdf", 3)) << cups.Log();
        // grep puts each hit on a line of its own and tr turns the line ends into commas, hence
        // the comma at the end. The one-page job was sent first, so "page 1" comes twice before
        // "page 2".
        EXPECT_EQ(cups.Run("pdftotext -q '" + out + "Merged.pdf' - | grep -o 'page [0-9]' | tr '\\n' ,"),
                  "page 1,page 1,page 2,");
        // The TIFF gets a wait of its own, since a finished PDF does not tell that the other
        // format is finished. The loop ends quietly at the deadline; the check after it reports
        // the failure.
        const auto deadline = Clock::now() + Ms(30000);
        while (TiffPages(cups, out + "Merged.tif") != 3u && Clock::now() < deadline) std::this_thread::sleep_for(Ms(50));
        EXPECT_EQ(TiffPages(cups, out + "Merged.tif"), 3u);
        EXPECT_FALSE(std::filesystem::exists(out + "Merged_002.tif"));
        std::ofstream(folder.Join("print/merged")) << "";
        // The end of the merge must be confirmed before the next job is sent, or that job could
        // still be added to the merged files.
        ExpectAnswers(Answers(client, "mergeended"), {{"mergeend", "1"}}, server.Output());
        cups.Run("lp -d 0_TollanPYR_PYR '" + folder.Join("two.pdf") + "'");
        // The last job has two pages. Had the merge still been running, the file would have grown
        // to 5 and this wait would fail.
        EXPECT_TRUE(WaitForPages(cups, out + "Merged.pdf", 2)) << cups.Log();
        // The lock password was made for this installation, 0600.
        ASSERT_EQ(::stat(folder.Join("print/TollanPYR.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The password must not appear in the server's output. If the file were missing or empty,
        // the search text would be empty and found at position 0, so the check fails in that case
        // as well.
        EXPECT_EQ(server.Output().find(FileText(folder.Join("print/TollanPYR.lock"))), std::string::npos);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
}

// ---- a report printed from a method through a table's form ----------------------------

// The method installs slot 0's printer (command 8), makes it the default,
// prints one area of [Patients]'s form "Report" for a new record and ends
// the job with a page break; once the document is there it prints again
// under the printer's own name. Every step saves its answers.
const char* const kReportMethod = R"(<>ctPrintRootDirectoryPath:="@ROOT@"
CREATE RECORD([Results])
vOut:="setup="+Value to text(PYR_SetUpPrinters("";""))+"~"
Array longint(alFormats;1)
alFormats{1}:=1300
Array longint(alDepths;0)
vOut:=vOut+"install="+Value to text(PYR_InstallUpdatePrinter(0;"@OUT@";alFormats;0;0;2000;"Q7 test printer";"Report";0;0;0;alDepths))+"~"
vOut:=vOut+"select="+Value to text(PYR_SelectUnlockPrinter(0;1))+"~"
vOut:=vOut+"nojob="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
On err call("Catcher")
<>vErr:=0
vH:=Print form("Report")
vOut:=vOut+"notable="+Value to text(<>vErr)+"~"
Check table form([Patients];"Report")
vOut:=vOut+"checked="+Value to text(OK)+"~"
On err call("")
CREATE RECORD([Patients])
[Patients]Name:="Ada Lovelace"
vNote:="Hearing within normal limits"
vMissing:=Print form([Patients];"No such form")
vOut:=vOut+"missing="+Value to text(vMissing)+"|"+Value to text(OK)+"~"
vH:=Print form([Patients];"Report")
vOut:=vOut+"printed="+Value to text(vH)+"|"+Value to text(OK)+"~"
vH:=Print form([Patients];"Report";100;50)
vOut:=vOut+"reversed="+Value to text(vH)+"|"+Value to text(OK)+"~"
Page break
vOut:=vOut+"ended="+Value to text(OK)+"~"
vWait:=0
While ((Test path name("@OUT@Report.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vWait:=0
While ((PYR_GetPrinterJobsInQueue(0;0)#0) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"jobs="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
vOut:=vOut+"noname="+Value to text(PYR_SetPrinterDocFormats(0;"";alFormats;0;"";alDepths))+"~"
vNote:="Second copy"
vH:=Print form([Patients];"Report";0)
Page break
vOut:=vOut+"again="+Value to text(vH)+"|"+Value to text(OK)+"~"
vWait:=0
While ((Test path name("@OUT@0_TollanPYR_PYRTmp.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vWait:=0
While ((PYR_GetPrinterJobsInQueue(0;0)#0) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"jobsafter="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
Page break
vOut:=vOut+"nothingopen="+Value to text(OK)+"~"
vOut:=vOut+"long="+Value to text(PYR_SetPrinterDocFormats(0;"";alFormats;0;"Long";alDepths))+"~"
vH:=Print form([Patients];"Report")
vH:=Print form([Patients];"Report")
vH:=Print form([Patients];"Report")
vH:=Print form([Patients];"Report")
vH:=Print form([Patients];"Report")
vH:=Print form([Patients];"Report")
Page break
vOut:=vOut+"longended="+Value to text(OK)+"~"
vWait:=0
While ((Test path name("@OUT@Long.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vWait:=0
While ((PYR_GetPrinterJobsInQueue(0;0)#0) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"cancel="+Value to text(PYR_SetPrinterDocFormats(0;"";alFormats;0;"Cancelled";alDepths))+"~"
vH:=Print form([Patients];"Report")
Page break(*)
vOut:=vOut+"cancelled="+Value to text(OK)+"~"
vOut:=vOut+"paged="+Value to text(PYR_SetPrinterDocFormats(0;"";alFormats;0;"Paged";alDepths))+"~"
vH:=Print form([Patients];"Report")
Page break(1)
vOut:=vOut+"newpage="+Value to text(PYR_GetPrinterJobsInQueue(0;0))+"~"
vH:=Print form([Patients];"Report")
Page break
vOut:=vOut+"pagedended="+Value to text(OK)+"~"
vWait:=0
While ((Test path name("@OUT@Paged.pdf")#1) & (vWait<1500))
Delay process(Current process;2)
vWait:=vWait+1
End while
vOut:=vOut+"deselect="+Value to text(PYR_DeselectLockPrinter(0;1))+"~"
[Results]Out:=vOut+"end=1~"
SAVE RECORD([Results])
)";

// The stored form of that name in a resource file the resource compiler made.
std::vector<uint8_t> StoredFormOf(const std::string& path, const std::string& name) {
    std::vector<uint8_t> bytes;
    // The current resource file is shared state, so the earlier one is remembered here and made
    // current again before returning.
    const int16_t previous = mac::CurResFile();
    const int16_t file = mac::OpenResourceFile(path);
    // A file that does not open gives an empty result, the same as a form that is not found. SetUp
    // treats both as a failure.
    if (file < 0) return bytes;
    std::vector<uint8_t> pascal = Pascal(name);
    // The search covers the opened file alone, so a form of the same name in another open resource
    // file is not picked up by mistake. The name goes in as a Pascal string, with its length in
    // front.
    const Handle form = mac::GetNamedResourceFromCurrentFile(mac::FourCharCode("FOQ7"), pascal.data());
    // A resource can be found without its data being in memory; its handle is then empty and has
    // to be filled before the bytes can be copied.
    if (form != 0 && mac::IsEmptyHandle(form)) mac::LoadResourceData(form);
    if (form != 0 && mac::HandleData(form) != nullptr)
        bytes.assign(mac::HandleData(form), mac::HandleData(form) + mac::GetHandleSize(form));
    // Closing the file releases the resources read from it, so the copy into the vector has to be
    // finished by now.
    mac::CloseResourceFile(file);
    mac::UseResFile(previous);
    return bytes;
}

// Fixture for a report printed from a method. It differs from the printing fixture by the table
// "Patients", whose form "Report" is taken from a compiled resource file, and by the method
// "Catcher", which receives errors.
class Q7ServerPapyrelReport : public Q7ServerPapyrel {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        std::filesystem::create_directories(folder.Join("print"));
        std::filesystem::create_directories(folder.Join("out"));
        const std::vector<uint8_t> report = StoredFormOf(InBuildFolder(Q7_PRINTED_REPORT_FORMS), "Report");
        // Without this check a missing form would show up much later, as wrong answers from Print
        // form.
        ASSERT_FALSE(report.empty());
        DatabaseLayout layout;
        layout.tables.push_back({"Results", {{"Out", FieldType::text}}});
        TableLayout patients{"Patients", {{"Name", FieldType::text}}};
        patients.forms.push_back({"Report", 0, true, report});
        // "Patients" goes in after "Results", which keeps "Results" at the number kResults gives.
        layout.tables.push_back(patients);
        layout.pluginCommands = {"PYR_SetUpPrinters",       "PYR_InstallUpdatePrinter", "PYR_SelectUnlockPrinter",
                                 "PYR_DeselectLockPrinter", "PYR_GetPrinterJobsInQueue", "PYR_SetPrinterDocFormats"};
        layout.startupMethod = "vP:=New process(\"Printing\";0)\n";
        layout.projectMethods.push_back({"Printing", WithFolders(kReportMethod, folder.Join("out") + "/")});
        // The report method names this one in On err call and sets <>vErr to 0 first. When Print
        // form is called without a table, the error number lands in <>vErr and is saved as
        // "notable".
        layout.projectMethods.push_back({"Catcher", "<>vErr:=Error\n"});
        MakeSite(layout);
        MakeOfficeTheDefault(cups);
    }
    PrivateCups cups{{.backend = InBuildFolder(Q7_PAPYREL_BACKEND)}};
};

// Here the method needs no signals from the test: it prints its documents one after another and
// saves a single record at the end. It waits for the queue to empty before it gives the slot
// another document name, so a waiting job is not caught by the change.
TEST_F(Q7ServerPapyrelReport, AMethodPrintsAOnePageReportThroughAFormIntoTheSlotsFolder) {
    RunningProgram server(
        folder.Join("bin"), {Structure()},
        {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "LD_BIND_NOW=1", "CUPS_SERVER=" + cups.Socket()});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    const std::string out = folder.Join("out") + "/";
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        // Once "end" can be read, the method has been through all its waits, so the files are
        // checked below for being there without another wait.
        const std::map<std::string, std::string> got = Answers(client, "end");
        ExpectAnswers(got,
                      {{"setup", "1"},
                       {"install", "1"},
                       {"select", "1"},
                       {"nojob", "0"},
                       // No table given and no default table: error 5.
                       {"notable", "5"},
                       // A stored form of our own is a layout that reads.
                       {"checked", "1"},
                       // A form the table lacks prints nothing.
                       {"missing", "0|0"},
                       // The whole form (its detail area) is 140 high.
                       {"printed", "140|1"},
                       // A span whose top lies below its bottom prints nothing high.
                       {"reversed", "0|1"},
                       // The spooler took the job.
                       {"ended", "1"},
                       {"jobs", "0"},
                       {"noname", "1"},
                       {"again", "140|1"},
                       {"jobsafter", "0"},
                       // No job open: the page break does nothing.
                       {"nothingopen", "1"},
                       {"long", "1"},
                       {"longended", "1"},
                       {"cancel", "1"},
                       // A cancelled job is not an error, and is not sent.
                       {"cancelled", "0"},
                       {"paged", "1"},
                       // A page break with an argument keeps the job open.
                       {"newpage", "0"},
                       {"pagedended", "1"},
                       {"deselect", "1"}},
                      server.Output() + cups.Log());
        // 2000 dpi lies outside 50 to 1600: the queue keeps 300.
        EXPECT_NE(cups.Run("lpoptions -p 0_TollanPYR_PYR").find("q7pyr-resolution=300"), std::string::npos);
        EXPECT_NE(cups.Run("lpstat -p 0_TollanPYR_PYR").find("0_TollanPYR_PYR"), std::string::npos);
        ASSERT_TRUE(std::filesystem::exists(out + "Report.pdf")) << cups.Log();
        // The second Print form, with a top of 100 and a bottom of 50, went into the same job. It
        // printed nothing high and so added no page.
        EXPECT_EQ(PdfPages(cups, out + "Report.pdf"), 1);
        const std::string report = cups.Run("pdftotext -q '" + out + "Report.pdf' -");
        // The name comes from the field of the new, unsaved record and the note from the variable
        // vNote; the heading appears nowhere in the method and so belongs to the form.
        for (const char* line : {"Audiogram report", "Ada Lovelace", "Hearing within normal limits"})
            EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        // With no document name the file takes the printer's name and "Tmp".
        ASSERT_TRUE(std::filesystem::exists(out + "0_TollanPYR_PYRTmp.pdf")) << cups.Log();
        EXPECT_EQ(PdfPages(cups, out + "0_TollanPYR_PYRTmp.pdf"), 1);
        const std::string second = cups.Run("pdftotext -q '" + out + "0_TollanPYR_PYRTmp.pdf' -");
        // The method changed vNote between the two jobs. The new text must be there and the old
        // one gone, which shows that the variable is read anew at each Print form.
        EXPECT_NE(second.find("Second copy"), std::string::npos) << second;
        EXPECT_EQ(second.find("Hearing within"), std::string::npos) << second;
        // Six areas of 140 on a page of 792: five on the first, the sixth
        // on a page of its own.
        ASSERT_TRUE(std::filesystem::exists(out + "Long.pdf")) << cups.Log();
        // Five areas take 5 * 140 = 700. The sixth would reach 840, beyond 792, so it moves on to
        // a second page as a whole.
        EXPECT_EQ(PdfPages(cups, out + "Long.pdf"), 2);
        // The option -f 2 starts at the second page, and grep counts lines; each area prints the
        // name once. One hit here and six in the whole document leave five for the first page.
        EXPECT_EQ(cups.Run("pdftotext -q -f 2 '" + out + "Long.pdf' - | grep -c 'Ada Lovelace'"), "1\n");
        EXPECT_EQ(cups.Run("pdftotext -q '" + out + "Long.pdf' - | grep -c 'Ada Lovelace'"), "6\n");
        // The spooler writes jobs in turn: the cancelled one, had it been
        // sent, would be there before the next.
        ASSERT_TRUE(std::filesystem::exists(out + "Paged.pdf")) << cups.Log();
        EXPECT_FALSE(std::filesystem::exists(out + "Cancelled.pdf"));
        // Two areas of 140 would fit on one page, so the second page can come only from Page
        // break(1) between them.
        EXPECT_EQ(PdfPages(cups, out + "Paged.pdf"), 2);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
}

}  // namespace q7server_papyrel
