// The expression evaluator: operands strictly left to right, parentheses
// the only grouping; the reference parser that statements and command
// arguments use to find a variable, an element or a field.
#include <algorithm>
#include <cstring>

#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/Constants.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/interpreter/PluginCalls.h"
#include "language/interpreter/ValueOperators.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RealRounding.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableRefs.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Raised when an index is no number in a character reference, and also for the second index of an
// element and for the index after a pointer that a call answered.
inline constexpr int16_t kErrCharIndex = 7;
inline constexpr int16_t kErrIndexKind = 46;
inline constexpr int16_t kErrUnresolved = 48;
inline constexpr int16_t kErrAssignInExpression = 49;
inline constexpr int16_t kErrOperatorForOperand = 50;
inline constexpr int16_t kErrBlobOffset = 53;
// Names live in 32-byte buffers: one length byte, then up to 31 characters.
inline constexpr int32_t kMaxIndexedName = 31;
inline constexpr int32_t kByNameChars = 80;


// There is no error answer: a kind other than the local and interprocess tokens gives the process
// scope.
uint8_t ScopeOfToken(uint8_t kind) {
    return kind == tkLocalVariable ? kScopeLocal : kind == tkInterprocessVariable ? kScopeInterprocess : kScopeProcess;
}

bool IsVariableToken(uint8_t kind) {
    return kind == tkProcessVariable || kind == tkLocalVariable || kind == tkInterprocessVariable;
}

// Names start with their length byte. A longer name is cut, so 40 characters with max 31 are
// stored as 31; out needs max + 1 bytes, and the bytes after the copied text keep what they held.
void CopyPName(uint8_t* out, const uint8_t* in, int32_t max) {
    const int32_t n = std::min<int32_t>(in[0], max);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, in + 1, size_t(n));
}

// name + decimal digits of index, at most 31 characters.
void AppendIndexToName(uint8_t* name, int32_t index) {
    // Room for the longest case, "-2147483648", which takes 11 characters and the final zero.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", index);
    // A name "v" with index 12 becomes "v12". Digits that don't fit are dropped without an error:
    // a name of 30 characters with index 12 gains the "1" alone.
    for (int i = 0; i < n && name[0] < kMaxIndexedName; ++i) name[++name[0]] = uint8_t(digits[i]);
}

// Extends the name already there, so its length byte must be set before the call, to 0 for a name
// made from the text alone. What passes 31 characters is cut silently.
void AppendTextToName(uint8_t* name, const LangValue& text) {
    uint8_t chars[256];
    GetValueString80(text, chars);
    const int32_t n = std::min<int32_t>(chars[0], kByNameChars);
    for (int32_t i = 0; i < n && name[0] < kMaxIndexedName; ++i) name[++name[0]] = chars[1 + i];
}

// The pending reference is read, changed and stored again so that its scope stays as it was.
void SetPendingIndexes(int32_t index, int32_t second) {
    PendingReference p = GetPendingReference();
    p.index = index;
    p.secondIndex = second;
    SetPendingReference(p);
}

}  // namespace

// Numbers are taken from the token with memcpy, because the token is a run of bytes with no
// promise of alignment. A value kind without a case leaves out undefined and raises nothing.
void ReadConstantToken(const uint8_t* token, LangValue& out) {
    SetUndefinedFast(out);
    switch (token[kTokOffValueKind]) {
        case kKindAlpha: SetValueToText(token + kTokOffText, out); return;
        case kKindReal: {
            double d;
            std::memcpy(&d, token + kTokOffValue, 8);
            SetValueToReal(out, d);
            return;
        }
        case kKindDate:
            out.SetKind(kKindDate);
            // The token holds the date in the value's own layout, so its six bytes go over in one
            // copy that starts at the day.
            std::memcpy(out.bytes + kOffDateDay, token + kTokOffValue, 6);
            return;
        case kKindLongint:
        // Both kinds carry a 32-bit number; taking the kind from the token is what keeps a time
        // from turning into a longint.
        case kKindTime: {
            int32_t n;
            std::memcpy(&n, token + kTokOffValue, 4);
            out.SetKind(token[kTokOffValueKind]);
            out.SetI32(kOffPayload, n);
            return;
        }
        case kKindInt64:
            out.SetKind(kKindInt64);
            std::memcpy(out.bytes + kOffPayload, token + kTokOffValue, 8);
            return;
        default: return;
    }
}

// A whole variable as an operand.
void WholeVariableOperand(const LangValue& v, LangValue& out) {
    const uint8_t kind = v.Kind();
    // An array used as an operand stands for its current element number, not its contents: one
    // whose current element is 3 reads as the real 3. BLOB and time arrays are left out of this
    // and reach the default case below.
    if (IsArrayKind(kind) && kind != kKindBlobArray && kind != kKindTimeArray) {
        SetValueToReal(out, double(v.I16(kOffArrayCurrent)));
        return;
    }
    switch (kind) {
        // These kinds hold a handle, so they go through DuplicateValue instead of the plain move:
        // the evaluator clears an operand once it is used, and the variable must keep its own
        // block.
        case kKindPointer:
        case kKindPicture:
        case kKindBlob: DuplicateValue(v, out); return;
        case kKindText:
            // A text variable without a block still has to read as a text, so an empty one is made
            // instead of duplicating the missing block.
            if (v.HandleAt(kOffTextHandle) == 0) {
                const uint8_t empty[1] = {0};
                out.MakeUndefined();
                SetValueToText(empty, out);
                return;
            }
            DuplicateValue(v, out);
            return;
        // The operand gets the picture kind and nothing else; the reference itself is not passed
        // on.
        case kKindReference:
            out.MakeUndefined();
            out.SetKind(kKindPicture);
            return;
        default: MoveValueFast(out, v); return;
    }
}

