// The built program end to end, as an administrator runs it: q7server
// started on a database the test makes (two tables, indexed fields, a
// start-up method that creates, saves, queries, sorts and deletes records
// and writes what it found to a file), stopped by SIGTERM and started again
// with every record and index back; killed at random moments of the
// method's writes and started again, each time opening with every flush it
// acknowledged; a plug-in of the database's "Plugins" folder that calls the
// engine back; and the one entry the program exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/PluginBundles.h"

namespace end_to_end_test {

using namespace program_test;

// A wait that is not itself what is tested, on this machine now.
Ms Within(int ms) { return Ms(int(ms * kSanitizerFactor * LoadFactor())); }

const std::vector<std::string> kLoopback{"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"};

// The last long integer of every results file: the method got to its end.
constexpr int32_t kEnd = -1234567;

std::vector<int32_t> ReadLongs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The method's text with its results file named.
std::string WithResults(std::string text, const std::string& path) {
    for (size_t at; (at = text.find("RESULTS")) != std::string::npos;) text.replace(at, 7, path);
    return text;
}

// A program folder, a database folder and the results file of a test.
struct Site {
    explicit Site(const std::string& name) : folder(name) {
        EXPECT_TRUE(InstallProgram(Bin()));
        std::filesystem::create_directories(folder.Join("db"));
    }
    std::string Bin() const { return folder.Join("bin"); }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    std::string Results() const { return folder.Join("results.bin"); }
    ScratchFolder folder;
};

// The results of the run once the method wrote its last one (empty when
// the program ended or the time passed first); the file is then removed.
std::vector<int32_t> AwaitResults(RunningProgram& server, const std::string& path, Ms within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        const std::vector<int32_t> longs = ReadLongs(path);
        if (!longs.empty() && longs.back() == kEnd) {
            std::remove(path.c_str());
            return longs;
        }
        if (!server.WaitForLine("\x01", Ms(20)) && server.WaitForExit(Ms(0))) break;
    }
    return {};
}

int CountOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// --- a database of patients and visits --------------------------------------

constexpr int32_t kPatients = 300, kKeptPatients = 250, kVisits = 600;

DatabaseLayout Clinic() {
    DatabaseLayout layout;
    layout.tables = {
        {"Patient",
         {{"Number", FieldType::longInteger, true}, {"Name", FieldType::alpha, true}, {"Age", FieldType::longInteger}}},
        {"Visit", {{"Patient", FieldType::longInteger, true}, {"Day", FieldType::longInteger}}},
    };
    return layout;
}

// On the first run it fills the tables and deletes the patients after the
// kept ones; every run then counts, queries and sorts; later runs check
// every index and search through them. One result a line, in this order.
// The process keeps serving after the method: its current records are
// unloaded, so that the indexing process can lock every record.
const char* const kClinicMethod = R"(Declare BLOB(vOut)
vBefore:=Records in table([Patient])
Longint to BLOB(Get database parameter([Patient];9);vOut;2;*)
Longint to BLOB(vBefore;vOut;2;*)
If (vBefore=0)
For (vI;1;300)
Create record([Patient])
[Patient]Number:=vI
[Patient]Name:="N"+Character(65+(vI%26))
[Patient]Age:=vI%90
Save record([Patient])
End for
For (vI;1;600)
Create record([Visit])
[Visit]Patient:=(vI%300)+1
[Visit]Day:=vI
Save record([Visit])
End for
Query([Patient];[Patient]Number>250)
Delete selection([Patient])
End if
Longint to BLOB(Records in table([Patient]);vOut;2;*)
Longint to BLOB(Records in table([Visit]);vOut;2;*)
Query([Patient];[Patient]Age>=45)
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
vThird:=1
Query([Patient];([Patient]Age>=45)&(([Patient]Number%3)=vThird))
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Query([Patient];[Patient]Age>=45)
Order by([Patient];[Patient]Number;<)
First record([Patient])
Longint to BLOB([Patient]Number;vOut;2;*)
Query([Visit];[Visit]Patient=7)
Order by([Visit];[Visit]Day;<)
First record([Visit])
Longint to BLOB(Records in selection([Visit]);vOut;2;*)
Longint to BLOB([Visit]Day;vOut;2;*)
If (vBefore>0)
Check index([Patient]Number)
Longint to BLOB(OK;vOut;2;*)
Check index([Patient]Name)
Longint to BLOB(OK;vOut;2;*)
Check index([Visit]Patient)
Longint to BLOB(OK;vOut;2;*)
Query by index([Patient]Number;>;240)
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Query by index([Patient]Name;=;"NC")
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Query by index([Visit]Patient;=;7)
Longint to BLOB(Records in selection([Visit]);vOut;2;*)
All records([Patient])
Order by([Patient];[Patient]Number;>)
First record([Patient])
Longint to BLOB([Patient]Number;vOut;2;*)
End if
Unload record([Patient])
Unload record([Visit])
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

