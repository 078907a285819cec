// Array values: sizing, element reads and writes with their run-time
// errors, the search, declared arrays of compiled code and result arrays.
//
// Every element is reached through ElementAt, which checks the position
// against the block's real size, so a damaged array head can never make a
// read or write leave its block.
#include "language/values/ArrayValues.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/intl/NumberRoutines.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {
namespace {

constexpr uint8_t kKindRefused = 0xFF;
constexpr uint8_t kKindUnsized = 12;  // exempt from the compiled-mode kind check
constexpr int32_t kMaxStringElementSize = 256;

int32_t Count(const LangValue& a) { return a.I32(kOffArrayCount); }
Handle Block(const LangValue& a) { return a.HandleAt(kOffArrayBlock); }
int32_t BlockBytes(Handle h) { return h != 0 && mac::IsValidHandle(h) ? mac::GetHandleSize(h) : 0; }

void DisposeBlockIfAny(Handle h) {
    if (h != 0 && mac::IsValidHandle(h)) mac::DisposeHandle(h);
}

// The element size a string array's block declares; 0 when it cannot hold one.
int32_t StringElementSize(Handle block) {
    if (BlockBytes(block) < kStringArrayHeader) return 0;
    const int16_t s = int16_t(mac::LoadLE16(mac::HandleData(block)));
    return s >= 2 && s <= kMaxStringElementSize ? s : 0;
}

// Address of element i of an array, or null when the block does not hold
// it (booleans: the byte holding bit i).
uint8_t* ElementAt(const LangValue& a, int32_t i) {
    const Handle block = Block(a);
    const int32_t size = BlockBytes(block);
    if (i < 0 || size == 0) return nullptr;
    int64_t offset = 0, width = 0;
    switch (a.Kind()) {
        case kKindBooleanArray:
            offset = i / 8;
            width = 1;
            break;
        case kKindStringArray:
            width = StringElementSize(block);
            if (width == 0) return nullptr;
            offset = kStringArrayHeader + width * int64_t(i);
            break;
        default:
            width = ArrayElementSize(a.Kind());
            if (width == 0) return nullptr;
            offset = width * int64_t(i);
            break;
    }
    if (offset + width > size) return nullptr;
    return mac::HandleData(block) + offset;
}

// Bit i of a boolean array in the byte that holds it.
bool TestBitAt(const uint8_t* byte, int32_t i) { return mac::TestBitLsbFirst(byte, uint32_t(i & 7)); }
void SetBitAt(uint8_t* byte, int32_t i, bool on) {
    if (on)
        mac::SetBitLsbFirst(byte, uint32_t(i & 7));
    else
        mac::ClearBitLsbFirst(byte, uint32_t(i & 7));
}

// A byte copy of a handle without the reserve; null for none, empty or failure.
Handle CopyOfHandle(Handle source, int32_t bytes) {
    if (source == 0 || !mac::IsValidHandle(source)) return 0;
    bytes = std::min(bytes, mac::GetHandleSize(source));
    if (bytes <= 0) return 0;
    const Handle copy = NewHandleNoReserve(bytes);
    if (copy != 0) std::memcpy(mac::HandleData(copy), mac::HandleData(source), size_t(bytes));
    return copy;
}

Handle HandleOfBytes(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return 0;
    const Handle h = NewHandleNoReserve(count);
    if (h != 0) std::memcpy(mac::HandleData(h), bytes, size_t(count));
    return h;
}

int64_t PayloadInt64(const LangValue& v) {
    int64_t n;
    std::memcpy(&n, v.bytes + kOffPayload, 8);
    return n;
}
void SetInt64(uint8_t* p, int64_t n) { std::memcpy(p, &n, 8); }
int64_t RoundedReal(double d) { return RoundRealToInt64(&d); }

// out, made undefined just before, as an empty value of the kind: the element reads, whose
// value GetArrayElement has just cleared whole, are not made to clear it again.
void StartUndefinedValue(LangValue& out, uint8_t kind) {
    assert(out.Kind() == kKindUndefined);
    std::memset(out.bytes + kOffPayload, 0, kValueHeadSize - kOffPayload);
    out.SetKind(kind);
}

// out as an empty value of the kind (its head's payload zeroed).
void StartValue(LangValue& out, uint8_t kind) {
    out.MakeUndefined();
    StartUndefinedValue(out, kind);
}

bool IsLongLike(uint8_t k) { return k == kKindLongint || k == kKindTime; }

// ---- sizing ----

uint8_t KindForRequest(uint8_t requested, uint8_t current, int16_t stringLength) {
    switch (requested) {
        // An existing string array asked for 0, 2 or 21 stays one.
        case 0:
        case 21:
            if (current == kKindStringArray) return kKindStringArray;
            [[fallthrough]];
        case 24: return stringLength > 0 && current != kKindTextArray ? kKindStringArray : kKindTextArray;
        case 2: return current == kKindStringArray ? kKindStringArray : kKindTextArray;
        case 18: return kKindTextArray;
        case 1:
        case 14: return kKindRealArray;
        case 3:
        case 10:
        case 19:
        case 30:
        case 31: return kKindPictureArray;
        case 4:
        case 17: return kKindDateArray;
        case 6:
        case 22: return kKindBooleanArray;
        case 8:
        case 15: return kKindIntegerArray;
        case 9:
        case 11:
        case 16: return kKindLongintArray;
        case 20:
        case 23: return kKindPointerArray;
        case 25:
        case 26: return kKindInt64Array;
        case 32: return kKindTimeArray;
        default: return kKindRefused;
    }
}

int64_t BlockSizeFor(uint8_t kind, int32_t count, int32_t stringSize) {
    if (kind == kKindBooleanArray) return BooleanBlockSize(count);
    if (kind == kKindStringArray) return (int64_t(count) + 1) * stringSize + kStringArrayHeader;
    return (int64_t(count) + 1) * ArrayElementSize(kind);
}

void FreeElements(const LangValue& a, int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; ++i) {
        uint8_t* e = ElementAt(a, i);
        if (e == nullptr) return;
        switch (a.Kind()) {
            case kKindTextArray:
                DisposeBlockIfAny(Handle(mac::LoadLE32(e + 2)));
                std::memset(e, 0, kTextElementSize);
                break;
            case kKindPictureArray:
            case kKindBlobArray:
                DisposeBlockIfAny(Handle(mac::LoadLE32(e)));
                mac::StoreLE32(e, 0);
                break;
            case kKindArray2D: {
                LangValue row = UndefinedValue();
                std::memcpy(row.bytes, e, kValueHeadSize);
                ClearValue(row);
                std::memcpy(ElementAt(a, i), row.bytes, kValueHeadSize);
                break;
            }
            default: return;
        }
    }
}

