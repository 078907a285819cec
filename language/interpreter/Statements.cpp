// Statements: the assignment (to a field, a variable, an element, a
// character, a parameter) and the call of a built-in command, whose
// arguments are parsed against the command's 'SYNT' graph and handed to the
// dispatcher.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/interpreter/PluginCalls.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableRefs.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

inline constexpr int16_t kErrMissingParen = 1;
inline constexpr int16_t kErrCharacterIndex = 7;
inline constexpr int16_t kErrNoText = 8;
inline constexpr int16_t kErrIncomplete = 37;
inline constexpr int16_t kErrUnresolvedName = 48;
inline constexpr int16_t kErrCompiledLocal = 60;

// The first character of a text or string value (0 when empty).
uint8_t FirstCharacter(const LangValue& v) {
    uint8_t chars[256];
    GetValueString255(v, chars);
    return chars[0] ? chars[1] : 0;
}

// Replaces character index (1-based) of a text or string value; false when
// the value is neither or the index is outside it.
bool ReplaceCharacter(LangValue& target, int32_t index, uint8_t c, bool& isText) {
    isText = true;
    if (target.Kind() == kKindString) {
        uint8_t* s = target.bytes + kOffStringText;
        if (index >= 1 && index <= s[0]) s[index] = c;
        return true;
    }
    if (target.Kind() != kKindText) {
        isText = false;
        return false;
    }
    const Handle h = target.HandleAt(kOffTextHandle);
    if (h != 0 && index >= 1 && index <= target.U16(kOffTextLength) && index <= mac::GetHandleSize(h))
        mac::HandleData(h)[index - 1] = c;
    return true;
}

// The assignment target as the statement reads it.
struct Target {
    enum Kind : uint8_t { kNone, kField, kVariable, kParameter } kind = kNone;
    Reference reference;
    int32_t characterIndex = -1;
};

void ReadForStatement(uint8_t scope, const uint8_t* name, uint32_t frameKey, LangValue& value, bool& declared) {
    GetVariable(scope, name, &value, frameKey);
    declared = LastReadDeclared(CurrentProcessRecord());
}

void WriteForStatement(uint8_t scope, const uint8_t* name, uint32_t frameKey, LangValue& value) {
    if (!SetVariable(scope, name, &value, frameKey)) ClearValue(value);
}

}  // namespace

// Converts source into the fixed type of target; source is consumed.
bool ConvertValueToDeclaredType(LangValue& target, LangValue& source, const CodeCursor& cursor) {
    const uint8_t t = target.Kind();
    const uint8_t s = source.Kind();
    bool done = true;
    switch (t) {
        case kKindReal:
            if (s == kKindReal)
                target.SetReal(kOffPayload, source.Real(kOffPayload));
            else if (s == kKindLongint || s == kKindTime)
                target.SetReal(kOffPayload, double(source.I32(kOffPayload)));
            else if (s == kKindInt64) {
                int64_t n;
                std::memcpy(&n, source.bytes + kOffPayload, 8);
                target.SetReal(kOffPayload, double(n));
            } else
                done = false;
            break;
        case kKindInt64: {
            int64_t n = 0;
            if (s == kKindReal) {
                const double d = source.Real(kOffPayload);
                n = RoundRealToInt64(&d);
            } else if (s == kKindLongint || s == kKindTime)
                n = source.I32(kOffPayload);
            else if (s == kKindInt64)
                std::memcpy(&n, source.bytes + kOffPayload, 8);
            else
                done = false;
            if (done) std::memcpy(target.bytes + kOffPayload, &n, 8);
            break;
        }
        case kKindLongint:
        case kKindTime:
            if (s == kKindLongint || s == kKindTime)
                target.SetI32(kOffPayload, source.I32(kOffPayload));
            else if (s == kKindInt64 || s == kKindReal)
                target.SetI32(kOffPayload, GetValueAsLong(source));
            else
                done = false;
            break;
        case kKindString:
            if (s == kKindText || s == kKindString) {
                uint8_t chars[256];
                GetValueString255(source, chars);
                const uint8_t capacity =
                    uint8_t(std::min<uint16_t>(target.U16(kOffStringCapacity), kMaxStringCapacity));
                SetValueToString(target, capacity, chars);
            } else
                done = false;
            break;
        case kKindText:
            if (s == kKindString) {
                uint8_t chars[256];
                GetValueString255(source, chars);
                ClearValue(target);
                SetValueToText(chars, target);
            } else if (s == kKindText) {
                ClearValue(target);
                target = source;
                source.MakeUndefined();
                return true;
            } else
                done = false;
            break;
        default:
            if (s == t) {
                ClearValue(target);
                target = source;
                source.MakeUndefined();
                return true;
            }
            done = false;
            break;
    }
    ClearValue(source);
    if (!done) RaiseAt(cursor, kErrWrongElementKind);
    return done;
}

void AssignToVariableRecord(uint8_t scope, const uint8_t* name, uint32_t frameKey, Handle record, LangValue& value,
                            const CodeCursor& cursor) {
    LangValue current;
    bool declared = false;
    if (ReadPlainVariable(record, current, declared)) {
        // A number, date, time or boolean: converted in place when its kind is fixed.
        if (declared) {
            if (ConvertValueToDeclaredType(current, value, cursor) && !WritePlainVariable(record, current))
                WriteForStatement(scope, name, frameKey, current);
            return;
        }
        if (!WritePlainVariable(record, value)) WriteForStatement(scope, name, frameKey, value);
        return;
    }
    if (ReplaceVariableText(record, value)) return;
    if (value.Kind() == kKindText && VariableRecordKind(record) == kKindText &&
        ReadVariableRecord(record, current, declared)) {
        // A text over a text, declared or not, replaces it: the old one is freed and the new one
        // stored in the record already found, as the by-name write would.
        ClearValue(current);
        if (!StoreVariableValue(record, &value, true, nullptr, nullptr)) ClearValue(value);
        return;
    }
    ReadForStatement(scope, name, frameKey, current, declared);
    const uint8_t kind = current.Kind();
    if (kind == kKindUndefined) {
        WriteForStatement(scope, name, frameKey, value);
        return;
    }
    if (IsArrayKind(kind)) {
        if (IsNumberKind(value.Kind())) {
            int16_t element = 0;
            if (value.Kind() == kKindLongint)
                element = int16_t(value.I32(kOffPayload));
            else
                element = int16_t(GetValueAsLong(value));
            current.SetI16(kOffArrayCurrent, element);
            WriteForStatement(scope, name, frameKey, current);
        }
        ClearValue(value);
        return;
    }
    if (declared) {
        if (ConvertValueToDeclaredType(current, value, cursor)) WriteForStatement(scope, name, frameKey, current);
        return;
    }
    ClearValue(current);
    WriteForStatement(scope, name, frameKey, value);
}

namespace {

void AssignToVariable(uint8_t scope, const uint8_t* name, uint32_t frameKey, LangValue& value,
                      const CodeCursor& cursor) {
    AssignToVariableRecord(scope, name, frameKey, frameKey == 0 ? PlainVariableRecord(scope, name) : 0, value, cursor);
}

void AssignToElement(Target& target, LangValue& value, const CodeCursor& cursor) {
    Reference& r = target.reference;
    LangValue array;
    GetVariable(r.scope, r.name, &array, r.frameKey);
    const uint8_t kind = array.Kind();
    if ((kind >= kKindArray2D && kind <= kKindBooleanArray) || kind == kKindInt64Array || kind == kKindBlob) {
        PendingReference p;
        p.scope = r.scope;
        p.index = r.index;
        p.secondIndex = r.secondIndex;
        SetPendingReference(p);
        if (target.characterIndex < 0) {
            SetArrayElement(array, value);
        } else {
            LangValue element;
            GetPendingArrayElement(array, element);
            bool isText = false;
            if (ReplaceCharacter(element, target.characterIndex, FirstCharacter(value), isText)) {
                SetPendingReference(p);
                SetArrayElement(array, element);
            } else if (!isText) {
                RaiseAt(cursor, kErrNoText);
            }
            ClearValue(element);
        }
        ClearValue(value);
        WriteForStatement(r.scope, r.name, r.frameKey, array);
        return;
    }
    if (!IndexedNameCompatibility()) RaiseAt(cursor, kErrNotAnArray);
    uint8_t name[32];
    std::memcpy(name, r.name, 32);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", r.index);
    for (int i = 0; i < n && name[0] < 31; ++i) name[++name[0]] = uint8_t(digits[i]);
    // The error stops the method after this line; the indexed name still
    // receives the value.
    AssignToVariable(r.scope, name, r.frameKey, value, cursor);
}

}  // namespace

