// Field references resolved, fields read into values and values assigned
// to fields, through the installed record access.
#include "language/interpreter/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "language/interpreter/InterpreterInternal.h"
#include "language/values/LangValueOps.h"
#include "language/values/RealRounding.h"
#include "language/values/RuntimeErrors.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

int16_t fields_detail::gLastResolvedField = 0;

namespace {

using fields_detail::gLastResolvedField;

RecordAccess* gAccess = nullptr;
bool gKeepKind = false;

inline constexpr int32_t kMaxAlphaValue = 80;
inline constexpr int32_t kLargeBlockThreshold = 32767;
inline constexpr int16_t kActionMemory = 54;

int64_t RoundToInt64(double d) { return RealRoundedToInt64(d); }

int64_t Int64Of(const LangValue& v) {
    int64_t n;
    std::memcpy(&n, v.bytes + kOffPayload, 8);
    return n;
}

void SetInt64(LangValue& v, int64_t n) {
    v.SetKind(kKindInt64);
    std::memcpy(v.bytes + kOffPayload, &n, 8);
}

// The block size of a picture or BLOB field.
int32_t BlockSize(const FieldContent& c) {
    if (c.length == kLargeBlockLength) return c.handle ? mac::GetHandleSize(c.handle) : 0;
    return c.length;
}

}  // namespace

void SetRecordAccess(RecordAccess* access) { gAccess = access; }
RecordAccess* GetRecordAccess() { return gAccess; }

LangValue MakeFieldNode(int16_t table, int16_t field) {
    LangValue node;
    node.MakeUndefined();
    node.SetKind(kKindReference);
    node.SetU8(kOffFlags, 1);
    node.SetI16(kOffNodeField, field);
    node.SetI16(kOffNodeTable, table);
    node.SetI16(kOffNodeDepth, 0);
    return node;
}

bool KeepKindSwitch() { return gKeepKind; }
void SetKeepKindSwitch(bool on) { gKeepKind = on; }
int16_t LastResolvedField() { return gLastResolvedField; }

uint32_t GetCurrentSubRecord(uint32_t subTableDescriptor) {
    return gAccess && subTableDescriptor ? gAccess->SubTableCurrentRecord(subTableDescriptor) : 0;
}

int16_t ResolveFieldReference(const LangValue& node, uint32_t* descriptorOut, uint32_t* recordOut, int16_t* fieldOut,
                              uint32_t subTableDescriptor) {
    uint32_t descriptor = 0, record = 0;
    int16_t field = 0;
    if (node.Kind() == kKindReference && gAccess != nullptr) {
        const int16_t table = node.I16(kOffNodeTable);
        if (table != 0) {
            descriptor = gAccess->TableDescriptor(table);
            record = gAccess->CurrentRecordBuffer(table);
        } else {
            descriptor = subTableDescriptor;
            record = GetCurrentSubRecord(subTableDescriptor);
        }
        field = node.I16(kOffNodeField);
        const int16_t depth = std::clamp<int16_t>(node.I16(kOffNodeDepth), 0, kMaxNodeDepth);
        for (int16_t i = 0; i < depth && descriptor != 0; ++i) {
            if (record != 0) record = gAccess->CurrentSubRecord(record, field);
            descriptor = gAccess->SubTableDescriptor(descriptor, field);
            field = node.I16(kOffNodePath + 2 * i);
        }
        if (descriptor == 0 || field < 1 || field > gAccess->FieldCount(descriptor) || record == 0) field = 0;
    }
    if (descriptorOut) *descriptorOut = descriptor;
    if (recordOut) *recordOut = record;
    if (fieldOut) *fieldOut = field;
    gLastResolvedField = field;
    return field;
}

void ResolveFieldDescriptor(const LangValue& node, uint32_t* descriptorOut, int16_t* fieldOut,
                            uint32_t defaultDescriptor) {
    uint32_t descriptor = 0;
    int16_t field = 0;
    if (node.Kind() == kKindReference && gAccess != nullptr) {
        const int16_t table = node.I16(kOffNodeTable);
        descriptor = table != 0 ? gAccess->TableDescriptor(table) : defaultDescriptor;
        field = node.I16(kOffNodeField);
        const int16_t depth = std::clamp<int16_t>(node.I16(kOffNodeDepth), 0, kMaxNodeDepth);
        for (int16_t i = 0; i < depth && descriptor != 0; ++i) {
            descriptor = gAccess->SubTableDescriptor(descriptor, field);
            field = node.I16(kOffNodePath + 2 * i);
        }
    }
    if (descriptorOut) *descriptorOut = descriptor;
    if (fieldOut) *fieldOut = field;
}