void ReadWholeVariable(uint8_t scope, const uint8_t* name, Handle record, LangValue& out) {
    bool declared = false;
    // Three reads are tried in turn: a plain value straight from the record, the whole record, and
    // last the read by name. The latter two pass through WholeVariableOperand, which applies the
    // operand rules for arrays and texts.
    if (ReadPlainVariable(record, out, declared)) return;
    LangValue v;
    // The record is the one the by-name read would find: it is not looked for again.
    if (!ReadVariableRecord(record, v, declared)) GetVariable(scope, name, &v, 0);
    WholeVariableOperand(v, out);
}

void ReadParameter(MethodCallFrame* frame, int32_t n, LangValue& out) {
    // With no slot for that number out is left untouched, so the caller must set it first, as
    // ParameterOperand does by making it undefined.
    if (const LangValue* slot = ParameterSlot(frame, n)) {
        if (IsPlainScalar(slot->Kind()))
            MoveValueFast(out, *slot);
        else
            DuplicateValue(*slot, out);
    }
}

namespace {

bool IsElementHolder(uint8_t kind) {
    // The range test rests on the numeric order of the kind constants, from the two-dimensional
    // array to the Boolean array; renumbering them changes the answer. Int64 arrays lie apart and
    // are named separately, and a BLOB counts because an index picks one of its bytes.
    return (kind >= kKindArray2D && kind <= kKindBooleanArray) || kind == kKindInt64Array || kind == kKindBlob;
}

void ReadVariable(uint8_t scope, const uint8_t* name, uint32_t frameKey, LangValue& out) {
    GetVariable(scope, name, &out, frameKey);
}

// Element `index` (and second) of a variable as an operand; a second index is read only
// when one may follow at the cursor. An element of texts is read sharing its block when
// lendText (true returned when it was).
bool ElementOperand(CodeCursor& cursor, const LangValue& array, int32_t index, LangValue& out, bool secondMayFollow,
                    bool lendText) {
    // The element's read clears out itself, but for a BLOB's byte, which reads whether out
    // held anything.
    if (array.Kind() == kKindBlob) out.MakeUndefined();
    // VariableElementOperand stores the indexes just before it calls here, with -1 as the second,
    // so the reads below address one element or one whole row.
    const PendingReference pending = GetPendingReference();
    if (lendText && array.Kind() == kKindTextArray) {
        GetArrayElement(array, index, pending.secondIndex, false, out);
        // The answer false tells the caller that out is its own value; true means the block still
        // belongs to the array and must not be disposed of through out.
        if (out.Kind() != kKindText) return false;
        const Handle h = out.HandleAt(kOffTextHandle);
        if (h != 0 && mac::IsValidHandle(h)) return true;
        // No block: the copy's empty one.
        out.MakeUndefined();
        GetArrayElement(array, index, pending.secondIndex, true, out);
        return false;
    }
    GetArrayElement(array, index, pending.secondIndex, true, out);
    // One index into a two-dimensional array gives a row, itself an array. A second index, if
    // allowed and present, picks an element of that row; otherwise the row reads as its current
    // element number, like a whole array does.
    if (out.Kind() == kKindArray2D || (IsArrayKind(out.Kind()) && array.Kind() == kKindArray2D)) {
        if (secondMayFollow && PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t second = 0;
            // The row is kept aside because out is remade before the element is read from it.
            LangValue row = out;
            if (!EvaluateIndex(cursor, kErrCharIndex, second)) {
                // EvaluateIndex has left an error pending, and the operand becomes the real 0.
                out.MakeUndefined();
                SetValueToReal(out, 0);
                return false;
            }
            out.MakeUndefined();
            GetArrayElement(row, second, -1, true, out);
            return false;
        }
        // Read before out is made undefined, since the number is in out itself.
        const int16_t current = out.I16(kOffArrayCurrent);
        out.MakeUndefined();
        SetValueToReal(out, double(current));
    }
    return false;
}

}  // namespace

// Reads a variable followed by an index, and the index's kind decides how. A text is joined to the
// name, a number picks an element or, for a variable without elements, is joined to the name as
// digits, and other kinds raise an error. The index value is used up here, so callers don't clear
// it. name must be a full 32-byte buffer; true is answered for a lent text alone.
bool VariableElementOperand(CodeCursor& cursor, uint8_t scope, const uint8_t* name, Handle record, LangValue& index,
                            LangValue& out, bool secondMayFollow, bool lendText) {
    // Evaluating the index may have failed, in which case no variable is read.
    if (ErrorPending()) {
        ClearValue(index);
        out.MakeUndefined();
        return false;
    }
    uint8_t working[32];
    std::memcpy(working, name, sizeof working);
    const uint8_t kind = index.Kind();
    if (kind == kKindText || kind == kKindString) {
        // A name "v" with the text "Total" reads the variable vTotal as a whole.
        AppendTextToName(working, index);
        ClearValue(index);
        LangValue v;
        ReadVariable(scope, working, 0, v);
        WholeVariableOperand(v, out);
        return false;
    }
    if (!IsNumberKind(kind)) {
        ClearValue(index);
        RaiseAt(cursor, kErrIndexKind);
        out.MakeUndefined();
        return false;
    }
    const int32_t n = GetValueAsLong(index);
    LangValue v;
    // The record is the one the by-name read would find: it is not looked for again.
    bool declared = false;
    // A record of 0 means the caller did not look one up, and the variable is then read by its
    // plain name, without the index.
    if (record == 0 || !ReadVariableRecord(record, v, declared)) ReadVariable(scope, name, 0, v);
    if (IsElementHolder(v.Kind())) {
        // Must come before ElementOperand, which takes the second index from the pending
        // reference.
        SetPendingIndexes(n, -1);
        return ElementOperand(cursor, v, n, out, secondMayFollow, lendText);
    }
    // The name with its index is made only for a variable that holds no elements.
    AppendIndexToName(working, n);
    // What is read from here on is a whole variable under a longer name, such as v3 for "v" and 3,
    // so the pending indexes must say that no element is meant.
    SetPendingIndexes(-1, -1);
    // The error doesn't stop the read below: out still gets a value, and the evaluator's loop
    // clears it when it finds the error pending.
    if (!IndexedNameCompatibility()) RaiseAt(cursor, kErrNotAnArray);
    ReadVariable(scope, working, 0, v);
    WholeVariableOperand(v, out);
    return false;
}

