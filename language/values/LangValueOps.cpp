// The language value operations: freeing, copies, assignment, conversion,
// text accessors, variable record size and equality.
//
// Handles read from a value are checked before their bytes are walked: an
// array block shorter than its count claims is walked only as far as it
// goes, so a damaged value can leak but never reads past a block.
#include "language/values/LangValueOps.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/PascalStringHelpers.h"
#include "language/values/DateFunctions.h"
#include "language/values/RealRounding.h"
#include "language/values/RuntimeState.h"
#include "toolbox/intl/NumberRoutines.h"
#include "toolbox/values/VDate.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {
namespace {

// Layout of the owned block a kind 3 value may carry.
constexpr int32_t kOwnedCountOffset = 2;
// Each handle takes 4 bytes, so a block must hold at least 60 bytes before both of these may be
// read.
constexpr int32_t kOwnedHandleA = 52, kOwnedHandleB = 56;
// Start of a packed list of 4-byte handles; entry i, counted from 1, begins at 500 + 4 * (i - 1).
constexpr int32_t kOwnedListOffset = 500;
// AssignValueInPlace refuses any kind number above this one.
constexpr uint8_t kMaxKnownKind = 32;
// This limit and the next count characters; the Pascal length byte comes on top of them.
constexpr uint8_t kAlphaAssignLimit = 81;
constexpr uint8_t kAlphaTextLimit = 80;

// A null handle counts as an empty block, so callers can compare sizes without a separate null
// test.
int32_t BlockSize(Handle h) { return h ? mac::GetHandleSize(h) : 0; }

// The block is dereferenced afresh on each call, so no data pointer is kept across calls that free
// or allocate. There is no bounds check here: the caller must know that offset + 4 lies within the
// block. The memcpy allows offsets that are not aligned, such as 2 within a text element.
Handle HandleInBlock(Handle block, int32_t offset) {
    uint32_t id = 0;
    std::memcpy(&id, mac::HandleData(block) + offset, 4);
    return Handle(id);
}

// Overwrites the slot without freeing the handle it held; the caller must have disposed of it or
// passed it on first.
void SetHandleInBlock(Handle block, int32_t offset, Handle h) {
    const uint32_t id = h;
    std::memcpy(mac::HandleData(block) + offset, &id, 4);
}

// Null and invalid handles are skipped. The handle comes in by value, so the caller's own field
// still holds the old number afterwards and has to be cleared if it stays in use.
void DisposeIfAny(Handle h) {
    if (h != 0 && mac::IsValidHandle(h)) mac::DisposeHandle(h);
}

// Elements 0..count that the block really holds.
int32_t ElementsHeld(Handle block, int32_t count, int32_t elementSize, int32_t header = 0) {
    // Arrays have an element 0, so a count of 9 claims 10 elements. With 4-byte elements and a
    // block of 24 bytes the result is min(10, 6) = 6. A count of 0 still gives one element if the
    // block has room for it.
    const int32_t size = BlockSize(block) - header;
    if (size <= 0 || elementSize <= 0 || count < 0) return 0;
    // The sum is done in 64 bits because count + 1 would overflow at the largest 32-bit count.
    return std::min<int64_t>(int64_t(count) + 1, size / elementSize);
}

// Frees the handles listed inside the block, then the two single ones, then the block itself. The
// block must go last, since the other handles are read from it.
void ClearOwnedBlock(LangValue& v) {
    const Handle block = v.HandleAt(kOffPayload);
    if (block == 0) return;
    // The field is cleared before anything is freed, so the value holds no stale handle on any
    // path out, the invalid-handle return included.
    v.SetHandleAt(kOffPayload, 0);
    if (!mac::IsValidHandle(block)) return;
    const int32_t size = BlockSize(block);
    if (size >= kOwnedHandleB + 4) {
        int16_t n = 0;
        std::memcpy(&n, mac::HandleData(block) + kOwnedCountOffset, 2);
        // The end of entry i is tested, not its start: entry 1 occupies bytes 500 to 503 and is
        // read only if the block has at least 504 bytes. A negative count runs the loop zero
        // times.
        for (int32_t i = 1; i <= n && kOwnedListOffset + 4 * i <= size; ++i)
            DisposeIfAny(HandleInBlock(block, kOwnedListOffset + 4 * (i - 1)));
        DisposeIfAny(HandleInBlock(block, kOwnedHandleA));
        DisposeIfAny(HandleInBlock(block, kOwnedHandleB));
    }
    mac::DisposeHandle(block);
}

// Row i of a two-dimensional array block, read into a full value.
LangValue ReadRow(Handle block, int32_t i) {
    // The row is a byte copy that still shares its handles with the block. A change to it reaches
    // the block only through WriteRow.
    LangValue row = UndefinedValue();
    std::memcpy(row.bytes, mac::HandleData(block) + kValueHeadSize * i, kValueHeadSize);
    return row;
}

// Replaces the stored row without freeing what it owned, so the old row must already be cleared or
// the slot must be fresh.
void WriteRow(Handle block, int32_t i, const LangValue& row) {
    std::memcpy(mac::HandleData(block) + kValueHeadSize * i, row.bytes, kValueHeadSize);
}

// Rows are full values, so each goes through ClearValue, which comes back here if a row is itself
// a two-dimensional array. The cleared row is written back so that the block keeps no freed
// handles. The block itself is left for ClearArray to dispose of.
void ClearArray2D(Handle block, int32_t count) {
    const int32_t rows = ElementsHeld(block, count, kValueHeadSize);
    HLockHandle(block);
    for (int32_t i = 0; i < rows; ++i) {
        LangValue row = ReadRow(block, i);
        ClearValue(row);
        WriteRow(block, i, row);
    }
    HUnlockHandle(block);
}

// Frees the handle of each element (at offset within an element of size).
void ClearElementHandles(Handle block, int32_t count, int32_t elementSize, int32_t offset) {
    const int32_t n = ElementsHeld(block, count, elementSize);
    for (int32_t i = 0; i < n; ++i) {
        // The slot is zeroed right after its handle is freed, so the block never lists a handle
        // that is gone.
        DisposeIfAny(HandleInBlock(block, elementSize * i + offset));
        SetHandleInBlock(block, elementSize * i + offset, 0);
    }
}

// Elements are released before the block that lists them. Kinds that reach the default case hold
// plain data, for which freeing the block is enough. An invalid block is not touched, but the
// count and handle fields are reset all the same.
void ClearArray(LangValue& v) {
    const Handle block = v.HandleAt(kOffArrayBlock);
    const int32_t count = v.I32(kOffArrayCount);
    if (block != 0 && mac::IsValidHandle(block)) {
        switch (v.Kind()) {
            case kKindArray2D: ClearArray2D(block, count); break;
            case kKindTextArray: ClearElementHandles(block, count, kTextElementSize, 2); break;
            case kKindPictureArray:
            case kKindBlobArray: ClearElementHandles(block, count, 4, 0); break;
            default: break;
        }
        mac::DisposeHandle(block);
    }
    v.SetI32(kOffArrayCount, 0);
    v.SetHandleAt(kOffArrayBlock, 0);
}

// A byte copy of a handle without the emergency reserve; null stays null.
bool DuplicateHandle(Handle source, Handle* out) {
    *out = 0;
    // A null source is a success with a null copy, while an invalid handle is a failure. Callers
    // rely on the difference: the first gives an empty value, the second makes the whole deep copy
    // fail.
    if (source == 0) return true;
    if (!mac::IsValidHandle(source)) return false;
    const int32_t size = mac::GetHandleSize(source);
    const Handle copy = NewHandleNoReserve(size);
    if (copy == 0) return false;
    // Both data pointers are fetched after the allocation, so neither can be out of date if
    // allocating moves memory. A source of size 0 still yields a real handle of its own, not null.
    if (size > 0) std::memcpy(mac::HandleData(copy), mac::HandleData(source), size_t(size));
    *out = copy;
    return true;
}

void CopyHead(const LangValue& source, LangValue& target) { std::memcpy(target.bytes, source.bytes, kValueHeadSize); }

// Copies the handle number, not the block. The deep copies call this for the count and current
// element and must then replace the block handle, or two values would own the same block.
void CopyArrayHead(const LangValue& source, LangValue& target) {
    target.SetI32(kOffArrayCount, source.I32(kOffArrayCount));
    target.SetHandleAt(kOffArrayBlock, source.HandleAt(kOffArrayBlock));
    target.SetI16(kOffArrayCurrent, source.I16(kOffArrayCurrent));
}

// The stored capacity has 16 bits and may be damaged; clamping it here keeps every copy that uses
// the result within the largest string.
uint8_t StringCapacity(const LangValue& v) {
    return uint8_t(std::min<uint16_t>(v.U16(kOffStringCapacity), kMaxStringCapacity));
}

// Copies a Pascal string of at most limit characters.
void CopyPascal(uint8_t* out, const uint8_t* in, uint8_t limit) {
    // The length is read before anything is written and memmove allows overlap, so out and in may
    // be the same string. With a length of 10 and a limit of 4, four characters are copied and the
    // length becomes 4. The cut is by bytes; where a double-byte character must stay whole,
    // TruncatePString runs first.
    const uint8_t n = std::min(in[0], limit);
    std::memmove(out + 1, in + 1, n);
    out[0] = n;
}

// The target takes over the source's capacity as well as its text, unlike ConvertToString, which
// keeps the target's capacity.
void CopyStringPayload(const LangValue& source, LangValue& target) {
    const uint8_t capacity = StringCapacity(source);
    target.SetU16(kOffStringCapacity, capacity);
    CopyPascal(target.bytes + kOffStringText, source.bytes + kOffStringText, capacity);
}

// Step 2 of the deep copy and the shallow copy share these payloads.
bool CopyPlainPayload(const LangValue& source, LangValue& target) {
    // Returns false, with the target unchanged, for every kind whose payload holds a handle and
    // for the undefined kind. The kind byte is not written here, so callers set it themselves.
    switch (source.Kind()) {
        case kKindAlpha: CopyPascal(target.bytes + kOffPayload, source.bytes + kOffPayload, 255); return true;
        case kKindReal:
        case kKindInt64: std::memcpy(target.bytes + 2, source.bytes + 2, 8); return true;
        case kKindDate: std::memcpy(target.bytes + 2, source.bytes + 2, 6); return true;
        case kKindBoolean: target.bytes[2] = source.bytes[2]; return true;
        case kKindInteger: std::memcpy(target.bytes + 2, source.bytes + 2, 2); return true;
        case kKindLongint:
        case kKindTime: std::memcpy(target.bytes + 2, source.bytes + 2, 4); return true;
        case kKindString: CopyStringPayload(source, target); return true;
        default: return false;
    }
}

// The deep copy failed: the target owns nothing and is undefined.
void FailCopy(LangValue& target) { target.MakeUndefined(); }

// The handle is duplicated before any field is written, so a failure leaves no size without its
// data. sizeOffset and sizeBytes name the length field that goes with the handle; pointers have
// none and pass 0 bytes.
void DuplicateHandlePayload(const LangValue& source, LangValue& target, int32_t sizeOffset, int32_t sizeBytes,
                            int32_t handleOffset) {
    Handle copy = 0;
    if (!DuplicateHandle(source.HandleAt(handleOffset), &copy)) {
        FailCopy(target);
        return;
    }
    std::memcpy(target.bytes + sizeOffset, source.bytes + sizeOffset, size_t(sizeBytes));
    target.SetHandleAt(handleOffset, copy);
}

void DuplicateArray2D(const LangValue& source, LangValue& target) {
    const Handle from = source.HandleAt(kOffArrayBlock);
    CopyArrayHead(source, target);
    // CopyArrayHead has just stored the source's own block handle. It must be cleared before any
    // return, or clearing the target would free the source's block.
    target.SetHandleAt(kOffArrayBlock, 0);
    if (from == 0) return;
    if (!mac::IsValidHandle(from)) return FailCopy(target);
    const int32_t size = mac::GetHandleSize(from);
    const Handle to = NewHandleNoReserve(size);
    if (to == 0) return FailCopy(target);
    // Rows beyond those the source really holds are never copied below; zeroing the block first
    // keeps them from containing leftover memory.
    std::memset(mac::HandleData(to), 0, size_t(size));
    const int32_t rows = ElementsHeld(from, source.I32(kOffArrayCount), kValueHeadSize);
    HLockHandle(from);
    HLockHandle(to);
    for (int32_t i = 0; i < rows; ++i) {
        const LangValue sourceRow = ReadRow(from, i);
        LangValue targetRow = UndefinedValue();
        DuplicateValue(sourceRow, targetRow);
        WriteRow(to, i, targetRow);
        // DuplicateValue returns no status, so a failure shows as a defined source row that came
        // out undefined. Row i then owns nothing and only the rows before it are cleared: a
        // failure at row 2 releases rows 0 and 1, then the new block.
        if (targetRow.Kind() == kKindUndefined && sourceRow.Kind() != kKindUndefined) {
            for (int32_t j = 0; j < i; ++j) {
                LangValue done = ReadRow(to, j);
                ClearValue(done);
            }
            HUnlockHandle(from);
            mac::DisposeHandle(to);
            return FailCopy(target);
        }
    }
    HUnlockHandle(from);
    HUnlockHandle(to);
    target.SetHandleAt(kOffArrayBlock, to);
}

// Arrays whose elements each hold one handle at offset within the element.
void DuplicateHandleArray(const LangValue& source, LangValue& target, int32_t elementSize, int32_t offset) {
    const Handle from = source.HandleAt(kOffArrayBlock);
    CopyArrayHead(source, target);
    // Drops the source's block handle that CopyArrayHead stored, so that an early return does not
    // leave the block shared.
    target.SetHandleAt(kOffArrayBlock, 0);
    if (from == 0) return;
    Handle to = 0;
    // This byte copy fills the new block with the source's element handles. They are still the
    // source's until the loops below replace each one with a copy or with null.
    if (!DuplicateHandle(from, &to)) return FailCopy(target);
    const int32_t n = ElementsHeld(from, source.I32(kOffArrayCount), elementSize);
    // Elements beyond those held are not ours to read; clear their slots.
    for (int32_t i = n; (i + 1) * elementSize <= BlockSize(to); ++i) SetHandleInBlock(to, elementSize * i + offset, 0);
    for (int32_t i = 0; i < n; ++i) {
        Handle copy = 0;
        if (!DuplicateHandle(HandleInBlock(from, elementSize * i + offset), &copy)) {
            // Slots from i onward still hold the source's handles, so only the slots before i may
            // be freed here.
            for (int32_t j = 0; j < i; ++j) DisposeIfAny(HandleInBlock(to, elementSize * j + offset));
            mac::DisposeHandle(to);
            return FailCopy(target);
        }
        SetHandleInBlock(to, elementSize * i + offset, copy);
    }
    target.SetHandleAt(kOffArrayBlock, to);
}

// The elements hold no handles, so a byte copy of the block is a full deep copy. A null block
// stays null while the count and current element are still taken over.
void DuplicateFlatArray(const LangValue& source, LangValue& target) {
    CopyArrayHead(source, target);
    Handle to = 0;
    if (!DuplicateHandle(source.HandleAt(kOffArrayBlock), &to)) return FailCopy(target);
    target.SetHandleAt(kOffArrayBlock, to);
}

// Time counts as a number here; date and boolean do not. ConvertToBoolean handles its boolean
// source before asking.
bool IsNumericKind(uint8_t k) {
    return k == kKindReal || k == kKindInteger || k == kKindLongint || k == kKindTime || k == kKindInt64;
}

// The payload starts at byte 2, so the number is copied out byte by byte and not read through an
// int64_t pointer, which would need alignment.
int64_t Int64Of(const LangValue& v) {
    int64_t n = 0;
    std::memcpy(&n, v.bytes + 2, 8);
    return n;
}

void SetInt64(LangValue& v, int64_t n) { std::memcpy(v.bytes + 2, &n, 8); }

int64_t RoundedReal(const LangValue& v) {
    return RealRoundedToInt64(v.Real(2));
}

// The integer value of an integer, longint or time source.
int64_t IntegerOf(const LangValue& v) {
    // Longint is signed and time is unsigned: the same 32 bits, all set, give -1 as a longint and
    // 4294967295 as a time.
    switch (v.Kind()) {
        case kKindInteger: return v.I16(2);
        case kKindLongint: return v.I32(2);
        case kKindTime: return v.U32(2);
        case kKindInt64: return Int64Of(v);
        default: return 0;
    }
}

// A text source goes through GetValueString80 and is cut at 80 characters, while alpha and string
// sources may keep 81. A text whose handle is null or invalid converts to an empty alpha and still
// returns 1.
uint8_t ConvertToAlpha(const LangValue& source, LangValue& target) {
    switch (source.Kind()) {
        case kKindAlpha: CopyPascal(target.bytes + 2, source.bytes + 2, kAlphaAssignLimit); break;
        case kKindString: {
            uint8_t text[256];
            CopyPascal(text, source.bytes + kOffStringText, StringCapacity(source));
            // Cutting here keeps a double-byte character whole; the CopyPascal after it then has
            // nothing left to cut.
            TruncatePString(text, kAlphaAssignLimit);
            CopyPascal(target.bytes + 2, text, kAlphaAssignLimit);
            break;
        }
        case kKindText: GetValueString80(source, target.bytes + 2); break;
        default: return 0;
    }
    return 1;
}

// A 64-bit integer above 2^53 may lose its last digits in a double: 9007199254740993 becomes
// 9007199254740992. Booleans are accepted only in convertMode, as 1.0 or 0.0.
uint8_t ConvertToReal(const LangValue& source, LangValue& target, bool convertMode) {
    const uint8_t k = source.Kind();
    if (k == kKindReal)
        target.SetReal(2, source.Real(2));
    else if (k == kKindInteger || k == kKindLongint || k == kKindTime || k == kKindInt64)
        target.SetReal(2, double(IntegerOf(source)));
    else if (k == kKindBoolean && convertMode)
        target.SetReal(2, source.U8(2) ? 1.0 : 0.0);
    else
        return 0;
    return 1;
}

uint8_t ConvertToBoolean(const LangValue& source, LangValue& target, bool convertMode) {
    const uint8_t k = source.Kind();
    if (k == kKindBoolean) {
        target.SetU8(2, source.U8(2));
        return 1;
    }
    // Outside convertMode only a boolean source is accepted, and that case has already returned
    // above.
    if (!convertMode || !IsNumericKind(k)) return 0;
    bool on = false;
    // A real is tested on the low 32 bits of its rounded value, so a small fraction such as 0.3
    // gives false; the integer kinds are tested on their full value.
    if (k == kKindReal)
        on = uint32_t(RoundedReal(source)) != 0;
    else
        on = IntegerOf(source) != 0;
    target.SetU8(2, on ? 1 : 0);
    return 1;
}

// Integer, longint, time and 8-byte targets, from a 64-bit intermediate.
uint8_t ConvertToInteger(const LangValue& source, LangValue& target, bool convertMode) {
    const uint8_t k = source.Kind();
    int64_t n = 0;
    if (k == kKindReal)
        n = RoundedReal(source);
    else if (k == kKindInteger || k == kKindLongint || k == kKindTime || k == kKindInt64)
        n = IntegerOf(source);
    else if (k == kKindBoolean && convertMode)
        n = source.U8(2) ? 1 : 0;
    else
        return 0;
    switch (target.Kind()) {
        // Values that do not fit wrap to the low 16 bits without an error: 70000 is stored as 4464
        // and 40000 as -25536. Longint and time targets keep the low 32 bits in the same way.
        case kKindInteger: target.SetI16(2, int16_t(uint16_t(uint64_t(n)))); break;
        case kKindInt64: SetInt64(target, n); break;
        default: target.SetU32(2, uint32_t(uint64_t(n))); break;
    }
    return 1;
}

uint8_t ConvertToString(const LangValue& source, LangValue& target) {
    // The target's declared capacity decides the cut and is left as it is; only the text changes.
    const uint8_t capacity = StringCapacity(target);
    uint8_t text[256];
    switch (source.Kind()) {
        case kKindAlpha: CopyPascal(text, source.bytes + 2, 255); break;
        case kKindString: CopyPascal(text, source.bytes + kOffStringText, StringCapacity(source)); break;
        case kKindText: GetValueString255(source, text); break;
        default: return 0;
    }
    TruncatePString(text, capacity);
    CopyPascal(target.bytes + kOffStringText, text, capacity);
    return 1;
}

// Payload bytes that the shallow copy writes after the flag byte.
int32_t PayloadSize(const LangValue& v) {
    // The numbers follow the payload layout. An alpha of 5 characters takes 6 bytes with its
    // length byte; a string of 5 takes 8, for a 2-byte capacity, the length byte and the text. An
    // array takes 10: a 4-byte count, a 4-byte block handle and a 2-byte current element.
    switch (v.Kind()) {
        case kKindAlpha: return 1 + v.U8(2);
        case kKindReal:
        case kKindPicture:
        case kKindInt64:
        case kKindBlob: return 8;
        case kKindText:
        case kKindDate: return 6;
        case kKindLongint:
        case kKindTime:
        case kKindPointer: return 4;
        case kKindBoolean:
        case kKindInteger: return 2;
        case kKindString: return 3 + v.U8(kOffStringText);
        case kKindUndefined: return 0;
        default: return IsArrayKind(v.Kind()) ? 10 : kValueHeadSize - 2;
    }
}

}  // namespace

