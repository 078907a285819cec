// The runtime installed into the value layer while compiled code is loaded.
#include "language/compiled/CompiledHooks.h"

#include <cstring>

#include "language/compiled/CompiledRuntime.h"
#include "language/compiled/CompiledVariables.h"
#include "language/values/NameComparison.h"
#include "language/values/PointerRelocation.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableBinding.h"
#include "language/values/VariableRefs.h"

namespace compiled {
namespace {

uint32_t HeaderBase() { return HeaderAddress(); }
uint32_t ProcessBase() { return CurrentProcessBlock(); }

int32_t GetByName(lang::CompiledContextAddress block, uint8_t scope, const uint8_t* name, lang::LangValue* value) {
    if (!ResolveCompiledVariable(name, scope, block)) return -1;
    return GetCompiledVariable(scope, name, block, value, nullptr, nullptr) ? 1 : 0;
}

int32_t SetByName(lang::CompiledContextAddress block, uint8_t scope, const uint8_t* name,
                  const lang::LangValue* value) {
    if (!value || !ResolveCompiledVariable(name, scope, block)) return -1;
    return SetCompiledVariableByName(scope, name, block, *value, nullptr, nullptr) ? 1 : 0;
}

int32_t AssignByName(lang::CompiledContextAddress block, uint8_t scope, const uint8_t* name,
                     const lang::LangValue* value, bool convertMode) {
    if (!value || !ResolveCompiledVariable(name, scope, block)) return -1;
    bool converted = false;
    AssignCompiledVariable(scope, name, block, *value, convertMode, 1, nullptr, nullptr, &converted);
    return converted ? 1 : 0;
}

lang::CompiledContextAddress ContextPointer(int16_t process) { return ProcessBlockOf(process); }
void ClearHookArgument() { CallBlock().value = 0; }

int32_t FindForBinding(int16_t request, const uint8_t* name, uint32_t* address) {
    uint8_t copy[256];
    std::memcpy(copy, name, size_t(name[0]) + 1);
    CallCompiled(request, copy);
    *address = CallBlock().value;
    return CallBlock().value != 0 ? 1 : 0;
}

bool VariableName(uint8_t code, uint32_t number, uint8_t* out81) {
    uint32_t address = number;
    if (code == 1)
        address += HeaderAddress();
    else if (code == 7)
        address += CurrentProcessBlock();
    else if (code != 3 && code != 5)
        return false;
    uint8_t name[256] = {};
    CallBlock().value = address;
    CallCompiled(kSelVariableName, name);
    if (CallBlock().foundScope == kScopeNotFound) return false;
    std::memcpy(out81, name, size_t(name[0] > 80 ? 80 : name[0]) + 1);
    out81[0] = name[0] > 80 ? 80 : name[0];
    return true;
}

bool CompiledPlace(uint8_t* nameOut, int32_t* numberOut) {
    uint8_t name[256] = {};
    CallCompiled(kSelCurrentMethod, name);
    const uint8_t n = name[0] > 31 ? 31 : name[0];
    nameOut[0] = n;
    std::memcpy(nameOut + 1, name + 1, n);
    *numberOut = int32_t(CallBlock().value);
    return n != 0;
}

}  // namespace

void InstallValueHooks() {
    lang::VariableHooks variables = lang::GetVariableHooks();
    variables.getCompiledVariable = GetByName;
    variables.setCompiledVariableByName = SetByName;
    variables.assignCompiledVariable = AssignByName;
    variables.processContextPointer = ContextPointer;
    variables.clearCompiledHookArgument = ClearHookArgument;
    lang::SetVariableHooks(variables);
    lang::SetVariableBindingHooks({FindForBinding, HeaderBase, ProcessBase});
    lang::SetNameAddressBases({HeaderBase, ProcessBase});
    lang::SetVariableNameHooks({VariableName});
    lang::RuntimeErrorPresenter presenter = lang::GetRuntimeErrorPresenter();
    presenter.compiledPlace = CompiledPlace;
    lang::SetRuntimeErrorPresenter(presenter);
    lang::SetPointerRelocationSwitch(true);
    RefreshProcessBases();
    lang::SetCompiledCodeLoaded(true);
}

void RemoveValueHooks() {
    lang::VariableHooks variables = lang::GetVariableHooks();
    variables.getCompiledVariable = nullptr;
    variables.setCompiledVariableByName = nullptr;
    variables.assignCompiledVariable = nullptr;
    variables.processContextPointer = nullptr;
    variables.clearCompiledHookArgument = nullptr;
    lang::SetVariableHooks(variables);
    lang::SetVariableBindingHooks(lang::VariableBindingHooks{});
    lang::SetNameAddressBases(lang::NameAddressBases{});
    lang::SetVariableNameHooks(lang::VariableNameHooks{});
    lang::RuntimeErrorPresenter presenter = lang::GetRuntimeErrorPresenter();
    if (presenter.compiledPlace == CompiledPlace) {
        presenter.compiledPlace = nullptr;
        lang::SetRuntimeErrorPresenter(presenter);
    }
    lang::SetPointerRelocationSwitch(false);
    lang::SetPointerRelocationBases({});
    lang::SetCompiledCodeLoaded(false);
}

void RefreshProcessBases() {
    if (CodeLoaded()) lang::SetPointerRelocationBases({HeaderAddress(), CurrentProcessBlock()});
}

}  // namespace compiled
