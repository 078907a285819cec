// Argument readers, result setters and output-argument writers of the
// command bodies. Output arguments name a variable (or an array element)
// through a designator node; the new content is built in the process
// record's argumentValue and written through the variable references.
#include "language/values/CommandArguments.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <span>

#include "engine/core/CheckedMemory.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/ActionErrors.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RealRounding.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

// A node that names a variable: in compiled code a longint with flag 1; in
// interpreted code any node the list does not own, except field references
// and operators (which carry no name).
namespace {
// The designator of interpreted code.
inline bool IsInterpretedDesignator(const LangValue& a) {
    return a.Flags() != 0 && a.Kind() != kKindAlpha && a.Kind() != kKindReference;
}
}  // namespace

bool IsVariableDesignator(const LangValue& a) {
    if (CompiledCodeLoaded()) return a.Kind() == kKindLongint && a.Flags() == 1;
    return IsInterpretedDesignator(a);
}

namespace {

constexpr int16_t kErrorNotAVariable = 30;
constexpr int32_t kMaxTextLength = 0xFFFF;  // the text length field is 16 bits
constexpr int32_t kReturnedStringLimit = 80;
constexpr uint8_t kMarkerOperator = 3;
const uint8_t kDocumentName[] =
    "\x08"
    "DOCUMENT";

int32_t RoundToLong(double d) { return int32_t(uint32_t(uint64_t(RealRoundedToInt64(d)))); }

LangValue* DesignatorArgument(const CommandCall& call, int16_t n) {
    LangValue* a = CommandArgument(call, n);
    return (a && IsVariableDesignator(*a)) ? a : nullptr;
}

void FillRefFromDesignator(const LangValue& a, VariableRef& ref) {
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(a.bytes, kPointerRecordSize), ref);
    ref.secondIndex = kWholeVariable;
}

VariableRef RefFromDesignator(const LangValue& a) {
    VariableRef ref;
    FillRefFromDesignator(a, ref);
    return ref;
}

// Reads the variable a designator names into out, the pending fields set
// from it (frame key 0).
VariableRef ReadDesignated(const LangValue& a, LangValue& out) {
    VariableRef ref = RefFromDesignator(a);
    SetPendingFromRef(ref);
    ReadVariableByRef(ref, out, 0);
    return ref;
}

// Writes value into the variable a designator names, then lets go of it: a
// whole variable (and a row given a whole array) took over its handles, an
// element took a copy, which leaves the value's own handles to free.
// A whole variable that could not be written keeps its old content, and the
// value, which nobody took over, is freed; the answer says which happened.
bool WriteDesignated(const LangValue& a, LangValue& value) {
    VariableRef ref = RefFromDesignator(a);
    SetPendingFromRef(ref);
    const bool written = WriteVariableByRef(ref, value, 0);
    if (!written && ref.index == kWholeVariable) ClearValue(value);
    ReleaseValueFromRef(RefFromDesignator(a), value);
    value.MakeUndefined();
    return written;
}

// A copy of chars in a new block (0 for none or when memory is out).
Handle NewTextBlock(const uint8_t* chars, int32_t length) {
    if (length <= 0 || !chars) return 0;
    Handle h = NewHandleNoReserve(length);
    if (h) std::memcpy(mac::HandleData(h), chars, size_t(length));
    return h;
}

// value := a text of the characters (length 0 when no block can be had).
void MakeText(LangValue& value, const uint8_t* chars, int32_t length) {
    length = std::clamp(length, 0, kMaxTextLength);
    const Handle h = NewTextBlock(chars, length);
    value.SetKind(kKindText);
    value.SetHandleAt(kOffTextHandle, h);
    value.SetU16(kOffTextLength, h ? uint16_t(length) : 0);
}

// The same from a block, kept locked while it is copied.
void MakeTextFromBlock(LangValue& value, Handle source, int32_t limit) {
    mac::HandleLock lock(source);
    const int32_t length = std::min(mac::GetHandleSize(source), limit);
    MakeText(value, lock.Data(), length);
}

// At most limit characters of a run into a Pascal string.
void PascalFromRun(const uint8_t* chars, int32_t length, int32_t limit, uint8_t* out) {
    const int32_t n = std::clamp(length, 0, std::min(limit, kMaxStringCapacity));
    out[0] = uint8_t(n);
    if (n > 0) std::memcpy(out + 1, chars, size_t(n));
}

void PascalFromBlock(Handle source, int32_t limit, uint8_t* out) {
    out[0] = 0;
    if (!source) return;
    PascalFromRun(mac::HandleData(source), mac::GetHandleSize(source), limit, out);
}

// A string result or variable keeps its capacity and takes the characters.
void StoreInString(LangValue& value, uint8_t* pascal) {
    const uint8_t capacity = uint8_t(std::min<uint16_t>(value.U16(kOffStringCapacity), kMaxStringCapacity));
    SetValueToString(value, capacity, pascal);
}

