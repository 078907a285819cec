// The array primitives: constructors, appending, setting, reading,
// searching and deleting elements, and the byte-level helpers.
//
// Every element is reached through HelperElementAt, which checks the index
// against the block's real size, so a damaged head never makes an access
// leave its block. A new element's own handle is made before the block
// grows, and the block's address is taken again after each allocation.
#include "language/values/ArrayValueHelpers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/PascalStringHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {
namespace {

// One length byte plus up to 255 characters, the longest a Pascal string can be, so 256-byte stack
// buffers can take a whole element.
constexpr int32_t kHelperMaxStringElement = 256;

int32_t HelperCount(const LangValue& a) { return a.I32(kOffArrayCount); }
Handle HelperBlock(const LangValue& a) { return a.HandleAt(kOffArrayBlock); }
// A null or invalid handle counts as 0 bytes, so the bounds checks built on this size reject it
// like an empty block.
int32_t HelperBytes(Handle h) { return h != 0 && mac::IsValidHandle(h) ? mac::GetHandleSize(h) : 0; }
void HelperDispose(Handle h) {
    if (h != 0 && mac::IsValidHandle(h)) mac::DisposeHandle(h);
}

// A string array's element size as its block declares it; 0 when unusable.
int32_t HelperStringSize(Handle block) {
    // The declared size is read from the block itself, so the header has to be there first.
    // Answering 0 makes HelperElementAt and GrowByOne refuse the array.
    if (HelperBytes(block) < kStringArrayHeader) return 0;
    const int32_t s = int16_t(mac::LoadLE16(mac::HandleData(block)));
    return s >= 2 && s <= kHelperMaxStringElement ? s : 0;
}

// The kinds the primitives handle (the data model's table).
bool HandledKind(uint8_t kind) { return kind >= kKindArray2D && kind <= kKindBooleanArray; }

// String arrays carry their element size in the block header, while other kinds have one fixed by
// the kind. A 0 means no byte-addressed element can be reached.
int32_t HelperWidth(const LangValue& a) {
    return a.Kind() == kKindStringArray ? HelperStringSize(HelperBlock(a)) : ArrayElementSize(a.Kind());
}
int32_t HelperHeader(uint8_t kind) { return kind == kKindStringArray ? kStringArrayHeader : 0; }

// Bytes of a block holding elements 0..count.
int64_t HelperBlockSize(const LangValue& a, int64_t count) {
    if (a.Kind() == kKindBooleanArray) return BooleanBlockSize(count);
    return (count + 1) * HelperWidth(a) + HelperHeader(a.Kind());
}

// Address of element i, or null when it is not in the block (booleans: the
// block itself, the bit being i).
uint8_t* HelperElementAt(const LangValue& a, int64_t i) {
    const Handle block = HelperBlock(a);
    const int32_t size = HelperBytes(block);
    if (i < 0 || size == 0 || !HandledKind(a.Kind())) return nullptr;
    // Bits are packed eight to a byte, so a 2-byte block accepts 0 to 15; for bit 16, 16 / 8 = 2
    // is no longer below the size.
    if (a.Kind() == kKindBooleanArray) return i / 8 < size ? mac::HandleData(block) : nullptr;
    const int32_t width = HelperWidth(a);
    if (width == 0) return nullptr;
    // Multiplied in 64 bits, since i is int64_t; a large index cannot wrap round to an offset that
    // seems to fit.
    const int64_t offset = HelperHeader(a.Kind()) + i * width;
    return offset + width <= size ? mac::HandleData(block) + offset : nullptr;
}

// An element of the user's data or element 0.
uint8_t* InRange(const LangValue& a, int32_t index, uint8_t kind) {
    if (a.Kind() != kind || index < 0 || index > HelperCount(a)) return nullptr;
    return HelperElementAt(a, index);
}

// A byte copy; null for none or empty, and (failed set) when memory ran out.
Handle HelperCopyBytes(const uint8_t* bytes, int32_t count, bool* failed) {
    *failed = false;
    if (count <= 0) return 0;
    const Handle h = NewHandleNoReserve(count);
    if (h == 0) {
        *failed = true;
        return 0;
    }
    std::memcpy(mac::HandleData(h), bytes, size_t(count));
    return h;
}
// Same contract as HelperCopyBytes. An invalid source handle has size 0 here and so copies as
// empty, without failed being set.
Handle HelperCopyHandle(Handle source, bool* failed) {
    *failed = false;
    const int32_t bytes = HelperBytes(source);
    if (bytes <= 0) return 0;
    const Handle h = NewHandleNoReserve(bytes);
    if (h == 0) {
        *failed = true;
        return 0;
    }
    // Both addresses are taken after the allocation, because making the new block may move the
    // source.
    std::memcpy(mac::HandleData(h), mac::HandleData(source), size_t(bytes));
    return h;
}

// A Pascal string cut to room characters on a character boundary.
void CutPascal(const uint8_t* pascal, int32_t room, uint8_t* out) {
    std::memcpy(out, pascal, size_t(pascal[0]) + 1);
    TruncatePString(out, uint8_t(std::clamp(room, 0, 255)));
}

// At most 255 characters of a handle as a Pascal string.
void PascalOfHandle(Handle h, uint8_t* out) {
    const int32_t n = std::min(HelperBytes(h), 255);
    out[0] = uint8_t(n);
    if (n > 0) std::memcpy(out + 1, mac::HandleData(h), size_t(n));
}

// Converting a NaN or an out-of-range double to int32_t is undefined in C++, so NaN becomes 0 and
// the rest is clamped first: -2.7 gives -2, 3e9 gives 2147483647.
int32_t TruncatedReal(double d) {
    if (std::isnan(d)) return 0;
    return int32_t(std::clamp(std::trunc(d), double(INT32_MIN), double(INT32_MAX)));
}

// Makes room for element count + 1; false (array unchanged) when the block
// cannot grow. Answers its address.
uint8_t* GrowByOne(LangValue& a) {
    const Handle block = HelperBlock(a);
    // Booleans are exempt from the width test because their size comes from BooleanBlockSize and
    // not from a width in bytes.
    if (block == 0 || !mac::IsValidHandle(block) || (HelperWidth(a) == 0 && a.Kind() != kKindBooleanArray))
        return nullptr;
    const int64_t count = int64_t(HelperCount(a)) + 1;
    const int64_t needed = HelperBlockSize(a, count);
    if (count > INT32_MAX || needed > mac::kMaxBlockSize) return nullptr;
    // The block is only ever enlarged here. One that already has the room, such as a new integer
    // array or one whose shrinking failed after a deletion, is used as it is, and may hold old
    // bytes in the new element.
    if (needed > mac::GetHandleSize(block)) {
        SetHandleSizeNoReserve(block, int32_t(needed));
        if (LastToolboxError() != 0) return nullptr;
    }
    // The address is looked up after the resize, which may have moved the block, and with the new
    // count, which the head does not hold yet.
    uint8_t* e = HelperElementAt(a, count);
    assert(e != nullptr);
    return e;
}

// The last step of an append: from here on the new element is within range for readers and
// searches.
void CountOneMore(LangValue& a) { a.SetI32(kOffArrayCount, HelperCount(a) + 1); }

// For elements that are a plain run of bytes. The element must lie outside movable blocks, since
// GrowByOne runs before the copy; the appenders pass a local buffer or a parameter. The width has
// to match the array's kind.
bool AppendFixed(LangValue& a, const void* element, int32_t width) {
    uint8_t* e = GrowByOne(a);
    if (e == nullptr) return false;
    std::memcpy(e, element, size_t(width));
    CountOneMore(a);
    return true;
}

// A text element: its handle (made by the caller) and length.
bool AppendTextElement(LangValue& a, Handle chars) {
    uint8_t* e = GrowByOne(a);
    if (e == nullptr) {
        HelperDispose(chars);
        return false;
    }
    // The element starts with a 16-bit length, followed by the handle at offset 2. The length is
    // capped at 65535, so a 70000-byte text records 65535 while its handle keeps the full size.
    mac::StoreLE16(e, uint16_t(std::min(HelperBytes(chars), int32_t(UINT16_MAX))));
    mac::StoreLE32(e + 2, chars);
    CountOneMore(a);
    return true;
}

// The text is cut into a local buffer before the block grows, so a string that lies in a movable
// block is no longer needed when things move.
bool AppendStringElement(LangValue& a, const uint8_t* pascal) {
    const int32_t width = HelperStringSize(HelperBlock(a));
    if (width == 0) return false;
    uint8_t cut[256];
    // One byte of the width is the length byte: a width of 21 leaves room for 20 characters.
    CutPascal(pascal, width - 1, cut);
    uint8_t* e = GrowByOne(a);
    if (e == nullptr) return false;
    // GrowByOne leaves the new bytes as they were, so the part after the text is zeroed to keep
    // leftovers out of the element.
    std::memset(e, 0, size_t(width));
    std::memcpy(e, cut, size_t(cut[0]) + 1);
    CountOneMore(a);
    return true;
}

// Writes a Pascal string into a string element.
void StoreStringElement(uint8_t* e, int32_t width, const uint8_t* pascal) {
    uint8_t cut[256];
    CutPascal(pascal, width - 1, cut);
    std::memcpy(e, cut, size_t(cut[0]) + 1);
}

// Replaces the handle held at e (a text element's at offset 2, a picture's
// at 0); the new one is made first, since it may be a copy of the old.
void ReplaceElementHandle(const LangValue& a, int32_t index, int32_t offset, Handle fresh) {
    uint8_t* e = HelperElementAt(a, index);
    const Handle old = Handle(mac::LoadLE32(e + offset));
    if (old != 0 && mac::IsValidHandle(old)) mac::HUnlock(old);
    HelperDispose(old);
    mac::StoreLE32(e + offset, fresh);
    // Offset 2 marks a text element, whose 16-bit length precedes the handle and must agree with
    // the new one. A picture element has no length field.
    if (offset == 2) mac::StoreLE16(e, uint16_t(std::min(HelperBytes(fresh), int32_t(UINT16_MAX))));
}

// The value becomes undefined before the allocation, so a failure leaves no half-built array.
// Zeroing the block makes element 0 an empty text, a null handle, a 0 or a false bit according to
// the kind. For strings the element size goes into the header, where HelperStringSize reads it
// back.
bool NewArrayBlock(LangValue& value, uint8_t kind, int32_t bytes, int16_t stringSize) {
    value.MakeUndefined();
    const Handle block = NewHandleNoReserve(bytes);
    if (block == 0) return false;
    std::memset(mac::HandleData(block), 0, size_t(bytes));
    if (kind == kKindStringArray) mac::StoreLE16(mac::HandleData(block), uint16_t(stringSize));
    value.SetKind(kind);
    value.SetI32(kOffArrayCount, 0);
    value.SetHandleAt(kOffArrayBlock, block);
    value.SetI16(kOffArrayCurrent, 0);
    return true;
}

// The characters of element i of a text or string array (null when none).
const uint8_t* ElementCharacters(const LangValue& a, int32_t index, int32_t* length) {
    *length = 0;
    if (index < 0 || index > HelperCount(a)) return nullptr;
    const uint8_t* e = HelperElementAt(a, index);
    if (e == nullptr) return nullptr;
    if (a.Kind() == kKindStringArray) {
        *length = std::min<int32_t>(e[0], HelperStringSize(HelperBlock(a)) - 1);
        return e + 1;
    }
    if (a.Kind() != kKindTextArray) return nullptr;
    // The stored length is limited to the handle's real size, so a null or invalid handle reads as
    // an empty text.
    const Handle h = Handle(mac::LoadLE32(e + 2));
    *length = std::min<int32_t>(mac::LoadLE16(e), HelperBytes(h));
    return *length > 0 ? mac::HandleData(h) : nullptr;
}

// Empty texts are settled first, since their pointer may be null: two empty ones match, and an
// empty one does not match a text with characters. The comparison takes 16-bit lengths, so at most
// the first 32767 bytes of each text count.
bool SameText(const uint8_t* a, int32_t la, const uint8_t* b, int32_t lb) {
    if (la <= 0 || lb <= 0) return la <= 0 && lb <= 0;
    return CompareTextBuffers(a, b, int16_t(std::min(la, int32_t(INT16_MAX))),
                              int16_t(std::min(lb, int32_t(INT16_MAX)))) == 0;
}

// Element 0 is not user data, so a start of 0 or below begins at element 1.
int32_t SearchFrom(int32_t start) { return std::max(start, 1); }

// Frees what elements from..to own before they go.
void ReleaseElements(const LangValue& a, int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; ++i) {
        uint8_t* e = HelperElementAt(a, i);
        if (e == nullptr) return;
        switch (a.Kind()) {
            case kKindArray2D: {
                // The block holds just the head of a row, so it is copied into a full value for
                // ClearValue to work on.
                LangValue row = UndefinedValue();
                std::memcpy(row.bytes, e, kValueHeadSize);
                ClearValue(row);
                // The element is looked up again because ClearValue runs in between and may move
                // blocks; e is not reused for that reason.
                std::memcpy(HelperElementAt(a, i), row.bytes, kValueHeadSize);
                break;
            }
            case kKindTextArray:
                HelperDispose(Handle(mac::LoadLE32(e + 2)));
                std::memset(e, 0, kTextElementSize);
                break;
            case kKindPictureArray:
                HelperDispose(Handle(mac::LoadLE32(e)));
                mac::StoreLE32(e, 0);
                break;
            default: return;
        }
    }
}

}  // namespace