namespace {

// ReadFieldIntoValue of a field already found within its table's fields.
uint16_t ReadFieldInRange(uint32_t descriptor, uint32_t record, int16_t field, LangValue& value, bool keepKind) {
    const uint8_t type = gAccess->FieldType(descriptor, field);
    FieldContent c;
    if (record != 0) gAccess->ReadFieldOfType(record, descriptor, field, type, c);
    return ValueOfFieldContent(type, c, record != 0, value, keepKind);
}

}  // namespace

uint16_t ReadFieldIntoValue(uint32_t descriptor, uint32_t record, int16_t field, LangValue& value, bool keepKind) {
    if (gAccess == nullptr || descriptor == 0 || field < 1 || field > gAccess->FieldCount(descriptor)) {
        value.MakeUndefined();
        return 0;
    }
    return ReadFieldInRange(descriptor, record, field, value, keepKind);
}

// A number, a date, a boolean or a time is made in the value's head alone: nothing reads such
// a value's bytes beyond it (a kind kept leaves them as they were), and every field read of a
// loop makes one.
uint16_t ValueOfFieldContent(uint8_t type, const FieldContent& c, bool record, LangValue& value, bool keepKind) {
    const uint8_t previous = value.Kind();
    switch (type) {
        case kFieldAlpha:
            if (keepKind && previous == kKindString) {
                uint8_t s[256];
                std::memcpy(s, c.alpha, 256);
                TruncateValueString(s, uint8_t(std::min<uint16_t>(value.U16(kOffStringCapacity), kMaxStringCapacity)));
                SetValueToString(value, uint8_t(value.U16(kOffStringCapacity)), s);
                return 0;
            }
            value.MakeUndefined();
            SetValueToText(c.alpha, value);
            return 0;
        case kFieldReal: {
            if (keepKind && previous == kKindInteger) {
                value.SetKind(kKindInteger);
                value.SetI16(kOffPayload, int16_t(RoundToInt64(c.real)));
            } else if (keepKind && previous == kKindLongint) {
                value.SetKind(kKindLongint);
                value.SetI32(kOffPayload, int32_t(RoundToInt64(c.real)));
            } else if (keepKind && previous == kKindInt64) {
                SetInt64(value, RoundToInt64(c.real));
            } else {
                SetUndefinedFast(value);
                SetValueToReal(value, c.real);
            }
            return 0;
        }
        case kFieldText: {
            if (keepKind && previous == kKindString) {
                uint8_t s[256] = {};
                const int32_t n = std::min<int32_t>({int32_t(c.length), c.handle ? mac::GetHandleSize(c.handle) : 0,
                                                     int32_t(value.U16(kOffStringCapacity)), kMaxStringCapacity});
                s[0] = uint8_t(n);
                if (n > 0) std::memcpy(s + 1, mac::HandleData(c.handle), size_t(n));
                SetValueToString(value, uint8_t(value.U16(kOffStringCapacity)), s);
                return 0;
            }
            value.MakeUndefined();
            value.SetKind(kKindText);
            const int32_t length = c.handle ? std::min<int32_t>(c.length, mac::GetHandleSize(c.handle)) : 0;
            const Handle h = mac::NewHandle(length);
            if (h == 0) {
                value.SetU16(kOffTextLength, uint16_t(length));
                return uint16_t(mac::MemError());
            }
            if (length > 0) std::memcpy(mac::HandleData(h), mac::HandleData(c.handle), size_t(length));
            value.SetU16(kOffTextLength, uint16_t(length));
            value.SetHandleAt(kOffTextHandle, h);
            return 0;
        }
        case kFieldPicture:
        case kFieldBlob: {
            value.MakeUndefined();
            value.SetKind(type == kFieldPicture ? kKindPicture : kKindBlob);
            // The undefined value's array kind shares the size's bytes: an empty block says 0 itself.
            value.SetI32(kOffBlockSize, 0);
            const int32_t size = record ? BlockSize(c) : 0;
            if (size == 0 || c.handle == 0) return 0;
            const Handle h = mac::NewHandle(size);
            if (h == 0) return uint16_t(mac::MemError());
            std::memcpy(mac::HandleData(h), mac::HandleData(c.handle), size_t(size));
            value.SetI32(kOffBlockSize, size);
            value.SetHandleAt(kOffBlockHandle, h);
            return 0;
        }
        case kFieldDate:
            SetUndefinedFast(value);
            value.SetKind(kKindDate);
            value.SetU16(kOffDateDay, c.date[0]);
            value.SetU16(kOffDateMonth, c.date[1]);
            value.SetU16(kOffDateYear, c.date[2]);
            return 0;
        case kFieldBoolean:
            SetUndefinedFast(value);
            SetValueToBoolean(value, c.boolean == 1);
            return 0;
        case kFieldInteger:
        case kFieldLongint: {
            const int32_t n = type == kFieldInteger ? int32_t(c.integer) : c.longint;
            if (keepKind && previous == kKindInteger) {
                value.SetKind(kKindInteger);
                value.SetI16(kOffPayload, int16_t(n));
            } else if (keepKind && previous == kKindLongint) {
                value.SetKind(kKindLongint);
                value.SetI32(kOffPayload, n);
            } else if (keepKind && previous == kKindInt64) {
                SetInt64(value, n);
            } else {
                SetUndefinedFast(value);
                SetValueToReal(value, double(n));
            }
            return 0;
        }
        case kFieldTime:
            SetUndefinedFast(value);
            value.SetKind(kKindTime);
            value.SetI32(kOffPayload, c.longint);
            return 0;
        case kFieldInt64:
            if (keepKind && previous == kKindInteger) {
                value.SetKind(kKindInteger);
                value.SetI16(kOffPayload, int16_t(c.int8));
            } else if (keepKind && previous == kKindLongint) {
                value.SetKind(kKindLongint);
                value.SetI32(kOffPayload, int32_t(c.int8));
            } else if (keepKind && previous == kKindInt64) {
                SetInt64(value, c.int8);
            } else {
                SetUndefinedFast(value);
                SetValueToReal(value, double(c.int8));
            }
            return 0;
        default: value.MakeUndefined(); return 0;
    }
}