void ClearValue(LangValue& v) {
    const uint8_t kind = v.Kind();
    switch (kind) {
        // An undefined value returns untouched, so a declared array kind it carries survives, and
        // clearing a value twice is harmless.
        case kKindUndefined: return;
        case kKindText: DisposeIfAny(v.HandleAt(kOffTextHandle)); break;
        case kKindReference:
            // A field-reference node (flag 1) holds field and table numbers
            // where an owned block keeps its handle: never free those.
            if (v.Flags() != 1) ClearOwnedBlock(v);
            break;
        case kKindPicture:
        case kKindBlob: DisposeIfAny(v.HandleAt(kOffBlockHandle)); break;
        case kKindPointer: DisposeIfAny(v.HandleAt(kOffPayload)); break;
        default:
            // ClearArray reads the kind again to choose how elements are freed, so the kind may
            // only be changed after this switch.
            if (IsArrayKind(kind)) ClearArray(v);
            break;
    }
    // Nothing of the old payload may read as a declared array kind.
    std::memset(v.bytes + kOffPayload, 0, kValueHeadSize - kOffPayload);
    v.SetU8(kOffUndefinedArrayKind, kKindUndefined);
    v.SetKind(kKindUndefined);
}

void CopyValueShallow(const LangValue& source, LangValue& target) {
    // Copying a value onto itself would change nothing, and memcpy does not allow its two areas to
    // overlap.
    if (&source == &target) return;
    const uint8_t kind = source.Kind();
    if (CopyPlainPayload(source, target)) {
        target.SetKind(kind);
        return;
    }
    // From here on the target receives the source's handle numbers. Only one of the two values may
    // later go through ClearValue, and whatever the target owned before must already have been
    // released or handed on.
    switch (kind) {
        case kKindText:
            target.SetU16(2, source.U16(2));
            target.SetHandleAt(4, source.HandleAt(4));
            break;
        case kKindPicture:
        case kKindBlob: std::memcpy(target.bytes + 2, source.bytes + 2, 8); break;
        case kKindPointer: target.SetHandleAt(2, source.HandleAt(2)); break;
        case kKindUndefined: break;
        default:
            // These kinds share the count, block and current element layout, and the target keeps
            // its own flag byte. Any other kind gets the whole head, flag byte included.
            if (kind >= kKindArray2D && (kind <= kKindBooleanArray || kind == kKindTimeArray))
                CopyArrayHead(source, target);
            else
                CopyHead(source, target);
            break;
    }
    target.SetKind(kind);
}

