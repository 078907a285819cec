// The command-argument accessors and command 635.
#include "language/compiled/ArgumentAccessors.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VariableRefs.h"

namespace compiled {
namespace {

// The hooks start out null, so the code here tests a hook before calling it. Without them a local
// or a field cannot be reached, while a missing typeChangeGuard just means that no change of kind
// is refused.
ArgumentHooks gArgumentHooks;

// The slot number's sign is dropped, so 4 and -4 name the same slot. Widening to 32 bits before
// abs keeps -32768 representable. The result is the live slot, not a copy.
LangValue* LocalSlot(const LangValue& argument) {
    if (!gArgumentHooks.localSlot) return nullptr;
    return gArgumentHooks.localSlot(std::abs(int32_t(argument.I16(2))));
}

// The argument's leading bytes are read as a variable designator, so callers rule out fields and
// locals before they come here.
lang::VariableRef RefOf(const LangValue& argument) {
    lang::VariableRef ref;
    lang::MakeVariableRef(std::span<const uint8_t, lang::kPointerRecordSize>(argument.bytes, lang::kPointerRecordSize),
                          ref);
    return ref;
}

// A local is changed in a work copy (its handles shared) and copied back;
// any other variable goes through the reference's writer.
template <typename Local, typename Other>
void SetArgument(CommandCall& call, int16_t n, Local local, Other other) {
    // A missing argument or a field reference is left alone without an error. Setters built on
    // this template therefore never write a field; SetArgumentHandleValue does that itself.
    const LangValue* argument = lang::CommandArgument(call, n);
    if (!argument || argument->Kind() == kArgumentField) return;
    if (argument->Kind() == kArgumentLocal) {
        LangValue* slot = LocalSlot(*argument);
        if (!slot) return;
        // The setter may free handles that this copy shares with the slot. Writing the copy back
        // is what keeps the slot from holding a freed handle.
        LangValue work = *slot;
        local(work);
        *slot = work;
        return;
    }
    lang::VariableRef ref = RefOf(*argument);
    other(ref);
}

// The local becomes another kind: what it owned is freed first.
void Reset(LangValue& work) { lang::ClearValue(work); }

uint8_t ArrayKindFor(uint8_t kind) { return kind == 10 ? lang::kKindPictureArray : lang::kKindBlobArray; }
// A field's type number differs from its value kind: a picture is kind 10 but field type 3, while
// a BLOB is 30 in both.
uint8_t FieldTypeFor(uint8_t kind) { return kind == 10 ? 3 : 30; }

// The handle slot of element index of a picture or BLOB array; null outside 0..count.
uint8_t* HandleElement(const LangValue& array, int32_t index) {
    const Handle block = array.HandleAt(lang::kOffArrayBlock);
    const int32_t count = array.I32(lang::kOffArrayCount);
    // Element 0 exists beside 1..count, so an index equal to count is valid. The block must reach
    // the end of the slot: index 2 needs at least 12 bytes.
    if (!block || index < 0 || index > count || int64_t(index + 1) * 4 > mac::GetHandleSize(block)) return nullptr;
    return mac::HandleData(block) + int64_t(index) * 4;
}

// The old contents are cleared before the new handle goes in, and work then holds h itself, not a
// duplicate. A null h gives an empty value of the kind, with size 0.
void BecomeHandleValue(LangValue& work, Handle h, uint8_t kind) {
    lang::ClearValue(work);
    work.SetKind(kind);
    work.SetI32(lang::kOffBlockSize, h ? mac::GetHandleSize(h) : 0);
    work.SetHandleAt(lang::kOffBlockHandle, h);
}

}  // namespace

void SetArgumentHooks(const ArgumentHooks& hooks) { gArgumentHooks = hooks; }
const ArgumentHooks& GetArgumentHooks() { return gArgumentHooks; }

void SetArgumentText(CommandCall& call, int16_t n, const uint8_t* pascal) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            // A local that is already a string is not reset, so SetValueToText still finds its
            // kind and capacity. Other kinds are freed first.
            if (work.Kind() != lang::kKindString) Reset(work);
            lang::SetValueToText(pascal, work);
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToText(ref, pascal); });
}

