// Inserting and deleting array elements. An array's block holds elements 0
// to count; string arrays start with a 2-byte element size, boolean arrays
// hold bits in whole 16-bit words. Elements that own blocks (texts,
// pictures, BLOBs, the rows of two-dimensional arrays) are freed when they
// are deleted, and a shortage of memory leaves the array as it was.
#include "language/commands/ArrayCommands.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/resources/BitArrays.h"
#include "language/commands/VariableArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/MultiArraySort.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/HandleLock.h"

namespace lang {

namespace {

// Where elements sit in an array's block.
struct ElementLayout {
    // For string arrays this is the size read from the block itself, so two string arrays can
    // differ here.
    int32_t size = 0;    // bytes per element; 0 for bits
    int32_t header = 0;  // bytes before element 0
    bool bits = false;
};

// Answers false for a value that is no array, has no block, or is a string array whose block is
// too short for its header or announces a size of 0 or less. InsertOrDeleteArrayElements then
// quietly does nothing, so the other helpers can rely on a usable layout.
bool LayoutOf(const LangValue& array, ElementLayout& layout) {
    const uint8_t kind = array.Kind();
    const Handle block = array.HandleAt(kOffArrayBlock);
    if (!IsArrayKind(kind) || block == 0) return false;
    if (kind == kKindBooleanArray) {
        layout = {0, 0, true};
        return true;
    }
    if (kind == kKindStringArray) {
        if (mac::GetHandleSize(block) < kStringArrayHeader) return false;
        int16_t size = 0;
        std::memcpy(&size, mac::HandleData(block), 2);
        layout = {size, kStringArrayHeader, false};
        return size > 0;
    }
    layout = {ArrayElementSize(kind), 0, false};
    return layout.size > 0;
}

// Bytes of a block for elements 0..count; -1 when no block can be that big.
int32_t BlockBytes(const ElementLayout& layout, int64_t count) {
    // The sum is done in 64 bits so that a huge count is rejected rather than wrapped. With 4-byte
    // elements and count 3 it gives (3 + 1) * 4 = 16 bytes, because element 0 is stored too; a
    // string array with 20-byte elements needs 4 * 20 + 2 = 82.
    const int64_t bytes = layout.bits ? BooleanBlockSize(count) : (count + 1) * layout.size + layout.header;
    return (count < 0 || count > INT32_MAX - 1 || bytes > mac::kMaxBlockSize) ? -1 : int32_t(bytes);
}

// The block must already hold every element the count announces.
bool BlockHoldsCount(const LangValue& array, const ElementLayout& layout) {
    // The moves in InsertElements and DeleteElements trust the count, so a block shorter than it
    // announces would let them read past its end. A negative count makes BlockBytes answer -1 and
    // fails here as well.
    const int32_t count = array.I32(kOffArrayCount);
    const int32_t bytes = BlockBytes(layout, count);
    return bytes >= 0 && mac::GetHandleSize(array.HandleAt(kOffArrayBlock)) >= bytes;
}

// Frees what elements from..from+n-1 own.
void FreeOwnedElements(const LangValue& array, const ElementLayout& layout, int32_t from, int32_t n) {
    const uint8_t kind = array.Kind();
    // These kinds hold a bare handle at the start of the element, while a text element has its
    // handle 2 bytes in. The remaining kinds own nothing and need no pass over the block.
    const bool ownsHandle = kind == kKindPictureArray || kind == kKindBlobArray;
    if (kind != kKindTextArray && kind != kKindArray2D && !ownsHandle) return;
    mac::HandleLock block(array.HandleAt(kOffArrayBlock));
    for (int32_t i = from; i < from + n; ++i) {
        uint8_t* e = block.Data() + layout.header + int64_t(i) * layout.size;
        if (kind == kKindArray2D) {
            // A row is a value of its own, so its head is copied out and cleared as a value, which
            // also frees what the row's elements own. The undefined head put back keeps the block
            // from naming a freed row.
            LangValue row = UndefinedValue();
            std::memcpy(row.bytes, e, kValueHeadSize);
            ClearValue(row);
            std::memcpy(e, UndefinedValue().bytes, kValueHeadSize);
            continue;
        }
        const int32_t at = kind == kKindTextArray ? 2 : 0;
        Handle h = 0;
        std::memcpy(&h, e + at, 4);
        if (h) mac::DisposeHandle(h);
        // Zeroing the element drops the handle just disposed of, so a second pass over it would
        // find 0 and free nothing.
        std::memset(e, 0, size_t(layout.size));
    }
}

// Bits cannot be moved with memmove by element, so callers loop over this. They must choose the
// direction: upwards when the target lies below the source, downwards when it lies above, or bits
// are overwritten before they are read.
void CopyBit(uint8_t* bits, int64_t to, int64_t from) {
    if (mac::TestBitLsbFirst(bits, uint32_t(from)))
        mac::SetBitLsbFirst(bits, uint32_t(to));
    else
        mac::ClearBitLsbFirst(bits, uint32_t(to));
}

// Takes n elements out, closes the gap, shrinks the block and lowers the count. The caller has
// already made sure that position is not negative, n is at least 1 and the block is long enough.
int16_t DeleteElements(LangValue& array, const ElementLayout& layout, int32_t position, int32_t n) {
    const int32_t count = array.I32(kOffArrayCount);
    // Position 0 is accepted for boolean arrays only; for other kinds the first element that can
    // be deleted is 1.
    const bool inRange = layout.bits ? position <= count : (position >= 1 && position <= count);
    if (!inRange) return kErrIndexOutOfRange;
    // Cuts n to what lies from position to the end. With count 5, position 4 and n 10 it becomes 5
    // - 4 + 1 = 2, so elements 4 and 5 go and the new count is 3.
    n = int32_t(std::min<int64_t>(n, int64_t(count) - position + 1));
    // Element 0 always exists, also when a boolean array loses element 0.
    n = std::min(n, count);
    // This is reached with 0 when a boolean array of count 0 is asked to lose element 0; the array
    // then stays as it is.
    if (n <= 0) return 0;
    // Must come before the move, which overwrites the deleted elements and with them the only
    // handles to what they own.
    FreeOwnedElements(array, layout, position, n);
    const Handle block = array.HandleAt(kOffArrayBlock);
    const int32_t newCount = count - n;
    {
        // The inner scope ends the lock before the block is resized below.
        mac::HandleLock locked(block);
        uint8_t* data = locked.Data();
        if (layout.bits) {
            // Runs upwards because each bit comes from n places higher up.
            for (int64_t i = position; i <= newCount; ++i) CopyBit(data, i, i + n);
            const int64_t totalBits = int64_t(mac::GetHandleSize(block)) * 8;
            // Clears every bit after the last element left, so the unused bits of the last word
            // that is kept are 0.
            for (int64_t i = int64_t(newCount) + 1; i < totalBits; ++i) mac::ClearBitLsbFirst(data, uint32_t(i));
        } else {
            uint8_t* at = data + layout.header + int64_t(position) * layout.size;
            // Bytes of the elements after the deleted ones. With count 5, position 2 and n 2 that
            // is 5 - 2 - 2 + 1 = 2 elements, numbers 4 and 5, which move down to 2 and 3.
            const int64_t tail = (int64_t(count) - position - n + 1) * layout.size;
            if (tail > 0) std::memmove(at, at + int64_t(n) * layout.size, size_t(tail));
        }
    }
    SetHandleSizeNoReserve(block, BlockBytes(layout, newCount));  // shrinking always succeeds
    array.SetI32(kOffArrayCount, newCount);
    // Keeps the current element number inside the array. The narrowing is exact, since newCount is
    // smaller here than a 16-bit number.
    if (array.I16(kOffArrayCurrent) > newCount) array.SetI16(kOffArrayCurrent, int16_t(newCount));
    return 0;
}

// New rows of a two-dimensional array: arrays of row 0's kind and size,
// zero-filled, string arrays keeping their element size; undefined rows
// when row 0 is no array. False (nothing kept) when memory is out.
bool MakeNewRows(const LangValue& array, int32_t n, std::vector<LangValue>& rows) {
    // Element 0 starts the block, since a two-dimensional array has no header, so its head can be
    // read straight from the front.
    LangValue row0 = UndefinedValue();
    std::memcpy(row0.bytes, mac::HandleData(array.HandleAt(kOffArrayBlock)), kValueHeadSize);
    const Handle model = row0.HandleAt(kOffArrayBlock);
    // A row that is itself two-dimensional is not used as a model, because copying only its block
    // size would not create the rows it needs.
    const bool arrayRows = IsArrayKind(row0.Kind()) && row0.Kind() != kKindArray2D && model != 0;
    rows.assign(size_t(n), UndefinedValue());
    if (!arrayRows) return true;
    const int32_t bytes = mac::GetHandleSize(model);
    for (int32_t i = 0; i < n; ++i) {
        const Handle block = NewHandleNoReserve(bytes);
        if (!block) {
            // Rows 0 to i-1 already have blocks that nothing else refers to yet, so they are freed
            // here before giving up.
            for (int32_t j = 0; j < i; ++j) mac::DisposeHandle(rows[size_t(j)].HandleAt(kOffArrayBlock));
            return false;
        }
        uint8_t* data = mac::HandleData(block);
        std::memset(data, 0, size_t(bytes));
        if (row0.Kind() == kKindStringArray && bytes >= kStringArrayHeader)
            std::memcpy(data, mac::HandleData(model), kStringArrayHeader);
        LangValue& row = rows[size_t(i)];
        row.SetKind(row0.Kind());
        // Same count and same block size as row 0, so the new row passes the same size check as
        // its model.
        row.SetI32(kOffArrayCount, row0.I32(kOffArrayCount));
        row.SetHandleAt(kOffArrayBlock, block);
        row.SetI16(kOffArrayCurrent, 0);
    }
    return true;
}

void ReportMemoryShortage() {
    const uint16_t error = LastToolboxError();
    // Falls back to memFullErr when no toolbox error was recorded, so that the report never
    // carries 0.
    ReportActionError(kActionMemory, error != 0 ? int16_t(error) : mac::memFullErr);
}

// False (array unchanged, action error reported) when memory is out.
bool InsertElements(LangValue& array, const ElementLayout& layout, int32_t position, int32_t n) {
    const int32_t count = array.I32(kOffArrayCount);
    position = std::min(position, count + 1);  // beyond the end: after the last element
    // The sum is made in 64 bits, so count + n cannot overflow before BlockBytes has judged it.
    const int32_t newBytes = BlockBytes(layout, int64_t(count) + n);
    if (newBytes < 0) {
        // No allocation was tried on this path, so the error is set by hand; otherwise the report
        // could pick up an older one.
        SetLastToolboxError(uint16_t(mac::memFullErr));
        ReportMemoryShortage();
        return false;
    }
    std::vector<LangValue> rows;
    if (array.Kind() == kKindArray2D && !MakeNewRows(array, n, rows)) {
        ReportMemoryShortage();
        return false;
    }
    const Handle block = array.HandleAt(kOffArrayBlock);
    const int32_t oldBytes = mac::GetHandleSize(block);
    SetHandleSizeNoReserve(block, newBytes);
    // Success is judged by the size the block really has afterwards. On failure the prepared rows
    // belong to no array yet and must be freed here.
    if (mac::GetHandleSize(block) != newBytes) {
        for (const LangValue& row : rows) {
            if (const Handle h = row.HandleAt(kOffArrayBlock)) mac::DisposeHandle(h);
        }
        ReportMemoryShortage();
        return false;
    }
    mac::HandleLock locked(block);
    uint8_t* data = locked.Data();
    // The old block may have been longer than its count required, so the new size is not always
    // larger and only real growth is cleared.
    if (newBytes > oldBytes) std::memset(data + oldBytes, 0, size_t(newBytes - oldBytes));
    if (layout.bits) {
        // Runs downwards because the bits move up within the same block. With count 5, position 3
        // and n 2, bit 5 goes to 7, 4 to 6 and 3 to 5; the other direction would overwrite bit 5
        // before it was read.
        for (int64_t i = count; i >= position; --i) CopyBit(data, i + n, i);
        for (int64_t i = position; i < int64_t(position) + n; ++i) mac::ClearBitLsbFirst(data, uint32_t(i));
    } else {
        uint8_t* at = data + layout.header + int64_t(position) * layout.size;
        const int64_t tail = (int64_t(count) - position + 1) * layout.size;
        // There is no tail when position is count + 1, the appending case. At position 0 the tail
        // includes element 0, which then moves up as well.
        if (tail > 0) std::memmove(at + int64_t(n) * layout.size, at, size_t(tail));
        // The gap still holds the old bytes of elements that moved up. Left there, their handles
        // would appear twice in the block and be freed twice later.
        std::memset(at, 0, size_t(int64_t(n) * layout.size));
        for (int32_t i = 0; i < int32_t(rows.size()); ++i)
            std::memcpy(at + int64_t(i) * layout.size, rows[size_t(i)].bytes, kValueHeadSize);
    }
    // For a two-dimensional array the row blocks now belong to the array, through the heads copied
    // into the gap.
    array.SetI32(kOffArrayCount, count + n);
    return true;
}

}  // namespace

// Answers 0 also when the request is ignored or memory ran out, so 0 does not prove that the array
// changed. Only a deletion outside the array gives an error number.
int16_t InsertOrDeleteArrayElements(int32_t count, int32_t position, LangValue* array, uint8_t insert,
                                    const LangValue* variableArgument) {
    if (PendingRuntimeError() != 0 || position < 0 || count < 1 || !variableArgument || !array) return 0;
    ElementLayout layout;
    if (!LayoutOf(*array, layout) || !BlockHoldsCount(*array, layout)) return 0;
    if (insert) {
        if (!InsertElements(*array, layout, position, count)) return 0;
    } else if (const int16_t error = DeleteElements(*array, layout, position, count)) {
        return error;
    }
    // The count is kept in the value's head and not in the block, so resizing the block alone
    // would leave the variable with the old count. The changed head is therefore written back
    // through the same designator.
    VariableRef ref = RefFromDesignator(*variableArgument);
    SetPendingFromRef(ref);
    WriteVariableByRef(ref, *array, ref.frameKey);
    return 0;
}

void ArrayElementsCommand(CommandCall& call, uint8_t selector) {
    const LangValue* variable = CommandArgument(call, 1);
    if (!variable || !IsVariableDesignator(*variable)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    VariableRef ref = RefFromDesignator(*variable);
    SetPendingFromRef(ref);
    LangValue array = UndefinedValue();
    ReadVariableByRef(ref, array, ref.frameKey);
    if (array.Kind() < kKindArray2D || array.Kind() > kKindBooleanArray) {
        // The value was only read for its kind, so it is given up before the error is raised.
        ReleaseValueFromRef(ref, array);
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    // The array read is the variable's own (or a row shared with it).
    const LangValue* positionArgument = CommandArgument(call, 2);
    const LangValue* countArgument = CommandArgument(call, 3);
    // A missing position counts as 0: an insertion then goes before element 0, while a deletion is
    // out of range unless the array is boolean. A negative position is ignored by
    // InsertOrDeleteArrayElements.
    const int32_t position = positionArgument ? GetValueAsLong(*positionArgument) : 0;
    const int32_t count = countArgument ? std::max(GetValueAsLong(*countArgument), 0) : 1;
    if (const int16_t error = InsertOrDeleteArrayElements(count, position, &array, selector, variable))
        RaiseBodyError(error);
}

}  // namespace lang

namespace lang {

namespace {

// Relies on the one-dimensional array kinds being numbered without gaps, from real to boolean.
bool IsOneDimensional(uint8_t kind) { return kind >= kKindRealArray && kind <= kKindBooleanArray; }

// Answers 0 for anything but a string array with a readable header, which lets DeclareArray
// compare sizes without checking the block itself.
int16_t StringElementSizeOf(const LangValue& array) {
    const Handle block = array.HandleAt(kOffArrayBlock);
    if (array.Kind() != kKindStringArray || !block || mac::GetHandleSize(block) < kStringArrayHeader) return 0;
    int16_t size = 0;
    std::memcpy(&size, mac::HandleData(block), 2);
    return size;
}

// A declared length of 0 becomes 1 and one of 300 becomes 255.
int32_t CappedCapacity(int32_t capacity) { return std::clamp(capacity, 1, int32_t(kMaxStringCapacity)); }

// Resizes a two-dimensional block to rows 0..rows: removed rows freed, new
// ones undefined. False (value unchanged) when memory is out.
bool ResizeRows(LangValue& array, int32_t rows) {
    const Handle block = array.HandleAt(kOffArrayBlock);
    const int32_t count = array.I32(kOffArrayCount);
    const int64_t bytes = (int64_t(rows) + 1) * kValueHeadSize;
    // Tested before any row is freed. It also bounds rows, so that rows + 1 below cannot overflow.
    if (bytes > mac::kMaxBlockSize) return false;
    // Runs only when the array gets shorter. Going from count 5 to 3 frees rows 4 and 5; going
    // from 3 to 5 skips the loop, so a failed growth has freed nothing.
    for (int32_t i = rows + 1; i <= count; ++i) {
        LangValue row = UndefinedValue();
        std::memcpy(row.bytes, mac::HandleData(block) + int64_t(i) * kValueHeadSize, kValueHeadSize);
        if (i > rows) {
            // Only once the block can shrink: shrinking always succeeds.
            ClearValue(row);
            std::memcpy(mac::HandleData(block) + int64_t(i) * kValueHeadSize, UndefinedValue().bytes, kValueHeadSize);
        }
    }
    SetHandleSizeNoReserve(block, int32_t(bytes));
    if (mac::GetHandleSize(block) != int32_t(bytes)) return false;
    // Added space has no defined contents, and DeclareArray2D next reads each head as a value, so
    // every new one must be a proper undefined value.
    for (int32_t i = count + 1; i <= rows; ++i)
        std::memcpy(mac::HandleData(block) + int64_t(i) * kValueHeadSize, UndefinedValue().bytes, kValueHeadSize);
    array.SetI32(kOffArrayCount, rows);
    if (array.I16(kOffArrayCurrent) > rows) array.SetI16(kOffArrayCurrent, int16_t(rows));
    return true;
}

// Builds the value from nothing; the caller clears the old value first. With rows 0 the block
// still holds one head, for row 0.
bool NewRowsValue(LangValue& array, int32_t rows) {
    const int64_t bytes = (int64_t(rows) + 1) * kValueHeadSize;
    const Handle block = bytes <= mac::kMaxBlockSize ? NewHandleNoReserve(int32_t(bytes)) : 0;
    if (!block) return false;
    for (int32_t i = 0; i <= rows; ++i)
        std::memcpy(mac::HandleData(block) + int64_t(i) * kValueHeadSize, UndefinedValue().bytes, kValueHeadSize);
    array.MakeUndefined();
    array.SetKind(kKindArray2D);
    array.SetI32(kOffArrayCount, rows);
    array.SetHandleAt(kOffArrayBlock, block);
    array.SetI16(kOffArrayCurrent, 0);
    return true;
}

void ReportSizingShortage() {
    const uint16_t error = LastToolboxError();
    ReportActionError(kActionMemory, error != 0 ? int16_t(error) : mac::memFullErr);
}

}  // namespace

uint8_t DeclaredArrayType(int32_t command) {
    switch (command) {
        case 218: return kKindStringArray;
        case 219: return kKindRealArray;
        case 220: return kKindIntegerArray;
        case 221: return kKindLongintArray;
        case 222: return kKindTextArray;
        case 223: return kKindBooleanArray;
        case 224: return kKindDateArray;
        case 279: return kKindPictureArray;
        case 280: return kKindPointerArray;
        default: return 0;
    }
}

bool DeclareArray(uint8_t type, int32_t size, int32_t capacity, LangValue& array) {
    if (!IsOneDimensional(type) || size < 0) return false;
    const int32_t length = type == kKindStringArray ? CappedCapacity(capacity) : 0;
    // String arrays count as the same type only if the element size agrees too, because a resize
    // in place cannot change the width of the elements already stored.
    const bool sameType = array.Kind() == type &&
                          (type != kKindStringArray || StringElementSizeOf(array) == StringArrayElementSize(length));
    if (!sameType && array.Kind() != kKindUndefined) {
        // With compiled code loaded the old value is kept and the error raised; otherwise it is
        // cleared and the new array starts empty. An undefined value skips both.
        if (CompiledCodeLoaded()) {
            RaiseBodyError(kErrCompiledArrayChange);
            return false;
        }
        ClearValue(array);
    }
    // A string array is asked for by its element kind so that its declared
    // length, not the old one, sizes the elements.
    const uint8_t asked = type == kKindStringArray ? uint8_t(kKindString) : type;
    return ResizeArrayValue(array, asked, size, false, int16_t(length), false);
}

bool DeclareArray2D(uint8_t type, int32_t rows, int32_t columns, int32_t capacity, LangValue& array) {
    if (!IsOneDimensional(type) || rows < 0 || columns < 0) return false;
    // An existing two-dimensional array keeps its rows here, and the loop below redeclares each of
    // them, so rows of the same type are resized in place.
    if (array.Kind() == kKindArray2D && array.HandleAt(kOffArrayBlock)) {
        if (!ResizeRows(array, rows)) {
            ReportSizingShortage();
            return false;
        }
    } else {
        if (array.Kind() != kKindUndefined && CompiledCodeLoaded()) {
            RaiseBodyError(kErrCompiledArrayChange);
            return false;
        }
        ClearValue(array);
        if (!NewRowsValue(array, rows)) {
            ReportSizingShortage();
            return false;
        }
    }
    const Handle block = array.HandleAt(kOffArrayBlock);
    // Row 0 is declared like the others; MakeNewRows later takes it as the model for inserted
    // rows.
    for (int32_t i = 0; i <= rows; ++i) {
        LangValue row = UndefinedValue();
        std::memcpy(row.bytes, mac::HandleData(block) + int64_t(i) * kValueHeadSize, kValueHeadSize);
        // Works on a copy of the head. The copy goes back into the block even after a failure,
        // because DeclareArray may have replaced or freed the row's block, and ClearValue below
        // must not meet the old handle.
        const bool made = DeclareArray(type, columns, capacity, row);
        // The block does not move while rows are declared in their own blocks.
        std::memcpy(mac::HandleData(block) + int64_t(i) * kValueHeadSize, row.bytes, kValueHeadSize);
        if (!made || PendingRuntimeError() != 0) {
            ClearValue(array);
            return false;
        }
    }
    return true;
}

void DeclareArrayCommand(CommandCall& call) {
    const uint8_t type = DeclaredArrayType(call.commandNumber);
    if (type == 0) return;
    // String declarations carry the length as their first argument, which moves the variable and
    // the sizes one place along.
    const int32_t first = type == kKindStringArray ? 2 : 1;
    const int32_t capacity = type == kKindStringArray ? GetLongParameter(call, 1) : 0;
    const LangValue* variable = CommandArgument(call, first);
    const LangValue* sizeArgument = CommandArgument(call, first + 1);
    if (!variable || !IsVariableDesignator(*variable) || !sizeArgument) {
        RaiseBodyError(kErrWrongElementKind);
        return;
    }
    const int32_t size = GetValueAsLong(*sizeArgument);
    if (size < 0) return;
    VariableArgument target(*variable);
    // A second size makes the array two-dimensional. Command 221 with sizes 3 and 5 gives rows 0
    // to 3, each with elements 0 to 5.
    if (const LangValue* second = CommandArgument(call, first + 2)) {
        const int32_t columns = GetValueAsLong(*second);
        if (columns < 0) return;
        DeclareArray2D(type, size, columns, capacity, target.Value());
    } else {
        DeclareArray(type, size, capacity, target.Value());
    }
    // Written back also after a failure: the value is then consistent (an
    // array kept as it was, or undefined), never half freed.
    target.Write();
}

namespace {

struct SortCollection {
    // These are plain copies whose handles still belong to the variables, so nothing here may
    // clear them. Each key refers to an array by its index in this list.
    std::vector<LangValue> heads;  // 12-byte heads, in argument order
    std::vector<SortKey> keys;
};

// Wider than IsOneDimensional: two-dimensional arrays may take part as well, and their count is
// the number of rows.
bool IsSortableArray(uint8_t kind) { return kind >= kKindArray2D && kind <= kKindBooleanArray; }

// Form A: arrays each followed by an optional operator.
int16_t CollectArrays(const CommandCall& call, SortCollection& out) {
    int32_t firstCount = -1;
    for (int32_t n = 1; n <= call.argumentCount; ++n) {
        const LangValue& a = *CommandArgument(call, n);
        const int32_t op = OperatorCodeOf(a);
        if (op >= 0) {
            // An operator applies to the array just before it, so one that comes first has nothing
            // to sort by. The arguments a, >, b, c, < give heads a, b, c and the keys {0, 1} and
            // {2, 0}; b has no key of its own.
            if (out.heads.empty() || (op != kOperatorLess && op != kOperatorGreater)) return kErrSortOperator;
            out.keys.push_back({int16_t(out.heads.size() - 1), uint8_t(op == kOperatorGreater ? 1 : 0)});
            continue;
        }
        if (!IsVariableDesignator(a)) return kErrSortNotArray;
        VariableArgument v(a);
        if (!IsSortableArray(v.Value().Kind())) return kErrSortNotArray;
        const int32_t count = v.Value().I32(kOffArrayCount);
        if (firstCount < 0) firstCount = count;
        if (count != firstCount) return kErrSortCounts;
        LangValue head = UndefinedValue();
        std::memcpy(head.bytes, v.Value().bytes, kValueHeadSize);
        out.heads.push_back(head);
    }
    // At least one key is required, which also ensures that at least one array was collected.
    return out.keys.empty() ? kErrSortOperator : 0;
}

// Form B: a pointer array and an array of directions (-1, 0, 1).
int16_t CollectPointedArrays(const LangValue& pointers, const CommandCall& call, SortCollection& out) {
    const LangValue* second = CommandArgument(call, 2);
    if (!second || !IsVariableDesignator(*second)) return kErrSortDirectionKind;
    VariableArgument directions(*second);
    const uint8_t kind = directions.Value().Kind();
    if (kind != kKindRealArray && kind != kKindIntegerArray && kind != kKindLongintArray) return kErrSortDirectionKind;
    // Pointers and directions are paired by number from 1 on; element 0 of both is passed over. A
    // count of 0 collects no key and ends in kErrSortOperator.
    const int32_t count = pointers.I32(kOffArrayCount);
    if (directions.Value().I32(kOffArrayCount) != count) return kErrSortCounts;
    int32_t firstCount = -1;
    for (int32_t i = 1; i <= count; ++i) {
        LangValue element = UndefinedValue();
        GetArrayElement(directions.Value(), i, -1, true, element);
        const int32_t direction = GetValueAsLong(element);
        // Cleared before the direction is tested, so the returns that follow leave nothing behind.
        ClearValue(element);
        if (direction < -1 || direction > 1) return kErrSortOperator;
        LangValue designator = UndefinedValue();
        // The pointer record is laid over zeros, so whatever bytes it does not cover are 0.
        std::memset(designator.bytes, 0, sizeof designator.bytes);
        mac::HandleLock block(pointers.HandleAt(kOffArrayBlock));
        std::memcpy(designator.bytes, block.Data() + int64_t(i) * kPointerRecordSize, kPointerRecordSize);
        if (designator.U8(kOffPtrKind) == 0) return kErrSortNotArray;  // a field pointer
        designator.SetU8(kOffFlags, 1);
        VariableArgument v(designator);
        // Tested ahead of the kind range so that an undefined variable gets its own error, 75
        // instead of 76.
        if (v.Value().Kind() == kKindUndefined) return kErrSortUndefined;
        if (!IsSortableArray(v.Value().Kind())) return kErrSortNotArray;
        const int32_t n = v.Value().I32(kOffArrayCount);
        if (firstCount < 0) firstCount = n;
        if (n != firstCount) return kErrSortCounts;
        LangValue head = UndefinedValue();
        std::memcpy(head.bytes, v.Value().bytes, kValueHeadSize);
        out.heads.push_back(head);
        // Direction 1 matches > and -1 matches <. An array with direction 0 is still collected but
        // adds no key, so directions 1, 0, -1 give three heads and the keys {0, 1} and {2, 0}.
        if (direction != 0) out.keys.push_back({int16_t(out.heads.size() - 1), uint8_t(direction == 1 ? 1 : 0)});
    }
    return out.keys.empty() ? kErrSortOperator : 0;
}

}  // namespace

void SortArraysCommand(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    if (!first) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    SortCollection collected;
    int16_t error = 0;
    // The kind of the first argument alone selects the form, so a pointer array in first place is
    // always read as a list of pointers and never as an array to be sorted itself.
    if (IsVariableDesignator(*first)) {
        VariableArgument v(*first);
        if (v.Value().Kind() == kKindPointerArray)
            error = CollectPointedArrays(v.Value(), call, collected);
        else
            error = CollectArrays(call, collected);
    } else {
        error = OperatorCodeOf(*first) >= 0 ? kErrSortOperator : kErrSortNotArray;
    }
    if (error != 0) {
        RaiseBodyError(error);
        return;
    }
    // Cannot be a request for 0 bytes: both collectors report an error unless there is a key, and
    // a key needs an array.
    const Handle heads = NewHandleNoReserve(int32_t(collected.heads.size()) * kValueHeadSize);
    if (!heads) {
        ReportActionError(kActionSort, mac::memFullErr);
        return;
    }
    for (size_t i = 0; i < collected.heads.size(); ++i)
        std::memcpy(mac::HandleData(heads) + i * kValueHeadSize, collected.heads[i].bytes, kValueHeadSize);
    SortRequest request;
    request.arrayCount = int16_t(collected.heads.size());
    request.arrays = heads;
    request.keys = collected.keys;
    // The heads share their blocks with the variables and nothing is written back afterwards, so
    // the new order reaches the variables through those blocks.
    const int16_t result = SortArrays(request);
    // Frees only the list of heads; the arrays they name stay with their variables.
    mac::DisposeHandle(heads);
    if (result != 0) ReportActionError(kActionSort, result);
}

}  // namespace lang