namespace {

// The kinds whose clearing frees nothing.
bool OwnsNothing(uint8_t kind) {
    // DuplicateValue overwrites a target of these kinds without clearing it. A kind that holds a
    // handle must therefore never be added here, or that handle would leak.
    switch (kind) {
        case kKindUndefined:
        case kKindAlpha:
        case kKindReal:
        case kKindInt64:
        case kKindDate:
        case kKindBoolean:
        case kKindInteger:
        case kKindLongint:
        case kKindTime:
        case kKindString: return true;
        default: return false;
    }
}

// The deep copy into a target that owns nothing.
void DuplicateInto(const LangValue& source, LangValue& target) {
    const uint8_t kind = source.Kind();
    // The kind is set before the payload because a failing helper resets the target to undefined;
    // setting it afterwards would hide that failure behind a defined kind with no data.
    target.SetKind(kind);
    if (CopyPlainPayload(source, target)) return;
    switch (kind) {
        case kKindText: DuplicateHandlePayload(source, target, kOffTextLength, 2, kOffTextHandle); return;
        case kKindPicture:
        case kKindBlob: DuplicateHandlePayload(source, target, kOffBlockSize, 4, kOffBlockHandle); return;
        // A pointer value has no size field, hence the zero byte count; only its handle is
        // duplicated.
        case kKindPointer: DuplicateHandlePayload(source, target, 2, 0, 2); return;
        case kKindArray2D: DuplicateArray2D(source, target); return;
        case kKindTextArray: DuplicateHandleArray(source, target, kTextElementSize, 2); return;
        case kKindPictureArray:
        case kKindBlobArray: DuplicateHandleArray(source, target, 4, 0); return;
        case kKindUndefined: {
            const uint8_t declared = source.U8(kOffUndefinedArrayKind);
            // The declared array kind and its element size travel with an undefined value only
            // while compiled code is loaded; otherwise the copy is plainly undefined.
            if (CompiledCodeLoaded() && declared >= kKindArray2D && declared <= kKindBooleanArray) {
                target.SetU8(kOffUndefinedArrayKind, declared);
                target.SetI16(kOffUndefinedElementSize, source.I16(kOffUndefinedElementSize));
            }
            return;
        }
        case kKindReference:
            // An owned block is shared, not copied: the copy is marked as
            // not owning it, so that only the source frees it.
            CopyHead(source, target);
            // Must follow CopyHead, which brings the source's flag byte along. ClearValue leaves
            // the block alone when it sees the value 1.
            target.SetU8(kOffFlags, 1);
            return;
        default:
            if (IsArrayKind(kind))
                DuplicateFlatArray(source, target);
            else
                CopyHead(source, target);
            return;
    }
}

}  // namespace

