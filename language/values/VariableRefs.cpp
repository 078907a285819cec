// Reading and writing variables and array elements through references, the
// pending reference fields of the current process, and the typed writers.
//
// Ownership through a reference: a whole variable is handed out shallowly
// and written by handing its handles to the table; an element is handed out
// as an owned copy and written as a copy. A row of a two-dimensional array
// is the exception both ways: it is handed out shared, and a whole array
// written into it gives it its block.
//
// When an element index meets a variable that is no array, the reference
// is turned for good into one on the whole variable named name + index:
// later reads, writes and releases through it then treat that variable as a
// whole variable, never as an element copy.
#include "language/values/VariableRefs.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

PendingReference& detail::MainFiberPending() {
    static PendingReference pending;
    return pending;
}

namespace {

constexpr uint8_t kMaxRefNameLength = kVariableRefNameSize - 1;
constexpr uint8_t kEncodedNameLimit = 10;  // first characters below this mark a compiled reference
constexpr uint8_t kEncodedInterprocess = 1;
constexpr uint8_t kEncodedRefNameLength = 5;
constexpr uint8_t kDisplayNameMax = 80;

// The pending fields while no process runs (start-up code, tools).

VariableNameHooks& NameHooks() {
    static VariableNameHooks hooks;
    return hooks;
}

bool IsCompiledReferenceName(const uint8_t* name) {
    return CompiledCodeLoaded() && name[0] > 0 && name[1] < kEncodedNameLimit;
}

// Step 1 of reads and writes: an encoded compiled reference names its scope.
void TakeEncodedScope(const VariableRef& ref) {
    if (!IsCompiledReferenceName(ref.name)) return;
    PendingReference pending = GetPendingReference();
    pending.scope = ref.name[1] == kEncodedInterprocess ? kScopeInterprocess : kScopeProcess;
    SetPendingReference(pending);
}

// The name followed by the decimal digits of the index, at most 31 characters.
void AppendIndexToName(VariableRef& ref, int32_t index) {
    uint8_t digits[256];
    NumberToPString(index, digits);
    const uint8_t length = std::min<uint8_t>(ref.name[0], kMaxRefNameLength);
    const uint8_t added = uint8_t(std::min<int32_t>(digits[0], kMaxRefNameLength - length));
    std::memcpy(ref.name + 1 + length, digits + 1, added);
    ref.name[0] = uint8_t(length + added);
}

// Step 2: with an element index, the whole variable is read into work. When
// it is no array the reference becomes one on the indexed name. Answers
// whether an element is still designated (work is left alone otherwise).
bool ReadArrayForElement(VariableRef& ref, LangValue& work, uint32_t frameKey) {
    PendingReference pending = GetPendingReference();
    if (pending.index == kWholeVariable) return false;
    work.MakeUndefined();
    GetVariable(pending.scope, ref.name, &work, frameKey);
    if (IsArrayKind(work.Kind())) return true;
    if (!IndexedNameCompatibility()) RaiseErrorInMethod(kErrNotAnArray);
    AppendIndexToName(ref, pending.index);
    ref.index = kWholeVariable;
    ref.secondIndex = kWholeVariable;
    pending.index = kWholeVariable;
    pending.secondIndex = kWholeVariable;
    SetPendingReference(pending);
    work.MakeUndefined();
    return false;
}

// The writer, answering whether the variable was written.
bool WriteThrough(VariableRef& ref, LangValue& value, uint32_t frameKey) {
    TakeEncodedScope(ref);
    // Made only when an element is written.
    LangValue work;
    if (!ReadArrayForElement(ref, work, frameKey))
        return SetVariable(GetPendingReference().scope, ref.name, &value, frameKey);
    SetArrayElement(work, value);
    return SetVariable(GetPendingReference().scope, ref.name, &work, frameKey);
}

// A read that the caller may rebuild freely: a shared row is copied first,
// so that replacing it can never free the row's block behind the variable.
void ReadOwned(VariableRef& ref, LangValue& work) {
    GetVariableByRef(ref, work);
    if (ref.index == kWholeVariable || !IsArrayKind(work.Kind())) return;
    LangValue copy = UndefinedValue();
    DuplicateValue(work, copy);
    work = copy;
}

// The typed writers' frame: read the current content, build the new one
// from it, write, then free what no longer belongs to anybody. The old
// content of a whole variable is freed only once the new one is stored, so
// a failed write leaves the variable as it was.
template <typename Build>
void WriteTyped(VariableRef& ref, Build build) {
    SetPendingFromRef(ref);
    LangValue old = UndefinedValue();
    ReadVariableByRef(ref, old, ref.frameKey);
    const bool element = ref.index != kWholeVariable;
    const bool sharedRow = element && IsArrayKind(old.Kind());
    LangValue work = UndefinedValue();
    build(old, work);
    SetPendingFromRef(ref);
    const bool written = WriteThrough(ref, work, ref.frameKey);
    if (!sharedRow && (element || written)) ClearValue(old);
    if (element || !written) ClearValue(work);
}

void SetTextContent(const LangValue& old, LangValue& work, const uint8_t* text) {
    if (old.Kind() == kKindString) {
        SetValueToString(work, uint8_t(std::min<uint16_t>(old.U16(kOffStringCapacity), kMaxStringCapacity)), text);
        return;
    }
    SetValueToText(text, work);
}

void SetHandleContent(const LangValue& old, LangValue& work, Handle text) {
    const int32_t size = text != 0 && mac::IsValidHandle(text) ? mac::GetHandleSize(text) : 0;
    if (old.Kind() == kKindString) {
        const uint8_t capacity = uint8_t(std::min<uint16_t>(old.U16(kOffStringCapacity), kMaxStringCapacity));
        uint8_t chars[256];
        chars[0] = uint8_t(std::min<int32_t>(size, kMaxStringCapacity));
        if (chars[0] > 0) std::memcpy(chars + 1, mac::HandleData(text), chars[0]);
        TruncateValueString(chars, capacity);
        SetValueToString(work, capacity, chars);
        return;
    }
    work.SetKind(kKindText);
    work.SetU16(kOffTextLength, 0);
    work.SetHandleAt(kOffTextHandle, 0);
    // A text's length is a 16-bit count.
    const int32_t length = std::min<int32_t>(size, UINT16_MAX);
    if (length <= 0) return;
    const Handle copy = NewHandleNoReserve(length);
    if (copy == 0) return;
    std::memcpy(mac::HandleData(copy), mac::HandleData(text), size_t(length));
    work.SetU16(kOffTextLength, uint16_t(length));
    work.SetHandleAt(kOffTextHandle, copy);
}

bool AssignWhole(VariableRef& ref, LangValue& value, bool convertMode) {
    return AssignVariableInContext(nullptr, ref.scope, ref.name, ref.frameKey, &value, convertMode, true, nullptr,
                                   nullptr);
}

template <typename Reset>
void ResetByPointer(std::span<const uint8_t, kPointerRecordSize> pointerRecord, LangValue& work, Reset reset) {
    VariableRef ref;
    MakeVariableRef(pointerRecord, ref);
    ReadOwned(ref, work);
    reset(work);
    SetVariableByRef(ref, work);
}

}  // namespace

