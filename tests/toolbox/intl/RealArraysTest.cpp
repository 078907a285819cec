// Tests of real data conversion: real array handles, two-dimensional arrays
// and query lines, including allocation failures and the caller's handles.
#include "toolbox/intl/RealArrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

// The real number 1.0 in the ten-byte extended form. Tests compare against these bytes directly,
// so a mistake in byte order cannot cancel out over a round trip.
const uint8_t kOneExtended[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};

// Packs the values as 8-byte doubles into a new handle, which the caller must dispose of or pass
// on.
Handle DoublesHandle(const std::vector<double>& values) {
    Handle h = mac::NewHandle(int32_t(values.size() * 8));
    if (!values.empty()) std::memcpy(mac::HandleData(h), values.data(), values.size() * 8);
    return h;
}

// Elements lie 10 bytes apart with no padding, so element i starts at byte 10 * i.
Handle ExtendedHandle(const std::vector<double>& values) {
    Handle h = mac::NewHandle(int32_t(values.size() * 10));
    for (size_t i = 0; i < values.size(); ++i) DoubleToExtended80(&values[i], mac::HandleData(h) + 10 * i);
    return h;
}

// The division drops a partial trailing element. The values are copied out, so the result stays
// good when the handle moves or is disposed of.
std::vector<double> Doubles(Handle h) {
    std::vector<double> v(size_t(mac::GetHandleSize(h) / 8));
    if (!v.empty()) std::memcpy(v.data(), mac::HandleData(h), v.size() * 8);
    return v;
}

std::vector<double> Extendeds(Handle h) {
    std::vector<double> v(size_t(mac::GetHandleSize(h) / 10));
    for (size_t i = 0; i < v.size(); ++i) Extended80ToDouble(mac::HandleData(h) + 10 * i, &v[i]);
    return v;
}

// Compares the number of live handles before and after each test, so a test must dispose of
// everything it made or received, and a handle lost inside a routine shows up as a failure.
class RealArrays : public ::testing::Test {
protected:
    void SetUp() override { fLive = mac::LiveHandleCount(); }
    void TearDown() override { EXPECT_EQ(mac::LiveHandleCount(), fLive) << "handles leaked"; }
    int32_t fLive = 0;
};

TEST_F(RealArrays, RequestsConvertIntoNewHandles) {
    // -0.1 has no exact binary form, and 1e-310 is below the normal range of a double, so both
    // would show a loss of precision or range on the way through the extended form.
    const std::vector<double> values = {1.0, -0.1, 1e-310};
    Handle original = DoublesHandle(values);
    Handle h = original;
    // On success h is replaced by a new handle and the old one stays with the caller. After the
    // two conversions there are three handles to dispose of.
    ASSERT_EQ(ExtendedRealsFromDoubles(&h), 0);
    ASSERT_NE(h, original);
    ASSERT_EQ(mac::GetHandleSize(h), 30);
    EXPECT_EQ(std::memcmp(mac::HandleData(h), kOneExtended, 10), 0);
    EXPECT_EQ(Doubles(original), values) << "the caller's handle must stay as it was";

    Handle extended = h;
    // Compacting may move the blocks, so the next conversion has to reach its data through the
    // handle and not through an earlier address.
    mac::CompactMemory();
    ASSERT_EQ(DoublesFromExtendedReals(&h), 0);
    EXPECT_EQ(mac::GetHandleSize(h), 24);
    EXPECT_EQ(Doubles(h), values);

    mac::DisposeHandle(original);
    mac::DisposeHandle(extended);
    mac::DisposeHandle(h);
}

TEST_F(RealArrays, RequestsOnNullBadAndShortHandles) {
    Handle h = 0;
    // A null handle counts as success with nothing to do, and it stays null.
    EXPECT_EQ(ExtendedRealsFromDoubles(&h), 0);
    EXPECT_EQ(DoublesFromExtendedReals(&h), 0);
    EXPECT_EQ(h, 0u);

    Handle stale = mac::NewHandle(8);
    mac::DisposeHandle(stale);
    h = stale;
    EXPECT_EQ(ExtendedRealsFromDoubles(&h), mac::nilHandleErr);
    // On an error the variable keeps its value; it is not cleared.
    EXPECT_EQ(h, stale);

    // A partial trailing element is not converted.
    Handle odd = mac::NewHandle(25);
    h = odd;
    ASSERT_EQ(DoublesFromExtendedReals(&h), 0);
    EXPECT_EQ(mac::GetHandleSize(h), 16);
    mac::DisposeHandle(h);
    mac::DisposeHandle(odd);
}

