// Machine facts over uname, gethostname and the password database.
#include "platform/os/SystemInfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace os {

// Answers questions about the host from system calls and the environment, each function on its own
// and with a fallback value instead of an error.
std::string ComputerName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

std::string UserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A failed lookup, including a record too large for the buffer, falls through to $USER.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    struct stat st {};
    if (folder && folder[0] == '/' && ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string path(folder);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    return "/tmp";
}

int32_t ProcessorType() {
    struct utsname name {};
    if (::uname(&name) != 0) return 0;
    if (!std::strcmp(name.machine, "x86_64")) return 8664;
    // Skips the second character, so "i386" and "i686" both compare "86" and give 586.
    if (name.machine[0] == 'i' && !std::strcmp(name.machine + 2, "86")) return 586;
    if (!std::strcmp(name.machine, "aarch64")) return 0xAA64;
    return 0;
}

}  // namespace os
