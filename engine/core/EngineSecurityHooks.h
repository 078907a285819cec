// What the engine asks of the security manager, which lives above it in the
// database library: the current user's id and name, the group test, and the
// system token that the engine's own processes carry. The database library
// installs the table at start-up.
//
// Without it no database can be open, so the answers are those of an
// engine without one: user 1, who belongs to every group.
#pragma once

#include <cstdint>

class taskuser;

struct EngineSecurityHooks {
    int16_t (*currentUserId)() = nullptr;              // request -400
    void (*currentUserName)(uint8_t* name) = nullptr;  // Pascal, 32 bytes
    bool (*isCurrentUserInGroup)(int32_t groupIndex) = nullptr;
    bool (*isSuperUser)() = nullptr;
    void (*giveSystemToken)(taskuser& record) = nullptr;
};
// Installs the table (a copy); a default-constructed one removes it.
void SetEngineSecurityHooks(const EngineSecurityHooks& hooks);
const EngineSecurityHooks& GetEngineSecurityHooks();

int16_t SecurityCurrentUserId();
// name: 32 bytes; empty when the user has no name.
void SecurityCurrentUserName(uint8_t* name);
bool SecurityIsCurrentUserInGroup(int32_t groupIndex);
bool SecurityIsSuperUser();
// The engine's own processes call it on their record when they start.
void SecurityGiveSystemToken(taskuser& record);
