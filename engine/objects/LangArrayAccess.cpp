// Element access to language arrays in place (see LangArrayAccess.h). The
// one- and two-dimensional forms share one set of routines over an array
// head: the 12 bytes of type, count, block and current element that a
// language value starts with and that each row of a two-dimensional array is.
#include "engine/objects/LangArrayAccess.h"

#include <cstring>

#include "engine/objects/EngineValues.h"
#include "engine/objects/VArrayScalar.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

using namespace lang;

namespace {

// Reads, writes, resizes and deletes elements of language arrays directly in their memory blocks.
// The public calls hand an array head to the shared Head routines: the value's own bytes for one
// dimension, or a row head found and locked by RowHead for two. ElementOf and BitOf check type,
// index and block size; when they refuse, number, boolean and date reads give zero or false, and
// writes do nothing. A block holds count + 1 elements, because element 0 exists beside 1 to count.
// The parameter first tells whether a write may reach element 0: it may in one dimension, not in
// two.
uint8_t HeadType(const uint8_t* head) { return head[kOffKind]; }
int32_t HeadCount(const uint8_t* head) { return int32_t(mac::LoadLE32(head + kOffArrayCount)); }
Handle HeadBlock(const uint8_t* head) { return mac::LoadLE32(head + kOffArrayBlock); }
void SetHeadCount(uint8_t* head, int32_t n) { mac::StoreLE32(head + kOffArrayCount, uint32_t(n)); }
void SetHeadBlock(uint8_t* head, Handle h) { mac::StoreLE32(head + kOffArrayBlock, h); }

// Where elements start and how long each is, for the types with elements
// of a fixed size in bytes (booleans are bits: none). A string array's size
// is the word its block starts with; 0 when that cannot be read.
struct ElementLayout {
    int32_t header = 0;
    int32_t size = 0;
};
ElementLayout LayoutOf(const uint8_t* head) {
    const uint8_t type = HeadType(head);
    switch (type) {
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        case kKindPictureArray: return {0, ArrayElementSize(type)};
        case kKindStringArray: {
            const Handle block = HeadBlock(head);
            if (mac::GetHandleSize(block) < kStringArrayHeader) return {};
            const int16_t size = int16_t(mac::LoadLE16(mac::HandleData(block)));
            // The size word is signed, and zero or less becomes 0, which ElementOf refuses. The
            // size includes the length byte, so 80 leaves room for 79 characters.
            return {kStringArrayHeader, size > 0 ? size : 0};
        }
        default: return {};
    }
}

// Element i of the array when 0 <= i <= count (or 1 <= i when first is 1)
// and it lies inside the block; null otherwise.
uint8_t* ElementOf(const uint8_t* head, int32_t i, int32_t first = 0) {
    // The count itself is a valid index, because element 0 comes on top of the counted ones.
    if (i < first || i > HeadCount(head)) return nullptr;
    const ElementLayout layout = LayoutOf(head);
    if (layout.size == 0) return nullptr;
    const Handle block = HeadBlock(head);
    // The end of the element is tested, not its start. With 4-byte elements and no header, element
    // 3 ends at 16: a 16-byte block holds it, a 15-byte one does not. The sum is 64-bit so that a
    // large index cannot wrap.
    const int64_t end = layout.header + int64_t(layout.size) * (int64_t(i) + 1);
    if (block == 0 || end > mac::GetHandleSize(block)) return nullptr;
    // Points into the block, so it holds only until something may move or resize that block.
    return mac::HandleData(block) + layout.header + size_t(layout.size) * size_t(i);
}

// The bit of element i of a boolean array, inside the block; -1 when none.
int64_t BitOf(const uint8_t* head, int32_t i, int32_t first = 0) {
    if (HeadType(head) != kKindBooleanArray || i < first || i > HeadCount(head)) return -1;
    const Handle block = HeadBlock(head);
    // Element i lies in byte i / 8: a block of 2 bytes serves elements 0 to 15, and 16 is refused.
    if (block == 0 || int64_t(i) / 8 >= mac::GetHandleSize(block)) return -1;
    return i;
}

// ---- numbers

bool ReadNumber(const uint8_t* head, int32_t i, double* real, int32_t* whole) {
    // One read yields both forms, so each getter takes the one it needs whatever number type the
    // array holds.
    const uint8_t* p = ElementOf(head, i);
    if (!p) return false;
    switch (HeadType(head)) {
        case kKindRealArray:
            // The eight bytes are copied as they stand, while the integer types below are loaded
            // as little-endian.
            std::memcpy(real, p, 8);
            *whole = TruncateReal(*real);
            return true;
        case kKindIntegerArray:
            *whole = int16_t(mac::LoadLE16(p));
            *real = *whole;
            return true;
        case kKindLongintArray:
            *whole = int32_t(mac::LoadLE32(p));
            *real = *whole;
            return true;
        // Date, text, string and picture elements pass ElementOf too, but they are not numbers.
        default: return false;
    }
}

int16_t HeadGetWord(const uint8_t* head, int32_t i) {
    double real = 0;
    int32_t whole = 0;
    // A wider number keeps its low 16 bits: 70000 is read as 4464.
    return ReadNumber(head, i, &real, &whole) ? int16_t(whole) : 0;
}
int32_t HeadGetLong(const uint8_t* head, int32_t i) {
    double real = 0;
    int32_t whole = 0;
    return ReadNumber(head, i, &real, &whole) ? whole : 0;
}
double HeadGetReal(const uint8_t* head, int32_t i) {
    double real = 0;
    int32_t whole = 0;
    return ReadNumber(head, i, &real, &whole) ? real : 0.0;
}

// Stores a number given both as a real and as a whole number, each element
// type taking the form it holds.
void WriteNumber(const uint8_t* head, int32_t i, int32_t first, double real, int32_t whole) {
    uint8_t* p = ElementOf(head, i, first);
    if (!p) return;
    switch (HeadType(head)) {
        case kKindRealArray: std::memcpy(p, &real, 8); break;
        // Keeps the low 16 bits without limiting the value, so 70000 is stored as 4464.
        case kKindIntegerArray: mac::StoreLE16(p, uint16_t(whole)); break;
        case kKindLongintArray: mac::StoreLE32(p, uint32_t(whole)); break;
        default: break;
    }
}
void HeadSetWord(const uint8_t* head, int32_t i, int32_t first, int16_t v) { WriteNumber(head, i, first, v, v); }
void HeadSetLong(const uint8_t* head, int32_t i, int32_t first, int32_t v) { WriteNumber(head, i, first, v, v); }
void HeadSetReal(const uint8_t* head, int32_t i, int32_t first, double v) {
    // A real array stores v itself; the truncated form matters only to integer and longint arrays.
    WriteNumber(head, i, first, v, TruncateReal(v));
}

// ---- booleans, dates, texts

bool HeadGetBoolean(const uint8_t* head, int32_t i) {
    const int64_t bit = BitOf(head, i);
    // The test of bit comes first, so the block is not touched for a refused index or another
    // type.
    return bit >= 0 && mac::TestBitLsbFirst(mac::HandleData(HeadBlock(head)), uint32_t(bit));
}
void HeadSetBoolean(const uint8_t* head, int32_t i, int32_t first, bool v) {
    const int64_t bit = BitOf(head, i, first);
    if (bit < 0) return;
    uint8_t* bits = mac::HandleData(HeadBlock(head));
    if (v)
        mac::SetBitLsbFirst(bits, uint32_t(bit));
    else
        mac::ClearBitLsbFirst(bits, uint32_t(bit));
}

void HeadGetDate(const uint8_t* head, int32_t i, VDateRecord& out) {
    out = VDateRecord{};
    // The type is tested before the element is found, because other types have elements of other
    // sizes and six bytes are read here. On refusal out stays all zero.
    const uint8_t* p = HeadType(head) == kKindDateArray ? ElementOf(head, i) : nullptr;
    if (!p) return;
    out.day = int16_t(mac::LoadLE16(p));
    out.month = int16_t(mac::LoadLE16(p + 2));
    out.year = int16_t(mac::LoadLE16(p + 4));
}
void HeadSetDate(const uint8_t* head, int32_t i, int32_t first, const VDateRecord& date) {
    uint8_t* p = HeadType(head) == kKindDateArray ? ElementOf(head, i, first) : nullptr;
    if (!p) return;
    mac::StoreLE16(p, uint16_t(date.day));
    mac::StoreLE16(p + 2, uint16_t(date.month));
    mac::StoreLE16(p + 4, uint16_t(date.year));
}

// The text of element i; false when the type holds no texts or i is outside.
bool HeadGetText(const uint8_t* head, int32_t i, VString& out) {
    const uint8_t type = HeadType(head);
    if (type != kKindTextArray && type != kKindStringArray) return false;
    const uint8_t* p = ElementOf(head, i);
    if (!p) return false;
    if (type == kKindTextArray) {
        // An element without a handle still counts as found: out is emptied and the answer is
        // true.
        GetTextFromHandle(LoadTextRef(p), out);
        return true;
    }
    const int32_t room = LayoutOf(head).size - 1;
    int32_t length = p[0];
    // The slot wins over the length byte. With 80-byte elements a length byte of 200 is read as 79
    // and does not run into the next element.
    if (length > room) length = room;
    out.SetFromChars(reinterpret_cast<const char*>(p + 1), 0, length, kCharSetMac, nullptr);
    return true;
}

void HeadSetText(const uint8_t* head, int32_t i, int32_t first, const VString& text) {
    const uint8_t type = HeadType(head);
    if (type != kKindTextArray && type != kKindStringArray) return;
    uint8_t* p = ElementOf(head, i, first);
    if (!p) return;
    if (type == kKindStringArray) {
        const int32_t room = LayoutOf(head).size - 1;
        if (room < 0) return;
        uint8_t pascal[256];
        // The length byte can name no more than 255 characters, however large the slot is; this
        // also keeps the result within the buffer.
        text.ToPString(pascal, room > 255 ? 255 : room, kCharSetMac);
        // Writes the length byte and the characters only; what lay behind them in the slot stays
        // and is not read.
        std::memcpy(p, pascal, size_t(pascal[0]) + 1);
        return;
    }
    // Starts from the handle the element already has, so it is resized and not replaced. An empty
    // slot holds 0 and gets a new handle.
    TextRef ref = LoadTextRef(p);
    StoreTextInHandle(text, ref);
    // The element's address is taken again: storing allocates.
    if (uint8_t* again = ElementOf(head, i, first)) StoreTextRef(again, ref);
}

// ---- resizing and deleting

// Disposes the handles of elements from..to of a text or picture array
// (those inside the block) and clears their slots.
void DisposeElementHandles(const uint8_t* head, int32_t from, int32_t to) {
    const uint8_t type = HeadType(head);
    if (type != kKindTextArray && type != kKindPictureArray) return;
    // A text slot is a 16-bit length followed by the handle; a picture slot starts with the
    // handle.
    const int32_t offset = type == kKindTextArray ? 2 : 0;
    for (int32_t i = from; i <= to; ++i) {
        uint8_t* p = ElementOf(head, i);
        if (!p) break;
        const Handle h = mac::LoadLE32(p + offset);
        // The slot is cleared before the handle goes, so it does not name a disposed one. A text
        // slot keeps its old length, which GetTextFromHandle ignores when the handle is 0.
        mac::StoreLE32(p + offset, 0);
        if (h) mac::DisposeHandle(h);
    }
}

// Clears the bits after element last up to the end of the block, so that
// elements brought back by a later growth read false.
void ClearBitsAfter(const uint8_t* head, int32_t last) {
    const Handle block = HeadBlock(head);
    const int64_t bits = int64_t(mac::GetHandleSize(block)) * 8;
    uint8_t* data = mac::HandleData(block);
    // With last 3 and a block of one byte, bits 4 to 7 are cleared.
    for (int64_t b = int64_t(last) + 1; data && b < bits; ++b) mac::ClearBitLsbFirst(data, uint32_t(b));
}

// Bytes of a block for elements 0..n, -1 when the type has no fixed form or
// the size does not fit a block.
int64_t BlockSizeForCount(const uint8_t* head, int64_t n) {
    int64_t size = -1;
    switch (HeadType(head)) {
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        // One more than n, for element 0: three longints need 16 bytes. The product is 64-bit so
        // that it can be compared with the block limit below.
        case kKindPictureArray: size = (n + 1) * ArrayElementSize(HeadType(head)); break;
        case kKindStringArray: {
            const ElementLayout layout = LayoutOf(head);
            if (layout.size > 0) size = (n + 1) * layout.size + kStringArrayHeader;
            break;
        }
        case kKindBooleanArray: size = BooleanBlockSize(n); break;
        default: break;
    }
    return size > mac::kMaxBlockSize ? -1 : size;
}

void HeadResize(uint8_t* head, int32_t n) {
    const uint8_t type = HeadType(head);
    // A negative count acts as 0, which still leaves a block with element 0.
    if (n < 0) n = 0;
    // The range test relies on the order of the array type numbers. A type inside the range that
    // BlockSizeForCount does not know is turned away by the size test below.
    if (type < kKindRealArray || type > kKindBooleanArray || type == kKindPointerArray) return;
    // A string array keeps its element size in its own block, so the block must exist before any
    // size can be worked out.
    if (type == kKindStringArray && HeadBlock(head) == 0) {
        const Handle fresh = mac::NewHandleClear(kStringArrayHeader);
        if (!fresh) return;
        // Sets the element size of a new string array: 80 bytes, the length byte included.
        mac::StoreLE16(mac::HandleData(fresh), 80);
        SetHeadBlock(head, fresh);
    }
    const int64_t size = BlockSizeForCount(head, n);
    if (size < 0) return;
    const int32_t old = HeadCount(head);
    Handle block = HeadBlock(head);
    if (block) {
        if (n < old) {
            // Must come before the block shrinks: afterwards the slots are gone and their handles
            // could no longer be disposed.
            DisposeElementHandles(head, n + 1, old);
            // The byte with the last kept bit stays in the block, and its remaining bits would
            // come back as true after a later growth.
            if (type == kKindBooleanArray) ClearBitsAfter(head, n);
        }
        const int32_t oldSize = mac::GetHandleSize(block);
        mac::SetHandleSize(block, int32_t(size));
        // The count keeps its old value on failure, so a failed growth does not make it name
        // elements the block lacks.
        if (mac::MemError() != mac::noErr) return;
        // Clears only the added bytes: from 16 to 24 bytes that is offsets 16 to 23. New text and
        // picture slots thus start with handle 0, which the other routines take as empty.
        if (size > oldSize) std::memset(mac::HandleData(block) + oldSize, 0, size_t(size - oldSize));
    } else {
        block = mac::NewHandleClear(int32_t(size));
        if (!block) return;
        SetHeadBlock(head, block);
    }
    // Set last, once the block has the size for it.
    SetHeadCount(head, n);
}

void HeadDelete(uint8_t* head, int32_t from, int32_t n) {
    const int32_t count = HeadCount(head);
    // Element 0 cannot be deleted, and a start past the count is ignored.
    if (from < 1 || from > count || n <= 0) return;
    // Cuts the run at the end of the array: with count 10, from 8 and n 5 the last would be 12, so
    // n becomes 3. The 64-bit sum keeps a huge n from wrapping.
    if (int64_t(from) + n - 1 > count) n = count - from + 1;
    const Handle block = HeadBlock(head);
    if (HeadType(head) == kKindBooleanArray) {
        if (BitOf(head, count) < 0) return;
        uint8_t* bits = mac::HandleData(block);
        // Goes upward so that each bit is read before it can be overwritten. With count 5, from 2
        // and n 2, bits 4 and 5 move to 2 and 3, and the count becomes 3.
        for (int32_t j = from + n; j <= count; ++j) {
            if (mac::TestBitLsbFirst(bits, uint32_t(j)))
                mac::SetBitLsbFirst(bits, uint32_t(j - n));
            else
                mac::ClearBitLsbFirst(bits, uint32_t(j - n));
        }
        ClearBitsAfter(head, count - n);
        SetHeadCount(head, count - n);
        mac::SetHandleSize(block, int32_t(BooleanBlockSize(count - n)));
        return;
    }
    const ElementLayout layout = LayoutOf(head);
    // The whole array must lie in its block before anything moves.
    if (layout.size == 0 || !ElementOf(head, count)) return;
    // Done before the move, which overwrites these slots and would lose their handles.
    DisposeElementHandles(head, from, from + n - 1);
    uint8_t* target = ElementOf(head, from);
    // The elements behind the deleted run: count 10, from 3 and n 2 leave 6, elements 5 to 10.
    // Source and target may overlap, hence memmove.
    const size_t rest = size_t(count - from - n + 1) * size_t(layout.size);
    if (rest > 0) std::memmove(target, target + size_t(n) * size_t(layout.size), rest);
    // Lowered before the block shrinks, so the count does not name elements beyond the block in
    // between. The current element is not adjusted.
    SetHeadCount(head, count - n);
    mac::SetHandleSize(block, int32_t(BlockSizeForCount(head, count - n)));
}

// ---- two-dimensional arrays: the row head r (1..rows), locked in its block

class RowHead {
public:
    // Locks the block of row heads for as long as the object lives, so the head stays in place
    // while a Head routine allocates or resizes the row's own block. A value of another type, a
    // row outside first to count or a block too short leaves the head null; callers test for that
    // before they use Get.
    RowHead(const LangValue& a, int32_t r, int32_t first = 1)
        : fLock(a.Kind() == kKindArray2D ? a.HandleAt(kOffArrayBlock) : 0) {
        if (a.Kind() != kKindArray2D || r < first || r > a.I32(kOffArrayCount)) return;
        const Handle rows = a.HandleAt(kOffArrayBlock);
        // Row 0 has a head as well, so row r needs r + 1 heads: with 12 bytes each, row 2 needs
        // 36.
        if (int64_t(kValueHeadSize) * (int64_t(r) + 1) > mac::GetHandleSize(rows)) return;
        fHead = fLock.Data() + size_t(kValueHeadSize) * size_t(r);
    }
    uint8_t* Get() const { return fHead; }
    explicit operator bool() const { return fHead != nullptr; }

private:
    // Released with the object, after which the address from Get must no longer be used.
    mac::HandleLock fLock;
    uint8_t* fHead = nullptr;
};

}  // namespace

