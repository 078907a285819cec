// The security manager, its providers and tokens, the group bit sets and the
// membership tests (see SecurityManager.h).
#include "database/security/SecurityManager.h"

#include <algorithm>
#include <cstring>

#include "database/security/PasswordHashes.h"
#include "database/security/PasswordModule.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Points at the manager without owning it: SetGlobal stores the pointer and nothing more, and
// ResetSecurity deletes the object after clearing it here.
VSecurityManager* gSecurityManager = nullptr;
// Compared for difference alone, not for size: a token whose info carries another value rebuilds
// that info in VSecurityToken::IsInGroup.
uint32_t gMembershipStamp = 0;

// Byte position, inside the structure header resource, of the 32-bit group index that
// HasRestrictedAccessRight tests.
constexpr int32_t kAccessGroupOffset = 48;
constexpr int16_t kSecurityMemFull = -108;

// Bits are numbered from 1, so count groups need count + 1 bits and bit 0 stays unused. For 8
// groups, (8 + 8) / 8 gives 2 bytes, enough to reach bit 8, and the 2 spare bytes make 4.
int32_t BitSetSize(int16_t count) { return (int32_t(count) + 8) / 8 + 2; }

// Bits lie lowest first within a byte: bit 10 is in byte 1 under the mask 4. A null handle, a
// negative number or a bit past the end reads as clear, so a doubtful index means no membership.
bool TestBit(Handle bits, int32_t i) {
    if (bits == 0 || i < 0 || i / 8 >= mac::GetHandleSize(bits)) return false;
    return (mac::HandleData(bits)[i / 8] >> (i % 8)) & 1;
}

// Uses TestBit's layout and limits. A bit outside the handle is dropped without notice, so a set
// must be sized by BitSetSize for the highest group index it will hold.
void SetBit(Handle bits, int32_t i) {
    if (bits == 0 || i < 0 || i / 8 >= mac::GetHandleSize(bits)) return;
    mac::HandleData(bits)[i / 8] |= uint8_t(1u << (i % 8));
}

void ClearBits(Handle bits) {
    if (bits != 0) std::memset(mac::HandleData(bits), 0, size_t(mac::GetHandleSize(bits)));
}

// A user id is a position in a list, so a deleted user keeps its record and is told apart by its
// state. False covers both an id without a record and a deleted user; in the second case out has
// been filled all the same.
bool LiveUser(int16_t id, UserRecord* out) {
    return ReadUserRecord(GetUserHandle(id), out) && out->state != kDeletedUserState;
}

// Null when there is no current process, when it holds no token, and when the token it named is
// gone.
VSecurityToken* CurrentToken() { return ProcessToken(CurrentProcessRecord()); }

// The module's answer for a token's user, as the membership tests ask it.
bool ModuleSaysInGroup(int16_t user, int32_t groupIndex) {
    // Index 0 stands for everybody, as in HasGroupBit, and is answered without asking the module.
    if (groupIndex == 0) return true;
    if (PasswordModuleFullRights(user)) return true;
    return PasswordModuleUserInGroup(user, groupIndex);
}

}  // namespace

uint32_t MembershipStamp() { return gMembershipStamp; }
void RaiseMembershipStamp() { ++gMembershipStamp; }
void ResetMembershipStamp() { gMembershipStamp = 0; }

// --- providers -------------------------------------------------------------

VSecurityProvider::VSecurityProvider(bool newDatabase) {
    // A structure's lists are read even without a current process: lists
    // left empty would leave every door open.
    if (newDatabase || ReadUsersAndGroups() != 0) MakeEmptyUserGroupLists();
}

// The lists and hashes are engine-wide state rather than members, so the provider's end has to
// empty them. Tokens retain their provider, so this runs after the manager and the last of those
// tokens have let go.
VSecurityProvider::~VSecurityProvider() {
    DisposeUserGroupLists(CurrentUserGroupLists());
    ClearPasswordHashes();
}

void VSecurityProvider::RecordLogin(VSecurityToken*) {}
void VSecurityProvider::OnLogout() {}

