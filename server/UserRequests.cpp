// Users, groups, processes and semaphores as clients ask for them. The
// lists themselves are the security layer's; these handlers check the
// caller's rights, mask every password area a client reads, check what a
// client sends whole before anything changes, and save after each write.
#include "server/UserRequests.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/security/PasswordHashes.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/Semaphores.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/ProgramResources.h"
#include "platform/toolbox/Memory.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"
#include "server/DataRequestSupport.h"
#include "server/RequestWire.h"
#include "server/ServerWindow.h"

namespace clientserver {

namespace {

// The server's own processes show no names in the lists.
constexpr int16_t kLastServerProcess = 3;
// 'STR#' 202 item 2: the user name of a process whose token names nobody.
constexpr int16_t kUserNameStrings = 202;
constexpr int16_t kNoUserNameItem = 2;
constexpr int32_t kListHeadSize = 6;  // marker, user count, group count

int32_t& ChangeCounter() {
    static int32_t counter = 0;
    return counter;
}

// Every handler here that changes users or groups calls this after the change. Clients see the
// counter at the end of a kBothListsKind answer and can tell from it that their copy of the lists
// is out of date.
void ListsChanged() {
    ++ChangeCounter();
    RaiseMembershipStamp();
}

bool MayAdministerUsers() { return VSecurityManager::IsSuperUser(); }
// The Designer's own record, and the stored lists that hold it, are the
// Designer's alone: another super user who could set its password would
// become the Designer.
bool MayChangeDesigner() { return VSecurityManager::IsFirstUser(); }

// A Pascal string (at most 31 characters) copied into a zeroed 32-byte slot.
void PutName(uint8_t* slot, const uint8_t* pascal) {
    std::memset(slot, 0, 32);
    if (pascal == nullptr) return;
    // One length byte and at most 31 characters fill the 32-byte slot exactly. A length byte of
    // 200 is cut to 31, so neither the copy nor the stored length can pass the end of the slot.
    const uint8_t n = std::min<uint8_t>(pascal[0], 31);
    slot[0] = n;
    std::memcpy(slot + 1, pascal + 1, n);
}

// What a client sees of a user record: the placeholder in the password
// area, nothing after the end of the names.
void MaskUserRecord(uint8_t* record) {
    // HandleWriteUser compares the area with these same 16 bytes to recognise an unchanged
    // password, so both places must use the one placeholder.
    std::memcpy(record + offsetof(UserRecord, password), kPasswordAreaPlaceholder, 16);
    for (const size_t at : {offsetof(UserRecord, name), offsetof(UserRecord, methodName)}) {
        uint8_t copy[32];
        // PutName zeroes its target before it reads the source, so the name has to be copied out
        // first; passing the slot as both would leave it empty.
        std::memcpy(copy, record + at, 32);
        PutName(record + at, copy);
    }
}

// One pair of lists in the transfer form, every user record masked.
void AppendPair(std::vector<uint8_t>& out, Handle users, int16_t userCount, Handle groups, int16_t groupCount) {
    PasswordDataWriter w;
    WriteUsersAndGroups(w, users, userCount, groups, groupCount);
    for (int32_t i = 0; i < userCount; ++i) {
        // The user records follow the list head directly, so user i starts at 6 + i *
        // kUserRecordSize. This must stay in step with the layout WriteUsersAndGroups produces, or
        // the mask would land on the wrong bytes.
        const size_t at = size_t(kListHeadSize) + size_t(i) * kUserRecordSize;
        if (at + kUserRecordSize <= w.data.size()) MaskUserRecord(w.data.data() + at);
    }
    out.insert(out.end(), w.data.begin(), w.data.end());
}

// The user of a process's token: its id, -1 when the process has none.
int16_t ProcessUserId(const taskuser* record) {
    if (record == nullptr || record->securityToken == 0) return -1;
    const VSecurityToken* token = VSecurityToken::FromRegistryId(record->securityToken);
    return token != nullptr ? token->GetUserID() : int16_t(-1);
}

// The user's name into a 32-byte slot; false for an id naming no user.
bool PutUserName(uint8_t* slot, int16_t id) {
    UserRecord r{};
    // The slot is written only on success, so a caller can put in a fallback text or leave the
    // slot zeroed.
    if (!IsUserId(id) || !ReadUserRecord(GetUserHandle(id), &r)) return false;
    PutName(slot, r.name);
    return true;
}

// Entry layout: user name at 0, machine name at 32, process name at 64, time at 96 and state at
// 100, which makes kProcessEntrySize 102. The slots are zeroed first, so what is not filled in
// reads as an empty name.
void PutProcessEntry(uint8_t* out, int16_t process) {
    std::memset(out, 0, kProcessEntrySize);
    if (!IsProcessAlive(process)) {
        // A dead process still takes up its entry, because clients find a process by its position
        // in the list. State -1 marks it, and the rest stays zero.
        const int16_t dead = -1;
        std::memcpy(out + 100, &dead, 2);
        return;
    }
    const uint32_t time = GetProcessTimes(process, nullptr);
    const int16_t state = int16_t(GetProcessState(process));
    std::memcpy(out + 96, &time, 4);
    std::memcpy(out + 100, &state, 2);
    // Time and state are already in place here, so the server's own processes show those two with
    // blank names.
    if (process <= kLastServerProcess) return;
    const taskuser* record = GetProcessRecordByNumber(process);
    if (!PutUserName(out, ProcessUserId(record))) {
        uint8_t text[256] = {};
        if (GetProgramString(text, kUserNameStrings, kNoUserNameItem)) PutName(out, text);
    }
    if (const auto it = Server().processes.find(process); it != Server().processes.end())
        PutName(out + 32, it->second.machineName);
    if (record != nullptr) PutName(out + 64, record->name);
}

// A group list from 77's and 80's data; false (nothing kept) when a
// record is cut or holds more members than its length.
bool ReadGroupList(const ArgumentReader& a, Handle* list, int16_t* count, int16_t* refusal) {
    *list = mac::NewHandle(0);
    *count = 0;
    if (*list == 0) return (*refusal = kMemoryError), false;
    // Frees the records gathered so far, then the list that holds them, and zeroes the outputs.
    // The entries must go first, since their handles are read out of the list.
    auto fail = [&](int16_t error) {
        for (int32_t i = 0; i < *count; ++i) mac::DisposeHandle(ListEntry(*list, *count, i));
        mac::DisposeHandle(*list);
        *list = 0;
        *count = 0;
        *refusal = error;
        return false;
    };
    const int16_t groups = a.Word(0);
    if (groups < 0 || groups > kMaxGroups) return fail(kShortRequestData);
    // The data is a group count, then for each group a length word and that many bytes of record.
    // Each step checks that its bytes are present before reading them, because the count and the
    // lengths come from the client.
    size_t at = 2;
    for (int16_t g = 0; g < groups; ++g) {
        if (!a.Has(at, 2)) return fail(kShortRequestData);
        const int16_t length = a.Word(at);
        at += 2;
        // A record must be at least as long as its head, or the member count read next could come
        // from the following record or from beyond the data.
        if (length < kGroupRecordHeadSize || !a.Has(at, size_t(length))) return fail(kShortRequestData);
        const int16_t members = a.Word(at + offsetof(GroupRecordHead, memberCount));
        // The arithmetic is done in 32 bits: 32767 members would need 65534 bytes, which a 16-bit
        // product could not hold.
        if (members < 0 || kGroupRecordHeadSize + 2 * int32_t(members) > length) return fail(kShortRequestData);
        // The handle is sized by the member count, not by the sent length. Surplus bytes at the
        // end of a record are dropped, while the position still moves on by the full length to
        // reach the next one.
        const Handle record = mac::NewHandle(kGroupRecordHeadSize + 2 * int32_t(members));
        if (record == 0) return fail(kMemoryError);
        const std::span<const uint8_t> bytes = a.Rest(at);
        std::memcpy(mac::HandleData(record), bytes.data(), size_t(kGroupRecordHeadSize + 2 * members));
        if (!::AppendListEntry(list, count, record)) {
            // A record that was not appended is not in the list, so fail would miss it and it is
            // freed here.
            mac::DisposeHandle(record);
            return fail(kMemoryError);
        }
        at += size_t(length);
    }
    return true;
}

// Takes ownership of the replacement; the caller must not dispose of it afterwards. The old
// entries are freed before the list handle they are read from.
void ReplaceGroupList(Handle* list, int16_t* count, Handle replacement, int16_t replacementCount) {
    if (*list != 0) {
        for (int32_t i = 0; i < *count; ++i)
            if (Handle h = ListEntry(*list, *count, i)) mac::DisposeHandle(h);
        mac::DisposeHandle(*list);
    }
    *list = replacement;
    *count = replacementCount;
}

}  // namespace

int32_t UsersChangeCounter() { return ChangeCounter(); }
void NoteUsersChanged() { ListsChanged(); }

void HandleSetSemaphore() {
    const ArgumentReader a = ArgumentReader::Current();
    // The data is a 36-byte record, with the name in its first 32 bytes and the wait at 32,
    // followed by a mode word at 36: 38 bytes in all.
    if (!a.Has(size_t(kSemaphoreRecordSize) + 2)) return ReplyStatus(kShortRequestData);
    uint8_t name[32] = {};
    const std::span<const uint8_t> record = a.Rest(0);
    PutName(name, record.data());
    const int32_t wait = a.Long(32);
    const int16_t mode = a.Word(size_t(kSemaphoreRecordSize));
    int16_t busy = 0;
    // Mode 1 tries to take the semaphore; any other mode only looks. The reply is 1 when it is
    // busy and 0 when it is not.
    if (mode == 1) {
        busy = SetSemaphore(name, wait) ? 1 : 0;
    } else {
        const uint16_t owner = SemaphoreOwner(name);
        // When only looking, a semaphore held by the asking process itself counts as free, as does
        // one with no owner.
        busy = owner != 0 && owner != GetCurrentProcessNumber() ? 1 : 0;
    }
    ReplyWordValue(busy);
}

void HandleClearSemaphore() {
    const ArgumentReader a = ArgumentReader::Current();
    // The first test must pass before the length byte may be read for the second. A name of more
    // than 31 characters is accepted if all its bytes are there, and PutName then cuts it.
    if (!a.Has(1) || !a.Has(1 + size_t(a.Byte(0)))) return ReplyStatus(kShortRequestData);
    uint8_t name[32] = {};
    PutName(name, a.Rest(0).data());
    ClearSemaphore(name);
    ReplyStatus(0);
}

void HandleUserInfo() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t process = a.Word(0);
    uint8_t info[kUserInfoSize] = {};
    int16_t user = -1;
    // A number outside the process table, or a dead process, is not an error: the answer then
    // carries user -1 and empty names.
    if (process >= 1 && process <= GetProcessCount() && IsProcessAlive(process)) {
        const taskuser* record = GetProcessRecordByNumber(process);
        user = ProcessUserId(record);
        if (!PutUserName(info, user)) std::memset(info, 0, 32);
        // The answer holds the user name at 0, the user id at 32 and the process name at 34, and
        // 34 + 32 gives kUserInfoSize, 66.
        if (record != nullptr) PutName(info + 34, record->name);
    }
    std::memcpy(info + 32, &user, 2);
    SendReply(info, kUserInfoSize, 0);
}

