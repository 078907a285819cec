// The engine's entry points into the security manager above it (see
// EngineSecurityHooks.h).
#include "engine/core/EngineSecurityHooks.h"

namespace {

// Keeps one table of callbacks that the query functions look up at call time, so a partly filled
// table works too: an empty entry gives its fixed answer.
EngineSecurityHooks gEngineSecurityHooks;

}  // namespace

void SetEngineSecurityHooks(const EngineSecurityHooks& hooks) { gEngineSecurityHooks = hooks; }
const EngineSecurityHooks& GetEngineSecurityHooks() { return gEngineSecurityHooks; }

int16_t SecurityCurrentUserId() {
    return gEngineSecurityHooks.currentUserId ? gEngineSecurityHooks.currentUserId() : 1;
}

bool SecurityIsCurrentUserInGroup(int32_t groupIndex) {
    return gEngineSecurityHooks.isCurrentUserInGroup ? gEngineSecurityHooks.isCurrentUserInGroup(groupIndex) : true;
}

bool SecurityIsSuperUser() { return gEngineSecurityHooks.isSuperUser ? gEngineSecurityHooks.isSuperUser() : true; }

void SecurityGiveSystemToken(taskuser& record) {
    // With an empty entry the record stays as it is, and the caller gets no sign of it.
    if (gEngineSecurityHooks.giveSystemToken) gEngineSecurityHooks.giveSystemToken(record);
}
