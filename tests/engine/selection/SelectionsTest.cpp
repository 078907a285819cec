// Current selections: the bit-table form and its walk, truncation, plain
// resizing and its failure, a selection from a set, the temporary names.
#include "engine/selection/Selections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "tests/support/RecordStateWorld.h"

namespace selections_test {

constexpr int16_t kT = RecordStateWorld::kTable;

class SelectionsTest : public ::testing::Test {
protected:
    void SetUp() override { SetTableSlotCount(kT, 1000); }
    RecordStateWorld fWorld;

    // Makes the table's selection a bit table holding the given records.
    static void MakeBitSelection(const std::vector<int32_t>& records, int32_t leading) {
        TableSelectionEntry* e = TableEntryOf(kT);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(ResizeSetForTable(e->selection, kT));
        ClearBitTable(e->selection, kT);
        for (int32_t r : records) SetBit(mac::HandleData(e->selection), r);
        e->bitTable = 1;
        e->leadingCount = leading;
        e->recordCount = int32_t(records.size());
        ++e->selectionChanges;
    }
    static std::vector<int32_t> Positions() {
        std::vector<int32_t> out;
        for (int32_t p = 0, n = TableEntryOf(kT)->recordCount; p < n; ++p)
            out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
};

TEST_F(SelectionsTest, BitTablePositionsCountFromTheLeadingRecords) {
    std::vector<int32_t> records;
    for (int32_t r = 0; r < 64; ++r) records.push_back(r);
    records.push_back(100);
    MakeBitSelection(records, 64);
    EXPECT_EQ(GetSelectedRecordNumber(64, kT), 100);
    EXPECT_EQ(GetSelectedRecordNumber(63, kT), 63);
    EXPECT_EQ(GetSelectedRecordNumber(65, kT), -1);
    EXPECT_EQ(GetSelectedRecordNumber(-1, kT), -1);
}

TEST_F(SelectionsTest, WalkingABitTableInOrderAnswersAsRandomAccess) {
    std::vector<int32_t> records;
    for (int32_t r = 3; r < 1000; r += 7) records.push_back(r);
    MakeBitSelection(records, 0);
    EXPECT_EQ(Positions(), records);
    // Out of order, backwards and repeated positions answer the same.
    for (int32_t p : {50, 10, 10, 11, 140, 0, 141}) EXPECT_EQ(GetSelectedRecordNumber(p, kT), records[size_t(p)]);
    // A changed bit table is walked afresh.
    EXPECT_EQ(GetSelectedRecordNumber(5, kT), records[5]);
    SetBit(mac::HandleData(TableEntryOf(kT)->selection), records[5] + 1);
    ++TableEntryOf(kT)->recordCount;
    ++TableEntryOf(kT)->selectionChanges;
    EXPECT_EQ(GetSelectedRecordNumber(6, kT), records[5] + 1);
}

// Runs read from random bit tables (leading counts, a count past the
// members, runs of every length, starts in order and out of it) answer what
// the positions answer one by one.
TEST_F(SelectionsTest, RunsOfABitTableAnswerAsThePositionsOneByOne) {
    std::mt19937 random(27);
    for (int round = 0; round < 40; ++round) {
        const int32_t density = int32_t(random() % 100) + 1;
        std::vector<int32_t> records;
        for (int32_t r = 0; r < 1000; ++r)
            if (int32_t(random() % 100) < density) records.push_back(r);
        int32_t leading = 0;
        while (leading < int32_t(records.size()) && records[size_t(leading)] == leading) ++leading;
        if (round % 3 == 0)
            leading = leading / 32 * 32;
        else if (round % 3 == 1)
            leading = 0;
        MakeBitSelection(records, leading);
        TableEntryOf(kT)->recordCount += int32_t(random() % 3);  // positions past the members answer none
        const std::vector<int32_t> expected = Positions();
        ++TableEntryOf(kT)->selectionChanges;
        const int32_t count = TableEntryOf(kT)->recordCount;
        std::vector<int32_t> run(300);
        for (int32_t from = 0; from < count;) {
            const size_t length = size_t(random() % 300) + 1;
            const int32_t n = ReadSelectedRecordNumbers(kT, from, std::span(run).first(length));
            ASSERT_EQ(n, std::min<int32_t>(int32_t(length), count - from));
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(run[size_t(i)], expected[size_t(from + i)]) << from + i;
            // Now and then a position one by one, or a jump back, between the runs.
            if (random() % 4 == 0 && from + n < count) {
                EXPECT_EQ(GetSelectedRecordNumber(from + n, kT), expected[size_t(from + n)]);
            }
            from = random() % 8 == 0 ? int32_t(random() % uint32_t(from + n)) / 2 : from + n;
            if (from == 0 && n > 0 && random() % 2) from = n;
        }
        EXPECT_EQ(ReadSelectedRecordNumbers(kT, count, run), 0);
        EXPECT_EQ(ReadSelectedRecordNumbers(kT, -1, run), 0);
    }
}

TEST_F(SelectionsTest, RunsOfAPlainSelectionAreItsNumbers) {
    ResizeSelection(kT, 700);
    for (int32_t p = 0; p < 700; ++p) SetSelectedRecordNumber(p, kT, 999 - p);
    std::vector<int32_t> run(1000);
    ASSERT_EQ(ReadSelectedRecordNumbers(kT, 650, run), 50);
    for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(run[size_t(i)], 999 - 650 - i);
}

TEST_F(SelectionsTest, WrittenRunsLandAsPositionsWrittenOneByOne) {
    ResizeSelection(kT, 700);
    for (int32_t p = 0; p < 700; ++p) SetSelectedRecordNumber(p, kT, p);
    std::vector<int32_t> records(800);
    for (int32_t i = 0; i < 800; ++i) records[size_t(i)] = 5000 + i;
    // The run is cut at the selection's end; a start outside it writes nothing.
    WriteSelectedRecordNumbers(kT, 650, records);
    WriteSelectedRecordNumbers(kT, 700, records);
    WriteSelectedRecordNumbers(kT, -1, records);
    const std::vector<int32_t> after = Positions();
    for (int32_t p = 0; p < 700; ++p) EXPECT_EQ(after[size_t(p)], p < 650 ? p : 5000 + p - 650) << p;
    // A bit table first becomes the array of its members, then takes the
    // run at its positions; one position written alike.
    MakeBitSelection({5, 9, 12}, 0);
    WriteSelectedRecordNumbers(kT, 1, std::vector<int32_t>{40, 2, 100000});
    EXPECT_FALSE(TableEntryOf(kT)->bitTable);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{5, 40, 2}));
    MakeBitSelection({5, 9, 12}, 0);
    SetSelectedRecordNumber(2, kT, 3);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{5, 9, 3}));
}

