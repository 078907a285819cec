// The variable commands. A variable is read through its reference once and
// written back once; a whole variable's value is its own, so a body that
// replaces it frees the old content first and never twice.
#include "language/commands/DeclarationCommands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/process/ProcessRecords.h"
#include "language/commands/ArrayCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ActionErrors.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/DeclaredKinds.h"
#include "language/values/LangValueOps.h"
#include "language/values/MultiArraySort.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableBinding.h"
#include "platform/toolbox/Memory.h"

namespace lang {

namespace {

// Command bodies that declare, inspect, clear, copy, search, extend and sort variables, and that
// carry values between processes. Typically an argument is checked to be a designator, a
// VariableArgument reads the variable into a value, the body changes that value and Write stores
// it. Values can own handles, so the old content goes through ClearValue before its bytes are
// overwritten, and a copy that finds no place is cleared by the body that made it. Unsuitable
// arguments are raised with RaiseBodyError, while failed actions go to ReportActionError.
// Resolving a reference can itself leave a run-time error pending, which the declaration and
// process bodies test before they use the value.
FieldTypeSource gFieldTypeSource = nullptr;

// The payload is copied bytewise because it lies in a byte buffer, where a direct 64-bit read
// could break alignment and aliasing rules.
int64_t Int64Of(const LangValue& v) {
    int64_t n = 0;
    std::memcpy(&n, v.bytes + kOffPayload, 8);
    return n;
}
void SetInt64(LangValue& v, int64_t n) { std::memcpy(v.bytes + kOffPayload, &n, 8); }

// Marks the variable of ref as of declared type in its table.
void MarkDeclared(const VariableRef& ref) {
    // The flag belongs to a variable's record, so an element has none to set, and with compiled
    // code loaded nothing is marked.
    if (ref.index != kWholeVariable || CompiledCodeLoaded()) return;
    VQ7Variables* table = GetVariableTable(nullptr, ref.scope);
    if (!table) return;
    if (const Handle record = FindVariableRecord(table, ref.name))
        SetVariableRecordFlags(record, VariableRecordFlags(record) | kVarDeclaredType);
}

// The clear of a whole variable that exists, done on its record: what the
// read through its reference, the clear and the write back do, the name
// looked up once. False, nothing done, for an element, a parameter, another
// call's local, compiled code or a variable not yet made. Found where the
// caller last found it while its table keeps that place.
bool ClearExistingWholeVariable(const LangValue& designator, VariablePlace* place) {
    if (CompiledCodeLoaded() || IsParameterDesignator(designator, nullptr)) return false;
    const uint8_t scope = designator.U8(kOffPtrScope);
    // Starts at 0 because only kPtrFrameKeyBytes bytes are copied over it.
    uint16_t frameKey = 0;
    std::memcpy(&frameKey, designator.bytes + kOffPtrFrameKey, kPtrFrameKeyBytes);
    if (designator.I32(kOffPtrElement) != kWholeVariable || (scope == kScopeLocal && frameKey != 0)) return false;
    // A name past 31 characters is looked up as its first 31, as the
    // reference would clip it.
    const uint8_t* name = designator.bytes + kOffPtrName;
    const Handle record =
        place != nullptr ? FindScopeVariableRecord(scope, name, *place) : FindScopeVariableRecord(scope, name);
    if (record == 0) return false;
    // Set only after the record is found: when a test above answers false, the pending reference
    // is untouched and the caller can still go through VariableArgument.
    SetPendingReference(PendingReference{scope, kWholeVariable, kWholeVariable});
    return ClearScopeVariableRecord(record);
}

// Counts 64-bit integers as numbers; AppendToArrayCommand has to exclude them itself for the other
// number arrays.
bool IsNumberKind(uint8_t kind) {
    return kind == kKindReal || kind == kKindLongint || kind == kKindInteger || kind == kKindTime || kind == kKindInt64;
}

}  // namespace

void SetFieldTypeSource(FieldTypeSource source) { gFieldTypeSource = source; }
FieldTypeSource GetFieldTypeSource() { return gFieldTypeSource; }

uint8_t DeclaredKindOf(int32_t command) { return DeclaredKindOfCommand(command); }

// A picture is reported as 3 and other kinds as themselves. ElementKindOf uses the same 3, so a
// picture variable and an element of a picture array get the same answer.
uint8_t TypeCodeOf(uint8_t kind) { return kind == kKindPicture ? uint8_t(3) : kind; }

// A kind that is not listed comes back unchanged, so callers test for an array first.
uint8_t ElementKindOf(uint8_t arrayKind) {
    switch (arrayKind) {
        case kKindRealArray: return kKindReal;
        case kKindIntegerArray: return kKindInteger;
        case kKindLongintArray: return kKindLongint;
        case kKindDateArray: return kKindDate;
        case kKindTextArray: return kKindText;
        case kKindPictureArray: return 3;
        case kKindPointerArray: return kKindPointer;
        case kKindStringArray: return kKindString;
        case kKindBooleanArray: return kKindBoolean;
        case kKindBlobArray: return kKindBlob;
        default: return arrayKind;
    }
}

// Builds the new value apart from the old one and swaps it in at the end. A source kind that a
// case does not convert yields the empty value of the target kind, not an error. The capacity
// matters for strings only.
void ConvertToDeclaredKind(LangValue& value, uint8_t kind, uint8_t capacity) {
    LangValue out = UndefinedValue();
    const uint8_t from = value.Kind();
    // An undefined value has nothing to convert or free, so it can be overwritten directly. If no
    // ready empty value exists for the kind, the switch below makes one.
    if (from == kKindUndefined && EmptyDeclaredScalar(kind, out)) {
        value = out;
        return;
    }
    switch (kind) {
        case kKindReal:
            SetValueToReal(out, from == kKindLongint || from == kKindTime ? double(value.I32(kOffPayload))
                                : from == kKindInt64                      ? double(Int64Of(value))
                                                                          : 0.0);
            break;
        case kKindLongint:
        case kKindTime: {
            // A 64-bit source keeps its low 32 bits: 4294967301 becomes 5.
            const int32_t n = from == kKindReal    ? TruncatedLong(value.Real(kOffPayload))
                              : from == kKindInt64 ? int32_t(Int64Of(value))
                                                   : 0;
            SetValueToLongint(out, n);
            // Longint and time share the 32-bit payload; setting the kind last turns the finished
            // longint into a time where that was asked for.
            out.SetKind(kind);
            break;
        }
        case kKindInt64: {
            double d = value.Real(kOffPayload);
            // The test d == d fails for a NaN, which becomes 0. The upper bound is the largest
            // double below 2^63, so the cast cannot overflow: 1e19 becomes 9223372036854774784.
            const int64_t n = from == kKindLongint ? int64_t(value.I32(kOffPayload))
                              : from == kKindReal && d == d
                                  ? int64_t(std::clamp(d, -9.2233720368547758e18, 9.2233720368547748e18))
                                  : 0;
            out.SetKind(kKindInt64);
            SetInt64(out, n);
            break;
        }
        case kKindText:
        case kKindString: {
            // Text is taken only from a string, and a string only from the text kinds. A longint
            // 12 declared as text therefore gives an empty text, not "12".
            const bool takes = kind == kKindText ? from == kKindString : IsTextKind(from);
            const std::string chars =
                takes ? TextOfValue(value, kind == kKindText ? kMaxTextChars : capacity) : std::string();
            if (kind == kKindString) {
                // One length byte and up to 255 characters fill the buffer exactly; the capacity
                // is a byte, so the limit given to TextOfValue stays within that.
                uint8_t pascal[256] = {uint8_t(chars.size())};
                std::memcpy(pascal + 1, chars.data(), chars.size());
                SetValueToString(out, capacity, pascal);
            } else {
                // Made a complete empty text first, length 0 and no handle. If the allocation
                // below fails, the value is still consistent; length and handle are set together
                // only once the characters are in place.
                out.SetKind(kKindText);
                out.SetU16(kOffTextLength, 0);
                out.SetHandleAt(kOffTextHandle, 0);
                if (!chars.empty()) {
                    const Handle h = mac::NewHandle(int32_t(chars.size()));
                    if (h) {
                        std::memcpy(mac::HandleData(h), chars.data(), chars.size());
                        out.SetU16(kOffTextLength, uint16_t(chars.size()));
                        out.SetHandleAt(kOffTextHandle, h);
                    }
                }
            }
            break;
        }
        // The empty value of the kind: the undefined value's own byte after the kind must not be
        // left as a day, a number, a size or a handle.
        case kKindDate:
        case kKindInteger:
        case kKindPicture:
        case kKindBlob:
        case kKindPointer:
            out.SetKind(kind);
            std::memset(out.bytes + kOffPayload, 0, 8);
            break;
        case kKindBoolean: SetValueToBoolean(out, false); break;
        // Leaves before the clear below, so for a kind not handled here the value keeps its
        // content.
        default: return;
    }
    // The old content is freed only now, because the cases above read from it. The bytes of out
    // then move over with any handle they own.
    ClearValue(value);
    value = out;
}

namespace {

// One variable or parameter given the declared kind; false when a run-time
// error stops the command.
bool DeclareOne(const LangValue& designator, uint8_t kind, uint8_t capacity) {
    if (int32_t n = 0; IsParameterDesignator(designator, &n)) {
        // A parameter is converted where it lies: a method's declarations run at every call.
        if (PendingRuntimeError() != 0) return false;
        LangValue* parameter = MethodParameter(n);
        if (parameter == nullptr) return true;  // one the method did not receive is left alone
        // A string of the right kind but another capacity is converted too: one of capacity 10
        // declared with 4 keeps at most 4 characters.
        if (parameter->Kind() != kind || (kind == kKindString && parameter->U16(kOffStringCapacity) != capacity))
            ConvertToDeclaredKind(*parameter, kind, capacity);
        return true;
    }
    VariableArgument v(designator);
    if (PendingRuntimeError() != 0) return false;
    LangValue& value = v.Value();
    // For strings the capacity is part of the type. When kind and capacity already agree the
    // content is kept and nothing is written back, so declaring a variable again does not empty
    // it.
    const bool same = value.Kind() == kind && (kind != kKindString || value.U16(kOffStringCapacity) == capacity);
    if (same) {
        if (!v.IsParameter()) MarkDeclared(v.Ref());
        return true;
    }
    // A parameter the method did not receive is left alone.
    if (v.IsParameter() && !MethodParameter(RefFromDesignator(designator).index)) return true;
    ConvertToDeclaredKind(value, kind, capacity);
    // Marking comes after the write because MarkDeclared looks the record up in the variable table
    // and does nothing when it finds none.
    if (v.Write() && !v.IsParameter()) MarkDeclared(v.Ref());
    return true;
}

// $n for one parameter, or for a negative n every parameter from -n to the
// last one received.
bool DeclareParameters(const LangValue& designator, int32_t n, uint8_t kind, uint8_t capacity) {
    if (n >= 0) return DeclareOne(designator, kind, capacity);
    // With n = -2 and four parameters received, $2, $3 and $4 are declared. If fewer than -n were
    // received the loop does not run, and the answer is still true.
    for (int32_t k = -n; k <= MethodParameterCount(); ++k) {
        // The argument is const and serves for the whole range, so each parameter gets its own
        // copy of the designator, with the number set in both places that carry it.
        LangValue one = designator;
        one.SetI16(kOffPayload, int16_t(k));
        one.SetI32(kOffPtrElement, k);
        if (!DeclareOne(one, kind, capacity)) return false;
    }
    return true;
}

}  // namespace

void DeclareTypeCommand(CommandCall& call) {
    const uint8_t kind = DeclaredKindOf(call.commandNumber);
    if (kind == 0) return;
    int32_t first = 1;
    uint8_t capacity = 0;
    if (kind == kKindString) {
        // For strings the first argument is the capacity and the variables start at the second.
        // Clamping comes before the narrowing to a byte; otherwise 300 would wrap to 44.
        capacity = uint8_t(std::clamp(GetLongParameter(call, 1), 0, int32_t(kMaxStringCapacity)));
        first = 2;
    }
    for (int32_t n = first; n <= call.argumentCount; ++n) {
        const LangValue& a = *CommandArgument(call, n);
        int32_t parameter = 0;
        const bool isParameter = IsParameterDesignator(a, &parameter);
        // An argument that is neither a parameter nor a variable is passed over, and the rest of
        // the list is still declared.
        if (!isParameter && !IsVariableDesignator(a)) continue;
        const bool ok = isParameter ? DeclareParameters(a, parameter, kind, capacity) : DeclareOne(a, kind, capacity);
        // A pending run-time error ends the command; the variables declared before it keep their
        // new type.
        if (!ok) return;
    }
}

void TypeOfCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    int32_t code = kKindUndefined;
    int32_t parameter = 0;
    if (a && a->Kind() == kKindReference) {
        // Table and field references are answered by the source given to SetFieldTypeSource; until
        // one is set they are reported as undefined.
        code = gFieldTypeSource ? gFieldTypeSource(*a) : int32_t(kKindUndefined);
    } else if (a && IsParameterDesignator(*a, &parameter)) {
        const LangValue* value = MethodParameter(parameter);
        code = value ? TypeCodeOf(value->Kind()) : int32_t(kKindUndefined);
    } else if (a && IsVariableDesignator(*a)) {
        // The element index is remembered and the whole variable read in its place, since the kind
        // of the array decides the kind of its elements. This way the element itself is not read.
        const int32_t index = RefFromDesignator(*a).index;
        VariableArgument whole([&] {
            LangValue d = *a;
            d.SetI32(kOffPtrElement, kWholeVariable);
            return d;
        }());
        const uint8_t kind = whole.Value().Kind();
        // An element of a real array is reported as a real, the array itself by its array kind. An
        // indexed two-dimensional array is reported by its own kind, not an element kind.
        code = index != kWholeVariable && IsArrayKind(kind) && kind != kKindArray2D ? ElementKindOf(kind)
                                                                                    : TypeCodeOf(kind);
    }
    ReturnLongResult(call, code);
}