void AssignToParameterNumber(int32_t n, int32_t characterIndex, LangValue& value, const CodeCursor& cursor) {
    LangValue* slot = ParameterSlot(cursor.frame, n);
    if (slot == nullptr) {
        ClearValue(value);
        return;
    }
    if (characterIndex >= 0) {
        bool isText = false;
        if (!ReplaceCharacter(*slot, characterIndex, FirstCharacter(value), isText) && !isText)
            RaiseAt(cursor, kErrNoText);
        ClearValue(value);
        return;
    }
    if (slot->Flags() == 0 || slot->Kind() == value.Kind()) {
        if (slot->Kind() == kKindString && value.Kind() == kKindString &&
            slot->U16(kOffStringCapacity) != value.U16(kOffStringCapacity)) {
            uint8_t chars[256];
            GetValueString255(value, chars);
            SetValueToString(*slot, uint8_t(slot->U16(kOffStringCapacity)), chars);
            slot->SetU8(kOffFlags, 1);
            return;
        }
        ClearValue(*slot);
        MoveValueFast(*slot, value);
        SetUndefinedFast(value);
        return;
    }
    ConvertValueToDeclaredType(*slot, value, cursor);
    slot->SetU8(kOffFlags, 1);
}

namespace {

void AssignToParameter(Target& target, LangValue& value, const CodeCursor& cursor) {
    AssignToParameterNumber(target.reference.index, target.characterIndex, value, cursor);
}

// The value evaluated for the target put in it (an error pending: dropped).
void AssignEvaluated(Target& target, LangValue& value, const CodeCursor& cursor) {
    if (ErrorPending()) {
        ClearValue(value);
        return;
    }
    switch (target.kind) {
        case Target::kField:
            AssignValueToField(target.reference.node, value, cursor.frame ? cursor.frame->recordContext : 0,
                               target.characterIndex, target.reference.index);
            ClearValue(value);
            return;
        case Target::kVariable:
            if (CompiledCodeLoaded() && target.reference.scope == kScopeLocal) {
                ClearValue(value);
                RaiseAt(cursor, kErrCompiledLocal);
                return;
            }
            if (target.reference.index != -1) {
                AssignToElement(target, value, cursor);
                return;
            }
            if (target.characterIndex < 0) {
                AssignToVariable(target.reference.scope, target.reference.name, target.reference.frameKey, value,
                                 cursor);
                return;
            }
            {
                LangValue current;
                bool declared = false;
                ReadForStatement(target.reference.scope, target.reference.name, target.reference.frameKey, current,
                                 declared);
                bool isText = false;
                if (ReplaceCharacter(current, target.characterIndex, FirstCharacter(value), isText))
                    WriteForStatement(target.reference.scope, target.reference.name, target.reference.frameKey,
                                      current);
                else
                    RaiseAt(cursor, kErrNoText);
                ClearValue(value);
            }
            return;
        case Target::kParameter: AssignToParameter(target, value, cursor); return;
        case Target::kNone: ClearValue(value); return;
    }
}

void Assign(Target& target, CodeCursor& cursor) {
    LangValue value;
    EvaluateExpression(value, cursor);
    AssignEvaluated(target, value, cursor);
}

bool IsTargetCandidate(const uint8_t* token) {
    switch (TokenKind(token)) {
        case tkField:
        case tkProcessVariable:
        case tkLocalVariable:
        case tkInterprocessVariable:
        case tkByName:
        case tkParameter:
        case tkOpenParen: return true;
        case tkCommand: {
            const int16_t n = TokenWord(token, kTokOffCommand);
            return n == 252 || n == 253 || n == 278 || n == 304 || n == 308;
        }
        default: return false;
    }
}

void TargetKindFromReference(Target& target) {
    const Reference& r = target.reference;
    if (r.kind == kRefField)
        target.kind = Target::kField;
    else if (r.kind == kRefVariable)
        target.kind = r.parameter ? Target::kParameter : Target::kVariable;
}

void TargetFromReference(const Reference& r, Target& target) {
    target.reference = r;
    TargetKindFromReference(target);
}

}  // namespace

void ExecuteStatement(CodeCursor& cursor) {
    int16_t after = 0;
    const uint8_t* first = PeekToken(cursor, after);
    switch (TokenKind(first)) {
        case tkEnd: return;
        case tkComment:
            Skip(cursor);
            first = PeekToken(cursor, after);
            break;
        case tkUnresolved:
            Skip(cursor);
            RaiseAt(cursor, kErrUnresolvedName);
            return;
        default: break;
    }
    Target target;
    if (IsTargetCandidate(first)) {
        const int16_t start = cursor.position;
        if (TokenKind(first) == tkParameter && CompiledCodeLoaded()) {
            Skip(cursor);
            RaiseAt(cursor, kErrCompiledLocal);
            return;
        }
        if (TokenKind(first) == tkParameter && TokenWord(first, kTokOffParameter) == kIndirectParameter) {
            Skip(cursor);
            int32_t n = 0;
            if (PeekIs(cursor, tkOpenElement)) {
                Skip(cursor);
                if (!EvaluateIndex(cursor, 46, n)) return;
            }
            target.kind = Target::kParameter;
            target.reference.index = n;
        } else {
            // Parsed where the target keeps it: a reference is large.
            ParseReference(cursor, target.reference);
            if (ErrorPending()) return;
            if (target.reference.kind == kRefNone)
                cursor.position = start;
            else
                TargetKindFromReference(target);
        }
    }
    while (!ErrorPending()) {
        const uint8_t* token = NextToken(cursor);
        switch (TokenKind(token)) {
            case tkEnd:
                if (target.kind != Target::kNone) RaiseAt(cursor, kErrIncomplete);
                return;
            case tkOpenCharRef:
                if (target.kind != Target::kNone) {
                    int32_t index = 0;
                    if (!EvaluateIndex(cursor, kErrCharacterIndex, index)) return;
                    target.characterIndex = index;
                }
                break;
            case tkCommand: {
                if (target.kind != Target::kNone) {
                    RaiseAt(cursor, kErrIncomplete);
                    return;
                }
                SetCurrentCommandNumber(TokenWord(token, kTokOffCommand));
                LangValue result;
                result.MakeUndefined();
                CallCommand(cursor, result, cursor.frame);
                ClearValue(result);
                return;
            }
            case tkMethodCall: {
                if (target.kind != Target::kNone) {
                    RaiseAt(cursor, kErrIncomplete);
                    return;
                }
                uint8_t name[32];
                const int32_t n = std::min<int32_t>(token[kTokOffName], 31);
                name[0] = uint8_t(n);
                std::memcpy(name + 1, token + kTokOffName + 1, size_t(n));
                LangValue result;
                CallMethodInExpression(cursor, name, result);
                if (result.Kind() == kKindPointer && PeekIs(cursor, tkPointer)) {
                    // The method answered a pointer: what it points to is the target.
                    const Handle h = result.HandleAt(kOffPayload);
                    Skip(cursor);
                    if (h != 0 && mac::GetHandleSize(h) >= kPointerRecordSize) {
                        const uint8_t* record = mac::HandleData(h);
                        Reference r;
                        if (record[kOffPtrKind] == 0) {
                            r.kind = kRefField;
                            r.node.MakeUndefined();
                            r.node.SetKind(kKindReference);
                            r.node.SetU8(kOffFlags, 1);
                            std::memcpy(r.node.bytes + 2, record + 2, kPointerRecordSize - 2);
                        } else {
                            VariableRef ref;
                            MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize),
                                            ref);
                            r.kind = kRefVariable;
                            std::memcpy(r.name, ref.name, 32);
                            r.scope = ref.scope;
                            r.index = ref.index;
                            r.frameKey = ref.frameKey;
                        }
                        TargetFromReference(r, target);
                    }
                    ClearValue(result);
                    break;
                }
                ClearValue(result);
                return;
            }
            case tkPluginCommand:
                if (target.kind != Target::kNone)
                    RaiseAt(cursor, kErrIncomplete);
                else
                    CallPluginStatement(cursor, token);
                return;
            case tkAssign:
                if (target.kind != Target::kNone) {
                    Assign(target, cursor);
                    return;
                }
                break;
            default: break;
        }
    }
}

