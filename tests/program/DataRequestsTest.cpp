// The data requests of a client's transactions, sequence numbers,
// aggregates, list display and settings, and of its named selections and
// sets, on the real q7server: the program started on a database the test
// makes, clients on loopback speaking the protocol as any client does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <regex>
#include <thread>

#include "tests/support/DataRequestsDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientLink.h"
#include "tests/support/ClientSetRequests.h"

namespace data_requests_test {

using namespace program_test;
using namespace test_client;
using namespace test_client::sets;
using namespace data_requests_db;

// One limit serves both the wait for the ready line and the wait for the exit, so a server that
// hangs fails the test instead of blocking the run.
constexpr Ms kWithin{20000};
// Record numbers start at 0, so the patients are records 0 to 8. A set over them needs nine bits,
// which is why the set records built below carry two member bytes.
constexpr int32_t kPatientCount = 9;

uint16_t ReadyPort(const std::string& text) {
    std::smatch m;
    static const std::regex ready("ready: .* on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(text, m, ready) ? uint16_t(std::stoi(m[1].str())) : 0;
}

// A logged-in client on a connection of its own.
struct Client {
    // Each step runs only if the one before succeeded: the connection, the session, an admission
    // of exactly -1, then the login. Any failure leaves ok false and the object still constructed,
    // so NewClient() has to check ok before a test relies on the client.
    explicit Client(uint16_t port) : connection(port, 15000), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ok = login && login->status == 0;
    }
    // A missing reply is recorded as a test failure and replaced by a reply of status -32768
    // without data. Callers can therefore read status and data without checking for a reply first,
    // and their own comparisons then fail as well. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    Reply Ask(int16_t code, const std::vector<uint8_t>& data = {}) {
        auto r = session.Request(code, data);
        EXPECT_TRUE(r.has_value()) << "no reply to " << code;
        return r ? *r : Reply{int16_t(-32768), {}, {}, {}};
    }
    // The patients of the record numbers become the current selection.
    void Select(const std::vector<int32_t>& records) {
        // The empty name goes with kToSelection, the kind that fills the current selection instead
        // of a named selection or a set. An empty list is allowed and empties the selection, which
        // several tests use to clear it.
        EXPECT_EQ(Ask(kRecordNumbersToSelection, RecordNumbersToSelection("", kPatients, kToSelection, records)).status,
                  0);
    }
    // Members are built in the order they are declared, and the session is built from the
    // connection. Moving the session above the connection would hand it an object that does not
    // exist yet.
    TransportConnection connection;
    ClientSession session;
    bool ok = false;
};

// Gives 0 to 8 in ascending order, which is also the order in which the tests expect the selection
// back.
std::vector<int32_t> AllPatients() {
    std::vector<int32_t> all(kPatientCount);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// The program on a database of its own.
class DataRequests : public ::testing::Test {
protected:
    // The database must exist before the server is started on it. An ASSERT inside MakeDatabase()
    // only leaves that function, so HasFatalFailure() is asked here to keep Start() from running
    // on a database that was not made.
    void SetUp() override {
        ASSERT_FALSE(fFolder.Path().empty());
        ASSERT_TRUE(InstallProgram(fFolder.Join("bin")));
        std::filesystem::create_directories(fFolder.Join("db"));
        MakeDatabase(Structure(), kPatientCount);
        if (HasFatalFailure()) return;
        Start();
    }
    // Stop() does nothing when no server is held, so a test may stop the server itself before this
    // runs. Through this call the exit status of the server is checked at the end of every other
    // test too.
    void TearDown() override { Stop(); }
    void Start() {
        // Port 0 lets the system choose a free port, so runs side by side do not collide. Each
        // start may give another port: fPort is read anew here, and a client made before a restart
        // cannot be used after it.
        fServer = std::make_unique<RunningProgram>(fFolder.Join("bin"), std::vector<std::string>{Structure()},
                                                   std::vector<std::string>{"Q7_SERVER_ADDRESS=127.0.0.1",
                                                                            "Q7_SERVER_PORT=0"});
        // The port can only be read once the ready line is in the output, so this wait has to come
        // before ReadyPort(). The whole output is added to the failure message, since it is the
        // only trace of why a start failed.
        ASSERT_TRUE(fServer->WaitForLine("ready:", kWithin)) << fServer->Output();
        fPort = ReadyPort(fServer->Output());
        ASSERT_NE(fPort, 0) << fServer->Output();
    }
    void Stop() {
        if (!fServer) return;
        // The server is asked to end by signal and must answer with exit status 0 within the
        // limit. The tests that compare the data file read it only after this, when the process
        // has ended and writes no more.
        fServer->Signal(SIGTERM);
        EXPECT_EQ(fServer->WaitForExit(kWithin), std::optional<int>(0)) << fServer->Output();
        fServer.reset();
    }
    std::string Structure() const { return fFolder.Join("db/Clinic.Q7B"); }
    std::string DataFile() const { return fFolder.Join("db/Clinic.Q7D"); }
    // Returns the client even when the login failed, with the failure recorded. The tests go on
    // from there and fail at their first request. The client ends its connection when the pointer
    // is reset or leaves its scope, which the tests use to control who is connected.
    std::unique_ptr<Client> NewClient() {
        auto c = std::make_unique<Client>(fPort);
        EXPECT_TRUE(c->ok);
        return c;
    }

    // Declared before the server so that it is destroyed after it: the folder holds the program
    // and the database the running server uses.
    ScratchFolder fFolder{"data-requests"};
    std::unique_ptr<RunningProgram> fServer;
    uint16_t fPort = 0;
};

TEST_F(DataRequests, TheListDisplayShowsTheRecordsOfASelection) {
    auto c = NewClient();
    c->Select(AllPatients());
    const std::vector<Column> columns{{kPatients, kNumber}, {kPatients, kName}, {kPatients, kWeight}};
    // The display is asked from position 2 for 3 rows. Positions in a selection count from 1 and
    // record numbers from 0, so with records 0 to 8 selected, position 2 holds record 1 and the
    // rows are records 1, 2 and 3.
    const Reply r = c->Ask(kCachedDisplay, CachedDisplay(kPatients, 2, 3, columns));
    ASSERT_EQ(r.status, 0);
    const auto block = DisplayOf(r, columns.size(), 1, 3);
    ASSERT_TRUE(block.has_value()) << r.data.size();
    // One kind for each column, in the order asked. The loop below reads the three values
    // accordingly: the number as a long, the name as plain characters, the weight as an eight-byte
    // real.
    EXPECT_EQ(block->kinds, (std::vector<uint8_t>{9, 0, 1}));
    for (int32_t i = 0; i < 3; ++i) {
        const DisplayRow& row = block->rows[size_t(i)];
        EXPECT_EQ(row.records, std::vector<int32_t>{i + 1});
        Reader number(row.values[0]);
        EXPECT_EQ(number.Long(), NumberOf(i + 1));
        EXPECT_EQ(std::string(row.values[1].begin(), row.values[1].end()), NameOf(i + 1));
        Reader weight(row.values[2]);
        EXPECT_EQ(weight.Real8(), WeightOf(i + 1));
    }
    EXPECT_TRUE(block->changes.empty());
    // A column naming a field the table does not have: status 0, no data.
    const Reply missing = c->Ask(kCachedDisplay, CachedDisplay(kPatients, 1, 3, {{kPatients, kPatientFields + 1}}));
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.data.empty());
}

