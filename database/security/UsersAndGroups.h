// The users and groups of the open database: their records, their ids, the
// four lists the whole engine reads, the stored form in the password
// resources ('PAQ7' 0 and 1) with its scrambles, the transfer form for
// clients, and the small look-ups on the lists.
//
// The scrambles are kept only because the stored format has them: they hide
// nothing. The secret itself is the Argon2id hash kept beside the lists
// (PasswordHashes.h); a user's password field holds a placeholder when a
// password is set, and nothing when none is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/toolbox/Memory.h"

class VArrayString;

// --- ids
inline constexpr int16_t kNoUser = 0;
inline constexpr int16_t kFirstUser = 1;
inline constexpr int16_t kSecondSuperUser = 2;
inline constexpr int16_t kFirstSecondaryUser = -11;
inline constexpr int16_t kGroupIdBase = 15000;
inline constexpr int32_t kDeletedUserState = -4444;
// Counts that keep every id inside its own range of 16 bits.
inline constexpr int32_t kMaxPrimaryUsers = kGroupIdBase;
inline constexpr int32_t kMaxSecondaryUsers = kGroupIdBase - 10;
inline constexpr int32_t kMaxGroups = 32767 - kGroupIdBase;

bool IsPrimaryUserId(int16_t id);    // inside 1 .. U1
bool IsSecondaryUserId(int16_t id);  // inside -11 .. -(10 + U2)
bool IsUserId(int16_t id);
bool IsGroupRangeId(int16_t id);  // above 15000 or below -15000
// Group index of the settings (0 nobody in particular, i > 0 primary group
// 15000 + i, i < 0 secondary group -15000 + i) and back.
int16_t GroupIdFromIndex(int32_t index);
int32_t GroupIndexFromId(int16_t id);

// --- records (the same layout in memory and in the password resources)
struct UserRecord {
    int32_t state;           // 0 live, kDeletedUserState deleted
    uint8_t name[32];        // Pascal, at most 31 characters
    uint8_t password[16];    // Pascal, at most 15 characters, scrambled
    uint8_t methodName[32];  // Pascal, at most 31 characters
    int16_t reserved1[4];    // -1 when created
    int16_t reserved2[4];    // -1 when created
    int16_t loginCount;
    int16_t lastLogin[3];  // day, month, year; 0 when never
    int32_t userValue;
};
static_assert(offsetof(UserRecord, state) == 0);
static_assert(offsetof(UserRecord, name) == 4);
static_assert(offsetof(UserRecord, password) == 36);
static_assert(offsetof(UserRecord, methodName) == 52);
static_assert(offsetof(UserRecord, reserved1) == 84);
static_assert(offsetof(UserRecord, reserved2) == 92);
static_assert(offsetof(UserRecord, loginCount) == 100);
static_assert(offsetof(UserRecord, lastLogin) == 102);
static_assert(offsetof(UserRecord, userValue) == 108);
static_assert(sizeof(UserRecord) == 112);
inline constexpr int32_t kUserRecordSize = 112;
inline constexpr int32_t kOldUserRecordSize = 96;

// A group record is 36 + 2 n bytes: this head, then n member ids.
struct GroupRecordHead {
    uint8_t name[32];
    int16_t memberCount;
    int16_t reserved;  // kept as read
};
static_assert(offsetof(GroupRecordHead, memberCount) == 32);
static_assert(offsetof(GroupRecordHead, reserved) == 34);
static_assert(sizeof(GroupRecordHead) == 36);
inline constexpr int32_t kGroupRecordHeadSize = 36;

// A fresh record (reserved words -1, the rest zero) with the name given.
UserRecord NewUserRecord(const uint8_t* name);
// Copies of a record's bytes; false for a handle too small.
bool ReadUserRecord(Handle record, UserRecord* out);
bool WriteUserRecord(Handle record, const UserRecord& value);
// Members of a group record, bounded by its size.
std::vector<int16_t> GroupMembers(Handle record);

// --- the four lists: a block of one handle per record, in id order, with
// its count. Global to the engine (one open database at a time).
struct UserGroupLists {
    Handle primaryUsers = 0;
    Handle secondaryUsers = 0;
    Handle primaryGroups = 0;
    Handle secondaryGroups = 0;
    int16_t primaryUserCount = 0;
    int16_t secondaryUserCount = 0;
    int16_t primaryGroupCount = 0;
    int16_t secondaryGroupCount = 0;
};
UserGroupLists& CurrentUserGroupLists();
// Disposes every list and record of the given set and clears it.
void DisposeUserGroupLists(UserGroupLists& lists);
// Makes the four current lists empty blocks (after disposing the old ones);
// false when memory ran out (the lists are then all 0).
bool MakeEmptyUserGroupLists();
// Replaces the current lists (disposing them) by the given ones; a missing
// list becomes an empty one. Fields that hold anything but the placeholder
// are hashed at once (see PasswordHashes.h) and replaced.
void InstallUserGroupLists(UserGroupLists lists);