// ---- one-dimensional arrays

int32_t LangArrayGetCount(const LangValue& a) { return a.I32(kOffArrayCount); }
int16_t LangArrayGetCurrent(const LangValue& a) { return a.I16(kOffArrayCurrent); }
// Stored as given, without comparing it with the count.
void LangArraySetCurrent(LangValue& a, int16_t i) { a.SetI16(kOffArrayCurrent, i); }

int16_t LangArrayGetWord(const LangValue& a, int32_t i) { return HeadGetWord(a.bytes, i); }
int32_t LangArrayGetLong(const LangValue& a, int32_t i) { return HeadGetLong(a.bytes, i); }
double LangArrayGetReal(const LangValue& a, int32_t i) { return HeadGetReal(a.bytes, i); }
void LangArraySetWord(LangValue& a, int32_t i, int16_t v) { HeadSetWord(a.bytes, i, 0, v); }
void LangArraySetLong(LangValue& a, int32_t i, int32_t v) { HeadSetLong(a.bytes, i, 0, v); }
void LangArraySetReal(LangValue& a, int32_t i, double v) { HeadSetReal(a.bytes, i, 0, v); }

bool LangArrayGetBoolean(const LangValue& a, int32_t i) { return HeadGetBoolean(a.bytes, i); }
void LangArraySetBoolean(LangValue& a, int32_t i, bool v) { HeadSetBoolean(a.bytes, i, 0, v); }
void LangArrayGetDate(const LangValue& a, int32_t i, VDateRecord& out) { HeadGetDate(a.bytes, i, out); }
void LangArraySetDate(LangValue& a, int32_t i, const VDateRecord& date) { HeadSetDate(a.bytes, i, 0, date); }