taskuser* Process() { return CurrentProcessRecord(); }

// Ends the use of argumentCurrent: an element copy is freed, a whole
// variable (still owned by the variable) or a shared row only forgotten.
void ReleaseCurrent(taskuser& record, const LangValue& argument) {
    ReleaseValueFromRef(RefFromDesignator(argument), record.argumentCurrent);
    record.argumentCurrent.MakeUndefined();
}

bool ErrorPending() { return PendingRuntimeError() != 0; }
bool MemoryErrorRecorded() { return LastToolboxError() != 0; }
// Keeps a failure for the commit to find.
void RecordMemoryError() {
    if (LastToolboxError() == 0) SetLastToolboxError(uint16_t(mac::memFullErr));
}

// --- text and string arrays built in argumentValue

bool IsTextOrStringArray(uint8_t kind) { return kind == kKindTextArray || kind == kKindStringArray; }

int32_t DeclaredElementSize(Handle block) {
    if (!block || mac::GetHandleSize(block) < kStringArrayHeader) return 0;
    int16_t size = 0;
    std::memcpy(&size, mac::HandleData(block), 2);
    return size;
}

// Whether element index lies inside the block of a text or string array.
uint8_t* TextArrayElement(const LangValue& array, int32_t index) {
    const Handle block = array.HandleAt(kOffArrayBlock);
    if (!block || index < 0 || index > array.I32(kOffArrayCount)) return nullptr;
    const int64_t blockSize = mac::GetHandleSize(block);
    int64_t offset = 0, size = 0;
    if (array.Kind() == kKindTextArray) {
        size = kTextElementSize;
        offset = int64_t(index) * size;
    } else {
        size = DeclaredElementSize(block);
        offset = kStringArrayHeader + int64_t(index) * size;
    }
    if (size <= 0 || offset + size > blockSize) return nullptr;
    return mac::HandleData(block) + offset;
}

// --- number arrays

int32_t NumberElementSize(uint8_t kind) {
    switch (kind) {
        case kKindRealArray: return 8;
        case kKindIntegerArray: return 2;
        case kKindLongintArray: return 4;
        default: return 0;
    }
}

uint8_t* NumberArrayElement(const LangValue& array, int32_t index) {
    const int32_t size = NumberElementSize(array.Kind());
    const Handle block = array.HandleAt(kOffArrayBlock);
    if (size == 0 || !block || index < 0 || index > array.I32(kOffArrayCount)) return nullptr;
    const int64_t offset = int64_t(index) * size;
    if (offset + size > mac::GetHandleSize(block)) return nullptr;
    return mac::HandleData(block) + offset;
}

// Bytes for elements 0..count of elementSize each, plus a header; -1 when
// that does not fit a block.
int32_t ElementBlockSize(int32_t count, int32_t elementSize, int32_t header) {
    if (count < 0 || elementSize <= 0) return -1;
    const int64_t bytes = (int64_t(count) + 1) * elementSize + header;
    return bytes > mac::kMaxBlockSize ? -1 : int32_t(bytes);
}

void ZeroFrom(Handle block, int32_t from) {
    const int32_t size = mac::GetHandleSize(block);
    if (from < size) std::memset(mac::HandleData(block) + from, 0, size_t(size - from));
}

// Resizes an array's own block to newSize, or gives the value a fresh
// block of that size and kind (the old content freed only once the new
// block is had). False, the value unchanged, when memory is out.
bool ReshapeArray(LangValue& value, bool keep, uint8_t newKind, int32_t newSize, int32_t header) {
    if (newSize < 0) {
        RecordMemoryError();
        return false;
    }
    if (keep) {
        const Handle block = value.HandleAt(kOffArrayBlock);
        SetHandleSizeNoReserve(block, newSize);
        if (mac::GetHandleSize(block) != newSize) {
            RecordMemoryError();
            return false;
        }
        ZeroFrom(block, header);
        return true;
    }
    const Handle block = NewHandleNoReserve(newSize);
    if (!block) {
        RecordMemoryError();
        return false;
    }
    ZeroFrom(block, 0);
    ClearValue(value);
    value.MakeUndefined();
    value.SetKind(newKind);
    value.SetHandleAt(kOffArrayBlock, block);
    return true;
}

void SetArrayHead(LangValue& value, int32_t count) {
    value.SetI32(kOffArrayCount, count);
    value.SetI16(kOffArrayCurrent, 0);
}

}  // namespace

// --- Reading arguments -------------------------------------------------------

Handle GetTextParameterAsHandle(const CommandCall& call, int16_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return 0;
    if (a->Kind() == kKindString) {
        const uint8_t length = a->U8(kOffStringText);
        Handle h = NewHandleChecked(length);
        if (h && length) std::memcpy(mac::HandleData(h), a->bytes + kOffStringText + 1, length);
        return h;
    }
    if (a->Kind() != kKindText) return 0;
    const Handle text = a->HandleAt(kOffTextHandle);
    const int32_t length = text ? std::min<int32_t>(a->U16(kOffTextLength), mac::GetHandleSize(text)) : 0;
    Handle h = NewHandleChecked(length);
    if (h && length) {
        mac::HandleLock lock(text);
        std::memcpy(mac::HandleData(h), lock.Data(), size_t(length));
    }
    return h;
}