// The record handle at a 0-based position of a list block, 0 outside it.
Handle ListEntry(Handle list, int16_t count, int32_t position);
// Appends a record to a list block; false when memory ran out.
bool AppendListEntry(Handle* list, int16_t* count, Handle record);

// --- look-ups
Handle GetUserHandle(int16_t id);   // deleted records too; 0 for other ids
Handle GetGroupHandle(int16_t id);  // 0 for other ids
bool IsUserDeleted(int16_t id);
bool IsUserNameFree(const uint8_t* name, int16_t exceptId);
// True when the password given (unscrambled first when alreadyScrambled,
// never cut) is the user's. Checked against the user's hash; may yield
// while the hash is computed. False for an unknown id.
bool VerifyUserPassword(int16_t id, const uint8_t* password, bool alreadyScrambled);
void RecordUserLogin(int16_t id);

// --- the scrambles (format only)
// The password-field key: 11 bytes, the same for reading and writing.
inline constexpr uint8_t kDefaultPasswordFieldKey[11] = {0x51, 0x37, 0x70, 0x61, 0x73, 0x73,
                                                         0x77, 0x6F, 0x72, 0x64, 0x21};
void SetPasswordFieldKey(std::span<const uint8_t> key);  // 11 bytes; other sizes ignored
// Copies the Pascal string and applies the field scramble to its characters;
// applying it twice gives the text back.
void ScramblePassword(uint8_t* out, const uint8_t* in);
// What the field holds, unscrambled, when a password is set.
inline constexpr uint8_t kPasswordPlaceholder[16] = {15,   0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5,
                                                     0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
// The field of a user with a password: the placeholder, scrambled.
void ScrambledPlaceholder(uint8_t out[16]);
bool FieldHoldsPlaceholder(const uint8_t field[16]);

// --- stored and transfer forms
// A buffer of the password data: 16-bit words and records in machine order,
// or swapped (big-endian) when swap is set. Reads and writes that do not fit
// fail with kPasswordDataDamaged and every later one too.
inline constexpr int16_t kPasswordDataDamaged = -39;
struct PasswordDataReader {
    std::span<const uint8_t> data;
    size_t position = 0;
    bool swap = false;
};
struct PasswordDataWriter {
    std::vector<uint8_t> data;
    bool swap = false;
};
inline constexpr uint16_t kPasswordDataMarker = 0xA0A0;

// Builds a user list and a group list from the buffer in either form. On
// failure everything built is disposed, the outputs are 0; -108 when a
// record cannot be allocated, kPasswordDataDamaged for data the counts do
// not fit. Empty lists come back as 0.
int16_t ParseUsersAndGroups(PasswordDataReader& buffer, Handle* users, int16_t* userCount, Handle* groups,
                            int16_t* groupCount);
// The transfer form; the password field of each user is the scrambled
// placeholder when a password is set, else empty.
int16_t WriteUsersAndGroups(PasswordDataWriter& buffer, Handle users, int16_t userCount, Handle groups,
                            int16_t groupCount);

// --- the password resources of the open structure
inline constexpr uint32_t kPasswordResourceType = 0x50415137;  // 'PAQ7'
inline constexpr uint32_t kStructureHeaderType = 0x50525137;   // 'PRQ7'
// Loads the four lists from 'PAQ7' 0 and 1. On failure the current lists
// stay, action error 7 is shown and UsersCouldNotBeRead answers true.
int16_t ReadUsersAndGroups();
bool UsersCouldNotBeRead();
// Writes the four lists back into 'PAQ7' 0 and 1 (and their hashes), in
// the new form; scramble XORs the whole resource with the resource key.
// Resource errors are shown as action error 9.
int16_t SaveUsersAndGroups(bool scramble);

// --- pop-ups of groups
// Element 1 the entry for no group, then the primary then the secondary
// group names (the module's list while the outside module is active).
void FillGroupPopup(VArrayString& array);
int32_t GroupIndexFromPopupItem(int16_t item);
int16_t PopupItemFromGroupIndex(int32_t index);

// The engine alert of 'STR#' 56 texts 5 and 6; the run-time error -9991.
inline constexpr int16_t kAccessDeniedError = -9991;
void ShowAccessDeniedAlert();

// Back to the state at load: lists and hashes disposed, keys as built.
void ResetUsersAndGroups();
