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
#include <regex>
#include <thread>

#include "tests/apps/q7server/DataRequestsDatabase.h"
#include "tests/apps/q7server/ProgramRunner.h"
#include "tests/support/ClientLink.h"
#include "tests/support/ClientSetRequests.h"

namespace data_requests_test {

using namespace program_test;
using namespace test_client;
using namespace test_client::sets;
using namespace data_requests_db;

// Bounds both waits on the program: for its ready line and for its exit.
constexpr Ms kWithin{20000};
// The records are numbered 0 to 8. The expected totals below depend on this count, so changing it
// means working them out again.
constexpr int32_t kPatientCount = 9;

// The port is taken from the digits after the loopback address in the ready line. 0 means that no
// such line was found, and Start treats it as a failure.
uint16_t ReadyPort(const std::string& text) {
    std::smatch m;
    static const std::regex ready("ready: .* on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(text, m, ready) ? uint16_t(std::stoi(m[1].str())) : 0;
}

// A logged-in client on a connection of its own.
struct Client {
    // The steps run in protocol order: connect, open the session, read the admission, which must
    // be -1, then identify. The first that fails ends the constructor with ok still false, which
    // NewClient reports.
    explicit Client(uint16_t port) : connection(port, 15000), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ok = login && login->status == 0;
    }
    Reply Ask(int16_t code, const std::vector<uint8_t>& data = {}) {
        auto r = session.Request(code, data);
        EXPECT_TRUE(r.has_value()) << "no reply to " << code;
        return r ? *r : Reply{int16_t(-32768), {}, {}, {}};
    }
    // The patients of the record numbers become the current selection.
    void Select(const std::vector<int32_t>& records) {
        EXPECT_EQ(Ask(kRecordNumbersToSelection, RecordNumbersToSelection("", kPatients, kToSelection, records)).status,
                  0);
    }
    // Must stay declared before session, which is constructed from it; members are built in this
    // order and destroyed in reverse.
    TransportConnection connection;
    ClientSession session;
    bool ok = false;
};

std::vector<int32_t> AllPatients() {
    std::vector<int32_t> all(kPatientCount);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// The program on a database of its own.
class DataRequests : public ::testing::Test {
protected:
    // The program and the database must both be in place before Start, since the program is given
    // the structure's path as its argument.
    void SetUp() override {
        ASSERT_FALSE(fFolder.Path().empty());
        ASSERT_TRUE(InstallProgram(fFolder.Join("bin")));
        std::filesystem::create_directories(fFolder.Join("db"));
        MakeDatabase(Structure(), kPatientCount);
        // A fatal assertion returns only from the function it stands in. Without this check, a
        // failure inside MakeDatabase would still lead to starting the program.
        if (HasFatalFailure()) return;
        Start();
    }
    // This also runs when SetUp failed, which is why Stop accepts that there is no program. A
    // test's clients are locals of its body, so they are gone by then.
    void TearDown() override { Stop(); }
    // Asking for port 0 avoids a clash with a port already in use; the real one is read from the
    // ready line, so that line must have arrived before ReadyPort looks at the output.
    void Start() {
        fServer = std::make_unique<RunningProgram>(fFolder.Join("bin"), std::vector<std::string>{Structure()},
                                                   std::vector<std::string>{"Q7_SERVER_ADDRESS=127.0.0.1",
                                                                            "Q7_SERVER_PORT=0"});
        ASSERT_TRUE(fServer->WaitForLine("ready:", kWithin)) << fServer->Output();
        fPort = ReadyPort(fServer->Output());
        ASSERT_NE(fPort, 0) << fServer->Output();
    }
    // Every test that started the program also checks its shutdown: after SIGTERM it has to exit
    // with 0 within the limit. The output is attached to a failure, so it must be read before the
    // reset.
    void Stop() {
        if (!fServer) return;
        fServer->Signal(SIGTERM);
        EXPECT_EQ(fServer->WaitForExit(kWithin), std::optional<int>(0)) << fServer->Output();
        fServer.reset();
    }
    std::string Structure() const { return fFolder.Join("db/Clinic.Q7B"); }
    std::string DataFile() const { return fFolder.Join("db/Clinic.Q7D"); }
    // A failed login is reported here but the client is still returned, so the caller never
    // receives null.
    std::unique_ptr<Client> NewClient() {
        auto c = std::make_unique<Client>(fPort);
        EXPECT_TRUE(c->ok);
        return c;
    }

    // Declared before fServer so that it is destroyed after it: the folder outlives the program
    // running from it.
    ScratchFolder fFolder{"data-requests"};
    std::unique_ptr<RunningProgram> fServer;
    uint16_t fPort = 0;
};

TEST_F(DataRequests, TheListDisplayShowsTheRecordsOfASelection) {
    auto c = NewClient();
    c->Select(AllPatients());
    const std::vector<Column> columns{{kPatients, kNumber}, {kPatients, kName}, {kPatients, kWeight}};
    // Positions count from 1 and records from 0, so three rows from position 2 are records 1, 2
    // and 3.
    const Reply r = c->Ask(kCachedDisplay, CachedDisplay(kPatients, 2, 3, columns));
    // Fatal, because decoding the data of a refused request would only add misleading failures.
    ASSERT_EQ(r.status, 0);
    const auto block = DisplayOf(r, columns.size(), 1, 3);
    ASSERT_TRUE(block.has_value()) << r.data.size();
    // One kind for each column, in the order asked. The reads below follow them: 9 is read as a
    // long, 0 as plain characters and 1 as an eight-byte real.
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
    // The mark is added to the record number, so kKeepLocked + 5 means record 5, marked. The reply
    // leads with 0 and gives the record back as 5 without the mark; -1 passes through unchanged.
    const Reply done = c->Ask(kValidateTransaction, ValidateTransaction({kKeepLocked + 5, -1}, true));
    ASSERT_EQ(done.status, 0);
    EXPECT_EQ(ValidationOf(done), (std::vector<int32_t>{0, 5, -1}));
    // Unmarked, the value is the record itself.
    EXPECT_EQ(ValidationOf(c->Ask(kValidateTransaction, ValidateTransaction({3, -1}, false))),
              (std::vector<int32_t>{0, 3, -1}));
    // One number a record, the same when asked again; a new one once the
    // held one is dropped.
    const Reply first = c->Ask(kAutoSequence, Table(kPatients));
    ASSERT_EQ(first.status, 0);
    // Fatal, since the value is dereferenced below to work out the numbers that follow.
    ASSERT_TRUE(LongOf(first).has_value());
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), LongOf(first));
    EXPECT_EQ(c->Ask(kClearSequence, Table(kPatients)).status, 0);
    // If the first number was n, this is n + 1: dropping a number does not hand it back for reuse.
    EXPECT_EQ(LongOf(c->Ask(kAutoSequence, Table(kPatients))), std::optional<int32_t>(*LongOf(first) + 1));
    // Another client's record draws the next.
    auto other = NewClient();
    // With n and n + 1 drawn by the first client, this one gets n + 2, so the count is shared
    // between connections and not kept for each.
    EXPECT_EQ(LongOf(other->Ask(kAutoSequence, Table(kPatients))), std::optional<int32_t>(*LongOf(first) + 2));
}