void SetArgumentTextFromHandle(CommandCall& call, int16_t n, Handle text) {
    // The caller's own handle is shortened here, even if the argument later turns out to be
    // missing. The limit also lets the length fit the signed 16-bit field below.
    if (text && mac::GetHandleSize(text) > kMaxArgumentTextHandle) mac::SetHandleSize(text, kMaxArgumentTextHandle);
    SetArgument(
        call, n,
        [&](LangValue& work) {
            Reset(work);
            work.SetKind(lang::kKindText);
            Handle copy = text;
            // HandToHand replaces the handle variable with a duplicate, so it is given a second
            // variable and text stays with the caller. If the copy fails, the local becomes an
            // empty text with a null handle.
            const bool copied = text && mac::HandToHand(&copy) == mac::noErr;
            work.SetI16(lang::kOffTextLength, copied ? int16_t(mac::GetHandleSize(copy)) : 0);
            work.SetHandleAt(lang::kOffTextHandle, copied ? copy : 0);
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToTextHandle(ref, text); });
}

void SetArgumentBoolean(CommandCall& call, int16_t n, uint8_t value) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            Reset(work);
            work.SetKind(lang::kKindBoolean);
            work.SetU8(lang::kOffPayload, value);
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToBoolean(ref, value); });
}

void SetArgumentReal(CommandCall& call, int16_t n, double value) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            Reset(work);
            lang::SetValueToReal(work, value);
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToReal(ref, value); });
}

void SetArgumentTime(CommandCall& call, int16_t n, uint32_t seconds) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            Reset(work);
            work.SetKind(lang::kKindTime);
            work.SetU32(lang::kOffPayload, seconds);
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToTime(ref, seconds); });
}

void SetArgumentDate(CommandCall& call, int16_t n, uint32_t dayMonth, uint16_t year) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            Reset(work);
            work.SetKind(lang::kKindDate);
            // The packed word is stored whole in a local, but split for a variable, low half
            // first: 0x000C0019 is passed on as 25 and then 12.
            work.SetU32(lang::kOffDateDay, dayMonth);
            work.SetU16(lang::kOffDateYear, year);
        },
        [&](lang::VariableRef& ref) {
            lang::SetVariableByRefToDate(ref, uint16_t(dayMonth), uint16_t(dayMonth >> 16), year);
        });
}

void SetArgumentNumber(CommandCall& call, int16_t n, int32_t value) {
    SetArgument(
        call, n,
        [&](LangValue& work) {
            // Only the payload changes here, so a longint local keeps its type. An integer local
            // does not take this path and becomes a real.
            if (work.Kind() == lang::kKindLongint) {
                work.SetI32(lang::kOffPayload, value);
                return;
            }
            Reset(work);
            lang::SetValueToReal(work, double(value));
        },
        [&](lang::VariableRef& ref) { lang::SetVariableByRefToNumber(ref, value); });
}

