// What the bodies that work on variables share: telling a variable
// designator from a value or an operator, the reference it names, and the
// run-time error of a command body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/values/CommandArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "language/values/VariableRefs.h"

namespace lang {

// Operator codes an argument may carry in place of a value.
inline constexpr uint8_t kOperatorStar = 3;
inline constexpr uint8_t kOperatorLess = 4;
inline constexpr uint8_t kOperatorGreater = 5;

// The operator an argument carries (designator flag, kind 0), -1 for none.
// Inlined: the data commands ask it of their arguments at every call.
inline int32_t OperatorCodeOf(const LangValue& argument) {
    if (argument.Flags() == 0 || argument.Kind() != kKindAlpha) return -1;
    return argument.U16(kOffPayload);
}
VariableRef RefFromDesignator(const LangValue& argument);

// The running method's parameters (installed from above): how many it
// received (0 for none) and the slot of $n, null outside 0 to that number;
// from the dispatcher's frame, or from the running compiled method's call
// while compiled code is loaded.
struct MethodParameterSource {
    int16_t (*count)() = nullptr;
    LangValue* (*parameter)(int32_t n) = nullptr;
    int16_t (*compiledCount)() = nullptr;
    LangValue* (*compiledParameter)(int32_t n) = nullptr;
};
void SetMethodParameterSource(const MethodParameterSource& source);
const MethodParameterSource& GetMethodParameterSource();
int16_t MethodParameterCount();
LangValue* MethodParameter(int32_t n);
// The argument designates the parameter $n; n receives its number.
bool IsParameterDesignator(const LangValue& argument, int32_t* n);

// A variable read for one body and written back at most once: the value is
// the variable's own (whole variables and parameters) or an owned copy
// (elements). A parameter the method did not receive reads as undefined
// and is never written.
class VariableArgument {
public:
    explicit VariableArgument(const LangValue& designator);
    ~VariableArgument();
    VariableArgument(const VariableArgument&) = delete;
    VariableArgument& operator=(const VariableArgument&) = delete;

    LangValue& Value() { return fValue; }
    VariableRef& Ref() { return fRef; }
    bool IsElement() const { return fRef.index != kWholeVariable; }
    bool IsParameter() const { return fIsParameter; }
    // Writes the value back; the variable owns it afterwards.
    bool Write();

private:
    VariableRef fRef;
    LangValue fValue;
    LangValue* fParameter = nullptr;
    bool fIsParameter = false;
    bool fWritten = false;
};

// The elements of the text or string array argument n names (each at most
// 255 characters); false, and nothing read, when it names no such array.
bool ReadTextArrayArgument(const CommandCall& call, int32_t n, std::vector<std::string>& out);

// The compiled code's contexts of the processes (installed from above while
// compiled code is loaded): a process's context, 0 when it has none, and
// the context the current process's compiled variables are reached through
// for a span (0 gives it back its own).
struct CompiledContextSource {
    uint32_t (*contextOf)(int16_t process) = nullptr;
    void (*borrow)(uint32_t context) = nullptr;
};
void SetCompiledContextSource(const CompiledContextSource& source);
const CompiledContextSource& GetCompiledContextSource();

// The run-time error of the running command, placed in its method when
// interpreted code runs.
void RaiseBodyError(int16_t code);

}  // namespace lang
