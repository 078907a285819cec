// The users and groups lists, their stored and transfer forms and the
// look-ups on them (see UsersAndGroups.h).
#include "database/security/UsersAndGroups.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <ctime>

#include "database/security/PasswordHashes.h"
#include "database/security/PasswordModule.h"
#include "database/structure/StructureSettings.h"
#include "engine/core/Alerts.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/objects/VArrayString.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ActionErrors.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int16_t kActionReadUsers = 7;
constexpr int16_t kActionWriteUsers = 9;
constexpr int16_t kMemFull = -108;
constexpr int16_t kGroupPopupList = 132;
constexpr int16_t kNoGroupItem = 12;
constexpr int16_t kAccessDeniedList = 56;
constexpr int32_t kTemplateUserRecord = 38;
constexpr int32_t kTemplateGroupRecord = 40;
constexpr int32_t kTemplateOldUserRecord = 107;
constexpr int32_t kLargestUnscrambledOldResource = 32767;
constexpr uint8_t kCurrentStructureVersion = 15;

// One instance serves the whole engine. ResetUsersAndGroups puts back the same starting values by
// hand, so a new field has to be added there too.
struct SecurityListState {
    UserGroupLists lists;
    std::array<uint8_t, 11> fieldKey{};
    bool usersUnreadable = false;
    bool versionKnown = false;  // decided at the first read after start
    bool oldVersion = false;
};

SecurityListState& ListState() {
    // Runs once, at the first use, and gives the field key its default before anyone can scramble
    // with it.
    static SecurityListState state = [] {
        SecurityListState s;
        std::memcpy(s.fieldKey.data(), kDefaultPasswordFieldKey, s.fieldKey.size());
        return s;
    }();
    return state;
}