// Unreadable lists are tested first. They leave no first user behind, and without this test that
// would count as passwords off and give processes without a token the first user's rights.
bool VSecurityProvider_Q7::ArePasswordsOff() {
    if (UsersCouldNotBeRead()) return false;
    UserRecord first{};
    if (!ReadUserRecord(GetUserHandle(kFirstUser), &first)) return true;
    // The first user's password decides for the whole database: a length byte of 0 means no
    // password and turns the checks off for everybody.
    return first.password[0] == 0;
}

// The caller receives the one reference of the new token. A null password skips the check, which
// is how LoginAsFirstUser and GetWebDefaultToken get their tokens.
VSecurityToken* VSecurityProvider_Q7::CreateToken(int16_t id, const uint8_t* password, bool alreadyScrambled) {
    if (UsersCouldNotBeRead()) return nullptr;
    auto* token = new (std::nothrow) VSecurityToken_Q7(this, id);
    if (token == nullptr) return nullptr;
    if (password != nullptr && !token->CheckPassword(password, alreadyScrambled)) {
        token->Release();
        return nullptr;
    }
    return token;
}

// Primary users are searched before secondary ones, so a primary user wins when both lists hold
// the name. Deleted users are passed over, and on failure the id is left at -1.
bool VSecurityProvider_Q7::FindUserByName(const uint8_t* name, int16_t* id) {
    *id = -1;
    if (name == nullptr) return false;
    const UserGroupLists& l = CurrentUserGroupLists();
    auto matches = [&](int16_t candidate) {
        UserRecord r{};
        return LiveUser(candidate, &r) && ComparePStringsIntl(r.name, name, false) == 0;
    };
    auto found = [&](int32_t candidate) {
        *id = int16_t(candidate);
        return true;
    };
    for (int32_t i = 1; i <= l.primaryUserCount; ++i)
        if (matches(int16_t(i))) return found(i);
    // Secondary ids run downwards from -11: position 0 is user -11, position 1 is user -12.
    // GetUserHandle undoes the same sum.
    for (int32_t i = 0; i < l.secondaryUserCount; ++i)
        if (matches(int16_t(-11 - i))) return found(-11 - i);
    return false;
}

// The record is marked, not removed, because ids are list positions and taking one out would
// renumber the users after it.
int16_t VSecurityProvider_Q7::DeleteUser(int16_t id) {
    if (!VSecurityManager::IsSuperUser()) return kAccessDeniedError;
    // The second super user may not delete primary users, whose ids are above 0; the secondary
    // ones remain open to it.
    if (VSecurityManager::GetCurrentUserID() == kSecondSuperUser && id > 0) return kAccessDeniedError;
    Handle h = GetUserHandle(id);
    UserRecord r{};
    if (!ReadUserRecord(h, &r)) return kUnknownUserError;
    r.state = kDeletedUserState;
    WriteUserRecord(h, r);
    // Done before the save, since SaveUsersAndGroups writes the hashes together with the lists.
    RemovePasswordHash(id);
    return SaveUsersAndGroups(true);
}

bool VSecurityProvider_Q7::UserExists(int16_t id) {
    UserRecord r{};
    return IsUserId(id) && LiveUser(id, &r);
}

void VSecurityProvider_Q7::RecordLogin(VSecurityToken* token) {
    if (token) RecordUserLogin(token->GetUserID());
}

// Group info is built for the token only while the module is loaded but not active; an active
// module answers the membership questions itself.
VSecurityToken* VSecurityProvider_External::CreateToken(int16_t id, const uint8_t*, bool) {
    return new (std::nothrow) VSecurityToken_External(this, id, UsesGroupInfo());
}

// Names cannot be looked up in this provider, so GetTokenByName gives null while it is installed
// and tokens have to be asked for by id.
bool VSecurityProvider_External::FindUserByName(const uint8_t*, int16_t* id) {
    *id = -1;
    return false;
}