void GetStringArgument(const CommandCall& call, int16_t n, uint8_t* pascal) {
    pascal[0] = 0;
    const LangValue* a = CommandArgument(call, n);
    if (!a) return;
    if (a->Kind() == kKindString) {
        std::memcpy(pascal, a->bytes + kOffStringText, size_t(a->U8(kOffStringText)) + 1);
        return;
    }
    GetValueString255(*a, pascal);
}

bool GetOptionalStringArgument(const CommandCall& call, int16_t n, uint8_t* pascal) {
    if (n > call.argumentCount || IsMarkerArgument(call, n)) return false;
    const LangValue* a = CommandArgument(call, n);
    if (!a) return false;
    return GetValueString255(*a, pascal);
}

int32_t GetLongParameter(const CommandCall& call, int16_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return 0;
    switch (a->Kind()) {
        case kKindLongint:
        case kKindTime: return a->I32(kOffPayload);
        case kKindInteger: return a->I16(kOffPayload);
        case kKindReal: return RoundToLong(a->Real(kOffPayload));
        default: return 0;  // no number in the payload
    }
}

bool GetOptionalLongParameter(const CommandCall& call, int16_t n, int32_t& out) {
    if (n > call.argumentCount || !CommandArgument(call, n)) return false;
    out = GetLongParameter(call, n);
    return true;
}

void GetTimeArgument(const CommandCall& call, int16_t n, DateTimeRec& out) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || a->Kind() != kKindTime) return;
    const uint32_t seconds = a->U32(kOffPayload);
    out.hour = int16_t(seconds / 3600);
    out.minute = int16_t(seconds % 3600 / 60);
    out.second = int16_t(seconds % 60);
}

bool GetOptionalTimeArgument(const CommandCall& call, int16_t n, DateTimeRec& out) {
    if (n > call.argumentCount || !CommandArgument(call, n)) return false;
    GetTimeArgument(call, n, out);
    return true;
}

bool GetOptionalDateArgument(const CommandCall& call, int16_t n, uint16_t out[3]) {
    const LangValue* a = CommandArgument(call, n);
    if (n > call.argumentCount || !a) return false;
    if (a->Kind() == kKindDate) {
        out[0] = a->U16(kOffDateYear);
        out[1] = a->U16(kOffDateMonth);
        out[2] = a->U16(kOffDateDay);
    }
    return true;
}

bool IsMarkerArgument(const CommandCall& call, int16_t n) {
    const LangValue* a = CommandArgument(call, n);
    return a && a->Flags() != 0 && a->Kind() == 0 && a->U16(kOffPayload) == kMarkerOperator;
}

// --- Setting the result ------------------------------------------------------

void ReturnPString(const CommandCall& call, uint8_t* pascal) {
    if (!call.result) return;
    if (call.result->Kind() == kKindString) {
        TruncateValueString(pascal,
                            uint8_t(std::min<uint16_t>(call.result->U16(kOffStringCapacity), kMaxStringCapacity)));
        StoreInString(*call.result, pascal);
        return;
    }
    SetValueToText(pascal, *call.result);
}

void ReturnTextHandle(const CommandCall& call, Handle text) {
    if (!call.result) return;
    LangValue& result = *call.result;
    if (result.Kind() == kKindString) {
        uint8_t pascal[kPascalBufferSize];
        PascalFromBlock(text, kReturnedStringLimit, pascal);
        TruncateValueString(pascal, uint8_t(std::min<uint16_t>(result.U16(kOffStringCapacity), kMaxStringCapacity)));
        StoreInString(result, pascal);
        return;
    }
    if (!text) {
        MakeText(result, nullptr, 0);
        return;
    }
    MakeTextFromBlock(result, text, kMaxTextLength);
}

void ReturnLongResult(const CommandCall& call, int32_t value) {
    if (!call.result) return;
    if (call.result->Kind() == kKindLongint) {
        call.result->SetI32(kOffPayload, value);
        return;
    }
    SetValueToReal(*call.result, double(value));
}

// --- Output arguments --------------------------------------------------------

LangValue* BeginOutputArgument(const CommandCall& call, int16_t n) {
    if (n > call.argumentCount) return nullptr;
    LangValue* a = DesignatorArgument(call, n);
    taskuser* record = Process();
    if (!a) {
        RaiseErrorInCommand(kErrorNotAVariable);
        return nullptr;
    }
    if (!record) return nullptr;
    record->argumentValue.MakeUndefined();
    ReadDesignated(*a, record->argumentCurrent);
    return a;
}

