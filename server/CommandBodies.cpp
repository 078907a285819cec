// The command bodies of the value commands and the array commands, joined
// to the dispatcher's table (see CommandBodies.h). The value bodies read
// the number they were called by, so one adapter serves them all.
#include "server/CommandBodies.h"

#include <array>
#include <span>

#include "language/commands/ArrayCommands.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/DateTimeCommands.h"
#include "language/commands/DeclarationCommands.h"
#include "language/commands/FontCommands.h"
#include "language/commands/NumericCommands.h"
#include "language/commands/OperatorCommands.h"
#include "language/commands/PointerCommands.h"
#include "language/commands/TextCommands.h"
#include "language/dispatch/CommandTable.h"
#include "language/values/RuntimeErrors.h"

namespace shell {
namespace {

using ValueBody = void (*)(lang::CommandCall&);

std::array<ValueBody, lang::kCommandCount + 1>& ValueBodies() {
    static std::array<ValueBody, lang::kCommandCount + 1> bodies{};
    return bodies;
}

// A number of the group without a body of its own is no command yet (67).
void CallValueBody(lang::CommandCall& call, std::span<const int32_t>) {
    const int32_t n = call.commandNumber;
    if (n >= 1 && n <= lang::kCommandCount && ValueBodies()[size_t(n)])
        ValueBodies()[size_t(n)](call);
    else
        lang::RaiseErrorInCommand(lang::kErrUnknownCommand);
}

void ArrayElements(lang::CommandCall& call, std::span<const int32_t> selectors) {
    lang::ArrayElementsCommand(call, selectors.empty() ? uint8_t(0) : uint8_t(selectors[0]));
}

// The operator operations take the internal record: its two values, and
// its number as the byte index or the code to raise.
template <int16_t N>
void CallOperatorRoutine(lang::CommandCall& call, lang::InternalOperationRecord* record) {
    for (const lang::OperatorEntry& entry : lang::OperatorCommandRoutines()) {
        if (entry.number != N) continue;
        const lang::OperatorOperands operands{record ? record->a : nullptr, record ? record->b : nullptr,
                                              record ? record->number : 0};
        call.commandNumber = N;
        entry.routine(call, operands);
        return;
    }
}

bool InstallOperatorRoutines() {
    bool ok = true;
    ok = lang::InstallInternalOperation(2051, &CallOperatorRoutine<2051>) && ok;
    ok = lang::InstallInternalOperation(2052, &CallOperatorRoutine<2052>) && ok;
    ok = lang::InstallInternalOperation(2053, &CallOperatorRoutine<2053>) && ok;
    ok = lang::InstallInternalOperation(2054, &CallOperatorRoutine<2054>) && ok;
    ok = lang::InstallInternalOperation(2055, &CallOperatorRoutine<2055>) && ok;
    ok = lang::InstallInternalOperation(2056, &CallOperatorRoutine<2056>) && ok;
    ok = lang::InstallInternalOperation(2057, &CallOperatorRoutine<2057>) && ok;
    ok = lang::InstallInternalOperation(2058, &CallOperatorRoutine<2058>) && ok;
    ok = lang::InstallInternalOperation(2059, &CallOperatorRoutine<2059>) && ok;
    ok = lang::InstallInternalOperation(2061, &CallOperatorRoutine<2061>) && ok;
    ok = lang::InstallInternalOperation(2064, &CallOperatorRoutine<2064>) && ok;
    ok = lang::InstallInternalOperation(2065, &CallOperatorRoutine<2065>) && ok;
    return ok;
}

}  // namespace

bool InstallCommandBodies() {
    bool ok = lang::InstallCommandBody(227, &ArrayElements);
    ok = InstallOperatorRoutines() && ok;
    for (const auto list : {lang::NumericCommandBodies(), lang::DateTimeCommandBodies(), lang::TextCommandBodies(),
                            lang::BlobCommandBodies(), lang::DeclarationCommandBodies(), lang::PointerCommandBodies(),
                            lang::FontCommandBodies()}) {
        for (const lang::CommandBodyEntry& entry : list) {
            if (entry.number < 1 || entry.number > lang::kCommandCount) {
                ok = false;
                continue;
            }
            ValueBodies()[size_t(entry.number)] = entry.body;
            // The numbers of a group share the body named by its lowest.
            const lang::CommandTraits& traits = lang::CommandTraitsOf(entry.number);
            ok =
                traits.kind == lang::CommandClass::kBody && lang::InstallCommandBody(traits.body, &CallValueBody) && ok;
        }
    }
    return ok;
}

}  // namespace shell