// Compares exact bytes, so case counts. The lengths are compared first, which keeps memcmp within
// both strings.
bool SamePString(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The buffer's 16-bit words in its order; failures stick.
struct PasswordWordReader {
    // A reference, so the position moves on in the caller's buffer as well.
    PasswordDataReader& r;
    bool failed = false;
    // The sizes are unsigned: without the test, a position past the end would give an enormous
    // remainder.
    size_t Remaining() const { return r.position <= r.data.size() ? r.data.size() - r.position : 0; }
    // After a failure this returns 0 and moves nothing, so a caller may read several words and
    // look at failed once. With swap the bytes 01 02 give 258, without it 513.
    int16_t Word() {
        if (failed || Remaining() < 2) {
            failed = true;
            return 0;
        }
        const uint8_t* p = r.data.data() + r.position;
        r.position += 2;
        return int16_t(r.swap ? mac::LoadBE16(p) : mac::LoadLE16(p));
    }
    bool Bytes(uint8_t* out, size_t n) {
        // The assignment sets the flag and its negation returns false, with the position left
        // where it was.
        if (failed || Remaining() < n) return !(failed = true);
        std::memcpy(out, r.data.data() + r.position, n);
        r.position += n;
        return true;
    }
};

// The counterpart of PasswordWordReader::Word: both take swap to mean the high byte first.
void PutPasswordWord(PasswordDataWriter& w, int16_t value) {
    uint8_t b[2];
    if (w.swap)
        mac::StoreBE16(b, uint16_t(value));
    else
        mac::StoreLE16(b, uint16_t(value));
    w.data.insert(w.data.end(), b, b + 2);
}

// Copies bytes 0-67 and moves 68-95 to 84-111; the method name keeps at
// most 15 characters.
void ConvertOldUserRecord(const uint8_t* old, uint8_t* record) {
    // Clears the bytes that the old form does not supply, 68 to 83 and those from 112 on.
    std::memset(record, 0, kUserRecordSize);
    std::memcpy(record, old, 68);
    // In the old form bytes 52 to 67 hold a length byte and 15 characters. A larger length would
    // claim bytes that were not part of the name.
    record[52] = std::min<uint8_t>(record[52], 15);
    std::memcpy(record + 84, old + 68, 28);
}

bool IsListPositionValid(int16_t count, int32_t position) { return position >= 0 && position < count; }

// The list is a handle full of record handles, so the records go before it. With the list null and
// the count 0 afterwards, a second call does nothing.
void DisposeListRecords(Handle* list, int16_t* count) {
    if (*list != 0) {
        for (int32_t i = 0; i < *count; ++i)
            if (Handle h = ListEntry(*list, *count, i)) mac::DisposeHandle(h);
        mac::DisposeHandle(*list);
    }
    *list = 0;
    *count = 0;
}

// An empty list is a handle of size 0, not a null one, so that AppendListEntry has something to
// grow.
bool EnsureList(Handle* list) {
    if (*list != 0) return true;
    *list = NewHandleChecked(0);
    return *list != 0;
}

// One user list and one group list into a resource body (machine order).
// randomFill: the stored form (filler bytes after short method names, the
// fields as they are); otherwise the transfer form.
void AppendStoredLists(PasswordDataWriter& w, Handle users, int16_t userCount, Handle groups, int16_t groupCount,
                       bool randomFill) {
    PutPasswordWord(w, int16_t(kPasswordDataMarker));
    PutPasswordWord(w, userCount);
    PutPasswordWord(w, groupCount);
    for (int32_t i = 0; i < userCount; ++i) {
        UserRecord record{};
        // When the record cannot be read it stays all zero and is written like that, so the number
        // of records still matches the count already put out.
        ReadUserRecord(ListEntry(users, userCount, i), &record);
        const uint8_t length = std::min<uint8_t>(record.methodName[0], 31);
        if (randomFill) {
            // Works on a copy, so the list in memory is not touched. A name of 4 characters gets
            // 11 filler bytes, at 5 to 15.
            if (length < 15) randombytes_buf(record.methodName + 1 + length, size_t(15 - length));
        } else {
            std::memset(record.methodName + 1 + length, 0, size_t(31 - length));
        }
        // A client only ever sees the placeholder: the secret is the hash.
        if (!randomFill) {
            // Tells the receiver whether a password is set and nothing else: a set one becomes the
            // placeholder, none stays empty.
            if (record.password[0] != 0)
                ScrambledPlaceholder(record.password);
            else
                std::memset(record.password, 0, sizeof record.password);
        }
        // An offset is kept instead of a pointer, because growing the vector may move its bytes.
        const size_t at = w.data.size();
        w.data.resize(at + kUserRecordSize);
        std::memcpy(w.data.data() + at, &record, kUserRecordSize);
        // The record was copied in machine order and is turned in place, after its last change.
        if (w.swap) SwapByTemplate(kTemplateUserRecord, std::span(w.data).subspan(at, kUserRecordSize), kToStoredOrder);
    }
    for (int32_t i = 0; i < groupCount; ++i) {
        Handle h = ListEntry(groups, groupCount, i);
        const int32_t size = h ? mac::GetHandleSize(h) : 0;
        // These are the members that really fit in the record, so a count too large for the handle
        // is not passed on.
        std::vector<int16_t> members = GroupMembers(h);
        // The count goes out twice, here and at byte 32 of the record head. ParseUsersAndGroups
        // refuses a group whose two counts differ.
        PutPasswordWord(w, int16_t(members.size()));
        const size_t at = w.data.size();
        w.data.resize(at + kGroupRecordHeadSize + 2 * members.size());
        if (size >= kGroupRecordHeadSize) {
            mac::HandleLock lock(h);
            std::memcpy(w.data.data() + at, lock.Data(), kGroupRecordHeadSize);
        }
        const int16_t n = int16_t(members.size());
        std::memcpy(w.data.data() + at + 32, &n, 2);
        if (!members.empty())
            std::memcpy(w.data.data() + at + kGroupRecordHeadSize, members.data(), 2 * members.size());
        if (w.swap) SwapByTemplate(kTemplateGroupRecord, std::span(w.data).subspan(at), kToStoredOrder);
    }
}


// Asked of the header once and remembered until ResetUsersAndGroups. A header that cannot be read
// counts as old, as does a version byte below 15.
bool StructureIsOldVersion() {
    SecurityListState& s = ListState();
    if (!s.versionKnown) {
        uint8_t head[5] = {};
        s.oldVersion =
            ReadResourceBytes(kStructureHeaderType, 0, head, 5, true) != 0 || head[4] < kCurrentStructureVersion;
        s.versionKnown = true;
    }
    return s.oldVersion;
}

// 'PAQ7' id parsed into lists; missing gives empty lists and 0.
int16_t ReadPasswordResource(int16_t id, Handle* users, int16_t* userCount, Handle* groups, int16_t* groupCount) {
    *users = *groups = 0;
    *userCount = *groupCount = 0;
    Handle copy = 0;
    // The bytes are taken from the copy before it is disposed of. A structure without the resource
    // is no error and leaves the lists empty.
    const int16_t error = GetResourceCopy(kPasswordResourceType, id, &copy, true);
    if (error == kResourceValueMissing) return 0;
    if (error != 0) return error;
    const int32_t size = mac::GetHandleSize(copy);
    std::vector<uint8_t> body(size_t(std::max(size, 0)));
    if (size > 0) std::memcpy(body.data(), mac::HandleData(copy), size_t(size));
    mac::DisposeHandle(copy);
    // The call that scrambles on saving undoes it here. Bodies above 32767 bytes in an old
    // structure are stored plain and must be left alone.
    if (!(StructureIsOldVersion() && size > kLargestUnscrambledOldResource)) structure::ScramblePasswordList(body);
    PasswordDataReader reader{body, 0, false};
    return ParseUsersAndGroups(reader, users, userCount, groups, groupCount);
}

}  // namespace

