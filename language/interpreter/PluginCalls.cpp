// Plug-in command calls from code (see PluginCalls.h).
#include "language/interpreter/PluginCalls.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "language/interpreter/InterpreterInternal.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"

namespace lang {

namespace {

PluginCallHooks gPluginCalls;

// The commands code last called, by the name their token carries: a call
// skips the name search when the table still holds the same name at the
// same position among as many commands. Direct-mapped; a clash just
// searches again.
struct CachedCommand {
    uint8_t key[kPluginCommandNameField] = {};    // the token's name (empty: unused)
    uint8_t field[kPluginCommandNameField] = {};  // the table's name at command
    int16_t command = 0;
    int16_t commandCount = 0;
};
inline constexpr size_t kCachedCommands = 16;
std::array<CachedCommand, kCachedCommands> gCommandCache;

// By the length and the first and last characters: cheap, and commands
// of one package seldom share all three.
size_t CacheSlotOf(const uint8_t* pname) {
    const uint8_t length = pname[0];
    const uint32_t ends = length ? uint32_t(pname[1]) * 7u + pname[length] : 0u;
    return (ends * 31u + length) % kCachedCommands;
}

bool TableNameAt(int16_t command, uint8_t* field) {
    const PluginSource& source = GetPluginSource();
    std::memset(field, 0, kPluginCommandNameField);
    int16_t package = 0;
    return source.command && source.command(command, field, &package);
}

// FindPluginCommand, remembered per name.
int16_t PluginCommandOf(const uint8_t* pname) {
    const PluginSource& source = GetPluginSource();
    const int16_t count = source.commandCount ? source.commandCount() : 0;
    const size_t length = size_t(pname[0]) + 1;
    if (length > kPluginCommandNameField || count <= 0) return FindPluginCommand(pname, false);
    CachedCommand& cached = gCommandCache[CacheSlotOf(pname)];
    uint8_t field[kPluginCommandNameField];
    if (cached.key[0] == pname[0] && cached.commandCount == count && std::memcmp(cached.key, pname, length) == 0 &&
        cached.command <= count && TableNameAt(cached.command, field) &&
        std::memcmp(field, cached.field, sizeof field) == 0)
        return cached.command;
    const int16_t command = FindPluginCommand(pname, false);
    if (command > 0 && TableNameAt(command, field)) {
        std::memcpy(cached.key, pname, length);
        std::memcpy(cached.field, field, sizeof field);
        cached.command = command;
        cached.commandCount = count;
    }
    return command;
}

// The records of the variables given alone, found by name once and kept
// while their table is the same table in the same generation (the
// generations of all tables are distinct, and a table's generation changes
// whenever a variable comes or goes): a call of a command in a loop reads
// and writes its variable without looking for it at every pass.
struct CachedRecord {
    const VQ7Variables* table = nullptr;
    uint64_t generation = 0;
    Handle record = 0;
    uint8_t scope = 0;
    uint8_t name[32] = {};
};
inline constexpr size_t kCachedRecords = 16;
std::array<CachedRecord, kCachedRecords> gRecordCache;

// Names are short: compared here rather than by a call.
bool SameName(const uint8_t* a, const uint8_t* b) {
    if (a[0] != b[0]) return false;
    for (int32_t i = 1; i <= a[0]; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// PlainVariableRecord, remembered.
Handle ArgumentRecord(uint8_t scope, const uint8_t* name) {
    if (name[0] == 0 || CompiledCodeLoaded()) return 0;
    VQ7Variables* table = GetVariableTable(nullptr, scope);
    if (table == nullptr) return 0;
    const size_t length = size_t(name[0]) + 1;
    CachedRecord& cached = gRecordCache[(CacheSlotOf(name) + scope) % kCachedRecords];
    if (cached.table == table && cached.generation == table->Generation() && cached.scope == scope &&
        SameName(cached.name, name))
        return cached.record;
    const Handle record = FindVariableRecord(table, name);
    if (record != 0) {
        cached.table = table;
        cached.generation = table->Generation();
        cached.record = record;
        cached.scope = scope;
        std::memcpy(cached.name, name, length);
    }
    return record;
}

// Effective kinds of the slots.
enum : uint8_t {
    kSlotInteger = 1,
    kSlotLongint = 2,
    kSlotString = 4,
    kSlotText = 5,
    kSlotDate = 6,
    kSlotPicture = 9,
    kSlotPointer = 11,
    kSlotInt64 = 12,
    kSlotExtended = 13,
    kSlotDouble = 14,
    kSlotValue = 15,
    kSlotBlob = 16,
    kSlotTime = 17,
};

int32_t SlotSize(uint8_t kind) {
    switch (kind) {
        case kSlotInteger: return 2;
        case kSlotString: return 256;
        case kSlotText:
        case kSlotDate: return 6;
        case kSlotPointer: return kPointerRecordSize;
        case kSlotExtended:
        case kSlotDouble: return 10;
        case kSlotValue: return kLangValueSize;
        default: return 4;
    }
}

// What one parameter keeps for the way back. The small kinds live in the
// slot itself, so that a call of longints allocates nothing.
inline constexpr int32_t kInlineSlotBytes = 16;

struct Slot {
    uint8_t kind = 0;
    alignas(8) uint8_t inlineBytes[kInlineSlotBytes];
    std::unique_ptr<uint8_t[]> heapBytes;
    uint8_t* bytes = nullptr;
    uint8_t name[32];  // the variable given alone (name[0] 0 for none)
    uint8_t scope = kScopeProcess;
    VariableRef reference;  // by-reference parameters
    bool byReference = false;
    Handle given = 0;  // a picture's or BLOB's handle: the argument's, never ours
    // A decoded argument's variable, whose record its line finds.
    PluginCallArguments* decoded = nullptr;
    int16_t argument = 0;
    const uint8_t* variable = name;  // the name given alone: this slot's own, or a decoded line's

    void Prepare(uint8_t slotKind, int32_t size) {
        kind = slotKind;
        name[0] = 0;
        if (size <= kInlineSlotBytes) {
            // Zeroed whole: a fixed size is two stores, and nothing reads beyond the kind's bytes.
            bytes = inlineBytes;
            std::memset(inlineBytes, 0, kInlineSlotBytes);
        } else {
            heapBytes = std::make_unique<uint8_t[]>(size_t(size));
            bytes = heapBytes.get();
            std::memset(bytes, 0, size_t(size));
        }
    }
};

// The slots of one call, made in place for the parameters the command has.
class SlotArray {
public:
    explicit SlotArray(int16_t count) : count_(count) {
        assert(count >= 0 && count <= kMaxPluginCallParameters);
        for (int16_t i = 0; i < count_; ++i) new (&storage_[size_t(i) * sizeof(Slot)]) Slot;
    }
    ~SlotArray() {
        for (int16_t i = 0; i < count_; ++i) (*this)[i].~Slot();
    }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    Slot& operator[](int16_t i) { return *std::launder(reinterpret_cast<Slot*>(&storage_[size_t(i) * sizeof(Slot)])); }
    Slot* begin() { return count_ ? &(*this)[0] : nullptr; }
    Slot* end() { return begin() + count_; }

private:
    int16_t count_;
    alignas(Slot) std::byte storage_[sizeof(Slot) * kMaxPluginCallParameters];
};

// Rounds to nearest (ties to even) whatever the caller's rounding
// direction, without touching the floating-point environment: floor is
// exact in every mode, and a call must not pay for two mode switches.
int32_t RoundToLongint(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        // A whole number, the commonest, is its own rounding.
        if (const int32_t whole = int32_t(int64_t(value)); double(whole) == value) return whole;
        // The same steps on a whole number made by truncation, exact in this range.
        int64_t n = int64_t(value);
        double below = double(n);
        if (below > value) {
            below -= 1.0;
            --n;
        }
        const double fraction = value - below;
        if (fraction > 0.5 || (fraction == 0.5 && (n & 1) != 0)) ++n;
        return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
    }
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
    if (!(rounded >= double(INT32_MIN) && rounded <= double(INT32_MAX))) return rounded > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(rounded);
}

double NumberOf(const LangValue& v) {
    switch (v.Kind()) {
        case kKindReal: return v.Real(kOffPayload);
        case kKindInt64: {
            int64_t n = 0;
            std::memcpy(&n, v.bytes + kOffPayload, 8);
            return double(n);
        }
        case kKindLongint: return v.I32(kOffPayload);
        case kKindTime: return double(v.U32(kOffPayload));
        case kKindInteger: return v.I16(kOffPayload);
        default: return 0.0;
    }
}

// What a longint parameter takes of a value (0 for anything but a number or a time).
int32_t LongintOf(const LangValue& value) {
    switch (value.Kind()) {
        case kKindReal: return RoundToLongint(value.Real(kOffPayload));
        case kKindInt64: return int32_t(int64_t(NumberOf(value)));
        case kKindLongint:
        case kKindTime: return value.I32(kOffPayload);
        default: return 0;
    }
}

Handle CopyOfHandle(Handle h) {
    Handle copy = h;
    if (h == 0 || mac::HandToHand(&copy) != 0) return mac::NewHandle(0);
    return copy;
}

void FillSlot(Slot& slot, LangValue& value) {
    uint8_t* b = slot.bytes;
    const uint8_t k = value.Kind();
    switch (slot.kind) {
        case kSlotInteger: {
            int16_t n = 0;
            if (k == kKindReal) n = int16_t(RoundToLongint(value.Real(kOffPayload)));
            if (k == kKindLongint || k == kKindInteger || k == kKindInt64) n = int16_t(int64_t(NumberOf(value)));
            if (k == kKindBoolean) n = value.U8(kOffPayload) != 0;
            std::memcpy(b, &n, 2);
            break;
        }
        case kSlotLongint: {
            const int32_t n = LongintOf(value);
            std::memcpy(b, &n, 4);
            break;
        }
        case kSlotString:
            b[0] = 0;
            if (k == kKindText || k == kKindString || k == kKindAlpha) GetValueString255(value, b);
            break;
        case kSlotText: {
            uint16_t length = 0;
            Handle h = 0;
            if (k == kKindText) {
                length = value.U16(kOffTextLength);
                h = CopyOfHandle(value.HandleAt(kOffTextHandle));
            } else if (k == kKindString || k == kKindAlpha) {
                uint8_t text[256];
                GetValueString255(value, text);
                length = text[0];
                mac::PtrToHand(text + 1, &h, text[0]);
            } else {
                h = mac::NewHandle(0);
            }
            std::memcpy(b, &length, 2);
            std::memcpy(b + 2, &h, 4);
            break;
        }
        case kSlotDate:
            if (k == kKindDate) std::memcpy(b, value.bytes + kOffDateDay, 6);
            break;
        case kSlotPicture:
        case kSlotBlob: {
            const bool same =
                (slot.kind == kSlotPicture && k == kKindPicture) || (slot.kind == kSlotBlob && k == kKindBlob);
            const Handle h = same ? value.HandleAt(kOffBlockHandle) : 0;
            std::memcpy(b, &h, 4);
            slot.given = h;
            return;  // the value keeps its handle
        }
        case kSlotPointer:
            if (k == kKindPointer) {
                std::memcpy(b, value.bytes + kOffPayload, kPointerRecordSize);
            } else {
                std::memset(b, 0, kPointerRecordSize);
                const int32_t element = -1;
                std::memcpy(b + kOffPtrElement, &element, 4);
            }
            break;
        case kSlotExtended:
        case kSlotDouble: {
            const double d = NumberOf(value);
            if (slot.kind == kSlotDouble)
                std::memcpy(b, &d, 8);
            else
                DoubleToExtended80(&d, b);
            break;
        }
        case kSlotTime: {
            const uint32_t seconds = k == kKindTime ? value.U32(kOffPayload) : 0;
            std::memcpy(b, &seconds, 4);
            break;
        }
        default: break;
    }
    // A number owns nothing: only what holds a block is cleared.
    if (!IsPlainScalar(k)) ClearValue(value);
}

// The value a slot holds after the call (the caller's to clear).
void ValueOfBytes(uint8_t kind, const uint8_t* b, LangValue& out) {
    // A number, date or time lives in the value's head: nothing beyond it is read.
    if (kind == kSlotInteger || kind == kSlotLongint || kind == kSlotDate || kind == kSlotTime ||
        kind == kSlotExtended || kind == kSlotDouble)
        SetUndefinedFast(out);
    else
        out.MakeUndefined();
    switch (kind) {
        case kSlotInteger: {
            int16_t n = 0;
            std::memcpy(&n, b, 2);
            SetValueToLongint(out, n);
            break;
        }
        case kSlotLongint: {
            int32_t n = 0;
            std::memcpy(&n, b, 4);
            SetValueToLongint(out, n);
            break;
        }
        case kSlotString: SetValueToText(b, out); break;
        case kSlotText: {
            uint16_t length = 0;
            Handle h = 0;
            std::memcpy(&length, b, 2);
            std::memcpy(&h, b + 2, 4);
            out.SetKind(kKindText);
            out.SetU16(kOffTextLength, length);
            out.SetHandleAt(kOffTextHandle, h);
            break;
        }
        case kSlotDate:
            out.SetKind(kKindDate);
            std::memcpy(out.bytes + kOffDateDay, b, 6);
            break;
        case kSlotPicture:
        case kSlotBlob: {
            Handle h = 0;
            std::memcpy(&h, b, 4);
            out.SetKind(kind == kSlotPicture ? kKindPicture : kKindBlob);
            out.SetI32(kOffBlockSize, h ? mac::GetHandleSize(h) : 0);
            out.SetHandleAt(kOffBlockHandle, h);
            break;
        }
        case kSlotPointer:
            out.SetKind(kKindPointer);
            std::memcpy(out.bytes + kOffPayload, b, kPointerRecordSize);
            break;
        case kSlotExtended: {
            double d = 0;
            Extended80ToDouble(b, &d);
            SetValueToReal(out, d);
            break;
        }
        case kSlotDouble: {
            double d = 0;
            std::memcpy(&d, b, 8);
            SetValueToReal(out, d);
            break;
        }
        case kSlotTime:
            out.SetKind(kKindTime);
            std::memcpy(out.bytes + kOffPayload, b, 4);
            break;
        default: break;
    }
}

void ValueOfSlot(const Slot& slot, LangValue& out) { ValueOfBytes(slot.kind, slot.bytes, out); }

bool IsPluginArgumentVariable(uint8_t kind) {
    return kind == tkLocalVariable || kind == tkProcessVariable || kind == tkInterprocessVariable;
}

uint8_t PluginArgumentScope(uint8_t kind) {
    return kind == tkLocalVariable ? kScopeLocal : kind == tkInterprocessVariable ? kScopeInterprocess : kScopeProcess;
}

// A variable standing alone as the argument, read as the evaluator reads
// an expression of one whole variable (the same value, the same cursor, the
// same errors) but from its remembered record: after is the position behind
// the variable's token, next the kind of the token ending the argument and
// beyond the position behind that one.
void ReadLoneVariable(CodeCursor& cursor, Slot& slot, int16_t after, uint8_t next, int16_t beyond) {
    LangValue value;
    bool referenceMode = false;
    if (!BeginEvaluation(value, cursor, referenceMode)) {
        FillSlot(slot, value);
        return;
    }
    cursor.tokenStart = cursor.position;
    cursor.position = after;
    LangValue operand;
    SetUndefinedFast(operand);
    ReadWholeVariable(slot.scope, slot.name, ArgumentRecord(slot.scope, slot.name), operand);
    SetUndefinedFast(value);
    if (ErrorPending()) {
        // The evaluator stops at the variable.
        ClearValue(operand);
        cursor.separator = 0;
        cursor.closing = 0;
    } else {
        MoveValueFast(value, operand);
        value.bytes[kOffFlags] = 0;
        cursor.tokenStart = cursor.position;
        cursor.position = beyond;
        cursor.separator = next == tkSeparator ? 1 : 0;
        cursor.closing = next == tkCloseParen ? 1 : 0;
    }
    FillSlot(slot, value);
}

// peeked: the token at the cursor when the caller has read it (after: the
// position behind it), else null.
void ReadArgument(CodeCursor& cursor, Slot& slot, const uint8_t* peeked, int16_t peekedAfter) {
    int16_t after = peekedAfter;
    if (slot.kind == kSlotValue) {
        LangValue* v = reinterpret_cast<LangValue*>(slot.bytes);
        v->MakeUndefined();
        const CodeCursor start = cursor;
        Reference reference;
        ParseReference(cursor, reference);
        const uint8_t next = TokenKind(PeekToken(cursor, after));
        if (reference.kind == kRefVariable && !reference.parameter && (next == tkSeparator || next == tkCloseParen)) {
            std::memcpy(slot.reference.name, reference.name, sizeof reference.name);
            slot.reference.scope = reference.scope;
            slot.reference.index = reference.index;
            slot.reference.secondIndex = reference.secondIndex;
            slot.reference.frameKey = reference.frameKey;
            slot.byReference = true;
            LangValue value;
            VariableRef ref = slot.reference;
            ReadVariableByRef(ref, value, ref.frameKey);
            // An owned copy: the package may replace or free what it gets,
            // and the variable must never lose its own handles to it.
            DuplicateValue(value, *v);
            if (ref.index != -1) ClearValue(value);
            cursor.separator = next == tkSeparator;
            cursor.closing = next == tkCloseParen;
            cursor.position = after;
            return;
        }
        cursor = start;
        LangValue discarded;
        EvaluateExpression(discarded, cursor);
        ClearValue(discarded);
        return;
    }
    const uint8_t* first = peeked != nullptr ? peeked : PeekToken(cursor, after);
    if (IsPluginArgumentVariable(TokenKind(first))) {
        CodeCursor probe = cursor;
        probe.position = after;
        int16_t beyond = 0;
        const uint8_t next = TokenKind(PeekToken(probe, beyond));
        if (next == tkSeparator || next == tkCloseParen) {
            // The token holds the name's own bytes only.
            const uint8_t length = std::min<uint8_t>(first[kTokOffName], 31);
            slot.name[0] = length;
            std::memcpy(slot.name + 1, first + kTokOffName + 1, length);
            slot.scope = PluginArgumentScope(TokenKind(first));
            if (!CompiledCodeLoaded() && !ErrorPending()) {
                ReadLoneVariable(cursor, slot, after, next, beyond);
                return;
            }
        }
    }
    LangValue value;
    EvaluateExpression(value, cursor);
    FillSlot(slot, value);
}

// The record of a variable holding a longint or a real, and that kind; null for anything else.
uint8_t* NumberRecord(Handle record, uint8_t& kind) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr) return nullptr;
    kind = bytes.data[kOffVarValue + kOffKind];
    if (kind == kKindLongint ? bytes.size == kVariableRecordFixedSize + 4
                             : kind == kKindReal && bytes.size == kVariableRecordFixedSize + 8)
        return bytes.data;
    return nullptr;
}
inline bool RecordDeclared(const uint8_t* p) { return (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0; }

// What a longint parameter takes of a variable holding a longint or a real,
// read in its record: what reading it whole and filling the slot from the
// value does; false (nothing done) for a record holding anything else.
bool LongintFromRecord(Handle record, int32_t& n) {
    uint8_t kind = 0;
    const uint8_t* p = NumberRecord(record, kind);
    if (p == nullptr) return false;
    SetLastReadDeclared(CurrentProcessRecord(), RecordDeclared(p));
    if (kind == kKindLongint) {
        std::memcpy(&n, p + kOffVarValue + kOffPayload, 4);
    } else {
        double d = 0;
        std::memcpy(&d, p + kOffVarValue + kOffPayload, 8);
        n = RoundToLongint(d);
    }
    return true;
}

// A longint put back in a variable holding a longint or a real, in its
// record: what reading the record, converting the value to its kind and
// writing it does; false (nothing done) for a record holding anything else.
bool LongintToRecord(Handle record, int32_t n) {
    uint8_t kind = 0;
    uint8_t* p = NumberRecord(record, kind);
    if (p == nullptr) return false;
    SetLastReadDeclared(CurrentProcessRecord(), RecordDeclared(p));
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    if (kind == kKindLongint) {
        std::memcpy(p + kOffVarValue + kOffPayload, &n, 4);
    } else {
        const double d = double(n);
        std::memcpy(p + kOffVarValue + kOffPayload, &d, 8);
    }
    p[kOffVarValue + kOffFlags] = 0;
    return true;
}

// A number, date, time or boolean variable takes the slot's value in its
// own record, converted to the kind it holds as the by-name write would;
// false leaves the write to the by-name entries.
bool WritePlainBack(const Slot& slot, const LangValue& value) {
    if (!IsPlainScalar(value.Kind())) return false;
    const Handle record =
        slot.decoded != nullptr ? slot.decoded->AloneRecord(slot.argument) : ArgumentRecord(slot.scope, slot.variable);
    LangValue current;
    bool declared = false;
    if (!ReadPlainVariable(record, current, declared)) return false;
    return ConvertValueToType(value, current, false) != 0 && WritePlainVariable(record, current);
}

// The slots' own handles after a call that did not happen.
void DropSlot(Slot& slot) {
    if (slot.kind == kSlotValue) {
        ClearValue(*reinterpret_cast<LangValue*>(slot.bytes));
    } else if (slot.kind == kSlotText) {
        Handle h = 0;
        std::memcpy(&h, slot.bytes + 2, 4);
        if (h) mac::DisposeHandle(h);
    }
}

void WriteBack(Slot& slot) {
    if (slot.kind == kSlotValue) {
        LangValue* v = reinterpret_cast<LangValue*>(slot.bytes);
        if (slot.byReference) {
            VariableRef ref = slot.reference;
            const bool whole = ref.index == -1;
            // The call worked on a copy: once a whole variable holds the
            // copy, what it held before belongs to no one and is freed.
            LangValue old = UndefinedValue();
            if (whole) {
                SetPendingFromRef(slot.reference);
                VariableRef current = slot.reference;
                ReadVariableByRef(current, old, current.frameKey);
            }
            SetPendingFromRef(slot.reference);
            // A whole variable takes over the value's handles; an element
            // gets a copy.
            const bool written = WriteVariableByRef(ref, *v, ref.frameKey);
            if (!written || !whole) ClearValue(*v);
            if (written && whole) ClearValue(old);
        }
        return;
    }
    if (slot.kind == kSlotPicture || slot.kind == kSlotBlob) {
        Handle h = 0;
        std::memcpy(&h, slot.bytes, 4);
        if (h == slot.given) return;  // the argument's handle stays the argument's
    }
    if (slot.variable[0] == 0) {
        // Nothing to write the slot back to: a text's handle (the copy the
        // call made, or what the package left there) is the call's to free.
        if (slot.kind == kSlotText) DropSlot(slot);
        return;
    }
    if (slot.decoded != nullptr && slot.kind == kSlotLongint) {
        int32_t n = 0;
        std::memcpy(&n, slot.bytes, 4);
        if (LongintToRecord(slot.decoded->AloneRecord(slot.argument), n)) return;
    }
    LangValue value;
    ValueOfSlot(slot, value);
    if (!WritePlainBack(slot, value))
        AssignVariableInContext(nullptr, slot.scope, slot.variable, 0, &value, false, true, nullptr, nullptr);
    if (!IsPlainScalar(value.Kind())) ClearValue(value);
}

void ResultValue(uint8_t kind, const uint8_t* area, LangValue& out) {
    out.MakeUndefined();
    int32_t word = 0;
    std::memcpy(&word, area, 4);
    switch (kind) {
        case kSlotInteger:
        case kSlotLongint: SetValueToReal(out, double(word)); break;
        case kSlotInt64:
            out.SetKind(kKindInt64);
            std::memcpy(out.bytes + kOffPayload, area, 8);
            break;
        default: ValueOfBytes(kind, area, out); break;
    }
}

// The command the name finds, checked against the place it is called
// from: false after raising what the call cannot be.
bool ResolvePluginCall(CodeCursor& cursor, const uint8_t* name, LangValue* result, int16_t& command,
                       PluginCommandInfo& info) {
    if (result) result->MakeUndefined();
    command = PluginCommandOf(name);
    if (command <= 0 || !gPluginCalls.commandInfo || !gPluginCalls.commandInfo(command, &info)) {
        RaiseAt(cursor, kErrUnknownPluginCommand);
        return false;
    }
    if (!result && info.resultKind != 0) {
        RaiseAt(cursor, kErrPluginFunctionAsStatement);
        return false;
    }
    if (result && info.resultKind == 0) {
        RaiseAt(cursor, kErrPluginProcedureInExpression);
        return false;
    }
    return true;
}

// Null after the last slot, the rest never read.
using SlotPointers = std::array<void*, kMaxPluginCallParameters + 1>;

void PrepareSlots(const PluginCommandInfo& info, SlotArray& slots, int16_t count, SlotPointers& pointers) {
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t kind = EffectivePluginKind(info.parameterKinds[i]);
        slots[i].Prepare(kind, SlotSize(kind));
        pointers[size_t(i)] = slots[i].bytes;
    }
    pointers[size_t(count)] = nullptr;
}

// The call once its arguments are read: the package's entry, the slots
// written back and the result; or, after an error, the slots dropped.
void FinishPluginCall(CodeCursor& cursor, int16_t command, const PluginCommandInfo& info, SlotArray& slots,
                      int16_t count, SlotPointers& pointers, LangValue* result) {
    if (!ErrorPending()) {
        // Zeroed as far as the result's kind reads it.
        alignas(8) uint8_t area[kPluginResultBytes];
        const uint8_t resultKind = EffectivePluginKind(info.resultKind);
        std::memset(area, 0, size_t(std::clamp(SlotSize(resultKind), kInlineSlotBytes, kPluginResultBytes)));
        const int32_t none = -1;
        std::memcpy(area, &none, 4);
        MethodCallFrame* frame = cursor.frame;
        // The package may change any method's tokens: the interpreter looks at them again.
        NoteCodeMayChange();
        if (gPluginCalls.callCommand) gPluginCalls.callCommand(command, pointers.data(), count, area);
        // The package may have run code: the cursor's frame is the current one again.
        cursor.frame = frame;
        SetCurrentFrame(frame);
        for (Slot& slot : slots) WriteBack(slot);
        if (result) ResultValue(resultKind, area, *result);
    } else {
        for (Slot& slot : slots) DropSlot(slot);
    }
}

void CallPlugin(CodeCursor& cursor, const uint8_t* token, LangValue* result) {
    int16_t command = 0;
    PluginCommandInfo info;
    if (!ResolvePluginCall(cursor, token + kTokOffPayload, result, command, info)) return;
    const int16_t count = std::clamp<int16_t>(info.parameterCount, 0, kMaxPluginCallParameters);
    SlotArray slots(count);
    SlotPointers pointers;
    PrepareSlots(info, slots, count, pointers);
    int16_t after = 0;
    if (TokenKind(PeekToken(cursor, after)) == tkOpenParen) {
        cursor.tokenStart = cursor.position;
        cursor.position = after;
        // The first argument's token, read once for the empty list and for the argument.
        const uint8_t* first = PeekToken(cursor, after);
        if (TokenKind(first) == tkCloseParen) {
            cursor.position = after;
        } else {
            int16_t i = 0;
            do {
                if (i < count) {
                    ReadArgument(cursor, slots[i], i == 0 ? first : nullptr, after);
                    ++i;
                } else {
                    LangValue extra;
                    EvaluateExpression(extra, cursor);
                    ClearValue(extra);
                }
            } while (cursor.separator && !ErrorPending());
        }
    }
    FinishPluginCall(cursor, command, info, slots, count, pointers, result);
}

// A variable standing alone as a decoded argument is read as the evaluator
// reads an expression of one whole variable (ReadLoneVariable), over the
// positions its tokens had: the evaluation's start (false when it refused,
// value then what it left), the variable, and the cursor after it.
bool BeginAloneRead(CodeCursor& cursor, const DecodedPluginArgument& argument, LangValue& value) {
    bool referenceMode = false;
    if (!BeginEvaluationIn(CurrentProcessRecord(), value, cursor, referenceMode)) return false;
    cursor.tokenStart = argument.variableStart;
    return true;
}
void EndAloneRead(CodeCursor& cursor, const DecodedPluginArgument& argument) {
    cursor.tokenStart = argument.endStart;
    cursor.separator = argument.endKind == tkSeparator ? 1 : 0;
    cursor.closing = argument.endKind == tkCloseParen ? 1 : 0;
}
void ReadAloneValue(CodeCursor& cursor, const uint8_t* name, uint8_t scope, Handle record,
                    const DecodedPluginArgument& argument, LangValue& value) {
    LangValue operand;
    SetUndefinedFast(operand);
    ReadWholeVariable(scope, name, record, operand);
    SetUndefinedFast(value);
    if (ErrorPending()) {
        ClearValue(operand);
        cursor.separator = 0;
        cursor.closing = 0;
        return;
    }
    MoveValueFast(value, operand);
    value.bytes[kOffFlags] = 0;
    EndAloneRead(cursor, argument);
}

// The read into value; a longint slot (when given) is filled straight from
// a record holding a number instead, and then true.
bool ReadDecodedAlone(CodeCursor& cursor, PluginCallArguments& arguments, int16_t i, uint8_t scope,
                      const DecodedPluginArgument& argument, Slot* slot, LangValue& value) {
    if (!BeginAloneRead(cursor, argument, value)) return false;
    const Handle record = arguments.AloneRecord(i);
    if (int32_t n = 0; slot != nullptr && slot->kind == kSlotLongint && LongintFromRecord(record, n)) {
        std::memcpy(slot->bytes, &n, 4);
        EndAloneRead(cursor, argument);
        return true;
    }
    ReadAloneValue(cursor, arguments.AloneName(i), scope, record, argument, value);
    return false;
}

}  // namespace