TEST_F(DataRequests, CountsDateAndTimeOfTheServer) {
    auto c = NewClient();
    // The server's own entry is not counted.
    EXPECT_EQ(WordOf(c->Ask(kCountClients)), std::optional<int16_t>(1));
    {
        // The inner block limits this client's life: it is connected for the two counts here and
        // disconnected before the date and time are asked.
        auto other = NewClient();
        EXPECT_EQ(WordOf(c->Ask(kCountClients)), std::optional<int16_t>(2));
        // Only a lower bound, as a client may have more than one process. A reply without a value
        // becomes 0 and fails.
        EXPECT_GE(WordOf(c->Ask(kCountUserProcesses)).value_or(0), 2);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto date = DateOf(c->Ask(kCurrentDate));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->day, local.tm_mday);
    // The C library counts months from 0 and years from 1900, hence the additions here and below.
    EXPECT_EQ(date->month, local.tm_mon + 1);
    EXPECT_EQ(date->year, local.tm_year + 1900);
    const auto seconds = LongOf(c->Ask(kCurrentTime));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, 0);
    // A day has 24 × 60 × 60 = 86400 seconds, so the last valid value is 86399.
    EXPECT_LT(*seconds, 86400);
    // With data: the clock's own seconds, from 1904.
    EXPECT_GT(uint32_t(LongOf(c->Ask(kCurrentTime, {1})).value_or(0)), 86400u * 365 * 100);
}