TEST_F(DataRequests, AValidationMarkedKeepsTheRecordCurrentAndTheSequenceNumbersHoldPerRecord) {
    auto c = NewClient();
    EXPECT_EQ(c->Ask(kStartTransaction, StartTransaction(false)).status, 0);
    // The list has one entry for each table. For the patients it names record 5 with the mark
    // kKeepLocked added, and -1 stands where no record is named.
    const Reply done = c->Ask(kValidateTransaction, ValidateTransaction({kKeepLocked + 5, -1}, true));
    ASSERT_EQ(done.status, 0);
    // The answer starts with 0 and then gives the entries back in order. The mark has been taken
    // off again: kKeepLocked + 5 was sent and 5 comes back, while -1 stays -1.
    EXPECT_EQ(ValidationOf(done), (std::vector<int32_t>{0, 5, -1}));
    // Kept locked: another client finds the record held by a process.
    constexpr int16_t kRecordLocker = 125;
    auto watcher = NewClient();
    // A client of its own has to ask, since the question is whether the lock is seen from outside.
    // An answer without a word counts as 0 and so fails the check.
    EXPECT_GT(WordOf(watcher->Ask(kRecordLocker, Data().Long(5).Word(kPatients))).value_or(0), 0);
    // Unmarked, the value is the record itself.
    EXPECT_EQ(ValidationOf(c->Ask(kValidateTransaction, ValidateTransaction({3, -1}, false))),
              (std::vector<int32_t>{0, 3, -1}));
    // One number a record, the same when asked again; a new one once the
    // held one is dropped.
    const Reply first = c->Ask(kAutoSequence, Table(kPatients));
    ASSERT_EQ(first.status, 0);
    // Asserted because the expectations below dereference this value. If the first number is n,
    // asking again gives n, asking after the clear gives n + 1, and the other client then gets n +
    // 2.
    ASSERT_TRUE(LongOf(first).has_value());
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), LongOf(first));
    EXPECT_EQ(c->Ask(kClearSequence, Table(kPatients)).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), std::optional<int32_t>(*LongOf(first) + 1));
    // Another client's record draws the next.
    auto other = NewClient();
    EXPECT_EQ(LongOf(other->Ask(kAutoSequence, Table(kPatients))), std::optional<int32_t>(*LongOf(first) + 2));
}

TEST_F(DataRequests, CountsDateAndTimeOfTheServer) {
    auto c = NewClient();
    // The server's own entry is not counted.
    EXPECT_EQ(WordOf(c->Ask(kCountClients)), std::optional<int16_t>(1));
    {
        // The second client lives only inside this block, so it is connected while the two counts
        // are taken and gone afterwards.
        auto other = NewClient();
        EXPECT_EQ(WordOf(c->Ask(kCountClients)), std::optional<int16_t>(2));
        // Two clients have at least one process each, so 2 is the lower bound; more processes are
        // allowed.
        EXPECT_GE(WordOf(c->Ask(kCountUserProcesses)).value_or(0), 2);
    }
    // The server runs on the same machine, so the local date here is what its answer is compared
    // with. The tm fields count months from 0 and years from 1900, hence the + 1 and + 1900 below.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto date = DateOf(c->Ask(kCurrentDate));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->day, local.tm_mday);
    EXPECT_EQ(date->month, local.tm_mon + 1);
    EXPECT_EQ(date->year, local.tm_year + 1900);
    const auto seconds = LongOf(c->Ask(kCurrentTime));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, 0);
    // A time of day lies between 0 and 86399. The second form of the request, below, returns a far
    // larger count: 86400 * 365 * 100 is 3153600000, above the largest int32_t, so that answer is
    // compared as unsigned.
    EXPECT_LT(*seconds, 86400);
    // With data: the clock's own seconds, from 1904.
    EXPECT_GT(uint32_t(LongOf(c->Ask(kCurrentTime, {1})).value_or(0)), 86400u * 365 * 100);
}

TEST_F(DataRequests, TheServerAnswersQuestionsAboutItsDatabase) {
    auto c = NewClient();
    // The data file's name as the server keeps it.
    const Reply name = c->Ask(kDataName);
    EXPECT_EQ(name.status, 0);
    const std::string text(name.data.begin(), name.data.end());
    // Only the file name is looked for, not the whole text compared, so an answer that puts a
    // folder in front of it passes as well.
    EXPECT_NE(text.find("Clinic.Q7D"), std::string::npos) << text;
    // Written to, opened the one way, a structure made without the design
    // environment's resources, no log file.
    const Reply locked = c->Ask(kDatabaseLocked);
    EXPECT_EQ(locked.status, 0);
    EXPECT_EQ(locked.data, std::vector<uint8_t>{0});
    EXPECT_EQ(LongOf(c->Ask(kLastOpeningMode)), std::optional<int32_t>(0));
    const auto kind = LongOf(c->Ask(kStructureKind));
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, 0);  // no variables resource
    const Reply log = c->Ask(kLogName);
    EXPECT_EQ(log.status, 0);
    EXPECT_TRUE(log.data.empty());
    // The settings of the client's process take what they read.
    EXPECT_EQ(c->Ask(kLoadableTables, LoadableTables({kPatients})).status, 0);
    EXPECT_EQ(c->Ask(kQueryLimit, QueryLimit(5)).status, 0);
    // One request code takes two shapes of data: a single word here, and the longer form for a
    // pair of fields in the next request. Both must be accepted.
    EXPECT_EQ(c->Ask(kAutoRelations, Data().Word(1)).status, 0);
    EXPECT_EQ(c->Ask(kAutoRelations, FieldRelations(1, 2, kPatients, 0)).status, 0);
    // Without a user set the selection stays as it is.
    c->Select({1, 4});
    EXPECT_EQ(c->Ask(kSelectionFromPendingSet, Table(kPatients)).status, 0);
    // The empty name asks for the current selection. It must still be records 1 and 4 after the
    // request above.
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))),
              (std::vector<int32_t>{1, 4}));
}