uint16_t ReadFieldByReference(const LangValue& node, LangValue& value, uint32_t subTableDescriptor) {
    // A number of a table's current record, the most usual read, in one call of the access.
    if (node.Kind() == kKindReference && gAccess != nullptr && node.I16(kOffNodeTable) != 0 &&
        node.I16(kOffNodeDepth) <= 0) {
        FieldContent c{FieldContent::Fresh{}};
        uint8_t type = 0;
        const int16_t field = node.I16(kOffNodeField);
        if (gAccess->ReadCurrentScalarField(node.I16(kOffNodeTable), field, type, c)) {
            gLastResolvedField = field;
            return ValueOfFieldContent(type, c, true, value, gKeepKind);
        }
    }
    uint32_t descriptor = 0, record = 0;
    int16_t field = 0;
    ResolveFieldReference(node, &descriptor, &record, &field, subTableDescriptor);
    if (field == 0) {
        // A field without a loaded record reads as empty of its type.
        int16_t f = 0;
        ResolveFieldDescriptor(node, &descriptor, &f, subTableDescriptor);
        const uint16_t error = ReadFieldIntoValue(descriptor, 0, f, value, gKeepKind);
        return error;
    }
    // The resolution has just checked the field against its table's count.
    const uint16_t error = ReadFieldInRange(descriptor, record, field, value, gKeepKind);
    if (error != 0) RaiseErrorInMethod(int16_t(error));
    return error;
}