TEST_F(SelectionsTest, TruncatingABitTableKeepsTheLowestRecords) {
    MakeBitSelection({5, 9, 40, 41, 700}, 0);
    TruncateSelection(kT, 2);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(CountBitTable(TableEntryOf(kT)->selection, kT), 2);
    EXPECT_EQ(TableEntryOf(kT)->currentPosition, 0);
}

// Marks with the first number in the high bit, as the record access hands
// them over.
std::vector<uint8_t> MarksOf(const std::vector<int32_t>& records, int32_t slots) {
    std::vector<uint8_t> marks(size_t((slots + 7) / 8), 0);
    for (const int32_t r : records) marks[size_t(r / 8)] |= uint8_t(0x80 >> (r % 8));
    return marks;
}

// Random marks of every density (whole words set, runs, holes) give the
// marked numbers in order, whatever form the selection takes.
TEST_F(SelectionsTest, MarkedRecordsAreSelectedInOrder) {
    std::mt19937 random(41);
    for (int round = 0; round < 60; ++round) {
        const int32_t density = round % 6 == 0 ? 100 : int32_t(random() % 101);
        const int32_t slots = round % 6 == 0 ? 1000 - int32_t(random() % 70) : 1000;
        std::vector<int32_t> records;
        for (int32_t r = 0; r < slots; ++r) {
            if (int32_t(random() % 100) < density) records.push_back(r);
        }
        SelectMarkedRecords(kT, MarksOf(records, slots), int32_t(records.size()));
        ASSERT_EQ(Positions(), records) << round;
        std::vector<int32_t> run(records.size() + 5);
        ASSERT_EQ(ReadSelectedRecordNumbers(kT, 0, run), int32_t(records.size()));
        run.resize(records.size());
        EXPECT_EQ(run, records);
    }
    // A count below the marks keeps the first ones.
    SelectMarkedRecords(kT, MarksOf({3, 70, 71, 500}, 1000), 3);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{3, 70, 71}));
    SelectMarkedRecords(kT, {}, 0);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
}

