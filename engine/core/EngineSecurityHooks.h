// What the engine asks of the security manager, which lives above it in the
// database library: the current user's id, the group test, the super-user
// test, and the system token that the engine's own processes carry (the
// user's name goes through EngineUtilityHooks). The database library
// installs the table at start-up.
//
// Without it no database can be open, so the answers are those of an
// engine without one: user 1, who belongs to every group.
#pragma once

#include <cstdint>

class taskuser;

struct EngineSecurityHooks {
    int16_t (*currentUserId)() = nullptr;  // request -400
    bool (*isCurrentUserInGroup)(int32_t groupIndex) = nullptr;
    bool (*isSuperUser)() = nullptr;
    void (*giveSystemToken)(taskuser& record) = nullptr;
};
// Installs the table (a copy); a default-constructed one removes it.
void SetEngineSecurityHooks(const EngineSecurityHooks& hooks);
const EngineSecurityHooks& GetEngineSecurityHooks();

int16_t SecurityCurrentUserId();
bool SecurityIsCurrentUserInGroup(int32_t groupIndex);
bool SecurityIsSuperUser();
// The engine's own processes call it on their record when they start.
void SecurityGiveSystemToken(taskuser& record);
