// The interpreter's calls of compiled code (see CompiledCalls.h).
#include "server/CompiledCalls.h"

#include "language/compiled/CompiledRuntime.h"
#include "language/interpreter/Interpreter.h"

namespace shell {

namespace {

const lang::LangValue* RunCompiledCode(uint32_t entry, uint32_t header) {
    compiled::CompiledCallBlock& call = compiled::CallBlock();
    call.value = entry;
    call.nameOrPointer = header;
    compiled::CallCompiled(compiled::kSelCallAtFrame);
    // The runtime answers no result of its own: it refuses to run machine code.
    return nullptr;
}

void CallCompiledMethod(int16_t methodNumber, int16_t parameterCount, Handle parameters) {
    compiled::CompiledCallBlock& call = compiled::CallBlock();
    call.methodNumber = uint16_t(methodNumber);
    const bool withParameters = parameterCount >= 0 && parameters != 0;
    call.parameterCount = withParameters ? uint16_t(parameterCount) : 0;
    call.parameterArray = withParameters ? uint32_t(parameters) : 0;
    compiled::CallCompiled(withParameters ? compiled::kSelRunWithParameters : compiled::kSelRunMethod);
}

}  // namespace

void InstallCompiledCalls() {
    lang::InterpreterHooks hooks = lang::GetInterpreterHooks();
    hooks.runCompiledCode = RunCompiledCode;
    hooks.callCompiledMethod = CallCompiledMethod;
    lang::SetInterpreterHooks(hooks);
}

}  // namespace shell