// What every run finds, then what a later run adds.
std::vector<int32_t> ClinicFindings(int32_t cache, int32_t before, bool later) {
    int32_t older = 0;
    int32_t olderOfTheThird = 0;  // the formula query's
    for (int32_t i = 1; i <= kKeptPatients; ++i) {
        older += i % 90 >= 45 ? 1 : 0;
        olderOfTheThird += i % 90 >= 45 && i % 3 == 1 ? 1 : 0;
    }
    std::vector<int32_t> out{cache, before, kKeptPatients, kVisits, older, olderOfTheThird, kKeptPatients, 2, 306};
    if (later) {
        int32_t named = 0;
        for (int32_t i = 1; i <= kKeptPatients; ++i) named += 65 + i % 26 == 'C' ? 1 : 0;
        out.insert(out.end(), {1, 1, 1, kKeptPatients - 240, named, 2, 1});
    }
    out.push_back(kEnd);
    return out;
}

const char* const kIndexBuiltLines[] = {
    "the index of field Number of table 1 is built",
    "the index of field Name of table 1 is built",
    "the index of field Patient of table 2 is built",
};

TEST(ProgramEndToEnd, TheZoneFollowsTheSettingAndEveryRecordAndIndexIsBackAfterAStop) {
    Site site("e2e-stop");
    DatabaseLayout layout = Clinic();
    layout.fixedCacheBytes = 12 << 20;
    layout.startupMethod = WithResults(kClinicMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        // The zone is there and as large as the structure asks; the fields
        // marked indexed in the structure are indexed by the indexing process.
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), ClinicFindings(12 << 20, 0, false))
            << server.Stderr();
        for (const char* line : kIndexBuiltLines)
            EXPECT_TRUE(server.WaitForLine(line, Within(20000))) << line << "\n" << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
    {
        // Every record is back; the indexes are too, without a build: the
        // checks pass and the searches through them find what they should.
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), ClinicFindings(12 << 20, kKeptPatients, true))
            << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
        EXPECT_EQ(CountOf(server.Stderr(), "is built"), 0) << server.Stderr();
        EXPECT_EQ(CountOf(server.Stderr(), "repair"), 0) << server.Stderr();
    }
}

// --- a save trigger ------------------------------------------------------------

// Five visits saved; the table's trigger multiplies each new one's day by
// ten and counts its runs. The method writes what was saved and the count.
const char* const kTriggeredMethod = R"(Declare BLOB(vOut)
<>vSaves:=0
For (vI;1;5)
Create record([Visit])
[Visit]Patient:=vI
[Visit]Day:=vI
Save record([Visit])
End for
Unload record([Visit])
Query([Visit];[Visit]Day>=10)
Longint to BLOB(Records in selection([Visit]);vOut;2;*)
Order by([Visit];[Visit]Day;<)
First record([Visit])
Longint to BLOB([Visit]Day;vOut;2;*)
Unload record([Visit])
Longint to BLOB(<>vSaves;vOut;2;*)
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

TEST(ProgramEndToEnd, ATablesSaveTriggerRunsOnEveryNewRecordAndWhatItSetsIsSaved) {
    Site site("e2e-trigger");
    DatabaseLayout layout = Clinic();
    layout.tables[1].saveNewTrigger = "[Visit]Day:=[Visit]Day*10\n<>vSaves:=<>vSaves+1";
    layout.startupMethod = WithResults(kTriggeredMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
    EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), (std::vector<int32_t>{5, 50, 5, kEnd}))
        << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
}

// --- lists, choice lists and BLOB contents ------------------------------------