namespace {

void VariableOperand(CodeCursor& cursor, const uint8_t* token, LangValue& out) {
    const uint8_t scope = ScopeOfToken(TokenKind(token));
    uint8_t name[32];
    // The name is copied out of the token before the index expression reads further tokens.
    CopyPName(name, token + kTokOffName, kMaxIndexedName);
    if (PeekIs(cursor, tkOpenElement)) {
        Skip(cursor);
        LangValue index;
        // This evaluation also consumes the closing token of the index; nothing else skips it.
        EvaluateExpression(index, cursor);
        VariableElementOperand(cursor, scope, name, 0, index, out, true);
        return;
    }
    ReadWholeVariable(scope, name, PlainVariableRecord(scope, name), out);
}

void ParameterOperand(CodeCursor& cursor, const uint8_t* token, LangValue& out) {
    SetUndefinedFast(out);
    // Parameters are refused while compiled code is loaded, with the same code ReadOperand raises
    // for local variables.
    if (CompiledCodeLoaded()) {
        RaiseAt(cursor, 60);
        return;
    }
    int32_t n = TokenWord(token, kTokOffParameter);
    // The token then carries a marker in place of a number, and the parameter's number is the
    // value of the index expression that follows. Without such an expression the operand stays
    // undefined.
    if (n == kIndirectParameter) {
        if (!PeekIs(cursor, tkOpenElement)) return;
        Skip(cursor);
        if (!EvaluateIndex(cursor, kErrIndexKind, n)) return;
    }
    ReadParameter(cursor.frame, n, out);
}

// The name is worked out while the code runs: the text in the parentheses is evaluated and the
// process variable of that name is read. Without an opening parenthesis the result is undefined
// and no error is raised.
void ByNameOperand(CodeCursor& cursor, LangValue& out) {
    out.MakeUndefined();
    if (!PeekIs(cursor, tkOpenParen)) return;
    Skip(cursor);
    LangValue text;
    EvaluateExpression(text, cursor);
    // Cleared so that its length is 0: AppendTextToName adds to it, and a value that is no text
    // leaves the name empty.
    uint8_t name[32] = {};
    if (text.Kind() == kKindText || text.Kind() == kKindString) AppendTextToName(name, text);
    ClearValue(text);
    LangValue v;
    ReadVariable(kScopeProcess, name, 0, v);
    WholeVariableOperand(v, out);
}

// The pointer record of a pointer value (null when it has none).
uint8_t* PointerRecordOf(const LangValue& value) {
    const Handle h = value.HandleAt(kOffPayload);
    // A block too short for a whole record counts as no record, so callers can read
    // kPointerRecordSize bytes without checking again. The address points into the handle's block
    // and holds only while that block exists and does not move.
    if (h == 0 || mac::GetHandleSize(h) < kPointerRecordSize) return nullptr;
    return mac::HandleData(h);
}

}  // namespace

// A record kind of 0 designates a field, other kinds a variable. A null record leaves the target
// undefined and raises nothing.
void DereferencePointerRecord(CodeCursor& cursor, const uint8_t* record, LangValue& target) {
    target.MakeUndefined();
    if (record != nullptr && record[kOffPtrKind] == 0) {
        LangValue node;
        node.MakeUndefined();
        node.SetKind(kKindReference);
        node.SetU8(kOffFlags, 1);
        // From the field number on, the pointer record and the reference node share one layout, so
        // the rest of the record is copied in one piece.
        std::memcpy(node.bytes + kOffNodeField, record + kOffPtrField, kPointerRecordSize - kOffPtrField);
        ReadFieldByReference(node, target, cursor.frame ? cursor.frame->recordContext : 0);
    } else if (record != nullptr) {
        VariableRef ref;
        MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize), ref);
        // An index of -1 means the whole variable, and an index written after the pointer then
        // picks its element. A pointer that already designates an element leaves the opening token
        // unread here.
        if (ref.index == -1 && PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t n = 0;
            if (EvaluateIndex(cursor, kErrIndexKind, n)) ref.index = n;
        }
        LangValue v;
        GetVariableByRef(ref, v);
        // The operand rules, such as an array reading as its current element number, apply to a
        // whole variable; an element's value is taken as it is.
        if (ref.index == -1) {
            WholeVariableOperand(v, target);
        } else {
            target = v;
        }
    }
}