// ---- constructors

bool NewRealArrayValue(LangValue& value) { return NewArrayBlock(value, kKindRealArray, 8, 0); }
// Integer elements take 2 bytes, so 4 bytes hold elements 0 and 1: the first append needs (1 + 1)
// * 2 = 4 and does not resize the block.
bool NewIntegerArrayValue(LangValue& value) { return NewArrayBlock(value, kKindIntegerArray, 4, 0); }
bool NewLongArrayValue(LangValue& value) { return NewArrayBlock(value, kKindLongintArray, 4, 0); }
bool NewDateArrayValue(LangValue& value) { return NewArrayBlock(value, kKindDateArray, 6, 0); }
bool NewTextArrayValue(LangValue& value) { return NewArrayBlock(value, kKindTextArray, kTextElementSize, 0); }
bool NewPictureArrayValue(LangValue& value) { return NewArrayBlock(value, kKindPictureArray, 4, 0); }
bool NewPointerArrayValue(LangValue& value) { return NewArrayBlock(value, kKindPointerArray, kPointerRecordSize, 0); }
bool NewStringArrayValue(LangValue& value, int16_t elementSize) {
    // Below 2 there is no room for a character after the length byte, and HelperStringSize would
    // refuse such a block later. The same limits apply in both places.
    if (elementSize < 2 || elementSize > kHelperMaxStringElement) {
        value.MakeUndefined();
        return false;
    }
    return NewArrayBlock(value, kKindStringArray, elementSize + kStringArrayHeader, elementSize);
}
// Two bytes hold bits 0 to 15, of which bit 0 is element 0.
bool NewBooleanArrayValue(LangValue& value) { return NewArrayBlock(value, kKindBooleanArray, 2, 0); }

