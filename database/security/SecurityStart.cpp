// The security start-up and reset (see SecurityStart.h).
#include "database/security/SecurityStart.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "database/security/Login.h"
#include "database/security/PasswordDialogForm.h"
#include "database/security/PasswordHashes.h"
#include "database/security/PasswordModule.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"

namespace {

// The buffer must have room for 32 bytes. A user without a record, such as user 0, gets an empty
// name.
void CurrentUserNameForEngine(uint8_t* name) {
    name[0] = 0;
    UserRecord r{};
    if (!ReadUserRecord(GetUserHandle(VSecurityManager::GetCurrentUserID()), &r)) return;
    name[0] = std::min<uint8_t>(r.name[0], 31);
    std::memcpy(name + 1, r.name + 1, name[0]);
}

// Also takes the system token from the engine's own processes, which Close leaves in place.
void ReleaseEveryProcessToken() {
    for (int16_t slot = 1; slot <= GetProcessRecordCount(); ++slot)
        if (auto* record = dynamic_cast<taskuser*>(GetProcessRecordBySlot(slot)))
            VSecurityManager::ReleaseProcessToken(*record);
}

}  // namespace

bool StartSecurity() {
    // The result is 1 when libsodium was started before, so anything from 0 up is success. A
    // failure does not stop the rest: the hooks are installed all the same.
    const bool sodium = sodium_init() >= 0;
    if (VSecurityManager::Get() == nullptr) VSecurityManager::SetGlobal(new VSecurityManager);
    EngineSecurityHooks hooks;
    hooks.currentUserId = [] { return VSecurityManager::GetCurrentUserID(); };
    hooks.isCurrentUserInGroup = [](int32_t index) { return IsCurrentUserInGroup(index); };
    hooks.isSuperUser = [] { return VSecurityManager::IsSuperUser(); };
    hooks.giveSystemToken = [](taskuser& record) { VSecurityManager::GiveSystemToken(record); };
    SetEngineSecurityHooks(hooks);
    // Fetched, changed and set back, so that the other entries of the table survive; the process
    // hooks are treated alike.
    EngineUtilityHooks utilities = GetEngineUtilityHooks();
    utilities.currentUserName = &CurrentUserNameForEngine;
    SetEngineUtilityHooks(utilities);
    ProcessHooks processHooks = GetProcessHooks();
    processHooks.releaseSecurityToken = [](taskuser& record) { VSecurityManager::ReleaseProcessToken(record); };
    SetProcessHooks(processHooks);
    SetPasswordDialogFactory(&NewFormPasswordDialog);
    return sodium;
}

void ResetSecurity() {
    if (VSecurityManager* manager = VSecurityManager::Get()) {
        // Close finds its manager through the global pointer, so that pointer is cleared after it.
        // The records drop the system token before the manager goes.
        VSecurityManager::Close();
        ReleaseEveryProcessToken();
        VSecurityManager::SetGlobal(nullptr);
        delete manager;
    }
    SetEngineSecurityHooks(EngineSecurityHooks());
    EngineUtilityHooks utilities = GetEngineUtilityHooks();
    utilities.currentUserName = nullptr;
    SetEngineUtilityHooks(utilities);
    ProcessHooks processHooks = GetProcessHooks();
    processHooks.releaseSecurityToken = nullptr;
    SetProcessHooks(processHooks);
    // These follow the manager's end, because a provider destroyed there still empties the lists
    // and hashes.
    ResetPasswordModule();
    ResetUsersAndGroups();
    ResetLogin();
    SetPasswordHashCost(PasswordHashCost{});
    ResetMembershipStamp();
}