void DuplicateValue(const LangValue& source, LangValue& target) {
    // Without this test a value copied onto itself would be emptied before it was read.
    if (&source == &target) return;
    // A target that owns nothing shares nothing with the source and loses
    // nothing to clearing: the copy is made in place.
    if (OwnsNothing(target.Kind())) {
        // The flag byte belongs to the target and is put back after the reset. Only a reference
        // source, or another kind copied as a whole head, replaces it.
        const uint8_t flags = target.bytes[kOffFlags];
        target.MakeUndefined();
        target.bytes[kOffFlags] = flags;
        DuplicateInto(source, target);
        return;
    }
    // The copy is made before the target is cleared: the source may share
    // the target's handles (a shallow copy of it).
    LangValue copy = target;
    // Drops the handles from this local copy without freeing them; the target still owns them
    // until it is cleared below.
    copy.MakeUndefined();
    copy.bytes[kOffFlags] = target.bytes[kOffFlags];
    DuplicateInto(source, copy);
    // This also runs when the copy failed, so the target's old value is gone then too and the
    // target ends up undefined.
    ClearValue(target);
    target = copy;
}

bool AssignValueInPlace(const LangValue& source, LangValue& target) {
    const uint8_t kind = source.Kind();
    // Storage is reused only between equal kinds; this function never converts and never changes
    // the target's kind.
    if (kind != target.Kind() || kind > kMaxKnownKind) return false;
    switch (kind) {
        case kKindAlpha: CopyPascal(target.bytes + 2, source.bytes + 2, kAlphaAssignLimit); return true;
        case kKindReal:
        case kKindInt64:
        case kKindDate:
        case kKindBoolean:
        case kKindLongint:
        case kKindTime: CopyPlainPayload(source, target); return true;
        case kKindUndefined: return true;
        // A failed handle copy is a failed assignment: the caller must not
        // take the target for the source's value.
        case kKindText: {
            Handle h = target.HandleAt(kOffTextHandle);
            const bool copied = CopyHandleContents(&h, source.HandleAt(kOffTextHandle));
            if (copied) target.SetU16(kOffTextLength, source.U16(kOffTextLength));
            // The handle is stored back in every case, because CopyHandleContents may have created
            // one or freed the old one and cleared it.
            target.SetHandleAt(kOffTextHandle, h);
            return copied;
        }
        case kKindPicture:
        case kKindBlob: {
            Handle h = target.HandleAt(kOffBlockHandle);
            const bool copied = CopyHandleContents(&h, source.HandleAt(kOffBlockHandle));
            // The size is updated only once the bytes are in place, so after a failure it does not
            // describe data that never arrived.
            if (copied) target.SetU32(kOffBlockSize, source.U32(kOffBlockSize));
            target.SetHandleAt(kOffBlockHandle, h);
            return copied;
        }
        case kKindPointer: {
            Handle h = target.HandleAt(2);
            const bool copied = CopyHandleContents(&h, source.HandleAt(2));
            target.SetHandleAt(2, h);
            return copied;
        }
        case kKindString:
            // The target keeps its declared capacity, so strings of different capacity are refused
            // even if the text itself would fit.
            if (source.U16(kOffStringCapacity) != target.U16(kOffStringCapacity)) return false;
            CopyPascal(target.bytes + kOffStringText, source.bytes + kOffStringText, StringCapacity(source));
            return true;
        default:
            if (kind >= kKindArray2D && (kind <= kKindBooleanArray || kind == kKindTimeArray)) {
                // Array contents are never copied here. Two values that already share one block
                // only have their count and current element brought into line; different blocks
                // are refused.
                if (source.HandleAt(kOffArrayBlock) != target.HandleAt(kOffArrayBlock)) return false;
                target.SetI32(kOffArrayCount, source.I32(kOffArrayCount));
                target.SetI16(kOffArrayCurrent, source.I16(kOffArrayCurrent));
                return true;
            }
            return false;
    }
}