namespace {

// What a pointer designates, read.
void Dereference(CodeCursor& cursor, LangValue& operand) {
    // The target is read into a value of its own because the record being followed lies in
    // operand's block, which must last until the read is done.
    LangValue target;
    DereferencePointerRecord(cursor, PointerRecordOf(operand), target);
    ClearValue(operand);
    operand = target;
}

// Characters count from 1, and an index outside the text gives an empty text, not an error: in
// "abc", 2 gives "b" while 0 and 4 give "". If the index is no number the operand is left as it
// was, with an error pending.
void CharacterOperand(CodeCursor& cursor, LangValue& operand) {
    int32_t index = 0;
    if (!EvaluateIndex(cursor, kErrCharIndex, index)) return;
    uint8_t one[2] = {0, 0};
    if (operand.Kind() == kKindString) {
        const uint8_t* s = operand.bytes + kOffStringText;
        if (index >= 1 && index <= s[0]) one[0] = 1, one[1] = s[index];
        SetValueToString(operand, 1, one);
        return;
    }
    const int32_t length = operand.U16(kOffTextLength);
    const Handle h = operand.HandleAt(kOffTextHandle);
    // The index is checked against the block's size as well as the stored length, so the read
    // stays inside the block if the two disagree.
    if (h != 0 && index >= 1 && index <= length && index <= mac::GetHandleSize(h))
        one[0] = 1, one[1] = mac::HandleData(h)[index - 1];
    // The character is already held in one, so the text's block can go before the new value is
    // made.
    ClearValue(operand);
    SetValueToText(one, operand);
}

// Offsets count from 0, unlike character positions, and one outside the BLOB is an error: 4 bytes
// allow 0 to 3, and 4 raises kErrBlobOffset. The result is a longint from 0 to 255.
void BlobByteOperand(CodeCursor& cursor, LangValue& operand) {
    int32_t offset = 0;
    if (!EvaluateIndex(cursor, kErrIndexKind, offset)) return;
    const Handle h = operand.HandleAt(kOffBlockHandle);
    const int32_t size = h ? mac::GetHandleSize(h) : 0;
    if (offset < 0 || offset >= size) {
        RaiseAt(cursor, kErrBlobOffset);
        ClearValue(operand);
        return;
    }
    const uint8_t byte = mac::HandleData(h)[offset];
    ClearValue(operand);
    SetValueToLongint(operand, byte);
}

// Applies what may follow an operand, in a fixed order: one dereference, then one character or
// byte index. The dereference comes first so that the index can act on the text or BLOB the
// pointer leads to. In reference mode the pointer token stays unread for ParseReference.
void PostProcess(CodeCursor& cursor, LangValue& operand, bool referenceMode) {
    if (!referenceMode && operand.Kind() == kKindPointer && PeekIs(cursor, tkPointer)) {
        Skip(cursor);
        Dereference(cursor, operand);
    }
    if ((operand.Kind() == kKindText || operand.Kind() == kKindString) && PeekIs(cursor, tkOpenCharRef)) {
        Skip(cursor);
        CharacterOperand(cursor, operand);
    } else if (operand.Kind() == kKindBlob && PeekIs(cursor, tkOpenElement)) {
        Skip(cursor);
        BlobByteOperand(cursor, operand);
    }
}

}  // namespace

// ---- the pointer and reference parsers

namespace {

// Where a chain of names, indexes and pointers ends. With field set, fieldRecord holds the result;
// otherwise it is the name, and an empty name means nothing was found. An index of -1 stands for
// no index.
struct Designator {
    uint8_t name[32] = {};
    uint8_t scope = kScopeProcess;
    int32_t index = -1;
    int32_t secondIndex = -1;
    uint32_t frameKey = 0;
    bool field = false;  // the walk ended at a field pointer
    uint8_t fieldRecord[kPointerRecordSize] = {};
};

// Works in two phases: the first token gives a starting variable, then the loop follows pointers
// from it while pointer tokens remain. The outcome goes into d and, in part, into the pending
// reference.
void ResolveVariableDesignator(CodeCursor& cursor, Designator& d) {
    d = Designator{};
    int16_t after = 0;
    const uint8_t* token = PeekToken(cursor, after);
    const uint8_t kind = TokenKind(token);
    if (IsVariableToken(kind)) {
        Skip(cursor);
        d.scope = ScopeOfToken(kind);
        CopyPName(d.name, token + kTokOffName, kMaxIndexedName);
        if (PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t n = 0;
            // -1 already means the whole variable, so an index written as -1 is stored as -2 and
            // still counts as an element.
            if (EvaluateIndex(cursor, kErrIndexKind, n)) d.index = n == -1 ? -2 : n;
        }
    } else if (kind == tkByName) {
        Skip(cursor);
        if (PeekIs(cursor, tkOpenParen)) {
            Skip(cursor);
            LangValue text;
            EvaluateExpression(text, cursor);
            if (text.Kind() == kKindText || text.Kind() == kKindString) AppendTextToName(d.name, text);
            ClearValue(text);
        }
    } else if (kind == tkParameter) {
        Skip(cursor);
        LangValue value;
        ParameterOperand(cursor, token, value);
        // A parameter leads somewhere only if it holds a pointer and a pointer token follows;
        // otherwise the name stays empty and the loop below does not run.
        if (value.Kind() == kKindPointer && PeekIs(cursor, tkPointer)) {
            Skip(cursor);
            if (const uint8_t* record = PointerRecordOf(value)) {
                if (record[kOffPtrKind] == 0) {
                    d.field = true;
                    std::memcpy(d.fieldRecord, record, kPointerRecordSize);
                } else {
                    VariableRef ref;
                    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize), ref);
                    std::memcpy(d.name, ref.name, 32);
                    d.scope = ref.scope;
                    d.index = ref.index;
                    d.frameKey = ref.frameKey;
                }
            }
        }
        ClearValue(value);
    }
    // If p points to q and q points to x, then p followed by two pointer tokens goes from the name
    // p to q to x, and the third pass finds no pointer token and stops. An empty name or a pending
    // error also ends the walk.
    while (d.name[0] != 0 && !ErrorPending()) {
        // An index is already known, so this one is the second, the element within a row.
        if (d.index != -1 && PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t n = 0;
            if (EvaluateIndex(cursor, kErrCharIndex, n)) d.secondIndex = n;
            continue;
        }
        if (!PeekIs(cursor, tkPointer)) break;
        LangValue v;
        GetVariable(d.scope, d.name, &v, d.frameKey);
        // The pointer token is skipped only after the variable proves to hold a usable pointer;
        // otherwise it stays at the cursor for the caller.
        if (v.Kind() != kKindPointer) break;
        const uint8_t* record = PointerRecordOf(v);
        if (record == nullptr) break;
        Skip(cursor);
        if (record[kOffPtrKind] == 0) {
            d.field = true;
            std::memcpy(d.fieldRecord, record, kPointerRecordSize);
            // The result is now the field, so the name is emptied to keep the last pointer
            // variable from being taken for it.
            d.name[0] = 0;
            break;
        }
        VariableRef ref;
        MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize), ref);
        std::memcpy(d.name, ref.name, 32);
        d.scope = ref.scope;
        d.frameKey = ref.frameKey;
        d.index = ref.index;
        // The old second index belonged to the variable just left behind.
        d.secondIndex = -1;
        if (d.index == -1 && PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t n = 0;
            if (EvaluateIndex(cursor, kErrIndexKind, n)) d.index = n;
        }
    }
    // The frame key and a field result are not part of what is published here; callers take those
    // from d.
    PendingReference p;
    p.scope = d.scope;
    p.index = d.index;
    p.secondIndex = d.secondIndex;
    SetPendingReference(p);
}