void SetArgumentHandleValue(CommandCall& call, int16_t n, Handle h, uint8_t kind) {
    // This function owns h from the call on, so a refusal disposes it before raising the error.
    // The flag picks whether the error is raised for the command or for the method.
    auto refuse = [h](int16_t code, bool inCommand) {
        if (h) mac::DisposeHandle(h);
        if (inCommand)
            lang::RaiseErrorInCommand(code);
        else
            lang::RaiseErrorInMethod(code);
    };
    const LangValue* argument = lang::CommandArgument(call, n);
    if (!argument) return refuse(0, true);
    if (argument->Kind() == kArgumentField) {
        uint8_t type = 0;
        LangValue field = lang::UndefinedValue();
        // resolveField must run first: it fills the scratch words of the call that readField and
        // writeField work from.
        if (!gArgumentHooks.resolveField || !gArgumentHooks.resolveField(call, *argument, &type) ||
            type != FieldTypeFor(kind))
            return refuse(kErrWrongHandleType, true);
        if (!gArgumentHooks.readField || !gArgumentHooks.readField(call, field) || !gArgumentHooks.writeField)
            return refuse(kErrWrongHandleType, true);
        // The current value is read only to find the handle being replaced. It is freed unless the
        // caller passed that same handle back, which must survive.
        const Handle old = field.HandleAt(lang::kOffBlockHandle);
        if (old && old != h) mac::DisposeHandle(old);
        field.SetKind(kind);
        field.SetI32(lang::kOffBlockSize, h ? mac::GetHandleSize(h) : 0);
        field.SetHandleAt(lang::kOffBlockHandle, h);
        gArgumentHooks.writeField(call, field);
        return;
    }
    LangValue* slot = nullptr;
    lang::VariableRef ref;
    LangValue work = lang::UndefinedValue();
    int32_t index = lang::kWholeVariable;
    if (argument->Kind() == kArgumentLocal) {
        slot = LocalSlot(*argument);
        // A missing local raises no error, but the handle still has to be freed because nobody
        // else will.
        if (!slot) {
            if (h) mac::DisposeHandle(h);
            return;
        }
        work = *slot;
    } else {
        ref = RefOf(*argument);
        index = ref.index;
        // The index is taken out of the reference so that the whole array is fetched; the
        // element's slot is then found inside its block.
        ref.index = lang::kWholeVariable;
        lang::GetVariableByRef(ref, work);
    }
    if (index != lang::kWholeVariable && work.Kind() == ArrayKindFor(kind)) {
        uint8_t* element = HandleElement(work, index);
        if (!element) return refuse(lang::kErrIndexOutOfRange, false);
        Handle old = 0;
        std::memcpy(&old, element, 4);
        // Storing the handle that the element already holds must not free it. The element is
        // changed inside the block, and this path returns without writing the variable back.
        if (old && old != h) mac::DisposeHandle(old);
        std::memcpy(element, &h, 4);
        return;
    }
    // The guard is asked only when a value of another kind would be replaced. An undefined
    // variable, or one already of this kind, passes without it.
    if (work.Kind() != kind && work.Kind() != lang::kKindUndefined && gArgumentHooks.typeChangeGuard &&
        gArgumentHooks.typeChangeGuard())
        return refuse(kErrWrongHandleType, true);
    BecomeHandleValue(work, h, kind);
    // If the variable cannot be written, work still holds the handle, and clearing it is what
    // frees it.
    if (slot)
        *slot = work;
    else if (!lang::SetVariableByRef(ref, work))
        lang::ClearValue(work);
}

Handle GetArgumentHandle(CommandCall& call, int16_t n, uint8_t kind, LangValue& value) {
    // Starting from undefined means that a return of 0 for a missing argument or local leaves
    // nothing stale in value.
    value.MakeUndefined();
    const LangValue* argument = lang::CommandArgument(call, n);
    if (!argument) return 0;
    if (argument->Kind() == kArgumentField) {
        uint8_t type = 0;
        if (!gArgumentHooks.resolveField || !gArgumentHooks.resolveField(call, *argument, &type) ||
            type != FieldTypeFor(kind) || !gArgumentHooks.readField || !gArgumentHooks.readField(call, value))
            return 0;
        return value.HandleAt(lang::kOffBlockHandle);
    }
    int32_t index = lang::kWholeVariable;
    if (argument->Kind() == kArgumentLocal) {
        const LangValue* slot = LocalSlot(*argument);
        if (!slot) return 0;
        // This copy shares the slot's handle, so the handle returned for a local still belongs to
        // that local.
        value = *slot;
    } else {
        lang::VariableRef ref = RefOf(*argument);
        index = ref.index;
        ref.index = lang::kWholeVariable;
        lang::GetVariableByRef(ref, value);
    }
    if (index != lang::kWholeVariable) {
        const uint8_t k = value.Kind();
        if ((k >= lang::kKindArray2D && k <= lang::kKindTextArray) || k == lang::kKindStringArray ||
            k == lang::kKindBooleanArray || k == lang::kKindInt64Array || k == lang::kKindTimeArray) {
            // The value record becomes the element; it holds no handle of this kind.
            lang::LangValue element = lang::UndefinedValue();
            lang::GetArrayElement(value, index, lang::kWholeVariable, false, element);
            value = element;
            return 0;
        }
        // An array of the wrong handle kind answers 0 quietly; only an index outside a matching
        // array raises an error.
        if (k != ArrayKindFor(kind)) return 0;
        const uint8_t* element = HandleElement(value, index);
        if (!element) {
            lang::RaiseErrorInMethod(lang::kErrIndexOutOfRange);
            return 0;
        }
        Handle h = 0;
        std::memcpy(&h, element, 4);
        // This is the handle stored in the array itself, not a duplicate, so the caller must not
        // dispose it.
        return h;
    }
    return value.Kind() == kind ? value.HandleAt(lang::kOffBlockHandle) : 0;
}

