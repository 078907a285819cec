// The compiled error routine and its least form of the messages.
#include "language/compiled/CompiledErrors.h"

#include <cstring>
#include <string_view>

#include "language/compiled/CompiledHooks.h"
#include "language/values/RuntimeErrors.h"

namespace compiled {
namespace {

CompiledErrorHooks gErrorHooks;

std::string_view BuiltInMessage(int16_t code) {
    switch (code) {
        case kErrIndexRange: return "An array index is out of range, or the array does not exist yet.";
        case kErrCheckFailed: return "A check of compiled code failed.";
        case kErrNilPointer: return "A nil pointer cannot be dereferenced.";
        case kErrBadParameter: return "A parameter does not fit the compiled method.";
        case kErrDivideByZero: return "Division by zero.";
        case kErrModuloByZero: return "Modulo by zero.";
        case kErrStringTruncated: return "A string is longer than its capacity and was cut.";
        case kErrCharIndex: return "A character index lies outside the string or text.";
        case kErrEmptyCharSource: return "A character of an empty string or text was asked for.";
        case kErrElementType: return "A value does not fit the array element.";
        case kErrPointerScope: return "This pointer cannot be dereferenced.";
        case kErrNotAnArray: return "An index was applied to something that is not an array.";
        case kErrCompiledNotRun: return "Compiled code does not run on this server; the method was not run.";
        case kErrSegmentMissing: return "The compiled code of a method is missing or damaged.";
        default: return "An error occurred in compiled code.";
    }
}

}  // namespace

void SetCompiledErrorHooks(const CompiledErrorHooks& hooks) { gErrorHooks = hooks; }
const CompiledErrorHooks& GetCompiledErrorHooks() { return gErrorHooks; }

void CompiledErrorMessage(int16_t code, uint8_t* out) {
    out[0] = 0;
    if (gErrorHooks.messageText) {
        gErrorHooks.messageText(code, out);
        return;
    }
    const std::string_view text = BuiltInMessage(code);
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

void ShowCompiledRuntimeError(int16_t code, const uint8_t* methodName, int32_t methodNumber) {
    // The first error of a process stands until it is handled.
    if (code >= 0 && lang::PendingRuntimeError() == 0)
        lang::SetPendingRuntimeError(lang::StoredErrorCode(int16_t(kCompiledErrorBase - code)));
    if (!gErrorHooks.show) return;
    uint8_t message[256];
    CompiledErrorMessage(code, message);
    gErrorHooks.show(code, methodName, methodNumber, message);
}

void RaiseCompiledError(int16_t code) {
    uint8_t name[256];
    uint32_t number = 0;
    // The name's flag bit is not part of it (RunningMethodName leaves it out).
    const bool named = RunningMethodName(name, &number);
    ShowCompiledRuntimeError(code, named ? name : nullptr, int32_t(number));
}

}  // namespace compiled