TEST_F(DataRequests, AggregatesOverTheSelection) {
    auto c = NewClient();
    c->Select(AllPatients());
    // The defaults describe a plain aggregate: start value 0, and -1 for no record left out. A
    // caller holding its own copy of a record names that record and passes its value as the start.
    // With record 0, whose weight is 50, left out and 100 as the start, the sum is 540 - 50 + 100
    // = 590.
    auto ask = [&](int16_t code, int16_t field, int16_t table = kPatients, int32_t excluded = -1, double start = 0) {
        return c->Ask(code, Aggregate(field, table, start, excluded));
    };
    EXPECT_EQ(ExtendedOf(ask(kSum, kWeight)), std::optional<double>(540));
    // The sum 540 over nine records gives 540 / 9 = 60.
    EXPECT_EQ(ExtendedOf(ask(kAverage, kWeight)), std::optional<double>(60));
    EXPECT_EQ(ExtendedOf(ask(kMinimum, kWeight)), std::optional<double>(50));
    EXPECT_EQ(ExtendedOf(ask(kMaximum, kWeight)), std::optional<double>(70));
    // The client's own copy of record 0 counts instead of the stored one.
    EXPECT_EQ(ExtendedOf(ask(kSum, kWeight, kPatients, 0, 100)), std::optional<double>(590));
    // The indexed number over every record, and over some of them.
    EXPECT_EQ(ExtendedOf(ask(kSum, kNumber)), std::optional<double>(45));
    c->Select({1, 2});
    // Each number is one more than its record number, so records 1 and 2 give 2 + 3 = 5, and all
    // nine records give 1 + 2 + ... + 9 = 45.
    EXPECT_EQ(ExtendedOf(ask(kSum, kNumber)), std::optional<double>(5));
    EXPECT_EQ(ExtendedOf(ask(kMaximum, kVisitsCount)), std::optional<double>(2));
    c->Select({});
    const Reply empty = ask(kAverage, kWeight);
    EXPECT_EQ(empty.status, 0);
    // An average over no records is not an error: the status is 0 and the value is zero. The raw
    // bytes are compared, so the answer must be a full ten-byte extended value and not an empty
    // reply.
    EXPECT_EQ(empty.data, std::vector<uint8_t>(10, 0));
    // A table without records, on its indexed field.
    EXPECT_EQ(ExtendedOf(ask(kSum, kVisitPatient, kVisits)), std::optional<double>(0));
    const Reply text = ask(kSum, kNotes);
    // A text field cannot be summed. Unlike the empty selection above, this is an error with a
    // status of its own, and it carries no value at all.
    EXPECT_EQ(text.status, -9969);
    EXPECT_TRUE(text.data.empty());
}

TEST_F(DataRequests, NamedSelectionsAreKeptUsedAndCleared) {
    auto c = NewClient();
    c->Select({4, 2, 7});
    EXPECT_EQ(c->Ask(kCopyNamedSelection, CopyNamedSelection(kPatients, "Ward", 1)).status, 0);
    // The current selection is emptied first, so the records found after the next request can only
    // have come from the named selection.
    c->Select({});
    const auto used = TableAndPositionOf(c->Ask(kUseNamedSelection, UseNamedSelection("Ward")));
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->table, kPatients);
    // The same position that was sent with the copy above.
    EXPECT_EQ(used->position, 1);
    // The order 4, 2, 7 is kept, not sorted. A set made into the selection behaves differently:
    // its records come back in ascending order.
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))),
              (std::vector<int32_t>{4, 2, 7}));
    // The same request with a name reads the named selection directly, and using it before has not
    // used it up.
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, "Ward"))),
              (std::vector<int32_t>{4, 2, 7}));
    const auto listed = ListOf(c->Ask(kListNamedSelections));
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Ward");
    EXPECT_EQ((*listed)[0].table, kPatients);
    EXPECT_EQ((*listed)[0].records, 3);
    // A cut empties the selection.
    EXPECT_EQ(c->Ask(kCutNamedSelection, CutNamedSelection(kPatients, "Moved", 0)).status, 0);
    // The current selection was Ward's three records until the cut moved it away. Ward itself is
    // not touched by this and is cleared by the next request.
    EXPECT_TRUE(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))).empty());
    EXPECT_EQ(c->Ask(kClearNamedSelection, ClearNamedSelection("Ward")).status, 0);
    // A name that does not exist: table 0, position 0, the engine's error.
    const Reply missing = c->Ask(kUseNamedSelection, UseNamedSelection("Ward"));
    // This reply has an error status and still carries data, the table and position decoded below.
    // A caller must look at the status, since the zeros alone do not tell why nothing was found.
    EXPECT_NE(missing.status, 0);
    const auto none = TableAndPositionOf(missing);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->table, 0);
    EXPECT_EQ(none->position, 0);
    // Kind 0 with no numbers: an empty selection.
    c->Select({1, 2, 3});
    EXPECT_EQ(c->Ask(kRecordNumbersToSelection, RecordNumbersToSelection("", kPatients, kToSelection, {})).status, 0);
    EXPECT_TRUE(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))).empty());
    // Numbers to a named selection and to a set.
    EXPECT_EQ(c->Ask(kRecordNumbersToSelection, RecordNumbersToSelection("Picked", kPatients, kToNamedSelection, {8, 0}))
                  .status,
              0);
    // A named selection keeps the order of the numbers sent, 8 before 0. For the set below only
    // the number of records is checked.
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, "Picked"))),
              (std::vector<int32_t>{8, 0}));
    EXPECT_EQ(c->Ask(kRecordNumbersToSelection, RecordNumbersToSelection("PickedSet", kPatients, kToSet, {8, 0})).status,
              0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("PickedSet"))), std::optional<int32_t>(2));
}