namespace {

// A text or string value's characters (at most 32000).
bool ValueCharacters(const LangValue& v, const uint8_t** chars, int32_t* length, uint8_t* buffer) {
    if (v.Kind() == kKindString) {
        *chars = v.bytes + kOffStringText + 1;
        *length = v.bytes[kOffStringText];
        return true;
    }
    if (v.Kind() != kKindText) return false;
    const Handle h = v.HandleAt(kOffTextHandle);
    const int32_t n = h ? std::min<int32_t>(v.U16(kOffTextLength), mac::GetHandleSize(h)) : 0;
    *chars = n > 0 ? mac::HandleData(h) : buffer;
    *length = n;
    return true;
}

// The lent block of a field as a handle of our own, which the write takes over.
bool OwnCopy(FieldContent& c) {
    Handle copy = c.handle;
    if (copy == 0) return true;
    if (mac::HandToHand(&copy) != mac::noErr || copy == 0) {
        RaiseErrorInMethod(kActionMemory);
        return false;
    }
    c.handle = copy;
    return true;
}

bool StoreAlpha(FieldContent& c, const LangValue& v, int16_t declared, int32_t characterIndex) {
    const uint8_t* chars = nullptr;
    int32_t length = 0;
    uint8_t buffer[1] = {0};
    ValueCharacters(v, &chars, &length, buffer);
    if (characterIndex >= 0) {
        if (characterIndex < 1 || characterIndex > c.alpha[0] || length == 0) return false;
        c.alpha[characterIndex] = chars[0];
        return true;
    }
    const int32_t n = std::min<int32_t>({length, kMaxAlphaValue, int32_t(std::max<int16_t>(declared, 0))});
    c.alpha[0] = uint8_t(n);
    if (n > 0) std::memcpy(c.alpha + 1, chars, size_t(n));
    return true;
}

bool StoreText(FieldContent& c, const LangValue& v, int32_t characterIndex) {
    const uint8_t* chars = nullptr;
    int32_t length = 0;
    uint8_t buffer[1] = {0};
    ValueCharacters(v, &chars, &length, buffer);
    if (characterIndex >= 0) {
        const int32_t current = c.handle ? std::min<int32_t>(c.length, mac::GetHandleSize(c.handle)) : 0;
        if (characterIndex < 1 || characterIndex > current || length == 0) return false;
        if (!OwnCopy(c)) return false;
        mac::HandleData(c.handle)[characterIndex - 1] = chars[0];
        return true;
    }
    const Handle h = mac::NewHandle(length);
    if (h == 0) {
        // The field keeps what it held: an empty one would read as stored.
        RaiseErrorInMethod(kActionMemory);
        return false;
    }
    if (length > 0) std::memcpy(mac::HandleData(h), chars, size_t(length));
    c.length = uint16_t(length);
    c.handle = h;
    return true;
}

bool StoreBlock(FieldContent& c, const LangValue& v) {
    const Handle source = v.HandleAt(kOffBlockHandle);
    const int32_t size = source ? mac::GetHandleSize(source) : 0;
    Handle copy = 0;
    if (size > 0) {
        copy = mac::NewHandle(size);
        if (copy == 0) {
            RaiseErrorInMethod(kActionMemory);
            return false;
        }
        std::memcpy(mac::HandleData(copy), mac::HandleData(source), size_t(size));
    }
    c.handle = copy;
    c.length = size > kLargeBlockThreshold ? kLargeBlockLength : uint16_t(size);
    return true;
}

// Fills c from v for the field type; answers 1 stored, 0 nothing to store, -1 refused (error 18).
int32_t Convert(const LangValue& v, uint8_t type, int16_t declared, FieldContent& c, int32_t characterIndex) {
    const uint8_t kind = v.Kind();
    auto numeric = [&](double d, bool exact, int64_t whole) -> int32_t {
        switch (type) {
            case kFieldReal: c.real = d; return 1;
            case kFieldInteger: c.integer = int16_t(exact ? whole : RoundToInt64(d)); return 1;
            case kFieldLongint:
            case kFieldTime: c.longint = int32_t(exact ? whole : RoundToInt64(d)); return 1;
            case kFieldInt64: c.int8 = exact ? whole : RoundToInt64(d); return 1;
            default: return -1;
        }
    };
    switch (kind) {
        case kKindReal: return numeric(v.Real(kOffPayload), false, 0);
        case kKindLongint: return numeric(double(v.I32(kOffPayload)), true, v.I32(kOffPayload));
        case kKindInteger: return numeric(double(v.I16(kOffPayload)), true, v.I16(kOffPayload));
        case kKindTime:
            if (type == kFieldInteger) return -1;
            return numeric(double(v.I32(kOffPayload)), true, v.I32(kOffPayload));
        case kKindInt64: return numeric(double(Int64Of(v)), true, Int64Of(v));
        case kKindDate:
            if (type != kFieldDate) return -1;
            c.date[0] = v.U16(kOffDateDay);
            c.date[1] = v.U16(kOffDateMonth);
            c.date[2] = v.U16(kOffDateYear);
            return 1;
        case kKindBoolean:
            if (type == kFieldBoolean)
                c.boolean = v.U8(kOffPayload) ? 1 : 0;
            else if (type == kFieldInteger)
                c.integer = v.U8(kOffPayload) ? 1 : 0;
            else
                return -1;
            return 1;
        case kKindText:
        case kKindString:
            if (type == kFieldAlpha) return StoreAlpha(c, v, declared, characterIndex) ? 1 : 0;
            if (type == kFieldText) return StoreText(c, v, characterIndex) ? 1 : 0;
            return -1;
        case kKindPicture:
            if (type != kFieldPicture) return -1;
            return StoreBlock(c, v) ? 1 : 0;
        case kKindBlob:
            if (type != kFieldBlob) return -1;
            return StoreBlock(c, v) ? 1 : 0;
        default: return 0;  // alpha, undefined, references, pointers and arrays store nothing
    }
}

}  // namespace