TEST_F(SelectionsTest, AWholeTableIsAFullBitTableThatBecomesAnArrayWhenChanged) {
    std::vector<int32_t> all(1000);
    for (int32_t r = 0; r < 1000; ++r) all[size_t(r)] = r;
    SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
    TableSelectionEntry* e = TableEntryOf(kT);
    EXPECT_TRUE(e->bitTable);
    EXPECT_TRUE(SelectionIsWholeTable(kT));
    EXPECT_EQ(Positions(), all);
    EXPECT_EQ(GetSelectedRecordNumber(999, kT), 999);
    EXPECT_EQ(GetSelectedRecordNumber(1000, kT), -1);

    // A new record, or a free slot, and it no longer holds the whole table.
    SetTableSlotCount(kT, 1001);
    EXPECT_FALSE(SelectionIsWholeTable(kT));
    SetTableSlotCount(kT, 1000);
    SetTableFreeHead(kT, 17);
    EXPECT_FALSE(SelectionIsWholeTable(kT));
    SetTableFreeHead(kT, kEmptyFreeChain);
    EXPECT_TRUE(SelectionIsWholeTable(kT));

    // Truncated, it stays a full bit table of fewer records.
    TruncateSelection(kT, 77);
    EXPECT_TRUE(e->bitTable);
    EXPECT_EQ(e->leadingCount, 77);
    EXPECT_EQ(CountBitTable(e->selection, kT), 77);
    EXPECT_EQ(Positions(), std::vector<int32_t>(all.begin(), all.begin() + 77));
    EXPECT_FALSE(SelectionIsWholeTable(kT));

    // Grown, it becomes the array of its records and the new positions.
    ResizeSelection(kT, 80);
    EXPECT_FALSE(e->bitTable);
    EXPECT_FALSE(SelectionIsWholeTable(kT));
    SetSelectedRecordNumber(77, kT, 500);
    std::vector<int32_t> grown(all.begin(), all.begin() + 77);
    grown.insert(grown.end(), {500, 0, 0});
    EXPECT_EQ(Positions(), grown);

    // Kept as a named selection and used again, it still holds the whole table.
    SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
    const uint8_t name[32] = {3, 'a', 'l', 'l'};  // names are read as 32-byte strings
    CopyToNamedSelection(name, kT);
    ResizeSelection(kT, 0);
    UseNamedSelection(name);
    EXPECT_EQ(e->leadingCount, 1000);
    EXPECT_TRUE(SelectionIsWholeTable(kT));
    EXPECT_EQ(Positions(), all);

    // Cut down through a resize, it keeps its first records.
    SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
    ResizeSelection(kT, 2);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 1}));
}

// The records 0 to count - 1 selected without marks: from every form the
// selection had, the same bits as the marks of every record give, and a
// change of the selection that its readers see.
TEST_F(SelectionsTest, LeadingRecordsAreTheBitTableTheirMarksMake) {
    std::vector<int32_t> all(1000);
    for (int32_t r = 0; r < 1000; ++r) all[size_t(r)] = r;
    TableSelectionEntry* e = TableEntryOf(kT);
    SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
    const std::vector<uint8_t> expected(mac::HandleData(e->selection),
                                        mac::HandleData(e->selection) + RecordBlockSize(e->selection));
    const struct {
        const char* what;
        std::function<void()> make;
    } starts[] = {
        {"empty", [] { ResizeSelection(kT, 0); }},
        {"plain",
         [] {
             SelectMarkedRecords(kT, MarksOf({5, 9, 999}, 1000), 3);
         }},
        {"the same bit table", [&] { SelectMarkedRecords(kT, MarksOf(all, 1000), 1000); }},
        {"truncated",
         [&] {
             SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
             TruncateSelection(kT, 77);
         }},
        {"a bit table with a gap",
         [&] {
             std::vector<int32_t> most(all.begin() + 1, all.end());
             MakeBitSelection(most, 0);
         }},
    };
    for (const auto& start : starts) {
        start.make();
        const uint32_t changes = e->selectionChanges;
        SelectLeadingRecords(kT, 1000);
        EXPECT_TRUE(e->bitTable) << start.what;
        EXPECT_EQ(e->leadingCount, 1000) << start.what;
        EXPECT_EQ(e->recordCount, 1000) << start.what;
        EXPECT_NE(e->selectionChanges, changes) << start.what;
        EXPECT_TRUE(SelectionIsWholeTable(kT)) << start.what;
        EXPECT_EQ(Positions(), all) << start.what;
        ASSERT_TRUE(WriteHeldSelectionBits(kT)) << start.what;
        EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(e->selection),
                                       mac::HandleData(e->selection) + RecordBlockSize(e->selection)),
                  expected)
            << start.what;
        EXPECT_EQ(Positions(), all) << start.what;
    }
    SelectLeadingRecords(kT, 0);
    EXPECT_EQ(e->recordCount, 0);
}