void HandleProcessList() {
    const int16_t count = std::max<int16_t>(GetProcessCount(), 0);
    std::vector<uint8_t> list(2 + size_t(count) * kProcessEntrySize);
    std::memcpy(list.data(), &count, 2);
    // Process numbers start at 1 and entries at byte 2, after the count, so process 3 is found at
    // 2 + 2 * 102 = 206.
    for (int16_t n = 1; n <= count; ++n) PutProcessEntry(list.data() + 2 + size_t(n - 1) * kProcessEntrySize, n);
    SendReply(list.data(), int32_t(list.size()), 0);
}

// Passwords are asked for when the first user of the first list has one, that is, when the first
// byte of its password area is not zero. With no users, or an unreadable first record, the answer
// is status 0 without a value.
void HandleAsksForPassword() {
    const UserGroupLists& l = CurrentUserGroupLists();
    UserRecord first{};
    const bool asks = l.primaryUserCount > 0 && ReadUserRecord(ListEntry(l.primaryUsers, l.primaryUserCount, 0), &first) &&
                      first.password[0] != 0;
    if (!asks) return ReplyStatus(0);
    ReplyWordValue(1);
}

void HandleUserList() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t kind = a.Word(0);
    if (kind != kFirstListsKind && kind != kSecondListsKind && kind != kBothListsKind) return ReplyStatus(kNotServed);
    const UserGroupLists& l = CurrentUserGroupLists();
    std::vector<uint8_t> out;
    if (kind != kSecondListsKind)
        AppendPair(out, l.primaryUsers, l.primaryUserCount, l.primaryGroups, l.primaryGroupCount);
    if (kind != kFirstListsKind)
        AppendPair(out, l.secondaryUsers, l.secondaryUserCount, l.secondaryGroups, l.secondaryGroupCount);
    // The counter follows the two pairs of lists as the last four bytes, in the server's own byte
    // order. The other kinds carry no counter.
    if (kind == kBothListsKind) {
        const int32_t counter = ChangeCounter();
        const auto* b = reinterpret_cast<const uint8_t*>(&counter);
        out.insert(out.end(), b, b + 4);
    }
    SendReply(out.data(), int32_t(out.size()), 0);
}

