// Export and import of the users and groups through the upper layer's
// services; the files are written under a temporary name with private
// permissions and renamed over the chosen name when whole.
#include "toolbox/upper/UsersAndGroupsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/toolbox/FileManager.h"
#include "toolbox/upper/UpperLayerServices.h"

namespace upper {
namespace {

constexpr int16_t kFileError = -36;     // ioErr
constexpr int16_t kMemoryError = -108;  // memFullErr
constexpr int16_t kDamagedData = -39;   // eofErr: the data ends early
constexpr int16_t kNotAllowed = -9991;  // access denied
constexpr int16_t kCancelled = -128;    // userCanceledErr

void Report(int16_t action, int16_t error) {
    if (const auto& s = GetUpperLayerServices(); s.showActionError) s.showActionError(action, error);
}

void Log(const char* text) {
    if (const auto& s = GetUpperLayerServices(); s.log) s.log(text);
}

int16_t ErrnoError() { return errno == ENOENT ? int16_t(-43) : kFileError; }

// Writes the bytes to path through a private temporary file renamed over it.
int16_t WriteUsersFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".q7tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoError();
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    bool written = false;
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    if (ok) mac::SetNewFileTypeAndCreator(fd, kUsersFileType, kProgramCreator, &written);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return kFileError;
    }
    return 0;
}

int16_t ReadUsersFile(const std::string& path, std::vector<uint8_t>* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrnoError();
    struct stat st {};
    int16_t error = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = kFileError;
    else if (st.st_size > kMaxUsersFileSize)
        error = kMemoryError;
    if (error == 0) {
        out->resize(size_t(st.st_size));
        size_t done = 0;
        while (done < out->size()) {
            const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != out->size()) error = kDamagedData;
    }
    ::close(fd);
    return error;
}

void ListItem(uint8_t* out, int16_t list, int16_t item) {
    out[0] = 0;
    if (const auto& s = GetUpperLayerServices(); s.getString) s.getString(out, list, item);
}

// The two stored resources as the file holds them.
int16_t ExportBytes(std::vector<uint8_t>* out) {
    const auto& s = GetUpperLayerServices();
    if (!s.readResourceBytes) return -1;
    if (s.storeUsersAndGroups) {
        const int16_t error = s.storeUsersAndGroups();
        if (error != 0) return error;
    }
    std::vector<uint8_t> users, hashes;
    if (!s.readResourceBytes(kUsersResourceType, kExportedListId, &users)) return -192;  // resNotFound
    s.readResourceBytes(kHashesResourceType, kExportedListId, &hashes);
    out->clear();
    out->insert(out->end(), users.begin(), users.end());
    out->insert(out->end(), hashes.begin(), hashes.end());
    return 0;
}

void ResetEditor(UserEditorData& data) {
    for (Handle& h : data.lists) {
        if (h) mac::DisposeHandle(h);
        h = 0;
    }
    data.counters[0] = data.counters[1] = 0;
}

// Replaces both resources by the checked bytes; on any failure the old ones
// are put back.
int16_t ReplaceAccounts(std::span<const uint8_t> users, std::span<const uint8_t> hashes) {
    const auto& s = GetUpperLayerServices();
    if (!s.replaceResourceBytes) return -1;
    std::vector<uint8_t> oldUsers, oldHashes;
    const bool hadUsers = s.readResourceBytes && s.readResourceBytes(kUsersResourceType, kExportedListId, &oldUsers);
    const bool hadHashes = s.readResourceBytes && s.readResourceBytes(kHashesResourceType, kExportedListId, &oldHashes);
    int16_t error = s.replaceResourceBytes(kUsersResourceType, kExportedListId, users);
    if (error != 0) return error;
    // Without hashes the users come with no password: an empty hash list.
    static constexpr uint8_t kNoHashes[2] = {0, 0};
    error = s.replaceResourceBytes(kHashesResourceType, kExportedListId,
                                   hashes.empty() ? std::span<const uint8_t>(kNoHashes) : hashes);
    if (error == 0 && s.reloadUsersAndGroups) error = s.reloadUsersAndGroups();
    if (error != 0) {
        if (hadUsers) s.replaceResourceBytes(kUsersResourceType, kExportedListId, oldUsers);
        if (hadHashes)
            s.replaceResourceBytes(kHashesResourceType, kExportedListId, oldHashes);
        else
            s.replaceResourceBytes(kHashesResourceType, kExportedListId, std::span<const uint8_t>(kNoHashes));
        if (s.reloadUsersAndGroups) s.reloadUsersAndGroups();
    }
    return error;
}

}  // namespace

void PruneMembershipList(std::vector<int16_t>& members, int16_t groupCount, int16_t secondListCount) {
    for (size_t i = members.size(); i-- > 0;) {
        const int32_t entry = members[i];
        bool remove = false;
        if (entry <= -15000) {
            const int32_t group = -entry - 15000;
            remove = group == 0 || group > groupCount;
        } else if (entry < 0) {
            // Users of the second list are numbered from -11.
            const int32_t number = -entry - 10;
            remove = number < 1 || number > secondListCount;
        }
        if (remove) members.erase(members.begin() + std::ptrdiff_t(i));
    }
}