// --- ids -------------------------------------------------------------------

bool IsPrimaryUserId(int16_t id) { return id >= 1 && id <= CurrentUserGroupLists().primaryUserCount; }
bool IsSecondaryUserId(int16_t id) {
    // The position is -id - 11: user -13 is at position 2 and exists when there are at least 3
    // secondary users.
    return id <= kFirstSecondaryUser && -int32_t(id) - 11 < CurrentUserGroupLists().secondaryUserCount;
}
bool IsUserId(int16_t id) { return IsPrimaryUserId(id) || IsSecondaryUserId(id); }
// The comparisons are strict, so kGroupIdBase itself, which would be index 0, is not a group.
bool IsGroupRangeId(int16_t id) { return id > kGroupIdBase || id < -kGroupIdBase; }
// Index 3 becomes kGroupIdBase + 3, index -3 becomes -kGroupIdBase - 3, and 0, no particular
// group, stays 0. GroupIndexFromId turns them back.
int16_t GroupIdFromIndex(int32_t index) {
    if (index > 0) return int16_t(kGroupIdBase + index);
    if (index < 0) return int16_t(-kGroupIdBase + index);
    return 0;
}
int32_t GroupIndexFromId(int16_t id) {
    if (id > kGroupIdBase) return id - kGroupIdBase;
    if (id < -kGroupIdBase) return id + kGroupIdBase;
    return 0;
}

// --- records ---------------------------------------------------------------

UserRecord NewUserRecord(const uint8_t* name) {
    UserRecord r{};
    std::fill(std::begin(r.reserved1), std::end(r.reserved1), int16_t(-1));
    std::fill(std::begin(r.reserved2), std::end(r.reserved2), int16_t(-1));
    // Names are cut to 31 characters, and a null name leaves the field empty. The remaining fields
    // stay 0, so the new user has no password.
    if (name) {
        r.name[0] = std::min<uint8_t>(name[0], 31);
        std::memcpy(r.name + 1, name + 1, r.name[0]);
    }
    return r;
}

// On failure out is left as it was, so callers that ignore the result pass in a zeroed record. A
// handle shorter than a full record is refused.
bool ReadUserRecord(Handle record, UserRecord* out) {
    if (record == 0 || mac::GetHandleSize(record) < kUserRecordSize) return false;
    std::memcpy(out, mac::HandleData(record), kUserRecordSize);
    return true;
}

// Overwrites the record in place, so the handles kept in the lists remain valid.
bool WriteUserRecord(Handle record, const UserRecord& value) {
    if (record == 0 || mac::GetHandleSize(record) < kUserRecordSize) return false;
    std::memcpy(mac::HandleData(record), &value, kUserRecordSize);
    return true;
}

// Returns a copy, so a caller can go on to other records without holding on to this handle's data.
std::vector<int16_t> GroupMembers(Handle record) {
    std::vector<int16_t> members;
    const int32_t size = record ? mac::GetHandleSize(record) : 0;
    if (size < kGroupRecordHeadSize) return members;
    const uint8_t* p = mac::HandleData(record);
    int16_t n = 0;
    std::memcpy(&n, p + 32, 2);
    // The stored count is not believed beyond the bytes present: a count of 10 in a record with
    // room for 4 gives 4 members, a negative one gives none.
    n = int16_t(std::clamp<int32_t>(n, 0, (size - kGroupRecordHeadSize) / 2));
    members.resize(size_t(n));
    if (n > 0) std::memcpy(members.data(), p + kGroupRecordHeadSize, 2 * size_t(n));
    return members;
}