TEST_F(DataRequests, AggregatesOverTheSelection) {
    auto c = NewClient();
    c->Select(AllPatients());
    // The lambda takes the excluded record before the start value, while Aggregate takes them the
    // other way round. By default -1 excludes no record and the start is 0. With record 0 excluded
    // and a start of 100, the sum is 540 - 50 + 100 = 590, record 0 weighing 50.
    auto ask = [&](int16_t code, int16_t field, int16_t table = kPatients, int32_t excluded = -1, double start = 0) {
        return c->Ask(code, Aggregate(field, table, start, excluded));
    };
    // Nine records with an average of 60 give 540.
    EXPECT_EQ(ExtendedOf(ask(kSum, kWeight)), std::optional<double>(540));
    EXPECT_EQ(ExtendedOf(ask(kAverage, kWeight)), std::optional<double>(60));
    EXPECT_EQ(ExtendedOf(ask(kMinimum, kWeight)), std::optional<double>(50));
    EXPECT_EQ(ExtendedOf(ask(kMaximum, kWeight)), std::optional<double>(70));
    // The client's own copy of record 0 counts instead of the stored one.
    EXPECT_EQ(ExtendedOf(ask(kSum, kWeight, kPatients, 0, 100)), std::optional<double>(590));
    // The indexed number over every record, and over some of them.
    EXPECT_EQ(ExtendedOf(ask(kSum, kNumber)), std::optional<double>(45));
    c->Select({1, 2});
    // The number field is one more than the record number: records 1 and 2 hold 2 and 3, which
    // makes 5, and all nine hold 1 to 9, which makes 45.
    EXPECT_EQ(ExtendedOf(ask(kSum, kNumber)), std::optional<double>(5));
    EXPECT_EQ(ExtendedOf(ask(kMaximum, kVisitsCount)), std::optional<double>(2));
    c->Select({});
    // An average over no records is not an error: the status is 0 and the value is ten zero bytes,
    // the full width of an extended real.
    const Reply empty = ask(kAverage, kWeight);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.data, std::vector<uint8_t>(10, 0));
    // A table without records, on its indexed field.
    EXPECT_EQ(ExtendedOf(ask(kSum, kVisitPatient, kVisits)), std::optional<double>(0));
    // A field that cannot be summed gives an error status and no data, unlike the empty cases
    // above, which succeed with zero.
    const Reply text = ask(kSum, kNotes);
    EXPECT_EQ(text.status, -9969);
    EXPECT_TRUE(text.data.empty());
}

TEST_F(DataRequests, NamedSelectionsAreKeptUsedAndCleared) {
    auto c = NewClient();
    // Deliberately not in ascending order, so the checks below can tell a kept order from a sorted
    // one.
    c->Select({4, 2, 7});
    EXPECT_EQ(c->Ask(kCopyNamedSelection, CopyNamedSelection(kPatients, "Ward", 1)).status, 0);
    // Emptying the current selection first proves that the records read back below come from the
    // named one.
    c->Select({});
    const auto used = TableAndPositionOf(c->Ask(kUseNamedSelection, UseNamedSelection("Ward")));
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->table, kPatients);
    // The position given with the copy, 1, comes back on use.
    EXPECT_EQ(used->position, 1);
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))),
              (std::vector<int32_t>{4, 2, 7}));
    // Using a named selection does not consume it: it can still be read by its name.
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
    // The earlier copy left the current selection in place; the cut moves it out, so nothing
    // remains here.
    EXPECT_TRUE(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, ""))).empty());
    EXPECT_EQ(c->Ask(kClearNamedSelection, ClearNamedSelection("Ward")).status, 0);
    // A name that does not exist: table 0, position 0, the engine's error.
    const Reply missing = c->Ask(kUseNamedSelection, UseNamedSelection("Ward"));
    // The exact code is left open. What matters is that the failed reply still carries a table and
    // a position, which the next checks decode.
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
    EXPECT_EQ(RecordNumbersOf(c->Ask(kSelectionToRecordNumbers, SelectionToRecordNumbers(kPatients, "Picked"))),
              (std::vector<int32_t>{8, 0}));
    EXPECT_EQ(c->Ask(kRecordNumbersToSelection, RecordNumbersToSelection("PickedSet", kPatients, kToSet, {8, 0})).status,
              0);
    // A set has members but no order to compare, so the count is checked here.
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("PickedSet"))), std::optional<int32_t>(2));
}

