// The users and groups a user may edit, and their export to and import
// from a users and groups file (type 'Q7UG') or a BLOB. The file holds the
// structure's users resource ('PAQ7' 1) followed by its password hashes
// ('PHQ7' 1), each exactly in its stored form and byte order, so passwords
// travel only as the hashes the password system keeps. Import is for the
// super user, checks the whole file first and replaces nothing it cannot
// replace whole.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace upper {

inline constexpr uint32_t kUsersFileType = 0x51375547;   // 'Q7UG'
inline constexpr uint32_t kProgramCreator = 0x51373E36;  // 'Q7>6'
// Action numbers of the error dialog.
inline constexpr int16_t kActionExportUsers = 73;
inline constexpr int16_t kActionImportUsers = 74;
// Texts: list 141 item 5 prompts for the file; list 174 item 2 says the
// user may edit nobody.
inline constexpr int16_t kUsersFilePromptList = 141;
inline constexpr int16_t kNoEditableUsersList = 174;
// The largest users and groups file read.
inline constexpr int64_t kMaxUsersFileSize = 64 << 20;

// The password editor's lists as the routines here leave them.
struct UserListState {
    int16_t count = 0;
    int16_t selection = 0;
};
struct UserEditorData {
    // User numbers from 1, groups from -1, after a 16-bit count (entries
    // from index 1); 0 until built.
    Handle editable = 0;
    int16_t editableCount = 0;
    bool notEmpty = false;
    Handle lists[3] = {0, 0, 0};
    int16_t counters[2] = {0, 0};
    UserListState states[4];
};

void BuildEditableUserList(UserEditorData& data);
// blob: null writes to a file chosen by the save dialog; else its bytes
// are replaced. 0, or the error shown.
int16_t ExportUsersAndGroupsFile(std::vector<uint8_t>* blob);
// blob: null reads a file chosen by the open dialog.
int16_t ImportUsersAndGroupsFile(UserEditorData& data, const std::vector<uint8_t>* blob);

// Removes the memberships that name group 0 or a number beyond the loaded
// lists (groups: entries of -15000 and below; users of the second list:
// -11 and down to -14999), from the last to the first.
void PruneMembershipList(std::vector<int16_t>& members, int16_t groupCount, int16_t secondListCount);

}  // namespace upper