void HandleReadUser() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t id = a.Word(0);
    // One request serves both kinds of id: user ids get a masked record of fixed size, and
    // anything else is looked up as a group and sent at its full length. An id that names nothing
    // gets status 0 and no data.
    if (IsUserId(id)) {
        uint8_t record[kUserRecordSize];
        UserRecord r{};
        if (!ReadUserRecord(GetUserHandle(id), &r)) return ReplyStatus(0);
        std::memcpy(record, &r, kUserRecordSize);
        MaskUserRecord(record);
        return SendReply(record, kUserRecordSize, 0);
    }
    const Handle group = GetGroupHandle(id);
    if (group == 0) return ReplyStatus(0);
    const std::vector<uint8_t> bytes(mac::HandleData(group), mac::HandleData(group) + mac::GetHandleSize(group));
    SendReply(bytes.data(), int32_t(bytes.size()), 0);
}

// The order matters: length, rights, read-only state and the sent fields are all tested before the
// lists are touched, so a refusal at those stages changes nothing. The user number follows the
// record, and -1 there adds a user.
void HandleWriteUser() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kUserRecordSize) + 2)) return ReplyStatus(kShortRequestData);
    if (!MayAdministerUsers()) return ReplyStatus(kNotPermittedError);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    UserRecord sent{};
    std::memcpy(&sent, a.Rest(0).data(), kUserRecordSize);
    const int16_t number = a.Word(size_t(kUserRecordSize));
    const bool adding = number == -1;
    if (number == kFirstUser && !MayChangeDesigner()) return ReplyStatus(kNotPermittedError);
    if (!adding && !IsUserId(number)) return ReplyStatus(kUnknownUserError);
    // The name is cut and padded before it is compared and stored, so the bytes after its end are
    // zero. A changed user's own number goes into the test for a free name, so that it may keep
    // its present one.
    uint8_t name[32];
    PutName(name, sent.name);
    if (name[0] == 0 || !IsUserNameFree(name, adding ? kNoUser : number)) return ReplyStatus(kNotServed);
    std::memcpy(sent.name, name, 32);
    uint8_t method[32];
    PutName(method, sent.methodName);
    std::memcpy(sent.methodName, method, 32);
    // The area a client read back unchanged keeps the password; any other
    // text is the new password, in the clear (empty: none).
    const bool keepPassword = std::memcmp(sent.password, kPasswordAreaPlaceholder, 16) == 0;
    uint8_t password[16] = {};
    if (!keepPassword) {
        std::memcpy(password, sent.password, 16);
        // The area is a length byte and 15 characters; a sent length of 40 becomes 15.
        password[0] = std::min<uint8_t>(password[0], 15);
    }
    UserGroupLists& l = CurrentUserGroupLists();
    int16_t id = number;
    if (adding) {
        if (l.primaryUserCount >= kMaxPrimaryUsers) return ReplyStatus(kMemoryError);
        if (l.primaryUsers == 0 && (l.primaryUsers = mac::NewHandle(0)) == 0) return ReplyStatus(kMemoryError);
        const Handle record = mac::NewHandleClear(kUserRecordSize);
        if (record == 0) return ReplyStatus(kMemoryError);
        // The sent area may hold the new password in the clear, so it is emptied before the record
        // is stored. SetUserPassword puts the password in afterwards, and a new user sent with the
        // placeholder starts without one.
        std::memset(sent.password, 0, sizeof sent.password);
        WriteUserRecord(record, sent);
        if (!::AppendListEntry(&l.primaryUsers, &l.primaryUserCount, record)) {
            mac::DisposeHandle(record);
            return ReplyStatus(kMemoryError);
        }
        // A user's number is its position in the list counted from 1, so the record just appended
        // has the new count as its id.
        id = l.primaryUserCount;
    } else {
        UserRecord old{};
        if (!ReadUserRecord(GetUserHandle(id), &old)) return ReplyStatus(kUnknownUserError);
        // The stored password replaces whatever was sent, so this write alone cannot change it. A
        // new password goes in only through SetUserPassword below.
        std::memcpy(sent.password, old.password, sizeof sent.password);
        WriteUserRecord(GetUserHandle(id), sent);
    }
    // This has to follow the write of the record, since the call finds the user by id and a new
    // user has an id only once it is in the list.
    const bool passwordSet = keepPassword || SetUserPassword(id, password);
    std::memset(password, 0, sizeof password);
    ListsChanged();
    const int16_t saved = SaveUsersAndGroups(true);
    // The lists are saved even when setting the password failed, because the other fields have
    // changed by then. A save error takes precedence over the password's in the reply.
    ReplyStatus(saved != 0 ? saved : (passwordSet ? int16_t(0) : kMemoryError));
}