TEST_F(DataRequests, SetsAreMadeCombinedSentAndUsed) {
    auto c = NewClient();
    c->Select({1, 3, 5});
    EXPECT_EQ(c->Ask(kCreateSet, CreateSet("Odd", kPatients, 1)).status, 0);
    c->Select({3, 4});
    EXPECT_EQ(c->Ask(kCreateSet, CreateSet("Some", kPatients, 0)).status, 0);
    EXPECT_EQ(c->Ask(kCreateEmptySet, CreateEmptySet("Empty", kPatients)).status, 0);
    // The name is only a name: from here on the set called Empty holds record 6, which the
    // membership check below relies on.
    EXPECT_EQ(c->Ask(kAddToSet, AddToSet("Empty", kPatients, 6)).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Odd"))), std::optional<int32_t>(3));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(3, "Odd"))), std::optional<int16_t>(1));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(4, "Odd"))), std::optional<int16_t>(0));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(6, "Empty"))), std::optional<int16_t>(1));
    EXPECT_EQ(WordOf(c->Ask(kSetTable, SetName("Odd"))), std::optional<int16_t>(kPatients));
    // An unknown set is answered with table 0, which no real table has, so the word alone tells
    // that the set does not exist.
    EXPECT_EQ(WordOf(c->Ask(kSetTable, SetName("Nothing"))), std::optional<int16_t>(0));
    // Odd holds 1, 3, 5 and Some holds 3, 4. Their union is 1, 3, 4, 5, so four records, and their
    // intersection below is record 3 alone.
    EXPECT_EQ(c->Ask(kCombineSets, CombineSets(kUnion, "Odd", "Some", "Both")).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Both"))), std::optional<int32_t>(4));
    EXPECT_EQ(c->Ask(kCombineSets, CombineSets(kIntersection, "Odd", "Some", "Common")).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Common"))), std::optional<int32_t>(1));
    EXPECT_EQ(c->Ask(kCopySet, CopySet("Odd", "OddCopy")).status, 0);
    // A set travels whole and comes back as sent.
    const auto odd = SetRecordOf(c->Ask(kGetSet, GetSet("Odd")));
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->name, "Odd");
    EXPECT_EQ(odd->table, kPatients);
    EXPECT_TRUE(odd->Has(1) && odd->Has(3) && odd->Has(5) && !odd->Has(4));
    // Starting from the received record keeps its table and its number of bits. The members are
    // zeroed without changing their length, because the bytes sent have to fit the number of bits;
    // a set that claims more bits than its bytes hold is refused.
    SetRecord sent = *odd;
    sent.name = "Sent";
    sent.members.assign(sent.members.size(), 0);
    sent.members[0] = 0x81;  // records 0 and 7
    EXPECT_EQ(c->Ask(kPutSet, PutSet(sent)).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Sent"))), std::optional<int32_t>(2));
    // Made the selection: the set's records, its current record placed.
    const auto used = TableAndPositionOf(c->Ask(kUseSet, SetName("Odd")));
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->table, kPatients);
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))),
              (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(used->position, 1);
    // The copy made before must outlive its source: OddCopy is still expected in the list at the
    // end, while reading or using Odd now gives kNoSuchSet.
    EXPECT_EQ(c->Ask(kClearSet, SetName("Odd")).status, 0);
    EXPECT_EQ(c->Ask(kGetSet, GetSet("Odd")).status, kNoSuchSet);
    EXPECT_EQ(c->Ask(kUseSet, SetName("Odd")).status, kNoSuchSet);
    const auto sets = ListOf(c->Ask(kListSets));
    ASSERT_TRUE(sets.has_value());
    std::vector<std::string> names;
    for (const sets::ListEntry& e : *sets) names.push_back(e.name);
    // The names are sorted here so that the check does not depend on the order in which the server
    // lists the sets.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Both", "Common", "Empty", "OddCopy", "Sent", "Some"}));
}

TEST_F(DataRequests, TwoClientsOfOneClientLocalNameHaveASetEach) {
    auto a = NewClient();
    auto b = NewClient();
    a->Select({0, 1});
    b->Select({2});
    // Both clients create the same name, each from its own current selection: two records for the
    // first client, one for the second. Were the name shared, the second request would replace or
    // collide with the first, and the counts below could not differ.
    EXPECT_EQ(a->Ask(kCreateSet, CreateSet("<>Mine", kPatients, 0)).status, 0);
    EXPECT_EQ(b->Ask(kCreateSet, CreateSet("<>Mine", kPatients, 0)).status, 0);
    EXPECT_EQ(LongOf(a->Ask(kRecordsInSet, SetName("<>Mine"))), std::optional<int32_t>(2));
    EXPECT_EQ(LongOf(b->Ask(kRecordsInSet, SetName("<>Mine"))), std::optional<int32_t>(1));
    // Each client must see exactly one set, its own, and see it under the name it used, with
    // nothing added to tell the two apart.
    for (auto* c : {a.get(), b.get()}) {
        const auto sets = ListOf(c->Ask(kListSets));
        ASSERT_TRUE(sets.has_value());
        ASSERT_EQ(sets->size(), 1u);
        EXPECT_EQ((*sets)[0].name, "<>Mine");
        EXPECT_EQ((*sets)[0].records, c == a.get() ? 2 : 1);
        const auto whole = SetRecordOf(c->Ask(kGetSet, GetSet("<>Mine")));
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->name, "<>Mine");
    }
    // The same holds for named selections.
    EXPECT_EQ(a->Ask(kCopyNamedSelection, CopyNamedSelection(kPatients, "<>Kept", 0)).status, 0);
    const auto theirs = ListOf(b->Ask(kListNamedSelections));
    ASSERT_TRUE(theirs.has_value());
    // The list of the other client is empty, so a name of this form is not even visible to it, in
    // addition to not being usable by mistake.
    EXPECT_TRUE(theirs->empty());
    const auto mine = ListOf(a->Ask(kListNamedSelections));
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ((*mine)[0].name, "<>Kept");
    EXPECT_EQ((*mine)[0].records, 2);
}

