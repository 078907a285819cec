// Named selections kept in memory: copy, cut, use and clear, a bit-table
// selection kept by name, and the record numbers of a selection.
#include "engine/selection/NamedSelections.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/selection/BitTables.h"
#include "engine/selection/Selections.h"
#include "tests/support/RecordStateWorld.h"

namespace named_selections_test {

constexpr int16_t kT = RecordStateWorld::kTable;
// Takes a literal whose first byte is the length. Where the text starts with a hex digit the
// literal is split, since "\x07Clients" would be read as the escape \x07C followed by "lients".
const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

// Flat pairs of action and error, so one report is two elements.
std::vector<int16_t>& Reports() {
    static std::vector<int16_t> reports;
    return reports;
}

class NamedSelectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        RecordLanguageHooks hooks;
        hooks.reportActionError = [](int16_t action, int16_t error) {
            Reports().push_back(action);
            Reports().push_back(error);
        };
        SetRecordLanguageHooks(hooks);
        // Record i holds 100 + i, so the long field of the current record tells which record was
        // loaded.
        for (int32_t i = 0; i < 6; ++i) RecordStateWorld::AddRecord(100 + i);
    }
    RecordStateWorld fWorld;

    // The position may equal the number of records, which stands for past the end; the cut test
    // relies on that.
    static void Select(const std::vector<int32_t>& records, int32_t position) {
        ResizeSelection(kT, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), kT, records[i]);
        TableEntryOf(kT)->currentPosition = position;
    }
    // Reads through GetSelectedRecordNumber, so it serves a list of numbers and a bit table alike.
    static std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
};

TEST_F(NamedSelectionsTest, CopyThenUseRestoresTheSelectionAndKeepsTheName) {
    Select({4, 1, 3}, 1);
    ASSERT_NE(CopyToNamedSelection(P("\x07"
                                     "Clients"),
                                   kT),
              0u);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{4, 1, 3}));
    // Another selection in between, so that the old one can come back from the name alone.
    Select({0}, 0);
    // The second round shows that using a copied selection does not consume it. The name in lower
    // case must find the one saved with a capital.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(UseNamedSelection(P("\x07"
                                      "clients")),
                  kT);
        EXPECT_EQ(Selection(), (std::vector<int32_t>{4, 1, 3}));
        EXPECT_EQ(TableEntryOf(kT)->currentPosition, 1);
        // Position 1 of {4, 1, 3} is record 1, whose field is 100 + 1.
        EXPECT_EQ(TableEntryOf(kT)->currentRecord, 1);
        EXPECT_EQ(RecordStateWorld::CurrentLong(), 101);
    }
    EXPECT_NE(FindNamedSelection(P("\x07"
                                   "Clients"),
                                 nullptr),
              0u);
}

TEST_F(NamedSelectionsTest, CutThenUseConsumesTheNamedSelection) {
    Select({5, 2}, 2);  // past the end
    CutToNamedSelection(P("\x03"
                          "cut"),
                        kT);
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 0);
    // Makes record 0 current first, so that the kNoRecord below is the work of UseNamedSelection
    // and not left from before.
    LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
    EXPECT_EQ(UseNamedSelection(P("\x03"
                                  "cut")),
              kT);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(TableEntryOf(kT)->currentRecord, kNoRecord);  // the position was past the end
    EXPECT_EQ(FindNamedSelection(P("\x03"
                                   "cut"),
                                 nullptr),
              0u);
    EXPECT_EQ(UseNamedSelection(P("\x03"
                                  "cut")),
              -1);
    // One pair: the first use reported nothing, and the failed one left the selection as it was.
    EXPECT_EQ(Reports(), (std::vector<int16_t>{kNamedSelectionUseAction, kNoSuchNamedSelection}));
    EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 2}));
    ClearNamedSelection(
        P("\x03"
          "cut"));
    EXPECT_EQ(RecordErrors().lastError, kNamedSelectionNotFound);
}

TEST_F(NamedSelectionsTest, ABitTableSelectionIsKeptAsBits) {
    TableSelectionEntry* e = TableEntryOf(kT);
    ResizeSetForTable(e->selection, kT);
    // Cleared after the resize and before the bits are set, so that nothing left in the handle can
    // count as a member.
    ClearBitTable(e->selection, kT);
    for (int32_t r : {0, 1, 4}) SetBit(mac::HandleData(e->selection), r);
    e->bitTable = 1;
    // Set by hand to match the three bits, since SetBit works on the bytes and does not know the
    // table's entry.
    e->recordCount = 3;
    CopyToNamedSelection(P("\x04"
                           "bits"),
                         kT);
    Handle numbers = GetSelectionRecordNumbers(kT, P("\x04"
                                                     "bits"));
    ASSERT_NE(numbers, 0u);
    // Three record numbers of four bytes each, listed from the bits in ascending order. The handle
    // is the caller's to dispose of.
    ASSERT_EQ(mac::GetHandleSize(numbers), 12);
    const int32_t* n = reinterpret_cast<const int32_t*>(mac::HandleData(numbers));
    EXPECT_EQ(std::vector<int32_t>(n, n + 3), (std::vector<int32_t>{0, 1, 4}));
    mac::DisposeHandle(numbers);
    ResizeSelection(kT, 0);
    EXPECT_EQ(UseNamedSelection(P("\x04"
                                  "bits")),
              kT);
    // The selection was emptied before, so both the flag and the members must have come back with
    // the name.
    EXPECT_EQ(e->bitTable, 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(GetSelectionRecordNumbers(kT, P("\x04none")), 0u);
}

TEST_F(NamedSelectionsTest, CopyingOverANameReplacesIt) {
    Select({1}, 0);
    CopyToNamedSelection(P("\x01n"), kT);
    Select({2, 3}, 0);
    CopyToNamedSelection(P("\x01n"), kT);
    Select({}, 0);
    UseNamedSelection(P("\x01n"));
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 3}));
    ClearNamedSelection(P("\x01n"));
    // Nothing is left after one clear, so the second copy did replace the first and not stand
    // beside it.
    EXPECT_EQ(FindNamedSelection(P("\x01n"), nullptr), 0u);
}

}  // namespace named_selections_test
