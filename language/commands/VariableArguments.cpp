// Variable arguments of the command bodies.
#include "language/commands/VariableArguments.h"

#include <span>

#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"

namespace lang {

bool IsVariableDesignator(const LangValue& a) {
    if (CompiledCodeLoaded()) return a.Kind() == kKindLongint && a.Flags() == 1;
    return a.Flags() != 0 && a.Kind() != kKindAlpha && a.Kind() != kKindReference;
}

int32_t OperatorCodeOf(const LangValue& a) {
    if (a.Flags() == 0 || a.Kind() != kKindAlpha) return -1;
    return a.U16(kOffPayload);
}

VariableRef RefFromDesignator(const LangValue& a) {
    VariableRef ref;
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(a.bytes, kPointerRecordSize), ref);
    return ref;
}

VariableArgument::VariableArgument(const LangValue& designator)
    : fRef(RefFromDesignator(designator)), fValue(UndefinedValue()) {
    SetPendingFromRef(fRef);
    ReadVariableByRef(fRef, fValue, fRef.frameKey);
}

VariableArgument::~VariableArgument() {
    // An element copy is ours to free; a whole variable's value is its own.
    if (!fWritten)
        ReleaseValueFromRef(fRef, fValue);
    else if (IsElement())
        ClearValue(fValue);
}

bool VariableArgument::Write() {
    SetPendingFromRef(fRef);
    fWritten = WriteVariableByRef(fRef, fValue, fRef.frameKey);
    return fWritten;
}

void RaiseBodyError(int16_t code) {
    const int32_t method = CompiledCodeLoaded() ? 0 : RunningMethodRef();
    RaiseRuntimeError(code, 0, method, -1, nullptr, 0);
}

}  // namespace lang
