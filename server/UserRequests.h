// The requests of a client that identify its user, read and maintain the
// users and groups of the database, list the server's processes, take and
// release server-wide semaphores. What a client reads of a user record
// never holds a password: its password area holds kPasswordAreaPlaceholder
// (RequestWire.h), and a record written back with that area keeps the
// user's password.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kSetSemaphoreRequest = 14;
inline constexpr int16_t kClearSemaphoreRequest = 15;
inline constexpr int16_t kUserInfoRequest = 46;
inline constexpr int16_t kProcessListRequest = 69;
inline constexpr int16_t kAsksForPasswordRequest = 72;
inline constexpr int16_t kUserListRequest = 74;
inline constexpr int16_t kWriteUserRequest = 75;
inline constexpr int16_t kReadUserRequest = 76;
inline constexpr int16_t kWriteGroupsRequest = 77;
inline constexpr int16_t kWriteSecondGroupsRequest = 80;
inline constexpr int16_t kReadPasswordResourceRequest = 81;
inline constexpr int16_t kWritePasswordResourceRequest = 82;
inline constexpr int16_t kValidateIdentificationRequest = 179;
inline constexpr int16_t kConfirmLoginRequest = 180;
inline constexpr int16_t kProviderUsersRequest = 181;

// A request that needs rights the user has not.
inline constexpr int16_t kNotPermittedError = -9949;
// No outside provider answers identification data.
inline constexpr int16_t kNoSecurityProviderError = -5;

inline constexpr int32_t kUserInfoSize = 66;
inline constexpr int32_t kProcessEntrySize = 102;
inline constexpr int32_t kSemaphoreRecordSize = 36;
// 74's kinds: the first pair of lists, the second, both and the counter.
inline constexpr int16_t kFirstListsKind = 0;
inline constexpr int16_t kSecondListsKind = 1;
inline constexpr int16_t kBothListsKind = 2;

// Raised by every write of users, groups or their resource (code 78).
int32_t UsersChangeCounter();
// A method changed users or groups: counted as a client's write is.
void NoteUsersChanged();

void HandleSetSemaphore();
void HandleClearSemaphore();
void HandleUserInfo();
void HandleProcessList();
void HandleAsksForPassword();
void HandleUserList();
void HandleWriteUser();
void HandleReadUser();
void HandleWriteGroups(bool second);
void HandleReadPasswordResource();
void HandleWritePasswordResource();
void HandleSecurityProviderRequest();

}  // namespace clientserver