// The element size matters to string arrays alone. A two-dimensional array is not built here and
// takes the default branch, although deletion handles that kind.
bool NewArrayValueOfKind(LangValue& value, uint8_t kind, int16_t elementSize) {
    value.MakeUndefined();
    switch (kind) {
        case kKindRealArray: return NewRealArrayValue(value);
        case kKindIntegerArray: return NewIntegerArrayValue(value);
        case kKindLongintArray: return NewLongArrayValue(value);
        case kKindDateArray: return NewDateArrayValue(value);
        case kKindTextArray: return NewTextArrayValue(value);
        case kKindPictureArray: return NewPictureArrayValue(value);
        case kKindPointerArray: return NewPointerArrayValue(value);
        case kKindStringArray: return NewStringArrayValue(value, elementSize);
        case kKindBooleanArray: return NewBooleanArrayValue(value);
        default: return false;
    }
}

// ---- appending

bool AppendTextToArray(LangValue& array, const uint8_t* pascal) {
    if (array.Kind() == kKindStringArray) return AppendStringElement(array, pascal);
    if (array.Kind() != kKindTextArray) return false;
    // A text that cannot be copied is not appended as an empty one.
    bool failed = false;
    const Handle chars = HelperCopyBytes(pascal + 1, pascal[0], &failed);
    return !failed && AppendTextElement(array, chars);
}