namespace {

bool WholeValueType(uint8_t type) {
    switch (type) {
        case kFieldReal:
        case kFieldDate:
        case kFieldBoolean:
        case kFieldInteger:
        case kFieldLongint:
        case kFieldTime:
        case kFieldInt64: return true;
        default: return false;
    }
}

// The write takes over a block of our own; one it refused is freed here.
// The lent block stays the record's.
bool Write(uint32_t record, uint32_t descriptor, int16_t field, FieldContent& c, Handle lent) {
    const bool written = gAccess->WriteField(record, descriptor, field, c);
    if (!written && c.handle != 0 && c.handle != lent) mac::DisposeHandle(c.handle);
    return written;
}

// Write, the field's type known.
bool WriteOfType(uint32_t record, uint32_t descriptor, int16_t field, uint8_t type, FieldContent& c, Handle lent) {
    const bool written = gAccess->WriteFieldOfType(record, descriptor, field, type, c);
    if (!written && c.handle != 0 && c.handle != lent) mac::DisposeHandle(c.handle);
    return written;
}

// The value put in a resolved field, the table and the field already marked.
bool AssignToReadyField(uint32_t record, uint32_t descriptor, int16_t field, uint8_t type, int16_t alphaLength,
                        const LangValue& value, int32_t characterIndex, int32_t elementIndex) {
    // A number, date or boolean replaces the whole of its member, and so
    // does a whole alpha value: only the other types and a character build
    // on what the field holds.
    const bool whole = WholeValueType(type) || (type == kFieldAlpha && characterIndex < 0);
    FieldContent c = whole ? FieldContent(FieldContent::Fresh{}) : FieldContent();
    if (!whole) gAccess->ReadField(record, descriptor, field, c);
    if (type == kFieldBlob && elementIndex >= 0) {
        // One byte of the BLOB: the low byte of the value as a longint.
        const int32_t size = BlockSize(c);
        if (c.handle == 0 || elementIndex >= size) return false;
        int32_t byte = 0;
        if (value.Kind() == kKindLongint)
            byte = value.I32(kOffPayload);
        else if (value.Kind() == kKindReal)
            byte = int32_t(RoundToInt64(value.Real(kOffPayload)));
        if (!OwnCopy(c)) return false;
        mac::HandleData(c.handle)[elementIndex] = uint8_t(byte);
        return Write(record, descriptor, field, c, 0);
    }
    const Handle lent = c.handle;
    const int32_t converted = Convert(value, type, alphaLength, c, characterIndex);
    if (converted < 0) {
        RaiseErrorInMethod(kErrFieldKind);
        return false;
    }
    if (converted == 0) return false;
    return WriteOfType(record, descriptor, field, type, c, lent);
}

}  // namespace