LangValue NodeFromFieldRecord(const uint8_t* record) {
    LangValue node;
    node.MakeUndefined();
    node.SetKind(kKindReference);
    node.SetU8(kOffFlags, 1);
    std::memcpy(node.bytes + kOffNodeField, record + kOffPtrField, kPointerRecordSize - kOffPtrField);
    return node;
}

LangValue NodeFromFieldToken(const uint8_t* token) {
    LangValue node;
    node.MakeUndefined();
    node.SetKind(kKindReference);
    node.SetU8(kOffFlags, 1);
    // The depth bounds the copy below, which takes six fixed bytes and two for each level: a depth
    // of 2 copies 10. Clamping keeps a negative or too large depth in the token from spoiling that
    // size.
    const int16_t depth = std::clamp<int16_t>(TokenWord(token, kTokOffDepth), 0, kMaxFieldDepth);
    std::memcpy(node.bytes + kOffNodeField, token + kTokOffField, size_t(6 + 2 * depth));
    // Set after the copy so that the clamped depth is the one that stands.
    node.SetI16(kOffNodeDepth, depth);
    return node;
}

// A new pointer value to what follows the pointer token.
void PointerOperand(CodeCursor& cursor, LangValue& out) {
    out.MakeUndefined();
    // The block must start cleared: a record kind of 0 marks a field pointer, and the field branch
    // below relies on it without setting it. Without memory the operand stays undefined.
    const Handle h = mac::NewHandleClear(kPointerRecordSize);
    if (h == 0) return;
    uint8_t* record = mac::HandleData(h);
    int16_t after = 0;
    const uint8_t* token = PeekToken(cursor, after);
    const uint16_t defaultTable = cursor.frame ? cursor.frame->tableNumber : 0;
    if (TokenKind(token) == tkField) {
        Skip(cursor);
        int16_t table = TokenWord(token, kTokOffTable);
        // A field token with table 0 means the table of the running frame.
        if (table == 0) table = int16_t(defaultTable);
        // With no table from the frame either, the result is a pointer to no variable: the
        // variable kind, an empty name and -1 for the element.
        if (table == 0) {
            record[kOffPtrKind] = tkProcessVariable;
            const int32_t whole = -1;
            std::memcpy(record + kOffPtrElement, &whole, 4);
        } else {
            const int16_t depth = std::clamp<int16_t>(TokenWord(token, kTokOffDepth), 0, kMaxPtrPathDepth);
            std::memcpy(record + kOffPtrField, token + kTokOffField, size_t(6 + 2 * depth));
            // The table and depth are written over what the token's bytes brought, since the table
            // may come from the frame and the depth may have been clamped.
            std::memcpy(record + kOffPtrTable, &table, 2);
            std::memcpy(record + kOffPtrDepth, &depth, 2);
        }
    } else {
        Designator d;
        ResolveVariableDesignator(cursor, d);
        if (d.field) {
            std::memcpy(record, d.fieldRecord, kPointerRecordSize);
        } else {
            // This kind marks a variable pointer of whatever scope; the real scope is stored in
            // its own byte below.
            record[kOffPtrKind] = tkProcessVariable;
            std::memcpy(record + kOffPtrName, d.name, 32);
            std::memcpy(record + kOffPtrElement, &d.index, 4);
            record[kOffPtrScope] = d.scope;
            // The record keeps 16 bits of the frame key.
            const uint16_t key = uint16_t(d.frameKey);
            std::memcpy(record + kOffPtrFrameKey, &key, 2);
        }
    }
    out.SetKind(kKindPointer);
    out.SetHandleAt(kOffPayload, h);
}