bool CopyHandleContents(Handle* target, Handle source) {
    // The same handle on both sides, or null on both, needs no work; going on would free or resize
    // the source itself.
    if (*target == source) return true;
    // Null, invalid and empty sources all give size 0. The target is then freed and set to null,
    // and that counts as success.
    const int32_t size = source != 0 && mac::IsValidHandle(source) ? mac::GetHandleSize(source) : 0;
    if (size <= 0) {
        DisposeHandleAndClear(target);
        return true;
    }
    if (*target == 0) {
        const Handle created = NewHandleChecked(size);
        if (created == 0) return false;
        *target = created;
    } else {
        SetHandleSizeChecked(*target, size);
        // The error state is read directly after the resize, before another call can change it.
        // Copying after a failed resize could write beyond the old block.
        if (LastToolboxError() != 0) return false;
    }
    // The data pointers are read only now, after the create or resize that may have moved the
    // target's block.
    std::memcpy(mac::HandleData(*target), mac::HandleData(source), size_t(size));
    return true;
}

uint8_t ConvertValueToType(const LangValue& source, LangValue& target, bool convertMode) {
    // The target's kind is an input: it selects the conversion, so the caller must set it, with
    // the capacity for a string, before calling.
    switch (target.Kind()) {
        case kKindAlpha: return ConvertToAlpha(source, target);
        case kKindReal: return ConvertToReal(source, target, convertMode);
        case kKindText:
            if (source.Kind() == kKindAlpha || source.Kind() == kKindString) {
                const uint8_t* text = source.Kind() == kKindAlpha ? source.bytes + 2 : source.bytes + kOffStringText;
                uint8_t copy[256];
                CopyPascal(copy, text, source.Kind() == kKindAlpha ? 255 : StringCapacity(source));
                // SetValueToText overwrites the handle field without freeing it, so the old text
                // is released first. The characters are already in the local copy by then.
                ClearValue(target);
                SetValueToText(copy, target);
                return 1;
            }
            if (source.Kind() == kKindText) {
                DuplicateValue(source, target);
                return 1;
            }
            return 0;
        case kKindBoolean: return ConvertToBoolean(source, target, convertMode);
        case kKindInteger:
        case kKindLongint:
        case kKindTime:
        case kKindInt64: return ConvertToInteger(source, target, convertMode);
        case kKindString: return ConvertToString(source, target);
        default:
            // Remaining kinds, such as arrays, pictures and pointers, convert only to themselves,
            // as a deep copy.
            if (source.Kind() != target.Kind()) return 0;
            DuplicateValue(source, target);
            return 1;
    }
}