void MakeRowsUndefined(const LangValue& a, int32_t from, int32_t to) {
    const LangValue undefinedRow = UndefinedValue();
    for (int32_t i = from; i <= to; ++i) {
        if (uint8_t* e = ElementAt(a, i)) std::memcpy(e, undefinedRow.bytes, kValueHeadSize);
    }
}

bool FailSizing(bool quiet, OSErr err) {
    if (!quiet) ReportActionError(kActionMemory, err != 0 ? err : mac::memFullErr);
    return false;
}

bool RebuildArray(LangValue& a, uint8_t kind, int32_t count, int32_t stringSize, int64_t bytes, bool quiet) {
    ClearValue(a);
    a.SetI16(kOffArrayCurrent, 0);
    const Handle block = bytes <= mac::kMaxBlockSize ? NewHandleNoReserve(int32_t(bytes)) : 0;
    if (block == 0) return FailSizing(quiet, OSErr(LastToolboxError()));
    std::memset(mac::HandleData(block), 0, size_t(bytes));
    if (kind == kKindStringArray) mac::StoreLE16(mac::HandleData(block), uint16_t(stringSize));
    a.SetHandleAt(kOffArrayBlock, block);
    a.SetI32(kOffArrayCount, count);
    a.SetKind(kind);
    return true;
}

bool ResizeInPlace(LangValue& a, int32_t count, int64_t bytes, bool quiet) {
    const Handle block = Block(a);
    const int32_t oldCount = Count(a);
    const int32_t oldBytes = BlockBytes(block);
    if (block == 0 || bytes > mac::kMaxBlockSize) return FailSizing(quiet, mac::memFullErr);
    if (count < oldCount) FreeElements(a, count + 1, oldCount);
    SetHandleSizeNoReserve(block, int32_t(bytes));
    if (const OSErr err = OSErr(LastToolboxError()); err != mac::noErr) return FailSizing(quiet, err);
    if (bytes > oldBytes) std::memset(mac::HandleData(block) + oldBytes, 0, size_t(bytes - oldBytes));
    if (a.Kind() == kKindBooleanArray) {
        for (int32_t i = oldCount + 1; i <= count; ++i) {
            if (uint8_t* e = ElementAt(a, i)) SetBitAt(e, i, false);
        }
    } else if (a.Kind() == kKindArray2D) {
        MakeRowsUndefined(a, oldCount + 1, count);
    } else {
        // Bytes of a block that already held more than its count are zeroed too.
        const int32_t width = a.Kind() == kKindStringArray ? StringElementSize(block) : ArrayElementSize(a.Kind());
        for (int32_t i = oldCount + 1; i <= count; ++i) {
            if (uint8_t* e = ElementAt(a, i)) std::memset(e, 0, size_t(width));
        }
    }
    a.SetI32(kOffArrayCount, count);
    if (a.I16(kOffArrayCurrent) > count) a.SetI16(kOffArrayCurrent, 0);
    return true;
}

