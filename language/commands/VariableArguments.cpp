// Variable arguments of the command bodies.
#include "language/commands/VariableArguments.h"

#include <algorithm>
#include <span>

#include "language/tokens/TokenizedCode.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"

namespace lang {

// Turns a designator argument into a value that a command body can read and write back. A $n
// parameter goes through MethodParameter to the slot handed out by the installed source; anything
// else becomes a VariableRef, read at construction and written through the same reference.
// VariableArgument holds the working value and settles at destruction what has to be freed. The
// two sources are shared by all callers and must be installed first: without a parameter source a
// $n reads as undefined and Write answers false.
VariableRef RefFromDesignator(const LangValue& a) {
    VariableRef ref;
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(a.bytes, kPointerRecordSize), ref);
    return ref;
}

namespace {
MethodParameterSource gParameters;
CompiledContextSource gCompiledContexts;
}  // namespace

void SetMethodParameterSource(const MethodParameterSource& source) { gParameters = source; }
const MethodParameterSource& GetMethodParameterSource() { return gParameters; }

int16_t MethodParameterCount() {
    const auto count = CompiledCodeLoaded() ? gParameters.compiledCount : gParameters.count;
    const int16_t n = count ? count() : int16_t(0);
    return n < 0 ? int16_t(0) : n;
}

LangValue* MethodParameter(int32_t n) {
    const auto parameter = CompiledCodeLoaded() ? gParameters.compiledParameter : gParameters.parameter;
    // The upper bound is inclusive and 0 passes too: with two parameters received, 0, 1 and 2
    // reach the source while 3 gives null.
    if (n < 0 || n > MethodParameterCount() || !parameter) return nullptr;
    return parameter(n);
}

void SetCompiledContextSource(const CompiledContextSource& source) { gCompiledContexts = source; }
const CompiledContextSource& GetCompiledContextSource() { return gCompiledContexts; }

// $n comes in one form whether compiled code runs or not.
bool IsParameterDesignator(const LangValue& a, int32_t* n) {
    if (a.Flags() == 0 || a.Kind() != tkParameter) return false;
    if (n) *n = a.I16(kOffPayload);
    return true;
}

VariableArgument::VariableArgument(const LangValue& designator) {
    int32_t n = 0;
    if (IsParameterDesignator(designator, &n)) {
        fIsParameter = true;
        fParameter = MethodParameter(n);
        if (fParameter)
            fValue = *fParameter;
        else
            fValue.MakeUndefined();
        return;
    }
    fRef = RefFromDesignator(designator);
    SetPendingFromRef(fRef);
    // The read makes the value undefined before anything else.
    ReadVariableByRef(fRef, fValue, fRef.frameKey);
}

VariableArgument::~VariableArgument() {
    if (fIsParameter) return;  // the value is the parameter's own
    // An element copy is ours to free; a whole variable's value is its own.
    if (!fWritten)
        ReleaseValueFromRef(fRef, fValue);
    else if (IsElement())
        ClearValue(fValue);
}

bool VariableArgument::Write() {
    if (fIsParameter) {
        if (!fParameter) return false;
        *fParameter = fValue;
        fWritten = true;
        return true;
    }
    SetPendingFromRef(fRef);
    fWritten = WriteVariableByRef(fRef, fValue, fRef.frameKey);
    return fWritten;
}

void RaiseBodyError(int16_t code) {
    const int32_t method = CompiledCodeLoaded() ? 0 : RunningMethodRef();
    RaiseRuntimeError(code, 0, method, -1, nullptr, 0);
}

bool ReadTextArrayArgument(const CommandCall& call, int32_t n, std::vector<std::string>& out) {
    out.clear();
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return false;
    VariableArgument array(*a);
    const uint8_t kind = array.Value().Kind();
    if (kind != kKindTextArray && kind != kKindStringArray) return false;
    // A negative size counts as an empty array, which still answers true with nothing in out.
    const int32_t count = std::max(GetArrayValueSize(array.Value()), 0);
    for (int32_t i = 1; i <= count; ++i) {
        // The element comes as a Pascal string: text[0] is the length, and 255 characters plus
        // that byte fill the buffer exactly.
        uint8_t text[256] = {};
        GetArrayElementText(array.Value(), i, text, 255);
        out.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return true;
}

}  // namespace lang