void SetValueToText(const uint8_t* pascal, LangValue& value) {
    // A value that is already a string keeps its kind and capacity and takes the text in place;
    // any other kind becomes a text with a new handle.
    if (value.Kind() == kKindString) {
        uint8_t text[256];
        CopyPascal(text, pascal, 255);
        TruncatePString(text, StringCapacity(value));
        CopyPascal(value.bytes + kOffStringText, text, StringCapacity(value));
        return;
    }
    const uint8_t length = pascal[0];
    value.SetKind(kKindText);
    // The value is made a valid empty text before the allocation, so the early return on failure
    // leaves neither a stale handle nor a length without data.
    value.SetU16(kOffTextLength, 0);
    value.SetHandleAt(kOffTextHandle, 0);
    const Handle h = NewHandleNoReserve(length);
    if (h == 0) return;
    if (length > 0) std::memcpy(mac::HandleData(h), pascal + 1, length);
    value.SetU16(kOffTextLength, length);
    value.SetHandleAt(kOffTextHandle, h);
}

namespace {

// The first characters of a text value (at most limit), checked against
// the handle's real size.
void TextPrefix(const LangValue& v, uint8_t limit, uint8_t* out) {
    out[0] = 0;
    const Handle h = v.HandleAt(kOffTextHandle);
    if (h == 0 || !mac::IsValidHandle(h) || mac::HandleData(h) == nullptr) return;
    // The smallest of three bounds wins: a stored length of 300, a limit of 80 and a handle of 50
    // bytes give 50 characters.
    const int32_t n = std::min<int32_t>({v.U16(kOffTextLength), limit, mac::GetHandleSize(h)});
    std::memcpy(out + 1, mac::HandleData(h), size_t(n));
    out[0] = uint8_t(n);
}

}  // namespace