// --- lists -----------------------------------------------------------------

UserGroupLists& CurrentUserGroupLists() { return ListState().lists; }

// Serves the current lists as well as lists still being built, and leaves the password hashes to
// the caller.
void DisposeUserGroupLists(UserGroupLists& lists) {
    DisposeListRecords(&lists.primaryUsers, &lists.primaryUserCount);
    DisposeListRecords(&lists.secondaryUsers, &lists.secondaryUserCount);
    DisposeListRecords(&lists.primaryGroups, &lists.primaryGroupCount);
    DisposeListRecords(&lists.secondaryGroups, &lists.secondaryGroupCount);
}

// Either the four lists exist as empty ones or, when memory runs out, none does. The hashes go as
// well, since they belong to the users just removed.
bool MakeEmptyUserGroupLists() {
    UserGroupLists& lists = CurrentUserGroupLists();
    DisposeUserGroupLists(lists);
    ClearPasswordHashes();
    if (EnsureList(&lists.primaryUsers) && EnsureList(&lists.secondaryUsers) && EnsureList(&lists.primaryGroups) &&
        EnsureList(&lists.secondaryGroups))
        return true;
    DisposeUserGroupLists(lists);
    return false;
}

// Takes over the handles in lists, so the caller must not dispose of them afterwards. Lists that
// are null become empty ones.
void InstallUserGroupLists(UserGroupLists lists) {
    UserGroupLists& current = CurrentUserGroupLists();
    DisposeUserGroupLists(current);
    EnsureList(&lists.primaryUsers);
    EnsureList(&lists.secondaryUsers);
    EnsureList(&lists.primaryGroups);
    EnsureList(&lists.secondaryGroups);
    current = lists;
    // Follows the exchange, because it works on the lists now in force. Unlike ReadUsersAndGroups,
    // nothing is saved here.
    AdoptPasswordFields();
}

// Positions start at 0 and an entry takes 4 bytes: position 2 lies at bytes 8 to 11 and needs a
// list of at least 12. Both the count and the real size are tested, and 0 means no such entry.
Handle ListEntry(Handle list, int16_t count, int32_t position) {
    if (list == 0 || !IsListPositionValid(count, position)) return 0;
    if (mac::GetHandleSize(list) < 4 * (position + 1)) return 0;
    uint32_t h = 0;
    std::memcpy(&h, mac::HandleData(list) + 4 * position, 4);
    return Handle(h);
}

// On success the list owns the record. On failure the count is unchanged and the record still
// belongs to the caller, who must dispose of it.
bool AppendListEntry(Handle* list, int16_t* count, Handle record) {
    if (*count >= INT16_MAX || !EnsureList(list)) return false;
    SetHandleSizeChecked(*list, 4 * (int32_t(*count) + 1));
    // The resize reports through MemError, which has to be read before another memory call
    // replaces it.
    if (mac::MemError() != mac::noErr) return false;
    const uint32_t h = record;
    // The data address is fetched after the resize, which may have moved the block.
    std::memcpy(mac::HandleData(*list) + 4 * *count, &h, 4);
    ++*count;
    return true;
}

// --- look-ups --------------------------------------------------------------

Handle GetUserHandle(int16_t id) {
    const UserGroupLists& l = CurrentUserGroupLists();
    if (id >= 1) return ListEntry(l.primaryUsers, l.primaryUserCount, id - 1);
    // User -11 is position 0 and user -12 position 1. The ids between kFirstSecondaryUser and 1
    // belong to no list and give 0.
    if (id <= kFirstSecondaryUser) return ListEntry(l.secondaryUsers, l.secondaryUserCount, -int32_t(id) - 11);
    return 0;
}

Handle GetGroupHandle(int16_t id) {
    const UserGroupLists& l = CurrentUserGroupLists();
    // Group indexes start at 1 and list positions at 0, hence the further 1 taken off.
    if (id > kGroupIdBase) return ListEntry(l.primaryGroups, l.primaryGroupCount, id - kGroupIdBase - 1);
    if (id < -kGroupIdBase) return ListEntry(l.secondaryGroups, l.secondaryGroupCount, -int32_t(id) - kGroupIdBase - 1);
    return 0;
}