bool VSecurityProvider_External::UsesGroupInfo() { return !PasswordModuleActive(); }
int16_t VSecurityProvider_External::DeleteUser(int16_t) { return kAccessDeniedError; }

// --- tokens ----------------------------------------------------------------

VSecurityToken::VSecurityToken(VSecurityProvider* provider, int16_t id, bool withInfo)
    : fUserID(id), fProvider(provider) {
    // The token calls its provider again in its membership test, so it keeps the provider alive
    // for as long as it lives itself.
    if (fProvider) fProvider->Retain();
    // May stay null when memory is short; IsInGroup then answers false.
    if (withInfo) fInfo = VSecurityToken_Q7Info::BuildGroupInfo(id);
    fRegistryId = mac::RegisterPointer(this);
}

VSecurityToken::~VSecurityToken() {
    // Comes first, so that a look-up by id cannot hand out a token that is already being taken
    // apart.
    mac::UnregisterPointer(fRegistryId);
    delete fInfo;
    if (fProvider) fProvider->Release();
}

VSecurityToken* VSecurityToken::FromRegistryId(mac::PointerId id) { return mac::PointerFromId<VSecurityToken>(id); }

// Info made under an older stamp is thrown away and built again from the present lists. A token
// without info, whether none was asked for or the building failed, is in no group, not even group
// 0.
bool VSecurityToken::IsInGroup(int32_t groupIndex) {
    if (fInfo != nullptr && fInfo->Stamp() != MembershipStamp()) {
        delete fInfo;
        fInfo = VSecurityToken_Q7Info::BuildGroupInfo(fUserID);
    }
    return fInfo != nullptr && fInfo->HasGroupBit(groupIndex);
}

int32_t VSecurityToken_Q7::GetUserValue() {
    UserRecord r{};
    return ReadUserRecord(GetUserHandle(fUserID), &r) ? r.userValue : 0;
}

// A null password means that the caller wants no check. Otherwise the user must still be live,
// because VerifyUserPassword does not look at the deleted state.
bool VSecurityToken_Q7::CheckPassword(const uint8_t* password, bool alreadyScrambled) {
    if (password == nullptr) return true;
    UserRecord r{};
    if (!LiveUser(fUserID, &r)) return false;
    return VerifyUserPassword(fUserID, password, alreadyScrambled);
}

// The field holds a length byte and 15 characters, so 16 characters are refused rather than cut.
// Null is refused here, unlike in CheckPassword. The result is true only once the lists and hashes
// have been written.
bool VSecurityToken_Q7::ChangePassword(const uint8_t* newPassword) {
    if (newPassword == nullptr || newPassword[0] > 15) return false;
    if (!SetUserPassword(fUserID, newPassword)) return false;
    return SaveUsersAndGroups(true) == 0;
}

// The module gives one answer for both questions, whereas in VSecurityToken_Q7 user 2 is a super
// user without full rights.
bool VSecurityToken_External::HasFullRights() { return PasswordModuleFullRights(fUserID); }
bool VSecurityToken_External::IsSuperUser() { return PasswordModuleFullRights(fUserID); }

// The provider is asked at each call, because a module may become active after the token was made.
// While it is not active, the bit sets of the base class decide.
bool VSecurityToken_External::IsInGroup(int32_t groupIndex) {
    if (fProvider && fProvider->UsesGroupInfo()) return VSecurityToken::IsInGroup(groupIndex);
    // The token's own user is the one asked about.
    return ModuleSaysInGroup(fUserID, groupIndex);
}

// --- group info ------------------------------------------------------------

