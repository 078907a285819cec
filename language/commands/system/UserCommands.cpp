// The user and group commands (see UserCommands.h). Every change is checked
// against the caller's rights before anything is touched, and saved with
// the structure's password resources; passwords are only ever hashed (the
// security manager's SetUserPassword), never returned and never logged.
#include "language/commands/system/UserCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "database/packages/PackageTable.h"
#include "database/security/Login.h"
#include "database/security/PasswordHashes.h"
#include "database/security/PasswordModule.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/commands/system/SystemArguments.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"

namespace lang {
namespace {

// Carries out the language commands that list, read, write and delete users and groups, switch or
// check the current user, set plug-in access and move the user lists through a BLOB. Commands turn
// a language id into a record handle, work on a copy (UserRecord or GroupView) and write that copy
// back. A change to the lists ends in SaveUsersChange, which must come after the last record is
// written. Failed password checks feed a shared throttle that can put the calling process to
// sleep. UserCommandBodies maps command numbers to these functions.
constexpr int16_t kUserAction = 106;
constexpr int16_t kReadUserAction = 107;
constexpr int16_t kGroupAction = 108;
constexpr int16_t kNoRightError = -9937;
constexpr int16_t kUnknownError = -9979;
constexpr int16_t kWrongPasswordError = -9978;
constexpr int16_t kUsersNotPermitted = -9949;
constexpr int16_t kUsersWrongArrayKind = 61;
// As ids in a write command, -1 and -2 ask for a new entry in the first or the second list. They
// cannot clash with a user: first list ids start at 1, second list ids at -11 and run downwards.
constexpr int16_t kNewFirstListEntry = -1;
constexpr int16_t kNewSecondListEntry = -2;
constexpr uint32_t kPluginAccessType = 0x67726163;  // 'grac'
constexpr int32_t kFirstReservedPlugin = 808465209;   // '0039'
constexpr int32_t kSecondReservedPlugin = 808465465;  // '0049'
constexpr int32_t kFirstReservedAccess = 3000;
constexpr int32_t kSecondReservedAccess = 3001;
constexpr uint32_t kNoCodeNumber = 0x30303030;  // '0000'

// When this is true, the commands that ask it leave the engine's own user lists alone: listings
// come out empty, writes answer 0, and changing the current user goes through LoginThroughModule
// instead.
bool ExternalPasswordModule() { return PasswordModuleLoaded(); }

// Copies a length byte and at most limit characters, so out needs limit + 1 bytes. Bytes behind
// the copied text stay as they were, which is why callers start from a zeroed buffer or go by the
// length byte.
void CopyPascal(uint8_t* out, const uint8_t* in, uint8_t limit) {
    out[0] = std::min(in[0], limit);
    std::memcpy(out + 1, in + 1, out[0]);
}

// Byte for byte, so case and accents count, unlike CompareNames in the lookups by name. The
// lengths are compared first, which keeps memcmp inside both texts.
bool SameBytes(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// --- the lists ---------------------------------------------------------------

int16_t LanguageUserId(bool second, int32_t position) {
    // Position 0 is user 1 in the first list and -11 in the second; position 2 gives 3 and -13.
    // The id follows from the position alone, so moving an entry within its list would change who
    // an id stands for.
    return second ? int16_t(-11 - position) : int16_t(position + 1);
}
int16_t LanguageGroupId(bool second, int32_t position) {
    // Group ids lie beyond kLanguageGroupBase on either side of zero, so a member list can hold
    // users and groups together and still tell them apart. Position 0 gives base + 1 in the first
    // list and -base - 1 in the second.
    return second ? int16_t(-kLanguageGroupBase - 1 - position) : int16_t(kLanguageGroupBase + 1 + position);
}

// The range check comes first, so GetUserHandle is not asked for a group id or one of the new
// entry codes. Deleted users still read successfully here.
bool ReadUser(int16_t id, UserRecord* out) { return IsUserId(id) && ReadUserRecord(GetUserHandle(id), out); }
// For a deleted user this answers false although out has been filled; callers must go by the
// result and not by the record.
bool LiveUser(int16_t id, UserRecord* out) { return ReadUser(id, out) && out->state != kDeletedUserState; }

// A detached copy of a group record. Changes to it reach the group only through WriteGroup, and
// members holds language ids of users and of nested groups alike.
struct GroupView {
    uint8_t name[32] = {};
    int16_t owner = 0;
    std::vector<int16_t> members;
};

// Fails without touching out when the id has no handle or the block is too short to hold a record
// head, so a view the caller has just made stays empty.
bool ReadGroup(int16_t id, GroupView* out) {
    const Handle h = GetGroupHandle(id);
    if (h == 0 || mac::GetHandleSize(h) < kGroupRecordHeadSize) return false;
    GroupRecordHead head{};
    std::memcpy(&head, mac::HandleData(h), sizeof head);
    CopyPascal(out->name, head.name, 31);
    // The owner's user id is kept in the head's field named reserved; WriteGroup puts it back in
    // the same place.
    out->owner = head.reserved;
    out->members = GroupMembers(h);
    return true;
}

// The group's record rewritten from the view; false when memory ran out.
bool WriteGroup(int16_t id, const GroupView& view) {
    const Handle h = GetGroupHandle(id);
    if (h == 0) return false;
    const int32_t size = kGroupRecordHeadSize + 2 * int32_t(view.members.size());
    // The block is sized to the head plus two bytes a member, so three members take the head and 6
    // bytes. The size is read back as well as MemError, and nothing is written unless both agree.
    mac::SetHandleSize(h, size);
    if (mac::MemError() != mac::noErr || mac::GetHandleSize(h) != size) return false;
    // The head is built from zero, so only the name, the member count and the owner survive a
    // rewrite. Its data pointer is fetched after the resize because resizing may move the block.
    GroupRecordHead head{};
    CopyPascal(head.name, view.name, 31);
    head.memberCount = int16_t(view.members.size());
    head.reserved = view.owner;
    std::memcpy(mac::HandleData(h), &head, sizeof head);
    if (!view.members.empty())
        std::memcpy(mac::HandleData(h) + kGroupRecordHeadSize, view.members.data(), 2 * view.members.size());
    return true;
}

// Lists ids by position, first list before second, without looking at the records. Callers
// therefore skip the ids that ReadGroup cannot read.
std::vector<int16_t> AllGroupIds() {
    const UserGroupLists& l = CurrentUserGroupLists();
    std::vector<int16_t> ids;
    for (int32_t i = 0; i < l.primaryGroupCount; ++i) ids.push_back(LanguageGroupId(false, i));
    for (int32_t i = 0; i < l.secondaryGroupCount; ++i) ids.push_back(LanguageGroupId(true, i));
    return ids;
}

bool GroupExists(int16_t id) { return GetGroupHandle(id) != 0; }

// Saved, the membership bits of running tokens rebuilt, the clients told.
void SaveUsersChange() {
    // Saving comes first, then the stamp, then the hook, so that whoever reacts to the notice
    // finds the finished change. The hook may be absent.
    SaveUsersAndGroups(true);
    RaiseMembershipStamp();
    if (const auto changed = GetSystemCommandHooks().usersChanged) changed();
}

// --- array arguments ---------------------------------------------------------

bool IsNumberArrayKind(uint8_t kind) {
    return kind == kKindLongintArray || kind == kKindIntegerArray || kind == kKindRealArray;
}

// The array is prepared with no elements and grown one text at a time. With a run-time error
// pending nothing is appended or committed, and callers test the same error before they fill a
// second array.
void PutTexts(const CommandCall& call, int16_t n, const std::vector<PName>& texts) {
    PrepareTextArrayArgument(call, n, 0);
    if ((PendingRuntimeError() != 0)) return;
    for (const PName& t : texts) AppendTextArrayArgumentElement(t.data());
    CommitTextArrayArgument(call, n);
}

void PutNumbers(const CommandCall& call, int16_t n, const std::vector<int32_t>& numbers) {
    LangValue value = UndefinedValue();
    // A true answer from the preparation means failure; the half-made value is then cleared here
    // and not committed.
    if (PrepareNumberArrayArgument(call, n, int32_t(numbers.size()), value)) {
        ClearValue(value);
        return;
    }
    for (size_t i = 0; i < numbers.size(); ++i) SetNumberArrayElement(value, int32_t(i + 1), numbers[i]);
    CommitNumberArrayArgument(call, n, value);
}

// The elements of a numeric array argument; false for any other argument
// (a run-time error in compiled code).
bool ReadNumbers(const CommandCall& call, int16_t n, std::vector<int32_t>& out) {
    // Emptied before any check, so a refused argument never leaves numbers from an earlier call
    // behind.
    out.clear();
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return false;
    VariableArgument v(*a);
    const LangValue& array = v.Value();
    if (!IsNumberArrayKind(array.Kind())) {
        // Interpreted code gets no error for a wrong array kind: the argument then counts as not
        // given, and the write commands leave groups or members as they are.
        if (CompiledCodeLoaded()) RaiseBodyError(kUsersWrongArrayKind);
        return false;
    }
    const int32_t count = GetArrayValueSize(array);
    // Language arrays count from 1, and element zero is not part of what is read.
    for (int32_t i = 1; i <= count; ++i) out.push_back(GetArrayElementNumber(array, i));
    return true;
}

// --- 609, 610: the lists -------------------------------------------------------

void ListUsersCommand(CommandCall& call) {
    std::vector<PName> names;
    std::vector<int32_t> ids;
    if (!ExternalPasswordModule()) {
        const UserGroupLists& l = CurrentUserGroupLists();
        for (const bool second : {false, true}) {
            const int16_t count = second ? l.secondaryUserCount : l.primaryUserCount;
            for (int32_t i = 0; i < count; ++i) {
                UserRecord r{};
                const int16_t id = LanguageUserId(second, i);
                // ReadUser and not LiveUser: deleted users stay in the listing, and the command
                // that asks whether a user is deleted can tell them apart. An unreadable record is
                // skipped before either push, which keeps names and ids in step.
                if (!ReadUser(id, &r)) continue;
                PName name{};
                CopyPascal(name.data(), r.name, 31);
                names.push_back(name);
                ids.push_back(id);
            }
        }
    }
    PutTexts(call, 1, names);
    // The second array is filled only when the first went through, so a pending error is not
    // followed by further array work.
    if (!(PendingRuntimeError() != 0)) PutNumbers(call, 2, ids);
}

void ListGroupsCommand(CommandCall& call) {
    std::vector<PName> names;
    std::vector<int32_t> ids;
    if (!ExternalPasswordModule()) {
        for (const int16_t id : AllGroupIds()) {
            GroupView g;
            // The name and the id are added only after a successful read, so element i of both
            // arrays belongs to the same group.
            if (!ReadGroup(id, &g)) continue;
            PName name{};
            CopyPascal(name.data(), g.name, 31);
            names.push_back(name);
            ids.push_back(id);
        }
    }
    PutTexts(call, 1, names);
    if (!(PendingRuntimeError() != 0)) PutNumbers(call, 2, ids);
}

// --- 611, 612: one user ----------------------------------------------------------

std::vector<int32_t> GroupsListing(int16_t user) {
    // Finds direct membership only: a user who belongs to a group through a nested group is not
    // listed with the outer one. IsUserInGroup is the test that follows nesting.
    std::vector<int32_t> groups;
    for (const int16_t id : AllGroupIds()) {
        GroupView g;
        if (ReadGroup(id, &g) && std::find(g.members.begin(), g.members.end(), user) != g.members.end())
            groups.push_back(id);
    }
    return groups;
}

void ReadUserCommand(CommandCall& call) {
    if (ExternalPasswordModule()) return;
    const int16_t id = int16_t(GetLongParameter(call, 1));
    UserRecord r{};
    // A deleted user counts as not found. The outputs are then still set, to empty texts, zeros
    // and an empty array, before the error is reported at the end, so the caller's variables keep
    // no values from an earlier user.
    const bool found = LiveUser(id, &r);
    static const uint8_t kEmpty[1] = {0};
    SetOutputArgumentToText(call, 2, found ? r.name : kEmpty);
    SetOutputArgumentToText(call, 3, found ? r.methodName : kEmpty);
    // The password is never given out.
    SetOutputArgumentToText(call, 4, kEmpty);
    SetOutputArgumentToLong(call, 5, found ? r.loginCount : 0);
    DateTimeRec date;
    if (found) {
        // lastLogin is stored as day, month, year.
        date.day = r.lastLogin[0];
        date.month = r.lastLogin[1];
        date.year = r.lastLogin[2];
    }
    SetOutputArgumentToDate(call, 6, date);
    if (call.argumentCount >= 7) PutNumbers(call, 7, found ? GroupsListing(id) : std::vector<int32_t>{});
    if (call.argumentCount >= 8) SetOutputArgumentToLong(call, 8, found ? r.userValue : 0);
    if (!found) ReportActionError(kReadUserAction, kUnknownError);
}

bool MayChangeUser(int16_t id) {
    // Anyone may change his own record. The first user's record is otherwise open only to the
    // first user, so another super user cannot alter it; the remaining records need a super user.
    if (VSecurityManager::GetCurrentUserID() == id) return true;
    return id == kFirstUser ? VSecurityManager::IsFirstUser() : VSecurityManager::IsSuperUser();
}

// A new record in the list; its id, 0 when memory ran out.
int16_t AddUser(bool second, const uint8_t* name) {
    UserGroupLists& l = CurrentUserGroupLists();
    const Handle record = mac::NewHandleClear(kUserRecordSize);
    if (record == 0) return 0;
    WriteUserRecord(record, NewUserRecord(name));
    Handle* list = second ? &l.secondaryUsers : &l.primaryUsers;
    int16_t* count = second ? &l.secondaryUserCount : &l.primaryUserCount;
    // Until AppendListEntry succeeds the record belongs to this function and must be disposed of
    // on failure; afterwards it belongs to the list.
    if ((second ? *count >= kMaxSecondaryUsers : *count >= kMaxPrimaryUsers) || !AppendListEntry(list, count, record)) {
        mac::DisposeHandle(record);
        return 0;
    }
    // The count already includes the new entry here, so its position is count - 1. A fifth user in
    // the first list gets id 5, a third one in the second list gets -11 - 2 = -13.
    return LanguageUserId(second, *count - 1);
}

// Makes the user a direct member of exactly the wanted groups. Ids in wanted that match no
// existing group have no effect, repeated ones add the user once, and an empty list takes him out
// of every group that can be read.
void SetUserGroups(int16_t user, const std::vector<int32_t>& wanted) {
    for (const int16_t id : AllGroupIds()) {
        GroupView g;
        if (!ReadGroup(id, &g)) continue;
        // Removes all occurrences, so a user entered twice in a group is gone completely before he
        // is added back once at the end.
        const auto end = std::remove(g.members.begin(), g.members.end(), user);
        bool changed = end != g.members.end();
        g.members.erase(end, g.members.end());
        if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) {
            g.members.push_back(user);
            changed = true;
        }
        if (changed) WriteGroup(id, g);
    }
}

// Reports the code and answers 0, which is never a user or group id, so a write function can
// refuse in a single return statement.
int16_t RefuseUser(int16_t code) {
    ReportActionError(kUserAction, code);
    return 0;
}

int16_t WriteUser(CommandCall& call) {
    const int16_t asked = int16_t(GetLongParameter(call, 1));
    const bool isNew = asked == kNewFirstListEntry || asked == kNewSecondListEntry;
    // Rights are tested before the record is looked up, so a caller without them gets the same
    // error whether or not the id exists.
    if (!isNew && !MayChangeUser(asked)) return RefuseUser(kNoRightError);
    if (isNew && !VSecurityManager::IsSuperUser()) return RefuseUser(kNoRightError);
    const PName name = StringArgumentCut(call, 2, 31);
    int16_t id = asked;
    UserRecord r{};
    if (!isNew && !LiveUser(id, &r)) return RefuseUser(kUnknownError);
    // Tested before AddUser, so a refused name leaves no new entry in the list. The id goes along
    // to tell the user's own record from the others; a new user has none yet and passes 0.
    if (!IsUserNameFree(name.data(), isNew ? int16_t(0) : id)) return RefuseUser(kUnknownError);
    if (isNew) {
        id = AddUser(asked == kNewSecondListEntry, name.data());
        // The new record is read back so that fields the call does not give keep the values
        // NewUserRecord chose.
        if (id == 0 || !ReadUser(id, &r)) return RefuseUser(kUnknownError);
    }
    CopyPascal(r.name, name.data(), 31);
    const PName method = StringArgumentCut(call, 3, 31);
    CopyPascal(r.methodName, method.data(), 31);
    r.loginCount = int16_t(GetLongParameter(call, 5));
    uint16_t date[3] = {};
    if (GetOptionalDateArgument(call, 6, date)) {
        // The argument arrives as year, month, day and is stored the other way round: {2021, 3,
        // 24} becomes {24, 3, 2021}. Without a date argument the stored one stays.
        r.lastLogin[0] = int16_t(date[2]);
        r.lastLogin[1] = int16_t(date[1]);
        r.lastLogin[2] = int16_t(date[0]);
    }
    // An optional argument: with fewer than eight the stored value is kept, whereas name, method
    // and login count are overwritten on each call.
    if (call.argumentCount >= 8) r.userValue = GetLongParameter(call, 8);
    WriteUserRecord(GetUserHandle(id), r);
    // A marker in place of the password leaves the password unchanged. This is how a caller edits
    // the rest of a record, since reading a user never gives the password back.
    if (!IsMarkerArgument(call, 4)) {
        const PName password = StringArgumentCut(call, 4, 15);
        if (!SetUserPassword(id, password.data())) return RefuseUser(kUnknownError);
    }
    // Only a super user places users in groups; a user changing his own
    // record keeps his groups.
    std::vector<int32_t> groups;
    // An empty array is a valid argument and removes the user from his groups, while a missing one
    // leaves them alone. ReadNumbers runs before the rights test, so compiled code gets the wrong
    // array kind error for any caller.
    if (call.argumentCount >= 7 && ReadNumbers(call, 7, groups) && VSecurityManager::IsSuperUser())
        SetUserGroups(id, groups);
    SaveUsersChange();
    return id;
}

// Under an outside password module nothing is written and the answer is
// 0, as for any refusal: a result left unset would end the method.
void WriteUserCommand(CommandCall& call) {
    ReturnLongResult(call, ExternalPasswordModule() ? 0 : WriteUser(call));
}

// --- 613, 614: one group --------------------------------------------------------

void ReadGroupCommand(CommandCall& call) {
    if (ExternalPasswordModule()) return;
    const int16_t id = int16_t(GetLongParameter(call, 1));
    GroupView g;
    // The range test keeps a user id from being looked up as a group. When it fails, g stays empty
    // and the outputs below are cleared.
    const bool found = IsGroupRangeId(id) && ReadGroup(id, &g);
    static const uint8_t kEmpty[1] = {0};
    SetOutputArgumentToText(call, 2, found ? g.name : kEmpty);
    SetOutputArgumentToLong(call, 3, found ? g.owner : 0);
    if (call.argumentCount >= 4) {
        std::vector<int32_t> members;
        UserRecord r{};
        // Deleted users are left out of the answer though the record may still hold them. Nested
        // groups are passed on by their id range alone, without a look at whether they exist.
        for (const int16_t m : g.members)
            if (IsGroupRangeId(m) || LiveUser(m, &r)) members.push_back(m);
        PutNumbers(call, 4, members);
    }
    if (!found) ReportActionError(kGroupAction, kUnknownError);
}

int16_t AddGroup(bool second) {
    UserGroupLists& l = CurrentUserGroupLists();
    Handle* list = second ? &l.secondaryGroups : &l.primaryGroups;
    int16_t* count = second ? &l.secondaryGroupCount : &l.primaryGroupCount;
    // The limit applies to each list separately and is tested before anything is allocated, so a
    // full list needs no cleanup.
    if (*count >= kMaxGroups) return 0;
    const Handle record = mac::NewHandleClear(kGroupRecordHeadSize);
    if (record == 0) return 0;
    if (!AppendListEntry(list, count, record)) {
        mac::DisposeHandle(record);
        return 0;
    }
    const int16_t id = LanguageGroupId(second, *count - 1);
    GroupView g;
    // The creator owns the new group, which starts without a name or members; WriteGroupOf then
    // reads it back and fills it in like an existing one.
    g.owner = VSecurityManager::GetCurrentUserID();
    WriteGroup(id, g);
    return id;
}

int16_t WriteGroupOf(CommandCall& call) {
    const int16_t asked = int16_t(GetLongParameter(call, 1));
    int16_t id = asked;
    GroupView g;
    if (asked == kNewFirstListEntry || asked == kNewSecondListEntry) {
        // Only a super user creates groups, but an existing group may also be changed by its
        // owner, which is tested below once the record has been read.
        if (!VSecurityManager::IsSuperUser()) return RefuseUser(kUnknownError);
        id = AddGroup(asked == kNewSecondListEntry);
        if (id == 0) return RefuseUser(kUnknownError);
    }
    if (!IsGroupRangeId(id) || !ReadGroup(id, &g)) return RefuseUser(kUnknownError);
    if (g.owner != VSecurityManager::GetCurrentUserID() && !VSecurityManager::IsSuperUser())
        return RefuseUser(kUnknownError);
    const PName name = StringArgumentCut(call, 2, 31);
    CopyPascal(g.name, name.data(), 31);
    const int16_t owner = int16_t(GetLongParameter(call, 3));
    UserRecord r{};
    // An owner argument that is not a live user is ignored and the present owner stays; the call
    // still succeeds.
    if (LiveUser(owner, &r)) g.owner = owner;
    std::vector<int32_t> members;
    if (call.argumentCount >= 4 && ReadNumbers(call, 4, members)) {
        // The given array replaces the member list as a whole. Entries that are neither an
        // existing group nor a live user are dropped without an error. If the argument is missing
        // or no number array, the members read from the record are written back.
        g.members.clear();
        for (const int32_t m : members) {
            const int16_t member = int16_t(m);
            if (IsGroupRangeId(member) ? GroupExists(member) : LiveUser(member, &r)) g.members.push_back(member);
        }
    }
    if (!WriteGroup(id, g)) return RefuseUser(kUnknownError);
    SaveUsersChange();
    return id;
}

void WriteGroupCommand(CommandCall& call) {
    ReturnLongResult(call, ExternalPasswordModule() ? 0 : WriteGroupOf(call));
}

// --- 615, 616 ------------------------------------------------------------------

void DeleteUserCommand(CommandCall& call) {
    if (ExternalPasswordModule()) return;
    const int16_t id = int16_t(GetLongParameter(call, 1));
    // The two built-in super users cannot be deleted by anyone, and the other users only by a
    // super user.
    if (id == kFirstUser || id == kSecondSuperUser || !VSecurityManager::IsSuperUser())
        return ReportActionError(kUserAction, kNoRightError);
    UserRecord r{};
    if (!LiveUser(id, &r)) return ReportActionError(kUserAction, kUnknownError);
    const int16_t status = VSecurityManager::DeleteUser(id);
    if (status != 0) return ReportActionError(kUserAction, status);
    // The memberships go only after the deletion has succeeded, so a refused deletion leaves the
    // groups as they were.
    SetUserGroups(id, {});
    SaveUsersChange();
}

void UserDeletedCommand(CommandCall& call) {
    const int16_t id = int16_t(GetLongParameter(call, 1));
    UserRecord r{};
    // Any id without a live record counts as deleted, including one that was never given out.
    // Under an outside password module the answer is false.
    const bool deleted = !ExternalPasswordModule() && !LiveUser(id, &r);
    ReturnBooleanResult(call, deleted);
}

// --- 845 to 847: plug-in access --------------------------------------------------

int16_t PackageOfAccess(int32_t access) {
    // Packages count from 1, so 0 can mean none; if several share the id, the last one is taken.
    int16_t found = 0;
    for (int16_t i = 1; i <= packages::PackageCount(); ++i)
        if (const packages::PackageEntry* p = packages::GetPackage(i); p && p->packageId == access) found = i;
    return found;
}

// The value is a signed group position, stored with the high byte first whatever the processor: 00
// 00 00 03 is the third group of the first list, FF FF FF FE (-2) the second group of the second
// list.
bool ReadAccess(int32_t access, int32_t* value) {
    uint8_t bytes[4] = {};
    if (ReadResourceBytes(kPluginAccessType, int16_t(access), bytes, 4, true) != 0) return false;
    *value = int32_t(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
    return true;
}

// The exact counterpart of ReadAccess; the byte order of the two must stay the same. The answer is
// 0 on success.
int16_t WriteAccess(int32_t access, int32_t value) {
    const uint8_t bytes[4] = {uint8_t(uint32_t(value) >> 24), uint8_t(uint32_t(value) >> 16),
                              uint8_t(uint32_t(value) >> 8), uint8_t(value)};
    return WriteResourceBytes(kPluginAccessType, int16_t(access), bytes, 4, true);
}

void SetPluginAccessCommand(CommandCall& call) {
    // Set to false at the start so that each early return below leaves the command marked as
    // failed.
    SetOK(false);
    const int32_t access = PluginAccessIdentifier(GetLongParameter(call, 1));
    if (access == 0) return;
    // Only a super user decides who may use a plug-in.
    if (!VSecurityManager::IsSuperUser()) return ReportActionError(kGroupAction, kUsersNotPermitted);
    const PName name = StringArgumentCut(call, 2, 255);
    const UserGroupLists& l = CurrentUserGroupLists();
    int32_t match = 0;
    for (int32_t i = 0; i < l.primaryGroupCount; ++i) {
        GroupView g;
        // Stores i + 1 for the first list and, below, -(i + 1) for the second, which leaves 0 free
        // for no group. The second list is searched only when the first has no match.
        if (ReadGroup(LanguageGroupId(false, i), &g) && SameBytes(g.name, name.data())) match = i + 1;
    }
    if (match == 0) {
        for (int32_t i = 0; i < l.secondaryGroupCount; ++i) {
            GroupView g;
            if (ReadGroup(LanguageGroupId(true, i), &g) && SameBytes(g.name, name.data())) match = -(i + 1);
        }
    }
    // A name that matches no group is refused, but an empty one goes on with 0, which clears the
    // access group.
    if (match == 0 && name[0] != 0) return;
    if (WriteAccess(access, match) != 0) return;
    if (const int16_t package = PackageOfAccess(access); package != 0) {
        // The loaded package counts both lists in one row, shifted by one, with 0 for no group.
        // With five groups in the first list, match 3 becomes 4, and match -2 becomes 5 + 2 + 1 =
        // 8. A plug-in that is not loaded has only its stored value changed.
        const int32_t position = match > 0 ? match : match < 0 ? l.primaryGroupCount - match : 0;
        packages::GetPackage(package)->accessGroup = uint32_t(match == 0 ? 0 : position + 1);
    }
    SetOK(true);
}

void GetPluginAccessCommand(CommandCall& call) {
    const int32_t access = PluginAccessIdentifier(GetLongParameter(call, 1));
    if (access == 0) return SetOK(false);
    int32_t value = 0;
    uint8_t name[32] = {};
    GroupView g;
    // The stored position plus or minus the base is the language id: 2 gives base + 2, -2 gives
    // -base - 2. With nothing stored, or a group that cannot be read, the name stays empty and OK
    // is still set.
    if (ReadAccess(access, &value) && value != 0 &&
        ReadGroup(value > 0 ? int16_t(kLanguageGroupBase + value) : int16_t(-kLanguageGroupBase + value), &g))
        CopyPascal(name, g.name, 31);
    ReturnPString(call, name);
    SetOK(true);
}

// The engine maker's own plug-ins, listed by number rather than by code.
bool IsKnownPluginNumber(int32_t number) {
    static constexpr std::array<int32_t, 2> kKnown = {kFirstReservedPlugin, kSecondReservedPlugin};
    return std::find(kKnown.begin(), kKnown.end(), number) != kKnown.end();
}

void ListPluginsCommand(CommandCall& call) {
    std::vector<PName> names;
    std::vector<int32_t> numbers;
    for (int16_t i = 1; i <= packages::PackageCount(); ++i) {
        const packages::PackageEntry* p = packages::GetPackage(i);
        if (!p) continue;
        PName name{};
        CopyPascal(name.data(), p->name, 31);
        names.push_back(name);
        const int32_t code = int32_t(p->reserved76);
        // A package whose code is the no-code value is listed by its package id instead.
        // PluginAccessIdentifier accepts both forms, so a number from this list can be handed to
        // the access commands.
        numbers.push_back(uint32_t(code) == kNoCodeNumber && !IsKnownPluginNumber(code) ? p->packageId : code);
    }
    PutTexts(call, 2, names);
    if (!(PendingRuntimeError() != 0)) PutNumbers(call, 1, numbers);
}

// --- 186, 289, 638: passwords and the current user ---------------------------------

struct ThrottleEntry {
    // Failures since the tick in first; 0 marks an entry the map has just created, whose first is
    // not yet valid.
    int32_t failures = 0;
    uint32_t first = 0;
};

// One state for all processes, kept in memory only. Entries are keyed by PasswordThrottleKey.
struct ThrottleState {
    PasswordThrottleClock clock;
    std::map<uint64_t, ThrottleEntry> entries;
};

ThrottleState& Throttle() {
    static ThrottleState state;
    return state;
}

// An installed clock replaces the tick counter, so time can be controlled from outside; it must
// count in the same unit as kPasswordThrottleTicks.
uint32_t ThrottleNow() { return Throttle().clock.now ? Throttle().clock.now() : mac::TickCount(); }

void ThrottleSleep(uint32_t ticks) {
    if (Throttle().clock.sleep) return Throttle().clock.sleep(ticks);
    // Without a current process there is nothing to put to sleep, and the call returns at once.
    // Otherwise the process is marked asleep first and then yields, which lets other processes run
    // in the meantime.
    const int16_t self = int16_t(GetCurrentProcessNumber());
    if (self == 0) return;
    PutProcessToSleep(self, ticks);
    YieldAbsolute();
}

void ChangePasswordCommand(CommandCall& call) {
    if (ExternalPasswordModule()) return;
    const PName password = StringArgumentCut(call, 1, 255);
    VSecurityToken* token = ProcessToken(CurrentProcessRecord());
    // The change goes through the current process's own token, so this command can alter only the
    // password of the user who is logged in there. Nobody is told when it is refused.
    if (token == nullptr || !token->ChangePassword(password.data())) return;
    if (const auto changed = GetSystemCommandHooks().usersChanged) changed();
}

bool ServesRemoteClient() {
    const auto serves = GetSystemCommandHooks().servesRemoteClient;
    return serves && serves();
}

int16_t SwitchUser(CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    const PName password = StringArgumentCut(call, 2, 255);
    int16_t id = 0;
    VSecurityToken* token = nullptr;
    // A numeric first argument is a user id, anything else a user name.
    if (first && IsNumericArgumentKind(first->Kind())) {
        id = int16_t(GetLongParameter(call, 1));
        token = VSecurityManager::GetToken(id, password.data(), false);
    } else {
        const PName name = StringArgumentCut(call, 1, 255);
        id = FindUserIdByName(name.data());
        if (id != 0) token = VSecurityManager::GetToken(id, password.data(), false);
    }
    const bool made = token != nullptr && VSecurityManager::SetCurrentToken(token);
    // Released whether or not the switch worked, and only after SetCurrentToken has had it. This
    // function must not use the token afterwards.
    if (token) token->Release();
    if (made) return 0;
    // An unknown name and a wrong password end in the same error. Unknown names leave id at 0 and
    // so are counted together under that user number.
    ThrottleFailedPassword(PasswordThrottleKey(id));
    return kWrongPasswordError;
}

void ChangeCurrentUserCommand(CommandCall& call) {
    SetOK(false);
    if (ServesRemoteClient()) return;
    if (ExternalPasswordModule()) return SetOK(LoginThroughModule() == 0);
    VSecurityProvider* provider = VSecurityManager::GetProvider();
    if (provider == nullptr || provider->ArePasswordsOff()) return;
    // Two arguments switch directly; any other count goes to Login. A cancelled login raises no
    // error and shows only as OK being false.
    const int16_t code = call.argumentCount == 2 ? SwitchUser(call) : Login(false);
    if (code == 0) return SetOK(true);
    if (code != kLoginCancelled) RaiseBodyError(code);
}

void ValidatePasswordCommand(CommandCall& call) {
    bool valid = false;
    if (!ExternalPasswordModule()) {
        const int16_t id = int16_t(GetLongParameter(call, 1));
        const PName password = StringArgumentCut(call, 2, 80);
        // The token is asked for only to test the password and is released at once; the current
        // user does not change.
        if (VSecurityToken* token = VSecurityManager::GetToken(id, password.data(), false)) {
            valid = true;
            token->Release();
        } else {
            // This can put the process to sleep, so the false result may reach the caller late.
            ThrottleFailedPassword(PasswordThrottleKey(id));
        }
    }
    ReturnBooleanResult(call, valid);
}

void UserInGroupCommand(CommandCall& call) {
    bool member = false;
    if (!ExternalPasswordModule()) {
        const PName user = StringArgumentCut(call, 1, 80);
        const PName group = StringArgumentCut(call, 2, 80);
        const int16_t u = FindUserIdByName(user.data());
        const int16_t g = FindGroupIdByName(group.data());
        std::vector<int16_t> visited;
        // Either name being unknown gives false. visited starts empty for each question and is
        // shared by the whole recursion.
        member = u != 0 && g != 0 && IsUserInGroup(u, g, visited);
    }
    ReturnBooleanResult(call, member);
}

// --- 849, 850: the users in a BLOB --------------------------------------------------

void UsersToBlobCommand(CommandCall& call) {
    SetOK(false);
    if (!VSecurityManager::IsSuperUser()) return ReportActionError(kGroupAction, kUsersNotPermitted);
    const UserGroupLists& l = CurrentUserGroupLists();
    PasswordDataWriter writer;
    // Both lists go into one stream, the first list's users and groups before the second's;
    // BlobToUsersCommand reads them in that order.
    if (WriteUsersAndGroups(writer, l.primaryUsers, l.primaryUserCount, l.primaryGroups, l.primaryGroupCount) != 0 ||
        WriteUsersAndGroups(writer, l.secondaryUsers, l.secondaryUserCount, l.secondaryGroups,
                            l.secondaryGroupCount) != 0)
        return;
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !IsVariableDesignator(*a)) return;
    // Allocated before the variable is touched, so when memory is short the variable keeps its old
    // value.
    const Handle block = mac::NewHandle(int32_t(writer.data.size()));
    if (block == 0) return;
    std::memcpy(mac::HandleData(block), writer.data.data(), writer.data.size());
    VariableArgument v(*a);
    LangValue& value = v.Value();
    ClearValue(value);
    value = UndefinedValue();
    value.SetKind(kKindBlob);
    value.SetU32(kOffBlockSize, uint32_t(writer.data.size()));
    // From here the block belongs to the value, so it is not disposed of here; Write then stores
    // the value in the variable.
    value.SetHandleAt(kOffBlockHandle, block);
    v.Write();
    SetOK(true);
}

void BlobToUsersCommand(CommandCall& call) {
    SetOK(false);
    if (!VSecurityManager::IsSuperUser()) return ReportActionError(kGroupAction, kUsersNotPermitted);
    const LangValue* a = CommandArgument(call, 1);
    if (!a || a->Kind() != kKindBlob) return;
    const mac::HandleBytes block = mac::BytesOfHandle(a->HandleAt(kOffBlockHandle));
    // The size in the value is capped by what the handle really holds, so a value claiming 500
    // bytes over a 200 byte block is read as 200.
    const int32_t size = std::min<int32_t>(int32_t(a->U32(kOffBlockSize)), block.size);
    if (!block.data || size <= 0) return;
    PasswordDataReader reader{std::span<const uint8_t>(block.data, size_t(size))};
    // Parsing fills a separate set of lists, and the current ones are replaced only after all of
    // it has succeeded. On failure the partly filled set is disposed of here.
    UserGroupLists lists;
    int16_t status = ParseUsersAndGroups(reader, &lists.primaryUsers, &lists.primaryUserCount, &lists.primaryGroups,
                                         &lists.primaryGroupCount);
    // The second part is optional: when the data ends after the first, the second list stays empty
    // and the import still succeeds.
    if (status == 0 && reader.position < reader.data.size())
        status = ParseUsersAndGroups(reader, &lists.secondaryUsers, &lists.secondaryUserCount,
                                     &lists.secondaryGroups, &lists.secondaryGroupCount);
    if (status != 0) {
        DisposeUserGroupLists(lists);
        return;
    }
    InstallUserGroupLists(lists);
    SaveUsersChange();
    SetOK(true);
}

}  // namespace

// --- the lookups ------------------------------------------------------------------

int16_t FindUserIdByName(const uint8_t* name) {
    // Cut to 31 characters, the longest name a record holds, so a longer text finds the user
    // stored under its first 31 characters.
    uint8_t wanted[32];
    CopyPascal(wanted, name, 31);
    const UserGroupLists& l = CurrentUserGroupLists();
    int16_t found = 0;
    for (const bool second : {false, true}) {
        const int16_t count = second ? l.secondaryUserCount : l.primaryUserCount;
        for (int32_t i = 0; i < count; ++i) {
            UserRecord r{};
            const int16_t id = LanguageUserId(second, i);
            // The search does not stop at a match, so of several equal names the last one counts,
            // with the second list after the first.
            if (ReadUser(id, &r) && CompareNames(r.name, wanted) == 0) found = id;
        }
    }
    return found;
}

// Answers the short form of a group number and not its language id: the second group of the second
// list is -2, where LanguageGroupId gives -base - 2. IsUserInGroup expects this short form.
int16_t FindGroupIdByName(const uint8_t* name) {
    uint8_t wanted[32];
    CopyPascal(wanted, name, 31);
    const UserGroupLists& l = CurrentUserGroupLists();
    int16_t found = 0;
    for (const bool second : {false, true}) {
        const int16_t count = second ? l.secondaryGroupCount : l.primaryGroupCount;
        for (int32_t i = 0; i < count; ++i) {
            GroupView g;
            if (ReadGroup(LanguageGroupId(second, i), &g) && CompareNames(g.name, wanted) == 0)
                found = second ? int16_t(-(i + 1)) : int16_t(i + 1);
        }
    }
    return found;
}

// Searches the group and, depth first, the groups nested in it. A group already in visited answers
// false because it has been or is being searched, which ends the recursion when groups contain
// each other.
bool IsUserInGroup(int16_t user, int16_t group, std::vector<int16_t>& visited) {
    if (group == 0 || std::find(visited.begin(), visited.end(), group) != visited.end()) return false;
    visited.push_back(group);
    GroupView g;
    if (!ReadGroup(group > 0 ? int16_t(kLanguageGroupBase + group) : int16_t(-kLanguageGroupBase + group), &g))
        return false;
    for (const int16_t member : g.members) {
        // Member ids beyond the base on either side are groups; taking the base off gives the
        // short form for the next call, so base + 4 becomes group 4. Everything between is
        // compared as a user id, including second list ids such as -11.
        if (member > kLanguageGroupBase) {
            if (IsUserInGroup(user, int16_t(member - kLanguageGroupBase), visited)) return true;
        } else if (member < -kLanguageGroupBase) {
            if (IsUserInGroup(user, int16_t(member + kLanguageGroupBase), visited)) return true;
        } else if (member == user) {
            return true;
        }
    }
    return false;
}

// Turns a plug-in's code or package id into the id its access is stored under, 0 when no loaded
// package fits. The two reserved numbers map to fixed ids and need no loaded package.
int32_t PluginAccessIdentifier(int32_t number) {
    if (number == kFirstReservedPlugin) return kFirstReservedAccess;
    if (number == kSecondReservedPlugin) return kSecondReservedAccess;
    int32_t found = 0;
    for (int16_t i = 1; i <= packages::PackageCount(); ++i) {
        const packages::PackageEntry* p = packages::GetPackage(i);
        if (p && (int32_t(p->reserved76) == number || p->packageId == number)) found = p->packageId;
    }
    return found;
}

// --- the throttle ---------------------------------------------------------------------

void SetPasswordThrottleClock(const PasswordThrottleClock& clock) { Throttle().clock = clock; }

// Counts one failure for the key and answers true once it has made the process sleep. The window
// runs from the first failure and is not extended by later ones; a failure after it has passed
// starts a new count at 1.
bool ThrottleFailedPassword(uint64_t key) {
    ThrottleEntry& e = Throttle().entries[key];
    const uint32_t now = ThrottleNow();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ticks.
    if (e.failures == 0 || now - e.first > kPasswordThrottleTicks) {
        e.failures = 0;
        e.first = now;
    }
    if (++e.failures < kPasswordFailuresBeforeSleep) return false;
    // Erased before the sleep, because other processes run during it and may count new failures
    // under the same key, which a later erase would throw away. The reference e is invalid from
    // here on.
    Throttle().entries.erase(key);
    ThrottleSleep(kPasswordThrottleTicks);
    return true;
}

uint64_t PasswordThrottleKey(int16_t user) {
    const auto address = GetSystemCommandHooks().clientAddress;
    // The user number fills bits 32 to 47 and the client address the low 32, so each pair is
    // counted separately. The cast to 16 bits stops a negative id from spreading into the top
    // bits: user -11 with address 0 gives 0xFFF500000000.
    return uint64_t(uint16_t(user)) << 32 | (address ? address() : 0u);
}

void ResetPasswordThrottle() { Throttle() = ThrottleState(); }

std::span<const CommandBodyEntry> UserCommandBodies() {
    static constexpr std::array<CommandBodyEntry, 18> kBodies{{
        {186, ChangePasswordCommand},
        {289, ChangeCurrentUserCommand},
        {338, UserInGroupCommand},
        {609, ListUsersCommand},
        {610, ListGroupsCommand},
        {611, ReadUserCommand},
        {612, WriteUserCommand},
        {613, ReadGroupCommand},
        {614, WriteGroupCommand},
        {615, DeleteUserCommand},
        {616, UserDeletedCommand},
        {638, ValidatePasswordCommand},
        {845, SetPluginAccessCommand},
        {846, GetPluginAccessCommand},
        {847, ListPluginsCommand},
        {849, UsersToBlobCommand},
        {850, BlobToUsersCommand},
        {0, nullptr},
    }};
    // The closing {0, nullptr} entry is left out, so the span covers 17 commands. The table is
    // static, so the span stays valid after the return.
    return std::span<const CommandBodyEntry>(kBodies.data(), kBodies.size() - 1);
}

}  // namespace lang