// For a string array the characters are first copied to a local Pascal string, because the block's
// growth may move the source handle. A text array gets its own copy, and the caller keeps the
// original.
bool AppendTextHandleToArray(LangValue& array, Handle text) {
    if (array.Kind() == kKindStringArray) {
        uint8_t pascal[256];
        PascalOfHandle(text, pascal);
        return AppendStringElement(array, pascal);
    }
    if (array.Kind() != kKindTextArray) return false;
    bool failed = false;
    const Handle chars = HelperCopyHandle(text, &failed);
    return !failed && AppendTextElement(array, chars);
}

// Together with the integer, real and boolean appenders this converts between numeric kinds. It
// calls an appender just for the kind that one stores directly, so the mutual calls end after one
// step back.
bool AppendNumberToArray(LangValue& array, int32_t number) {
    switch (array.Kind()) {
        case kKindLongintArray: {
            uint8_t e[4];
            mac::StoreLE32(e, uint32_t(number));
            return AppendFixed(array, e, 4);
        }
        case kKindRealArray: return AppendRealToArray(array, double(number));
        // Keeps the low 16 bits, so 70000 is stored as 70000 - 65536 = 4464.
        case kKindIntegerArray: return AppendIntegerToArray(array, int16_t(uint16_t(uint32_t(number))));
        case kKindBooleanArray: return AppendBooleanToArray(array, number != 0);
        default: return false;
    }
}

bool AppendIntegerToArray(LangValue& array, int16_t number) {
    if (array.Kind() != kKindIntegerArray) return AppendNumberToArray(array, number);
    uint8_t e[2];
    mac::StoreLE16(e, uint16_t(number));
    return AppendFixed(array, e, 2);
}

bool AppendRealToArray(LangValue& array, double number) {
    // Truncated and clamped before it goes on, so 2.9 is appended to a longint array as 2; an
    // integer array then also keeps just the low 16 bits.
    if (array.Kind() != kKindRealArray) return AppendNumberToArray(array, TruncatedReal(number));
    // The double is copied in the machine's own byte order, and the readers copy it back the same
    // way; the integer kinds go through explicit little-endian stores.
    return AppendFixed(array, &number, 8);
}

// Layout of a date element: day, month and year as 16-bit values at offsets 0, 2 and 4, the same
// order GetDateArrayElement reads.
bool AppendDateToArray(LangValue& array, const DateRecord& date) {
    if (array.Kind() != kKindDateArray) return false;
    uint8_t e[6];
    mac::StoreLE16(e, uint16_t(date.day));
    mac::StoreLE16(e + 2, uint16_t(date.month));
    mac::StoreLE16(e + 4, uint16_t(date.year));
    return AppendFixed(array, e, 6);
}