void BuildEditableUserList(UserEditorData& data) {
    const auto& s = GetUpperLayerServices();
    const int16_t users = s.userCount ? s.userCount() : 0;
    const int16_t groups = s.groupCount ? s.groupCount() : 0;
    std::vector<int16_t> list;
    if (s.isSuperUser && s.isSuperUser()) {
        for (int16_t u = 1; u <= users; ++u) list.push_back(u);
        for (int16_t g = 1; g <= groups; ++g) list.push_back(int16_t(-g));
    } else {
        const int16_t me = s.currentUserId ? s.currentUserId() : 0;
        for (int16_t u = 1; u <= users; ++u) {
            const int16_t owner = s.ownerOfUser ? s.ownerOfUser(u) : 0;
            if (me == 2 ? owner != 1 : owner == me) list.push_back(u);
        }
        for (int16_t g = 1; g <= groups; ++g) {
            const int16_t owner = s.ownerOfGroup ? s.ownerOfGroup(g) : 0;
            if (me == 2 || owner == me) list.push_back(int16_t(-g));
        }
    }
    if (data.editable) mac::DisposeHandle(data.editable);
    data.editable = mac::NewHandleClear(int32_t(2 * list.size() + 2));
    data.editableCount = data.editable ? int16_t(list.size()) : 0;
    if (data.editable) {
        std::memcpy(mac::HandleData(data.editable), &data.editableCount, 2);
        if (!list.empty()) std::memcpy(mac::HandleData(data.editable) + 2, list.data(), 2 * list.size());
    }
    data.notEmpty = data.editableCount > 0;
    if (!data.notEmpty && s.showAlert) {
        uint8_t text[256];
        ListItem(text, kNoEditableUsersList, 2);
        s.showAlert(text);
    }
}

int16_t ExportUsersAndGroupsFile(std::vector<uint8_t>* blob) {
    const auto& s = GetUpperLayerServices();
    if (s.restoreCursor) s.restoreCursor();
    std::string path;
    if (!blob) {
        uint8_t prompt[256];
        ListItem(prompt, kUsersFilePromptList, 5);
        if (!s.askFileToSave || !s.askFileToSave(prompt, kUsersFileType, &path) || path.empty()) return kCancelled;
    }
    std::vector<uint8_t> bytes;
    int16_t error = ExportBytes(&bytes);
    if (error == 0) {
        if (blob)
            *blob = std::move(bytes);
        else
            error = WriteUsersFile(path, bytes);
    }
    if (error != 0) Report(kActionExportUsers, error);
    return error;
}

int16_t ImportUsersAndGroupsFile(UserEditorData& data, const std::vector<uint8_t>* blob) {
    const auto& s = GetUpperLayerServices();
    // Replacing every account is the super user's alone.
    if (!s.isSuperUser || !s.isSuperUser()) {
        Report(kActionImportUsers, kNotAllowed);
        return kNotAllowed;
    }
    std::vector<uint8_t> bytes;
    if (blob) {
        bytes = *blob;
    } else {
        uint8_t prompt[256];
        ListItem(prompt, kUsersFilePromptList, 5);
        std::string path;
        if (!s.askFileToOpen || !s.askFileToOpen(prompt, kUsersFileType, &path) || path.empty()) return kCancelled;
        if (const int16_t error = ReadUsersFile(path, &bytes); error != 0) {
            Report(kActionImportUsers, error);
            return error;
        }
    }
    // Everything is checked before anything is given up.
    const int32_t usersLength = s.checkedUsersLength ? s.checkedUsersLength(bytes) : -1;
    if (usersLength <= 0 || size_t(usersLength) > bytes.size()) {
        Report(kActionImportUsers, kDamagedData);
        return kDamagedData;
    }
    const std::span<const uint8_t> users(bytes.data(), size_t(usersLength));
    const std::span<const uint8_t> hashes(bytes.data() + usersLength, bytes.size() - size_t(usersLength));
    if (!hashes.empty() && (!s.hashesAreReadable || !s.hashesAreReadable(hashes))) {
        Report(kActionImportUsers, kDamagedData);
        return kDamagedData;
    }
    if (const int16_t error = ReplaceAccounts(users, hashes); error != 0) {
        Report(kActionImportUsers, error);
        return error;
    }
    ResetEditor(data);
    if (hashes.empty()) Log("users and groups imported without password hashes: the users have no password");
    bool changed = s.clearPasswordsWithoutHash && s.clearPasswordsWithoutHash();
    if (s.clearPasswordChangeWord) s.clearPasswordChangeWord();
    if (s.pruneMemberships) {
        const int16_t groups = s.importedGroupCount ? s.importedGroupCount() : 0;
        const int16_t second = s.importedUserCount ? s.importedUserCount() : 0;
        changed |= s.pruneMemberships([&](std::vector<int16_t>& m) { PruneMembershipList(m, groups, second); });
    }
    // Stored again only when changed, so that an import keeps the file's bytes.
    int16_t error = changed && s.storeUsersAndGroups ? s.storeUsersAndGroups() : 0;
    if (s.saveProcedures) s.saveProcedures();
    BuildEditableUserList(data);
    data.states[0].count = int16_t((s.importedUserCount ? s.importedUserCount() : 0) + 1);
    data.states[1].count = data.editableCount;
    data.states[2].count = data.states[3].count = 0;
    for (UserListState& state : data.states) state.selection = 0;
    if (error != 0) Report(kActionImportUsers, error);
    return error;
}

}  // namespace upper