TEST_F(RealArrays, RequestsKeepTheHandleOnMemoryFailure) {
    Handle original = DoublesHandle({1.0, 2.0});
    Handle h = original;
    {
        // The braces end the forced failure before the handle is checked and disposed of.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(ExtendedRealsFromDoubles(&h), mac::memFullErr);
    }
    EXPECT_EQ(h, original);
    mac::DisposeHandle(original);
}

TEST_F(RealArrays, ArraysBeyondSixteenBitCountsAreConvertedWhole) {
    // 40000 is above 32767, so a signed 16-bit element count would turn negative. The extended
    // form has more precision than a double, which lets the results be compared for exact
    // equality.
    std::vector<double> values(40000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = double(i) / 3;
    Handle original = DoublesHandle(values);
    Handle h = original;
    ASSERT_EQ(ExtendedRealsFromDoubles(&h), 0);
    EXPECT_EQ(Extendeds(h), values);
    mac::DisposeHandle(original);
    mac::DisposeHandle(h);
}

TEST_F(RealArrays, CopyExtendedRealsIntoDoublesResizesTarget) {
    Handle source = ExtendedHandle({1.5, -2.25, 3.0});
    // The target holds one double and has to grow from 8 to 24 bytes to take three.
    Handle target = DoublesHandle({9.0});
    mac::HLock(target);
    {
        // A locked target cannot grow: it keeps its size and data.
        CopyExtendedRealsIntoDoubles(source, target);
        EXPECT_EQ(Doubles(target), std::vector<double>{9.0});
    }
    mac::HUnlock(target);
    CopyExtendedRealsIntoDoubles(source, target);
    EXPECT_EQ(Doubles(target), (std::vector<double>{1.5, -2.25, 3.0}));
    // The target was unlocked before the call and must be unlocked after it, whatever locking the
    // copy itself needs.
    EXPECT_EQ(mac::HGetState(target) & mac::kHandleLocked, 0);

    mac::HLock(source);
    CopyExtendedRealsIntoDoubles(source, target);
    EXPECT_NE(mac::HGetState(source) & mac::kHandleLocked, 0) << "the caller's lock is kept";
    mac::HUnlock(source);

    // The same handle converts in place.
    CopyExtendedRealsIntoDoubles(source, source);
    EXPECT_EQ(Doubles(source), (std::vector<double>{1.5, -2.25, 3.0}));

    mac::DisposeHandle(source);
    mac::DisposeHandle(target);
}

// A row's fields, unpacked so that they can be compared by reference.
struct RowFields {
    uint8_t type;
    uint32_t count;
    Handle elements;
    int16_t current;
};

// Copies the 12-byte row out of the handle, so nothing here keeps a pointer into a block that may
// move.
RowFields Row(Handle rows, int32_t i) {
    ArrayValueRecord r;
    std::memcpy(&r, mac::HandleData(rows) + 12 * i, 12);
    return RowFields{r.type, r.count, r.elements, r.current};
}

// A two-dimensional array whose rows hold the given doubles (element 0 first).
Handle TwoDArray(const std::vector<std::vector<double>>& rows, uint8_t type = kRealArrayType) {
    Handle h = mac::NewHandleClear(int32_t(rows.size() * 12));
    for (size_t i = 0; i < rows.size(); ++i) {
        Handle elements = DoublesHandle(rows[i]);
        // The count leaves out element 0, so a row of three values has count 2. A row must have at
        // least one value, or the subtraction would wrap around. The current element is set to the
        // row number, counted from 1, so that each row can be recognised later.
        ArrayValueRecord r{type, 0, uint32_t(rows[i].size() - 1), elements, int16_t(i + 1)};
        std::memcpy(mac::HandleData(h) + 12 * i, &r, 12);
    }
    return h;
}

// Starts from an array of doubles and swaps the elements of each row for extended reals, keeping
// type, count and current element.
Handle ExtendedTwoDArray(const std::vector<std::vector<double>>& rows) {
    Handle h = TwoDArray(rows);
    for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
        ArrayValueRecord r;
        std::memcpy(&r, mac::HandleData(h) + 12 * i, 12);
        mac::DisposeHandle(r.elements);
        r.elements = ExtendedHandle(rows[size_t(i)]);
        // The data address is fetched again after ExtendedHandle has allocated memory, because an
        // allocation may move the block.
        std::memcpy(mac::HandleData(h) + 12 * i, &r, 12);
    }
    return h;
}