// ---- element reads ----

void ReadRowElement(const LangValue& a, int32_t index, int32_t second, bool copy, LangValue& out) {
    mac::HandleLock lock(Block(a));
    LangValue row = UndefinedValue();
    std::memcpy(row.bytes, ElementAt(a, index), kValueHeadSize);
    if (IsArrayKind(row.Kind()) && second != kWholeVariable) {
        GetArrayElement(row, second, kWholeVariable, copy, out);
    } else if (IsArrayKind(row.Kind()) || !copy) {
        CopyValueShallow(row, out);
    } else {
        DuplicateValue(row, out);
    }
}

void ReadTextElement(const uint8_t* e, bool copy, LangValue& out) {
    const Handle h = Handle(mac::LoadLE32(e + 2));
    const int32_t length = std::min<int32_t>(mac::LoadLE16(e), BlockBytes(h));
    StartUndefinedValue(out, kKindText);
    if (h == 0 || !mac::IsValidHandle(h)) {
        out.SetHandleAt(kOffTextHandle, copy ? NewHandleNoReserve(0) : 0);
        return;
    }
    const Handle held = copy ? CopyOfHandle(h, BlockBytes(h)) : h;
    if (held == 0) {
        out.SetHandleAt(kOffTextHandle, copy ? NewHandleNoReserve(0) : 0);
        return;
    }
    out.SetU16(kOffTextLength, uint16_t(length));
    out.SetHandleAt(kOffTextHandle, held);
}

void ReadHandleElement(const uint8_t* e, uint8_t kind, bool copy, LangValue& out) {
    const Handle h = Handle(mac::LoadLE32(e));
    StartUndefinedValue(out, kind);
    if (h == 0 || !mac::IsValidHandle(h)) return;
    const Handle held = copy ? CopyOfHandle(h, BlockBytes(h)) : h;
    if (held == 0) return;
    out.SetU32(kOffBlockSize, uint32_t(BlockBytes(held)));
    out.SetHandleAt(kOffBlockHandle, held);
}

void ReadStringElement(const LangValue& a, const uint8_t* e, bool copy, LangValue& out) {
    const int32_t width = StringElementSize(Block(a));
    uint8_t text[256];
    text[0] = uint8_t(std::min<int32_t>({e[0], width - 1, 255}));
    std::memcpy(text + 1, e + 1, text[0]);
    if (copy) {
        SetValueToText(text, out);
        return;
    }
    SetValueToString(out, uint8_t(std::min(width, 255)), text);
}

void ReadBlobByte(const LangValue& blob, int32_t index, LangValue& out, bool outWasUndefined) {
    const Handle h = blob.HandleAt(kOffBlockHandle);
    const int64_t size = std::min<int64_t>(blob.U32(kOffBlockSize), BlockBytes(h));
    if (index >= 0 && index < size) {
        SetValueToLongint(out, mac::HandleData(h)[index]);
        return;
    }
    if (outWasUndefined) RaiseErrorInMethod(kErrIndexOutOfRange);
}

// ---- element writes ----

void Refuse(int16_t code) { RaiseErrorInMethod(code); }

// Number stored into a numeric element; false when the kind is not accepted.
bool StoreReal(uint8_t* e, const LangValue& v) {
    double d = 0;
    const uint8_t k = v.Kind();
    if (k == kKindReal)
        d = v.Real(kOffPayload);
    else if (IsLongLike(k))
        d = double(v.I32(kOffPayload));
    else if (k == kKindInt64)
        d = double(PayloadInt64(v));
    else
        return false;
    std::memcpy(e, &d, 8);
    return true;
}

bool StoreInteger(uint8_t* e, const LangValue& v) {
    int64_t n = 0;
    const uint8_t k = v.Kind();
    if (k == kKindInteger)
        n = v.I16(kOffPayload);
    else if (k == kKindReal)
        n = RoundedReal(v.Real(kOffPayload));
    else if (k == kKindLongint)
        n = v.I32(kOffPayload);
    else if (k == kKindInt64)
        n = PayloadInt64(v);
    else
        return false;
    mac::StoreLE16(e, uint16_t(uint64_t(n)));
    return true;
}

bool StoreLong(uint8_t* e, const LangValue& v) {
    int64_t n = 0;
    const uint8_t k = v.Kind();
    if (IsLongLike(k))
        n = v.I32(kOffPayload);
    else if (k == kKindReal)
        n = RoundedReal(v.Real(kOffPayload));
    else if (k == kKindInt64)
        n = PayloadInt64(v);
    else
        return false;
    mac::StoreLE32(e, uint32_t(uint64_t(n)));
    return true;
}

