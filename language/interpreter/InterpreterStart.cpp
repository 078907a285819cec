// Start-up and reset of the interpreter, and the installed value operators.
#include "language/interpreter/InterpreterStart.h"

#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/Constants.h"
#include "language/interpreter/ErrorMethod.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/interpreter/ValueOperators.h"

namespace lang {

namespace {

ValueOperators gOperators;

void ReadFieldOperation(CommandCall&, InternalOperationRecord* r) {
    if (r == nullptr || r->a == nullptr || r->b == nullptr) return;
    const bool saved = KeepKindSwitch();
    SetKeepKindSwitch(true);
    ReadFieldByReference(*r->a, *r->b, 0);
    SetKeepKindSwitch(saved);
}

void AssignFieldOperation(CommandCall&, InternalOperationRecord* r) {
    if (r == nullptr || r->a == nullptr || r->b == nullptr) return;
    AssignValueToField(*r->a, *r->b, 0);
}

void OperatorOperation(CommandCall& call, InternalOperationRecord* r) {
    if (r == nullptr || r->a == nullptr || r->b == nullptr || call.result == nullptr) return;
    ApplyOperator(*r->a, *r->b, r->c, *call.result, false);
}

}  // namespace

void SetValueOperators(const ValueOperators& operators) { gOperators = operators; }

uint16_t ApplyOperator(const LangValue& left, LangValue& right, uint8_t op, LangValue& out, bool negateRight) {
    if (gOperators.apply) return gOperators.apply(left, right, op, out, negateRight);
    out.MakeUndefined();
    return uint16_t(kErrOperatorKinds);
}

void StartInterpreter() {
    InstallInternalOperation(2049, ReadFieldOperation);
    InstallInternalOperation(2050, AssignFieldOperation);
    InstallInternalOperation(2060, OperatorOperation);
    DispatcherServices services = GetDispatcherServices();
    services.callErrorHandler = RunProcessErrorMethod;
    SetDispatcherServices(services);
    ConstantListHooks constants = GetConstantListHooks();
    constants.newTable = NewLanguageConstantsTable;
    SetConstantListHooks(constants);
}

void ResetInterpreter() {
    ResetCallStorage();
    SetInterpreterHooks({});
    SetDebuggerHooks({});
    SetRecordAccess(nullptr);
    SetKeepKindSwitch(false);
    gOperators = ValueOperators{};
    if (GetConstantListHooks().newTable == NewLanguageConstantsTable) {
        ReleaseConstantsTable();
        ConstantListHooks constants = GetConstantListHooks();
        constants.newTable = nullptr;
        SetConstantListHooks(constants);
    }
}

}  // namespace lang