// The elements go first, since their handles can be found only through the rows.
void DisposeTwoDArray(Handle h) {
    for (int32_t i = 0; i < mac::GetHandleSize(h) / 12; ++i) mac::DisposeHandle(Row(h, i).elements);
    mac::DisposeHandle(h);
}

TEST_F(RealArrays, TwoDimensionalRoundTrip) {
    Handle original = TwoDArray({{0.0, 1.0, 2.0}, {0.0, -4.5}});
    Handle h = original;
    ASSERT_EQ(Extended2DRealArray(&h), 0);
    ASSERT_NE(h, original);
    ASSERT_EQ(mac::GetHandleSize(h), 24);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Row(h, i).type, kRealArrayType);
        EXPECT_EQ(Row(h, i).count, Row(original, i).count);
        EXPECT_EQ(Row(h, i).current, Row(original, i).current);
        // The converted rows have element handles of their own; sharing one would let a later
        // disposal hit both arrays.
        EXPECT_NE(Row(h, i).elements, Row(original, i).elements);
    }
    EXPECT_EQ(Extendeds(Row(h, 0).elements), (std::vector<double>{0.0, 1.0, 2.0}));

    // The extended rows come back changed: the first shorter, the second longer.
    Handle ext0 = Row(h, 0).elements;
    Handle ext1 = Row(h, 1).elements;
    // 20 bytes leave two of the three values in the first row. The second row grows below to 30
    // bytes, with its third value at byte 20.
    mac::SetHandleSize(ext0, 20);
    double v = 7.0;
    mac::SetHandleSize(ext1, 30);
    DoubleToExtended80(&v, mac::HandleData(ext1) + 20);
    mac::CompactMemory();
    // Writes the rows back into the caller's array and consumes h together with its element
    // handles, so neither may be used or disposed of afterwards.
    Restore2DRealArray(h, original);
    EXPECT_FALSE(mac::IsValidHandle(h));
    EXPECT_FALSE(mac::IsValidHandle(ext0));
    EXPECT_EQ(Doubles(Row(original, 0).elements), (std::vector<double>{0.0, 1.0}));
    // The count follows the new length: two values, less element 0, make 1.
    EXPECT_EQ(Row(original, 0).count, 1u);
    EXPECT_EQ(Doubles(Row(original, 1).elements), (std::vector<double>{0.0, -4.5, 7.0}));
    EXPECT_EQ(Row(original, 1).count, 2u);
    DisposeTwoDArray(original);
}

TEST_F(RealArrays, TwoDimensionalOnlyForRealRows) {
    // Rows of another type are not an error: the call returns 0 and leaves the handle as it was.
    Handle words = TwoDArray({{1.0}}, 15);
    Handle h = words;
    EXPECT_EQ(Extended2DRealArray(&h), 0);
    EXPECT_EQ(h, words);
    DisposeTwoDArray(words);

    // With no rows there is no type to look at, and the result is again success with the same
    // handle.
    Handle empty = mac::NewHandle(0);
    h = empty;
    EXPECT_EQ(Extended2DRealArray(&h), 0);
    EXPECT_EQ(h, empty);
    mac::DisposeHandle(empty);
}

TEST_F(RealArrays, TwoDimensionalFailureReleasesPartialWork) {
    Handle original = TwoDArray({{1.0}, {2.0}, {3.0}});
    // 1: the new array, 2 and 3: the first two rows, 4: the third row fails.
    for (int32_t failAt = 1; failAt <= 4; ++failAt) {
        const int32_t live = mac::LiveHandleCount();
        Handle h = original;
        {
            mac::ScopedAllocationFailure fail(failAt);
            EXPECT_EQ(Extended2DRealArray(&h), mac::memFullErr) << failAt;
        }
        EXPECT_EQ(h, original);
        // At failAt 4 the new array and two rows already exist when the third row fails, so all
        // three handles must have been released.
        EXPECT_EQ(mac::LiveHandleCount(), live) << failAt;
    }
    DisposeTwoDArray(original);
}