bool ParseAssignmentTarget(CodeCursor& cursor, Reference& reference) {
    const int16_t start = cursor.position;
    ParseReference(cursor, reference);
    if (ErrorPending()) return true;
    int16_t after = 0;
    if (reference.kind != kRefNone && TokenKind(PeekToken(cursor, after)) == tkAssign) {
        NextToken(cursor);
        return true;
    }
    cursor.position = start;
    return false;
}

void AssignToReference(const Reference& reference, LangValue& value, const CodeCursor& cursor) {
    Target target;
    TargetFromReference(reference, target);
    AssignEvaluated(target, value, cursor);
}

// ---- the argument parser of built-in commands

namespace {

// The evaluated arguments of one call. A few live on the stack with their
// pointers and marks, so that a call of few arguments allocates nothing;
// more go to the heap.
class ArgumentList {
public:
    ArgumentList() = default;
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    ~ArgumentList() { ClearValues(); }
    // cleared: false when the caller fills every byte of the slot.
    [[gnu::always_inline]] LangValue* Append(bool owned, bool cleared = true) {
        if (fCount >= kInline) return AppendExtra(owned, cleared);
        LangValue* slot = &fInline[size_t(fCount)];
        fInlinePointers[size_t(fCount)] = slot;
        fInlineOwned[size_t(fCount)] = owned;
        if (cleared) slot->MakeUndefined();
        ++fCount;
        return slot;
    }
    // Back to no arguments, for a walk that starts again.
    void Clear() {
        ClearValues();
        fExtra.clear();
        fExtraOwned.clear();
        fPointers.clear();
        fCount = 0;
    }
    LangValue* const* Pointers() const { return fCount > kInline ? fPointers.data() : fInlinePointers; }
    int16_t Count() const { return int16_t(fCount); }

private:
    [[gnu::noinline]] LangValue* AppendExtra(bool owned, bool cleared) {
        if (fCount == kInline) fPointers.assign(fInlinePointers, fInlinePointers + kInline);
        fExtra.emplace_back();
        fExtraOwned.push_back(owned);
        fPointers.push_back(nullptr);
        // The extra values may have moved: their pointers are set again.
        for (int32_t i = kInline; i <= fCount; ++i) fPointers[size_t(i)] = &fExtra[size_t(i - kInline)];
        LangValue* slot = &fExtra.back();
        if (cleared) slot->MakeUndefined();
        ++fCount;
        return slot;
    }
    // The values go with the list: a number owns nothing to free.
    void ClearValues() {
        LangValue* const* pointers = Pointers();
        for (int32_t i = 0; i < fCount; ++i) {
            const bool owned = i < kInline ? fInlineOwned[size_t(i)] : bool(fExtraOwned[size_t(i - kInline)]);
            if (owned && !IsPlainScalar(pointers[size_t(i)]->Kind())) ClearValue(*pointers[size_t(i)]);
        }
    }
    // Eight: the document properties command takes seven.
    static constexpr int32_t kInline = 8;
    LangValue fInline[kInline];
    LangValue* fInlinePointers[kInline] = {};
    bool fInlineOwned[kInline] = {};
    std::vector<LangValue> fExtra;
    std::vector<uint8_t> fExtraOwned;
    std::vector<LangValue*> fPointers;  // every pointer, once there are more than kInline
    int32_t fCount = 0;
};

// The most nodes of a value chain walked without a parse state.
inline constexpr int32_t kMaxValueChain = 6;
// Arguments whose variables' places go with a call: the document properties command has seven.
inline constexpr int32_t kMaxOutputPlaces = 8;

// An argument's value as an expression left it: where it began and ended,
// the separator it ended at, and whether it is a variable's own text.
struct EvaluatedAt {
    int16_t start = -1;
    int16_t end = -1;
    uint8_t separator = 0;
    uint8_t closing = 0;
    bool lent = false;
};

// The values a walk evaluated, kept when it starts again from the first
// argument: the expression at a position is then not evaluated a second
// time (a method called there runs once). Values never taken again are
// freed with the walk.
class KeptValues {
public:
    KeptValues() = default;
    KeptValues(const KeptValues&) = delete;
    KeptValues& operator=(const KeptValues&) = delete;
    ~KeptValues() {
        for (int32_t i = 0; i < fCount; ++i) Free(fEntries[size_t(i)]);
    }
    // Takes the value over; with no room left it is freed, and evaluated again if asked.
    void Keep(const EvaluatedAt& at, LangValue& value) { KeepEntry(at, value, false, PendingReference{}); }
    // The same for a value read before the walk began: taken, it leaves the pending reference
    // as its reading left it, as if read there.
    void KeepRead(const EvaluatedAt& at, LangValue& value, const PendingReference& pending) {
        KeepEntry(at, value, true, pending);
    }
    bool Take(int16_t start, LangValue& value, EvaluatedAt& at) {
        for (int32_t i = 0; i < fCount; ++i) {
            Entry& e = fEntries[size_t(i)];
            if (e.at.start != start) continue;
            at = e.at;
            MoveValueFast(value, e.value);
            if (e.restores) SetPendingReference(e.pending);
            if (i != fCount - 1) {
                Entry& last = fEntries[size_t(fCount - 1)];
                e.at = last.at;
                e.restores = last.restores;
                e.pending = last.pending;
                MoveValueFast(e.value, last.value);
            }
            --fCount;
            return true;
        }
        return false;
    }

private:
    struct Entry {
        EvaluatedAt at;
        LangValue value;
        bool restores = false;
        PendingReference pending;
    };
    void KeepEntry(const EvaluatedAt& at, LangValue& value, bool restores, const PendingReference& pending) {
        // Most walks never start again: the room is made at the first value kept.
        if (!fEntries) fEntries = std::make_unique<Entry[]>(kRoom);
        if (fCount == kRoom) {
            if (!at.lent) ClearValue(value);
        } else {
            Entry& e = fEntries[size_t(fCount++)];
            e.at = at;
            e.restores = restores;
            e.pending = pending;
            MoveValueFast(e.value, value);
        }
        value.MakeUndefined();
    }
    static void Free(Entry& e) {
        if (!e.at.lent) ClearValue(e.value);
    }
    static constexpr int32_t kRoom = 16;
    std::unique_ptr<Entry[]> fEntries;
    int32_t fCount = 0;
};

struct ParseState {
    int16_t command = 0;
    int16_t evaluatedAt = -1;  // the cursor position of the held value
    int16_t heldStart = -1;    // where the held value's expression began
    LangValue value;
    bool holdsValue = false;
    bool lent = false;  // the held value is a variable's own text: it is never freed here
    uint8_t dispatcherByte = 0;
    bool separator = false;
    bool closing = false;
    bool closed = false;
    DecodedCommandValues* decoded = nullptr;  // the arguments' values read without their tokens
    ArgumentList arguments;
    // The walk read nothing but fields standing alone and tokens the decoded call knows: the
    // fields' nodes the list took, as a recorded walk keeps them (see RecordedWalk).
    bool recordable = true;
    // The walk's first nodes took values the decoded call read, before any field, and no
    // node went unmatched: with recordable, a walk of values then fields.
    int32_t valueCount = 0;
    bool valueRead = false;
    bool valuesKept = true;
    bool chain = false;
    bool fieldRead = false;
    // A marker node was tried; one that matched makes the walk unrecordable.
    bool markerTried = false;
    bool restarted = false;
    // Every value the list took was read from the decoded call, matched at its first node,
    // and taken after every field: where each began, its token and its node's kind.
    bool fieldsThenValues = true;
    int32_t laterValues = 0;
    std::array<int16_t, RecordedWalk::kMaxValues> laterStarts{};
    std::array<int16_t, RecordedWalk::kMaxValues> laterTokenStarts{};
    std::array<uint8_t, RecordedWalk::kMaxValues> laterKinds{};
    int16_t valueTokenStart = 0;  // the token before the held value's expression
    int16_t pendingScope = -1;  // the scope the last variable node left pending
    int32_t fieldCount = 0;
    std::array<const LangValue*, RecordedWalk::kMaxFields> fields{};
    // The evaluated values the list took, by their slot, for a walk that starts again.
    static constexpr int32_t kMaxEvaluated = 16;
    std::array<EvaluatedAt, kMaxEvaluated> evaluated{};
    std::array<int16_t, kMaxEvaluated> evaluatedSlot{};
    int32_t evaluatedCount = 0;
    KeptValues* kept = nullptr;  // while a walk runs
    // Where the variables of the decoded designators the list took were found last, by slot.
    std::array<VariablePlace*, kMaxOutputPlaces> places{};
};

void DropValue(ParseState& s) {
    if (s.holdsValue && !s.lent) ClearValue(s.value);
    s.holdsValue = false;
    s.lent = false;
    s.evaluatedAt = -1;
}

// Reads a following ";" or ")" after a reference or marker argument.
// The kind of the token at the cursor and where it ends, as the decoded
// call knows them or as the tokens say.
uint8_t PeekKind(const CodeCursor& cursor, ParseState& s, int16_t& after) {
    uint8_t kind = 0;
    if (s.decoded != nullptr && s.decoded->TokenAt(cursor.position, kind, after)) return kind;
    s.recordable = false;
    return TokenKind(PeekToken(cursor, after));
}

void SkipTo(CodeCursor& cursor, int16_t after) {
    cursor.tokenStart = cursor.position;
    cursor.position = after;
}

void ReadSeparator(CodeCursor& cursor, ParseState& s) {
    s.separator = s.closing = false;
    int16_t after = 0;
    const uint8_t kind = PeekKind(cursor, s, after);
    if (kind == tkSeparator) {
        SkipTo(cursor, after);
        s.separator = true;
    } else if (kind == tkCloseParen) {
        SkipTo(cursor, after);
        s.closing = true;
        s.closed = true;
    }
}

bool MatchValueNode(uint8_t kind, CodeCursor& cursor, ParseState& s) {
    s.valueRead = true;
    bool readDecoded = false;
    if (!s.holdsValue || s.evaluatedAt != cursor.position) {
        DropValue(s);
        const int16_t start = cursor.position;
        s.valueTokenStart = cursor.tokenStart;
        EvaluatedAt kept;
        if (s.kept != nullptr && s.kept->Take(start, s.value, kept)) {
            cursor.position = kept.end;
            cursor.separator = kept.separator;
            cursor.closing = kept.closing;
            s.lent = kept.lent;
        } else {
            s.evaluatedAt = start;
            readDecoded = s.decoded != nullptr && s.decoded->Evaluate(s.value, cursor, s.lent);
            if (!readDecoded) EvaluateExpression(s.value, cursor);
        }
        s.holdsValue = true;
        s.separator = cursor.separator != 0;
        s.closing = cursor.closing != 0;
        s.evaluatedAt = cursor.position;
        s.heldStart = start;
    }
    if (ErrorPending() || !AcceptsValue(kind, s.value)) {
        s.valuesKept = false;
        s.fieldsThenValues = false;
        return false;
    }
    if (readDecoded && s.fieldCount == 0 && s.valueCount == s.arguments.Count() &&
        s.valueCount < RecordedWalk::kMaxValues)
        ++s.valueCount;
    else
        s.valuesKept = false;
    if (readDecoded && s.laterValues < RecordedWalk::kMaxValues) {
        const size_t n = size_t(s.laterValues++);
        s.laterStarts[n] = s.heldStart;
        s.laterTokenStarts[n] = s.valueTokenStart;
        s.laterKinds[n] = kind;
    } else {
        s.fieldsThenValues = false;
    }
    if (s.evaluatedCount < ParseState::kMaxEvaluated) {
        s.evaluated[size_t(s.evaluatedCount)] = {s.heldStart, s.evaluatedAt, uint8_t(s.separator), uint8_t(s.closing),
                                                 s.lent};
        s.evaluatedSlot[size_t(s.evaluatedCount++)] = s.arguments.Count();
    }
    LangValue* a = s.arguments.Append(!s.lent, false);
    MoveValueFast(*a, s.value);
    a->SetU8(kOffFlags, 0);
    s.holdsValue = false;
    s.lent = false;
    s.evaluatedAt = -1;
    if (s.closing) s.closed = true;
    return true;
}

// Whether a reference node of that kind takes a variable, a parameter or
// a field (of that number and table).
bool AcceptsReferenceOf(uint8_t kind, bool variable, bool parameter, bool field, int16_t fieldNumber, int16_t table) {
    switch (kind) {
        case 11:
        case 19: return variable;
        case 12: return field && fieldNumber != 0;
        case 13:
        case 18: return variable || (field && fieldNumber == 0);
        case 14: return field && table != 0;
        case 15: return field && table != 0 && fieldNumber == 0;
        case 16: return parameter;
        case 17: return field;
        default: return false;
    }
}

bool AcceptsReference(uint8_t kind, const Reference& r) {
    const bool field = r.kind == kRefField;
    return AcceptsReferenceOf(kind, r.kind == kRefVariable && !r.parameter, r.kind == kRefVariable && r.parameter,
                              field, field ? int16_t(r.node.U16(kOffNodeField)) : 0,
                              field ? int16_t(r.node.U16(kOffNodeTable)) : 0);
}

// MatchReferenceNode of a field or a parameter the decoded call read: its
// node goes to the slot as it is.
bool MatchFieldNode(uint8_t kind, const LangValue& node, int16_t start, CodeCursor& cursor, ParseState& s) {
    const bool variable = IsProcessVariableNode(node);
    if (variable) s.pendingScope = node.U8(kOffPtrScope);
    if (ErrorPending()) return false;
    const bool parameter = node.Kind() == tkParameter;
    if (kind == 16 && parameter && CompiledCodeLoaded()) {
        RaiseAt(cursor, kErrCompiledLocal);
        return false;
    }
    const bool field = !parameter && !variable;
    if (!AcceptsReferenceOf(kind, variable, parameter, field, field ? int16_t(node.U16(kOffNodeField)) : 0,
                            field ? int16_t(node.U16(kOffNodeTable)) : 0)) {
        cursor.position = start;
        return false;
    }
    const int32_t slot = s.arguments.Count();
    if (s.laterValues > 0) s.fieldsThenValues = false;
    if (variable && slot < kMaxOutputPlaces) s.places[size_t(slot)] = s.decoded->FieldPlace();
    LangValue* a = s.arguments.Append(false, false);
    std::memcpy(a->bytes, node.bytes, sizeof a->bytes);
    a->SetU8(kOffFlags, 1);
    if (s.fieldCount < RecordedWalk::kMaxFields)
        s.fields[size_t(s.fieldCount++)] = &node;
    else
        s.recordable = false;
    ReadSeparator(cursor, s);
    return true;
}

bool MatchReferenceNode(uint8_t kind, CodeCursor& cursor, ParseState& s) {
    DropValue(s);
    const int16_t start = cursor.position;
    if (s.decoded != nullptr)
        if (const LangValue* node = s.decoded->FieldNode(cursor)) {
            s.fieldRead = true;
            return MatchFieldNode(kind, *node, start, cursor, s);
        }
    s.recordable = false;
    Reference r;
    ParseReference(cursor, r);
    if (ErrorPending()) return false;
    if (kind == 16 && r.parameter && CompiledCodeLoaded()) {
        RaiseAt(cursor, kErrCompiledLocal);
        return false;
    }
    if (!AcceptsReference(kind, r)) {
        cursor.position = start;
        return false;
    }
    // A field's node fills every byte of its slot.
    LangValue* a = s.arguments.Append(false, r.kind != kRefField);
    if (r.kind == kRefField)
        std::memcpy(a->bytes, r.node.bytes, sizeof a->bytes);
    else
        FillDesignator(r, *a);
    a->SetU8(kOffFlags, 1);
    ReadSeparator(cursor, s);
    return true;
}

bool MatchMarkerNode(uint8_t kind, CodeCursor& cursor, ParseState& s) {
    s.markerTried = true;
    DropValue(s);
    // A marker tried where a decoded field starts does not match: its token is not read.
    if (s.decoded != nullptr && s.decoded->FieldStartsAt(cursor.position)) return false;
    int16_t after = 0;
    const uint8_t* token = PeekToken(cursor, after);
    if (TokenKind(token) != tkOperator) return false;
    const uint8_t op = token[kTokOffOperator];
    static constexpr uint8_t kMarkerOps[] = {3, 5, 4, 12, 11, 7, 8, 9, 6, 13};
    const bool matches = kind == 30 ? (op == 4 || op == 5) : op == kMarkerOps[kind - 20];
    if (!matches) return false;
    s.recordable = false;
    Skip(cursor);
    LangValue* a = s.arguments.Append(false);
    a->SetKind(tkOperator);
    a->SetU8(kOffFlags, 1);
    a->SetU16(kOffPayload, op);
    ReadSeparator(cursor, s);
    return true;
}

bool MatchSyntaxNode(const syntax::SyntaxNode& node, int32_t index, CodeCursor& cursor, ParseState& s) {
    if (s.closed) return false;
    const uint8_t kind = node.kind;
    if (kind == 0) {
        if (index == 1) return false;
        ReadSeparator(cursor, s);
        s.closed = true;
        return true;
    }
    if (kind <= 10) {
        if (node.optional) s.valuesKept = false;
        return MatchValueNode(kind, cursor, s);
    }
    if (kind <= 19) return MatchReferenceNode(kind, cursor, s);
    if (kind <= 30) return MatchMarkerNode(kind, cursor, s);
    if (kind == 31) {
        s.recordable = false;
        DropValue(s);
        LangValue* a = s.arguments.Append(false);
        a->SetKind(kKindLongint);
        a->SetU32(kOffPayload, uint32_t(cursor.code));
        a->SetU8(kOffFlags, 1);
        LangValue* b = s.arguments.Append(false);
        SetValueToLongint(*b, cursor.position);
        LangValue* c = s.arguments.Append(false);
        SetValueToLongint(*c, 0);
        s.closed = true;
        return true;
    }
    return false;
}

// Before a walk starts again: the values it evaluated (those the list took
// and the one held) go to its kept values, their slots left empty.
void KeepEvaluated(ParseState& s) {
    LangValue* const* slots = s.arguments.Pointers();
    for (int32_t i = 0; i < s.evaluatedCount; ++i) {
        const int16_t slot = s.evaluatedSlot[size_t(i)];
        if (slot < s.arguments.Count()) s.kept->Keep(s.evaluated[size_t(i)], *slots[size_t(slot)]);
    }
    s.evaluatedCount = 0;
    if (s.holdsValue && s.heldStart >= 0) {
        s.kept->Keep({s.heldStart, s.evaluatedAt, uint8_t(s.separator), uint8_t(s.closing), s.lent}, s.value);
        s.holdsValue = false;
        s.lent = false;
        s.evaluatedAt = -1;
    }
    DropValue(s);
}

// Alternatives taken during a walk: when the arguments fit no path through
// them, the walk starts again from the first argument at the latest one not
// yet begun from (an alternative of a whole syntax shares no first part).
class RestartPoints {
public:
    void Taken(uint16_t node) {
        if (Holds(fTaken, fTakenCount, node) || Holds(fBegun, fBegunCount, node) || fTakenCount == kRoom) return;
        fTaken[size_t(fTakenCount++)] = node;
    }
    // The latest alternative not yet begun from; false when none is left.
    bool Next(uint16_t* node) {
        if (fTakenCount == 0) return false;
        *node = fTaken[size_t(--fTakenCount)];
        if (fBegunCount < kRoom) fBegun[size_t(fBegunCount++)] = *node;
        return true;
    }

private:
    static constexpr int32_t kRoom = 16;
    static bool Holds(const std::array<uint16_t, kRoom>& nodes, int32_t count, uint16_t node) {
        return std::find(nodes.begin(), nodes.begin() + count, node) != nodes.begin() + count;
    }
    std::array<uint16_t, kRoom> fTaken{};
    std::array<uint16_t, kRoom> fBegun{};
    int32_t fTakenCount = 0;
    int32_t fBegunCount = 0;
};

// Walks the command's graph; false (an error raised) when the arguments do
// not fit it. read: values read before the walk began, taken where they begin.
bool WalkSyntax(const syntax::SyntaxEntryHeader* entry, CodeCursor& cursor, ParseState& s,
                KeptValues* read = nullptr) {
    const int32_t count = entry->nodeCount;
    const int16_t start = cursor.position;
    RestartPoints restarts;
    KeptValues kept;
    s.kept = read != nullptr ? read : &kept;
    s.evaluatedCount = 0;
    struct Unbind {
        ParseState& s;
        ~Unbind() { s.kept = nullptr; }
    } unbind{s};
    // A failed node left out: once the list is closed, nothing after an
    // optional node (or the alternatives tried in its place) is needed.
    bool optionalChain = false;
    // The node matched last has alternatives: it may end its syntax, and
    // what follows it belongs to the next one.
    bool mayEnd = false;
    // The repeated node whose alternative is being tried: a match among its
    // alternatives repeats the group again.
    int32_t repeating = 0;
    int32_t n = 1;
    // Every step either reads tokens or moves to another node; a damaged
    // graph that loops without reading is stopped.
    int32_t steps = 0;
    const int32_t maxSteps = 64 * (count + 1) + 4096;
    // The arguments do not fit this path: start again at another alternative.
    const auto startAgain = [&] {
        uint16_t from = 0;
        if (ErrorPending() || !restarts.Next(&from)) return false;
        s.restarted = true;
        cursor.position = start;
        cursor.separator = cursor.closing = 0;
        KeepEvaluated(s);
        s.arguments.Clear();
        s.places = {};
        s.fieldCount = 0;
        s.separator = s.closing = s.closed = false;
        optionalChain = mayEnd = false;
        repeating = 0;
        n = from;
        return true;
    };
    while (n >= 1 && n <= count) {
        if (ErrorPending()) return false;
        if (++steps > maxSteps) {
            RaiseAt(cursor, kErrSyntax);
            return false;
        }
        const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, n);
        if (node == nullptr || node->kind > syntax::kHighestSyntaxKind) {
            RaiseAt(cursor, kErrSyntax);
            return false;
        }
        const uint16_t next = node->next;
        const uint16_t target = node->groupTarget;
        const uint8_t role = node->groupRole;
        const bool matched = MatchSyntaxNode(*node, n, cursor, s);
        if (ErrorPending()) return false;
        int32_t following = n;
        const bool ended = mayEnd;
        mayEnd = matched && node->alternative != syntax::kNoNode;
        if (matched) {
            optionalChain = false;
            if (role == 2 || role == 3)
                following = target;
            else if (role == 1 && next == syntax::kNoNode)
                following = n;
            else if (role == 0 && next == syntax::kNoNode && repeating != 0)
                following = repeating;
            else
                following = next;
            repeating = 0;
        } else if (node->alternative != syntax::kNoNode) {
            if (role == 1 && next == syntax::kNoNode) repeating = n;
            optionalChain = optionalChain || node->optional;
            following = node->alternative;
            restarts.Taken(node->alternative);
        } else if (s.closed && (node->optional || optionalChain || ended) && role == 0) {
            break;
        } else if (node->optional) {
            if (role == 3)
                following = n + 1;
            else if (role == 2)
                following = target;
            else
                following = next;
            if (following == syntax::kNoNode && !s.closed) {
                if (startAgain()) continue;
                RaiseAt(cursor, kErrSyntax);
                return false;
            }
        } else {
            if (role == 3)
                following = n + 1;
            else if (role == 1)
                following = target;
            else if (role == 2)
                following = next;
            else {
                if (startAgain()) continue;
                RaiseAt(cursor, kErrSyntax);
                return false;
            }
        }
        if (node->needsSeparator && !s.separator && !s.closing && matched) {
            RaiseAt(cursor, following == syntax::kNoNode ? kErrLastSeparator : kErrSeparator);
            return false;
        }
        if (following == syntax::kNoNode) break;
        if (following != n && (following < 1 || following > count)) {
            RaiseAt(cursor, kErrSyntax);
            return false;
        }
        // A closed list ends a group that would repeat.
        if (matched && s.closed && (following == n || (role == 0 && following != next))) break;
        n = following;
        if (s.closed && matched && node->kind == 0) break;
    }
    return true;
}