VSecurityToken_Q7Info* VSecurityToken_Q7Info::BuildGroupInfo(int16_t id) {
    auto* info = new (std::nothrow) VSecurityToken_Q7Info;
    if (info == nullptr) return nullptr;
    const UserGroupLists& l = CurrentUserGroupLists();
    info->fUserID = id;
    // Taken before the groups are walked: if the stamp rises meanwhile, the info counts as
    // outdated and is built again at its next use.
    info->fStamp = MembershipStamp();
    // Users 0 and 1 belong to every group, and so does anyone when there are no primary users. No
    // bit sets are made then, since HasGroupBit answers from this flag first.
    info->fAllGroups = (id == 0 || id == 1 || l.primaryUserCount == 0) ? 1 : 0;
    if (info->fAllGroups) return info;
    info->fPrimaryCount = l.primaryGroupCount;
    info->fSecondaryCount = l.secondaryGroupCount;
    // Scratch sets for the walks, one for each sign, because groups 3 and -3 are different groups
    // that share bit number 3.
    Handle visitedPrimary = NewHandleChecked(BitSetSize(info->fPrimaryCount));
    Handle visitedSecondary = NewHandleChecked(BitSetSize(info->fSecondaryCount));
    info->fPrimaryBits = NewHandleChecked(BitSetSize(info->fPrimaryCount));
    info->fSecondaryBits = NewHandleChecked(BitSetSize(info->fSecondaryCount));
    const bool ok = visitedPrimary && visitedSecondary && info->fPrimaryBits && info->fSecondaryBits;
    if (ok) {
        ClearBits(info->fPrimaryBits);
        ClearBits(info->fSecondaryBits);
        // Membership is found from the group's side: each group in turn is walked to see whether
        // the user lies somewhere below it. The visited sets are cleared every time, because a
        // group marked by an earlier walk would be skipped and the users under it missed.
        for (int32_t i = 1; i <= info->fPrimaryCount; ++i) {
            ClearBits(visitedPrimary);
            ClearBits(visitedSecondary);
            if (info->ContainsUser(int16_t(kGroupIdBase + i), visitedPrimary, visitedSecondary))
                SetBit(info->fPrimaryBits, i);
        }
        for (int32_t i = 1; i <= info->fSecondaryCount; ++i) {
            ClearBits(visitedPrimary);
            ClearBits(visitedSecondary);
            if (info->ContainsUser(int16_t(-kGroupIdBase - i), visitedPrimary, visitedSecondary))
                SetBit(info->fSecondaryBits, i);
        }
    }
    if (visitedPrimary) mac::DisposeHandle(visitedPrimary);
    if (visitedSecondary) mac::DisposeHandle(visitedSecondary);
    // Half-made info would read as missing memberships, so it is dropped whole; the destructor
    // frees whichever sets were made.
    if (!ok) {
        delete info;
        return nullptr;
    }
    return info;
}

VSecurityToken_Q7Info::~VSecurityToken_Q7Info() {
    if (fPrimaryBits) mac::DisposeHandle(fPrimaryBits);
    if (fSecondaryBits) mac::DisposeHandle(fSecondaryBits);
}

// Walks the groups below id with a list of its own rather than recursion, so
// that long chains of groups cannot exhaust a process's stack; each group is
// entered once, which ends cycles and diamonds.
bool VSecurityToken_Q7Info::ContainsUser(int16_t id, Handle visitedPrimary, Handle visitedSecondary) const {
    // An id outside the group ranges names a user, and the question becomes a plain comparison.
    if (!IsGroupRangeId(id)) return id == fUserID;
    std::vector<int16_t> pending{id};
    while (!pending.empty()) {
        const int16_t group = pending.back();
        pending.pop_back();
        Handle record = GetGroupHandle(group);
        // A group may list a member group that has no record; it contributes nobody.
        if (record == 0) continue;
        Handle visited = group > 0 ? visitedPrimary : visitedSecondary;
        // The bit is the group's index without its sign: both kGroupIdBase + 3 and -kGroupIdBase -
        // 3 give 3, in different sets.
        const int32_t bit = group > 0 ? group - kGroupIdBase : -int32_t(group) - kGroupIdBase;
        if (TestBit(visited, bit)) continue;
        SetBit(visited, bit);
        // The users named directly in the group are compared before its subgroups are entered, so
        // a direct member ends the walk early.
        const std::vector<int16_t> members = GroupMembers(record);
        for (int16_t member : members)
            if (!IsGroupRangeId(member) && member == fUserID) return true;
        // Pushed in reverse, because the list is emptied from its end: the first subgroup is then
        // the next one walked.
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (IsGroupRangeId(*it)) pending.push_back(*it);
    }
    return false;
}

