// Tests of the two commands that insert and delete array elements.
#include "language/commands/ArrayCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessVariables.h"

namespace lang {
namespace {

using test_values::ActionReport;
using test_values::RecordActionError;
// Each test puts an array of known bytes into the local variable "a", runs the insert or delete
// command on it through Run, and loads the variable again to compare its count, its block's bytes
// and the pending error. Tests about ownership also compare the number of live handles before and
// after. Memory shortages arrive by another way, in the shared action report that gReport refers
// to, so it has to be reset before a case that counts calls. Element 0 exists in every array but
// is not part of its count, which is why block sizes are worked out from count + 1.
ActionReport& gReport = test_values::gActionReport;

// A process with its own local variables; every block is accounted for.
class ArrayCommandsTest : public test_values::ProcessVariablesTest {
protected:
    // Frees what the variable holds and leaves it undefined.
    void Drop(const char* name) {
        // Clearing the loaded value frees the block but does not rewrite the variable, so the
        // undefined value is stored afterwards; otherwise the variable would still name a freed
        // handle.
        LangValue v = Load(name);
        ClearValue(v);
        Store(name, UndefinedValue());
    }
    // An array of kind with elements 0..count; element i's bytes all hold i + 1.
    static LangValue MakeArray(uint8_t kind, int32_t count, int32_t stringSize = 0) {
        LangValue v = UndefinedValue();
        v.SetKind(kind);
        v.SetI32(kOffArrayCount, count);
        int32_t bytes = 0;
        if (kind == kKindBooleanArray)
            bytes = int32_t(BooleanBlockSize(count));
        else if (kind == kKindStringArray)
            bytes = kStringArrayHeader + (count + 1) * stringSize;
        else
            bytes = (count + 1) * ArrayElementSize(kind);
        const Handle block = mac::NewHandleClear(bytes);
        uint8_t* data = mac::HandleData(block);
        // Strings depart from the i + 1 filling: a 2-byte string size comes first, then each
        // element is a length byte of 1 and a letter. With size 10, element 1 starts at byte 12
        // and holds "b". Boolean arrays stay all zero.
        if (kind == kKindStringArray) {
            const int16_t size = int16_t(stringSize);
            std::memcpy(data, &size, 2);
            for (int32_t i = 0; i <= count; ++i) {
                uint8_t* e = data + 2 + i * stringSize;
                e[0] = 1;
                e[1] = uint8_t('a' + i);
            }
        } else if (kind != kKindBooleanArray) {
            const int32_t size = ArrayElementSize(kind);
            for (int32_t i = 0; i <= count; ++i) std::memset(data + i * size, i + 1, size_t(size));
        }
        v.SetHandleAt(kOffArrayBlock, block);
        return v;
    }
    // Copies the block over its full handle size, so a comparison catches a wrong block length as
    // well as wrong contents, and the copy outlives any resizing by the command.
    static std::vector<uint8_t> Bytes(const LangValue& array) {
        const Handle block = array.HandleAt(kOffArrayBlock);
        const uint8_t* data = mac::HandleData(block);
        return {data, data + mac::GetHandleSize(block)};
    }

    static LangValue Designator(const char* name, int32_t index = -1) {
        LangValue d = UndefinedValue();
        // Zeroing wipes the kind too, so it has to come before the setters. The name is stored as
        // a length byte followed by its characters.
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetKind(1);
        d.SetU8(kOffFlags, 1);
        d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
        d.SetI32(kOffPtrElement, index);
        d.SetU8(kOffPtrScope, kScopeLocal);
        return d;
    }
    static LangValue Long(int32_t n) {
        LangValue v = UndefinedValue();
        SetValueToLongint(v, n);
        return v;
    }