// The token itself is already consumed; each case reads what belongs to it from the cursor on. A
// kind without a case leaves the operand undefined.
void ReadOperand(CodeCursor& cursor, const uint8_t* token, LangValue& out) {
    SetUndefinedFast(out);
    switch (TokenKind(token)) {
        case tkConstant: ReadConstantToken(token, out); return;
        case tkConstantName:
            // A constant whose list is not loaded is a name nothing resolves.
            if (!ReadConstantValue(token + kTokOffName, out)) RaiseAt(cursor, kErrUnresolved);
            return;
        // The nested evaluation runs up to the closing parenthesis and consumes it, which is all
        // that grouping needs.
        case tkOpenParen: EvaluateExpression(out, cursor); return;
        case tkField: {
            const LangValue node = NodeFromFieldToken(token);
            if (PeekIs(cursor, tkOpenElement)) {
                Skip(cursor);
                int32_t n = 0;
                EvaluateIndex(cursor, kErrIndexKind, n);
            }
            const uint16_t error = ReadFieldByReference(node, out, cursor.frame ? cursor.frame->recordContext : 0);
            if (error != 0) RaiseAt(cursor, int16_t(error));
            return;
        }
        case tkLocalVariable:
            if (CompiledCodeLoaded()) {
                RaiseAt(cursor, 60);
                return;
            }
            VariableOperand(cursor, token, out);
            return;
        case tkProcessVariable:
        case tkInterprocessVariable: VariableOperand(cursor, token, out); return;
        case tkByName: ByNameOperand(cursor, out); return;
        case tkParameter: ParameterOperand(cursor, token, out); return;
        case tkPointer: PointerOperand(cursor, out); return;
        case tkCommand: {
            // The number must be current before the command runs, so it is set ahead of the call.
            SetCurrentCommandNumber(TokenWord(token, kTokOffCommand));
            CallCommand(cursor, out, cursor.frame);
            return;
        }
        case tkPluginCommand: CallPluginFunction(cursor, token, out); return;
        case tkMethodCall: {
            uint8_t name[32];
            CopyPName(name, token + kTokOffName, kMaxIndexedName);
            CallMethodInExpression(cursor, name, out);
            return;
        }
        default: return;
    }
}

}  // namespace

LangValue FieldNodeOfToken(const uint8_t* token) { return NodeFromFieldToken(token); }

// The setting does not outlast a ParseReference that evaluates a call or a parenthesis: it
// switches the same flag on and leaves it off.
void SetReferenceMode(bool on) { detail::gReferenceMode = on; }

// Both sides are rounded to 64-bit integers first, and the remainder takes the sign of the left
// one: 7 by 4 gives 3, -7 by 4 gives -3. A divisor that rounds to 0 gives 0 instead of trapping.
double RealModulo(double a, double b) {
    const int64_t x = RealRoundedToInt64(a), y = RealRoundedToInt64(b);
    // By minus one every remainder is 0: the division itself would trap for the least integer.
    return y == 0 || y == -1 ? 0.0 : double(x % y);
}

// Handles a date and a number in either order, for plus and minus. False means the pair is not its
// business and the accumulator is unchanged; two dates end there too, as the one taken for the
// number is neither real nor longint.
bool ApplyDateOperator(LangValue& accumulator, const LangValue& operand, uint8_t op, bool negate) {
    if (op != kOpPlus && op != kOpMinus) return false;
    const bool dateFirst = accumulator.Kind() == kKindDate;
    const LangValue& number = dateFirst ? operand : accumulator;
    const LangValue& date = dateFirst ? accumulator : operand;
    if (date.Kind() != kKindDate) return false;
    // Only the right operand is negated, and a date negates to itself.
    double days;
    if (number.Kind() == kKindReal)
        days = dateFirst && negate ? -number.Real(kOffPayload) : number.Real(kOffPayload);
    else if (number.Kind() == kKindLongint)
        days = double(dateFirst && negate ? int32_t(0u - uint32_t(number.I32(kOffPayload))) : number.I32(kOffPayload));
    else
        return false;
    // When the date came first, date and accumulator are the same value, so it is both source and
    // destination here. A date plus a negated 3 passes -3 days with the minus flag off.
    MoveDateByDays(date, days, op == kOpMinus, accumulator);
    // The rest of the head as a value made anew leaves it.
    accumulator.SetKind(kKindDate);
    accumulator.bytes[kOffFlags] = 0;
    // Clears the head from just after the two-byte year to its end, so no bytes of the former
    // value remain there.
    std::memset(accumulator.bytes + kOffDateYear + 2, 0, size_t(kValueHeadBytes - kOffDateYear - 2));
    return true;
}

// Dates and times are not numbers in this sense, so they are refused as indexes.
bool IsNumberKind(uint8_t kind) { return kind == kKindReal || kind == kKindLongint || kind == kKindInt64; }

// Evaluates an index and consumes the token that closes it. On a value that is no number, index
// keeps what the caller put there, so a default such as -1 survives, and false is answered.
bool EvaluateIndex(CodeCursor& cursor, int16_t error, int32_t& index) {
    LangValue v;
    EvaluateExpression(v, cursor);
    const bool number = IsNumberKind(v.Kind());
    if (number) index = GetValueAsLong(v);
    ClearValue(v);
    // An error from the expression itself is the more exact one, so it is not replaced by the
    // index error.
    if (!number && !ErrorPending()) RaiseAt(cursor, error);
    return number;
}