// Every run reads the choice list "Wards" (none on the first), stores it
// again from an array, round-trips a list with a sub-list through a BLOB
// and works on a BLOB's bytes, texts and reals.
const char* const kListsMethod = R"(Declare BLOB(vOut)
Declare BLOB(vB)
Array text(atWards;0)
Array longint(alRefs;0)
List to array("Wards";atWards;alRefs)
Longint to BLOB(Size of array(atWards);vOut;2;*)
For (vI;1;Size of array(atWards))
Longint to BLOB(alRefs{vI};vOut;2;*)
Longint to BLOB(Length(atWards{vI});vOut;2;*)
End for
Array text(atNew;3)
atNew{1}:="Cardiology"
atNew{2}:="Haematology, oncology and the day clinic"
atNew{3}:="Radiology"
Array to list(atNew;"Wards")
Longint to BLOB(OK;vOut;2;*)
vL:=New list
Append to list(vL;"one";1)
vS:=New list
Append to list(vS;"inner";5)
Append to list(vL;"two";2;vS;True)
List to BLOB(vL;vB)
vL2:=BLOB to list(vB)
Longint to BLOB(Count list items(vL2;*);vOut;2;*)
Longint to BLOB(Count list items(vL2);vOut;2;*)
Longint to BLOB(List item parent(vL2;5);vOut;2;*)
Clear list(vL)
Clear list(vL2)
Set BLOB size(vB;0)
Text to BLOB("AB";vB;0;*)
Longint to BLOB(BLOB size(vB);vOut;2;*)
vT:=BLOB to text(vB;0)
Longint to BLOB(Length(vT);vOut;2;*)
Insert in BLOB(vB;6;2;255)
Longint to BLOB(BLOB size(vB);vOut;2;*)
Delete from BLOB(vB;1;100)
Longint to BLOB(BLOB size(vB);vOut;2;*)
Real to BLOB(2.5;vB;1)
vR:=BLOB to real(vB;1)
Longint to BLOB(vR*2;vOut;2;*)
BLOB properties(vB;vM;vU;vC)
Longint to BLOB(vM;vOut;2;*)
Longint to BLOB(vC;vOut;2;*)
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

TEST(ProgramEndToEnd, ListsChoiceListsAndBlobContentsRunInTheProgramAndTheListsOutliveAStop) {
    Site site("e2e-lists");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = WithResults(kListsMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    const std::vector<int32_t> common{1, 3, 3, 2, 3, 2, 8, 1, 5, 0, 10, kEnd};
    std::vector<int32_t> first{0};
    first.insert(first.end(), common.begin(), common.end());
    // The second start finds the choice list the first one stored, through
    // the directory it makes from the structure's 'List' resources.
    std::vector<int32_t> second{3, 1, 10, 2, 40, 3, 9};
    second.insert(second.end(), common.begin(), common.end());
    for (const std::vector<int32_t>& expected : {first, second}) {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), expected) << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
}

// --- a cache smaller than what a transaction writes ------------------------

constexpr int32_t kNotes = 2000, kNoteLength = 2501;

// Notes of 2,500 characters, written in one transaction that outgrows
// the 4 MB cache (the purge sets the transaction's images aside in its
// file), then a transaction cancelled; a later run checks the index. A run
// without the file GO stops at once (the index is built meanwhile).
const char* const kNotesMethod = R"(Declare BLOB(vGo)
Document to BLOB("GO";vGo)
Declare BLOB(vOut)
vBefore:=Records in table([Note])
Longint to BLOB(Get database parameter([Note];9);vOut;2;*)
Longint to BLOB(vBefore;vOut;2;*)
If (vBefore=0)
vText:=""
For (vI;1;250)
vText:=vText+"0123456789"
End for
Start transaction
For (vI;1;2000)
Create record([Note])
[Note]Number:=vI
[Note]Body:=vText+Character(65+(vI%26))
Save record([Note])
End for
Validate transaction
Start transaction
For (vI;1;300)
Create record([Note])
[Note]Number:=10000+vI
[Note]Body:=vText
Save record([Note])
End for
Cancel transaction
End if
Longint to BLOB(Records in table([Note]);vOut;2;*)
Query([Note];[Note]Number>1990)
Longint to BLOB(Records in selection([Note]);vOut;2;*)
Order by([Note];[Note]Number;<)
First record([Note])
Longint to BLOB([Note]Number;vOut;2;*)
Longint to BLOB(Length([Note]Body);vOut;2;*)
Longint to BLOB(Character code(Substring([Note]Body;2501;1));vOut;2;*)
If (vBefore>0)
Check index([Note]Number)
Longint to BLOB(OK;vOut;2;*)
Query by index([Note]Number;<;11)
Longint to BLOB(Records in selection([Note]);vOut;2;*)
End if
Unload record([Note])
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