bool AppendPictureToArray(LangValue& array, Handle picture) {
    if (array.Kind() != kKindPictureArray) return false;
    bool failed = false;
    // The copy comes first, so running out of memory here leaves the array untouched. An empty
    // picture is a null handle and not a failure.
    const Handle copy = HelperCopyHandle(picture, &failed);
    if (failed) return false;
    uint8_t e[4];
    mac::StoreLE32(e, copy);
    if (AppendFixed(array, e, 4)) return true;
    // The block did not grow, so no element took the copy over and it has to be freed here.
    HelperDispose(copy);
    return false;
}

bool AppendPointerToArray(LangValue& array, const LangValue& pointer) {
    if (array.Kind() != kKindPointerArray) return false;
    // Starts as zeros, so a value that is no pointer, or a record shorter than the element, leaves
    // the remaining bytes zero.
    uint8_t record[kPointerRecordSize] = {};
    if (pointer.Kind() == kKindPointer) {
        const Handle h = pointer.HandleAt(kOffPayload);
        const int32_t bytes = std::min(HelperBytes(h), kPointerRecordSize);
        if (bytes > 0) std::memcpy(record, mac::HandleData(h), size_t(bytes));
    }
    return AppendFixed(array, record, kPointerRecordSize);
}

bool AppendBooleanToArray(LangValue& array, bool on) {
    if (array.Kind() != kKindBooleanArray) return AppendNumberToArray(array, on ? 1 : 0);
    uint8_t* bits = GrowByOne(array);
    if (bits == nullptr) return false;
    // The count has not been raised yet, so the new element's bit is count + 1: the first append
    // to an empty array writes bit 1.
    const uint32_t n = uint32_t(HelperCount(array)) + 1;
    if (on)
        mac::SetBitLsbFirst(bits, n);
    else
        mac::ClearBitLsbFirst(bits, n);
    CountOneMore(array);
    return true;
}

// Picks the appender by the value's kind; that appender then decides whether the array can take
// it. An alpha value offered to a real array therefore answers false, while a boolean goes into
// any of the four numeric and boolean kinds as 1 or 0.
bool AppendValueToArray(LangValue& array, const LangValue& value) {
    switch (value.Kind()) {
        case kKindAlpha: return AppendTextToArray(array, value.bytes + kOffPayload);
        case kKindString: {
            uint8_t pascal[256];
            // The text is limited to the variable's own capacity, at most 255, before the array's
            // element width limits it again.
            CutPascal(value.bytes + kOffStringText, std::min<int32_t>(value.U16(kOffStringCapacity), 255), pascal);
            return AppendTextToArray(array, pascal);
        }
        case kKindReal: return AppendRealToArray(array, value.Real(kOffPayload));
        case kKindText: return AppendTextHandleToArray(array, value.HandleAt(kOffTextHandle));
        case kKindDate: {
            DateRecord date;
            date.day = value.I16(kOffDateDay);
            date.month = value.I16(kOffDateMonth);
            date.year = value.I16(kOffDateYear);
            return AppendDateToArray(array, date);
        }
        case kKindBoolean: return AppendNumberToArray(array, value.U8(kOffPayload) != 0 ? 1 : 0);
        case kKindInteger: return AppendNumberToArray(array, value.I16(kOffPayload));
        case kKindLongint:
        case kKindTime: return AppendNumberToArray(array, value.I32(kOffPayload));
        case kKindPicture:
        case kKindBlob: return AppendPictureToArray(array, value.HandleAt(kOffBlockHandle));
        case kKindPointer: return AppendPointerToArray(array, value);
        default: return false;
    }
}

// ---- setting

void SetArrayElementNumber(LangValue& array, int32_t index, int32_t number) {
    // Tested apart from HelperElementAt, which would accept an index past the count if the block
    // has spare room.
    if (index < 0 || index > HelperCount(array)) return;
    uint8_t* e = HelperElementAt(array, index);
    if (e == nullptr) return;
    switch (array.Kind()) {
        case kKindRealArray: {
            const double d = number;
            std::memcpy(e, &d, 8);
            break;
        }
        // Keeps the low 16 bits, as the appender does: 70000 becomes 4464.
        case kKindIntegerArray: mac::StoreLE16(e, uint16_t(uint32_t(number))); break;
        case kKindLongintArray: mac::StoreLE32(e, uint32_t(number)); break;
        default: break;
    }
}