bool IsUserDeleted(int16_t id) {
    // With a module loaded, the structure's lists say nothing about its users, so none is called
    // deleted. Otherwise an id without a record counts as deleted.
    if (PasswordModuleLoaded()) return false;
    UserRecord r{};
    if (!ReadUserRecord(GetUserHandle(id), &r)) return true;
    return r.state == kDeletedUserState;
}

// A user being renamed is passed as exceptId, so its own present name does not stand in the way.
// Names of deleted users are free again.
bool IsUserNameFree(const uint8_t* name, int16_t exceptId) {
    const UserGroupLists& l = CurrentUserGroupLists();
    auto taken = [&](int16_t id) {
        UserRecord r{};
        return id != exceptId && ReadUserRecord(GetUserHandle(id), &r) && r.state != kDeletedUserState &&
               SamePString(r.name, name);
    };
    for (int32_t i = 1; i <= l.primaryUserCount; ++i)
        if (taken(int16_t(i))) return false;
    for (int32_t i = 0; i < l.secondaryUserCount; ++i)
        if (taken(int16_t(-11 - i))) return false;
    return true;
}

// A user without a password is settled from the field alone, and the others go through the stored
// hash. The deleted state is not looked at here; VSecurityToken_Q7::CheckPassword tests it first.
bool VerifyUserPassword(int16_t id, const uint8_t* password, bool alreadyScrambled) {
    UserRecord r{};
    if (password == nullptr || !ReadUserRecord(GetUserHandle(id), &r)) return false;
    // Room for the longest Pascal string, a length byte and 255 characters, since the text passed
    // in is not limited to the field's 15.
    uint8_t plain[256];
    // Whatever way the check ends, the text does not stay on the stack.
    struct WipeOnReturn {
        uint8_t* bytes;
        ~WipeOnReturn() { sodium_memzero(bytes, 256); }
    } wipe{plain};
    // Scrambling twice gives back the plain text, so the same call serves to undo it.
    if (alreadyScrambled)
        ScramblePassword(plain, password);
    else
        std::memcpy(plain, password, size_t(password[0]) + 1);
    // No password set means that just the empty text is accepted, not any text.
    if (r.password[0] == 0) return plain[0] == 0;
    if (!FieldHoldsPlaceholder(r.password)) {
        // Not yet hashed (lists installed before the hashes could be made).
        if (AdoptPasswordFields()) SaveUsersAndGroups(true);
        if (!ReadUserRecord(GetUserHandle(id), &r)) return false;
    }
    const PasswordHash* hash = FindPasswordHash(id);
    if (hash == nullptr) return false;  // a placeholder whose hash is lost opens nothing
    const PasswordHash copy = *hash;    // the store may change while the check waits
    return CheckPasswordHash(copy, plain);
}

// Changes the record in memory; the new figures reach the disk with the next save of the lists.
void RecordUserLogin(int16_t id) {
    Handle h = GetUserHandle(id);
    UserRecord r{};
    if (!ReadUserRecord(h, &r)) return;
    // Stops at 32767, where one more would turn the count negative.
    if (r.loginCount < INT16_MAX) ++r.loginCount;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    r.lastLogin[0] = int16_t(local.tm_mday);
    // The C library counts months from 0 and years from 1900: March 2024 arrives as 2 and 124 and
    // is stored as 3 and 2024.
    r.lastLogin[1] = int16_t(local.tm_mon + 1);
    r.lastLogin[2] = int16_t(local.tm_year + 1900);
    WriteUserRecord(h, r);
}

// --- scrambles -------------------------------------------------------------

void SetPasswordFieldKey(std::span<const uint8_t> key) {
    // A key of any length but 11 is ignored and the old one stays. Placeholders are recognised
    // under the key of the moment, so key and lists must belong together.
    if (key.size() == ListState().fieldKey.size()) std::copy(key.begin(), key.end(), ListState().fieldKey.begin());
}

// Exclusive-or with a repeating key, so a second run restores the text: character 12 meets the
// first key byte again. The length byte stays plain, out needs length + 1 bytes, and the move lets
// it be the same buffer as in.
void ScramblePassword(uint8_t* out, const uint8_t* in) {
    const auto& key = ListState().fieldKey;
    const uint8_t length = in[0];
    std::memmove(out, in, size_t(length) + 1);
    for (size_t i = 0; i < length; ++i) out[1 + i] ^= key[i % key.size()];
}