void LangArrayGetText(const LangValue& a, int32_t i, VString& out) {
    // HeadGetText leaves its output alone for a wrong type or index, so the old text is removed
    // here.
    out.SetEmpty(false);
    HeadGetText(a.bytes, i, out);
}
void LangArraySetText(LangValue& a, int32_t i, const VString& text) { HeadSetText(a.bytes, i, 0, text); }

void LangArrayResize(LangValue& a, int32_t count) { HeadResize(a.bytes, count); }
void LangArrayDeleteElements(LangValue& a, int32_t from, int32_t n) { HeadDelete(a.bytes, from, n); }

void LangArrayAppendLong(LangValue& a, int32_t v) {
    const int32_t n = LangArrayGetCount(a) + 1;
    LangArrayResize(a, n);
    // If the resize failed, the count is still below n; the write is then refused and the array
    // stays as it was. The other two append calls rely on the same check.
    LangArraySetLong(a, n, v);
}
void LangArrayAppendReal(LangValue& a, double v) {
    const int32_t n = LangArrayGetCount(a) + 1;
    LangArrayResize(a, n);
    LangArraySetReal(a, n, v);
}
void LangArrayAppendWord(LangValue& a, int16_t v) {
    const int32_t n = LangArrayGetCount(a) + 1;
    LangArrayResize(a, n);
    LangArraySetWord(a, n, v);
}