bool StoreInt64(uint8_t* e, const LangValue& v) {
    int64_t n = 0;
    const uint8_t k = v.Kind();
    if (k == kKindInt64)
        n = PayloadInt64(v);
    else if (IsLongLike(k))
        n = v.I32(kOffPayload);
    else if (k == kKindReal)
        n = RoundedReal(v.Real(kOffPayload));
    else
        return false;
    SetInt64(e, n);
    return true;
}

// The characters a text or string value holds (text: checked against its handle).
bool ValueCharacters(const LangValue& v, const uint8_t** chars, int32_t* length) {
    if (v.Kind() == kKindString) {
        *chars = v.bytes + kOffStringText + 1;
        *length = std::min<int32_t>(v.U8(kOffStringText), std::min<int32_t>(v.U16(kOffStringCapacity), 255));
        return true;
    }
    if (v.Kind() != kKindText) return false;
    const Handle h = v.HandleAt(kOffTextHandle);
    *length = std::min<int32_t>(v.U16(kOffTextLength), BlockBytes(h));
    *chars = *length > 0 ? mac::HandleData(h) : nullptr;
    return true;
}

// The old handle goes only once the new one is made: the value may share it.
void StoreTextElement(const LangValue& a, int32_t p, const LangValue& v) {
    Handle fresh = 0;
    int32_t length = 0;
    if (v.Kind() == kKindString) {
        const uint8_t* chars = nullptr;
        ValueCharacters(v, &chars, &length);
        fresh = HandleOfBytes(chars, length);
    } else {
        length = std::min<int32_t>(v.U16(kOffTextLength), BlockBytes(v.HandleAt(kOffTextHandle)));
        fresh = CopyOfHandle(v.HandleAt(kOffTextHandle), length);
    }
    if (fresh == 0) length = 0;
    uint8_t* e = ElementAt(a, p);
    DisposeBlockIfAny(Handle(mac::LoadLE32(e + 2)));
    mac::StoreLE16(e, uint16_t(length));
    mac::StoreLE32(e + 2, fresh);
}

void StoreHandleElement(const LangValue& a, int32_t p, const LangValue& v) {
    const uint32_t size = v.U32(kOffBlockSize);
    const Handle fresh =
        size > 0 ? CopyOfHandle(v.HandleAt(kOffBlockHandle), int32_t(std::min<uint32_t>(size, INT32_MAX))) : 0;
    uint8_t* e = ElementAt(a, p);
    DisposeBlockIfAny(Handle(mac::LoadLE32(e)));
    mac::StoreLE32(e, fresh);
}

void StorePointerElement(uint8_t* e, const LangValue& v) {
    const Handle h = v.HandleAt(kOffPayload);
    std::memset(e, 0, kPointerRecordSize);
    const int32_t bytes = std::min(BlockBytes(h), kPointerRecordSize);
    if (bytes > 0) std::memcpy(e, mac::HandleData(h), size_t(bytes));
}

void StoreStringElement(const LangValue& a, uint8_t* e, const LangValue& v) {
    const uint8_t* chars = nullptr;
    int32_t length = 0;
    ValueCharacters(v, &chars, &length);
    const int32_t width = StringElementSize(Block(a));
    uint8_t text[256];
    text[0] = uint8_t(std::min(length, 255));
    if (text[0] > 0) std::memcpy(text + 1, chars, text[0]);
    TruncateValueString(text, uint8_t(std::min(width - 1, 255)));
    std::memcpy(e, text, size_t(text[0]) + 1);
}

void StoreBlobByte(LangValue& blob, int32_t p, const LangValue& v) {
    const Handle h = blob.HandleAt(kOffBlockHandle);
    const int64_t size = std::min<int64_t>(blob.U32(kOffBlockSize), BlockBytes(h));
    if (h == 0 || p < 0 || p >= size) {
        Refuse(kErrIndexOutOfRange);
        return;
    }
    mac::HandleData(h)[p] = uint8_t(GetValueAsLong(v));
}

void StoreRow(LangValue& a, int32_t p, int32_t q, const LangValue& v) {
    mac::HandleLock lock(Block(a));
    LangValue row = UndefinedValue();
    std::memcpy(row.bytes, ElementAt(a, p), kValueHeadSize);
    const bool rowIsArray = IsArrayKind(row.Kind());
    if (IsArrayKind(v.Kind()) && q == kWholeVariable) {
        // The row takes over the value's block; its own block goes first.
        if (!rowIsArray || Block(row) != Block(v)) ClearValue(row);
        CopyValueShallow(v, row);
    } else if (q != kWholeVariable && (rowIsArray || IsArrayKind(v.Kind()))) {
        SetArrayElementAt(row, q, kWholeVariable, v);
    } else if (rowIsArray && !IndexedNameCompatibility()) {
        Refuse(kErrNotAnArray);
        return;
    } else {
        ClearValue(row);
        DuplicateValue(v, row);
    }
    std::memcpy(ElementAt(a, p), row.bytes, kValueHeadSize);
}