void ScrambledPlaceholder(uint8_t out[16]) { ScramblePassword(out, kPasswordPlaceholder); }

// Compares the full 16 bytes, so it relies on the placeholder filling the field with a length byte
// and 15 characters.
bool FieldHoldsPlaceholder(const uint8_t field[16]) {
    uint8_t placeholder[16];
    ScrambledPlaceholder(placeholder);
    return std::memcmp(field, placeholder, 16) == 0;
}

// --- stored and transfer forms ---------------------------------------------

int16_t ParseUsersAndGroups(PasswordDataReader& buffer, Handle* users, int16_t* userCount, Handle* groups,
                            int16_t* groupCount) {
    *users = *groups = 0;
    *userCount = *groupCount = 0;
    // The lists grow here and are handed over at the very end, so a caller sees complete lists or
    // empty ones. The primary slots are used whichever list is being parsed.
    UserGroupLists built;
    auto fail = [&](int16_t error) {
        DisposeListRecords(&built.primaryUsers, &built.primaryUserCount);
        DisposeListRecords(&built.primaryGroups, &built.primaryGroupCount);
        return error;
    };
    PasswordWordReader in{buffer};
    const int16_t first = in.Word();
    // The newer form opens with a marker word; the old one starts with the user count itself, so
    // the word just read is that count.
    const bool newForm = uint16_t(first) == kPasswordDataMarker;
    const int32_t users16 = newForm ? in.Word() : first;
    const int32_t groups16 = in.Word();
    const size_t recordSize = newForm ? kUserRecordSize : kOldUserRecordSize;
    // Every count must fit the bytes that follow it, and every id its range.
    if (in.failed || users16 < 0 || groups16 < 0 || users16 > kMaxSecondaryUsers || groups16 > kMaxGroups ||
        size_t(users16) * recordSize + size_t(groups16) * (2 + kGroupRecordHeadSize) > in.Remaining())
        return kPasswordDataDamaged;
    std::vector<uint8_t> raw(kUserRecordSize);
    for (int32_t i = 0; i < users16; ++i) {
        uint8_t record[kUserRecordSize];
        if (!in.Bytes(raw.data(), recordSize)) return fail(kPasswordDataDamaged);
        // The bytes are turned before any conversion, because the template for old records
        // describes the old layout.
        if (buffer.swap && !SwapByTemplate(newForm ? kTemplateUserRecord : kTemplateOldUserRecord,
                                           std::span(raw).first(recordSize), kToMachineOrder))
            return fail(kPasswordDataDamaged);
        if (newForm)
            std::memcpy(record, raw.data(), kUserRecordSize);
        else
            ConvertOldUserRecord(raw.data(), record);
        Handle h = NewHandleChecked(kUserRecordSize);
        if (h == 0) return fail(kMemFull);
        std::memcpy(mac::HandleData(h), record, kUserRecordSize);
        // Until the append succeeds the handle is in no list, so fail would not find it and it is
        // disposed of here.
        if (!AppendListEntry(&built.primaryUsers, &built.primaryUserCount, h)) {
            mac::DisposeHandle(h);
            return fail(kMemFull);
        }
    }
    for (int32_t i = 0; i < groups16; ++i) {
        const int16_t n = in.Word();
        // A negative count is raised to 0 for this sum, since as an unsigned size it would be
        // enormous; the next line then refuses it.
        const size_t size = kGroupRecordHeadSize + 2 * size_t(std::max<int16_t>(n, 0));
        if (in.failed || n < 0 || size > in.Remaining()) return fail(kPasswordDataDamaged);
        std::vector<uint8_t> record(size);
        in.Bytes(record.data(), size);
        if (buffer.swap && !SwapByTemplate(kTemplateGroupRecord, record, kToMachineOrder))
            return fail(kPasswordDataDamaged);
        int16_t own = 0;
        std::memcpy(&own, record.data() + 32, 2);
        // GroupMembers later goes by the count inside the record, so it must agree with the one
        // that set the record's size. It is read after the turn to machine order.
        if (own != n) return fail(kPasswordDataDamaged);
        Handle h = NewHandleChecked(int32_t(size));
        if (h == 0) return fail(kMemFull);
        std::memcpy(mac::HandleData(h), record.data(), size);
        if (!AppendListEntry(&built.primaryGroups, &built.primaryGroupCount, h)) {
            mac::DisposeHandle(h);
            return fail(kMemFull);
        }
    }
    *users = built.primaryUsers;
    *userCount = built.primaryUserCount;
    *groups = built.primaryGroups;
    *groupCount = built.primaryGroupCount;
    return 0;
}