// An index outside the array still gives a value: zero, false, an empty date or an empty text.
// Null answers an unsupported type, not a bad index. The new value belongs to the caller.
VValue* LangArrayNewElementValue(const LangValue& a, int32_t i) {
    switch (a.Kind()) {
        case kKindRealArray: return new VReal(LangArrayGetReal(a, i));
        case kKindIntegerArray: return new VWord(LangArrayGetWord(a, i));
        case kKindLongintArray: return new VLong(LangArrayGetLong(a, i));
        case kKindDateArray: {
            VDateRecord date;
            LangArrayGetDate(a, i, date);
            return new VDate(date);
        }
        case kKindTextArray:
        case kKindStringArray: {
            VText* text = new VText;
            if (text) LangArrayGetText(a, i, *text);
            return text;
        }
        case kKindBooleanArray: return new VBoolean(LangArrayGetBoolean(a, i));
        default: return nullptr;
    }
}

// ---- two-dimensional arrays

int16_t LangArray2DGetRowType(const LangValue& a) {
    if (a.Kind() != kKindArray2D) return -1;
    // Asks for row 0, which first = 0 permits, so the type is known even when the array has no
    // counted rows.
    RowHead row(a, 0, 0);
    return row ? HeadType(row.Get()) : int16_t(-1);
}