bool BeginEvaluation(LangValue& result, CodeCursor& cursor, bool& referenceMode) {
    return BeginEvaluationIn(CurrentProcessRecord(), result, cursor, referenceMode);
}

bool ExpressionStackShort(int32_t free, int32_t guard, LangValue& result, CodeCursor& cursor) {
    // The reserve only raises the guard, so it is read only near it.
    if (free >= guard - int32_t(CurrentLanguageState().stackReserve)) return false;
    ReportStackOverflow();
    result.MakeUndefined();
    // The cursor reads as if a closing parenthesis had ended the expression, so no further
    // argument is announced.
    cursor.separator = 0;
    cursor.closing = 1;
    return true;
}

// Both inputs are used up: the result is built in a scratch value, the inputs are cleared, and the
// result then replaces the accumulator. The caller must not use operand afterwards.
void CombineByOperators(LangValue& accumulator, LangValue& operand, uint8_t pending, bool negate,
                        const CodeCursor& cursor) {
    LangValue scratch;
    SetUndefinedFast(scratch);
    const uint16_t error = ApplyOperator(accumulator, operand, pending, scratch, negate);
    // Plain scalars own no block, so the clearing is skipped for them.
    if (!IsPlainScalar(accumulator.Kind())) ClearValue(accumulator);
    if (!IsPlainScalar(operand.Kind())) ClearValue(operand);
    if (error != 0) {
        // A failed operation may have left a partial result; it is cleared, and the accumulator
        // receives the cleared value instead of its old one, whose block is already gone.
        ClearValue(scratch);
        RaiseAt(cursor, int16_t(error));
    }
    MoveValueFast(accumulator, scratch);
}

namespace {

// The evaluator's loop from the token at the cursor: the accumulator, and
// whether an operand is expected and nothing was read yet, as the
// evaluation left them.
[[gnu::always_inline]] inline void EvaluateOperands(LangValue& accumulator, CodeCursor& cursor, bool referenceMode,
                                                    bool expectOperand, bool first, uint8_t last) {
    // kOpTimes doubles as the mark for "no operator read", both before the first operand and again
    // after each one.
    uint8_t pending = kOpTimes;
    bool negate = false;
    bool end = false;
    while (!end && !ErrorPending()) {
        const int16_t before = cursor.position;
        const uint8_t* token = NextToken(cursor);
        const uint8_t kind = TokenKind(token);
        last = kind;
        if (kind == tkPointer && referenceMode) {
            // The token is put back so that the reference parser finds the pointer token at the
            // cursor.
            cursor.position = before;
            break;
        }
        switch (kind) {
            // Any of these ends the expression, without a check that it matches what opened it,
            // and it stays consumed. That is why callers don't skip closing tokens themselves.
            case tkEnd:
            case tkSeparator:
            case tkCloseParen:
            case tkCloseElement:
            case tkCloseCharRef: end = true; break;
            case tkAssign:
                // In reference mode the assignment token is put back for whoever parses the
                // statement. Otherwise it is an error, except as the very first token, where it is
                // passed over.
                if (referenceMode) {
                    cursor.position = before;
                    end = true;
                } else if (!first) {
                    RaiseAt(cursor, kErrAssignInExpression);
                }
                break;
            case tkOperator: {
                const uint8_t op = token[kTokOffOperator];
                // Where an operand is due, a minus is a sign and each one flips it. In 5 - -3 the
                // first minus becomes the pending operator and the second sets negate, so 3 is
                // combined negated and the result is 8.
                if (expectOperand) {
                    if (op == kOpMinus)
                        negate = !negate;
                    else if (op != kOpTimes)
                        RaiseAt(cursor, kErrOperatorForOperand);
                } else {
                    pending = op;
                    expectOperand = true;
                }
                break;
            }
            case tkUnresolved:
                RaiseAt(cursor, kErrUnresolved);
                end = true;
                break;
            default: {
                if (!IsOperandToken(kind)) {
                    end = true;
                    break;
                }
                LangValue operand;
                ReadOperand(cursor, token, operand);
                PostProcess(cursor, operand, referenceMode);
                // The operand is dropped uncombined, and the loop's own condition then ends the
                // evaluation.
                if (ErrorPending()) {
                    ClearValue(operand);
                    break;
                }
                // Combining at once, with no look at the next operator, is what makes the order
                // strictly left to right: 2 + 3 * 4 is 5, then 20.
                CombineOperand(accumulator, operand, pending, negate, cursor);
                pending = kOpTimes;
                negate = false;
                expectOperand = false;
                break;
            }
        }
        first = false;
    }
    // These flags tell an argument reader what ended the expression: a separator means another
    // argument follows. If the loop read no token, the kind passed in as last decides.
    cursor.separator = last == tkSeparator ? 1 : 0;
    cursor.closing = last == tkCloseParen ? 1 : 0;
}

}  // namespace

void EvaluateExpression(LangValue& result, CodeCursor& cursor) {
    bool referenceMode = false;
    // On refusal the function leaves at once, and result and cursor stay as BeginEvaluation set
    // them.
    if (!BeginEvaluation(result, cursor, referenceMode)) return;
    LangValue accumulator;
    SetUndefinedFast(accumulator);
    EvaluateOperands(accumulator, cursor, referenceMode, true, true, tkEnd);
    MoveValueFast(result, accumulator);
}