// The notes' database made, its index built before anything is written,
// the method run twice over it: the results of each run, in turn.
std::vector<std::vector<int32_t>> RunNotes(const std::string& name) {
    Site site(name);
    DatabaseLayout layout;
    layout.tables = {{"Note", {{"Number", FieldType::longInteger, true}, {"Body", FieldType::text}}}};
    layout.fixedCacheBytes = 4 << 20;
    std::string method = WithResults(kNotesMethod, site.Results());
    method.replace(method.find("\"GO\""), 4, "\"" + site.folder.Join("GO") + "\"");
    layout.startupMethod = method;
    MakeDatabase(site.Structure(), layout);
    {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        EXPECT_TRUE(server.WaitForLine("the index of field Number of table 1 is built", Within(20000)))
            << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
    std::ofstream(site.folder.Join("GO")) << "go";
    std::vector<std::vector<int32_t>> runs;
    for (int run = 0; run < 2; ++run) {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        runs.push_back(AwaitResults(server, site.Results(), Within(60000)));
        EXPECT_EQ(runs.back().empty() ? 0 : runs.back().back(), kEnd) << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("repair"), std::string::npos) << server.Stderr();
    }
    return runs;
}

TEST(ProgramEndToEnd, ATransactionLargerThanTheCacheIsPurgedToItsFileAndKept) {
    const std::vector<std::vector<int32_t>> runs = RunNotes("e2e-purge");
    ASSERT_EQ(runs.size(), 2u);
    const int32_t last = 65 + kNotes % 26;
    EXPECT_EQ(runs[0], (std::vector<int32_t>{4 << 20, 0, kNotes, 10, kNotes, kNoteLength, last, kEnd}));
    // Every note is back, and the index finds the first ten (its check is
    // the next test's).
    ASSERT_EQ(runs[1].size(), 10u);
    EXPECT_EQ(std::vector<int32_t>(runs[1].begin(), runs[1].begin() + 7),
              (std::vector<int32_t>{4 << 20, kNotes, kNotes, 10, kNotes, kNoteLength, last}));
    EXPECT_EQ(runs[1][8], 10);
}

// The validation of that transaction cannot flush until it is whole, so
// the index pages of the full cache must still grow: the index holds every
// note's key after a restart, and checks.
TEST(ProgramEndToEnd, TheIndexOfATransactionLargerThanTheCacheHoldsEveryKey) {
    const std::vector<std::vector<int32_t>> runs = RunNotes("e2e-purge-index");
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[1].size(), 10u);
    EXPECT_EQ(runs[1][7], 1);  // Check index
}

// --- stores past the cache ------------------------------------------------------

// Records stored one by one through an index on a number and one on a name
// of 18 characters, until their index pages have filled the 4 MB cache many
// times over: the flushes write them and the purge lets the clean ones go,
// so no store is refused. A later run finds every record, both indexes
// check and the finds through them answer what the values say.
constexpr int32_t kStoredPatients = 100000;

std::string PatientName(int32_t i) {
    std::string name(1, char('A' + i * 7 % 26));
    name += "-patient-no-";
    for (int32_t k = 0, p = 1; k < 5; ++k, p *= 10) name += char('0' + i / p % 10);
    return name;
}
int32_t PatientNumber(int32_t i) { return i % 10007 * 7919 % 10007; }