bool GetValueString80(const LangValue& value, uint8_t* out) {
    // Set first, so that a caller ignoring the false result for other kinds still reads an empty
    // string.
    out[0] = 0;
    uint8_t text[256];
    switch (value.Kind()) {
        case kKindText: TextPrefix(value, kAlphaTextLimit, out); return true;
        case kKindAlpha: CopyPascal(text, value.bytes + 2, 255); break;
        case kKindString: CopyPascal(text, value.bytes + kOffStringText, StringCapacity(value)); break;
        default: return false;
    }
    // The buffer holds 81 bytes: cut first, then copy.
    TruncatePString(text, kAlphaTextLimit);
    CopyPascal(out, text, kAlphaTextLimit);
    return true;
}

// No TruncatePString is needed here, since a Pascal string cannot be longer than 255 characters
// and the buffer has room for all of them.
bool GetValueString255(const LangValue& value, uint8_t* out) {
    out[0] = 0;
    switch (value.Kind()) {
        case kKindText: TextPrefix(value, 255, out); return true;
        case kKindAlpha: CopyPascal(out, value.bytes + 2, 255); return true;
        case kKindString: CopyPascal(out, value.bytes + kOffStringText, StringCapacity(value)); return true;
        default: return false;
    }
}

Handle GetValueTextHandle(const LangValue& value) {
    if (value.Kind() == kKindString || value.Kind() == kKindAlpha) {
        const uint8_t* text = value.Kind() == kKindString ? value.bytes + kOffStringText : value.bytes + 2;
        // A string's length byte is held to its capacity, while an alpha's length byte is taken as
        // it stands.
        const uint8_t n = value.Kind() == kKindString ? std::min(text[0], StringCapacity(value)) : text[0];
        // An empty string allocates nothing. Null therefore means either no characters or a failed
        // allocation, and the caller cannot tell which.
        if (n == 0) return 0;
        const Handle h = NewHandleChecked(n);
        if (h != 0) std::memcpy(mac::HandleData(h), text + 1, n);
        return h;
    }
    if (value.Kind() == kKindText && value.U16(kOffTextLength) > 0) {
        Handle copy = 0;
        return DuplicateHandle(value.HandleAt(kOffTextHandle), &copy) ? copy : 0;
    }
    return 0;
}