TEST_F(RealArrays, RestoreIntoArraysOfOtherRowCounts) {
    Handle target = TwoDArray({{0.0, 1.0}, {0.0}, {0.0}});
    // Noted before the call, because the third row is gone from the array once it has shrunk to
    // two.
    Handle surplus = Row(target, 2).elements;
    Restore2DRealArray(ExtendedTwoDArray({{0.0, 5.0}, {0.0, 6.0}}), target);
    ASSERT_EQ(mac::GetHandleSize(target), 24);
    EXPECT_FALSE(mac::IsValidHandle(surplus));
    EXPECT_EQ(Doubles(Row(target, 0).elements), (std::vector<double>{0.0, 5.0}));
    EXPECT_EQ(Doubles(Row(target, 1).elements), (std::vector<double>{0.0, 6.0}));
    EXPECT_EQ(Row(target, 1).count, 1u);

    // A row the target did not have gets its own handle, type and current element.
    Restore2DRealArray(ExtendedTwoDArray({{0.0}, {0.0}, {0.0, 8.0, 9.0}}), target);
    ASSERT_EQ(mac::GetHandleSize(target), 36);
    const RowFields added = Row(target, 2);
    EXPECT_EQ(added.type, kRealArrayType);
    // The 3 comes from the source, where the third row was built with current element 3.
    EXPECT_EQ(added.current, 3);
    EXPECT_EQ(added.count, 2u);
    EXPECT_EQ(Doubles(added.elements), (std::vector<double>{0.0, 8.0, 9.0}));
    DisposeTwoDArray(target);
}

TEST_F(RealArrays, RestoreConsumesTheSourceEvenWhenMemoryFails) {
    // 1: growing the target fails and it keeps its one row as it was; 2: the
    // new row's handle fails and the rows added stay empty, never holding
    // stray handles.
    for (int32_t failAt = 1; failAt <= 2; ++failAt) {
        Handle target = TwoDArray({{0.0, 1.0}});
        // Built before the forced failure begins, so its own allocations are not counted. It is
        // never disposed of here, because the restore takes it over even when it fails.
        Handle source = ExtendedTwoDArray({{0.0, 5.0}, {0.0, 6.0}, {0.0, 7.0}});
        {
            mac::ScopedAllocationFailure fail(failAt);
            Restore2DRealArray(source, target);
        }
        EXPECT_FALSE(mac::IsValidHandle(source));
        // When the second allocation fails, row 0 has already been given its new values in its own
        // handle, which keeps its size of 16 bytes, so 5.0 is expected. When the first fails,
        // nothing has been changed.
        const std::vector<double> first = failAt == 1 ? std::vector<double>{0.0, 1.0} : std::vector<double>{0.0, 5.0};
        EXPECT_EQ(Doubles(Row(target, 0).elements), first) << failAt;
        EXPECT_EQ(mac::GetHandleSize(target), failAt == 1 ? 12 : 36);
        // Runs only when the target did grow. The added rows must read as empty, so that later
        // code does not take leftover bytes for a handle.
        for (int32_t r = 1; r < mac::GetHandleSize(target) / 12; ++r) {
            EXPECT_EQ(Row(target, r).elements, 0u);
            EXPECT_EQ(Row(target, r).count, 0u);
        }
        DisposeTwoDArray(target);
    }
}

// Query lines over a structure of 3 tables with 5 fields each.
class QueryLines : public ::testing::Test {
protected:
    void SetUp() override {
        EngineDataHooks hooks;
        hooks.structureTableCount = [] { return int16_t(3); };
        // Tables outside 1 to 3 report no fields, table 0 included, so table 0 has to be replaced
        // by the default before the fields are counted.
        hooks.structureFieldCount = [](int16_t table) { return int16_t(table >= 1 && table <= 3 ? 5 : 0); };
        SetEngineDataHooks(hooks);
    }
    void TearDown() override { SetEngineDataHooks(EngineDataHooks{}); }

    // Builds a line in its memory form: field number at byte 0, table number at 2, type at 6 and
    // the value from byte 8. The numbers are in the machine's own byte order and the rest is zero.
    static void SetLine(uint8_t* line, int16_t field, int16_t table, uint8_t type) {
        std::memset(line, 0, kQueryLineSize);
        std::memcpy(line + 0, &field, 2);
        std::memcpy(line + 2, &table, 2);
        line[6] = type;
    }
};

