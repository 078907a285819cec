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
#include "language/commands/NumericCommands.h"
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

}  // namespace

bool InstallCommandBodies() {
    bool ok = lang::InstallCommandBody(227, &ArrayElements);
    for (const auto list :
         {lang::NumericCommandBodies(), lang::DateTimeCommandBodies(), lang::TextCommandBodies(),
          lang::BlobCommandBodies(), lang::DeclarationCommandBodies(), lang::PointerCommandBodies()}) {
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