bool AssignValueToField(const LangValue& node, const LangValue& value, uint32_t subTableDescriptor,
                        int32_t characterIndex, int32_t elementIndex) {
    if (const int16_t table = node.I16(kOffNodeTable);
        gAccess != nullptr && node.Kind() == kKindReference && table != 0 && node.I16(kOffNodeDepth) <= 0) {
        // A table's own field, resolved and marked in one call of the access.
        const int16_t field = node.I16(kOffNodeField);
        TableFieldTarget t;
        const bool ready = gAccess->ReadyTableFieldAssignment(table, field, t);
        gLastResolvedField = ready ? field : int16_t(0);
        if (!ready) return false;
        return AssignToReadyField(t.record, t.descriptor, field, t.type, t.alphaLength, value, characterIndex,
                                  elementIndex);
    }
    uint32_t descriptor = 0, record = 0;
    int16_t field = 0;
    ResolveFieldReference(node, &descriptor, &record, &field, subTableDescriptor);
    if (field == 0 || gAccess == nullptr) return false;
    const int16_t table = node.I16(kOffNodeTable);
    if (table != 0) gAccess->MarkModified(table);
    gAccess->MarkFieldChanged(record, field);
    int16_t alphaLength = 0;
    const uint8_t type = gAccess->FieldTypeAndLength(descriptor, field, alphaLength);
    return AssignToReadyField(record, descriptor, field, type, alphaLength, value, characterIndex, elementIndex);
}

bool FindQuickNumberField(int16_t table, int16_t field, QuickFieldCell& cell) {
    return gAccess != nullptr && !gKeepKind && table > 0 && gAccess->FindNumberFieldAgain(table, field, cell);
}

namespace {
// The access's look-ups of a cell not placed again beside found: apart from the quick lines'
// walk, which has every other step to hold in its registers.
[[gnu::noinline]] bool FindNumberFieldBesideOrAnew(const QuickFieldCell& found, int16_t table, int16_t field,
                                                  QuickFieldCell& cell) {
    return gAccess->FindNumberFieldBeside(found, field, cell) || gAccess->FindNumberField(table, field, cell);
}
}  // namespace

bool FindQuickNumberFieldBeside(const QuickFieldCell& found, int16_t table, int16_t field, QuickFieldCell& cell) {
    if (gAccess == nullptr || gKeepKind || table <= 0) return false;
    // Only the engine's access finds cells: where one is placed again beside found, it is its
    // answer without the call.
    return PlaceQuickFieldCellBeside(found, field, cell) || FindNumberFieldBesideOrAnew(found, table, field, cell);
}

bool AssignQuickDateOrBoolean(const QuickFieldCell& cell, uint8_t kind, int32_t dayMonth, uint16_t year, bool b) {
    // Only a value of the field's own kind: the conversions and refusals are the general write's.
    const bool date = kind == kKindDate && cell.number.type == kFieldDate;
    const bool boolean = kind == kKindBoolean && cell.number.type == kFieldBoolean;
    if (!cell.number.writable || (!date && !boolean)) return false;
    // The write leaves the error words and changed bits the marking would: it marks the field.
    *cell.tableModified = 1;
    gLastResolvedField = int16_t(cell.number.field);
    if (date) {
        // As a value lays its date out: day, then month, then year.
        const uint32_t both = uint32_t(dayMonth);
        WriteDateFieldCell(cell.number, int16_t(both & 0xFFFF), int16_t(both >> 16), int16_t(year));
    } else {
        WriteBooleanFieldCell(cell.number, b);
    }
    return true;
}

namespace {
// AssignQuickText's general assignment: apart, so that the way beside a found cell keeps a
// small frame.
[[gnu::noinline]] bool AssignTextAsGeneral(int16_t table, int16_t field, const LangValue& text, Handle code) {
    const int32_t savedMethod = RunningMethodRef();
    TableFieldTarget t;
    if (!gAccess->ReadyAlphaFieldAssignment(table, field, t)) return false;
    gLastResolvedField = field;
    int8_t lockState = 0;
    if (mac::detail::MasterPointer* mp = mac::detail::StateOf(code)) {
        lockState = mp->flags;
        mp->flags = int8_t(mp->flags | mac::kHandleLocked);
    }
    SetRunningMethodRef(int32_t(code));
    // The evaluator's copy, its flags cleared, sharing the block (the write only reads it).
    LangValue value;
    MoveValueFast(value, text);
    value.bytes[kOffFlags] = 0;
    AssignToReadyField(t.record, t.descriptor, field, t.type, t.alphaLength, value, -1, -1);
    SetRunningMethodRef(savedMethod);
    mac::HSetState(code, lockState);
    return true;
}
}  // namespace