void ParameterCountCommand(CommandCall& call) { ReturnLongResult(call, MethodParameterCount()); }

void ClearVariableCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return;
    if (IsVariableDesignator(*a)) {
        // The usual case is finished on the record with one name lookup. The code below handles
        // what that refuses, such as elements, parameters and variables that do not exist yet.
        if (ClearExistingWholeVariable(*a, ArgumentPlace(call, 1, a))) return;
        VariableArgument v(*a);
        if (v.IsElement()) {
            // The element write decides what an undefined value leaves there.
            ClearValue(v.Value());
            v.Value() = UndefinedValue();
        } else {
            // For a whole variable, what ClearValue leaves behind is written back as it is, unlike
            // the element above, which is set to undefined.
            ClearValue(v.Value());
        }
        v.Write();
        return;
    }
    // An argument that is no variable designator is read as a name. That variable is deleted from
    // the process table, not just emptied, and other scopes are not searched.
    uint8_t name[kPascalBufferSize] = {};
    GetValueString255(*a, name);
    // Names are cut to 31 characters, so a longer one addresses the variable of its first 31.
    name[0] = std::min<uint8_t>(name[0], 31);
    if (VQ7Variables* table = GetVariableTable(nullptr, kScopeProcess)) DeleteVariable(table, name);
}

void ArraySizeCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !IsVariableDesignator(*a)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    VariableArgument v(*a);
    // An undefined variable is refused here as well; it does not count as an array of size 0.
    if (!IsArrayKind(v.Value().Kind())) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    ReturnLongResult(call, v.Value().I32(kOffArrayCount));
}

void CopyArrayCommand(CommandCall& call) {
    const LangValue* source = CommandArgument(call, 1);
    const LangValue* target = CommandArgument(call, 2);
    if (!source || !IsVariableDesignator(*source) || !target || !IsVariableDesignator(*target)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    LangValue copy = UndefinedValue();
    {
        // The source reference ends with this block, before the target is opened. By then the copy
        // owns its content, so copying an array onto itself does not read what was just freed.
        VariableArgument from(*source);
        if (!IsArrayKind(from.Value().Kind())) {
            RaiseBodyError(kErrNotAnArray);
            return;
        }
        DuplicateValue(from.Value(), copy);
        // The source was an array, so an undefined copy means the duplication failed. The toolbox
        // error is reported if there is one, else a full memory.
        if (copy.Kind() == kKindUndefined) {
            const uint16_t error = LastToolboxError();
            ReportActionError(kActionSort, error != 0 ? int16_t(error) : mac::memFullErr);
            return;
        }
    }
    VariableArgument to(*target);
    if (CompiledCodeLoaded()) {
        const LangValue& old = to.Value();
        // Compiled code fixes the type of its arrays, so the target must already have the same
        // kind. For string arrays the first two bytes of both blocks must agree as well.
        const bool differs =
            old.Kind() != copy.Kind() ||
            (copy.Kind() == kKindStringArray && mac::GetHandleSize(old.HandleAt(kOffArrayBlock)) >= 2 &&
             std::memcmp(mac::HandleData(old.HandleAt(kOffArrayBlock)), mac::HandleData(copy.HandleAt(kOffArrayBlock)),
                         2) != 0);
        if (differs) {
            // The copy is still owned here and would leak if it were not freed before leaving.
            ClearValue(copy);
            RaiseBodyError(kErrCompiledArrayChange);
            return;
        }
    }
    ClearValue(to.Value());
    to.Value() = copy;
    // After a failed write to a whole variable nobody owns the copy, so it is freed here. For an
    // element it is not touched again.
    if (!to.Write() && !to.IsElement()) ClearValue(to.Value());
}

void FindInArrayCommand(CommandCall& call) {
    const bool counting = call.commandNumber == 907;
    const LangValue* a = CommandArgument(call, 1);
    const LangValue* value = CommandArgument(call, 2);
    if (!a || !IsVariableDesignator(*a)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    VariableArgument v(*a);
    const uint8_t kind = v.Value().Kind();
    // A two-dimensional array is refused, although IsArrayKind accepts it.
    if (!IsArrayKind(kind) || kind == kKindArray2D) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    // A missing value gets the undefined kind, so that the test below can refuse it before the
    // value is dereferenced for the search.
    const uint8_t vk = value ? value->Kind() : uint8_t(kKindUndefined);
    // Number arrays take a real or a longint whatever their own number kind; the others listed
    // need their matching kind. Array kinds without a case, pictures among them, cannot be
    // searched.
    bool suits = false;
    switch (kind) {
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray: suits = vk == kKindReal || vk == kKindLongint; break;
        case kKindDateArray: suits = vk == kKindDate; break;
        case kKindTextArray:
        case kKindStringArray: suits = IsTextKind(vk); break;
        case kKindPointerArray: suits = vk == kKindPointer; break;
        case kKindBooleanArray: suits = vk == kKindBoolean; break;
        default: break;
    }
    if (!suits) {
        RaiseBodyError(kErrWrongElementKind);
        return;
    }
    int32_t start = 1;
    if (const LangValue* s = CommandArgument(call, 3))
        start = s->Kind() == kKindReal ? TruncatedLong(s->Real(kOffPayload)) : GetValueAsLong(*s);
    // A negative start is answered without searching: 0 when counting, -1 when looking for a
    // position. A start of 0 is passed on.
    if (start < 0) {
        ReturnLongResult(call, counting ? 0 : -1);
        return;
    }
    int32_t count = 0;
    // A null count pointer tells FindInArray that only the position is wanted; command 907 passes
    // a real one and returns the count.
    const int32_t found = FindInArray(v.Value(), *value, start, counting ? &count : nullptr);
    ReturnLongResult(call, counting ? count : found);
}

void AppendToArrayCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    const LangValue* value = CommandArgument(call, 2);
    if (!a || !IsVariableDesignator(*a) || !value) {
        RaiseBodyError(kErrWrongElementKind);
        return;
    }
    VariableArgument v(*a);
    LangValue& array = v.Value();
    const uint8_t vk = value->Kind();
    // An undefined variable becomes an empty array whose kind follows from the value. Compiled
    // code cannot create one this way.
    if (array.Kind() == kKindUndefined) {
        if (CompiledCodeLoaded()) {
            RaiseBodyError(kErrWrongElementKind);
            return;
        }
        uint8_t kind = 0;
        switch (vk) {
            case kKindReal: kind = kKindRealArray; break;
            case kKindInteger: kind = kKindIntegerArray; break;
            case kKindLongint:
            // Times are kept in a longint array, so a variable first filled with a time is
            // afterwards a longint array.
            case kKindTime: kind = kKindLongintArray; break;
            case kKindDate: kind = kKindDateArray; break;
            case kKindAlpha:
            case kKindText: kind = kKindTextArray; break;
            // A string starts a text array, not a string array; no capacity has to be chosen for
            // the elements.
            case kKindString: kind = kKindTextArray; break;
            case kKindPicture: kind = kKindPictureArray; break;
            case kKindPointer: kind = kKindPointerArray; break;
            case kKindBoolean: kind = kKindBooleanArray; break;
            case kKindInt64: kind = kKindInt64Array; break;
            default: RaiseBodyError(kErrWrongElementKind); return;
        }
        // The array is made with no elements; the value itself is added by the common append
        // below.
        if (!ResizeArrayValue(array, kind, 0, false, 0, true)) {
            v.Write();
            return;
        }
    }
    bool agrees = false;
    switch (array.Kind()) {
        case kKindRealArray:
        case kKindIntegerArray:
        // A 64-bit integer is refused here, since only the 64-bit array takes it.
        case kKindLongintArray: agrees = IsNumberKind(vk) && vk != kKindInt64; break;
        case kKindDateArray: agrees = vk == kKindDate; break;
        case kKindTextArray:
        case kKindStringArray: agrees = vk == kKindAlpha || IsTextKind(vk); break;
        case kKindPictureArray: agrees = vk == kKindPicture; break;
        case kKindPointerArray: agrees = vk == kKindPointer; break;
        case kKindBooleanArray: agrees = vk == kKindBoolean; break;
        case kKindInt64Array: agrees = vk == kKindInt64; break;
        default: break;
    }
    if (!agrees) {
        // Each exit from here on writes back, because the value held by v may already have been
        // turned into an array.
        v.Write();
        RaiseBodyError(kErrWrongElementKind);
        return;
    }
    // A failed append is reported but does not skip the write.
    if (!AppendValueToArray(array, *value)) ReportActionError(kActionMemory, mac::memFullErr);
    v.Write();
}

void SortArrayCommand(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    if (!first || !IsVariableDesignator(*first)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    // Heads of the arrays in argument order. The first one is the key and the others are handed
    // over to be reordered with it.
    std::vector<LangValue> heads;
    uint8_t direction = 1;
    for (int32_t n = 1; n <= call.argumentCount; ++n) {
        const LangValue& a = *CommandArgument(call, n);
        const int32_t op = OperatorCodeOf(a);
        if (op >= 0) {
            // An operator may stand anywhere in the list and the last one wins: for A, B and "<"
            // the heads are A and B with direction 0. Without an operator the direction is 1.
            direction = op == kOperatorGreater ? 1 : 0;
            continue;
        }
        if (!IsVariableDesignator(a)) continue;
        VariableArgument v(a);
        // Relies on the numeric order of the kind constants: an array kind above the boolean array
        // is refused.
        if (!IsArrayKind(v.Value().Kind()) || v.Value().Kind() > kKindBooleanArray) {
            RaiseBodyError(kErrNotAnArray);
            return;
        }
        // Only the head is copied, so it carries the same handles as the variable. It owns nothing
        // and must not go through ClearValue.
        LangValue head = UndefinedValue();
        std::memcpy(head.bytes, v.Value().bytes, kValueHeadSize);
        heads.push_back(head);
    }
    // The heads lie packed, without the rest of a LangValue: head i starts at i * kValueHeadSize.
    const Handle block = NewHandleNoReserve(int32_t(heads.size()) * kValueHeadSize);
    if (!block) {
        ReportActionError(kActionSort, mac::memFullErr);
        return;
    }
    for (size_t i = 0; i < heads.size(); ++i)
        std::memcpy(mac::HandleData(block) + i * kValueHeadSize, heads[i].bytes, kValueHeadSize);
    // The single key names array 0. It is a named local so that it outlives the call that uses it.
    const std::array<SortKey, 1> keys{SortKey{0, direction}};
    SortRequest request;
    request.arrayCount = int16_t(heads.size());
    request.arrays = block;
    request.keys = keys;
    const int16_t result = SortArrays(request);
    // Disposes of the packed heads alone; the blocks they point to still belong to the variables.
    mac::DisposeHandle(block);
    if (result != 0) ReportActionError(kActionSort, result);
}

namespace {

constexpr int16_t kActionSetProcessVariable = 29;
constexpr int16_t kActionGetProcessVariable = 30;

// For its span the current process reads and writes the variables of
// another: its local and process tables are those of the target, and while
// compiled code is loaded its compiled variables are the target's, all put
// back at the end.
class OtherProcessVariables {
public:
    // The process's own tables are saved in the initialisers, before the body replaces them.
    // Declare the guard ahead of the VariableArgument meant for the target: destruction runs in
    // reverse, so that argument ends while the target's tables are still in place.
    OtherProcessVariables(taskuser* self, const taskuser* target, uint32_t compiledContext)
        : fSelf(self),
          fLocals(LocalVariablesOf(self)),
          fProcess(ProcessVariablesOf(self)),
          fBorrowed(compiledContext != 0 && GetCompiledContextSource().borrow) {
        SetLocalVariablesOf(fSelf, LocalVariablesOf(target));
        SetProcessVariablesOf(fSelf, ProcessVariablesOf(target));
        if (fBorrowed) GetCompiledContextSource().borrow(compiledContext);
    }
    // Runs on early returns too, so an error in the middle of a pair cannot leave the process on
    // foreign tables.
    ~OtherProcessVariables() {
        if (fBorrowed) GetCompiledContextSource().borrow(0);
        SetLocalVariablesOf(fSelf, fLocals);
        SetProcessVariablesOf(fSelf, fProcess);
    }
    // A copy would put the saved tables back a second time, possibly in the middle of another
    // span.
    OtherProcessVariables(const OtherProcessVariables&) = delete;
    OtherProcessVariables& operator=(const OtherProcessVariables&) = delete;

private:
    taskuser* fSelf;
    VQ7Variables* fLocals;
    VQ7Variables* fProcess;
    // Remembers whether a context was really borrowed, so that the destructor gives back only what
    // was taken.
    bool fBorrowed;
};

// The other process as the pairs reach it: its record and, while compiled
// code is loaded, its compiled context (0 when it has none).
struct OtherProcess {
    const taskuser* record = nullptr;
    uint32_t compiledContext = 0;
};

// Without a compiled context of its own, the other process shares only
// the interprocess variables with compiled code.
bool ReachableRemote(const OtherProcess& target, const LangValue& remote) {
    // Interpreted variables are reached through the swapped tables, so the limit applies to
    // compiled code alone.
    if (!CompiledCodeLoaded() || target.compiledContext != 0) return true;
    return GetBoundVariableScope(RefFromDesignator(remote)) == kScopeInterprocess;
}

// The value of a pair's second member: a variable of this process read as
// an owned copy, or the value given.
LangValue OwnedValueOf(const LangValue& argument) {
    LangValue out = UndefinedValue();
    if (IsVariableDesignator(argument)) {
        VariableArgument v(argument);
        DuplicateValue(v.Value(), out);
    } else {
        // A plain value is duplicated as well, so the caller may store or clear the result without
        // asking where it came from.
        DuplicateValue(argument, out);
    }
    return out;
}

// The value in the kind of the variable that receives it (left as it is
// when that variable holds no value yet).
void ConvertForTarget(LangValue& value, const LangValue& target) {
    const uint8_t kind = target.Kind();
    // Arrays are not converted: when the receiving variable holds an array, the value replaces it
    // as it is.
    if (kind == kKindUndefined || kind == value.Kind() || IsArrayKind(kind)) return;
    const uint8_t capacity = kind == kKindString ? uint8_t(target.U16(kOffStringCapacity)) : uint8_t(0);
    ConvertToDeclaredKind(value, kind, capacity);
}

// One pair of 370: the value converted to the remote variable's kind and
// stored there, all while the target's variables are current.
bool SetRemoteVariable(taskuser* self, const OtherProcess& target, const LangValue& remote, const LangValue& source) {
    // Read before the guard below exists; afterwards the same name would be looked up among the
    // target's variables.
    LangValue value = OwnedValueOf(source);
    if (PendingRuntimeError() != 0) {
        ClearValue(value);
        return false;
    }
    OtherProcessVariables scope(self, target.record, target.compiledContext);
    VariableArgument v(remote);
    if (PendingRuntimeError() != 0) {
        ClearValue(value);
        return false;
    }
    ConvertForTarget(value, v.Value());
    ClearValue(v.Value());
    // The value moves in with its handles and is not duplicated, so it must not be cleared after
    // this.
    v.Value() = value;
    return v.Write();
}

// One pair of 371: the remote variable read as a copy while the target's
// variables are current, then converted to the local variable's kind.
bool GetRemoteVariable(taskuser* self, const OtherProcess& target, const LangValue& remote, const LangValue& local) {
    LangValue value = UndefinedValue();
    {
        // The block ends the borrowed span before the local variable is resolved, otherwise the
        // result would be stored in the other process.
        OtherProcessVariables scope(self, target.record, target.compiledContext);
        VariableArgument v(remote);
        // Nothing to free yet, the value is still undefined.
        if (PendingRuntimeError() != 0) return false;
        DuplicateValue(v.Value(), value);
    }
    VariableArgument to(local);
    if (PendingRuntimeError() != 0) {
        ClearValue(value);
        return false;
    }
    ConvertForTarget(value, to.Value());
    ClearValue(to.Value());
    to.Value() = value;
    return to.Write();
}

}  // namespace

void ProcessVariableCommand(CommandCall& call) {
    if (call.argumentCount < 2) return;
    const int32_t given = GetLongParameter(call, 1);
    // The sign is ignored: -3 addresses process 3.
    const int32_t number = given < 0 ? -given : given;
    taskuser* self = CurrentProcessRecord();
    OtherProcess target;
    // The range is tested before the narrowing to 16 bits, where 65537 would turn into process 1.
    target.record = number >= 1 && number <= INT16_MAX ? GetProcessRecordByNumber(int16_t(number)) : nullptr;
    // An unknown or ended process makes the command do nothing, without an error.
    if (!self || !target.record || target.record->ended) return;
    if (CompiledCodeLoaded() && GetCompiledContextSource().contextOf)
        target.compiledContext = GetCompiledContextSource().contextOf(int16_t(number));
    const bool set = call.commandNumber == 370;
    // Pairs start at argument 2: in a call with five arguments they are 2 and 3, then 4 and 5.
    // Each pair is finished before the next is checked, so an error leaves the earlier ones done.
    for (int32_t n = 2; n <= call.argumentCount; n += 2) {
        const LangValue& remote = *CommandArgument(call, n);
        if (n + 1 > call.argumentCount || !IsVariableDesignator(remote)) {
            RaiseBodyError(kErrWrongElementKind);
            return;
        }
        const LangValue& second = *CommandArgument(call, n + 1);
        // Reading needs a variable to receive the value, while setting accepts a plain value as
        // the second member.
        if (!set && !IsVariableDesignator(second)) {
            RaiseBodyError(kErrWrongElementKind);
            return;
        }
        if (!ReachableRemote(target, remote)) {
            ReportActionError(set ? kActionSetProcessVariable : kActionGetProcessVariable, -1);
            return;
        }
        const bool ok =
            set ? SetRemoteVariable(self, target, remote, second) : GetRemoteVariable(self, target, remote, second);
        if (!ok || PendingRuntimeError() != 0) {
            // The pending run-time error is reported as the reason if there is one; -1 stands for
            // a failure without a code.
            const int16_t code = PendingRuntimeError();
            ReportActionError(set ? kActionSetProcessVariable : kActionGetProcessVariable, code != 0 ? code : -1);
            return;
        }
    }
}

std::span<const CommandBodyEntry> DeclarationCommandBodies() {
    // Commands that share a body are told apart inside it by call.commandNumber, as 370 and 371 or
    // 230 and 907, so a number entered here must also be known to its body. Static storage keeps
    // the returned span valid.
    static constexpr CommandBodyEntry kBodies[] = {
        {282, DeclareTypeCommand},     {283, DeclareTypeCommand},     {284, DeclareTypeCommand},
        {285, DeclareTypeCommand},     {286, DeclareTypeCommand},     {293, DeclareTypeCommand},
        {301, DeclareTypeCommand},     {305, DeclareTypeCommand},     {306, DeclareTypeCommand},
        {307, DeclareTypeCommand},     {352, DeclareTypeCommand},     {354, DeclareTypeCommand},
        {604, DeclareTypeCommand},     {295, TypeOfCommand},          {259, ParameterCountCommand},
        {370, ProcessVariableCommand}, {371, ProcessVariableCommand}, {89, ClearVariableCommand},
        {274, ArraySizeCommand},       {226, CopyArrayCommand},       {230, FindInArrayCommand},
        {907, FindInArrayCommand},     {911, AppendToArrayCommand},   {229, SortArrayCommand},
        {218, DeclareArrayCommand},    {219, DeclareArrayCommand},    {220, DeclareArrayCommand},
        {221, DeclareArrayCommand},    {222, DeclareArrayCommand},    {223, DeclareArrayCommand},
        {224, DeclareArrayCommand},    {279, DeclareArrayCommand},    {280, DeclareArrayCommand},
        {718, SortArraysCommand},
    };
    return kBodies;
}

}  // namespace lang