void EndOutputArgument(LangValue* argument) {
    taskuser* record = Process();
    if (!argument || !record) return;
    const bool written = WriteDesignated(*argument, record->argumentValue);
    const bool element = RefFromDesignator(*argument).index != kWholeVariable;
    const bool stillHeld = !written && !element;
    if (!stillHeld && !(element && IsArrayKind(record->argumentCurrent.Kind()))) ClearValue(record->argumentCurrent);
    record->argumentCurrent.MakeUndefined();
}

bool GetOutputArgumentAsLong(const CommandCall& call, int16_t n, int32_t& out) {
    LangValue* a = BeginOutputArgument(call, n);
    if (!a) return false;
    taskuser& record = *Process();
    const LangValue& current = record.argumentCurrent;
    bool answered = true;
    switch (current.Kind()) {
        case kKindReal: out = RoundToLong(current.Real(kOffPayload)); break;
        case kKindLongint:
        case kKindTime: out = current.I32(kOffPayload); break;
        default: answered = false; break;
    }
    // Nothing is written back: a whole variable keeps what it owns.
    ReleaseCurrent(record, *a);
    return answered;
}

namespace {

// The record of an existing whole variable of interpreted code that output n names, found
// where its output went last while that still holds; 0 for anything else.
Handle FoundOutputRecord(const CommandCall& call, int16_t n, const LangValue*& a, VariableRef& ref) {
    if (n > call.argumentCount || CompiledCodeLoaded()) return 0;
    a = DesignatorArgument(call, n);
    if (!a || !Process()) return 0;
    FillRefFromDesignator(*a, ref);
    if (ref.index != kWholeVariable) return 0;
    VariablePlace* place =
        n <= call.outputPlaceCount && call.outputPlaces[n - 1].argument == a ? call.outputPlaces[n - 1].place : nullptr;
    return place ? FindScopeVariableRecord(ref.scope, ref.name, *place) : FindScopeVariableRecord(ref.scope, ref.name);
}

// The found variable read and written in its record, as beginning and ending the output
// would through a lookup each.
template <typename Build>
void WriteFoundRecord(Handle variable, taskuser& record, Build& build) {
    record.argumentValue.MakeUndefined();
    ReadScopeVariableRecord(variable, &record.argumentCurrent);
    build(record.argumentCurrent, record.argumentValue);
    // Stored, the variable holds the new content and the old is freed;
    // refused, it keeps the old and the new is freed.
    if (StoreVariableValue(variable, &record.argumentValue, true, nullptr, nullptr))
        ClearValue(record.argumentCurrent);
    else
        ClearValue(record.argumentValue);
    record.argumentValue.MakeUndefined();
    record.argumentCurrent.MakeUndefined();
}

// The place the caller kept for output n when it names a whole variable of interpreted code
// (its scope in `scope`); null for anything else, which is then found by name. The
// argument's name is not read: the place answers for it while its table keeps the
// place's generation.
[[gnu::always_inline]] inline const VariablePlace* KeptWholeOutputPlace(const CommandCall& call, int16_t n,
                                                                        uint8_t& scope) {
    if (n < 1 || n > call.outputPlaceCount || call.outputPlaces == nullptr || CompiledCodeLoaded()) return nullptr;
    const OutputPlace& kept = call.outputPlaces[n - 1];
    const LangValue* a = CommandArgument(call, n);
    if (!a || kept.argument != a || !IsVariableDesignator(*a)) return nullptr;
    int32_t index = 0;
    std::memcpy(&index, a->bytes + kOffPtrElement, 4);
    if (index != kWholeVariable) return nullptr;
    scope = a->bytes[kOffPtrScope];
    return kept.place;
}

// The work values, which a scalar output's store never uses, left as nothing.
void LeaveWorkValuesUndefined() {
    taskuser& record = *Process();
    if (record.argumentValue.Kind() != kKindUndefined) record.argumentValue.MakeUndefined();
    if (record.argumentCurrent.Kind() != kKindUndefined) record.argumentCurrent.MakeUndefined();
}

// A value's head of nothing, for a builder to make a scalar in.
void MakeBlankHead(LangValue& value) {
    static_assert(kOffUndefinedArrayKind < kValueHeadSize);
    std::memset(value.bytes, 0, kValueHeadSize);
    value.SetKind(kKindUndefined);
    value.SetU8(kOffUndefinedArrayKind, kKindUndefined);
}

// Begin; build the new content into argumentValue; end.
template <typename Build>
void WriteOutput(const CommandCall& call, int16_t n, Build build) {
    const LangValue* found = nullptr;
    VariableRef ref;
    if (const Handle variable = FoundOutputRecord(call, n, found, ref)) {
        SetPendingFromRef(ref);
        WriteFoundRecord(variable, *Process(), build);
        return;
    }
    LangValue* a = BeginOutputArgument(call, n);
    if (!a) return;
    taskuser& record = *Process();
    build(record.argumentCurrent, record.argumentValue);
    EndOutputArgument(a);
}

// WriteOutput of a number, a date, a time or a boolean, which the builder makes from the
// variable's kind alone (from whether it is a longint, for a number: kByKind). Over a
// variable holding a value that owns nothing, only the new value's head is built and
// written in place: neither value has anything to free, and the work values, which
// nothing here uses, are left as nothing rather than cleared again.
template <bool kByKind, typename Build>
void WriteScalarOutput(const CommandCall& call, int16_t n, Build build) {
    const auto whole = [&build](const LangValue& current, LangValue& value) { build(current.Kind(), value); };
    uint8_t scope = 0;
    if (const VariablePlace* place = KeptWholeOutputPlace(call, n, scope)) {
        LangValue overLongint, overOther;
        MakeBlankHead(overOther);
        build(kKindReal, overOther);
        if constexpr (kByKind) {
            MakeBlankHead(overLongint);
            build(kKindLongint, overLongint);
        }
        if (StoreScalarAtKeptPlace(scope, *place, kByKind ? overLongint : overOther, overOther)) {
            SetPendingReference(PendingReference{scope, kWholeVariable, kWholeVariable});
            LeaveWorkValuesUndefined();
            return;
        }
    }
    const LangValue* found = nullptr;
    VariableRef ref;
    if (const Handle variable = FoundOutputRecord(call, n, found, ref)) {
        SetPendingFromRef(ref);
        taskuser& record = *Process();
        if (uint8_t kind = 0; ReadScopeScalarKind(variable, kind)) {
            LangValue value;
            MakeBlankHead(value);
            build(kind, value);
            if (!StoreOwnerlessValue(variable, value)) StoreVariableValue(variable, &value, true, nullptr, nullptr);
            LeaveWorkValuesUndefined();
            return;
        }
        WriteFoundRecord(variable, record, whole);
        return;
    }
    LangValue* a = BeginOutputArgument(call, n);
    if (!a) return;
    taskuser& record = *Process();
    whole(record.argumentCurrent, record.argumentValue);
    EndOutputArgument(a);
}

// A string variable keeps its capacity; anything else becomes a text.
void BuildTextOutput(const LangValue& current, LangValue& value, const uint8_t* chars, int32_t length,
                     int32_t textLimit) {
    if (current.Kind() == kKindString) {
        uint8_t pascal[kPascalBufferSize];
        PascalFromRun(chars, length, kMaxStringCapacity, pascal);
        value.MakeUndefined();
        value.SetKind(kKindString);
        value.SetU16(kOffStringCapacity, current.U16(kOffStringCapacity));
        TruncateValueString(pascal, uint8_t(std::min<uint16_t>(current.U16(kOffStringCapacity), kMaxStringCapacity)));
        StoreInString(value, pascal);
        return;
    }
    MakeText(value, chars, std::min(length, textLimit));
}

}  // namespace