// The leading records selected without their bits written answer every
// reader as the bit table their marks make: positions, runs, truncation,
// growth, a written position, a set, named selections copied and cut, the
// list of numbers.
TEST_F(SelectionsTest, LeadingRecordsHeldWithoutBitsReadAsTheirBitTable) {
    std::vector<int32_t> all(1000);
    for (int32_t r = 0; r < 1000; ++r) all[size_t(r)] = r;
    const uint8_t name[32] = {4, 'k', 'e', 'p', 't'};
    auto numbers = [](Handle h) {
        std::vector<int32_t> out(size_t(h ? mac::GetHandleSize(h) / 4 : 0));
        if (h && !out.empty()) std::memcpy(out.data(), mac::HandleData(h), out.size() * 4);
        if (h) mac::DisposeHandle(h);
        return out;
    };
    const struct {
        const char* what;
        std::function<std::vector<int32_t>()> read;
    } readers[] = {
        {"positions", [] { return Positions(); }},
        {"runs",
         [] {
             std::vector<int32_t> out(1003, -2);
             out.resize(size_t(ReadSelectedRecordNumbers(kT, 3, out)));
             return out;
         }},
        {"truncated",
         [] {
             TruncateSelection(kT, 77);
             EXPECT_TRUE(WriteHeldSelectionBits(kT));
             std::vector<int32_t> out = Positions();
             out.push_back(CountBitTable(TableEntryOf(kT)->selection, kT));
             return out;
         }},
        {"grown",
         [] {
             ResizeSelection(kT, 1003);
             return Positions();
         }},
        {"a position written",
         [] {
             SetSelectedRecordNumber(3, kT, 500);
             return Positions();
         }},
        {"a set",
         [&] {
             EXPECT_EQ(CreateSetFromSelection(name, kT, 0), 0);
             std::vector<int32_t> out{CountNamedSet(name)};
             for (int32_t r = 0; r < 1000; ++r)
                 if (IsRecordInNamedSet(name, r)) out.push_back(r);
             DeleteNamedSet(name);
             return out;
         }},
        {"copied and used",
         [&] {
             CopyToNamedSelection(name, kT);
             ResizeSelection(kT, 0);
             UseNamedSelection(name);
             std::vector<int32_t> out = Positions();
             out.push_back(TableEntryOf(kT)->leadingCount);
             return out;
         }},
        {"cut and used",
         [&] {
             CutToNamedSelection(name, kT);
             std::vector<int32_t> out = Positions();
             UseNamedSelection(name);
             out.push_back(-1);
             for (int32_t r : Positions()) out.push_back(r);
             out.push_back(TableEntryOf(kT)->leadingCount);
             return out;
         }},
        {"numbers", [&] { return numbers(GetSelectionRecordNumbers(kT, nullptr)); }},
    };
    for (const auto& reader : readers) {
        SelectMarkedRecords(kT, MarksOf(all, 1000), 1000);
        const std::vector<int32_t> expected = reader.read();
        ResizeSelection(kT, 0);
        SelectLeadingRecords(kT, 1000);
        ASSERT_EQ(RecordBlockSize(TableEntryOf(kT)->selection), 0) << reader.what;
        EXPECT_EQ(reader.read(), expected) << reader.what;
        ASSERT_FALSE(expected.empty()) << reader.what;
    }
}

TEST_F(SelectionsTest, PlainSelectionsResizeInStepsOf512AndKeepTheirNumbers) {
    ResizeSelection(kT, 3);
    for (int32_t p = 0; p < 3; ++p) SetSelectedRecordNumber(p, kT, 10 + p);
    EXPECT_EQ(RecordBlockSize(TableEntryOf(kT)->selection), 512);
    ResizeSelection(kT, 200);
    EXPECT_EQ(RecordBlockSize(TableEntryOf(kT)->selection), 1024);
    EXPECT_EQ(GetSelectedRecordNumber(2, kT), 12);
    ResizeSelection(kT, 1);
    EXPECT_EQ(RecordBlockSize(TableEntryOf(kT)->selection), 8);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{10}));
    SelectOneRecord(kT, 77);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{77}));
    TruncateSelection(kT, 0);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
}

TEST_F(SelectionsTest, AFailedGrowthWithoutSwapFilesKeepsTheSelection) {
    ResizeSelection(kT, 2);
    SetSelectedRecordNumber(0, kT, 4);
    SetSelectedRecordNumber(1, kT, 5);
    RecordStorageHooks storage = GetRecordStorageHooks();
    storage.setCacheBlockSize = [](Handle, int32_t) { return false; };
    SetRecordStorageHooks(storage);
    ResizeSelection(kT, 5000);
    ResetRecordStorage();
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 2);
    EXPECT_EQ(TableEntryOf(kT)->paged, 0);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{4, 5}));
}