// Resumes an evaluation whose first operand the caller has already read, together with the
// operator and sign before it. It does what the loop does for an operand, then enters the loop
// expecting an operator; kind, the last token read, sets the cursor's end flags if the loop does
// not run.
void EvaluateAfterOperand(LangValue& accumulator, LangValue& operand, uint8_t pending, bool negate, uint8_t kind,
                          CodeCursor& cursor, bool referenceMode) {
    PostProcess(cursor, operand, referenceMode);
    if (ErrorPending()) {
        ClearValue(operand);
    } else {
        CombineOperand(accumulator, operand, pending, negate, cursor);
    }
    EvaluateOperands(accumulator, cursor, referenceMode, false, false, kind);
}

void ResetPendingIndexes() { SetPendingIndexes(-1, -1); }

// Works from the token alone, without a cursor, so an index or a pointer token after it is not
// seen; both indexes are -1, the whole variable.
LangValue VariableDesignatorOfToken(const uint8_t* token) {
    // ParseReference's and ResolveVariableDesignator's reading of such a token.
    Reference r;
    r.kind = kRefVariable;
    r.parameter = false;
    CopyPName(r.name, token + kTokOffName, kMaxIndexedName);
    r.scope = ScopeOfToken(TokenKind(token));
    r.index = -1;
    r.secondIndex = -1;
    r.frameKey = 0;
    LangValue a;
    a.MakeUndefined();
    FillDesignator(r, a);
    a.SetU8(kOffFlags, 1);
    return a;
}

// Finds what a statement or argument refers to without reading its value. The kind is kRefField
// with a node, kRefVariable with a name or a parameter number, or kRefNone if nothing was
// designated; even then the cursor may have moved.
void ParseReference(CodeCursor& cursor, Reference& reference) {
    reference.kind = kRefNone;
    reference.name[0] = 0;
    reference.scope = kScopeProcess;
    reference.index = -1;
    reference.secondIndex = -1;
    reference.frameKey = 0;
    reference.parameter = false;
    SetPendingIndexes(-1, -1);
    int16_t after = 0;
    const uint8_t* token = PeekToken(cursor, after);
    const uint8_t kind = TokenKind(token);
    if (kind == tkField) {
        Skip(cursor);
        reference.kind = kRefField;
        reference.node = NodeFromFieldToken(token);
        if (PeekIs(cursor, tkOpenElement)) {
            Skip(cursor);
            int32_t n = 0;
            if (EvaluateIndex(cursor, kErrIndexKind, n)) reference.index = n;
        }
        return;
    }
    if (IsVariableToken(kind) || kind == tkByName || kind == tkParameter) {
        if (kind == tkParameter) {
            // A parameter that is no pointer is the parameter itself.
            CodeCursor probe = cursor;
            // The look past the parameter uses a copy of the cursor, since the token must still be
            // unread if the resolver takes over.
            probe.position = after;
            int16_t beyond = 0;
            const uint8_t* next = PeekToken(probe, beyond);
            if (TokenKind(next) != tkPointer && TokenWord(token, kTokOffParameter) != kIndirectParameter) {
                Skip(cursor);
                reference.kind = kRefVariable;
                reference.parameter = true;
                // For a parameter the index holds its number, not an element.
                reference.index = TokenWord(token, kTokOffParameter);
                return;
            }
        }
        Designator d;
        ResolveVariableDesignator(cursor, d);
        // Tested before the name, because a walk that ends at a field leaves the name empty.
        if (d.field) {
            reference.kind = kRefField;
            reference.node = NodeFromFieldRecord(d.fieldRecord);
            if (PeekIs(cursor, tkOpenElement)) {
                Skip(cursor);
                int32_t n = 0;
                if (EvaluateIndex(cursor, kErrIndexKind, n)) reference.index = n;
            }
            return;
        }
        if (d.name[0] == 0) return;
        reference.kind = kRefVariable;
        std::memcpy(reference.name, d.name, 32);
        reference.scope = d.scope;
        reference.index = d.index;
        reference.secondIndex = d.secondIndex;
        reference.frameKey = d.frameKey;
        return;
    }
    if (kind == tkMethodCall || kind == tkPluginCommand || kind == tkCommand || kind == tkOpenParen) {
        // Reference mode makes the evaluator stop in front of a pointer token instead of following
        // it, so the pointer itself comes back and its target can be designated. The flag is
        // switched off right after, before the index below is evaluated.
        detail::gReferenceMode = true;
        LangValue value;
        EvaluateExpression(value, cursor);
        detail::gReferenceMode = false;
        // A result that is no pointer, or a pointer with no pointer token after it, designates
        // nothing and leaves kRefNone.
        if (value.Kind() == kKindPointer && PeekIs(cursor, tkPointer)) {
            Skip(cursor);
            if (const uint8_t* record = PointerRecordOf(value)) {
                if (record[kOffPtrKind] == 0) {
                    reference.kind = kRefField;
                    reference.node = NodeFromFieldRecord(record);
                } else {
                    VariableRef ref;
                    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize), ref);
                    reference.kind = kRefVariable;
                    std::memcpy(reference.name, ref.name, 32);
                    reference.scope = ref.scope;
                    reference.index = ref.index;
                    reference.frameKey = ref.frameKey;
                    if (ref.index == -1 && PeekIs(cursor, tkOpenElement)) {
                        Skip(cursor);
                        int32_t n = 0;
                        if (EvaluateIndex(cursor, kErrCharIndex, n)) reference.index = n;
                    }
                }
            }
        }
        // Cleared last, because the record read above lies in this value's block.
        ClearValue(value);
    }
}

}  // namespace lang