void SetOutputArgumentToLong(const CommandCall& call, int16_t n, int32_t number) {
    WriteScalarOutput<true>(call, n, [number](uint8_t currentKind, LangValue& value) {
        if (currentKind == kKindLongint)
            SetValueToLongint(value, number);
        else
            SetValueToReal(value, double(number));
    });
}

void SetOutputArgumentToReal(const CommandCall& call, int16_t n, double number) {
    WriteScalarOutput<true>(call, n, [number](uint8_t currentKind, LangValue& value) {
        if (currentKind == kKindLongint)
            SetValueToLongint(value, RoundToLong(number));
        else
            SetValueToReal(value, number);
    });
}

namespace {

// The content of a boolean, time or date output, built over a blank head or the work value.
void BuildBoolean(LangValue& value, uint8_t flag) {
    value.SetKind(kKindBoolean);
    value.SetU8(kOffPayload, flag);
}

void BuildTime(LangValue& value, const DateTimeRec& time) {
    const int32_t seconds = (int32_t(time.hour) * 60 + time.minute) * 60 + time.second;
    value.SetKind(kKindTime);
    value.SetU32(kOffPayload, uint32_t(seconds));
}

void BuildDate(LangValue& value, const DateTimeRec& date) {
    value.SetKind(kKindDate);
    value.SetU16(kOffDateDay, uint16_t(date.day));
    value.SetU16(kOffDateMonth, uint16_t(date.month));
    value.SetU16(kOffDateYear, uint16_t(date.year));
}

// The outputs from `first` (at most as many as `heads`) that name a whole variable with a
// kept place, as stores of their heads; stops at the first that names none.
size_t KeptStoresOf(const CommandCall& call, int16_t first, std::span<const LangValue> heads,
                    std::span<KeptScalarStore> stores) {
    assert(stores.size() >= heads.size());
    // KeptWholeOutputPlace of each, what it asks of the call and the runtime asked once.
    if (first < 1 || call.outputPlaces == nullptr || call.arguments == nullptr || CompiledCodeLoaded()) return 0;
    const int32_t last = std::min<int32_t>(call.outputPlaceCount, call.argumentCount);
    size_t count = 0;
    for (; count < heads.size() && int32_t(first + count) <= last; ++count) {
        const size_t at = size_t(first) + count - 1;
        const OutputPlace& kept = call.outputPlaces[at];
        const LangValue* a = call.arguments[at];
        if (!a || kept.argument != a || kept.place == nullptr || !IsInterpretedDesignator(*a)) break;
        int32_t index = 0;
        std::memcpy(&index, a->bytes + kOffPtrElement, 4);
        if (index != kWholeVariable) break;
        stores[count].scope = a->bytes[kOffPtrScope];
        stores[count].place = kept.place;
        stores[count].value = &heads[count];
    }
    return count;
}

}  // namespace