TEST_F(SelectionsTest, ASelectionFromASetHoldsItsMembersInOrder) {
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    ASSERT_TRUE(ResizeSetForTable(bits, kT));
    for (int32_t r : {999, 0, 64, 65, 300}) SetBit(mac::HandleData(bits), r);
    SelectionFromSet(bits, int16_t(kT + kTransactionTableOffset));  // no transaction: only the table
    EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 64, 65, 300, 999}));
    ClearBitTable(bits, kT);
    SelectionFromSet(bits, kT);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
    DisposeRecordBlock(bits);
}

// One record selected is that record alone whatever the selection held: a
// plain one of one position (taken in place), emptied, of many, a bit table
// being walked; its changes counted as the emptying and sizing count them.
TEST_F(SelectionsTest, OneRecordSelectedIsThatRecordWhateverTheSelectionHeld) {
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"one record", [] { SelectOneRecord(kT, 5); }},
        {"emptied after one", [] {
             SelectOneRecord(kT, 5);
             ResizeSelection(kT, 0);
         }},
        {"many records",
         [] {
             ResizeSelection(kT, 3);
             for (int32_t p = 0; p < 3; ++p) SetSelectedRecordNumber(p, kT, 40 + p);
         }},
        {"a walked bit table",
         [] {
             MakeBitSelection({2, 9, 700}, 0);
             ASSERT_EQ(GetSelectedRecordNumber(0, kT), 2);
         }},
    };
    for (const Case& c : cases) {
        c.before();
        const int32_t changes = TableEntryOf(kT)->selectionChanges;
        SelectOneRecord(kT, 613);
        const TableSelectionEntry* e = TableEntryOf(kT);
        EXPECT_EQ(Positions(), (std::vector<int32_t>{613})) << c.name;
        EXPECT_EQ(e->bitTable, 0) << c.name;
        EXPECT_EQ(e->selectionChanges, changes + 2) << c.name;
        EXPECT_EQ(RecordBlockSize(e->selection), 8) << c.name;
    }
}

// A set whose span is one record (what a find by a unique key leaves) is
// that record or none, whatever the selection held before: a plain one of
// one position (its block kept), of many, a bit table being walked, and a
// span past the table's records or on a clear bit; in a table of a few
// records the set's bits become the selection.
TEST_F(SelectionsTest, ASelectionFromASetSpanningOneRecordIsThatRecordOrNone) {
    struct Case {
        const char* name;
        std::function<void()> before;
        int32_t record;
        bool set;
        std::vector<int32_t> expected;
        int32_t bitTable = 0;
    };
    const Case cases[] = {
        {"after one record", [] { SelectOneRecord(kT, 5); }, 321, true, {321}},
        {"after many records",
         [] {
             ResizeSelection(kT, 3);
             for (int32_t p = 0; p < 3; ++p) SetSelectedRecordNumber(p, kT, 40 + p);
         },
         0, true, {0}},
        {"after a walked bit table",
         [] {
             MakeBitSelection({2, 9, 700}, 0);
             ASSERT_EQ(GetSelectedRecordNumber(0, kT), 2);
             ASSERT_EQ(GetSelectedRecordNumber(1, kT), 9);
         },
         999, true, {999}},
        {"on a clear bit", [] { SelectOneRecord(kT, 5); }, 77, false, {}},
        {"past the table's records", [] { SelectOneRecord(kT, 5); }, 1050, true, {}},
        // Last: the table stays this small.
        {"in a table of ten records",
         [] {
             SetTableSlotCount(kT, 10);
             SelectOneRecord(kT, 5);
         },
         3, true, {3}, 1},
    };
    for (const Case& c : cases) {
        c.before();
        const int32_t changes = TableEntryOf(kT)->selectionChanges;
        Handle bits = NewRecordBlock(0, kSelectionBlockKind);
        ASSERT_TRUE(ResizeBitTable(bits, 1100));
        if (c.set) SetBit(mac::HandleData(bits), c.record);
        SelectionFromSet(bits, kT, c.record, c.record + 1);
        const TableSelectionEntry* e = TableEntryOf(kT);
        EXPECT_EQ(Positions(), c.expected) << c.name;
        EXPECT_EQ(e->bitTable, c.bitTable) << c.name;
        // Emptied, then sized for its one record when there is one.
        EXPECT_EQ(e->selectionChanges, changes + (c.expected.empty() ? 1 : 2)) << c.name;
        if (!c.expected.empty() && c.bitTable == 0) {
            EXPECT_EQ(RecordBlockSize(e->selection), 8) << c.name;
        }
        DisposeRecordBlock(bits);
    }
}