// Produces the transfer form, in which a password appears as the placeholder or as nothing.
int16_t WriteUsersAndGroups(PasswordDataWriter& buffer, Handle users, int16_t userCount, Handle groups,
                            int16_t groupCount) {
    AppendStoredLists(buffer, users, userCount, groups, groupCount, false);
    return 0;
}

// Resource 0 holds the primary lists and resource 1 the secondary ones. Everything is read into
// separate lists and exchanged at the end, so a failure leaves the current lists as they were.
int16_t ReadUsersAndGroups() {
    SecurityListState& s = ListState();
    UserGroupLists built;
    int16_t error = ReadPasswordResource(0, &built.primaryUsers, &built.primaryUserCount, &built.primaryGroups,
                                         &built.primaryGroupCount);
    // The parser allows the larger limit for secondary users in both resources, so the primary
    // limit is tested here.
    if (error == 0 && built.primaryUserCount > kMaxPrimaryUsers) error = kPasswordDataDamaged;
    // Damaged secondary lists do not stop the opening: they are dropped and the primary users are
    // kept.
    if (error == 0 && ReadPasswordResource(1, &built.secondaryUsers, &built.secondaryUserCount, &built.secondaryGroups,
                                           &built.secondaryGroupCount) != 0) {
        DisposeListRecords(&built.secondaryUsers, &built.secondaryUserCount);
        DisposeListRecords(&built.secondaryGroups, &built.secondaryGroupCount);
    }
    // The record fields hold placeholders, which open nothing without their hashes, so a failure
    // here fails the whole read.
    if (error == 0) error = ReadPasswordHashes();
    if (error != 0) {
        DisposeUserGroupLists(built);
        // Makes CreateToken refuse and ArePasswordsOff answer false, so lists that cannot be read
        // are not taken for a database without passwords.
        s.usersUnreadable = true;
        lang::ReportActionError(kActionReadUsers, error);
        return error;
    }
    s.usersUnreadable = false;
    UserGroupLists& current = CurrentUserGroupLists();
    DisposeUserGroupLists(current);
    EnsureList(&built.primaryUsers);
    EnsureList(&built.secondaryUsers);
    EnsureList(&built.primaryGroups);
    EnsureList(&built.secondaryGroups);
    current = built;
    // Passwords of older structures become hashes at once, on disk too.
    if (AdoptPasswordFields()) SaveUsersAndGroups(true);
    return 0;
}

// Kept apart from the lists, because MakeEmptyUserGroupLists does not reset it: after a failed
// read, empty lists must still be known as unread ones.
bool UsersCouldNotBeRead() { return ListState().usersUnreadable; }

int16_t SaveUsersAndGroups(bool scramble) {
    const UserGroupLists& l = CurrentUserGroupLists();
    int16_t error = 0;
    // The first failure ends the loop and skips the hashes as well, and it is reported once at the
    // end.
    for (int16_t id = 0; id <= 1 && error == 0; ++id) {
        PasswordDataWriter w;
        if (id == 0)
            AppendStoredLists(w, l.primaryUsers, l.primaryUserCount, l.primaryGroups, l.primaryGroupCount, true);
        else
            AppendStoredLists(w, l.secondaryUsers, l.secondaryUserCount, l.secondaryGroups, l.secondaryGroupCount,
                              true);
        if (scramble) structure::ScramblePasswordList(w.data);
        error = WriteResourceBytes(kPasswordResourceType, id, w.data.data(), int32_t(w.data.size()), true);
    }
    if (error == 0) error = WritePasswordHashes();
    if (error != 0) lang::ReportActionError(kActionWriteUsers, error);
    return error;
}

// --- pop-ups ---------------------------------------------------------------