// Whether a command's graph is a chain: nodes 1..count each a value or a
// reference, with no alternative and no group, each followed by the next.
bool IsChain(const syntax::SyntaxNode* nodes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const syntax::SyntaxNode& node = nodes[i];
        const uint16_t next = i + 1 == count ? syntax::kNoNode : uint16_t(i + 2);
        if (node.kind < 1 || node.kind > 19 || node.alternative != syntax::kNoNode ||
            node.groupRole != syntax::kRolePlain || node.next != next)
            return false;
    }
    return true;
}

// WalkSyntax over a chain, which has nothing to search: each node matched
// in turn, an optional one left out when the argument does not fit it, the
// list allowed to end at an optional node.
bool WalkChain(const syntax::SyntaxNode* nodes, int32_t count, CodeCursor& cursor, ParseState& s) {
    for (int32_t i = 0; i < count; ++i) {
        if (ErrorPending()) return false;
        const syntax::SyntaxNode& node = nodes[i];
        const bool last = i + 1 == count;
        const bool matched = MatchSyntaxNode(node, i + 1, cursor, s);
        if (ErrorPending()) return false;
        if (!matched) {
            s.valuesKept = false;
            if (s.closed && node.optional) return true;
            if (node.optional && !last) continue;
            RaiseAt(cursor, kErrSyntax);
            return false;
        }
        if (node.needsSeparator && !s.separator && !s.closing) {
            RaiseAt(cursor, last ? kErrLastSeparator : kErrSeparator);
            return false;
        }
    }
    return true;
}