void HandleWriteGroups(bool second) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    if (!MayAdministerUsers()) return ReplyStatus(kNotPermittedError);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    Handle list = 0;
    int16_t count = 0;
    int16_t refusal = 0;
    // The whole replacement is built and checked before the current list is given up, so damaged
    // data or lack of memory leaves the old groups in place.
    if (!ReadGroupList(a, &list, &count, &refusal)) return ReplyStatus(refusal);
    UserGroupLists& l = CurrentUserGroupLists();
    if (second)
        ReplaceGroupList(&l.secondaryGroups, &l.secondaryGroupCount, list, count);
    else
        ReplaceGroupList(&l.primaryGroups, &l.primaryGroupCount, list, count);
    ListsChanged();
    ReplyStatus(SaveUsersAndGroups(true));
}

void HandleReadPasswordResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    if (!MayAdministerUsers()) return ReplyStatus(kNotPermittedError);
    std::vector<uint8_t> bytes;
    if (!openfolders::ReadSetting(kPasswordResourceType, a.Word(0), &bytes)) return ReplyStatus(kNotServed);
    SendReply(bytes.data(), int32_t(bytes.size()), 0);
}

void HandleWritePasswordResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kListHeadSize) + 2)) return ReplyStatus(kShortRequestData);
    if (!MayAdministerUsers() || !MayChangeDesigner()) return ReplyStatus(kNotPermittedError);
    if (WritesRefused()) return ReplyStatus(kReadOnlyDataError);
    // The resource id is the last word of the data, and everything before it is the resource's
    // content. The length test above asks for at least a 6-byte list head and this word.
    const int16_t id = a.Word(a.Size() - 2);
    if (id != 0 && id != 1) return ReplyStatus(kNotServed);
    const std::span<const uint8_t> all = a.Rest(0);
    const std::vector<uint8_t> bytes(all.begin(), all.end() - 2);
    // Lists the security layer cannot read are never stored.
    PasswordDataReader reader{bytes, 0, false};
    Handle users = 0, groups = 0;
    int16_t userCount = 0, groupCount = 0;
    const int16_t damaged = ParseUsersAndGroups(reader, &users, &userCount, &groups, &groupCount);
    // The parsed lists served only as a check. They are gathered in one structure so that they can
    // be freed together, before the result is looked at, which also covers lists left partly built
    // by damaged data.
    UserGroupLists parsed;
    parsed.primaryUsers = users;
    parsed.primaryUserCount = userCount;
    parsed.primaryGroups = groups;
    parsed.primaryGroupCount = groupCount;
    DisposeUserGroupLists(parsed);
    if (damaged != 0) return ReplyStatus(damaged);
    // On a failed write the counter is not raised and the lists in memory stay as they were.
    if (const int16_t error = openfolders::WriteSetting(kPasswordResourceType, id, bytes); error != 0)
        return ReplyStatus(error);
    ListsChanged();
    // Taken at once for the answer; the server window reads it again and
    // writes the structure back at its next pass.
    MarkServerUsersChanged();
    ReplyStatus(ReadUsersAndGroups());
}

void HandleSecurityProviderRequest() { ReplyStatus(kNoSecurityProviderError); }

}  // namespace clientserver