const char* const kPatientsMethod = R"(Declare BLOB(vGo)
Document to BLOB("GO";vGo)
Declare BLOB(vOut)
vBefore:=Records in table([Patient])
Longint to BLOB(vBefore;vOut;2;*)
If (vBefore=0)
vFailed:=0
For (vI;1;COUNT)
Create record([Patient])
[Patient]Number:=(vI%10007)*7919%10007
vName:=Character(65+(vI*7%26))+"-patient-no-"
vP:=1
For (vK;0;4)
vName:=vName+Substring("0123456789";1+((vI\vP)%10);1)
vP:=vP*10
End for
[Patient]Name:=vName
Save record([Patient])
If (OK=0)
vFailed:=vFailed+1
End if
End for
Longint to BLOB(vFailed;vOut;2;*)
End if
Longint to BLOB(Records in table([Patient]);vOut;2;*)
Check index([Patient]Number)
Longint to BLOB(OK;vOut;2;*)
Check index([Patient]Name)
Longint to BLOB(OK;vOut;2;*)
Query([Patient];[Patient]Number<40)
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Query([Patient];[Patient]Name=NAME)
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Longint to BLOB([Patient]Number;vOut;2;*)
Query([Patient];[Patient]Name<"B")
Longint to BLOB(Records in selection([Patient]);vOut;2;*)
Unload record([Patient])
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

TEST(ProgramEndToEnd, StoresThroughIndexesPastTheCacheAreAllKeptAndFound) {
    Site site("e2e-past-cache");
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Number", FieldType::longInteger, true}, {"Name", FieldType::alpha, true}}}};
    layout.fixedCacheBytes = 4 << 20;
    constexpr int32_t kSought = 4321;
    std::string method = WithResults(kPatientsMethod, site.Results());
    method.replace(method.find("\"GO\""), 4, "\"" + site.folder.Join("GO") + "\"");
    method.replace(method.find("COUNT"), 5, std::to_string(kStoredPatients));
    method.replace(method.find("NAME"), 4, "\"" + PatientName(kSought) + "\"");
    layout.startupMethod = method;
    MakeDatabase(site.Structure(), layout);
    {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        EXPECT_TRUE(server.WaitForLine("the index of field Name of table 1 is built", Within(20000)))
            << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
    int32_t below40 = 0, belowB = 0;
    for (int32_t i = 1; i <= kStoredPatients; ++i) {
        below40 += PatientNumber(i) < 40 ? 1 : 0;
        belowB += PatientName(i)[0] == 'A' ? 1 : 0;
    }
    const std::vector<int32_t> found{kStoredPatients, 1, 1, below40, 1, PatientNumber(kSought), belowB, kEnd};
    std::ofstream(site.folder.Join("GO")) << "go";
    for (const int32_t before : {0, kStoredPatients}) {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        std::vector<int32_t> want{before};
        if (before == 0) want.push_back(0);  // no store refused
        want.insert(want.end(), found.begin(), found.end());
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(240000)), want) << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(30000)), std::optional<int>(0)) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("-108"), std::string::npos) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("repair"), std::string::npos) << server.Stderr();
    }
}

// --- killed while it writes ---------------------------------------------------

constexpr int32_t kBatch = 25, kBatches = 40;

// Every run first says what the opening found: the records, whether the
// index checks (1; 0 when it does not, 2 before the first build), the
// highest serial and the records the index finds. Then it adds batches of
// records numbered on from the last, each batch flushed and then
// acknowledged in the results file with the count it brought the table to.
const char* const kWritingMethod = R"(Declare BLOB(vOut)
vStart:=Records in table([Entry])
Longint to BLOB(vStart;vOut;2;*)
If (vStart>0)
Check index([Entry]Serial)
Longint to BLOB(OK;vOut;2;*)
All records([Entry])
Order by([Entry];[Entry]Serial;<)
First record([Entry])
Longint to BLOB([Entry]Serial;vOut;2;*)
Query by index([Entry]Serial;>;0)
Longint to BLOB(Records in selection([Entry]);vOut;2;*)
Unload record([Entry])
Else
Longint to BLOB(2;vOut;2;*)
Longint to BLOB(0;vOut;2;*)
Longint to BLOB(0;vOut;2;*)
End if
BLOB to document("RESULTS";vOut)
For (vB;1;40)
For (vI;1;25)
Create record([Entry])
[Entry]Serial:=vStart+((vB-1)*25)+vI
[Entry]Twice:=[Entry]Serial*2
Save record([Entry])
End for
Unload record([Entry])
Flush buffers
Longint to BLOB(vStart+(vB*25);vOut;2;*)
BLOB to document("RESULTS";vOut)
End for
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

// The results once the opening's findings are written (empty when the
// program ended or the time passed first).
std::vector<int32_t> AwaitOpening(RunningProgram& server, const std::string& path, Ms within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        std::vector<int32_t> longs = ReadLongs(path);
        if (longs.size() >= 4) {
            longs.resize(4);
            return longs;
        }
        if (!server.WaitForLine("\x01", Ms(5)) && server.WaitForExit(Ms(0))) break;
    }
    return {};
}