uint8_t GetArgumentType(CommandCall& call, int16_t n) {
    const LangValue* argument = lang::CommandArgument(call, n);
    if (!argument) return lang::kKindUndefined;
    if (argument->Kind() == kArgumentField) {
        uint8_t type = lang::kKindUndefined;
        if (!gArgumentHooks.resolveField || !gArgumentHooks.resolveField(call, *argument, &type))
            return lang::kKindUndefined;
        // Fields answer with the field type and variables with the value kind, so a picture gives
        // 3 as a field but 10 as a variable.
        return type;
    }
    if (argument->Kind() == kArgumentLocal) {
        const LangValue* slot = LocalSlot(*argument);
        return slot ? slot->Kind() : uint8_t(lang::kKindUndefined);
    }
    lang::VariableRef ref = RefOf(*argument);
    LangValue value = lang::UndefinedValue();
    // The index stays in the reference, unlike in GetArgumentHandle, so the read asks for the
    // element and not for its array.
    lang::GetVariableByRef(ref, value);
    const uint8_t type = value.Kind();
    // The kind is taken before the release, because the value may not be used afterwards.
    lang::ReleaseValueFromRef(ref, value);
    return type;
}

void CopyVariablesToProcess(CommandCall& call) {
    if (call.argumentCount < 1) return;
    // The sign of the process number is ignored, so -3 and 3 mean the same process. A number that
    // names no living process ends the command without an error.
    const int16_t process = int16_t(std::abs(lang::GetLongParameter(call, 1)));
    if (process < 1 || process > GetProcessCount() || !IsProcessAlive(process)) return;
    taskuser* target = GetProcessRecordByNumber(process);
    if (!target) return;
    // A pair needs both its arguments. With four arguments, 2 and 3 are copied and the lone fourth
    // is ignored.
    for (int16_t i = 2; i + 1 <= call.argumentCount; i += 2) {
        const LangValue* to = lang::CommandArgument(call, i);
        const LangValue* from = lang::CommandArgument(call, int16_t(i + 1));
        // Only variable designators can be copied. A field or a local ends the loop, and the pairs
        // before it stay copied.
        if (to->Kind() != kArgumentDesignator || from->Kind() != kArgumentDesignator) break;
        lang::VariableRef source = RefOf(*from);
        LangValue read = lang::UndefinedValue();
        lang::GetVariableByRef(source, read);
        LangValue copy = lang::UndefinedValue();
        // The value is duplicated while the source process is current, so nothing borrowed from
        // its variables is carried across the switch.
        lang::DuplicateValue(read, copy);
        lang::ReleaseValueFromRef(source, read);
        // The target process's variables are current for the write.
        taskuser* running = CurrentProcessRecord();
        SetBorrowedContexts(true);
        SetCurrentProcessRecord(target);
        SetBorrowedProcessBlock(ProcessBlockOf(process));
        lang::VariableRef destination = RefOf(*to);
        lang::AssignValueByRef(destination, copy, true);
        // The context is restored in the reverse order of the switch. An exit added between the
        // two would leave this process running on the target's record and block.
        SetBorrowedProcessBlock(0);
        SetCurrentProcessRecord(running);
        SetBorrowedContexts(false);
        lang::ClearValue(copy);
    }
}

}  // namespace compiled