// A chain (see IsChain) of value nodes only, none left out but the last: its walk
// reads nothing but the values, each matched or failed in turn.
bool IsValueChain(const syntax::SyntaxNode* nodes, int32_t count) {
    if (count < 1 || count > kMaxValueChain || !IsChain(nodes, count)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i].kind > 10 || (nodes[i].optional && i + 1 < count)) return false;
    return true;
}

}  // namespace

// The same syntax answers the same entry for the command.
bool EntryKeptFor(const RecordedWalk& walk, int16_t command) {
    return walk.entry != nullptr && walk.command == command && walk.generation == syntax::SyntaxGeneration();
}

bool WalkKeptFor(const RecordedWalk& walk, int16_t command) { return walk.recorded && EntryKeptFor(walk, command); }

uint32_t ValuesFillSyntax(int16_t command, int32_t arguments) {
    const syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(command);
    if (entry == nullptr || entry->nodeCount < 1) return 0;
    const syntax::SyntaxNode* nodes = syntax::SyntaxNodeAt(entry, 1);
    const int32_t count = entry->nodeCount;
    if (!IsValueChain(nodes, count)) return 0;
    if (arguments != count && !(arguments == count - 1 && nodes[count - 1].optional)) return 0;
    return syntax::SyntaxGeneration();
}

