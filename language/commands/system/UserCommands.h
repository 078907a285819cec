// The commands on the database's users and groups: listing, reading and
// writing them under the caller's rights, deleting users, the group that
// may use each plug-in, changing the current user, checking passwords,
// group membership and the users in a BLOB. The lookups by name and the
// membership test through nested groups, and the throttle on failed
// passwords, are shared with the other bodies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/commands/ValueArguments.h"

namespace lang {

// Language identifiers of groups: 15000 + k for the k-th group of the first
// list, -15000 - k for the second's. Users: k, and -10 - k for the second.
inline constexpr int16_t kLanguageGroupBase = 15000;

// The user of that name (Pascal, at most 31 characters compared); a name in
// both lists gives the second list's number; 0 when none.
int16_t FindUserIdByName(const uint8_t* name);
// The group of that name as a lookup number: k for the first list, -k for
// the second (the second list wins); 0 when none.
int16_t FindGroupIdByName(const uint8_t* name);
// The user is a member of the group (lookup number), directly or through
// nested groups; visited holds the groups already examined, so that cyclic
// nesting ends.
bool IsUserInGroup(int16_t user, int16_t group, std::vector<int16_t>& visited);

// The plug-in access identifier of a plug-in number ('0039' and '0049' map
// to 3000 and 3001, else the package whose code or id it is); 0 when none.
int32_t PluginAccessIdentifier(int32_t pluginNumber);

// Failed passwords: the third failure for one key (a user, and the client
// machine for a remote caller) within 600 ticks of the first puts the
// caller to sleep for 600 ticks; the count then starts again. Other keys
// are not delayed. Nothing of the passwords tried is kept.
inline constexpr uint32_t kPasswordThrottleTicks = 600;
inline constexpr int32_t kPasswordFailuresBeforeSleep = 3;
struct PasswordThrottleClock {
    uint32_t (*now)() = nullptr;             // ticks; missing: the toolbox's
    void (*sleep)(uint32_t ticks) = nullptr;  // missing: the running process sleeps
};
void SetPasswordThrottleClock(const PasswordThrottleClock& clock);
// Notes one failure for the key; true when the caller was put to sleep.
bool ThrottleFailedPassword(uint64_t key);
// The key of the running process's caller for that user.
uint64_t PasswordThrottleKey(int16_t user);
void ResetPasswordThrottle();

std::span<const CommandBodyEntry> UserCommandBodies();

}  // namespace lang