bool AssignQuickText(int16_t table, int16_t field, const LangValue& text, Handle code, const QuickFieldCell* beside) {
    if (gAccess == nullptr || gKeepKind || table <= 0 || text.Kind() != kKindText) return false;
    const Handle block = text.HandleAt(kOffTextHandle);
    const mac::detail::MasterPointer* const textState = mac::detail::Lookup(block);
    if (textState == nullptr) return false;
    // The line's code locked and its method running while the field is written. Its look-up
    // leaves the memory error alone: the restore at the end leaves it as the lock's would.
    int8_t lockState = 0;
    mac::detail::MasterPointer* const codeState = mac::detail::Lookup(code);
    const int32_t savedMethod = RunningMethodRef();
    if (beside != nullptr) {
        // A whole text into an alpha: its characters as the general assignment takes them
        // (ValueCharacters), the field made ready and written beside the found cell in one call.
        if (codeState != nullptr) {
            lockState = codeState->flags;
            codeState->flags = int8_t(codeState->flags | mac::kHandleLocked);
        }
        SetRunningMethodRef(int32_t(code));
        const int16_t resolved = gLastResolvedField;
        gLastResolvedField = field;
        const int32_t length = std::max<int32_t>(std::min<int32_t>(text.U16(kOffTextLength), textState->size), 0);
        static constexpr uint8_t kNone = 0;
        const uint8_t* const chars = textState->data != nullptr ? textState->data : &kNone;
        if (gAccess->AssignAlphaFieldBeside(*beside, table, field, chars, length)) {
            SetRunningMethodRef(savedMethod);
            mac::HSetState(code, lockState);
            return true;
        }
        // Nothing marked or written: the general assignment, as if this had not been tried.
        gLastResolvedField = resolved;
        SetRunningMethodRef(savedMethod);
        if (codeState != nullptr) codeState->flags = lockState;
    }
    return AssignTextAsGeneral(table, field, text, code);
}

int16_t StoreValueIntoField(uint32_t descriptor, uint32_t record, int16_t field, const LangValue& value) {
    if (gAccess == nullptr || record == 0 || descriptor == 0) return -1;
    const uint8_t type = gAccess->FieldType(descriptor, field);
    const uint8_t kind = value.Kind();
    const bool same = kind == type || (type == kFieldAlpha && kind == kKindString);
    if (!same) return -1;
    FieldContent c;
    gAccess->ReadField(record, descriptor, field, c);
    const Handle lent = c.handle;
    if (Convert(value, type, gAccess->AlphaLength(descriptor, field), c, -1) <= 0) return -1;
    return Write(record, descriptor, field, c, lent) ? 0 : -1;
}

int32_t FindRecordByIndexedValue(const LangValue& value, int16_t field, int16_t table) {
    if (gAccess == nullptr) return -1;
    const uint32_t descriptor = gAccess->TableDescriptor(table);
    if (descriptor == 0 || field < 1 || field > gAccess->FieldCount(descriptor)) return -1;
    int16_t declared = 0;
    const uint8_t type = gAccess->FieldTypeAndLength(descriptor, field, declared);
    const uint8_t kind = value.Kind();
    if (kind != type && !(type == kFieldAlpha && kind == kKindString)) return -1;
    // Texts, pictures and BLOBs have no index; their blocks are not copied for nothing.
    if (type == kFieldText || type == kFieldPicture || type == kFieldBlob || type == kFieldSubTable) return -1;
    FieldContent c;
    if (type == kFieldAlpha) {
        // Cut as the field holds it, so that a longer value finds the record
        // it would have been stored as (a field without a length holds 80).
        uint8_t text[256];
        if (!GetValueString255(value, text)) return -1;
        const int32_t held = declared > 0 ? std::min<int32_t>(declared, kMaxAlphaValue) : kMaxAlphaValue;
        const int32_t n = std::min<int32_t>(text[0], held);
        c.alpha[0] = uint8_t(n);
        std::memcpy(c.alpha + 1, text + 1, size_t(n));
    } else if (Convert(value, type, 0, c, -1) <= 0) {
        return -1;
    }
    return gAccess->FindRecordByIndexedKey(table, field, c);
}

}  // namespace lang