int32_t LangArray2DGetRowCount(const LangValue& a, int32_t r) {
    RowHead row(a, r);
    // A missing row and a row without elements both answer 0.
    return row ? HeadCount(row.Get()) : 0;
}

void LangArray2DSetWord(LangValue& a, int32_t r, int32_t i, int16_t v) {
    // The row lives to the end of the if statement, so the heads stay locked during the write.
    // Passing 1 as first shuts out element 0, here and in the setters below.
    if (RowHead row(a, r); row) HeadSetWord(row.Get(), i, 1, v);
}
void LangArray2DSetLong(LangValue& a, int32_t r, int32_t i, int32_t v) {
    if (RowHead row(a, r); row) HeadSetLong(row.Get(), i, 1, v);
}
void LangArray2DSetReal(LangValue& a, int32_t r, int32_t i, double v) {
    if (RowHead row(a, r); row) HeadSetReal(row.Get(), i, 1, v);
}
void LangArray2DSetDate(LangValue& a, int32_t r, int32_t i, const VDateRecord& date) {
    if (RowHead row(a, r); row) HeadSetDate(row.Get(), i, 1, date);
}
void LangArray2DSetBoolean(LangValue& a, int32_t r, int32_t i, bool v) {
    if (RowHead row(a, r); row) HeadSetBoolean(row.Get(), i, 1, v);
}
void LangArray2DSetText(LangValue& a, int32_t r, int32_t i, const VString& text) {
    if (RowHead row(a, r); row) HeadSetText(row.Get(), i, 1, text);
}