// The sign selects the set: -3 reads bit 3 of the secondary groups. The counts are tested as well
// as the bits, since the sets have room beyond the last group.
bool VSecurityToken_Q7Info::HasGroupBit(int32_t groupIndex) const {
    if (fAllGroups || groupIndex == 0) return true;
    if (groupIndex > 0) return groupIndex <= fPrimaryCount && TestBit(fPrimaryBits, groupIndex);
    if (-groupIndex > fSecondaryCount) return false;
    return TestBit(fSecondaryBits, -groupIndex);
}

// --- manager ---------------------------------------------------------------

VSecurityManager::VSecurityManager() : fSystemToken(new (std::nothrow) VSecurityToken_System) {}

// Drops the manager's own references; a token still held elsewhere lives on until it is released
// there. The system token outlasts Close and is given up here.
VSecurityManager::~VSecurityManager() {
    for (VSecurityToken* token : fTokens) token->Release();
    fTokens.clear();
    if (fProvider) fProvider->Release();
    fProvider = nullptr;
    ClosePasswordModule();
    if (fSystemToken) fSystemToken->Release();
}

VSecurityManager* VSecurityManager::Get() { return gSecurityManager; }
// The manager set before is not deleted; that stays with the caller.
void VSecurityManager::SetGlobal(VSecurityManager* manager) { gSecurityManager = manager; }

// A nonzero result does not always mean that no provider is in place: when a module fails to load
// for a structure not bound to one, the structure's own users are installed and the load status is
// passed on.
int16_t VSecurityManager::InstallProvider(bool newDatabase) {
    VSecurityManager* m = Get();
    if (m == nullptr) return kAccessDeniedError;
    // The previous database's provider goes first, whoever forgot to close it.
    if (m->fProvider != nullptr) Close();
    // A binding that cannot be read or holds 0 counts as none, and a new database is not asked for
    // one.
    int16_t stored = 0;
    const bool bound = !newDatabase && ReadResourceBytes(kPasswordBindingType, 0, &stored, 2, true) == 0 && stored;
    const int16_t status = LoadPasswordModule(newDatabase);
    // A structure bound to a module opens through that module or not at all.
    if (status != 0 && (bound || status == kPasswordModuleRefused)) return status;
    VSecurityProvider* provider = nullptr;
    if (status == 0 && PasswordModuleLoaded())
        provider = new (std::nothrow) VSecurityProvider_External(newDatabase);
    else
        provider = new (std::nothrow) VSecurityProvider_Q7(newDatabase);
    if (provider == nullptr) {
        ClosePasswordModule();
        return kSecurityMemFull;
    }
    m->fProvider = provider;
    return status;
}

// Process records let go first, then the cache, the provider and the module. Processes with the
// system token keep it, because the engine's own processes go on between databases.
void VSecurityManager::Close() {
    VSecurityManager* m = Get();
    if (m == nullptr) return;
    // The users of a database closed are nobody in the next one.
    for (int16_t slot = 1; slot <= GetProcessRecordCount(); ++slot) {
        TaskUserBasic* basic = GetProcessRecordBySlot(slot);
        auto* record = dynamic_cast<taskuser*>(basic);
        if (record == nullptr) continue;
        VSecurityToken* token = ProcessToken(record);
        if (token != nullptr && token != m->fSystemToken) ReleaseProcessToken(*record);
    }
    std::vector<VSecurityToken*> tokens;
    // The cache is emptied before the releases, so anything they set off finds no token about to
    // go.
    tokens.swap(m->fTokens);
    for (VSecurityToken* token : tokens) token->Release();
    if (m->fProvider) m->fProvider->Release();
    m->fProvider = nullptr;
    ClosePasswordModule();
}