TEST_F(QueryLines, OnlyLinesOfExistingFieldsAreConverted) {
    // With 5 fields in each of 3 tables, field 6 and table 4 are just past the end. Field 0 and
    // table -1 are refused as well, while field -1 is accepted.
    struct Case {
        int16_t field, table;
        bool converted;
    } cases[] = {
        {1, 2, true},  {5, 3, true},  {-1, 1, true}, {2, 0, true},  // table 0: the default, 2
        {0, 1, false}, {6, 1, false}, {1, 4, false}, {1, -1, false},
    };
    const int16_t n = int16_t(std::size(cases));
    std::vector<uint8_t> lines(size_t(n) * kQueryLineSize);
    for (int16_t i = 0; i < n; ++i) {
        uint8_t* line = lines.data() + i * kQueryLineSize;
        SetLine(line, cases[i].field, cases[i].table, kQueryReal);
        std::memcpy(line + 8, kOneExtended, 10);
    }
    QueryLineRealsToDoubles(lines.data(), n, 2);
    for (int16_t i = 0; i < n; ++i) {
        const uint8_t* value = lines.data() + i * kQueryLineSize + 8;
        double d;
        std::memcpy(&d, value, 8);
        if (cases[i].converted) {
            EXPECT_EQ(d, 1.0) << i;
        } else {
            // A refused line keeps all ten bytes of its value, not just the eight a double would
            // cover.
            EXPECT_EQ(std::memcmp(value, kOneExtended, 10), 0) << i;
        }
    }

    // Without a structure nothing is converted.
    SetEngineDataHooks(EngineDataHooks{});
    // Field 1 of table 1 exists under the fixture's hooks, so what stops the conversion here is
    // the missing structure.
    SetLine(lines.data(), 1, 1, kQueryReal);
    std::memcpy(lines.data() + 8, kOneExtended, 10);
    QueryLineRealsToDoubles(lines.data(), 1, 1);
    EXPECT_EQ(std::memcmp(lines.data() + 8, kOneExtended, 10), 0);
}

TEST_F(QueryLines, StoredFormIsBigEndianWithExtendedReals) {
    std::vector<uint8_t> lines(7 * kQueryLineSize);
    auto line = [&](int i) { return lines.data() + i * kQueryLineSize; };
    const double real = 1.0;
    // Three separate 16-bit numbers, at bytes 8, 10 and 12 of the line. Swapping them as one block
    // would put them in the wrong order.
    const uint16_t date[3] = {2004, 7, 9};
    const int16_t word = 0x1234;
    const int32_t longValue = 0x01020304;
    SetLine(line(0), 1, 1, kQueryReal);
    std::memcpy(line(0) + 8, &real, 8);
    SetLine(line(1), 2, 1, kQueryDate);
    std::memcpy(line(1) + 8, date, 6);
    SetLine(line(2), 3, 1, kQueryInteger);
    std::memcpy(line(2) + 8, &word, 2);
    SetLine(line(3), 4, 1, kQueryTime);
    std::memcpy(line(3) + 8, &longValue, 4);
    SetLine(line(4), 5, 1, kQueryBoolean);
    std::memcpy(line(4) + 8, &word, 2);
    SetLine(line(5), 1, 1, 2);  // a text value is left alone
    std::memcpy(line(5) + 8, &longValue, 4);
    SetLine(line(6), 9, 1, kQueryLongInteger);  // no such field: value untouched
    std::memcpy(line(6) + 8, &longValue, 4);
    // Taken before the first conversion, to compare with the result of the way back.
    const std::vector<uint8_t> memoryForm = lines;

    // The last argument gives the direction: false turns the memory form into the stored form,
    // true turns it back.
    ConvertQueryLines(lines.data(), 7, 1, false);
    EXPECT_EQ(mac::LoadBE16(line(0)), 1);
    EXPECT_EQ(mac::LoadBE16(line(0) + 2), 1);
    EXPECT_EQ(std::memcmp(line(0) + 8, kOneExtended, 10), 0);
    EXPECT_EQ(mac::LoadBE16(line(1) + 8), 2004);
    EXPECT_EQ(mac::LoadBE16(line(1) + 12), 9);
    EXPECT_EQ(mac::LoadBE16(line(2) + 8), 0x1234);
    EXPECT_EQ(mac::LoadBE32(line(3) + 8), 0x01020304u);
    EXPECT_EQ(mac::LoadBE16(line(4) + 8), 0x1234);
    // Read as little-endian, the value is unchanged: text keeps its bytes while the field and
    // table numbers around it are swapped.
    EXPECT_EQ(mac::LoadLE32(line(5) + 8), 0x01020304u);
    EXPECT_EQ(mac::LoadBE16(line(6)), 9) << "numbers of a skipped line are still converted";
    EXPECT_EQ(mac::LoadLE32(line(6) + 8), 0x01020304u);

    // On the way back the field and table numbers must be put in machine order before they are
    // looked up: a stored 1 read unswapped would be field 256, and the value would be skipped.
    ConvertQueryLines(lines.data(), 7, 1, true);
    // Compares whole lines, so a byte changed outside the numbers and values would show as well.
    EXPECT_EQ(lines, memoryForm);
}

}  // namespace