// A set of many members becomes a bit-table selection of a bit a record
// rather than an array of 4 bytes a member, read as the same members in
// the same order: by position, by runs, after a change and truncated.
TEST_F(SelectionsTest, ASelectionFromADenseSetIsItsBitsAndReadsAsItsMembers) {
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    ASSERT_TRUE(ResizeSetForTable(bits, kT));
    ClearBitTable(bits, kT);
    std::vector<int32_t> members;
    for (int32_t r = 0; r < 1000; ++r)
        if (r < 100 || r % 3 != 1) {
            SetBit(mac::HandleData(bits), r);
            members.push_back(r);
        }
    // A bit past the table's records is no member.
    ASSERT_TRUE(ResizeBitTable(bits, 1100));
    SetBit(mac::HandleData(bits), 1050);
    SelectionFromSet(bits, kT);
    const TableSelectionEntry* e = TableEntryOf(kT);
    EXPECT_EQ(e->bitTable, 1);
    EXPECT_EQ(e->leadingCount, 100);
    EXPECT_EQ(RecordBlockSize(e->selection), BitTableBytes(1000));
    EXPECT_EQ(Positions(), members);
    std::vector<int32_t> run(members.size());
    EXPECT_EQ(ReadSelectedRecordNumbers(kT, 0, run), int32_t(members.size()));
    EXPECT_EQ(run, members);
    EXPECT_EQ(GetSelectedRecordNumber(int32_t(members.size()) - 1, kT), 999);
    EXPECT_EQ(GetSelectedRecordNumber(150, kT), members[150]);
    TruncateSelection(kT, 300);
    members.resize(300);
    EXPECT_EQ(Positions(), members);
    SetSelectedRecordNumber(0, kT, 7);
    members[0] = 7;
    EXPECT_EQ(TableEntryOf(kT)->bitTable, 0);
    EXPECT_EQ(Positions(), members);
    // Every record: the whole table.
    FillBitTable(bits, kT);
    SelectionFromSet(bits, kT);
    EXPECT_EQ(TableEntryOf(kT)->leadingCount, 1000);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 1000);
    DisposeRecordBlock(bits);
}

// A found set given up becomes the selection's own block when dense and of
// the table's size: no block is made, the set's bits past the table are
// dropped, and the selection reads as its members. Sparse or otherwise
// sized, it is left to its owner and the selection is unchanged.
TEST_F(SelectionsTest, ADenseFoundSetGivenUpIsTheSelectionsBlockItself) {
    struct Case {
        const char* name;
        int32_t blockBits;
        int32_t every;  // every n-th record a member
        bool taken;
    };
    const Case cases[] = {
        {"dense", 1000, 3, true},
        {"every record", 1000, 1, true},
        {"sparse", 1000, 40, false},
        {"larger than the table", 1100, 3, false},
    };
    SetTableSlotCount(kT, 997);  // the last byte partly past the table
    for (const Case& c : cases) {
        SelectOneRecord(kT, 5);
        Handle bits = NewRecordBlock(0, kSelectionBlockKind);
        ASSERT_TRUE(ResizeBitTable(bits, c.blockBits));
        std::vector<int32_t> members;
        for (int32_t r = 0; r < 997; r += c.every) {
            SetBit(mac::HandleData(bits), r);
            members.push_back(r);
        }
        SetBit(mac::HandleData(bits), 998);
        const Handle block = bits;
        EXPECT_EQ(SelectionTakesFoundSet(bits, kT), c.taken) << c.name;
        const TableSelectionEntry* e = TableEntryOf(kT);
        if (!c.taken) {
            EXPECT_EQ(bits, block) << c.name;
            EXPECT_EQ(Positions(), std::vector<int32_t>{5}) << c.name;
            DisposeRecordBlock(bits);
            continue;
        }
        EXPECT_EQ(bits, Handle(0)) << c.name;
        EXPECT_EQ(e->selection, block) << c.name;
        EXPECT_EQ(e->bitTable, 1) << c.name;
        EXPECT_EQ(e->recordCount, int32_t(members.size())) << c.name;
        EXPECT_EQ(e->leadingCount, c.every == 1 ? 997 : 1) << c.name;
        EXPECT_EQ(CountBitTable(e->selection, kT), int32_t(members.size())) << c.name;
        EXPECT_EQ(Positions(), members) << c.name;
    }
    // Within a transaction's table numbers the set is never taken.
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    ASSERT_TRUE(ResizeSetForTable(bits, kT));
    FillBitTable(bits, kT);
    EXPECT_FALSE(SelectionTakesFoundSet(bits, int16_t(kT + kTransactionTableOffset)));
    DisposeRecordBlock(bits);
}