// A string element is overwritten in place and needs no allocation, while a text element gets a
// new handle. InRange tests the kind, so the first test that fails simply leads to the other one.
void SetTextArrayElement(LangValue& array, int32_t index, const uint8_t* pascal) {
    if (uint8_t* e = InRange(array, index, kKindStringArray)) {
        StoreStringElement(e, HelperStringSize(HelperBlock(array)), pascal);
        return;
    }
    if (InRange(array, index, kKindTextArray) == nullptr) return;
    bool failed = false;
    const Handle fresh = HelperCopyBytes(pascal + 1, pascal[0], &failed);
    ReplaceElementHandle(array, index, 2, fresh);
}

void SetTextArrayElementFromHandle(LangValue& array, int32_t index, Handle text) {
    if (uint8_t* e = InRange(array, index, kKindStringArray)) {
        uint8_t pascal[256];
        // Nothing between InRange and the store allocates, so the address e found above is still
        // good.
        PascalOfHandle(text, pascal);
        StoreStringElement(e, HelperStringSize(HelperBlock(array)), pascal);
        return;
    }
    if (InRange(array, index, kKindTextArray) == nullptr) return;
    bool failed = false;
    // The copy is complete before the old handle is freed, so an element may be set from its own
    // text.
    const Handle fresh = HelperCopyHandle(text, &failed);
    ReplaceElementHandle(array, index, 2, fresh);
}

void SetPictureArrayElement(LangValue& array, int32_t index, Handle picture) {
    if (InRange(array, index, kKindPictureArray) == nullptr) return;
    bool failed = false;
    const Handle fresh = HelperCopyHandle(picture, &failed);
    ReplaceElementHandle(array, index, 0, fresh);
}

// ---- reading

int32_t GetArrayValueSize(const LangValue& value) {
    const uint8_t k = value.Kind();
    // 29 is no array the runtime makes but counts as one here.
    if (IsArrayKind(k) || k == 29) return HelperCount(value);
    return -1;
}

// Callers must give out room for maximum + 1 bytes. A negative maximum is clamped to 0 and yields
// an empty string.
void GetArrayElementText(const LangValue& array, int32_t index, uint8_t* out, int16_t maximum) {
    if (array.Kind() == kKindStringArray) {
        GetStringArrayElement(array, index, out, maximum);
        return;
    }
    out[0] = 0;
    if (array.Kind() != kKindTextArray) return;
    int32_t length = 0;
    const uint8_t* chars = ElementCharacters(array, index, &length);
    uint8_t text[256];
    text[0] = uint8_t(std::min(length, 255));
    // The characters pointer may be null when the length is 0, so the copy is skipped then.
    if (text[0] > 0) std::memcpy(text + 1, chars, text[0]);
    TruncatePString(text, uint8_t(std::clamp<int16_t>(maximum, 0, 255)));
    std::memcpy(out, text, size_t(text[0]) + 1);
}

// Unlike GetArrayElementText it answers an empty string for a text array.
void GetStringArrayElement(const LangValue& array, int32_t index, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (array.Kind() != kKindStringArray) return;
    int32_t length = 0;
    const uint8_t* chars = ElementCharacters(array, index, &length);
    uint8_t text[256];
    text[0] = uint8_t(std::clamp(length, 0, 255));
    if (text[0] > 0) std::memcpy(text + 1, chars, text[0]);
    TruncatePString(text, uint8_t(std::clamp<int16_t>(maximum, 0, 255)));
    std::memcpy(out, text, size_t(text[0]) + 1);
}

int32_t GetArrayElementNumber(const LangValue& array, int32_t index) {
    if (index < 0 || index > HelperCount(array)) return 0;
    const uint8_t* e = HelperElementAt(array, index);
    if (e == nullptr) return 0;
    switch (array.Kind()) {
        case kKindLongintArray: return int32_t(mac::LoadLE32(e));
        case kKindRealArray: {
            double d;
            std::memcpy(&d, e, 8);
            // Goes through TruncatedReal, so a stored 3e9 reads as 2147483647 and a NaN as 0.
            return TruncatedReal(d);
        }
        case kKindIntegerArray: return int16_t(mac::LoadLE16(e));
        default: return 0;
    }
}

double GetArrayElementReal(const LangValue& array, int32_t index) {
    // Integer and longint elements are read as numbers and widened, which a double does exactly;
    // kinds without a numeric reader give 0.
    if (array.Kind() != kKindRealArray) return GetArrayElementNumber(array, index);
    const uint8_t* e = InRange(array, index, kKindRealArray);
    if (e == nullptr) return 0;
    double d;
    std::memcpy(&d, e, 8);
    return d;
}

int16_t GetIntegerArrayElement(const LangValue& array, int32_t index) {
    const uint8_t* e = InRange(array, index, kKindIntegerArray);
    return e != nullptr ? int16_t(mac::LoadLE16(e)) : 0;
}

bool GetBooleanArrayElement(const LangValue& array, int32_t index) {
    const uint8_t* bits = InRange(array, index, kKindBooleanArray);
    return bits != nullptr && mac::TestBitLsbFirst(bits, uint32_t(index));
}

