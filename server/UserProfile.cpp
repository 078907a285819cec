// The user's profile file: lines of "[section]" and "key=value".
#include "server/UserProfile.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/FileTransfer.h"
#include "server/ShellServices.h"

namespace shell {

namespace {

// Returns a view into the caller's text, so the result is valid only as long as that text is. The
// casts to unsigned char are needed because isspace and tolower are undefined for negative values,
// which bytes above 127 become where char is signed.
std::string_view ProfileTrim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Section and key names match without regard to case, so "Window" finds "window". The size test
// comes first because the loop indexes b by a's length.
bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A file that cannot be opened gives no lines, just as an empty one does, so a missing profile
// reads as defaults and the first write starts from nothing.
std::vector<std::string> ReadProfileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Sets *name only when it returns true. Text after the first ']' is ignored: " [ Main ] x" names
// the section "Main".
bool IsProfileSectionLine(std::string_view text, std::string_view* name) {
    text = ProfileTrim(text);
    if (text.empty() || text.front() != '[') return false;
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    *name = ProfileTrim(text.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so a value may itself hold one: "a = b=c" gives "b=c" for key "a".
// Comment lines starting with ';' or '#' never match, and *value is set only on true.
bool IsProfileKeyLine(std::string_view text, std::string_view key, std::string_view* value) {
    text = ProfileTrim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#') return false;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || !SameProfileName(ProfileTrim(text.substr(0, equals)), key)) return false;
    *value = ProfileTrim(text.substr(equals + 1));
    return true;
}

// A line break inside a name or value would turn one entry into two lines of the file. The
// forbidden characters add those that would make a name parse differently when it is read back.
bool SafeProfileText(std::string_view text, std::string_view forbidden) {
    for (const char c : text)
        if (c == '\n' || c == '\r' || c == 0 || forbidden.find(c) != std::string_view::npos) return false;
    return true;
}

// Creates each folder from the top down: for "/home/u/.config" it tries "/home", "/home/u", then
// the whole path. A folder already there is no error. Starting at 1 skips the empty name before
// the leading slash.
int32_t MakeProfileFolders(const std::string& path) {
    for (size_t p = 1; p <= path.size(); ++p) {
        if (p != path.size() && path[p] != '/') continue;
        if (::mkdir(path.substr(0, p).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace

// Relative values of either variable are ignored, since they would make the profile depend on the
// current folder.
std::string UserProfilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        folder = std::string(home) + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/Q7/profile.ini";
}

int32_t GetUserProfileInt(std::string_view section, std::string_view key, int32_t defaultValue) {
    const std::string path = UserProfilePath();
    return path.empty() ? defaultValue : ReadProfileInt(path, section, key, defaultValue);
}

// The first match wins, and a section that appears twice is searched in both places. A key present
// with nothing after '=' returns an empty string, not the default.
std::string GetUserProfileString(std::string_view section, std::string_view key, std::string_view defaultValue) {
    const std::string path = UserProfilePath();
    bool inSection = false;
    for (const std::string& line : path.empty() ? std::vector<std::string>{} : ReadProfileLines(path)) {
        std::string_view name, value;
        if (IsProfileSectionLine(line, &name))
            inSection = SameProfileName(name, section);
        else if (inSection && IsProfileKeyLine(line, key, &value))
            return std::string(value);
    }
    return std::string(defaultValue);
}

bool WriteUserProfileString(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || key.empty() || !SafeProfileText(section, "[]") || !SafeProfileText(key, "=[;#") ||
        !SafeProfileText(value, ""))
        return false;
    const std::string path = UserProfilePath();
    if (path.empty()) return false;
    std::vector<std::string> lines = ReadProfileLines(path);
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false, done = false;
    // Where a new key goes: just after the section's last line that is not blank, or npos while
    // the section has not been found. With "[a]", "x=1", "", "[b]" it ends at 2, so the new key of
    // "a" lands before the blank line.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name, old;
        if (IsProfileSectionLine(lines[i], &name)) {
            // Only the first section of this name is updated. The reader takes the first match in
            // file order, so it finds the value written here even if a later section of the same
            // name repeats the key.
            if (inSection) break;
            inSection = SameProfileName(name, section);
            if (inSection) sectionEnd = i + 1;
        } else if (inSection) {
            if (IsProfileKeyLine(lines[i], key, &old)) {
                // The whole line is replaced, so the caller's spelling of the key and plain
                // "key=value" spacing take over.
                lines[i] = entry;
                done = true;
            } else if (!ProfileTrim(lines[i]).empty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + std::ptrdiff_t(sectionEnd), entry);
        }
    }
    std::ostringstream text;
    for (const std::string& line : lines) text << line << '\n';
    const std::string content = text.str();
    const size_t slash = path.rfind('/');
    // The folders must exist before the file can be written. The path holds a slash whenever it is
    // not empty, because UserProfilePath appends "/Q7/profile.ini".
    if (MakeProfileFolders(path.substr(0, slash)) != 0) return false;
    return os::WriteFileAtomically(path.c_str(), content.data(), content.size(), 0600) == 0;
}

}  // namespace shell
