// The element access of compiled code, its conversions, and pointer
// arguments of commands.
#include "language/compiled/ArrayElementAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/compiled/SmallRoutines.h"
#include "language/values/LangValueOps.h"
#include "language/values/VariableRefs.h"

namespace compiled {
namespace {

using lang::LangValue;

// The kind byte of a variable designator argument.
constexpr uint8_t kArgumentDesignatorKind = 9;
// A field reference's words: field, table, depth and five path levels.
constexpr int32_t kFieldReferenceBytes = 18;

// Where the data is: an element inside an array's block, or a whole value.
struct Place {
    // For a boolean array this is the start of the block, and bit selects both the byte and the
    // bit within it.
    uint8_t* bytes = nullptr;  // the element, or the whole value's record
    // Zero also means that the walk through the indexes can go on; once this is set, a further
    // index is refused.
    uint8_t elementOf = 0;     // the array type, 0 for a whole value
    int32_t bit = 0;           // the element's bit of a boolean array
    // The size counts the length byte, so an element of 21 bytes holds at most 20 characters.
    int32_t stringSize = 0;    // the element size of a string array
};

// Unlike IndexOutOfRange, this raises the error whether or not range checking is on, and it leaves
// the abort flag alone.
void Fail(int16_t code) { RaiseCompiledError(code); }

// With range checking off nothing happens at all, and the access that failed simply returns: a
// read leaves the caller's value as it was, and a write stores nothing.
void IndexOutOfRange() {
    if (RangeChecking()) {
        RaiseCompiledError(kErrIndexRange);
        if (uint8_t* f = ProcessBlockFields(CurrentProcessBlock())) f[kPbAbortFlag] = 1;
    }
}

// A kind that is not a number gives 0, which looks like a real zero, so callers test IsNumber
// first.
double RealOf(const LangValue& v) {
    switch (v.Kind()) {
        case lang::kKindReal: return v.Real(2);
        case lang::kKindInteger: return v.I16(2);
        case lang::kKindLongint:
        case lang::kKindTime: return v.I32(2);
        default: return 0;
    }
}

bool IsNumber(uint8_t kind) {
    return kind == lang::kKindReal || kind == lang::kKindInteger || kind == lang::kKindLongint ||
           kind == lang::kKindTime;
}

// Stores a number into a numeric value of its own type.
void SetNumber(LangValue& v, double real, int32_t whole, bool isReal) {
    // The receiving value keeps its own kind, and isReal tells which of the two numbers is
    // meaningful. Time shares the default case with longint. An integer keeps only the low 16
    // bits, so a whole 70000 is stored as 4464.
    switch (v.Kind()) {
        case lang::kKindReal: v.SetReal(2, isReal ? real : double(whole)); break;
        case lang::kKindInteger: v.SetI16(2, int16_t(isReal ? RoundRealToLong(real) : whole)); break;
        default: v.SetI32(2, isReal ? RoundRealToLong(real) : whole); break;
    }
}

bool ReadNumberElement(uint8_t type, const uint8_t* e, LangValue& v) {
    // A value of kind 12 takes its type from the element: a real array makes it a real, while
    // integer, longint and BLOB elements make it a longint.
    if (v.Kind() == 12) {
        lang::SetValueToLongint(v, 0);
        if (type == lang::kKindRealArray) lang::SetValueToReal(v, 0);
    }
    if (!IsNumber(v.Kind())) return false;
    if (type == lang::kKindRealArray) {
        double d = 0;
        std::memcpy(&d, e, 8);
        SetNumber(v, d, 0, true);
    } else if (type == lang::kKindIntegerArray) {
        int16_t n = 0;
        std::memcpy(&n, e, 2);
        SetNumber(v, 0, n, false);
    } else if (type == lang::kKindLongintArray) {
        int32_t n = 0;
        std::memcpy(&n, e, 4);
        SetNumber(v, 0, n, false);
    } else {
        // A BLOB byte is read unsigned, so it gives 0 to 255.
        SetNumber(v, 0, e[0], false);
    }
    return true;
}

bool WriteNumberElement(uint8_t type, uint8_t* e, const LangValue& v) {
    if (!IsNumber(v.Kind())) return false;
    const bool real = v.Kind() == lang::kKindReal;
    const double d = RealOf(v);
    // A double holds every 32-bit integer exactly, so passing a longint through d loses nothing.
    // Only a real value needs the rounding.
    const int32_t whole = real ? RoundRealToLong(d) : int32_t(d);
    if (type == lang::kKindRealArray)
        std::memcpy(e, &d, 8);
    else if (type == lang::kKindIntegerArray) {
        // Narrowing keeps the low bits without an error, here and for a BLOB byte below: 70000
        // becomes 4464 in an integer array, and 300 becomes 44 in a BLOB.
        const int16_t n = int16_t(whole);
        std::memcpy(e, &n, 2);
    } else if (type == lang::kKindLongintArray)
        std::memcpy(e, &whole, 4);
    else
        e[0] = uint8_t(whole);
    return true;
}

// Characters into a text or string value; a 12 value becomes the kind given.
bool ReadChars(const uint8_t* chars, int32_t length, LangValue& v, uint8_t becomes) {
    if (v.Kind() == 12) {
        // The old contents are dropped before the kind is set. A new string gets the largest
        // capacity, because the limit below would otherwise cut it to whatever the field held.
        v.MakeUndefined();
        if (becomes == lang::kKindString) {
            v.SetKind(lang::kKindString);
            v.SetU16(lang::kOffStringCapacity, lang::kMaxStringCapacity);
        } else {
            v.SetKind(lang::kKindText);
        }
    }
    if (v.Kind() == lang::kKindString) {
        // A string keeps its declared capacity, so longer characters are cut without an error: 30
        // characters into a capacity of 20 leave 20.
        const int32_t n = std::min<int32_t>({length, v.U16(lang::kOffStringCapacity), lang::kMaxStringCapacity});
        v.bytes[lang::kOffStringText] = uint8_t(n);
        std::memcpy(v.bytes + lang::kOffStringText + 1, chars, size_t(std::max(n, 0)));
        return true;
    }
    if (v.Kind() != lang::kKindText) return false;
    const int32_t n = std::min<int32_t>(length, kMaxTextLength);
    // Through a text of the characters: the value's own handle is resized.
    Handle h = v.HandleAt(lang::kOffTextHandle);
    if (!h)
        h = mac::NewHandle(n);
    else
        mac::SetHandleSize(h, n);
    // True means that the types agree, not that the characters were stored. When memory runs out
    // the value keeps its old handle and length, and no type error is raised.
    if (!h || mac::MemError() != mac::noErr) return true;
    if (n > 0) std::memcpy(mac::HandleData(h), chars, size_t(n));
    v.SetHandleAt(lang::kOffTextHandle, h);
    v.SetI16(lang::kOffTextLength, int16_t(n));
    return true;
}

// The view borrows the characters from the value or its handle, so it must not outlive either of
// them or be used after the handle is resized.
struct CharsView {
    const uint8_t* data = nullptr;
    int32_t length = 0;
};
CharsView CharsOfValue(const LangValue& v) {
    if (v.Kind() == lang::kKindString) return {v.bytes + lang::kOffStringText + 1, v.bytes[lang::kOffStringText]};
    if (v.Kind() == lang::kKindText) {
        const Handle h = v.HandleAt(lang::kOffTextHandle);
        // The stored length is limited by the handle's real size, so a length that is too large
        // cannot read past the block.
        if (h) return {mac::HandleData(h), std::min<int32_t>(v.I16(lang::kOffTextLength), mac::GetHandleSize(h))};
    }
    return {};
}

// Returns false only when the value's kind does not fit the element, which the caller reports as a
// type error. Cases where memory runs out return true and leave the value without the new data.
bool ReadElement(const Place& p, LangValue& v) {
    uint8_t* e = p.bytes;
    switch (p.elementOf) {
        case lang::kKindRealArray:
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray:
        case lang::kKindBlob: return ReadNumberElement(p.elementOf, e, v);
        case lang::kKindDateArray:
            if (v.Kind() == 12) v.SetKind(lang::kKindDate);
            if (v.Kind() != lang::kKindDate) return false;
            // A date is copied as six bytes: day, month and year, 16 bits each.
            std::memcpy(v.bytes + lang::kOffDateDay, e, 6);
            return true;
        case lang::kKindTextArray: {
            Handle h = 0;
            // A text element is a 16-bit length followed by the handle at +2. A null handle reads
            // as an empty text.
            std::memcpy(&h, e + 2, 4);
            const int32_t length = h ? std::min<int32_t>(LoadU16(e), mac::GetHandleSize(h)) : 0;
            return ReadChars(h ? mac::HandleData(h) : nullptr, length, v, lang::kKindText);
        }
        case lang::kKindStringArray:
            // The length byte is limited to what the element can hold, so a bad length cannot
            // reach into the next element.
            return ReadChars(e + 1, std::min<int32_t>(e[0], p.stringSize - 1), v, lang::kKindString);
        case lang::kKindBooleanArray:
            if (v.Kind() == 12) v.SetKind(lang::kKindBoolean);
            if (v.Kind() != lang::kKindBoolean) return false;
            // Bits are counted from the low end of each byte: index 11 is bit 3 of byte 1.
            v.SetU16(2, (e[p.bit / 8] >> (p.bit % 8)) & 1);
            return true;
        case lang::kKindPictureArray: {
            if (v.Kind() == 12) {
                v.MakeUndefined();
                v.SetKind(lang::kKindPicture);
            }
            if (v.Kind() != lang::kKindPicture) return false;
            Handle from = 0, to = v.HandleAt(lang::kOffBlockHandle);
            std::memcpy(&from, e, 4);
            // The picture's contents are copied into the value's own handle, so the array and the
            // value never share one. If the copy fails, the value's fields are not updated.
            if (!lang::CopyHandleContents(&to, from)) return true;
            v.SetHandleAt(lang::kOffBlockHandle, to);
            v.SetI32(lang::kOffBlockSize, to ? mac::GetHandleSize(to) : 0);
            return true;
        }
        case lang::kKindPointerArray: {
            if (v.Kind() == 12) {
                v.MakeUndefined();
                v.SetKind(lang::kKindPointer);
            }
            if (v.Kind() != lang::kKindPointer) return false;
            // A pointer value keeps its record in a handle. An existing handle is used again, and
            // one is made only for a value that has none.
            Handle h = v.HandleAt(2);
            if (!h) h = mac::NewHandle(lang::kPointerRecordSize);
            if (!h) return true;
            std::memcpy(mac::HandleData(h), e, lang::kPointerRecordSize);
            v.SetHandleAt(2, h);
            return true;
        }
        default: return false;
    }
}

// Returns false only for a kind that the element cannot take, as ReadElement does. Ownership
// differs by type: a text value gives its handle away, while strings, pictures and pointers are
// copied.
bool WriteElement(const Place& p, const LangValue& v) {
    uint8_t* e = p.bytes;
    switch (p.elementOf) {
        case lang::kKindRealArray:
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray:
        case lang::kKindBlob: return WriteNumberElement(p.elementOf, e, v);
        case lang::kKindDateArray:
            if (v.Kind() != lang::kKindDate) return false;
            std::memcpy(e, v.bytes + lang::kOffDateDay, 6);
            return true;
        case lang::kKindTextArray: {
            Handle old = 0;
            std::memcpy(&old, e + 2, 4);
            if (v.Kind() == lang::kKindText) {
                // The element takes over the value's handle.
                const Handle h = v.HandleAt(lang::kOffTextHandle);
                // The old handle is freed unless it is the very one being stored. The value still
                // shows the handle afterwards, so the caller must not free it.
                if (old && old != h) mac::DisposeHandle(old);
                StoreU16(e, v.U16(lang::kOffTextLength));
                std::memcpy(e + 2, &h, 4);
                return true;
            }
            if (v.Kind() != lang::kKindString) return false;
            const CharsView c = CharsOfValue(v);
            Handle to = old;
            Handle source = 0;
            // The string's characters are wrapped in a temporary handle, because
            // CopyHandleContents copies from handle to handle. An empty string skips this and
            // passes a null source.
            if (c.length > 0 && mac::PtrToHand(c.data, &source, c.length) != mac::noErr) return true;
            const bool copied = lang::CopyHandleContents(&to, source);
            // The temporary handle is freed before the result is tested, so a failed copy does not
            // leak it. The element's length and handle are changed only after a successful copy.
            if (source) mac::DisposeHandle(source);
            if (!copied) return true;
            StoreU16(e, uint16_t(c.length));
            std::memcpy(e + 2, &to, 4);
            return true;
        }
        case lang::kKindStringArray: {
            if (v.Kind() != lang::kKindString && v.Kind() != lang::kKindText) return false;
            const CharsView c = CharsOfValue(v);
            int32_t n = c.length;
            // With range checking on, the cut is reported but the shortened string is still
            // stored. For an element size of 21, 30 characters become 20 either way.
            if (n > p.stringSize - 1) {
                if (RangeChecking()) Fail(kErrStringTruncated);
                n = p.stringSize - 1;
            }
            e[0] = uint8_t(std::max(n, 0));
            if (n > 0) std::memcpy(e + 1, c.data, size_t(n));
            return true;
        }
        case lang::kKindBooleanArray:
            if (v.Kind() != lang::kKindBoolean) return false;
            // Only the low bit of the value counts. The byte is changed in place because it also
            // holds the flags of seven other elements.
            if (v.U8(2) & 1)
                e[p.bit / 8] = uint8_t(e[p.bit / 8] | 1 << (p.bit % 8));
            else
                e[p.bit / 8] = uint8_t(e[p.bit / 8] & ~(1 << (p.bit % 8)));
            return true;
        case lang::kKindPictureArray: {
            if (v.Kind() != lang::kKindPicture) return false;
            Handle to = 0;
            std::memcpy(&to, e, 4);
            // Unlike a text, a picture is copied, so the value keeps its handle and the element
            // keeps its own.
            if (!lang::CopyHandleContents(&to, v.HandleAt(lang::kOffBlockHandle))) return true;
            std::memcpy(e, &to, 4);
            return true;
        }
        case lang::kKindPointerArray: {
            if (v.Kind() != lang::kKindPointer) return false;
            const Handle h = v.HandleAt(2);
            // A missing or short handle stores a record of zeros, so the element never keeps part
            // of its former pointer.
            if (h && mac::GetHandleSize(h) >= lang::kPointerRecordSize)
                std::memcpy(e, mac::HandleData(h), lang::kPointerRecordSize);
            else
                std::memset(e, 0, lang::kPointerRecordSize);
            return true;
        }
        default: return false;
    }
}

// A whole value read or written with the conversions of its type.
bool AccessWhole(int32_t mode, LangValue& v, uint8_t* target) {
    LangValue t = lang::UndefinedValue();
    // t is a working copy that shares the target's handles, so the read path must not clear it. A
    // string's characters lie beyond the head and are copied as well, as many as the length byte
    // at +4 says.
    std::memcpy(t.bytes, target, lang::kValueHeadSize);
    if (t.Kind() == lang::kKindString) std::memcpy(t.bytes, target, size_t(lang::kOffStringText) + 1 + target[4]);
    if (mode == kReadElement) {
        if (IsNumber(t.Kind())) {
            // Integer, longint and time variables all turn a value of kind 12 into a longint; only
            // a real turns it into a real.
            if (v.Kind() == 12) v.SetKind(t.Kind() == lang::kKindReal ? lang::kKindReal : lang::kKindLongint);
            if (!IsNumber(v.Kind())) return false;
            SetNumber(v, RealOf(t), int32_t(RealOf(t)), t.Kind() == lang::kKindReal);
            return true;
        }
        if (t.Kind() == lang::kKindText || t.Kind() == lang::kKindString) {
            const CharsView c = CharsOfValue(t);
            return ReadChars(c.data, c.length, v, t.Kind());
        }
        if (v.Kind() == 12) v.SetKind(t.Kind());
        if (v.Kind() != t.Kind()) return false;
        // The value gets a duplicate, so freeing it later does not touch the variable.
        lang::DuplicateValue(t, v);
        return true;
    }
    if (IsNumber(t.Kind()) && IsNumber(v.Kind())) {
        SetNumber(t, RealOf(v), int32_t(RealOf(v)), v.Kind() == lang::kKindReal);
        // Only the payload is written back, so the variable keeps its type and its mark byte.
        // Payload bytes that the type does not use came from the target and return unchanged.
        std::memcpy(target + 2, t.bytes + 2, 8);
        return true;
    }
    if (t.Kind() != v.Kind() || t.Kind() == lang::kKindString) {
        if (t.Kind() == lang::kKindString && (v.Kind() == lang::kKindString || v.Kind() == lang::kKindText)) {
            const CharsView c = CharsOfValue(v);
            // The count has to fit the single length byte at +4, hence the 255 beside the
            // variable's own capacity.
            const int32_t n = std::min<int32_t>({c.length, t.U16(lang::kOffStringCapacity), 255});
            target[4] = uint8_t(n);
            if (n > 0) std::memcpy(target + 5, c.data, size_t(n));
            return true;
        }
        return false;
    }
    LangValue copy = lang::UndefinedValue();
    // The duplicate is made before the old contents are freed. If the value shares a handle with
    // the variable, as in assigning it to itself, the other order would copy a freed handle.
    lang::DuplicateValue(v, copy);
    lang::ClearValue(t);
    // Copying starts at +2 because the kinds already agree and the mark byte belongs to the
    // variable.
    std::memcpy(target + 2, copy.bytes + 2, lang::kValueHeadSize - 2);
    return true;
}

// The element index of an array value's block, null when it does not exist.
bool ElementPlace(uint8_t* array, int32_t index, Place* out) {
    // Works on the raw head of an array, so it serves a variable and a row inside a 2D array
    // alike. The checks against the block's size come on top of the count, in case the two
    // disagree.
    const uint8_t kind = array[0];
    int32_t count = 0;
    std::memcpy(&count, array + lang::kOffArrayCount, 4);
    Handle block = 0;
    std::memcpy(&block, array + lang::kOffArrayBlock, 4);
    // Index 0 is a real element, so the valid range is 0 to count inclusive. An undefined variable
    // has no elements and fails here too.
    if (kind == lang::kKindUndefined || index < 0 || index > count || !block) return false;
    const int64_t size = mac::GetHandleSize(block);
    uint8_t* data = mac::HandleData(block);
    out->elementOf = kind;
    if (kind == lang::kKindBooleanArray) {
        if ((index / 8) >= size) return false;
        out->bytes = data;
        out->bit = index;
        return true;
    }
    if (kind == lang::kKindStringArray) {
        if (size < 2) return false;
        // A string array's block starts with its 16-bit element size, and the elements follow.
        // With size 21, index 3 starts at 2 + 3 * 21 = 65 and the block must have at least 86
        // bytes.
        const int32_t element = LoadU16(data);
        if (element < 1 || 2 + int64_t(index + 1) * element > size) return false;
        out->bytes = data + 2 + int64_t(index) * element;
        out->stringSize = element;
        return true;
    }
    const int32_t element = lang::ArrayElementSize(kind);
    // An element size of 0 marks a kind without fixed-size elements, which cannot be addressed
    // here.
    if (element == 0 || int64_t(index + 1) * element > size) return false;
    out->bytes = data + int64_t(index) * element;
    return true;
}

// The variable a pointer record designates, null for a field pointer or
// another code.
uint8_t* PointerTargetBytes(const uint8_t* record, int32_t* elementIndex) {
    // Byte 0 is zero for a field pointer, and a variable pointer has 5 in byte 2. Byte 3 then
    // tells how the number at +4 is used: 1 adds it to the header address, 3 takes it as the
    // address itself, and 7 adds it to the current process block.
    if (record[0] == 0 || record[2] != 5) return nullptr;
    uint32_t number = 0;
    std::memcpy(&number, record + 4, 4);
    CompiledAddress address = 0;
    if (record[3] == 1)
        address = HeaderAddress() + number;
    else if (record[3] == 3)
        address = number;
    else if (record[3] == 7 && CurrentProcessBlock())
        address = CurrentProcessBlock() + number;
    // The element index is handed out even if no address was found, so callers must test the
    // returned pointer before they use it.
    std::memcpy(elementIndex, record + lang::kOffPtrElement, 4);
    return address ? AreaBytes(address, lang::kValueHeadSize) : nullptr;
}

// The field a field pointer names, read into value (cleared first) or
// written from it through the field commands; -9 when none can be reached.
void AccessPointedField(int32_t mode, LangValue& value, const uint8_t* record) {
    // The field commands expect a reference value, so one is built from the pointer's field, table
    // and path words.
    LangValue node = lang::UndefinedValue();
    node.SetKind(lang::kKindReference);
    node.bytes[1] = 1;
    std::memcpy(node.bytes + lang::kOffPtrField, record + lang::kOffPtrField, kFieldReferenceBytes);
    const RoutineHooks& hooks = GetRoutineHooks();
    if (!hooks.fieldValue) return Fail(kErrPointerScope);
    if (mode == kReadElement) lang::ClearValue(value);
    if (!hooks.fieldValue(mode != kReadElement, node, value)) Fail(kErrPointerScope);
}

}  // namespace

// An index that is not a number counts as 0, which selects element 0 and raises no error.
int32_t IndexNumber(const LangValue& index) {
    switch (index.Kind()) {
        case lang::kKindReal: return RoundRealToLong(index.Real(2));
        case lang::kKindInteger: return index.I16(2);
        case lang::kKindLongint:
        case lang::kKindTime: return index.I32(2);
        default: return 0;
    }
}

// Walks from the target variable along the index list, then reads or writes where it ends. An
// entry with a null index means dereference; the others select an element. For a 2D array with
// indexes 2 and 3, the first makes row 2 the current array and the second sets place to its
// element 3. With no indexes the whole variable is accessed.
void AccessArrayElement(int32_t mode, LangValue* value, CompiledAddress target, std::span<const IndexEntry> indexes) {
    uint8_t* current = AreaBytes(target, lang::kValueHeadSize);
    if (!current || !value) return;
    // The tracked variable that receives the data counts the change.
    if (mode != kReadElement && current[1] != kMarkUntracked) {
        // The counter lies in the four bytes just before the variable. It is raised before the
        // indexes are checked, so a write that fails later has been counted too.
        if (uint8_t* prefix = AreaBytes(target - 6, 6)) StoreU32(prefix + 2, LoadU32(prefix + 2) + 1);
    }
    Place place;
    size_t i = 0;
    // A negative number means that nothing is waiting, so a pointer to a whole variable adds no
    // step of its own.
    int32_t pending = -1;  // an element index a dereferenced pointer carries
    for (;;) {
        // The pointer's own element is applied before the next entry of the list. For a pointer to
        // element 4 followed by index 2, element 4 is selected first and 2 then applies to it.
        const bool haveIndex = pending >= 0 || i < indexes.size();
        if (!haveIndex) break;
        if (pending < 0 && indexes[i].index == nullptr) {
            // Dereference the pointer at hand.
            const uint8_t* record = nullptr;
            if (place.elementOf == lang::kKindPointerArray)
                record = place.bytes;
            else if (!place.elementOf && current[0] == lang::kKindPointer) {
                Handle h = 0;
                std::memcpy(&h, current + 2, 4);
                // A handle too small for a full record counts as no pointer, so nothing is read
                // past its end.
                record = h && mac::GetHandleSize(h) >= lang::kPointerRecordSize ? mac::HandleData(h) : nullptr;
            }
            if (!record) return Fail(kErrNotAnArray);
            if (record[0] == 0) {
                // A field pointer: only the field itself, by the field commands.
                if (i + 1 < indexes.size()) return Fail(kErrNotAnArray);
                return AccessPointedField(mode, *value, record);
            }
            int32_t element = -1;
            current = PointerTargetBytes(record, &element);
            if (!current) return Fail(kErrPointerScope);
            // The walk starts afresh at the variable pointed to. Without this reset, the element
            // that held the pointer would still count as final and the next index would be
            // refused.
            place = Place{};
            pending = element;
            ++i;
            continue;
        }
        const int32_t n = pending >= 0 ? pending : IndexNumber(*indexes[i].index);
        if (pending >= 0)
            pending = -1;
        else
            ++i;
        // A further index after a final element.
        if (place.elementOf) return Fail(kErrNotAnArray);
        // An undefined variable is let through so that ElementPlace rejects it. It then counts as
        // an index out of range, which is silent when range checking is off, and not as a wrong
        // type.
        if (!lang::IsArrayKind(current[0]) && current[0] != lang::kKindUndefined && current[0] != lang::kKindBlob)
            return Fail(kErrNotAnArray);
        if (current[0] == lang::kKindBlob) {
            Handle h = 0;
            std::memcpy(&h, current + lang::kOffBlockHandle, 4);
            // BLOB bytes run from 0 to size - 1, so here an index equal to the size is out of
            // range, unlike an array's index equal to its count.
            if (!h || n < 0 || n >= mac::GetHandleSize(h)) return IndexOutOfRange();
            place = Place{mac::HandleData(h) + n, lang::kKindBlob};
            continue;
        }
        Place next;
        if (!ElementPlace(current, n, &next)) return IndexOutOfRange();
        if (next.elementOf == lang::kKindArray2D) {
            current = next.bytes;  // the row, itself an array head
            place = Place{};
            continue;
        }
        place = next;
    }
    // If the walk ended on an element, that element is used; otherwise the variable, or the row of
    // a 2D array, is accessed as a whole.
    bool done = false;
    if (place.elementOf)
        done = mode == kReadElement ? ReadElement(place, *value) : WriteElement(place, *value);
    else
        done = AccessWhole(mode, *value, current);
    if (!done) Fail(kErrElementType);
}

// Builds the descriptor of what a pointer leads to, without fetching the value, so that a command
// can read or write it. Each pass of the outer loop handles one pointer record; a null index entry
// starts another pass with the record found in the element reached so far.
void DereferenceForCommand(uint16_t flags, LangValue* descriptor, const LangValue* pointer,
                           std::span<const IndexEntry> indexes) {
    auto recordOf = [](const LangValue* v) -> const uint8_t* {
        if (!v || v->Kind() != lang::kKindPointer) return nullptr;
        const Handle h = v->HandleAt(2);
        return h && mac::GetHandleSize(h) >= lang::kPointerRecordSize ? mac::HandleData(h) : nullptr;
    };
    // Raises the error and also sets the process's abort flag, which Fail does not do.
    auto abort = [](int16_t code) {
        RaiseCompiledError(code);
        if (uint8_t* f = ProcessBlockFields(CurrentProcessBlock())) f[kPbAbortFlag] = 1;
    };
    const uint8_t* record = recordOf(pointer);
    uint8_t* d = descriptor->bytes;
    // The record of a dereferenced element is copied here, so the next pass does not depend on the
    // array's block.
    uint8_t elementRecord[lang::kPointerRecordSize];
    size_t i = 0;
    for (;;) {
        // With range checking off a nil pointer is passed over, and the descriptor keeps what the
        // caller put in it.
        if (!record) {
            if (RangeChecking()) abort(kErrNilPointer);
            return;
        }
        if (record[0] == 0) {
            // Bit 1 of flags admits a record whose field word is set, and bit 2 one whose field
            // word is zero. With flags 1, a zero field word is refused, but only while range
            // checking is on.
            const bool fieldWordSet = LoadU16(record + 2) != 0;
            if (RangeChecking() && !(flags & (fieldWordSet ? 1 : 2))) return abort(kErrNilPointer);
            std::memset(d, 0, lang::kPointerRecordSize);
            d[0] = lang::kKindReference;
            d[1] = 1;
            std::memcpy(d + 2, record + 2, kFieldReferenceBytes);
            return;
        }
        const uint8_t code = record[3];
        if (record[2] != 5 || (code != 1 && code != 3 && code != 7)) return Fail(kErrPointerScope);
        std::memset(d, 0, lang::kPointerRecordSize);
        d[0] = kArgumentDesignatorKind;
        d[1] = 1;
        // These six bytes are the 5, the scope code and the variable's number, so the descriptor
        // names the same variable as the pointer.
        std::memcpy(d + 2, record + 2, 6);
        std::memcpy(d + lang::kOffPtrElement, record + lang::kOffPtrElement, 4);
        // Code 1 gives an interprocess variable; 3 and 7 both give a process variable.
        d[lang::kOffPtrScope] = code == 1 ? lang::kScopeInterprocess : lang::kScopeProcess;
        int32_t ignored = 0;
        // The element index was copied above, so it is ignored here. The address is needed only to
        // follow 2D rows and pointer elements; if it is null, plain indexes are still recorded.
        uint8_t* current = PointerTargetBytes(record, &ignored);
        record = nullptr;
        bool inRow = false;
        for (; i < indexes.size(); ++i) {
            int32_t element = 0;
            // The descriptor itself remembers the last index, so a dereference looks there for the
            // element that holds the next pointer.
            std::memcpy(&element, d + (inRow ? lang::kOffRowElement : lang::kOffPtrElement), 4);
            if (indexes[i].index == nullptr) {
                Place p;
                if (!current || current[0] != lang::kKindPointerArray || !ElementPlace(current, element, &p))
                    return Fail(kErrPointerScope);
                // The element's own record: back to the start.
                std::memcpy(elementRecord, p.bytes, lang::kPointerRecordSize);
                record = elementRecord;
                // The entry is consumed before leaving the loop, so the next pass goes on with the
                // index after the dereference.
                ++i;
                break;
            }
            const int32_t n = IndexNumber(*indexes[i].index);
            if (inRow) {
                // The element inside the row: the row's index is kept.
                d[lang::kOffRowElementMark] = lang::kRowElementMark;
                std::memcpy(d + lang::kOffRowElement, &n, 4);
                continue;
            }
            std::memcpy(d + lang::kOffPtrElement, &n, 4);
            if (current && current[0] == lang::kKindArray2D) {
                inRow = true;
                Place row;
                if (!ElementPlace(current, n, &row)) {
                    // Without range checking the index stays in the descriptor although the row
                    // does not exist. A later index is still recorded, but a dereference fails
                    // because there is no array to read from.
                    if (RangeChecking()) return abort(kErrIndexRange);
                    current = nullptr;
                    continue;
                }
                current = row.bytes;
            }
        }
        // No new record means that the index list is used up and the descriptor is complete.
        if (!record) return;
    }
}

}  // namespace compiled