// Writes at p (q inside a row); assumes p addresses an existing element.
void StoreElement(LangValue& a, int32_t p, int32_t q, const LangValue& v) {
    uint8_t* e = ElementAt(a, p);
    const uint8_t k = v.Kind();
    bool accepted = true;
    switch (a.Kind()) {
        case kKindArray2D: StoreRow(a, p, q, v); return;
        case kKindRealArray: accepted = StoreReal(e, v); break;
        case kKindIntegerArray: accepted = StoreInteger(e, v); break;
        case kKindLongintArray:
        case kKindTimeArray: accepted = StoreLong(e, v); break;
        case kKindInt64Array: accepted = StoreInt64(e, v); break;
        case kKindDateArray:
            accepted = k == kKindDate;
            if (accepted) std::memcpy(e, v.bytes + kOffDateDay, 6);
            break;
        case kKindTextArray:
            accepted = k == kKindText || k == kKindString;
            if (accepted) StoreTextElement(a, p, v);
            break;
        case kKindPictureArray:
            accepted = k == kKindPicture;
            if (accepted) StoreHandleElement(a, p, v);
            break;
        case kKindBlobArray:
            accepted = k == kKindBlob;
            if (accepted) StoreHandleElement(a, p, v);
            break;
        case kKindPointerArray:
            accepted = k == kKindPointer;
            if (accepted) StorePointerElement(e, v);
            break;
        case kKindStringArray:
            accepted = k == kKindText || k == kKindString;
            if (accepted) StoreStringElement(a, e, v);
            break;
        case kKindBooleanArray:
            accepted = k == kKindBoolean;
            if (accepted) SetBitAt(e, p, v.U8(kOffPayload) != 0);
            break;
        default: return;
    }
    if (!accepted) Refuse(kErrWrongElementKind);
}

// ---- search ----

uint8_t KeyKindFor(uint8_t arrayKind) {
    switch (arrayKind) {
        case kKindRealArray: return kKindReal;
        case kKindIntegerArray:
        case kKindLongintArray: return kKindLongint;
        case kKindDateArray: return kKindDate;
        case kKindTextArray: return kKindText;
        case kKindPointerArray: return kKindPointer;
        case kKindStringArray: return kKindString;
        case kKindBooleanArray: return kKindBoolean;
        default: return kKindRefused;
    }
}

bool SameCharacters(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB) {
    if (lengthA <= 0 || lengthB <= 0) return lengthA <= 0 && lengthB <= 0;
    const int16_t la = int16_t(std::min<int32_t>(lengthA, INT16_MAX));
    const int16_t lb = int16_t(std::min<int32_t>(lengthB, INT16_MAX));
    return CompareTextBuffers(a, b, la, lb) == 0;
}

bool SamePointerRecords(const uint8_t* a, const uint8_t* b) {
    if (a[kOffPtrKind] != b[kOffPtrKind]) return false;
    if (a[kOffPtrKind] == 0) {
        if (mac::LoadLE16(a + kOffPtrField) != mac::LoadLE16(b + kOffPtrField) ||
            mac::LoadLE16(a + kOffPtrTable) != mac::LoadLE16(b + kOffPtrTable) ||
            mac::LoadLE16(a + kOffPtrDepth) != mac::LoadLE16(b + kOffPtrDepth))
            return false;
        const int32_t depth = std::clamp<int32_t>(int16_t(mac::LoadLE16(a + kOffPtrDepth)), 0, kMaxPtrPathDepth);
        return std::memcmp(a + kOffPtrPath, b + kOffPtrPath, size_t(depth) * 2) == 0;
    }
    if (a[kOffPtrSubKind] != b[kOffPtrSubKind]) return false;
    if (mac::LoadLE32(a + kOffPtrElement) != mac::LoadLE32(b + kOffPtrElement)) return false;
    const uint8_t* na = a + kOffPtrName;
    const uint8_t* nb = b + kOffPtrName;
    return SameCharacters(na + 1, std::min<int32_t>(na[0], kPtrNameSize - 1), nb + 1,
                          std::min<int32_t>(nb[0], kPtrNameSize - 1));
}