    // Runs the command with selector (1 insert, 0 delete) on variable "a".
    void Run(uint8_t selector, std::vector<LangValue> extra) {
        std::vector<LangValue> values{Designator("a")};
        // All values are added before any address is taken, since a growing vector may move its
        // elements and leave the pointers dangling.
        for (const LangValue& v : extra) values.push_back(v);
        std::vector<LangValue*> pointers;
        for (LangValue& v : values) pointers.push_back(&v);
        CommandCall call;
        call.commandNumber = selector ? 227 : 228;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        ArrayElementsCommand(call, selector);
    }
};

TEST_F(ArrayCommandsTest, DeletingPastTheEndIsCutToTheLastElement) {
    Store("a", MakeArray(kKindLongintArray, 10));
    const std::vector<uint8_t> before = Bytes(Load("a"));
    // Ten elements are asked for from position 8, but only 8, 9 and 10 exist. Three go, the count
    // falls from 10 to 7, and elements 0 to 7 remain as 8 * 4 = 32 bytes.
    Run(0, {Long(8), Long(10)});
    EXPECT_EQ(PendingRuntimeError(), 0);
    const LangValue a = Load("a");
    EXPECT_EQ(a.I32(kOffArrayCount), 7);
    EXPECT_EQ(Bytes(a), std::vector<uint8_t>(before.begin(), before.begin() + 8 * 4));
}

TEST_F(ArrayCommandsTest, DeletionPositionOutsideTheArrayIsError53) {
    for (int32_t position : {0, 11, 500}) {
        // The error left by the previous position must go first, because the worker does nothing
        // while one is pending and the check would then pass on the old error.
        ClearPendingRuntimeError();
        Store("a", MakeArray(kKindLongintArray, 10));
        const std::vector<uint8_t> before = Bytes(Load("a"));
        Run(0, {Long(position)});
        EXPECT_EQ(PendingRuntimeError(), kErrIndexOutOfRange) << position;
        EXPECT_EQ(Load("a").I32(kOffArrayCount), 10);
        EXPECT_EQ(Bytes(Load("a")), before);
        Drop("a");
    }
    ClearPendingRuntimeError();
}

TEST_F(ArrayCommandsTest, InsertingBeyondTheCountAppends) {
    Store("a", MakeArray(kKindLongintArray, 3));
    std::vector<uint8_t> expected = Bytes(Load("a"));
    // Position 10 lies beyond the count of 3, so the two new elements become 4 and 5. The block
    // grows from 16 to 24 bytes and its last 8 are zero.
    Run(1, {Long(10), Long(2)});
    const LangValue a = Load("a");
    EXPECT_EQ(a.I32(kOffArrayCount), 5);
    expected.resize(6 * 4, 0);
    EXPECT_EQ(Bytes(a), expected);
}

// Fixed-size elements: insertion opens zeroed elements, deletion closes them.
TEST_F(ArrayCommandsTest, FixedSizeElementsMoveByWholeElements) {
    struct Case {
        uint8_t kind;
        int32_t stringSize;
    };
    for (const Case c : {Case{kKindRealArray, 0}, Case{kKindIntegerArray, 0}, Case{kKindLongintArray, 0},
                         Case{kKindDateArray, 0}, Case{kKindPointerArray, 0}, Case{kKindStringArray, 10}}) {
        SCOPED_TRACE(int(c.kind));
        Store("a", MakeArray(c.kind, 4, c.stringSize));
        const std::vector<uint8_t> original = Bytes(Load("a"));
        const int32_t header = c.kind == kKindStringArray ? kStringArrayHeader : 0;
        const int32_t size = c.kind == kKindStringArray ? c.stringSize : ArrayElementSize(c.kind);

        Run(1, {Long(2), Long(2)});
        LangValue a = Load("a");
        ASSERT_EQ(a.I32(kOffArrayCount), 6);
        // Elements 0 and 1 stay, two zeroed ones follow, then the old elements from 2 on. For
        // longints that is 8 bytes kept, 8 zeroed and 12 moved, so 20 bytes become 28.
        std::vector<uint8_t> expected(original.begin(), original.begin() + header + 2 * size);
        expected.resize(expected.size() + 2 * size_t(size), 0);
        expected.insert(expected.end(), original.begin() + header + 2 * size, original.end());
        EXPECT_EQ(Bytes(a), expected);

        // Deleting the same range undoes the insertion, so the block must match the original in
        // both length and contents.
        Run(0, {Long(2), Long(2)});
        a = Load("a");
        EXPECT_EQ(a.I32(kOffArrayCount), 4);
        EXPECT_EQ(Bytes(a), original);
        Drop("a");
    }
}

TEST_F(ArrayCommandsTest, DeletedTextsAndPicturesAreFreed) {
    for (const uint8_t kind : {kKindTextArray, kKindPictureArray}) {
        SCOPED_TRACE(int(kind));
        LangValue array = MakeArray(kind, 4);
        uint8_t* data = mac::HandleData(array.HandleAt(kOffArrayBlock));
        const int32_t size = ArrayElementSize(kind);
        // A text element has its handle 2 bytes in, after the length; a picture element starts
        // with it.
        const int32_t at = kind == kKindTextArray ? 2 : 0;
        for (int32_t i = 0; i <= 4; ++i) {
            const Handle h = mac::NewHandle(3);
            // The data pointer is taken anew because an allocation may move handle blocks.
            data = mac::HandleData(array.HandleAt(kOffArrayBlock));
            // The i + 1 filling must be wiped, or its leftover bytes would be taken for parts of a
            // handle when the array is freed.
            std::memset(data + i * size, 0, size_t(size));
            if (kind == kKindTextArray) data[i * size] = 3;
            std::memcpy(data + i * size + at, &h, 4);
        }
        Store("a", array);
        // Counted after all five element handles are in place, so deleting elements 2 and 3 must
        // lower it by exactly two while the array's own block stays.
        const int32_t blocks = mac::LiveHandleCount();
        Run(0, {Long(2), Long(2)});
        EXPECT_EQ(mac::LiveHandleCount(), blocks - 2);
        EXPECT_EQ(Load("a").I32(kOffArrayCount), 2);

        Run(1, {Long(1)});
        LangValue a = Load("a");
        EXPECT_EQ(a.I32(kOffArrayCount), 3);
        // The inserted element 1 must be all zero. Had it kept a copy of a neighbour's handle,
        // dropping the array would free that handle twice.
        const uint8_t* e = mac::HandleData(a.HandleAt(kOffArrayBlock)) + size;
        EXPECT_EQ(std::vector<uint8_t>(e, e + size), std::vector<uint8_t>(size_t(size), 0));
        Drop("a");
    }
}

TEST_F(ArrayCommandsTest, BooleanBitsShift) {
    LangValue array = MakeArray(kKindBooleanArray, 20);
    uint8_t* bits = mac::HandleData(array.HandleAt(kOffArrayBlock));
    auto pattern = [](int32_t i) { return i % 3 == 0; };
    for (int32_t i = 0; i <= 20; ++i)
        if (pattern(i)) mac::SetBitLsbFirst(bits, uint32_t(i));
    Store("a", array);
    auto bit = [](const LangValue& a, int32_t i) {
        return int(mac::TestBitLsbFirst(mac::HandleData(a.HandleAt(kOffArrayBlock)), uint32_t(i)));
    };

    // Fourteen is one byte and six bits, so the old bits cannot be moved by whole bytes alone.
    // Bits 5 to 18 become false and old bit 5 lands at 19; bit 20 then shows old bit 6, which is
    // true.
    Run(1, {Long(5), Long(14)});
    LangValue a = Load("a");
    ASSERT_EQ(a.I32(kOffArrayCount), 34);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), BooleanBlockSize(34));
    for (int32_t i = 0; i <= 34; ++i) {
        const bool want = i < 5 ? pattern(i) : i < 19 ? false : pattern(i - 14);
        EXPECT_EQ(bit(a, i), want) << i;
    }