void SetPendingFromRef(const VariableRef& ref) {
    SetPendingReference(PendingReference{ref.scope, ref.index, ref.secondIndex});
}

void MakeVariableRef(std::span<const uint8_t, kPointerRecordSize> pointerRecord, VariableRef& ref) {
    ref = VariableRef{};
    const uint8_t* name = pointerRecord.data() + kOffPtrName;
    ref.name[0] = std::min<uint8_t>(name[0], kMaxRefNameLength);
    std::memcpy(ref.name + 1, name + 1, ref.name[0]);
    int32_t index = 0;
    std::memcpy(&index, pointerRecord.data() + kOffPtrElement, 4);
    ref.index = index;
    ref.secondIndex = kWholeVariable;
    if (IsCompiledReferenceName(ref.name) && pointerRecord[kOffRowElementMark] == kRowElementMark) {
        int32_t second = kWholeVariable;
        std::memcpy(&second, pointerRecord.data() + kOffRowElement, 4);
        ref.secondIndex = second;
    }
    ref.scope = pointerRecord[kOffPtrScope];
    uint16_t frameKey = 0;
    std::memcpy(&frameKey, pointerRecord.data() + kOffPtrFrameKey, kPtrFrameKeyBytes);
    ref.frameKey = CompiledCodeLoaded() ? 0 : frameKey;
}

void GetVariableByRef(VariableRef& ref, LangValue& out) {
    SetPendingFromRef(ref);
    ReadVariableByRef(ref, out, ref.frameKey);
}

void ReadVariableByRef(VariableRef& ref, LangValue& out, uint32_t frameKey) {
    TakeEncodedScope(ref);
    // Made only when an element is read.
    LangValue work;
    if (!ReadArrayForElement(ref, work, frameKey)) {
        // Undefined first on every path of the read.
        GetVariable(GetPendingReference().scope, ref.name, &out, frameKey);
        return;
    }
    out.MakeUndefined();
    GetPendingArrayElement(work, out);
}

bool SetVariableByRef(VariableRef& ref, LangValue& value) {
    SetPendingFromRef(ref);
    return WriteVariableByRef(ref, value, ref.frameKey);
}

bool WriteVariableByRef(VariableRef& ref, LangValue& value, uint32_t frameKey) {
    return WriteThrough(ref, value, frameKey);
}

void GetPendingArrayElement(const LangValue& array, LangValue& out) {
    const PendingReference pending = GetPendingReference();
    GetArrayElement(array, pending.index, pending.secondIndex, true, out);
}

void ReleaseValueFromRef(const VariableRef& ref, LangValue& value) {
    if (ref.index != kWholeVariable && !IsArrayKind(value.Kind())) ClearValue(value);
    value.MakeUndefined();
}