// The last element the block holds: elements past it match nothing, as
// ElementAt finds none for them. -1 when it holds none.
int64_t LastHeldElement(const LangValue& a) {
    const int32_t size = BlockBytes(Block(a));
    if (ElementAt(a, 0) == nullptr) return -1;
    switch (a.Kind()) {
        case kKindBooleanArray: return int64_t(size) * 8 - 1;
        case kKindStringArray: return (size - kStringArrayHeader) / StringElementSize(Block(a)) - 1;
        default: return size / ArrayElementSize(a.Kind()) - 1;
    }
}

// Positions from..last that match; the first, or with countOut the last
// and how many.
template <typename Matches>
int32_t ScanElements(int32_t from, int32_t last, int32_t* countOut, Matches matches) {
    int32_t found = -1;
    for (int32_t i = from; i <= last; ++i) {
        if (!matches(i)) continue;
        found = i;
        if (countOut == nullptr) break;
        ++*countOut;
    }
    return found;
}

// One loop for each kind, so that no element pays for the kind's choice.
int32_t ScanForKey(const LangValue& a, const LangValue& key, int32_t from, int32_t* countOut) {
    const int32_t last = int32_t(std::min<int64_t>(Count(a), LastHeldElement(a)));
    if (from > last) return -1;
    const uint8_t* base = ElementAt(a, 0);
    assert(base != nullptr);
    switch (a.Kind()) {
        case kKindRealArray: {
            constexpr size_t w = ArrayElementSize(kKindRealArray);
            const double k = key.Real(kOffPayload);
            const double epsilon = NumberTextState().realEpsilon;
            return ScanElements(from, last, countOut, [=](int32_t i) {
                double d;
                std::memcpy(&d, base + size_t(i) * w, 8);
                return std::fabs(k - d) <= epsilon;
            });
        }
        case kKindIntegerArray: {
            constexpr size_t w = ArrayElementSize(kKindIntegerArray);
            const int16_t k = int16_t(key.I32(kOffPayload));
            return ScanElements(from, last, countOut,
                                [=](int32_t i) { return int16_t(mac::LoadLE16(base + size_t(i) * w)) == k; });
        }
        case kKindLongintArray: {
            constexpr size_t w = ArrayElementSize(kKindLongintArray);
            const int32_t k = key.I32(kOffPayload);
            return ScanElements(from, last, countOut,
                                [=](int32_t i) { return int32_t(mac::LoadLE32(base + size_t(i) * w)) == k; });
        }
        case kKindDateArray: {
            constexpr size_t w = ArrayElementSize(kKindDateArray);
            DateRecord k;
            std::memcpy(&k, key.bytes + kOffDateDay, 6);
            return ScanElements(from, last, countOut, [&](int32_t i) {
                DateRecord d;
                std::memcpy(&d, base + size_t(i) * w, 6);
                return EqualDates(&d, &k);
            });
        }
        case kKindTextArray: {
            constexpr size_t w = ArrayElementSize(kKindTextArray);
            const uint8_t* chars = nullptr;
            int32_t keyLength = 0;
            ValueCharacters(key, &chars, &keyLength);
            return ScanElements(from, last, countOut, [=](int32_t i) {
                const Handle h = Handle(mac::LoadLE32(base + size_t(i) * w + 2));
                const int32_t length = BlockBytes(h);
                return SameCharacters(length > 0 ? mac::HandleData(h) : nullptr, length, chars, keyLength);
            });
        }
        case kKindStringArray: {
            const size_t w = size_t(StringElementSize(Block(a)));
            const uint8_t* chars = nullptr;
            int32_t keyLength = 0;
            ValueCharacters(key, &chars, &keyLength);
            return ScanElements(from, last, countOut, [=](int32_t i) {
                const uint8_t* e = base + size_t(i) * w;
                return SameCharacters(e + 1, std::min<int32_t>(e[0], int32_t(w) - 1), chars, keyLength);
            });
        }
        case kKindPointerArray: {
            constexpr size_t w = ArrayElementSize(kKindPointerArray);
            uint8_t record[kPointerRecordSize] = {};
            const Handle h = key.HandleAt(kOffPayload);
            const int32_t bytes = std::min(BlockBytes(h), kPointerRecordSize);
            if (bytes > 0) std::memcpy(record, mac::HandleData(h), size_t(bytes));
            return ScanElements(from, last, countOut,
                                [&](int32_t i) { return SamePointerRecords(base + size_t(i) * w, record); });
        }
        case kKindBooleanArray: {
            const bool k = key.U8(kOffPayload) != 0;
            return ScanElements(from, last, countOut,
                                [=](int32_t i) { return TestBitAt(base + size_t(i) / 8, i) == k; });
        }
        default: return -1;
    }
}

// ---- result arrays ----

void EmptyArrayOfKind(LangValue& value, uint8_t kind) { ResizeArrayValue(value, kind, 0, false, 0, false); }

}  // namespace