// A set over a large table is copied and counted in one pass once its
// first part looks dense; each shape reads back as its members in order,
// in the form its density calls for, whichever way it was judged: dense
// throughout, dense only at first (found sparse after the copy), sparse at
// first and dense later, and a table's last byte partly past its count
// with bits set there and past the table in the set's block.
TEST_F(SelectionsTest, ASelectionFromASetOverALargeTableIsItsMembersWhateverItsShape) {
    constexpr int32_t kRecords = 200'003;
    SetTableSlotCount(kT, kRecords);
    struct Shape {
        const char* name;
        bool (*member)(int32_t);
        int32_t bitTable;
    };
    const Shape shapes[] = {
        {"dense", [](int32_t r) { return r % 3 != 1; }, 1},
        {"dense at first", [](int32_t r) { return r < 3'000 || r % 5'000 == 0; }, 0},
        {"dense later", [](int32_t r) { return r > 60'000 && r % 2 == 0; }, 1},
        {"every record but the first", [](int32_t r) { return r != 0; }, 1},
        {"the last records", [](int32_t r) { return r >= kRecords - 9; }, 0},
    };
    for (const Shape& shape : shapes) {
        Handle bits = NewRecordBlock(0, kSelectionBlockKind);
        ASSERT_TRUE(ResizeBitTable(bits, kRecords + 100));
        std::vector<int32_t> members;
        for (int32_t r = 0; r < kRecords; ++r)
            if (shape.member(r)) {
                SetBit(mac::HandleData(bits), r);
                members.push_back(r);
            }
        SetBit(mac::HandleData(bits), kRecords);
        SetBit(mac::HandleData(bits), kRecords + 50);
        SelectionFromSet(bits, kT);
        const TableSelectionEntry* e = TableEntryOf(kT);
        EXPECT_EQ(e->bitTable, shape.bitTable) << shape.name;
        EXPECT_EQ(e->recordCount, int32_t(members.size())) << shape.name;
        EXPECT_EQ(Positions(), members) << shape.name;
        if (e->bitTable) {
            EXPECT_EQ(RecordBlockSize(e->selection), BitTableBytes(kRecords)) << shape.name;
            EXPECT_EQ(e->leadingCount, shape.member(0) ? 1 : 0) << shape.name;
            EXPECT_EQ(CountBitTable(e->selection, kT), int32_t(members.size())) << shape.name;
        }
        DisposeRecordBlock(bits);
    }
}

TEST_F(SelectionsTest, TemporarySelectionsAreNumberedFromOne) {
    ResizeSelection(kT, 2);
    SetSelectedRecordNumber(0, kT, 8);
    SetSelectedRecordNumber(1, kT, 3);
    EXPECT_EQ(SaveSelectionTemporarily(kT), 1);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
    EXPECT_NE(FindNamedSelection(reinterpret_cast<const uint8_t*>("\x06zzsel1"), nullptr), 0u);
    EXPECT_EQ(SaveSelectionTemporarily(kT), 2);
    EXPECT_NE(FindNamedSelection(reinterpret_cast<const uint8_t*>("\x06zzsel2"), nullptr), 0u);
    RestoreTemporarySelection(1);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{8, 3}));
    EXPECT_EQ(FindNamedSelection(reinterpret_cast<const uint8_t*>("\x06zzsel1"), nullptr), 0u);
}