int16_t LangArray2DGetWord(const LangValue& a, int32_t r, int32_t i) {
    RowHead row(a, r);
    // Unlike the setters, the getters accept element 0 of a row.
    return row ? HeadGetWord(row.Get(), i) : int16_t(0);
}
int32_t LangArray2DGetLong(const LangValue& a, int32_t r, int32_t i) {
    RowHead row(a, r);
    return row ? HeadGetLong(row.Get(), i) : 0;
}
double LangArray2DGetReal(const LangValue& a, int32_t r, int32_t i) {
    RowHead row(a, r);
    return row ? HeadGetReal(row.Get(), i) : 0.0;
}
void LangArray2DGetDate(const LangValue& a, int32_t r, int32_t i, VDateRecord& out) {
    out = VDateRecord{};
    if (RowHead row(a, r); row) HeadGetDate(row.Get(), i, out);
}
void LangArray2DGetText(const LangValue& a, int32_t r, int32_t i, VString& out) {
    RowHead row(a, r);
    // A missing row leaves out as it was, where LangArrayGetText would empty it. The same holds
    // for a row without texts or an index outside it, since out is set only on success.
    if (!row) return;
    VText text;
    if (HeadGetText(row.Get(), i, text)) out.CopyFrom(text);
}

void LangArray2DResizeRow(LangValue& a, int32_t r, int32_t count) {
    // The new count and block go into the row's head inside the locked block; the bytes of a
    // itself do not change.
    if (RowHead row(a, r); row) HeadResize(row.Get(), count);
}