bool ResizeArrayValue(LangValue& array, uint8_t requestedType, int32_t newCount, bool quiet, int16_t stringLength,
                      bool forceNew) {
    newCount = std::max(newCount, 0);
    const uint8_t current = array.Kind();
    const bool compiled = CompiledCodeLoaded();
    const uint8_t declared = array.U8(kOffUndefinedArrayKind);
    uint8_t kind = kKindRefused;
    int32_t stringSize = 0;
    if (compiled && current == kKindUndefined && declared >= kKindArray2D && declared <= kKindBooleanArray) {
        kind = declared;
        if (kind == kKindStringArray) stringSize = array.I16(kOffUndefinedElementSize);
    } else {
        const uint8_t asked = requestedType == kKindUndefined ? current : requestedType;
        if (asked == kKindUndefined) return false;
        kind = KindForRequest(asked, current, stringLength);
        if (kind == kKindRefused) return false;
        if (kind == kKindStringArray) {
            const bool keeps = current == kKindStringArray && (asked == 0 || asked == 2 || asked == 21);
            stringSize = keeps ? StringElementSize(Block(array)) : StringArrayElementSize(stringLength);
        }
        // Compiled code never changes an array's kind.
        if (compiled && current != kKindUnsized && IsArrayKind(current) &&
            (kind != current || (kind == kKindStringArray && stringSize != StringElementSize(Block(array))))) {
            if (!quiet) RaiseErrorInMethod(kErrCompiledArrayChange);
            return false;
        }
    }
    if (kind == kKindStringArray && (stringSize < 2 || stringSize > kMaxStringElementSize)) return false;
    const int64_t bytes = BlockSizeFor(kind, newCount, stringSize);
    const bool rebuild = forceNew || kind != current || Block(array) == 0 ||
                         (kind == kKindStringArray && stringSize != StringElementSize(Block(array)));
    if (rebuild) {
        if (!RebuildArray(array, kind, newCount, stringSize, bytes, quiet)) return false;
        if (kind == kKindArray2D) MakeRowsUndefined(array, 0, newCount);
        return true;
    }
    return ResizeInPlace(array, newCount, bytes, quiet);
}

bool MaterializeDeclaredArray(LangValue& value) {
    if (!CompiledCodeLoaded() || value.Kind() != kKindUndefined) return false;
    const uint8_t declared = value.U8(kOffUndefinedArrayKind);
    if (declared < kKindArray2D || declared > kKindBooleanArray) return false;
    int32_t bytes = 8;
    int32_t stringSize = 0;
    switch (declared) {
        case kKindArray2D: bytes = kValueHeadSize; break;
        case kKindTextArray: bytes = kTextElementSize; break;
        case kKindPictureArray: bytes = 4; break;
        case kKindPointerArray: bytes = kPointerRecordSize; break;
        case kKindStringArray:
            stringSize = value.I16(kOffUndefinedElementSize);
            if (stringSize < 2 || stringSize > kMaxStringElementSize) return false;
            bytes = kStringArrayHeader + stringSize;
            break;
        default: break;
    }
    const Handle block = NewHandleNoReserve(bytes);
    if (block == 0) return false;
    uint8_t* data = mac::HandleData(block);
    std::memset(data, 0, size_t(bytes));
    if (declared == kKindArray2D) std::memcpy(data, UndefinedValue().bytes, kValueHeadSize);
    if (declared == kKindStringArray) mac::StoreLE16(data, uint16_t(stringSize));
    value.MakeUndefined();
    value.SetKind(declared);
    value.SetI32(kOffArrayCount, 0);
    value.SetHandleAt(kOffArrayBlock, block);
    value.SetI16(kOffArrayCurrent, 0);
    return true;
}