void SetPluginCallHooks(const PluginCallHooks& hooks) {
    NotePluginCommandsChanged();
    gPluginCalls = hooks;
    gCommandCache = {};
    gRecordCache = {};
}
const PluginCallHooks& GetPluginCallHooks() { return gPluginCalls; }

uint8_t EffectivePluginKind(uint8_t kind) {
    switch (kind) {
        case 18: return 14;
        case 19: return 15;
        case 20: return 1;
        default: return kind;
    }
}

void CallPluginStatement(CodeCursor& cursor, const uint8_t* token) { CallPlugin(cursor, token, nullptr); }

void CallPluginFunction(CodeCursor& cursor, const uint8_t* token, LangValue& result) {
    CallPlugin(cursor, token, &result);
}

namespace {

// A call whose parameters are all longints and whose arguments are all
// variables standing alone, made without slots of their own: what the
// call with slots does for them, each variable read and written back in
// its record when that holds a number.
void CallWithLongints(CodeCursor& cursor, PluginCallArguments& arguments, const PluginResolution& resolved,
                      int16_t count) {
    const int16_t given = arguments.Count();
    // The first few made whole, so that a call of one or two is a few stores.
    constexpr int32_t kFew = 4;
    alignas(8) int32_t longints[kMaxPluginCallParameters];
    std::array<void*, kMaxPluginCallParameters + 1> pointers;
    for (int32_t i = 0; i < kFew; ++i) {
        longints[i] = 0;
        pointers[size_t(i)] = &longints[i];
    }
    for (int16_t i = kFew; i < count; ++i) {
        longints[i] = 0;
        pointers[size_t(i)] = &longints[i];
    }
    pointers[size_t(count)] = nullptr;
    cursor.tokenStart = arguments.OpenParenStart();
    int16_t read = 0;
    while (read < given) {
        const DecodedPluginArgument& argument = arguments.At(read);
        LangValue value;
        if (!BeginAloneRead(cursor, argument, value)) {
            longints[read] = LongintOf(value);
            if (!IsPlainScalar(value.Kind())) ClearValue(value);
        } else if (const Handle record = arguments.AloneRecord(read); LongintFromRecord(record, longints[read])) {
            EndAloneRead(cursor, argument);
        } else {
            // A text or picture read for a longint leaves only its 0.
            ReadAloneValue(cursor, arguments.AloneName(read), argument.scope, record, argument, value);
            longints[read] = LongintOf(value);
            if (!IsPlainScalar(value.Kind())) ClearValue(value);
        }
        ++read;
        if (!cursor.separator || ErrorPending()) break;
    }
    if (ErrorPending()) return;
    alignas(8) uint8_t area[kInlineSlotBytes] = {};
    const int32_t none = -1;
    std::memcpy(area, &none, 4);
    MethodCallFrame* frame = cursor.frame;
    NoteCodeMayChange();
    if (gPluginCalls.callCommand) gPluginCalls.callCommand(resolved.command, pointers.data(), count, area);
    cursor.frame = frame;
    SetCurrentFrame(frame);
    for (int16_t i = 0; i < read; ++i) {
        if (LongintToRecord(arguments.AloneRecord(i), longints[i])) continue;
        const DecodedPluginArgument& argument = arguments.At(i);
        Slot slot;
        slot.kind = kSlotLongint;
        slot.bytes = reinterpret_cast<uint8_t*>(&longints[i]);
        slot.variable = arguments.AloneName(i);
        slot.scope = argument.scope;
        slot.decoded = &arguments;
        slot.argument = i;
        WriteBack(slot);
    }
}

}  // namespace