void SetOutputArgumentToBoolean(const CommandCall& call, int16_t n, uint8_t flag) {
    WriteScalarOutput<false>(call, n, [flag](uint8_t, LangValue& value) { BuildBoolean(value, flag); });
}

void SetOutputArgumentToTime(const CommandCall& call, int16_t n, const DateTimeRec& time) {
    WriteScalarOutput<false>(call, n, [&time](uint8_t, LangValue& value) { BuildTime(value, time); });
}

void SetOutputArgumentToDate(const CommandCall& call, int16_t n, const DateTimeRec& date) {
    WriteScalarOutput<false>(call, n, [&date](uint8_t, LangValue& value) { BuildDate(value, date); });
}

void MakeBooleanOutput(LangValue& head, uint8_t flag) {
    MakeBlankHead(head);
    BuildBoolean(head, flag);
}

void MakeTimeOutput(LangValue& head, const DateTimeRec& time) {
    MakeBlankHead(head);
    BuildTime(head, time);
}

void MakeDateOutput(LangValue& head, const DateTimeRec& date) {
    MakeBlankHead(head);
    BuildDate(head, date);
}

void SetOutputArgumentsToHeads(const CommandCall& call, int16_t first, std::span<const LangValue> heads) {
    std::array<KeptScalarStore, kMostHeadOutputs> stores;
    assert(heads.size() <= stores.size());
    size_t i = 0;
    while (i < heads.size()) {
        const std::span<const LangValue> rest = heads.subspan(i);
        const size_t kept = KeptStoresOf(call, int16_t(first + i), rest, stores);
        const size_t stored = StoreScalarsAtKeptPlaces(std::span<const KeptScalarStore>(stores.data(), kept));
        if (stored > 0) {
            SetPendingReference(PendingReference{stores[stored - 1].scope, kWholeVariable, kWholeVariable});
            LeaveWorkValuesUndefined();
        }
        i += stored;
        if (i == heads.size()) break;
        // The one the kept places could not take, written as its own setter writes it.
        const LangValue& head = heads[i];
        WriteScalarOutput<false>(call, int16_t(first + i), [&head](uint8_t, LangValue& value) {
            std::memcpy(value.bytes, head.bytes, kValueHeadSize);
        });
        ++i;
    }
}

void SetOutputArgumentToText(const CommandCall& call, int16_t n, const uint8_t* pascal) {
    WriteOutput(call, n, [pascal](const LangValue& current, LangValue& value) {
        BuildTextOutput(current, value, pascal + 1, pascal[0], kMaxStringCapacity);
    });
}

void SetOutputArgumentToTextHandle(const CommandCall& call, int16_t n, Handle text) {
    if (!text) return;
    mac::HandleLock lock(text);
    SetOutputArgumentToTextBuffer(call, n, lock.Data(), mac::GetHandleSize(text));
}

void SetOutputArgumentToTextBuffer(const CommandCall& call, int16_t n, const uint8_t* chars, int32_t length) {
    if (!chars) return;
    WriteOutput(call, n, [chars, length](const LangValue& current, LangValue& value) {
        BuildTextOutput(current, value, chars, length, kMaxOutputTextLength);
    });
}

// --- Text-array output ---------------------------------------------------------

int32_t GetTextArrayArgumentCount(const CommandCall& call, int16_t n) {
    const LangValue* a = DesignatorArgument(call, n);
    if (!a || !Process()) return -1;
    LangValue value = UndefinedValue();
    const VariableRef ref = ReadDesignated(*a, value);
    if (IsTextOrStringArray(value.Kind())) return value.I32(kOffArrayCount);
    ReleaseValueFromRef(ref, value);
    return -1;
}

void GetTextArrayArgumentElement(int32_t index, uint8_t* pascal) {
    pascal[0] = 0;
    const taskuser* record = Process();
    if (!record) return;
    const LangValue& array = record->argumentValue;
    const uint8_t* element = TextArrayElement(array, index);
    if (!element) return;
    if (array.Kind() == kKindStringArray) {
        const int32_t size = DeclaredElementSize(array.HandleAt(kOffArrayBlock));
        PascalFromRun(element + 1, std::min<int32_t>(element[0], size - 1), kMaxStringCapacity, pascal);
        return;
    }
    uint16_t length = 0;
    Handle text = 0;
    std::memcpy(&length, element, 2);
    std::memcpy(&text, element + 2, 4);
    if (!text) return;
    PascalFromRun(mac::HandleData(text), std::min<int32_t>(length, mac::GetHandleSize(text)), kMaxStringCapacity,
                  pascal);
}