TEST(BitTableWordsTest, CombinationsNeverTouchBitsAtOrBeyondTheCount) {
    uint8_t target[4] = {0xF0, 0xFF, 0x00, 0xAA};
    const uint8_t source[4] = {0x0F, 0x0F, 0xFF, 0x55};
    bittable::CombineBits(target, source, 13, bittable::Combine::Or);
    EXPECT_EQ(target[0], 0xFF);
    EXPECT_EQ(target[1], 0xFF);  // bits 8-12 were set already; 13-15 untouched
    EXPECT_EQ(target[2], 0x00);
    bittable::CombineBits(target, source, 12, bittable::Combine::AndNot);
    EXPECT_EQ(target[0], 0xF0);
    EXPECT_EQ(target[1], 0xF0);
    EXPECT_EQ(bittable::Count(target, 32), 4 + 4 + 4);
    EXPECT_EQ(bittable::NthMember(target, 0, 4, 32), 12);
    EXPECT_EQ(bittable::NextMember(target, 16, 32), 25);
    EXPECT_EQ(BitTableBytes(10), 4);
    // Searches and ranks across whole words.
    uint8_t wide[24] = {};
    for (int32_t r : {0, 70, 130, 191}) SetBit(wide, r);
    for (auto [from, found] : {std::pair{0, 0}, {1, 70}, {65, 70}, {71, 130}, {131, 191}, {190, 191}}) {
        EXPECT_EQ(bittable::NextMember(wide, from, 192), found) << from;
    }
    EXPECT_EQ(bittable::NextMember(wide, 131, 191), -1);
    EXPECT_EQ(bittable::NthMember(wide, 0, 2, 192), 130);
    EXPECT_EQ(bittable::Count(wide, 192), 4);
    EXPECT_EQ(bittable::Count(wide, 191), 3);
    for (auto [from, found] : {std::pair{191, 191}, {190, 130}, {129, 70}, {69, 0}, {0, 0}, {500, 191}, {-1, -1}}) {
        EXPECT_EQ(bittable::PreviousMember(wide, from, 192), found) << from;
    }
    EXPECT_EQ(bittable::PreviousMember(wide, 191, 191), 130);  // bit 191 is past the count
    // Members in the same byte and word as the start, and none for long:
    // every start answers the nearest member at or below it.
    uint8_t mixed[24] = {};
    for (int32_t r : {3, 5, 8, 9, 15, 63, 64, 66, 127, 160}) SetBit(mixed, r);
    for (int32_t from = -1; from < 200; ++from) {
        int32_t expected = std::min(from, 191);
        while (expected >= 0 && !((mixed[expected / 8] >> (expected % 8)) & 1)) --expected;
        EXPECT_EQ(bittable::PreviousMember(mixed, from, 192), expected) << from;
    }
}

// The count takes whole runs of words at once where the processor can
// (eight or thirty-two, by what it counts with): every length around those
// runs, from every start byte, against a bit-by-bit count, so that no word
// of a run or of the tail is missed or counted twice and no bit at or
// beyond the count is counted; a full table too, whose byte sums are the
// largest a run adds before it widens them.
TEST(BitTableWordsTest, CountAgreesWithABitByBitCountAtEveryLengthAroundWholeRuns) {
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(4096 + 16);
    for (uint8_t& b : bytes) b = uint8_t(random());
    std::vector<uint8_t> full(bytes.size(), 0xff);
    for (int32_t bits = 0; bits <= 8 * 4096 - 64; bits += 61)
        ASSERT_EQ(bittable::Count(full.data() + 1, bits), bits) << "full, bits " << bits;
    for (const int32_t start : {0, 1, 3}) {
        for (int32_t bits = 0; bits <= 8 * 4096 - 64; bits += bits < 1200 ? 1 : 509) {
            int32_t expected = 0;
            for (int32_t b = 0; b < bits; ++b) expected += (bytes[size_t(start + b / 8)] >> (b % 8)) & 1;
            ASSERT_EQ(bittable::Count(bytes.data() + start, bits), expected) << "start " << start << ", bits " << bits;
        }
    }
}

// A bit-table selection emptied from its end, one member at a time as a
// deletion does: each last member leaves it where it lies, the form stays a
// bit table, the others keep their positions; any other record, or a
// selection of another form, is refused with nothing changed.
TEST_F(SelectionsTest, ABitTableLosesItsLastMembersOneByOneAndStaysABitTable) {
    std::vector<int32_t> records;
    for (int32_t r = 0; r < 40; ++r) records.push_back(r);
    for (int32_t r = 45; r < 1000; r += 3 + r % 11) records.push_back(r);
    MakeBitSelection(records, 40);
    EXPECT_FALSE(RemoveLastSelectedRecord(kT, records[3]));
    EXPECT_FALSE(RemoveLastSelectedRecord(kT, records.back() + 1));
    EXPECT_EQ(Positions(), records);
    while (!records.empty()) {
        const int32_t last = int32_t(records.size()) - 1;
        ASSERT_EQ(GetSelectedRecordNumber(last, kT), records.back()) << last;
        ASSERT_TRUE(RemoveLastSelectedRecord(kT, records.back())) << last;
        records.pop_back();
        ASSERT_EQ(TableEntryOf(kT)->recordCount, int32_t(records.size()));
        ASSERT_EQ(TableEntryOf(kT)->bitTable, 1);
        if (records.size() % 17 == 0) {
            ASSERT_EQ(Positions(), records);
        }
    }
    EXPECT_FALSE(RemoveLastSelectedRecord(kT, 0));
    ResizeSelection(kT, 2);
    SetSelectedRecordNumber(0, kT, 7);
    SetSelectedRecordNumber(1, kT, 9);
    EXPECT_FALSE(RemoveLastSelectedRecord(kT, 9));
    EXPECT_EQ(Positions(), (std::vector<int32_t>{7, 9}));
}

}  // namespace selections_test