bool CallPluginStatementDecoded(CodeCursor& cursor, const uint8_t* name, PluginCallArguments& arguments,
                                PluginResolution& resolved) {
    LangValue* const result = nullptr;
    if (resolved.generation != PluginCommandGeneration()) {
        if (!ResolvePluginCall(cursor, name, result, resolved.command, resolved.info)) return true;
        const int16_t parameters = std::clamp<int16_t>(resolved.info.parameterCount, 0, kMaxPluginCallParameters);
        resolved.longints = true;
        for (int16_t i = 0; i < parameters; ++i)
            if (EffectivePluginKind(resolved.info.parameterKinds[i]) != kSlotLongint) resolved.longints = false;
    }
    // Found at this generation: the same command with the same declaration, and a procedure.
    resolved.generation = PluginCommandGeneration();
    const int16_t command = resolved.command;
    const PluginCommandInfo& info = resolved.info;
    const int16_t count = std::clamp<int16_t>(info.parameterCount, 0, kMaxPluginCallParameters);
    const int16_t given = arguments.Count();
    if (resolved.longints && given > 0 && given <= count && arguments.AllAlone()) {
        CallWithLongints(cursor, arguments, resolved, count);
        return true;
    }
    // A value parameter takes a reference: the tokens read it.
    for (int16_t i = 0; i < count && i < given; ++i)
        if (EffectivePluginKind(info.parameterKinds[i]) == kSlotValue) return false;
    SlotArray slots(count);
    SlotPointers pointers;
    PrepareSlots(info, slots, count, pointers);
    if (arguments.Parenthesized()) {
        cursor.tokenStart = arguments.OpenParenStart();
        int16_t a = 0;
        while (a < given) {
            const DecodedPluginArgument& argument = arguments.At(a);
            if (a < count) {
                Slot& slot = slots[a];
                LangValue value;
                if (argument.alone) {
                    slot.variable = arguments.AloneName(a);
                    slot.scope = argument.scope;
                    slot.decoded = &arguments;
                    slot.argument = a;
                    if (!ReadDecodedAlone(cursor, arguments, a, argument.scope, argument, &slot, value))
                        FillSlot(slot, value);
                } else {
                    arguments.Evaluate(a, value);
                    FillSlot(slot, value);
                }
            } else {
                // Beyond the command's parameters an argument is evaluated and dropped.
                LangValue extra;
                if (argument.alone)
                    ReadDecodedAlone(cursor, arguments, a, argument.scope, argument, nullptr, extra);
                else
                    arguments.Evaluate(a, extra);
                ClearValue(extra);
            }
            ++a;
            if (!cursor.separator || ErrorPending()) break;
        }
    }
    FinishPluginCall(cursor, command, info, slots, count, pointers, result);
    return true;
}

}  // namespace lang