void SetVariableByRefToText(VariableRef& ref, const uint8_t* pascalText) {
    WriteTyped(ref, [&](const LangValue& old, LangValue& work) { SetTextContent(old, work, pascalText); });
}

void SetVariableByRefToTextHandle(VariableRef& ref, Handle text) {
    WriteTyped(ref, [&](const LangValue& old, LangValue& work) { SetHandleContent(old, work, text); });
}

void SetVariableByRefToNumber(VariableRef& ref, int32_t number) {
    WriteTyped(ref, [&](const LangValue& old, LangValue& work) {
        if (old.Kind() == kKindLongint)
            SetValueToLongint(work, number);
        else
            SetValueToReal(work, double(number));
    });
}

void SetVariableByRefToReal(VariableRef& ref, double number) {
    WriteTyped(ref, [&](const LangValue&, LangValue& work) { SetValueToReal(work, number); });
}

void SetVariableByRefToTime(VariableRef& ref, uint32_t seconds) {
    WriteTyped(ref, [&](const LangValue&, LangValue& work) {
        work.SetKind(kKindTime);
        work.SetU32(kOffPayload, seconds);
    });
}

void SetVariableByRefToBoolean(VariableRef& ref, uint8_t flag) {
    WriteTyped(ref, [&](const LangValue&, LangValue& work) { SetValueToBoolean(work, flag != 0); });
}

void SetVariableByRefToDate(VariableRef& ref, uint16_t day, uint16_t month, uint16_t year) {
    WriteTyped(ref, [&](const LangValue&, LangValue& work) {
        work.SetKind(kKindDate);
        work.SetU16(kOffDateDay, day);
        work.SetU16(kOffDateMonth, month);
        work.SetU16(kOffDateYear, year);
    });
}

int32_t GetVariableByRefAsLong(VariableRef& ref) {
    LangValue work = UndefinedValue();
    GetVariableByRef(ref, work);
    int32_t answer = 0;
    switch (work.Kind()) {
        case kKindReal: {
            const double d = work.Real(kOffPayload);
            answer = int32_t(uint32_t(uint64_t(RoundRealToInt64(&d))));
            break;
        }
        case kKindBoolean: answer = work.U8(kOffPayload) != 0 ? 1 : 0; break;
        case kKindInteger: answer = work.I16(kOffPayload); break;
        case kKindLongint:
        case kKindTime: answer = work.I32(kOffPayload); break;
        default: break;
    }
    ReleaseValueFromRef(ref, work);
    return answer;
}

bool AssignValueByRef(VariableRef& ref, LangValue& value, bool convertMode) {
    if (ref.index == kWholeVariable) return AssignWhole(ref, value, convertMode);
    SetPendingFromRef(ref);
    LangValue work = UndefinedValue();
    ReadVariableByRef(ref, work, ref.frameKey);
    if (ref.index == kWholeVariable) {
        // The index met a variable that is no array: the indexed name is assigned.
        work.MakeUndefined();
        return AssignWhole(ref, value, convertMode);
    }
    // A shared row is converted into a fresh array of its kind, never in place.
    LangValue target = work;
    if (IsArrayKind(work.Kind())) {
        target = UndefinedValue();
        std::memset(target.bytes + kOffPayload, 0, kValueHeadSize - kOffPayload);
        target.SetKind(work.Kind());
    }
    const bool converted = ConvertValueToType(value, target, convertMode) != 0;
    if (converted) SetVariableByRef(ref, target);
    if (!converted || !IsArrayKind(target.Kind())) ClearValue(target);
    return converted;
}

void SetVariableNameHooks(const VariableNameHooks& hooks) { NameHooks() = hooks; }
const VariableNameHooks& GetVariableNameHooks() { return NameHooks(); }

void GetVariableDisplayName(const uint8_t* designator, uint8_t* out81) {
    if (CompiledCodeLoaded() && designator[0] == kEncodedRefNameLength && designator[1] < kEncodedNameLimit) {
        const uint8_t code = designator[1];
        uint32_t number = 0;
        std::memcpy(&number, designator + 2, 4);
        const bool known = code == 1 || code == 3 || code == 5 || code == 7;
        if (known && NameHooks().compiledVariableName != nullptr) NameHooks().compiledVariableName(code, number, out81);
        return;
    }
    out81[0] = std::min<uint8_t>(designator[0], kDisplayNameMax);
    std::memcpy(out81 + 1, designator + 1, out81[0]);
}

void ResetTextArrayByPointer(std::span<const uint8_t, kPointerRecordSize> pointerRecord, LangValue& work) {
    ResetByPointer(pointerRecord, work, [](LangValue& v) { ResetTextArrayResult(v); });
}

void ResetNumberArrayByPointer(std::span<const uint8_t, kPointerRecordSize> pointerRecord, LangValue& work) {
    ResetByPointer(pointerRecord, work, [](LangValue& v) { ResetNumberArrayResult(v); });
}

}  // namespace lang