TEST(ProgramEndToEnd, KilledAtRandomMomentsOfItsWritesItOpensWithEveryAcknowledgedFlush) {
    Site site("e2e-kill");
    DatabaseLayout layout;
    layout.tables = {{"Entry", {{"Serial", FieldType::longInteger, true}, {"Twice", FieldType::longInteger}}}};
    layout.startupMethod = WithResults(kWritingMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    std::mt19937 random(std::random_device{}());
    const int kills = kSanitizerFactor > 1 ? 3 : 6;
    int32_t acknowledged = 0;  // the most records a flush was acknowledged for
    for (int run = 0; run <= kills; ++run) {
        const bool last = run == kills;
        std::remove(site.Results().c_str());
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        // Each start opens, finds every acknowledged record and a table
        // without a gap, and the index agrees.
        const std::vector<int32_t> opening = AwaitOpening(server, site.Results(), Within(20000));
        ASSERT_EQ(opening.size(), 4u) << "run " << run << "\n" << server.Stderr();
        const int32_t count = opening[0];
        SCOPED_TRACE("run " + std::to_string(run) + ", " + std::to_string(count) + " records at the opening");
        EXPECT_GE(count, acknowledged);
        EXPECT_EQ(count % kBatch, 0);
        if (count == 0) {
            EXPECT_EQ(opening, (std::vector<int32_t>{0, 2, 0, 0}));
        } else {
            EXPECT_EQ(opening, (std::vector<int32_t>{count, 1, count, count})) << server.Stderr();
        }
        if (run == 0) {
            // The index is built before the first kill.
            EXPECT_TRUE(server.WaitForLine("the index of field Serial of table 1 is built", Within(20000)))
                << server.Stderr();
        }
        EXPECT_EQ(server.Stderr().find("repair"), std::string::npos) << server.Stderr();
        if (last) {
            const std::vector<int32_t> all = AwaitResults(server, site.Results(), Within(30000));
            ASSERT_EQ(all.size(), 4u + kBatches + 1) << server.Stderr();
            EXPECT_EQ(all[all.size() - 2], count + kBatch * kBatches);
            server.Signal(SIGTERM);
            EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
            break;
        }
        // A moment while the batches are written.
        std::this_thread::sleep_for(Ms(std::uniform_int_distribution<int>(0, 400)(random)));
        server.Signal(SIGKILL);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(-1));
        const std::vector<int32_t> written = ReadLongs(site.Results());
        if (written.size() > 4)
            acknowledged =
                std::max(acknowledged, written.back() == kEnd ? written[written.size() - 2] : written.back());
    }
}

// --- a plug-in that calls the engine back -----------------------------------

constexpr int16_t kCountingPackageId = 12200;

// The plug-in as a bundle of the database's "Plugins" folder: its library
// and the resource file that names its one command.
void MakeCountingBundle(const std::string& pluginsFolder) {
    test_support::MakePluginBundle(pluginsFolder, "Count", Q7_COUNTING_PLUGIN, kCountingPackageId,
                                   {"Count tables of plugin:L"});
}

const char* const kCountingMethod = R"(Declare BLOB(vOut)
Longint to BLOB(1;vOut;2;*)
BLOB to document("RESULTS";vOut)
Longint to BLOB(Count tables of plugin;vOut;2;*)
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