void FillGroupPopup(VArrayString& array) {
    const UserGroupLists& l = CurrentUserGroupLists();
    std::vector<std::array<uint8_t, 256>> names;
    std::array<uint8_t, 256> text{};
    // The entry for no group is item 1, so the groups begin at item 2; the two conversions below
    // count on that.
    GetResourceString(text.data(), kGroupPopupList, kNoGroupItem);
    names.push_back(text);
    if (PasswordModuleActive()) {
        const int16_t count = PasswordModuleEntryCount();
        for (int16_t i = 1; i <= count; ++i) {
            text.fill(0);
            int16_t id = 0;
            // An entry that gives no name still takes its place as an empty one. Leaving it out
            // would shift the items after it onto the wrong groups.
            if (!PasswordModuleEntry(i, text.data(), &id)) text[0] = 0;
            names.push_back(text);
        }
    } else {
        auto add = [&](Handle h) {
            // The buffer is shared by the entries, so the last name is wiped first; a group
            // without a usable record then shows as empty.
            text.fill(0);
            if (h && mac::GetHandleSize(h) >= kGroupRecordHeadSize) {
                const uint8_t* p = mac::HandleData(h);
                text[0] = std::min<uint8_t>(p[0], 31);
                std::memcpy(text.data() + 1, p + 1, text[0]);
            }
            names.push_back(text);
        };
        for (int32_t i = 0; i < l.primaryGroupCount; ++i) add(ListEntry(l.primaryGroups, l.primaryGroupCount, i));
        for (int32_t i = 0; i < l.secondaryGroupCount; ++i) add(ListEntry(l.secondaryGroups, l.secondaryGroupCount, i));
    }
    array.SetCount(int32_t(names.size()), true);
    for (size_t i = 0; i < names.size(); ++i) {
        auto* s = new VText;
        if (s == nullptr) continue;  // a missing element reads as empty
        s->FromPString(names[i].data());
        array.AdoptElement(s, int32_t(i + 1));
    }
}

// The primary groups follow item 1 and the secondary ones come after them. With 3 primary groups,
// item 4 gives 3 and item 5 gives -(5 - 3 - 1), which is -1.
int32_t GroupIndexFromPopupItem(int16_t item) {
    if (item <= 1) return 0;
    if (PasswordModuleActive()) {
        uint8_t name[256] = {};
        int16_t id = 0;
        return PasswordModuleEntry(int16_t(item - 1), name, &id) ? id : 0;
    }
    const int16_t g1 = CurrentUserGroupLists().primaryGroupCount;
    if (item <= g1 + 1) return item - 1;
    return -(int32_t(item) - g1 - 1);
}

// Reverses GroupIndexFromPopupItem: with 3 primary groups, index 3 gives item 4 and index -1 gives
// 3 + 1 + 1, item 5.
int16_t PopupItemFromGroupIndex(int32_t index) {
    if (PasswordModuleActive()) {
        const int16_t count = PasswordModuleEntryCount();
        for (int16_t i = 1; i <= count; ++i) {
            uint8_t name[256] = {};
            int16_t id = 0;
            if (PasswordModuleEntry(i, name, &id) && id == index) return int16_t(i + 1);
        }
        // A group that the module does not list is shown as no group.
        return 1;
    }
    if (index >= 0) return int16_t(index + 1);
    return int16_t(CurrentUserGroupLists().primaryGroupCount - index + 1);
}

void ShowAccessDeniedAlert() {
    uint8_t first[256] = {}, second[256] = {}, joined[256] = {};
    GetResourceString(first, kAccessDeniedList, 5);
    GetResourceString(second, kAccessDeniedList, 6);
    const size_t a = first[0];
    const size_t b = std::min<size_t>(second[0], 255 - a - (a && second[0] ? 1 : 0));
    std::memcpy(joined + 1, first + 1, a);
    size_t n = a;
    // The space is put in just between two parts that both have text.
    if (a && b) joined[1 + n++] = ' ';
    std::memcpy(joined + 1 + n, second + 1, b);
    joined[0] = uint8_t(n + b);
    ShowAlertMessage(joined);
    lang::SetPendingRuntimeError(lang::StoredErrorCode(kAccessDeniedError));
}

// The state is a static that is set up once, so its starting values, the default key among them,
// are restored here. Forgetting the version makes the next read look at the header again.
void ResetUsersAndGroups() {
    SecurityListState& s = ListState();
    DisposeUserGroupLists(s.lists);
    ClearPasswordHashes();
    std::memcpy(s.fieldKey.data(), kDefaultPasswordFieldKey, s.fieldKey.size());
    s.usersUnreadable = false;
    s.versionKnown = false;
    s.oldVersion = false;
}