TEST_F(DataRequests, AQueryWithAnArrayGoesToTheQueryDestination) {
    auto c = NewClient();
    c->Select(AllPatients());
    // Reads the current selection by the empty name. It is asked after each query to see whether
    // that query went into the selection or left it alone.
    auto selection = [&] {
        return RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, "")));
    };
    // Into the selection: the records holding one of the values.
    const Reply found =
        c->Ask(kQueryWithArray, QueryWithArray(kPatients, kNumber, PackedLongArray({NumberOf(2), NumberOf(5), 999})));
    EXPECT_EQ(found.status, 0);
    // The answer is -1 when the records go into the selection, and also when they go into a set.
    // It is a count only with the variable destination further down. The value 999 belongs to no
    // patient and simply adds nothing.
    EXPECT_EQ(LongOf(found), std::optional<int32_t>(-1));
    EXPECT_EQ(selection(), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kName, PackedTextArray({NameOf(3), NameOf(4)}))).status,
              0);
    EXPECT_EQ(selection(), (std::vector<int32_t>{3, 4}));
    // Into a set of the client's: the selection stays.
    ASSERT_EQ(c->Ask(kQueryDestination, QueryDestination(kDestinationSet, "<>Found")).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kNumber,
                                                             PackedLongArray({NumberOf(0), NumberOf(1), NumberOf(8)})))),
              std::optional<int32_t>(-1));
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("<>Found"))), std::optional<int32_t>(3));
    EXPECT_EQ(selection(), (std::vector<int32_t>{3, 4}));
    // Into a count: the answer is the number found.
    ASSERT_EQ(c->Ask(kQueryDestination, QueryDestination(kDestinationVariable, "", "vFound")).status, 0);
    // One patient has this number, so the answer is 1. The selection still holds records 3 and 4
    // from the second query.
    EXPECT_EQ(LongOf(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kNumber, PackedLongArray({NumberOf(6)})))),
              std::optional<int32_t>(1));
    EXPECT_EQ(selection(), (std::vector<int32_t>{3, 4}));
    // A field without an index, an array of another kind: the language's
    // errors, and nothing found.
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kWeight, PackedLongArray({1}))).status, 19);
    // The number field is indexed, so what is refused here is the kind of the array: text values
    // cannot be looked up in a long field.
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kNumber, PackedTextArray({"1"}))).status, 54);
    // Refused before any work.
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(0, kNumber, PackedLongArray({1}))).status, -9972);
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(kPatients, 0, PackedLongArray({1}))).status, -9971);
    EXPECT_EQ(c->Ask(kQueryWithArray, QueryWithArray(kPatients, kPatientFields + 1, PackedLongArray({1}))).status,
              -9971);
    // Despite its name this stays the whole request during the loop, which copies only its
    // beginning. The table and the field take the first four bytes, one more byte follows, then
    // the count from byte 5 and the values from byte 9. The last length tried leaves the final
    // value one byte short.
    std::vector<uint8_t> cut = QueryWithArray(kPatients, kNumber, PackedLongArray({NumberOf(1), NumberOf(2)}));
    for (const size_t at : {size_t(0), size_t(2), size_t(4), size_t(5), size_t(9), cut.size() - 1}) {
        const Reply r = c->Ask(kQueryWithArray, std::vector<uint8_t>(cut.begin(), cut.begin() + std::ptrdiff_t(at)));
        EXPECT_EQ(r.status, -50) << at;
        EXPECT_TRUE(r.data.empty()) << at;
    }
    // A count beyond what came.
    cut[5] = 0xFF;
    // With these two bytes set, the count announces far more values than the two that follow, so
    // the server has to compare the count with the data that arrived before reading on.
    cut[6] = 0xFF;
    EXPECT_EQ(c->Ask(kQueryWithArray, cut).status, -50);
    // The destination is put back to the selection first. The check after it then shows that none
    // of the refused queries has touched the selection.
    ASSERT_EQ(c->Ask(kQueryDestination, QueryDestination(0, "")).status, 0);
    EXPECT_EQ(selection(), (std::vector<int32_t>{3, 4}));
}