namespace {

// places: the place found for each argument (null for none), read before the body runs;
// body: the command's traits when the caller holds them and they give it a body.
// Inlined: the kept walk's call is the log's hot path, and the places' loop folds into it.
// Answers the process's state, still the one the call ran in: its callers need not look it up again.
[[gnu::always_inline]] inline LanguageProcessState& Dispatch(LangValue& result, MethodCallFrame* frame, int16_t command,
                                                             uint8_t evaluatorByte, LangValue* const* arguments,
                                                             int16_t count, VariablePlace* const* places = nullptr,
                                                             const CommandTraits* body = nullptr) {
    LanguageProcessState& state = CurrentLanguageState();
    state.currentCommandResult = &result;
    state.currentCommandNumber = command;
    state.currentFrame = frame;
    state.evaluatorByte = evaluatorByte;
    // The output places go with the arguments they were found for; the dispatch takes them.
    // Only the first outputCount are read: the others are left unmade.
    union Outputs {
        Outputs() {}
        OutputPlace at[kMaxOutputPlaces];
    } outputs;
    int16_t outputCount = 0;
    if (places != nullptr)
        for (int16_t i = 0; i < count && i < kMaxOutputPlaces; ++i) {
            outputs.at[i] = {arguments[i], places[i]};
            if (places[i] != nullptr) outputCount = int16_t(i + 1);
        }
    state.outputPlaces = outputCount != 0 ? outputs.at : nullptr;
    state.outputPlaceCount = outputCount;
    if (body != nullptr)
        DispatchBody(*body, count ? arguments : nullptr, count);
    else
        DispatchCommand(count ? arguments : nullptr, count);
    state.outputPlaces = nullptr;
    state.outputPlaceCount = 0;
    return state;
}

// A kept field node copied as far as its argument needs: a variable's or a parameter's
// designator is read no further than its pointer record, nor a field's or a table's node,
// whose numbers and path lie where a field pointer's record holds them; any other node is
// taken whole. Each size is a constant: a few moves, not a call.
void CopyKeptNode(LangValue& a, const LangValue& node) {
    static_assert(kPointerRecordSize <= kLangValueSize);
    static_assert(kOffNodePath + 2 * kMaxNodeDepth <= kPointerRecordSize);
    const bool pointerSized =
        node.Kind() == kKindReference || node.Kind() == tkParameter || IsProcessVariableNode(node);
    if (pointerSized)
        std::memcpy(a.bytes, node.bytes, size_t(kPointerRecordSize));
    else
        std::memcpy(a.bytes, node.bytes, sizeof node.bytes);
}

// The pending reference as the kept walk left it: the indexes back to none when a field was
// read, then the scope the last variable read left pending. That scope, written, is the whole
// reference, indexes and all: the reset before it would be written over.
void SetKeptPending(const RecordedWalk& walk) {
    if (walk.pendingScope >= 0)
        SetPendingReference(PendingReference{uint8_t(walk.pendingScope), kWholeVariable, kWholeVariable});
    else if (walk.resetPending)
        ResetPendingIndexes();
}

// The walk kept for the call made again, no error pending: the list of the
// fields' nodes, the cursor where it left it and the pending indexes as the
// fields left them; then the call, as after the walk.
void CallWithKeptWalk(const RecordedWalk& walk, CodeCursor& cursor, LangValue& result, MethodCallFrame* frame,
                      int16_t command) {
    std::array<LangValue, RecordedWalk::kMaxFields> values;
    std::array<LangValue*, RecordedWalk::kMaxFields> pointers{};
    SetKeptPending(walk);
    // Most kept walks (a table, a field) found no variable's place: none is handed on then.
    bool placed = false;
    for (int32_t i = 0; i < walk.count; ++i) {
        LangValue& a = values[size_t(i)];
        const LangValue& node = *walk.fields[size_t(i)];
        CopyKeptNode(a, node);
        a.SetU8(kOffFlags, 1);
        pointers[size_t(i)] = &a;
        placed |= walk.places[size_t(i)] != nullptr;
    }
    cursor.position = walk.position;
    cursor.tokenStart = walk.tokenStart;
    static_assert(RecordedWalk::kMaxFields <= kMaxOutputPlaces);
    // The kept places themselves: Dispatch reads them before the body could make the walk again.
    Dispatch(result, frame, command, 0, pointers.data(), int16_t(walk.count), placed ? walk.places.data() : nullptr,
             walk.body)
        .currentFrame = frame;
}

// The walk of values then fields kept for the call made again, no error pending: each value
// read where the walk read it, matched against its node as the walk matches it (what the
// walk raises raised when it does not fit), then the fields' list as CallWithKeptWalk makes
// it, and the call.
void CallWithKeptValuesThenFields(const RecordedWalk& walk, CodeCursor& cursor, LangValue& result,
                                  MethodCallFrame* frame, int16_t command, DecodedCommandValues& decoded) {
    syntax::SyntaxEntryHeader* entry = walk.entry;
    const syntax::SyntaxNode* nodes = syntax::SyntaxNodeAt(entry, 1);
    constexpr int32_t kMost = RecordedWalk::kMaxValues + RecordedWalk::kMaxFields;
    std::array<LangValue, kMost> values;
    std::array<LangValue*, kMost> pointers{};
    std::array<bool, RecordedWalk::kMaxValues> owned{};
    int32_t taken = 0;
    bool run = true;
    int16_t after = 0;
    uint8_t open = 0;
    // The parenthesis and each value's start were the decoded call's when the walk was kept.
    const bool opened = decoded.TokenAt(cursor.position, open, after) && open == tkOpenParen;
    assert(opened);
    SkipTo(cursor, after);
    ++entry->busyCount;
    for (int32_t i = 0; opened && i < walk.valueCount; ++i) {
        const syntax::SyntaxNode& node = nodes[i];
        LangValue& v = values[size_t(i)];
        bool lent = false;
        if (!decoded.Evaluate(v, cursor, lent)) {
            RaiseAt(cursor, kErrSyntax);
            run = false;
            break;
        }
        if (ErrorPending() || !AcceptsValue(node.kind, v)) {
            if (!lent) ClearValue(v);
            if (!ErrorPending()) RaiseAt(cursor, kErrSyntax);
            run = false;
            break;
        }
        v.SetU8(kOffFlags, 0);
        pointers[size_t(i)] = &v;
        owned[size_t(i)] = !lent;
        ++taken;
        if (node.needsSeparator && cursor.separator == 0 && cursor.closing == 0) {
            RaiseAt(cursor, kErrSeparator);
            run = false;
            break;
        }
    }
    --entry->busyCount;
    if (opened && run && !ErrorPending()) {
        SetKeptPending(walk);
        std::array<VariablePlace*, kMaxOutputPlaces> places{};
        for (int32_t i = 0; i < walk.count; ++i) {
            LangValue& a = values[size_t(walk.valueCount + i)];
            const LangValue& node = *walk.fields[size_t(i)];
            CopyKeptNode(a, node);
            a.SetU8(kOffFlags, 1);
            pointers[size_t(walk.valueCount + i)] = &a;
            places[size_t(walk.valueCount + i)] = walk.places[size_t(i)];
        }
        cursor.position = walk.position;
        cursor.tokenStart = walk.tokenStart;
        Dispatch(result, frame, command, 0, pointers.data(), int16_t(walk.valueCount + walk.count), places.data(),
                 walk.body);
    }
    CurrentLanguageState().currentFrame = frame;
    for (int32_t i = 0; i < taken; ++i)
        if (owned[size_t(i)] && !IsPlainScalar(pointers[size_t(i)]->Kind())) ClearValue(*pointers[size_t(i)]);
}

// CallCommandWith's walk and call for a value chain (IsValueChain), no error pending: each
// value evaluated straight into its argument's slot, matched, failed and freed as the
// walk over the chain and its parse state would match, fail and free it.
void CallWithValueChain(syntax::SyntaxEntryHeader* entry, CodeCursor& cursor, LangValue& result,
                        MethodCallFrame* frame, int16_t command, DecodedCommandValues& decoded) {
    const syntax::SyntaxNode* nodes = syntax::SyntaxNodeAt(entry, 1);
    const int32_t count = entry->nodeCount;
    assert(IsValueChain(nodes, count));
    std::array<LangValue, kMaxValueChain> values;
    std::array<LangValue*, kMaxValueChain> pointers{};
    std::array<bool, kMaxValueChain> owned{};
    int32_t taken = 0;
    // The value of the node that failed, held until the walk ends.
    bool held = false, heldLent = false;
    ++entry->busyCount;
    bool run = true;
    int16_t after = 0;
    uint8_t open = 0;
    if (!decoded.TokenAt(cursor.position, open, after)) open = TokenKind(PeekToken(cursor, after));
    if (open != tkOpenParen) {
        RaiseAt(cursor, kErrMissingParen);
        run = false;
    } else {
        SkipTo(cursor, after);
        bool closed = false, separator = false, closing = false;
        for (int32_t i = 0; i < count; ++i) {
            if (ErrorPending()) {
                run = false;
                break;
            }
            const syntax::SyntaxNode& node = nodes[i];
            const bool last = i + 1 == count;
            bool matched = false;
            if (!closed) {
                LangValue& v = values[size_t(taken)];
                bool lent = false;
                if (!decoded.Evaluate(v, cursor, lent)) EvaluateExpression(v, cursor);
                separator = cursor.separator != 0;
                closing = cursor.closing != 0;
                if (!ErrorPending() && AcceptsValue(node.kind, v)) {
                    v.SetU8(kOffFlags, 0);
                    pointers[size_t(taken)] = &v;
                    owned[size_t(taken)] = !lent;
                    ++taken;
                    if (closing) closed = true;
                    matched = true;
                } else {
                    held = true;
                    heldLent = lent;
                }
            }
            if (ErrorPending()) {
                run = false;
                break;
            }
            if (!matched) {
                // Only the last node may be left out, and only by a closed list.
                if (!(closed && node.optional)) {
                    RaiseAt(cursor, kErrSyntax);
                    run = false;
                }
                break;
            }
            if (node.needsSeparator && !separator && !closing) {
                RaiseAt(cursor, last ? kErrLastSeparator : kErrSeparator);
                run = false;
                break;
            }
        }
    }
    --entry->busyCount;
    if (held && !heldLent) ClearValue(values[size_t(taken)]);
    if (run && !ErrorPending()) Dispatch(result, frame, command, 0, pointers.data(), int16_t(taken));
    CurrentLanguageState().currentFrame = frame;
    for (int32_t i = 0; i < taken; ++i)
        if (owned[size_t(i)] && !IsPlainScalar(pointers[size_t(i)]->Kind())) ClearValue(*pointers[size_t(i)]);
}

// The traits of a command (not an internal operation, not negated) that give it a body, else null.
const CommandTraits* BodyTraitsOf(int16_t command) {
    if (command < 1 || command > kCommandCount) return nullptr;
    const CommandTraits& traits = CommandTraitsOf(command);
    return traits.kind == CommandClass::kBody ? &traits : nullptr;
}

// Whether the walk just made is one RecordWalk keeps: of fields only, or of values then fields.
bool WalkRecordable(const ParseState& s) {
    if (!s.recordable || s.markerTried) return false;
    if (!s.valueRead) return true;
    return s.valuesKept && s.chain && s.valueCount > 0 && s.fieldCount > 0 &&
           s.valueCount + s.fieldCount == s.arguments.Count();
}

// Whether it is one RecordFieldsThenValues keeps.
bool FieldsThenValuesRecordable(const ParseState& s) {
    return s.recordable && !s.chain && !s.restarted && s.valueRead && s.fieldsThenValues && s.laterValues > 0 &&
           s.fieldCount + s.laterValues == s.arguments.Count();
}

// What every kept walk holds of where the walk ended: the cursor, the pending
// state the fields left, and the fields themselves.
void KeepWhereTheWalkEnded(RecordedWalk& walk, const CodeCursor& cursor, const ParseState& s) {
    walk.position = cursor.position;
    walk.tokenStart = cursor.tokenStart;
    walk.resetPending = s.fieldRead;
    walk.pendingScope = s.pendingScope;
    walk.count = s.fieldCount;
    walk.fields = s.fields;
}

void RecordFieldsThenValues(RecordedWalk& walk, const CodeCursor& cursor, const ParseState& s) {
    walk.recorded = false;
    walk.valuesThenFields = false;
    walk.fieldsThenValues = true;
    walk.valueCount = s.laterValues;
    walk.valueStarts = s.laterStarts;
    walk.valueTokenStarts = s.laterTokenStarts;
    walk.valueKinds = s.laterKinds;
    KeepWhereTheWalkEnded(walk, cursor, s);
    std::copy_n(s.places.begin(), RecordedWalk::kMaxFields, walk.places.begin());
}

// The kept walk of fields then values made again, no error pending: the fields as
// CallWithKeptWalk lists them, each value read where it began and matched against its node's
// kind, and the call. True when done (an error a value raised ends it uncalled, as it ends
// the walk); false, the cursor and the pending reference back as they were, when a value's
// node does not take it: the values read go to read, for the walk made again.
bool CallWithKeptFieldsThenValues(const RecordedWalk& walk, CodeCursor& cursor, LangValue& result,
                                  MethodCallFrame* frame, int16_t command, DecodedCommandValues& decoded,
                                  KeptValues& read) {
    syntax::SyntaxEntryHeader* entry = walk.entry;
    constexpr int32_t kMost = RecordedWalk::kMaxFields + RecordedWalk::kMaxValues;
    std::array<LangValue, kMost> values;
    std::array<LangValue*, kMost> pointers{};
    std::array<EvaluatedAt, RecordedWalk::kMaxValues> at{};
    std::array<PendingReference, RecordedWalk::kMaxValues> pending{};
    const int16_t position = cursor.position, tokenStart = cursor.tokenStart;
    const uint8_t separator = cursor.separator, closing = cursor.closing;
    const PendingReference before = GetPendingReference();
    SetKeptPending(walk);
    const int32_t fields = walk.count;
    int32_t taken = 0;
    bool fits = true;
    ++entry->busyCount;
    for (int32_t i = 0; i < walk.valueCount; ++i) {
        LangValue& v = values[size_t(fields + i)];
        cursor.position = walk.valueStarts[size_t(i)];
        cursor.tokenStart = walk.valueTokenStarts[size_t(i)];
        bool lent = false;
        if (!decoded.Evaluate(v, cursor, lent)) {
            fits = false;
            break;
        }
        at[size_t(i)] = {walk.valueStarts[size_t(i)], cursor.position, cursor.separator, cursor.closing, lent};
        pending[size_t(i)] = GetPendingReference();
        ++taken;
        if (ErrorPending()) break;
        if (!AcceptsValue(walk.valueKinds[size_t(i)], v)) {
            fits = false;
            break;
        }
        v.SetU8(kOffFlags, 0);
        pointers[size_t(fields + i)] = &v;
    }
    --entry->busyCount;
    if (!fits) {
        for (int32_t i = 0; i < taken; ++i) read.KeepRead(at[size_t(i)], values[size_t(fields + i)], pending[size_t(i)]);
        cursor.position = position;
        cursor.tokenStart = tokenStart;
        cursor.separator = separator;
        cursor.closing = closing;
        SetPendingReference(before);
        return false;
    }
    if (!ErrorPending()) {
        for (int32_t i = 0; i < fields; ++i) {
            LangValue& a = values[size_t(i)];
            const LangValue& node = *walk.fields[size_t(i)];
            CopyKeptNode(a, node);
            a.SetU8(kOffFlags, 1);
            pointers[size_t(i)] = &a;
        }
        std::array<VariablePlace*, kMaxOutputPlaces> places{};
        std::copy_n(walk.places.begin(), fields, places.begin());
        cursor.position = walk.position;
        cursor.tokenStart = walk.tokenStart;
        Dispatch(result, frame, command, 0, pointers.data(), int16_t(fields + walk.valueCount), places.data(),
                 walk.body);
    }
    CurrentLanguageState().currentFrame = frame;
    for (int32_t i = 0; i < taken; ++i) {
        LangValue& v = values[size_t(fields + i)];
        if (!at[size_t(i)].lent && !IsPlainScalar(v.Kind())) ClearValue(v);
    }
    return true;
}

void RecordWalk(RecordedWalk& walk, const CodeCursor& cursor, const ParseState& s) {
    assert(s.valueCount + s.fieldCount == s.arguments.Count());
    walk.fieldsThenValues = false;
    walk.recorded = !s.valueRead;
    walk.valuesThenFields = s.valueRead;
    walk.valueCount = s.valueCount;
    KeepWhereTheWalkEnded(walk, cursor, s);
    static_assert(RecordedWalk::kMaxValues + RecordedWalk::kMaxFields <= kMaxOutputPlaces);
    std::copy_n(s.places.begin() + walk.valueCount, RecordedWalk::kMaxFields, walk.places.begin());
}

void CallCommandWith(CodeCursor& cursor, LangValue& result, MethodCallFrame* frame, DecodedCommandValues* decoded) {
    const int16_t command = CurrentCommandNumber();
    RecordedWalk* walk = decoded != nullptr ? decoded->Walk() : nullptr;
    const bool entryKept = walk != nullptr && EntryKeptFor(*walk, command);
    // A walk begun with an error pending stops where it finds it: only a clean one is kept or made again.
    const bool clean = !ErrorPending();
    if (entryKept && walk->recorded && clean) {
        CallWithKeptWalk(*walk, cursor, result, frame, command);
        return;
    }
    if (entryKept && walk->valuesThenFields && clean) {
        CallWithKeptValuesThenFields(*walk, cursor, result, frame, command, *decoded);
        return;
    }
    // The values a kept walk of fields then values read before one did not fit its node.
    KeptValues read;
    bool readFirst = false;
    if (entryKept && walk->fieldsThenValues && clean) {
        if (CallWithKeptFieldsThenValues(*walk, cursor, result, frame, command, *decoded, read)) return;
        walk->fieldsThenValues = false;
        readFirst = true;
    }
    syntax::SyntaxEntryHeader* entry = entryKept ? walk->entry : syntax::SyntaxEntryFor(command);
    if (entry == nullptr) {
        RaiseAt(cursor, kErrSyntax);
        return;
    }
    if (walk != nullptr && !entryKept) {
        // The entry found anew: nothing kept from another one holds.
        *walk = RecordedWalk{};
        walk->entry = entry;
        walk->command = command;
        walk->generation = syntax::SyntaxGeneration();
        walk->chain = entry->nodeCount > 0 && IsChain(syntax::SyntaxNodeAt(entry, 1), entry->nodeCount);
        walk->values = walk->chain && IsValueChain(syntax::SyntaxNodeAt(entry, 1), entry->nodeCount);
        walk->body = BodyTraitsOf(command);
    }
    if (walk != nullptr && walk->values && clean) {
        CallWithValueChain(entry, cursor, result, frame, command, *decoded);
        return;
    }
    ParseState s;
    s.command = command;
    s.decoded = decoded;
    ++entry->busyCount;
    bool run = true;
    if (int16_t after = 0; entry->nodeCount > 0) {
        if (PeekKind(cursor, s, after) != tkOpenParen) {
            const syntax::SyntaxNode* first = syntax::SyntaxNodeAt(entry, 1);
            if (first == nullptr || first->kind != 0) {
                RaiseAt(cursor, kErrMissingParen);
                run = false;
            }
        } else {
            SkipTo(cursor, after);
            const syntax::SyntaxNode* nodes = syntax::SyntaxNodeAt(entry, 1);
            const bool chain = walk != nullptr ? walk->chain : IsChain(nodes, entry->nodeCount);
            s.chain = chain;
            run = chain ? WalkChain(nodes, entry->nodeCount, cursor, s)
                        : WalkSyntax(entry, cursor, s, readFirst ? &read : nullptr);
        }
    }
    if (walk != nullptr && clean && run && !ErrorPending()) {
        if (WalkRecordable(s))
            RecordWalk(*walk, cursor, s);
        else if (FieldsThenValuesRecordable(s))
            RecordFieldsThenValues(*walk, cursor, s);
    }
    --entry->busyCount;
    DropValue(s);
    if (run && !ErrorPending())
        Dispatch(result, frame, command, s.dispatcherByte, s.arguments.Pointers(), s.arguments.Count(), s.places.data());
    CurrentLanguageState().currentFrame = frame;
}

}  // namespace