void PrepareTextArrayArgument(const CommandCall& call, int16_t n, int32_t count) {
    taskuser* record = Process();
    const LangValue* a = DesignatorArgument(call, n);
    if (!a) {
        RaiseErrorInCommand(kErrorNotAVariable);
        return;
    }
    if (!record) return;
    SetLastToolboxError(0);
    LangValue& value = record->argumentValue;
    value.MakeUndefined();
    ReadDesignated(*a, value);
    if (!IsTextOrStringArray(value.Kind()) && CompiledCodeLoaded() && !MaterializeDeclaredArray(value))
        RaiseErrorInCommand(kErrCompiledArrayChange);
    if (ErrorPending()) return;
    count = std::max(count, 0);
    if (value.Kind() == kKindStringArray && value.HandleAt(kOffArrayBlock)) {
        const int32_t size = DeclaredElementSize(value.HandleAt(kOffArrayBlock));
        if (!ReshapeArray(value, true, kKindStringArray, ElementBlockSize(count, size, kStringArrayHeader),
                          kStringArrayHeader))
            return;
    } else if (!ReshapeArray(value, false, kKindTextArray, ElementBlockSize(count, kTextElementSize, 0), 0)) {
        return;
    }
    SetArrayHead(value, count);
}

void AppendTextArrayArgumentChars(const uint8_t* chars, int32_t length) {
    length = std::clamp<int32_t>(length, 0, kMaxOutputTextLength);
    taskuser* record = Process();
    if (!record || MemoryErrorRecorded() || ErrorPending()) return;
    LangValue& array = record->argumentValue;
    const Handle block = array.HandleAt(kOffArrayBlock);
    if (!IsTextOrStringArray(array.Kind()) || !block) return;
    const int32_t count = array.I32(kOffArrayCount);
    if (array.Kind() == kKindTextArray) {
        const int32_t size = ElementBlockSize(count + 1, kTextElementSize, 0);
        const Handle text = NewTextBlock(chars, length);
        if ((length > 0 && !text) || size < 0) {
            if (text) mac::DisposeHandle(text);
            RecordMemoryError();
            return;
        }
        SetHandleSizeNoReserve(block, size);
        if (mac::GetHandleSize(block) != size) {
            if (text) mac::DisposeHandle(text);
            RecordMemoryError();
            return;
        }
        uint8_t* element = mac::HandleData(block) + int64_t(count + 1) * kTextElementSize;
        const uint16_t stored = text ? uint16_t(length) : uint16_t(0);
        std::memcpy(element, &stored, 2);
        std::memcpy(element + 2, &text, 4);
    } else {
        const int32_t elementSize = DeclaredElementSize(block);
        const int32_t size = ElementBlockSize(count + 1, elementSize, kStringArrayHeader);
        if (size < 0) {
            RecordMemoryError();
            return;
        }
        SetHandleSizeNoReserve(block, size);
        if (mac::GetHandleSize(block) != size) {
            RecordMemoryError();
            return;
        }
        uint8_t* element = mac::HandleData(block) + kStringArrayHeader + int64_t(count + 1) * elementSize;
        uint8_t cut[kPascalBufferSize];
        cut[0] = uint8_t(std::min<int32_t>(length, kPascalBufferSize - 1));
        std::memcpy(cut + 1, chars, cut[0]);
        TruncateValueString(cut, uint8_t(std::clamp(elementSize - 1, 0, kMaxStringCapacity)));
        std::memset(element, 0, size_t(elementSize));
        std::memcpy(element, cut, size_t(cut[0]) + 1);
    }
    array.SetI32(kOffArrayCount, count + 1);
}

void AppendTextArrayArgumentElement(const uint8_t* pascal) { AppendTextArrayArgumentChars(pascal + 1, pascal[0]); }

void SetTextArrayArgumentElement(int32_t index, const uint8_t* pascal) {
    taskuser* record = Process();
    if (!record || ErrorPending() || pascal[0] == 0) return;
    LangValue& array = record->argumentValue;
    if (!IsTextOrStringArray(array.Kind()) || !TextArrayElement(array, index)) return;
    if (array.Kind() == kKindStringArray) {
        const int32_t elementSize = DeclaredElementSize(array.HandleAt(kOffArrayBlock));
        uint8_t cut[kPascalBufferSize];
        std::memcpy(cut, pascal, size_t(pascal[0]) + 1);
        TruncateValueString(cut, uint8_t(std::clamp(elementSize - 1, 0, kMaxStringCapacity)));
        std::memcpy(TextArrayElement(array, index), cut, size_t(cut[0]) + 1);
        return;
    }
    const Handle text = NewTextBlock(pascal + 1, pascal[0]);
    if (!text) return;
    uint8_t* element = TextArrayElement(array, index);
    Handle previous = 0;
    std::memcpy(&previous, element + 2, 4);
    // The array owns its element handles: one already there would be lost.
    if (previous) mac::DisposeHandle(previous);
    element = TextArrayElement(array, index);
    const uint16_t length = pascal[0];
    std::memcpy(element, &length, 2);
    std::memcpy(element + 2, &text, 4);
}