VSecurityProvider* VSecurityManager::GetProvider() { return Get() ? Get()->fProvider : nullptr; }

// The result carries a reference that the caller must release. A token in the cache does not spare
// the caller the password check.
VSecurityToken* VSecurityManager::GetToken(int16_t id, const uint8_t* password, bool alreadyScrambled) {
    VSecurityManager* m = Get();
    if (m == nullptr) return nullptr;
    for (VSecurityToken* token : m->fTokens) {
        if (token->GetUserID() != id) continue;
        // Held across the check, which may yield while other processes run.
        token->Retain();
        if (token->CheckPassword(password, alreadyScrambled)) return token;
        // A failed check ends the request: no second token is tried for an id found in the cache.
        token->Release();
        return nullptr;
    }
    VSecurityProvider* provider = m->fProvider;
    if (provider == nullptr) return nullptr;
    // Held because Close may drop the manager's reference while the password check inside
    // CreateToken waits.
    provider->Retain();
    VSecurityToken* token = provider->CreateToken(id, password, alreadyScrambled);
    // Unless the database was closed meanwhile, the cache keeps the first reference.
    if (token != nullptr && Get() == m && m->fProvider == provider) {
        m->fTokens.push_back(token);
        token->Retain();
    }
    provider->Release();
    return token;
}

VSecurityToken* VSecurityManager::GetTokenByName(const uint8_t* name, const uint8_t* password, bool alreadyScrambled) {
    int16_t id = -1;
    if (!FindUserByName(name, &id)) return nullptr;
    return GetToken(id, password, alreadyScrambled);
}

void VSecurityManager::SetWebDefaultUser(int16_t id) {
    if (Get()) Get()->fWebDefaultUser = id;
}

// Asks without a password, for user 0 until SetWebDefaultUser has named another. The caller must
// release the token.
VSecurityToken* VSecurityManager::GetWebDefaultToken() {
    return Get() ? GetToken(Get()->fWebDefaultUser, nullptr, false) : nullptr;
}

bool VSecurityManager::SetCurrentToken(VSecurityToken* token) {
    taskuser* record = CurrentProcessRecord();
    if (token == nullptr || record == nullptr) return false;
    // Retained before the old token is released: when the process already holds this very token,
    // the other order could destroy it. The caller keeps its own reference.
    token->Retain();
    ReleaseProcessToken(*record);
    record->securityToken = token->RegistryId();
    if (VSecurityProvider* provider = GetProvider()) provider->RecordLogin(token);
    return true;
}

void VSecurityManager::Logout() {
    if (taskuser* record = CurrentProcessRecord()) ReleaseProcessToken(*record);
    if (VSecurityProvider* provider = GetProvider()) provider->OnLogout();
}

int16_t VSecurityManager::DeleteUser(int16_t id) {
    VSecurityManager* m = Get();
    if (m == nullptr || m->fProvider == nullptr) return kUnknownUserError;
    const int16_t status = m->fProvider->DeleteUser(id);
    if (status != 0) return status;
    for (auto it = m->fTokens.begin(); it != m->fTokens.end(); ++it) {
        if ((*it)->GetUserID() != id) continue;
        VSecurityToken* token = *it;
        // Taken out of the cache so that the next request makes a fresh token and meets the
        // deleted state. Processes that hold the old one keep their reference. The erase ends the
        // use of the iterator, hence the break.
        m->fTokens.erase(it);
        token->Release();
        break;
    }
    return 0;
}

bool VSecurityManager::TokenlessIsFirstUser() {
    VSecurityProvider* provider = GetProvider();
    return provider == nullptr || provider->ArePasswordsOff();
}

int16_t VSecurityManager::GetCurrentUserID() {
    if (VSecurityToken* token = CurrentToken()) return token->GetUserID();
    // An id of 0 can mean nobody or the system token, so rights must be asked through IsSuperUser
    // or the membership tests, not read from the id.
    return TokenlessIsFirstUser() ? kFirstUser : kNoUser;
}