void GetArrayElement(const LangValue& array, int32_t index, int32_t second, bool copy, LangValue& out) {
    const bool outWasUndefined = out.Kind() == kKindUndefined;
    if (array.Kind() == kKindBlob) {
        ReadBlobByte(array, index, out, outWasUndefined);
        return;
    }
    out.MakeUndefined();
    if (!IsArrayKind(array.Kind())) return;
    const uint8_t* e = index <= Count(array) ? ElementAt(array, index) : nullptr;
    if (e == nullptr) {
        RaiseErrorInMethod(kErrIndexOutOfRange);
        return;
    }
    switch (array.Kind()) {
        case kKindArray2D: ReadRowElement(array, index, second, copy, out); break;
        case kKindRealArray: {
            double d;
            std::memcpy(&d, e, 8);
            SetValueToReal(out, d);
            break;
        }
        case kKindIntegerArray: SetValueToLongint(out, int16_t(mac::LoadLE16(e))); break;
        case kKindLongintArray: SetValueToLongint(out, int32_t(mac::LoadLE32(e))); break;
        case kKindTimeArray:
            StartUndefinedValue(out, kKindTime);
            out.SetU32(kOffPayload, mac::LoadLE32(e));
            break;
        case kKindInt64Array:
            StartUndefinedValue(out, kKindInt64);
            std::memcpy(out.bytes + kOffPayload, e, 8);
            break;
        case kKindDateArray:
            StartUndefinedValue(out, kKindDate);
            std::memcpy(out.bytes + kOffDateDay, e, 6);
            break;
        case kKindTextArray: ReadTextElement(e, copy, out); break;
        case kKindPictureArray: ReadHandleElement(e, kKindPicture, copy, out); break;
        case kKindBlobArray: ReadHandleElement(e, kKindBlob, copy, out); break;
        case kKindPointerArray:
            StartUndefinedValue(out, kKindPointer);
            if (copy) {
                // The new block may move the array's: copy the record out first.
                uint8_t record[kPointerRecordSize];
                std::memcpy(record, e, kPointerRecordSize);
                out.SetHandleAt(kOffPayload, HandleOfBytes(record, kPointerRecordSize));
            }
            break;
        case kKindStringArray: ReadStringElement(array, e, copy, out); break;
        case kKindBooleanArray: SetValueToBoolean(out, TestBitAt(e, index)); break;
        default: break;
    }
}

void SetArrayElement(LangValue& array, const LangValue& value) {
    const PendingReference pending = GetPendingReference();
    const int32_t p = pending.index;
    if (array.Kind() == kKindBlob) {
        StoreBlobByte(array, p, value);
        return;
    }
    if (!IsArrayKind(array.Kind())) return;
    if (p < 0 || p > Count(array) || ElementAt(array, p) == nullptr) {
        Refuse(kErrIndexOutOfRange);
        return;
    }
    StoreElement(array, p, pending.secondIndex, value);
}

void SetArrayElementAt(LangValue& array, int32_t index, int32_t second, const LangValue& value) {
    const PendingReference saved = GetPendingReference();
    PendingReference at = saved;
    at.index = index;
    at.secondIndex = second;
    SetPendingReference(at);
    SetArrayElement(array, value);
    SetPendingReference(saved);
}

int32_t FindInArray(const LangValue& array, const LangValue& value, int32_t start, int32_t* countOut) {
    if (countOut != nullptr) *countOut = 0;
    const uint8_t keyKind = KeyKindFor(array.Kind());
    if (keyKind == kKindRefused) return -1;
    LangValue key = UndefinedValue();
    StartValue(key, keyKind);
    if (keyKind == kKindString) key.SetU16(kOffStringCapacity, kMaxStringCapacity);
    if (ConvertValueToType(value, key, false) == 0) {
        ClearValue(key);
        return -1;
    }
    const int32_t found = ScanForKey(array, key, std::max(start, 0), countOut);
    ClearValue(key);
    return found;
}

void ResetTextArrayResult(LangValue& value) {
    const uint8_t kind = value.Kind();
    if (kind == kKindTextArray || kind == kKindStringArray) {
        EmptyArrayOfKind(value, kind);
        return;
    }
    const bool compiled = CompiledCodeLoaded();
    if (kind == kKindUndefined && compiled) {
        const uint8_t declared = value.U8(kOffUndefinedArrayKind);
        // A declared kind sizes the array itself (its element size included).
        if (declared == kKindStringArray || declared == kKindTextArray)
            EmptyArrayOfKind(value, declared);
        else if (declared == kKindUndefined)
            EmptyArrayOfKind(value, kKindTextArray);
        return;
    }
    if (compiled && kind != kKindUndefined) return;
    ClearValue(value);
    EmptyArrayOfKind(value, kKindTextArray);
}

void ResetNumberArrayResult(LangValue& value) {
    const uint8_t kind = value.Kind();
    if (kind == kKindRealArray || kind == kKindIntegerArray || kind == kKindLongintArray) {
        EmptyArrayOfKind(value, kind);
        return;
    }
    const bool compiled = CompiledCodeLoaded();
    if (kind == kKindUndefined && compiled) {
        const uint8_t declared = value.U8(kOffUndefinedArrayKind);
        if (declared == kKindRealArray || declared == kKindIntegerArray || declared == kKindLongintArray)
            EmptyArrayOfKind(value, declared);
        else if (declared == kKindUndefined)
            EmptyArrayOfKind(value, kKindLongintArray);
        return;
    }
    if (compiled && kind != kKindUndefined) return;
    ClearValue(value);
    EmptyArrayOfKind(value, kKindLongintArray);
}

}  // namespace lang