void CommitTextArrayArgument(const CommandCall& call, int16_t n) {
    taskuser* record = Process();
    if (!record) return;
    LangValue& value = record->argumentValue;
    const LangValue* a = DesignatorArgument(call, n);
    if (!a) {
        ClearValue(value);
        value.MakeUndefined();
        return;
    }
    const uint16_t memoryError = LastToolboxError();
    if (memoryError != 0) {
        // The variable's former content went with the prepare: it is left
        // undefined rather than holding blocks that are gone.
        ClearValue(value);
        value.MakeUndefined();
        WriteDesignated(*a, value);
        ReportActionError(kActionMemory, int16_t(memoryError));
        return;
    }
    WriteDesignated(*a, value);
}

// --- Number-array output -------------------------------------------------------

int32_t GetNumberArrayArgumentCount(const CommandCall& call, int16_t n, LangValue* value) {
    const LangValue* a = DesignatorArgument(call, n);
    if (!a || !Process()) return -1;
    LangValue local = UndefinedValue();
    LangValue& read = value ? *value : local;
    const VariableRef ref = ReadDesignated(*a, read);
    if (NumberElementSize(read.Kind()) != 0) return read.I32(kOffArrayCount);
    ReleaseValueFromRef(ref, read);
    return -1;
}

bool PrepareNumberArrayArgument(const CommandCall& call, int16_t n, int32_t count, LangValue& value) {
    const LangValue* a = DesignatorArgument(call, n);
    if (!a) {
        RaiseErrorInCommand(kErrorNotAVariable);
        return true;
    }
    if (!Process()) return true;
    value.MakeUndefined();
    ReadDesignated(*a, value);
    if (NumberElementSize(value.Kind()) == 0 && CompiledCodeLoaded() && !MaterializeDeclaredArray(value))
        RaiseErrorInCommand(kErrCompiledArrayChange);
    if (ErrorPending()) return true;
    count = std::max(count, 0);
    const int32_t elementSize = NumberElementSize(value.Kind());
    const bool keep = elementSize != 0 && value.HandleAt(kOffArrayBlock) != 0;
    const uint8_t kind = keep ? value.Kind() : uint8_t(kKindRealArray);
    if (!ReshapeArray(value, keep, kind, ElementBlockSize(count, keep ? elementSize : 8, 0), 0)) return true;
    SetArrayHead(value, count);
    return ErrorPending();
}

int32_t GetNumberArrayElementAsLong(const LangValue& value, int32_t index) {
    const uint8_t* element = NumberArrayElement(value, index);
    if (!element) return 0;
    switch (value.Kind()) {
        case kKindLongintArray: {
            int32_t v;
            std::memcpy(&v, element, 4);
            return v;
        }
        case kKindIntegerArray: {
            int16_t v;
            std::memcpy(&v, element, 2);
            return v;
        }
        default: {
            double d;
            std::memcpy(&d, element, 8);
            return RoundToLong(d);
        }
    }
}

void SetNumberArrayElement(LangValue& value, int32_t index, int32_t number) {
    uint8_t* element = NumberArrayElement(value, index);
    if (!element) return;
    switch (value.Kind()) {
        case kKindLongintArray: std::memcpy(element, &number, 4); break;
        case kKindIntegerArray: {
            const int16_t v = int16_t(number);
            std::memcpy(element, &v, 2);
            break;
        }
        default: {
            const double d = number;
            std::memcpy(element, &d, 8);
            break;
        }
    }
}

void CommitNumberArrayArgument(const CommandCall& call, int16_t n, LangValue& value) {
    const LangValue* a = DesignatorArgument(call, n);
    if (!a || !Process()) return;
    WriteDesignated(*a, value);
}

// --- Status --------------------------------------------------------------------

void SetOK(bool ok) {
    taskuser* record = Process();
    if (!record) return;
    SetProcessStatusWord(record, ok ? 1 : 0);
    UpdateOKVariable();
}

void SetDocumentVariable(const uint8_t* pascal) {
    if (!Process()) return;
    LangValue value = UndefinedValue();
    GetVariable(kScopeProcess, kDocumentName, &value, 0);
    if (value.Kind() != kKindString) {
        ClearValue(value);
        value.MakeUndefined();
    }
    SetValueToText(pascal, value);
    SetVariable(kScopeProcess, kDocumentName, &value, 0);
}

}  // namespace lang