void GetDateArrayElement(const LangValue& array, int32_t index, DateRecord* out) {
    const uint8_t* e = InRange(array, index, kKindDateArray);
    if (e == nullptr) return;
    out->day = int16_t(mac::LoadLE16(e));
    out->month = int16_t(mac::LoadLE16(e + 2));
    out->year = int16_t(mac::LoadLE16(e + 4));
}

// The caller owns text and must pass an existing handle; a null or invalid one is left alone. The
// length is found first to size the handle, and the characters are copied in a second step.
void GetArrayElementTextHandle(const LangValue& array, int32_t index, Handle text) {
    if (text == 0 || !mac::IsValidHandle(text)) return;
    int32_t length = 0;
    const bool textKind = array.Kind() == kKindTextArray || array.Kind() == kKindStringArray;
    if (textKind) ElementCharacters(array, index, &length);
    SetHandleSizeNoReserve(text, length);
    if (length == 0 || LastToolboxError() != 0) {
        // The resize failed, so the handle is emptied instead of keeping its old contents, which
        // would pass for the element's text.
        if (length != 0) SetHandleSizeNoReserve(text, 0);
        return;
    }
    // The characters are found again: the resize may have moved any block.
    const uint8_t* chars = ElementCharacters(array, index, &length);
    std::memcpy(mac::HandleData(text), chars, size_t(length));
}

// ---- searching

int32_t FindTextInArray(const LangValue& array, const uint8_t* pascal, int32_t start) {
    if (array.Kind() != kKindTextArray && array.Kind() != kKindStringArray) return -1;
    for (int32_t i = SearchFrom(start); i <= HelperCount(array); ++i) {
        int32_t length = 0;
        const uint8_t* chars = ElementCharacters(array, i, &length);
        // An empty element also has null characters, so the block is asked separately: the search
        // goes past empty elements but stops where the block ends. An empty search text finds the
        // first empty element.
        if (HelperElementAt(array, i) == nullptr) break;
        if (SameText(chars, length, pascal + 1, pascal[0])) return i;
    }
    return -1;
}

// The search runs in the array's own number type. Each redirection goes to the function that scans
// that kind itself, so the calls do not go round in circles.
int32_t FindLongInArray(const LangValue& array, int32_t number, int32_t start) {
    if (array.Kind() == kKindRealArray) return FindRealInArray(array, double(number), start);
    // The number is reduced to 16 bits as on appending, so searching for 70000 finds an element
    // holding 4464.
    if (array.Kind() == kKindIntegerArray) return FindIntegerInArray(array, int16_t(uint16_t(uint32_t(number))), start);
    if (array.Kind() != kKindLongintArray) return -1;
    for (int32_t i = SearchFrom(start); i <= HelperCount(array); ++i) {
        const uint8_t* e = HelperElementAt(array, i);
        if (e == nullptr) break;
        if (int32_t(mac::LoadLE32(e)) == number) return i;
    }
    return -1;
}

int32_t FindIntegerInArray(const LangValue& array, int16_t number, int32_t start) {
    if (array.Kind() == kKindRealArray) return FindRealInArray(array, double(number), start);
    if (array.Kind() == kKindLongintArray) return FindLongInArray(array, number, start);
    if (array.Kind() != kKindIntegerArray) return -1;
    for (int32_t i = SearchFrom(start); i <= HelperCount(array); ++i) {
        const uint8_t* e = HelperElementAt(array, i);
        if (e == nullptr) break;
        if (int16_t(mac::LoadLE16(e)) == number) return i;
    }
    return -1;
}

int32_t FindRealInArray(const LangValue& array, double number, int32_t start) {
    if (array.Kind() == kKindIntegerArray)
        return FindIntegerInArray(array, int16_t(uint16_t(uint32_t(TruncatedReal(number)))), start);
    // The fraction is dropped first, so 2.7 finds an element holding 2 in a longint array.
    if (array.Kind() == kKindLongintArray) return FindLongInArray(array, TruncatedReal(number), start);
    if (array.Kind() != kKindRealArray) return -1;
    for (int32_t i = SearchFrom(start); i <= HelperCount(array); ++i) {
        const uint8_t* e = HelperElementAt(array, i);
        if (e == nullptr) break;
        double d;
        std::memcpy(&d, e, 8);
        // An exact comparison without tolerance; a NaN equals nothing, so it is not found.
        if (d == number) return i;
    }
    return -1;
}

// ---- deleting