    Run(0, {Long(5), Long(14)});
    a = Load("a");
    ASSERT_EQ(a.I32(kOffArrayCount), 20);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), BooleanBlockSize(20));
    for (int32_t i = 0; i <= 20; ++i) EXPECT_EQ(bit(a, i), pattern(i)) << i;

    // Position 0 is allowed for bits; element 0 itself always stays.
    Run(0, {Long(0), Long(50)});
    a = Load("a");
    EXPECT_EQ(a.I32(kOffArrayCount), 0);
    EXPECT_EQ(mac::GetHandleSize(a.HandleAt(kOffArrayBlock)), 2);
    // The 50 is cut so that bits 0 to 19 go and old bit 20 moves into place 0. That bit is false
    // while the old bit 0 was true, so the check tells the two apart.
    EXPECT_EQ(bit(a, 0), pattern(20));
}

// A two-dimensional array whose rows are arrays of the given kind.
LangValue MakeTable(int32_t rows, uint8_t rowKind, int32_t rowCount, int32_t stringSize = 0) {
    LangValue table = UndefinedValue();
    table.SetKind(kKindArray2D);
    table.SetI32(kOffArrayCount, rows);
    const Handle block = mac::NewHandleClear((rows + 1) * kValueHeadSize);
    table.SetHandleAt(kOffArrayBlock, block);
    for (int32_t r = 0; r <= rows; ++r) {
        LangValue row = UndefinedValue();
        row.SetKind(rowKind);
        row.SetI32(kOffArrayCount, rowCount);
        const int32_t bytes =
            rowKind == kKindStringArray ? 2 + (rowCount + 1) * stringSize : (rowCount + 1) * ArrayElementSize(rowKind);
        const Handle rowBlock = mac::NewHandleClear(bytes);
        // Each row gets its own filling, 0x11 for row 0, 0x22 for row 1 and so on, so a moved row
        // can be recognised. In string rows the size then overwrites the first two bytes.
        std::memset(mac::HandleData(rowBlock), 0x11 * (r + 1), size_t(bytes));
        if (rowKind == kKindStringArray) {
            const int16_t size = int16_t(stringSize);
            std::memcpy(mac::HandleData(rowBlock), &size, 2);
        }
        row.SetHandleAt(kOffArrayBlock, rowBlock);
        std::memcpy(mac::HandleData(block) + r * kValueHeadSize, row.bytes, kValueHeadSize);
    }
    return table;
}

