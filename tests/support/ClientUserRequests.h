// The users, processes and registered-client requests as a client builds
// and reads them: the users-and-groups buffer and the 112-byte user record,
// a user written with its number, group lists, the user information and
// the process list, semaphores, and the registration of a client and the
// procedures posted for it. Written from the protocol over ClientRequests.h.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientRequests.h"

namespace test_client {

inline constexpr int16_t kSetSemaphoreCode = 14;
inline constexpr int16_t kClearSemaphoreCode = 15;
inline constexpr int16_t kUserInfoCode = 46;
inline constexpr int16_t kProcessListCode = 69;
inline constexpr int16_t kAsksForPasswordCode = 72;
inline constexpr int16_t kTestPasswordCode = 73;
inline constexpr int16_t kUserListCode = 74;
inline constexpr int16_t kWriteUserCode = 75;
inline constexpr int16_t kReadUserCode = 76;
inline constexpr int16_t kWriteGroupsCode = 77;
inline constexpr int16_t kUsersCounterCode = 78;
inline constexpr int16_t kWriteSecondGroupsCode = 80;
inline constexpr int16_t kReadPasswordResourceCode = 81;
inline constexpr int16_t kWritePasswordResourceCode = 82;
inline constexpr int16_t kFileFinderCode = 144;
inline constexpr int16_t kRegisterClientCode = 173;
inline constexpr int16_t kUnregisterClientCode = 174;
inline constexpr int16_t kRegisteredClientsCode = 175;
inline constexpr int16_t kExecuteOnClientCode = 176;
inline constexpr int16_t kProcedureToExecuteCode = 177;

inline constexpr int16_t kNotPermitted = -9949;
inline constexpr int16_t kUsersFormatWord = -24416;
inline constexpr size_t kUserRecordBytes = 112;
inline constexpr size_t kUserPasswordAt = 36;
inline constexpr size_t kUserInfoBytes = 66;
inline constexpr size_t kProcessEntryBytes = 102;
inline constexpr size_t kProcedureSerialOffset = 128;

// The password area of every user record the server hands out: the same
// 15 digits on both sides.
inline std::vector<uint8_t> PasswordAreaPlaceholder() {
    static constexpr char kDigits[] = "314159265358979";
    std::vector<uint8_t> area(sizeof kDigits);
    area[0] = uint8_t(sizeof kDigits - 1);
    for (size_t i = 1; i < sizeof kDigits; ++i) area[i] = uint8_t(kDigits[i - 1]);
    return area;
}

// A user record: state, name, password area (the placeholder keeps the
// password; any other Pascal text is the new one), method, the reserved
// words, login count and date, the user value.
struct UserRecordFields {
    int32_t state = 0;
    std::string name;
    std::vector<uint8_t> passwordArea = PasswordAreaPlaceholder();
    std::string method;
    int16_t loginCount = 0;
    int32_t userValue = 0;
};

inline std::vector<uint8_t> UserRecordBytes(const UserRecordFields& u) {
    RequestData d;
    d.Long(u.state).PStringSlot(u.name, 32);
    std::vector<uint8_t> area = u.passwordArea;
    area.resize(16, 0);
    d.Bytes(area).PStringSlot(u.method, 32);
    for (int i = 0; i < 8; ++i) d.Word(-1);
    d.Word(u.loginCount).Word(0).Word(0).Word(0).Long(u.userValue);
    return d;
}

inline UserRecordFields ReadUserRecordFields(const std::vector<uint8_t>& bytes, size_t at = 0) {
    ReplyData r(bytes, at);
    UserRecordFields u;
    u.state = r.Long();
    u.name = r.PStringSlot(32);
    u.passwordArea = r.Bytes(16);
    u.method = r.PStringSlot(32);
    r.Skip(16);
    u.loginCount = r.Word();
    r.Skip(6);
    u.userValue = r.Long();
    return u;
}

// 75: the record, then its number (-1 adds to the first list).
inline std::vector<uint8_t> WriteUserData(const UserRecordFields& u, int16_t number) {
    return RequestData().Bytes(UserRecordBytes(u)).Word(number);
}

// 77 and 80: each group as a length and its record (name, member count,
// a reserved word, the members).
struct GroupFields {
    std::string name;
    std::vector<int16_t> members;
};
inline std::vector<uint8_t> GroupRecordBytes(const GroupFields& g) {
    RequestData d;
    d.PStringSlot(g.name, 32).Word(int16_t(g.members.size())).Word(0);
    for (int16_t m : g.members) d.Word(m);
    return d;
}
inline std::vector<uint8_t> WriteGroupsData(const std::vector<GroupFields>& groups) {
    RequestData d;
    d.Word(int16_t(groups.size()));
    for (const GroupFields& g : groups) {
        const std::vector<uint8_t> record = GroupRecordBytes(g);
        d.Word(int16_t(record.size())).Bytes(record);
    }
    return d;
}

// 74's buffer for one pair of lists.
struct UsersAndGroups {
    int16_t formatWord = 0;
    std::vector<UserRecordFields> users;
    std::vector<std::vector<uint8_t>> userBytes;
    std::vector<GroupFields> groups;
    size_t end = 0;  // where the pair ended in the buffer
};
inline std::optional<UsersAndGroups> ReadUsersAndGroups(const std::vector<uint8_t>& bytes, size_t at = 0) {
    ReplyData r(bytes, at);
    UsersAndGroups a;
    a.formatWord = r.Word();
    const int16_t users = r.Word();
    const int16_t groups = r.Word();
    if (!r.ok || users < 0 || groups < 0) return std::nullopt;
    for (int16_t i = 0; i < users; ++i) {
        const size_t start = r.At();
        a.userBytes.push_back(r.Bytes(kUserRecordBytes));
        if (!r.ok) return std::nullopt;
        a.users.push_back(ReadUserRecordFields(bytes, start));
    }
    for (int16_t i = 0; i < groups; ++i) {
        const int16_t count = r.Word();
        GroupFields g;
        g.name = r.PStringSlot(32);
        const int16_t inRecord = r.Word();
        r.Skip(2);
        for (int16_t m = 0; m < inRecord; ++m) g.members.push_back(r.Word());
        if (!r.ok || count != inRecord) return std::nullopt;
        a.groups.push_back(g);
    }
    a.end = r.At();
    return a;
}

// 46's answer.
struct UserInfo {
    std::string user;
    int16_t userNumber = 0;
    std::string process;
};
inline std::optional<UserInfo> ReadUserInfo(const Reply& reply) {
    if (reply.data.size() != kUserInfoBytes) return std::nullopt;
    ReplyData r(reply.data);
    UserInfo u;
    u.user = r.PStringSlot(32);
    u.userNumber = r.Word();
    u.process = r.PStringSlot(32);
    return u;
}

// 69's entries, by process number from 1.
struct ProcessListEntry {
    std::string user, machine, name;
    uint32_t time = 0;
    int16_t state = 0;
};
inline std::optional<std::vector<ProcessListEntry>> ReadProcessList(const Reply& reply) {
    ReplyData r(reply.data);
    const int16_t count = r.Word();
    if (!r.ok || count < 0 || reply.data.size() != 2 + size_t(count) * kProcessEntryBytes) return std::nullopt;
    std::vector<ProcessListEntry> list;
    for (int16_t i = 0; i < count; ++i) {
        ProcessListEntry e;
        e.user = r.PStringSlot(32);
        e.machine = r.PStringSlot(32);
        e.name = r.PStringSlot(32);
        e.time = uint32_t(r.Long());
        e.state = r.Word();
        list.push_back(e);
    }
    return list;
}

// 14: the semaphore record (name in 32 bytes, the wait value), the mode
// (1 takes it, anything else tests it). 15: the name.
inline std::vector<uint8_t> SetSemaphoreData(const std::string& name, int32_t wait, int16_t mode) {
    return RequestData().PStringSlot(name, 32).Long(wait).Word(mode);
}
inline std::vector<uint8_t> ClearSemaphoreData(const std::string& name) { return RequestData().PString(name); }

// 173: the registration, its name at 32. 176: the procedure, its name
// pattern at 32 and room for the serial at 128, then what the client adds.
inline std::vector<uint8_t> RegistrationData(const std::string& name, uint8_t tag = 0) {
    return RequestData().Bytes(std::vector<uint8_t>(32, tag)).PStringSlot(name, 32);
}
inline std::vector<uint8_t> ProcedureData(const std::string& pattern, const std::string& body) {
    RequestData d;
    d.Zeros(32).PStringSlot(pattern, 32).Zeros(kProcedureSerialOffset + 4 - 64);
    d.Bytes(std::vector<uint8_t>(body.begin(), body.end()));
    return d;
}
struct RegisteredClient {
    std::string name;
    int32_t pending = 0;
};
inline std::optional<std::vector<RegisteredClient>> ReadRegisteredClients(const Reply& reply) {
    ReplyData r(reply.data);
    const int16_t count = r.Word();
    if (!r.ok || count < 0 || reply.data.size() != 2 + size_t(count) * 36) return std::nullopt;
    std::vector<RegisteredClient> list;
    for (int16_t i = 0; i < count; ++i) {
        RegisteredClient c;
        c.name = r.PStringSlot(32);
        c.pending = r.Long();
        list.push_back(c);
    }
    return list;
}

// 144: the flags (folder kind in the low 4 bits, 0x10 the Windows file
// type), the name; the answer gives both sizes (-1: none), then the file's
// and its companion's bytes follow as raw data.
inline constexpr uint32_t kWindowsFileFinder = 0x10;
inline std::vector<uint8_t> FileFinderData(uint32_t flags, const std::string& name) {
    return RequestData().Long(int32_t(flags)).PString(name);
}
struct FoundFiles {
    int32_t fileSize = -1, companionSize = -1;
    std::vector<uint8_t> file, companion;
};
inline std::optional<FoundFiles> FindFiles(LoggedInClient& c, uint32_t flags, const std::string& name) {
    const auto r = c.Request(kFileFinderCode, FileFinderData(flags, name));
    if (!r || r->status != 0 || r->data.size() != 24) return std::nullopt;
    FoundFiles f;
    f.fileSize = int32_t(Little32(r->data.data()));
    f.companionSize = int32_t(Little32(r->data.data() + 4));
    const size_t total = size_t(std::max(f.fileSize, 0)) + size_t(std::max(f.companionSize, 0));
    if (total == 0) return f;
    const auto raw = ReadRawBytes(c.connection, 1, total);
    if (!raw || raw->size() != total) return std::nullopt;
    f.file.assign(raw->begin(), raw->begin() + std::max(f.fileSize, 0));
    f.companion.assign(raw->begin() + std::max(f.fileSize, 0), raw->end());
    return f;
}

}  // namespace test_client