bool VSecurityManager::IsSuperUser() {
    if (VSecurityToken* token = CurrentToken()) return token->IsSuperUser();
    return TokenlessIsFirstUser();
}

bool VSecurityManager::IsFirstUser() {
    // Asks for full rights rather than for user 1, so the system token and user 0 pass too.
    if (VSecurityToken* token = CurrentToken()) return token->HasFullRights();
    return TokenlessIsFirstUser();
}

int32_t VSecurityManager::GetCurrentUserValue() {
    VSecurityToken* token = CurrentToken();
    return token ? token->GetUserValue() : 0;
}

bool VSecurityManager::FindUserByName(const uint8_t* name, int16_t* id) {
    *id = -1;
    VSecurityProvider* provider = GetProvider();
    return provider != nullptr && provider->FindUserByName(name, id);
}

bool VSecurityManager::UserExists(int16_t id) {
    VSecurityProvider* provider = GetProvider();
    return provider != nullptr && provider->UserExists(id);
}

void VSecurityManager::GiveSystemToken(taskuser& record) {
    VSecurityManager* m = Get();
    if (m == nullptr || m->fSystemToken == nullptr) return;
    m->fSystemToken->Retain();
    ReleaseProcessToken(record);
    record.securityToken = m->fSystemToken->RegistryId();
}

void VSecurityManager::ReleaseProcessToken(taskuser& record) {
    VSecurityToken* token = VSecurityToken::FromRegistryId(record.securityToken);
    // Cleared before the release, so the record does not name a token that is being destroyed.
    record.securityToken = 0;
    if (token) token->Release();
}

void VSecurityManager::SetLoginDialog(PasswordDialog* dialog) {
    if (Get()) Get()->fLoginDialog = dialog;
}
PasswordDialog* VSecurityManager::GetLoginDialog() { return Get() ? Get()->fLoginDialog : nullptr; }

void LoginAsFirstUser() {
    VSecurityToken* token = VSecurityManager::GetToken(kFirstUser, nullptr, false);
    if (token == nullptr) return;
    VSecurityManager::SetCurrentToken(token);
    // SetCurrentToken took a reference for the process; this gives back the one from GetToken.
    token->Release();
}

VSecurityToken* ProcessToken(const taskuser* record) {
    return record ? VSecurityToken::FromRegistryId(record->securityToken) : nullptr;
}

// --- membership ------------------------------------------------------------

bool IsCurrentUserInGroup(int32_t groupIndex, VSecurityToken* token) {
    if (token == nullptr) token = CurrentToken();
    if (token == nullptr) return VSecurityManager::TokenlessIsFirstUser();
    if (!PasswordModuleActive()) return token->IsInGroup(groupIndex);
    return ModuleSaysInGroup(token->GetUserID(), groupIndex);
}

bool IsProcessUserInGroup(int32_t groupIndex, int16_t processNumber) {
    if (processNumber < 1 || processNumber > GetProcessCount() || !IsProcessAlive(processNumber)) return false;
    taskuser* record = GetProcessRecordByNumber(processNumber);
    if (record == nullptr) return false;
    VSecurityToken* token = ProcessToken(record);
    // Answered here because a null token passed on would make IsCurrentUserInGroup ask about the
    // calling process instead.
    if (token == nullptr) return VSecurityManager::TokenlessIsFirstUser();
    return IsCurrentUserInGroup(groupIndex, token);
}

bool HasRestrictedAccessRight() {
    VSecurityToken* token = CurrentToken();
    // Full rights in the module open the way before the header is read, so they hold even when it
    // cannot be.
    if (PasswordModuleLoaded() && token && PasswordModuleFullRights(token->GetUserID())) return true;
    uint8_t header[kAccessGroupOffset + 4];
    // A header that is absent or too short denies the right.
    if (ReadResourceBytes(kStructureHeaderType, 0, header, sizeof header, true) != 0) return false;
    int32_t index = 0;
    std::memcpy(&index, header + kAccessGroupOffset, 4);
    return IsCurrentUserInGroup(index, token);
}