TEST(ProgramEndToEnd, APluginOfTheDatabasesFolderIsLoadedWhenAllowedAndCallsTheEngineBack) {
    Site site("e2e-plugin");
    DatabaseLayout layout = Clinic();
    layout.pluginCommands = {"Count tables of plugin"};
    layout.startupMethod = WithResults(kCountingMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    ASSERT_TRUE(StartSystem());
    MakeCountingBundle(site.folder.Join("db/Plugins"));
    ResetSystem();
    // The administrator's setting lets the database's own code in.
    std::filesystem::create_directories(site.folder.Join("ini"));
    std::ofstream(site.folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    std::vector<std::string> environment = kLoopback;
    environment.push_back("Q7_INI_DIR=" + site.folder.Join("ini"));
    {
        RunningProgram server(site.Bin(), {site.Structure()}, environment);
        // The plug-in asked the engine for the structure's table count.
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), (std::vector<int32_t>{1, 2, kEnd}))
            << server.Stderr();
        EXPECT_TRUE(server.WaitForLine("code in the database's folders may be loaded", Ms(0))) << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
    {
        // Without the setting the library is not loaded: the method stops at
        // the command no package has.
        std::filesystem::remove(site.folder.Join("ini/Q7.INI"));
        RunningProgram server(site.Bin(), {site.Structure()}, environment);
        ASSERT_TRUE(server.WaitForLine("ready", Within(20000))) << server.Stderr();
        const auto end = Clock::now() + Within(20000);
        while (ReadLongs(site.Results()).empty() && Clock::now() < end) std::this_thread::sleep_for(Ms(10));
        std::this_thread::sleep_for(Ms(200));
        EXPECT_EQ(ReadLongs(site.Results()), (std::vector<int32_t>{1}));
        EXPECT_EQ(server.Stderr().find("may be loaded"), std::string::npos) << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
}

TEST(ProgramEndToEnd, ThePluginReferencesTheEntryItNeedsTheProgramToExport) {
    // This test program exports nothing: the library's normal reference to
    // the engine's entry cannot be bound, and it is refused.
    void* library = dlopen(test_support::InBuild(Q7_COUNTING_PLUGIN).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) dlclose(library);
    ASSERT_EQ(library, nullptr);
    EXPECT_NE(std::string(dlerror()).find("Q7ExecuteEngineCall"), std::string::npos);
}

// --- XML --------------------------------------------------------------------

// Builds a document, writes it out, transforms it in memory and from
// files named by literal texts, and reads it back.
const char* const kXmlMethod = R"(Declare BLOB(vOut)
Declare BLOB(vXml)
Declare BLOB(vXsl)
Declare BLOB(vText)
vRef:=DOM create XML ref("clinic")
vChild:=DOM create XML element(vRef;"patient";"id";"7")
DOM set XML element value(vChild;"Ann & Bob")
DOM export to var(vRef;vXml)
BLOB to document("FOLDER/dom.xml";vXml)
Document to BLOB("FOLDER/sheet.xsl";vXsl)
XSLT apply transformation(vXml;vXsl;vText)
Longint to BLOB(OK;vOut;2;*)
BLOB to document("FOLDER/blob.txt";vText)
XSLT apply transformation("FOLDER/dom.xml";"FOLDER/sheet.xsl";"FOLDER/file.txt")
Longint to BLOB(OK;vOut;2;*)
vParsed:=DOM parse XML variable(vXml)
vFound:=DOM find XML element(vParsed;"patient")
Longint to BLOB(OK;vOut;2;*)
DOM get XML element value(vFound;vValue)
Longint to BLOB(Length(vValue);vOut;2;*)
DOM close XML(vParsed)
DOM close XML(vRef)
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

TEST(ProgramEndToEnd, AMethodBuildsTransformsAndReadsBackXmlAsThePeersDo) {
    Site site("e2e-xml");
    const std::string out = site.folder.Join("out");
    std::filesystem::create_directories(out);
    std::ofstream(out + "/sheet.xsl")
        << "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
           "<xsl:template match=\"/\"><xsl:value-of select=\"clinic/patient/@id\"/>:"
           "<xsl:value-of select=\"clinic/patient\"/></xsl:template></xsl:stylesheet>";
    std::string method = WithResults(kXmlMethod, site.Results());
    for (size_t at; (at = method.find("FOLDER")) != std::string::npos;) method.replace(at, 6, out);
    DatabaseLayout layout = Clinic();
    layout.startupMethod = method;
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
    EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)), (std::vector<int32_t>{1, 1, 1, 9, kEnd}))
        << server.Stderr();
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The peers read what the program wrote as the program read it.
    EXPECT_EQ(std::system(("xmllint --noout '" + out + "/dom.xml'").c_str()), 0);
    EXPECT_EQ(std::system(("xsltproc '" + out + "/sheet.xsl' '" + out + "/dom.xml' >'" + out + "/peer.txt'").c_str()),
              0);
    EXPECT_EQ(read(out + "/peer.txt"), "7:Ann & Bob");
    EXPECT_EQ(read(out + "/blob.txt"), read(out + "/peer.txt"));
    EXPECT_EQ(read(out + "/file.txt"), read(out + "/peer.txt"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
}

// --- the program's exports ---------------------------------------------------

TEST(ProgramEndToEnd, TheProgramExportsTheEngineEntryAndNoOtherFunctionOfItsOwn) {
    FILE* pipe = ::popen(("nm -D --defined-only '" + test_support::InBuild(Q7_SERVER_PROGRAM) + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::vector<std::string> functions;
    std::istringstream lines(listing);
    static const std::regex function("^[0-9a-f]+ T (.+)$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A sanitized build also exports the sanitizers' own entries.
        if (std::regex_match(line, m, function) && m[1].str().rfind("__", 0) != 0) functions.push_back(m[1].str());
    }
    // The engine entry, the two entries by which a plug-in's addresses
    // travel in a block's 32-bit fields, and the twelve serial-port
    // functions.
    std::vector<std::string> expected{"Q7ExecuteEngineCall", "Q7RegisterPluginAddress", "Q7ReleasePluginAddress",
                                      "SerOpenN",           "SerCloseN",              "SerReadN",
                                      "SerWriteN",          "SerGetBufN",             "SerSetBrkN",
                                      "SerClrBrkN",         "SerResetN",              "SerErrorN",
                                      "SerEstEnvoiN",       "GetErreurPortSerieN",    "AfficheConfigN"};
    std::sort(expected.begin(), expected.end());
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(functions, expected) << listing;
}

// --- the log file's commands ----------------------------------------------------

// A save, a new log file (its kept name's length and OK written), a save in
// the new log.
const char* const kNewLogMethod = R"(Declare BLOB(vOut)
Create record([Patient])
[Patient]Number:=1
Save record([Patient])
vKept:=New log file
Longint to BLOB(OK;vOut;2;*)
Longint to BLOB(Length(vKept);vOut;2;*)
Create record([Patient])
[Patient]Number:=2
Save record([Patient])
Unload record([Patient])
Longint to BLOB(-1234567;vOut;2;*)
BLOB to document("RESULTS";vOut)
)";

std::vector<uint8_t> LogKinds(const std::string& path) {
    // Read from the first entry on, as the parser's scan does.
    backup::xBackupLogParser parser(path);
    std::vector<uint8_t> kinds;
    if (parser.Open().Code() != 0) return kinds;
    while (const backup::LogEntryHeader* e = parser.SkipNextEntry()) kinds.push_back(e->kind);
    return kinds;
}

TEST(ProgramEndToEnd, ANewLogFileKeepsThePreviousOneUnderItsArchiveName) {
    Site site("e2e-newlog");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = WithResults(kNewLogMethod, site.Results());
    MakeDatabase(site.Structure(), layout);
    // The database as a backup leaves it: ready for a log, and logging.
    std::string log;
    ASSERT_TRUE(served_clinic::OpenServedClinic(site.Structure()));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    log = backup::OpenLogPath();
    served_clinic::CloseServedClinic();
    const std::string kept = site.folder.Join("db/Clinic[0000-0001].Q7L");
    {
        RunningProgram server(site.Bin(), {site.Structure()}, kLoopback);
        EXPECT_EQ(AwaitResults(server, site.Results(), Within(20000)),
                  (std::vector<int32_t>{1, int32_t(kept.size()), kEnd}))
            << server.Stderr();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(Within(10000)), std::optional<int>(0)) << server.Stderr();
    }
    // The first save is in the kept log, the second in the new one, which
    // begins with the structure and counts one part more.
    const std::vector<uint8_t> old = LogKinds(kept);
    EXPECT_NE(std::find(old.begin(), old.end(), backup::kLogNewRecord), old.end());
    EXPECT_EQ(old.back(), backup::kLogFileClosed);
    const std::vector<uint8_t> fresh = LogKinds(log);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.front(), backup::kLogStructureAtStart);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), backup::kLogNewRecord), 1);
    backup::LogFileHeader keptHeader, freshHeader;
    ASSERT_EQ(backup::ReadLogHeader(kept, &keptHeader), 0);
    ASSERT_EQ(backup::ReadLogHeader(log, &freshHeader), 0);
    EXPECT_EQ(freshHeader.logPartNumber, keptHeader.logPartNumber + 1);
}

}  // namespace end_to_end_test