// Well-formed requests of every code, their bytes changed at random: each
// is answered, and the program still serves.
TEST_F(DataRequests, RequestsChangedAtRandomAreAllAnswered) {
    auto c = NewClient();
    c->Select(AllPatients());
    // Many of the seeds below name this set, so it has to exist for them to reach more than the
    // check for a missing set.
    ASSERT_EQ(c->Ask(kCreateEmptySet, CreateEmptySet("<>Here", kPatients)).status, 0);
    SetRecord set;
    set.table = kPatients;
    set.bits = kPatientCount;
    set.name = "<>Put";
    set.members = {0x5A, 0x01};
    // The seeds act on one another's names: one request creates a set or selection that another
    // uses, combines or clears. Since they are picked at random, the same seed may succeed in one
    // round and fail in the next, which is why only the arrival of a reply is checked and not its
    // status.
    const std::vector<std::pair<int16_t, std::vector<uint8_t>>> seeds = {
        {kStartTransaction, StartTransaction(false)},
        {kValidateTransaction, ValidateTransaction({kKeepLocked + 3, -1}, true)},
        {kCancelTransaction, {}},
        {kAutoSequence, Table(kPatients)},
        {kClearSequence, Table(kPatients)},
        {kSum, Aggregate(kWeight, kPatients, 0, -1)},
        {kMaximum, Aggregate(kNumber, kPatients, 0, 2)},
        {kAutoRelations, FieldRelations(1, 1, kPatients, 0)},
        {kSelectionFromPendingSet, Table(kPatients)},
        {kLoadableTables, LoadableTables({1, 2})},
        {kQueryLimit, QueryLimit(3)},
        {kCachedDisplay, CachedDisplay(kPatients, 1, 4, {{kPatients, kName}, {kPatients, kWeight}})},
        {kCopyNamedSelection, CopyNamedSelection(kPatients, "<>S", 0)},
        {kCutNamedSelection, CutNamedSelection(kPatients, "S", 0)},
        {kUseNamedSelection, UseNamedSelection("<>S")},
        {kClearNamedSelection, ClearNamedSelection("<>S")},
        {kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, "")},
        {kRecordNumbersToSelection, RecordNumbersToSelection("", kPatients, kToSelection, {1, 3, 5})},
        {kRecordNumbersToSelection, RecordNumbersToSelection("<>N", kPatients, kToSet, {2, 4})},
        {kQueryDestination, QueryDestination(kDestinationSet, "<>D")},
        {kQueryWithArray, QueryWithArray(kPatients, kNumber, PackedLongArray({1, 2, 3}))},
        {kQueryWithArray, QueryWithArray(kPatients, kName, PackedTextArray({"P1", "P9"}))},
        {kIsInSet, IsInSet(1, "<>Here")},
        {kRecordsInSet, SetName("<>Here")},
        {kCreateSet, CreateSet("<>Here", kPatients, 0)},
        {kAddToSet, AddToSet("<>Here", kPatients, 4)},
        {kPutSet, PutSet(set)},
        {kGetSet, GetSet("<>Put")},
        {kClearSet, SetName("<>N")},
        {kUseSet, SetName("<>Here")},
        {kSetTable, SetName("<>Here")},
        {kCombineSets, CombineSets(kUnion, "<>Here", "<>Put", "<>Out")},
        {kCopySet, CopySet("<>Out", "<>Copy")},
        {kListSets, {}},
        {kListNamedSelections, {}},
        {kCountClients, {}},
        {kDataName, {}},
    };
    // With a fixed seed the generator gives the same numbers in every run. They are used directly
    // with a remainder and not through a distribution, whose results may differ between standard
    // libraries, so a failing round can be sent again.
    std::mt19937 random(20260465);
    const int32_t rounds = 3000;
    for (int32_t i = 0; i < rounds; ++i) {
        const auto& [code, seed] = seeds[random() % seeds.size()];
        std::vector<uint8_t> data = seed;
        switch (random() % 4) {
            case 0:  // a byte changed
                // Some seeds have no data. The check avoids a remainder by zero and sends them as
                // they are.
                if (!data.empty()) data[random() % data.size()] = uint8_t(random());
                break;
            case 1:  // a word set to an edge
                if (data.size() >= 2) {
                    // The word may start at any byte, so it can also straddle two fields. The last
                    // start is size - 2, which leaves room for both bytes.
                    const size_t at = random() % (data.size() - 1);
                    const int16_t edges[] = {0, 1, -1, 2, 3, 12, 13, 0x7FFF, int16_t(0x8000)};
                    const int16_t v = edges[random() % std::size(edges)];
                    // The low byte goes first: 0x7FFF is written as FF 7F.
                    data[at] = uint8_t(v);
                    data[at + 1] = uint8_t(uint16_t(v) >> 8);
                }
                break;
            case 2:  // cut
                // The new length is 0 to size - 1, so data that is not empty always loses at least
                // one byte.
                data.resize(data.empty() ? 0 : random() % data.size());
                break;
            default:  // grown
                // Adds 0 to 39 bytes. With 0 the seed goes out unchanged, so well-formed requests
                // are mixed in among the damaged ones.
                for (uint32_t n = random() % 40; n > 0; --n) data.push_back(uint8_t(random()));
                break;
        }
        // The session is asked directly instead of through Ask(), so that a missing reply ends the
        // test at once and the message names the code, the length and the round.
        const auto reply = c->session.Request(code, data);
        ASSERT_TRUE(reply.has_value()) << "no answer to " << code << " with " << data.size() << " bytes, round " << i;
    }
    // The rounds may have left a transaction open, or none. The status is not checked because
    // either is possible.
    c->Ask(kCancelTransaction);
    auto other = NewClient();
    // The count is 2 only if the first client is still connected after all rounds. The new client
    // then has to get correct answers to requests of its own.
    EXPECT_EQ(WordOf(other->Ask(kCountClients)), std::optional<int16_t>(2));
    other->Select({0, 8});
    EXPECT_EQ(RecordNumbersOf(other->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))),
              (std::vector<int32_t>{0, 8}));
}

// A file that cannot be opened gives an empty result. Two missing files would therefore compare as
// equal, which is why the reference is checked not to be empty in the test of malformed requests.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A request that must be refused with its status.
struct Refused {
    // Appears only in the failure message, together with the code and the length of the data, to
    // tell the cases of one table apart.
    const char* what;
    int16_t code;
    std::vector<uint8_t> data;
    // Usually an error, but 0 for a display of a table or field that does not exist: that request
    // succeeds and is answered with no data.
    int16_t status;
};

// Every cut of a request's data at its field boundaries before the end.
void AddCuts(std::vector<Refused>& out, const char* what, int16_t code, const std::vector<uint8_t>& whole,
             const std::vector<size_t>& boundaries, int16_t status = -50) {
    // Each number is the length that is kept: 0 sends no data at all, 2 sends the first two bytes.
    // Every length has to be smaller than the whole request, as the full length would give a valid
    // request and not a cut one.
    for (const size_t at : boundaries)
        out.push_back({what, code, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(at)), status});
}