// The size depends on the current contents for alpha and string values, so it has to be computed
// again after the text changes.
int32_t VariableRecordSize(const LangValue& value) { return kVariableRecordFixedSize + PayloadSize(value); }

bool ValuesDiffer(const LangValue& a, const LangValue& b) {
    if (a.Kind() != b.Kind() || a.Kind() > kKindInt64) return true;
    switch (a.Kind()) {
        // The length byte is compared along with the characters, so strings of different length
        // differ at the first byte. Bytes after the text are not looked at, nor is a string's
        // capacity in the next case.
        case kKindAlpha: return std::memcmp(a.bytes + 2, b.bytes + 2, size_t(a.U8(2)) + 1) != 0;
        case kKindString: return std::memcmp(a.bytes + 4, b.bytes + 4, size_t(a.U8(4)) + 1) != 0;
        // Written as a negated equality, so a NaN differs from everything, itself included, while
        // 0.0 and -0.0 count as equal.
        case kKindReal: return !(a.Real(2) == b.Real(2));
        case kKindDate: return std::memcmp(a.bytes + 2, b.bytes + 2, 6) != 0;
        case kKindBoolean: return a.U8(2) != b.U8(2);
        case kKindLongint:
        case kKindTime: return a.U32(2) != b.U32(2);
        case kKindInt64: return Int64Of(a) != Int64Of(b);
        default: return true;
    }
}

// This setter and the similar ones below do not free the old payload; a value that owns a handle
// must go through ClearValue first.
void SetValueToLongint(LangValue& value, int32_t number) {
    value.SetKind(kKindLongint);
    value.SetI32(2, number);
}

void SetValueToReal(LangValue& value, double number) {
    value.SetKind(kKindReal);
    value.SetReal(2, number);
}

void SetValueToBoolean(LangValue& value, bool on) {
    value.SetKind(kKindBoolean);
    value.SetU8(2, on ? 1 : 0);
}

void MoveDateByDays(const LangValue& date, double days, bool subtract, LangValue& out) {
    // All three parts are read into a local record before out is written, which is what allows out
    // and date to be the same value. The kind of out is not set here.
    DateRecord d;
    d.day = date.I16(kOffDateDay);
    d.month = date.I16(kOffDateMonth);
    d.year = date.I16(kOffDateYear);
    d = MoveDateRecordByDays(d, days, subtract);
    out.SetI16(kOffDateDay, d.day);
    out.SetI16(kOffDateMonth, d.month);
    out.SetI16(kOffDateYear, d.year);
}

void SetValueToString(LangValue& value, uint8_t capacity, const uint8_t* pascal) {
    value.SetKind(kKindString);
    value.SetU16(kOffStringCapacity, capacity);
    // The cut is made on a local copy, so the caller's string stays unchanged; the capacity field
    // keeps the full declared size even for a shorter text.
    uint8_t text[256];
    CopyPascal(text, pascal, 255);
    TruncatePString(text, capacity);
    CopyPascal(value.bytes + kOffStringText, text, capacity);
}

// Works in place on the caller's buffer, giving other code the same cut that the conversions above
// use.
void TruncateValueString(uint8_t* pascal, uint8_t maxLength) { TruncatePString(pascal, maxLength); }

}  // namespace lang