TEST_F(DataRequests, SetsAreMadeCombinedSentAndUsed) {
    auto c = NewClient();
    c->Select({1, 3, 5});
    // Odd holds records 1, 3 and 5 with current position 1, which returns when the set is used
    // further down. Some then holds 3 and 4, so the two share only record 3.
    EXPECT_EQ(c->Ask(kCreateSet, CreateSet("Odd", kPatients, 1)).status, 0);
    c->Select({3, 4});
    EXPECT_EQ(c->Ask(kCreateSet, CreateSet("Some", kPatients, 0)).status, 0);
    EXPECT_EQ(c->Ask(kCreateEmptySet, CreateEmptySet("Empty", kPatients)).status, 0);
    EXPECT_EQ(c->Ask(kAddToSet, AddToSet("Empty", kPatients, 6)).status, 0);
    EXPECT_EQ(LongOf(c->Ask(kRecordsInSet, SetName("Odd"))), std::optional<int32_t>(3));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(3, "Odd"))), std::optional<int16_t>(1));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(4, "Odd"))), std::optional<int16_t>(0));
    EXPECT_EQ(WordOf(c->Ask(kIsInSet, IsInSet(6, "Empty"))), std::optional<int16_t>(1));
    EXPECT_EQ(WordOf(c->Ask(kSetTable, SetName("Odd"))), std::optional<int16_t>(kPatients));
    // An unknown set is answered with table 0, while fetching or using one gives kNoSuchSet.
    EXPECT_EQ(WordOf(c->Ask(kSetTable, SetName("Nothing"))), std::optional<int16_t>(0));
    EXPECT_EQ(c->Ask(kCombineSets, CombineSets(kUnion, "Odd", "Some", "Both")).status, 0);
    // The union is 1, 3, 4 and 5: record 3 is in both sets and counts once. The intersection below
    // is record 3 alone.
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
    // Starting from a received set keeps its table and the length of its members right; only the
    // name and the bits are changed.
    SetRecord sent = *odd;
    sent.name = "Sent";
    // Clears every bit but keeps the byte count, so the set sent covers the same range of records
    // as the one received.
    sent.members.assign(sent.members.size(), 0);
    // The lowest and the highest bit are set, so the byte reads the same from either end and this
    // check does not depend on bit order.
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
    // Odd goes but OddCopy must stay, as the final list shows: a copied set does not depend on its
    // source.
    EXPECT_EQ(c->Ask(kClearSet, SetName("Odd")).status, 0);
    EXPECT_EQ(c->Ask(kGetSet, GetSet("Odd")).status, kNoSuchSet);
    EXPECT_EQ(c->Ask(kUseSet, SetName("Odd")).status, kNoSuchSet);
    const auto sets = ListOf(c->Ask(kListSets));
    ASSERT_TRUE(sets.has_value());
    std::vector<std::string> names;
    // The variable sets does not hide the namespace here, because a name before :: is looked up
    // only among namespaces and types.
    for (const sets::ListEntry& e : *sets) names.push_back(e.name);
    // Sorted so that the comparison does not depend on the order in which the server lists its
    // sets.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Both", "Common", "Empty", "OddCopy", "Sent", "Some"}));
}

// Names beginning with "<>" belong to one client. The two sets get different sizes, 2 and 1
// records, so a mix-up between the clients would show in the counts.
TEST_F(DataRequests, TwoClientsOfOneClientLocalNameHaveASetEach) {
    auto a = NewClient();
    auto b = NewClient();
    a->Select({0, 1});
    b->Select({2});
    EXPECT_EQ(a->Ask(kCreateSet, CreateSet("<>Mine", kPatients, 0)).status, 0);
    EXPECT_EQ(b->Ask(kCreateSet, CreateSet("<>Mine", kPatients, 0)).status, 0);
    EXPECT_EQ(LongOf(a->Ask(kRecordsInSet, SetName("<>Mine"))), std::optional<int32_t>(2));
    EXPECT_EQ(LongOf(b->Ask(kRecordsInSet, SetName("<>Mine"))), std::optional<int32_t>(1));
    for (auto* c : {a.get(), b.get()}) {
        const auto sets = ListOf(c->Ask(kListSets));
        ASSERT_TRUE(sets.has_value());
        // Exactly one entry: each client sees its own set and not the other's of the same name.
        ASSERT_EQ(sets->size(), 1u);
        EXPECT_EQ((*sets)[0].name, "<>Mine");
        EXPECT_EQ((*sets)[0].records, c == a.get() ? 2 : 1);
        const auto whole = SetRecordOf(c->Ask(kGetSet, GetSet("<>Mine")));
        ASSERT_TRUE(whole.has_value());
        // The name comes back just as the client gave it, with nothing added to tell the two sets
        // apart.
        EXPECT_EQ(whole->name, "<>Mine");
    }
    // The same holds for named selections.
    EXPECT_EQ(a->Ask(kCopyNamedSelection, CopyNamedSelection(kPatients, "<>Kept", 0)).status, 0);
    const auto theirs = ListOf(b->Ask(kListNamedSelections));
    ASSERT_TRUE(theirs.has_value());
    // Only the first client made a named selection, so the second must see none at all.
    EXPECT_TRUE(theirs->empty());
    const auto mine = ListOf(a->Ask(kListNamedSelections));
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ((*mine)[0].name, "<>Kept");
    // The first client's selection of records 0 and 1 is still current; making the set did not
    // change it.
    EXPECT_EQ((*mine)[0].records, 2);
}

}  // namespace data_requests_test