TEST_F(DataRequests, MalformedRequestsAreRefusedAndChangeNothing) {
    // What a stop and a start leave of the data file: the reference.
    Stop();
    // The file is compared after one start and stop more than the reference has seen, so the
    // comparison also needs a further start and stop to leave the same bytes.
    Start();
    Stop();
    const std::vector<uint8_t> before = FileBytes(DataFile());
    ASSERT_FALSE(before.empty());
    Start();
    auto c = NewClient();
    c->Select(AllPatients());
    // The target of the set cases below. It starts empty, so a single record wrongly added by a
    // refused request shows in the final count.
    ASSERT_EQ(c->Ask(kCreateEmptySet, CreateEmptySet("Here", kPatients)).status, 0);
    // The number drawn here stays held by this client. At the end the same number must come back,
    // which fails if a refused request has dropped it or drawn another.
    const std::optional<int32_t> sequence = LongOf(c->Ask(kAutoSequence, Table(kPatients)));
    ASSERT_TRUE(sequence.has_value());
    // Tables and fields count from 1, so one more than their number is the first that does not
    // exist. Records count from 0 and end at 8, so the record number below, 10, lies outside them.
    const int16_t pastTables = kTables + 1;
    const int16_t pastFields = kPatientFields + 1;
    const int32_t pastRecords = kPatientCount + 1;
    std::vector<Refused> cases;
    // Data cut at every field boundary.
    AddCuts(cases, "start", kStartTransaction, StartTransaction(true), {0});
    AddCuts(cases, "validate", kValidateTransaction, ValidateTransaction({1, 1}, true), {1, 2, 3});
    AddCuts(cases, "sequence", kAutoSequence, Table(kPatients), {0, 1});
    AddCuts(cases, "clear sequence", kClearSequence, Table(kPatients), {0, 1});
    // Four codes with five cuts each give twenty cases. The cuts at 2 and 4 follow the two leading
    // words, 14 follows the ten-byte start value, and 17 falls inside the last number.
    for (const int16_t code : {kSum, kAverage, kMinimum, kMaximum})
        AddCuts(cases, "aggregate", code, Aggregate(kWeight, kPatients, 0, -1), {0, 2, 4, 14, 17});
    AddCuts(cases, "pending set", kSelectionFromPendingSet, Table(kPatients), {0, 1});
    AddCuts(cases, "loadable tables", kLoadableTables, LoadableTables({1}), {0, 16, 31});
    AddCuts(cases, "query limit", kQueryLimit, QueryLimit(5), {0, 3});
    AddCuts(cases, "display", kCachedDisplay, CachedDisplay(kPatients, 1, 2, {{kPatients, kName}}), {0, 2, 4, 8, 12, 14});
    AddCuts(cases, "copy selection", kCopyNamedSelection, CopyNamedSelection(kPatients, "S", 0), {0, 2, 83, 84, 87});
    AddCuts(cases, "cut selection", kCutNamedSelection, CutNamedSelection(kPatients, "S", 0), {0, 2, 84});
    AddCuts(cases, "use selection", kUseNamedSelection, UseNamedSelection("S"), {0, 2, 82});
    AddCuts(cases, "clear selection", kClearNamedSelection, ClearNamedSelection("S"), {0, 82});
    AddCuts(cases, "numbers of", kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""), {0, 2, 82});
    AddCuts(cases, "numbers to", kRecordNumbersToSelection,
            RecordNumbersToSelection("", kPatients, kToSelection, {1, 2}), {0, 81, 84, 86, 88, 92, 96});
    AddCuts(cases, "destination", kQueryDestination, QueryDestination(kDestinationSet, "D"), {0, 2, 4, 8, 89, 90, 122, 131});
    AddCuts(cases, "is in set", kIsInSet, IsInSet(1, "Here"), {0, 4, 84});
    AddCuts(cases, "records in set", kRecordsInSet, SetName("Here"), {0, 80});
    AddCuts(cases, "create set", kCreateSet, CreateSet("Here", kPatients, 0), {0, 81, 82, 84, 86, 89});
    AddCuts(cases, "create empty set", kCreateEmptySet, CreateEmptySet("Here", kPatients), {0, 82, 83});
    AddCuts(cases, "add to set", kAddToSet, AddToSet("Here", kPatients, 1), {0, 82, 84, 86, 90});
    SetRecord set;
    set.table = kPatients;
    set.bits = kPatientCount;
    set.name = "Here";
    set.members = {0xFF, 0x01};
    AddCuts(cases, "put set", kPutSet, PutSet(set), {0, 4, 8, 10, 14, 95, 96, 97});
    AddCuts(cases, "get set", kGetSet, GetSet("Here"), {0, 80});
    AddCuts(cases, "clear set", kClearSet, SetName("Here"), {0, 80});
    AddCuts(cases, "use set", kUseSet, SetName("Here"), {0, 80});
    AddCuts(cases, "set table", kSetTable, SetName("Here"), {0, 80});
    AddCuts(cases, "combine", kCombineSets, CombineSets(kUnion, "Here", "Here", "Out"), {0, 2, 7, 12, 14});
    AddCuts(cases, "copy set", kCopySet, CopySet("Here", "Out"), {0, 3, 5, 7});
    // Tables 0 and past the last.
    for (const int16_t t : {int16_t(0), pastTables}) {
        cases.push_back({"sequence table", kAutoSequence, Table(t), -9972});
        cases.push_back({"clear sequence table", kClearSequence, Table(t), -9972});
        cases.push_back({"aggregate table", kSum, Aggregate(kWeight, t, 0, -1), -9972});
        cases.push_back({"pending set table", kSelectionFromPendingSet, Table(t), -9972});
        cases.push_back({"relations table", kAutoRelations, FieldRelations(3, 3, t, 1), -9972});
        cases.push_back({"copy selection table", kCopyNamedSelection, CopyNamedSelection(t, "S", 0), -9972});
        cases.push_back({"numbers of table", kSelectionToRecordNumbers, SelectionToRecordNumbers(t, ""), -9972});
        cases.push_back({"numbers to table", kRecordNumbersToSelection, RecordNumbersToSelection("", t, 0, {1}), -9972});
        cases.push_back({"create set table", kCreateSet, CreateSet("Here", t, 0), -9972});
        cases.push_back({"create empty set table", kCreateEmptySet, CreateEmptySet("Here", t), -9972});
        cases.push_back({"add to set table", kAddToSet, AddToSet("Here", t, 1), -9972});
        // A copy is changed, since the original set is still needed unchanged for the next table
        // and for the cases on its bits below.
        SetRecord other = set;
        other.table = t;
        cases.push_back({"put set table", kPutSet, PutSet(other), -9972});
        // A display of a table that is not there answers nothing.
        cases.push_back({"display table", kCachedDisplay, CachedDisplay(t, 1, 2, {{kPatients, kName}}), 0});
    }
    // Fields 0 and past the last.
    for (const int16_t f : {int16_t(0), pastFields}) {
        cases.push_back({"aggregate field", kSum, Aggregate(f, kPatients, 0, -1), -9971});
        cases.push_back({"display field", kCachedDisplay, CachedDisplay(kPatients, 1, 2, {{kPatients, f}}), 0});
    }
    // Only the field past the last is tried here. Field 0 is accepted by this request, as the test
    // of the settings shows.
    cases.push_back({"relations field", kAutoRelations, FieldRelations(3, 3, kPatients, pastFields), -9971});
    // A field of the wrong type.
    cases.push_back({"aggregate of a text", kAverage, Aggregate(kNotes, kPatients, 0, -1), -9969});
    cases.push_back({"aggregate of a name", kMaximum, Aggregate(kName, kPatients, 0, -1), -9969});
    // Records -1, past the last and of a transaction that is not running.
    for (const int32_t r : {int32_t(-1), pastRecords, int32_t(18000000)}) {
        // Record 1 is valid and stands in front of the bad one. The request must be refused as a
        // whole: if the good number were applied before the bad one is found, the selection would
        // no longer be all patients at the end.
        cases.push_back({"numbers to record", kRecordNumbersToSelection,
                         RecordNumbersToSelection("", kPatients, kToSelection, {1, r}), -9963});
        cases.push_back({"set of records", kRecordNumbersToSelection,
                         RecordNumbersToSelection("Here", kPatients, kToSet, {r}), -9963});
        cases.push_back({"add to set record", kAddToSet, AddToSet("Here", kPatients, r), -9963});
        // In a validation and in an aggregate, -1 means that no record is named, so it is a valid
        // value there and cannot be among the refused ones.
        if (r != -1) {
            cases.push_back({"validate record", kValidateTransaction, ValidateTransaction({r, -1}, false), -9963});
            cases.push_back({"is in set record", kIsInSet, IsInSet(r, "Here"), -9963});
            cases.push_back({"aggregate record", kSum, Aggregate(kWeight, kPatients, 0, r), -9963});
        }
    }
    // Counts beyond what came, and a set larger than its bits.
    std::vector<uint8_t> counted = RecordNumbersToSelection("", kPatients, kToSelection, {1, 2});
    // The count lies in bytes 88 to 91, low byte first, and the numbers follow from byte 92. Three
    // numbers are announced here and two are sent.
    counted[88] = 3;
    cases.push_back({"numbers count", kRecordNumbersToSelection, counted, -50});
    counted[88] = 0xFF;
    // The highest byte of the count carries the sign. With it set the count is negative, which
    // must not slip past a check that only looks for counts that are too large.
    counted[91] = 0xFF;
    cases.push_back({"numbers count negative", kRecordNumbersToSelection, counted, -50});
    SetRecord large = set;
    // A thousand bits need 125 bytes, and the record brings two.
    large.bits = 1000;
    cases.push_back({"set bits", kPutSet, PutSet(large), -50});
    large.bits = -1;
    cases.push_back({"set bits negative", kPutSet, PutSet(large), -50});
    SetRecord transactionSet = set;
    // A negative table number marks a set that belongs to a transaction. This client has none
    // running, since its only request to start one was cut short and refused, so the set is
    // refused as malformed and not for its table number.
    transactionSet.table = -kPatients;
    cases.push_back({"transaction set outside one", kPutSet, PutSet(transactionSet), -50});
    cases.push_back({"name too long", kRecordsInSet, Data().Name("Here", 81), -50});
    cases.push_back({"combination", kCombineSets, CombineSets(7, "Here", "Here", "Out"), -50});
    cases.push_back({"numbers kind", kRecordNumbersToSelection, RecordNumbersToSelection("", kPatients, 3, {1}), -50});
    cases.push_back({"destination kind", kQueryDestination, QueryDestination(4, "D"), -50});

    // All cases go through one client, one after the other, so a refused request must not disturb
    // the connection for the next. The checks are EXPECTs: every case is tried, and each failure
    // names itself.
    for (const Refused& r : cases) {
        const Reply reply = c->Ask(r.code, r.data);
        EXPECT_EQ(reply.status, r.status) << r.what << " (" << r.code << ", " << r.data.size() << " bytes)";
        EXPECT_TRUE(reply.data.empty()) << r.what << " (" << r.code << ", " << r.data.size() << " bytes)";
    }
    // Nothing changed: the selection, the set, the sequence numbers.
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))), AllPatients());
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Here"))), std::optional<int32_t>(0));
    const auto sets = ListOf(c->Ask(kListSets));
    ASSERT_TRUE(sets.has_value());
    // Only the set made at the start is left. The refused requests to combine and to copy would
    // have created another one named Out.
    EXPECT_EQ(sets->size(), 1u);
    const auto selections = ListOf(c->Ask(kListNamedSelections));
    ASSERT_TRUE(selections.has_value());
    EXPECT_TRUE(selections->empty());
    // A held number is given again without drawing a new one, so this request itself changes
    // nothing that the file comparison below could notice.
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), sequence);
    c.reset();
    Stop();
    // The file must be the same even though a sequence number was drawn in this run.
    EXPECT_TRUE(FileBytes(DataFile()) == before) << "the data file changed";
}