// Copies only the row's head; its block still belongs to the table, so the result must not be
// cleared on its own.
LangValue RowOf(const LangValue& table, int32_t r) {
    LangValue row = UndefinedValue();
    std::memcpy(row.bytes, mac::HandleData(table.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, kValueHeadSize);
    return row;
}

TEST_F(ArrayCommandsTest, TwoDimensionalRowsAreMadeLikeRowZeroAndFreed) {
    for (const uint8_t kind : {kKindLongintArray, kKindStringArray}) {
        SCOPED_TRACE(int(kind));
        Store("a", MakeTable(3, kind, 2, 6));
        const int32_t blocks = mac::LiveHandleCount();

        Run(1, {Long(2), Long(2)});
        LangValue a = Load("a");
        ASSERT_EQ(a.I32(kOffArrayCount), 5);
        // Only the two new rows add handles; the table's own block is still a single one.
        EXPECT_EQ(mac::LiveHandleCount(), blocks + 2);
        const LangValue row0 = RowOf(a, 0);
        for (int32_t r : {2, 3}) {
            const LangValue row = RowOf(a, r);
            EXPECT_EQ(row.Kind(), kind);
            EXPECT_EQ(row.I32(kOffArrayCount), 2);
            const Handle block = row.HandleAt(kOffArrayBlock);
            // A new row needs a block of its own. Sharing row 0's would tie their contents
            // together and free the block twice.
            ASSERT_NE(block, row0.HandleAt(kOffArrayBlock));
            ASSERT_EQ(mac::GetHandleSize(block), mac::GetHandleSize(row0.HandleAt(kOffArrayBlock)));
            const uint8_t* data = mac::HandleData(block);
            int32_t from = 0;
            if (kind == kKindStringArray) {
                int16_t size = 0;
                std::memcpy(&size, data, 2);
                EXPECT_EQ(size, 6);
                from = 2;
            }
            for (int32_t i = from; i < mac::GetHandleSize(block); ++i) EXPECT_EQ(data[i], 0) << i;
        }
        // The old rows 2 and 3 moved up by two.
        EXPECT_EQ(mac::HandleData(RowOf(a, 4).HandleAt(kOffArrayBlock))[3], 0x33);

        // Rows 1 to 3 are old row 1 and the two inserted ones. Three blocks go after two were
        // added, which leaves one fewer than at the start.
        Run(0, {Long(1), Long(3)});
        a = Load("a");
        EXPECT_EQ(a.I32(kOffArrayCount), 2);
        EXPECT_EQ(mac::LiveHandleCount(), blocks - 1);
        Drop("a");
    }
}

TEST_F(ArrayCommandsTest, AnythingButAnArrayIsError52) {
    Store("a", Long(4));
    Run(1, {Long(1)});
    EXPECT_EQ(PendingRuntimeError(), kErrNotAnArray);
    EXPECT_EQ(Load("a").I32(kOffPayload), 4);

    ClearPendingRuntimeError();
    CommandCall call;
    // A null argument pointer must give the same error as a variable that holds no array.
    LangValue* none[1] = {nullptr};
    call.arguments = none;
    ArrayElementsCommand(call, 0);
    EXPECT_EQ(PendingRuntimeError(), kErrNotAnArray);
    ClearPendingRuntimeError();
}

TEST_F(ArrayCommandsTest, CountDefaultsToOneAndNegativeCountsDoNothing) {
    Store("a", MakeArray(kKindIntegerArray, 5));
    Run(0, {Long(2)});
    EXPECT_EQ(Load("a").I32(kOffArrayCount), 4);
    // Taken after the one-element deletion, so the four calls below are compared with a count of
    // 4.
    const std::vector<uint8_t> before = Bytes(Load("a"));
    for (const int32_t count : {-3, 0}) {
        Run(1, {Long(2), Long(count)});
        Run(0, {Long(2), Long(count)});
    }
    EXPECT_EQ(Load("a").I32(kOffArrayCount), 4);
    EXPECT_EQ(Bytes(Load("a")), before);
    EXPECT_EQ(PendingRuntimeError(), 0);
}

TEST_F(ArrayCommandsTest, MemoryShortageReportsAction62AndKeepsTheArray) {
    // A plain array, and a table whose second new row cannot be had.
    struct Case {
        bool table;
        int32_t failingAllocation;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}, Case{true, 3}}) {
        SCOPED_TRACE(c.failingAllocation);
        // The report is shared between rounds, and the check for exactly one call needs it to
        // start empty.
        gReport = {};
        Store("a", c.table ? MakeTable(2, kKindRealArray, 3) : MakeArray(kKindRealArray, 4));
        const std::vector<uint8_t> before = Bytes(Load("a"));
        const int32_t blocks = mac::LiveHandleCount();
        {
            // The inner block ends the simulated shortage before the checks and the next round's
            // arrays need memory again.
            mac::ScopedAllocationFailure failure(c.failingAllocation);
            Run(1, {Long(1), Long(2)});
        }
        EXPECT_EQ(gReport.calls, 1);
        EXPECT_EQ(gReport.action, kActionMemory);
        EXPECT_EQ(gReport.error, mac::memFullErr);
        EXPECT_EQ(Bytes(Load("a")), before);
        // In the table cases an allocation may succeed before the failing one, so an equal handle
        // count shows that any new row already made was freed again.
        EXPECT_EQ(mac::LiveHandleCount(), blocks);
        EXPECT_EQ(PendingRuntimeError(), 0);
        Drop("a");
    }
}

TEST_F(ArrayCommandsTest, WorkerDoesNothingWhileAnErrorIsPending) {
    LangValue array = MakeArray(kKindLongintArray, 3);
    const LangValue variable = Designator("a");
    SetPendingRuntimeError(2001);
    EXPECT_EQ(ArrayElementsWorker(1, 1, &array, 0, &variable), 0);
    EXPECT_EQ(array.I32(kOffArrayCount), 3);
    EXPECT_EQ(InsertOrDeleteArrayElements(1, 1, &array, 1, nullptr), 0);
    ClearPendingRuntimeError();
    // No error is pending now, yet the call given nullptr as its last argument still answers 0 and
    // leaves the count at 3.
    EXPECT_EQ(InsertOrDeleteArrayElements(1, 1, &array, 1, nullptr), 0);
    EXPECT_EQ(array.I32(kOffArrayCount), 3);
    // This array was never stored in a variable, so the test has to free it itself.
    ClearValue(array);
}

}  // namespace
}  // namespace lang