void CallCommand(CodeCursor& cursor, LangValue& result, MethodCallFrame* frame) {
    CallCommandWith(cursor, result, frame, nullptr);
}

void CallCommandDecoded(CodeCursor& cursor, LangValue& result, MethodCallFrame* frame, DecodedCommandValues& values) {
    CallCommandWith(cursor, result, frame, &values);
}

void CallCommandFromKeptWalk(const RecordedWalk& walk, CodeCursor& cursor, LangValue& result, MethodCallFrame* frame,
                             int16_t command) {
    assert(WalkKeptFor(walk, command) && !walk.valuesThenFields && !ErrorPending() &&
           CurrentCommandNumber() == command);
    CallWithKeptWalk(walk, cursor, result, frame, command);
}

bool IsTargetCommand(const uint8_t* token) { return TokenKind(token) == tkCommand && IsTargetCandidate(token); }

void FillDesignator(const Reference& r, LangValue& a) {
    a.SetKind(r.parameter ? tkParameter : tkProcessVariable);
    std::memcpy(a.bytes + kOffPtrName, r.name, 32);
    if (r.parameter) a.SetI16(kOffPayload, int16_t(r.index));
    a.SetI32(kOffPtrElement, r.index);
    a.SetU8(kOffPtrScope, r.scope);
    a.SetU16(kOffPtrFrameKey, uint16_t(r.frameKey));
}

LangValue ParameterDesignator(int16_t n) {
    Reference r;
    r.kind = kRefVariable;
    r.parameter = true;
    r.index = n;
    r.scope = kScopeProcess;
    LangValue a;
    a.MakeUndefined();
    FillDesignator(r, a);
    return a;
}

}  // namespace lang