TEST_F(DataRequests, AVanishingClientsHalfRequestIsNeverAppliedAndItsTransactionEnds) {
    Stop();
    Start();
    Stop();
    const std::vector<uint8_t> before = FileBytes(DataFile());
    Start();
    // This client stays connected through the whole test. It draws the first sequence number and
    // later watches the others disappear from the count.
    auto a = NewClient();
    const std::optional<int32_t> first = LongOf(a->Ask(kAutoSequence, Table(kPatients)));
    ASSERT_TRUE(first.has_value());
    {
        // One vanishes between requests inside a transaction, another with
        // half of a validation sent; then one inside an exclusive
        // transaction (which the two ended ones do not hold up) with half
        // of a sequence number request sent.
        auto d = NewClient();
        auto e = NewClient();
        // Both transactions are started without the exclusive mark, so they can be open at the
        // same time.
        ASSERT_EQ(d->Ask(kStartTransaction, StartTransaction(false)).status, 0);
        ASSERT_EQ(e->Ask(kStartTransaction, StartTransaction(false)).status, 0);
        ASSERT_TRUE(e->connection.Write(HalfSentRequest(kValidateTransaction, ValidateTransaction({1, -1}, false), 6)));
        // The connections are broken off without ending the session or the transaction. What the
        // clients held has to be released by the server on its own.
        d->connection.Abort();
        e->connection.Abort();
        auto b = NewClient();
        ASSERT_EQ(b->Ask(kStartTransaction, StartTransaction(true)).status, 0);
        ASSERT_TRUE(b->connection.Write(HalfSentRequest(kAutoSequence, Table(kPatients), 1)));
        b->connection.Abort();
    }
    // The exclusive transaction went with its client: another starts and
    // validates.
    auto c = NewClient();
    ASSERT_EQ(c->Ask(kStartTransaction, StartTransaction(true)).status, 0);
    EXPECT_EQ(ValidationOf(c->Ask(kValidateTransaction, ValidateTransaction({2, -1}, false))),
              (std::vector<int32_t>{0, 2, -1}));
    // No number was drawn by the half request.
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), std::optional<int32_t>(*first + 1));
    // The server may take a moment to drop the clients that vanished, so the count is asked up to
    // 250 times with 20 ms between, about five seconds in all. It ends early once only this test's
    // two live clients are counted.
    std::optional<int16_t> clients;
    for (int i = 0; i < 250; ++i) {
        clients = WordOf(a->Ask(kCountClients));
        if (clients == std::optional<int16_t>(2)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(clients, std::optional<int16_t>(2));
    // The remaining clients leave before the server is stopped, so the file read afterwards is the
    // result of an ordinary end.
    a.reset();
    c.reset();
    Stop();
    // Several transactions were started and one was validated, but none changed a record. The file
    // must therefore match the reference, byte for byte.
    EXPECT_TRUE(FileBytes(DataFile()) == before) << "the data file changed";
}

}  // namespace data_requests_test