bool DeleteArrayElements(LangValue& array, int32_t from, int32_t count) {
    if (!HandledKind(array.Kind()) || HelperBlock(array) == 0) return false;
    const int32_t total = HelperCount(array);
    if (from > total) return true;
    // The count is not reduced when from is raised: from 0 with count 3 deletes elements 1 to 3.
    from = std::max(from, 1);
    // Limits the count to what lies between from and the end; 64 bits keep the subtraction from
    // overflowing.
    count = int32_t(std::min<int64_t>(count, int64_t(total) - from + 1));
    if (count <= 0) return true;
    const int32_t remaining = total - count;
    if (array.Kind() == kKindBooleanArray) {
        // Asking for the last bit proves the block covers the whole array, so the loop can test
        // and set bits without further checks.
        uint8_t* bits = HelperElementAt(array, total);
        if (bits == nullptr) return false;
        // Runs upwards, so each bit is read from its higher position before the loop overwrites
        // that position.
        for (int32_t i = from; i <= remaining; ++i) {
            if (mac::TestBitLsbFirst(bits, uint32_t(i + count)))
                mac::SetBitLsbFirst(bits, uint32_t(i));
            else
                mac::ClearBitLsbFirst(bits, uint32_t(i));
        }
    } else {
        if (HelperElementAt(array, total) == nullptr) return false;  // a block shorter than its count
        // Has to come before the move, which overwrites the handles of the deleted elements and
        // would leave nothing to free them by.
        ReleaseElements(array, from, from + count - 1);
        const int32_t width = HelperWidth(array);
        // Taken after the release, since disposing and clearing may have moved the block. Element
        // 0 lies behind the string header, so offsets from here are plain multiples of the width.
        uint8_t* base = HelperElementAt(array, 0);
        // The elements after the deleted run: with total 5, from 2 and count 2 this is 5 - 4 + 1 =
        // 2. Deleting up to the end gives 0 and nothing is copied.
        const size_t moved = size_t(total - (from + count) + 1) * size_t(width);
        const size_t bytes = size_t(total + 1) * size_t(width);
        CopyBytesForward(std::span<const uint8_t>(base, bytes).subspan(size_t(from + count) * size_t(width)),
                         std::span<uint8_t>(base, bytes).subspan(size_t(from) * size_t(width)), int32_t(moved));
    }
    // The elements have moved: the count follows them whatever the resize
    // answers, and a block left larger is still a sound one.
    array.SetI32(kOffArrayCount, remaining);
    // A current element that no longer exists falls back to 0; one still within the count keeps
    // its number, even if another element has moved there.
    if (array.I16(kOffArrayCurrent) > remaining) array.SetI16(kOffArrayCurrent, 0);
    SetHandleSizeNoReserve(HelperBlock(array), int32_t(HelperBlockSize(array, remaining)));
    return LastToolboxError() == 0;
}

// ---- byte-level helpers

void CopyBytesForward(std::span<const uint8_t> source, std::span<uint8_t> destination, int32_t count) {
    const size_t n = std::min({size_t(std::max(count, 0)), source.size(), destination.size()});
    for (size_t i = 0; i < n; ++i) destination[i] = source[i];
}

void CopyWordsForward(std::span<const uint8_t> source, std::span<uint8_t> destination, int32_t count) {
    // The count is in 16-bit words, and an odd last byte of a span is left out: a 5-byte span
    // gives 2 words.
    const size_t n = std::min({size_t(std::max(count, 0)), source.size() / 2, destination.size() / 2});
    for (size_t i = 0; i < n; ++i) {
        // Both bytes are read before either is written, so a word stays whole even if its source
        // and destination overlap by one byte.
        const uint8_t lo = source[2 * i], hi = source[2 * i + 1];
        destination[2 * i] = lo;
        destination[2 * i + 1] = hi;
    }
}

bool AllBytesZero(std::span<const uint8_t> block, int16_t count) {
    // A count larger than the block tests what is there, and a negative one tests nothing and so
    // answers true.
    const size_t n = std::min(size_t(std::max<int16_t>(count, 0)), block.size());
    return std::all_of(block.begin(), block.begin() + ptrdiff_t(n), [](uint8_t b) { return b == 0; });
}

bool AllLongsZero(std::span<const uint8_t> block, int16_t count) {
    // Widened to size_t before the multiplication by 4, then limited to the block; a word is zero
    // exactly when its four bytes are, so bytes are tested.
    const size_t n = std::min(size_t(std::max<int16_t>(count, 0)) * 4, block.size());
    return std::all_of(block.begin(), block.begin() + ptrdiff_t(n), [](uint8_t b) { return b == 0; });
}

// The buffer may need 257 bytes: the length byte, 255 characters and the zero. A longer source is
// cut at byte 255 without regard to character boundaries.
void CStringToPString(const char* source, uint8_t* out) {
    const size_t n = std::min<size_t>(std::strlen(source), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, source, n);
    out[n + 1] = 0;
}

// The buffer needs one byte more than the string's length, at most 256. A zero byte among the
// characters is copied too and ends the C string early for its readers.
void PStringToCString(const uint8_t* source, char* out) {
    std::memcpy(out, source + 1, source[0]);
    out[source[0]] = 0;
}

}  // namespace lang
