// The services of this program as systemd unit files (see ServiceUnits.h).
#include "server/ServiceUnits.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Process.h"
#include "toolbox/strings/Utf8.h"

namespace shell {

namespace {

// Names are refused when the name and its backslashes reach this.
constexpr size_t kNameLimit = 251;
// The longest text of the service manager's names, without the closing zero.
constexpr size_t kTextLimit = 255;
// systemd's longest unit name.
constexpr size_t kUnitNameLimit = 255;
constexpr std::string_view kUnitSuffix = ".service";
// The escaped form of kServiceKeyPrefix at the start of every unit name.
constexpr std::string_view kUnitPrefix = "Q7S\\x20";
// Unit files read back are small; a larger one is not ours.
constexpr off_t kUnitFileLimit = 65536;

// The settings override what the functions below would find out for themselves: an empty folder or
// program path, or a scope not marked as set, means the default.
ServiceUnitSettings gSettings;
ServiceUnitHooks gHooks;
ServiceModeQueries gQueries;
// 0 is not known, 1 installed, 2 not installed. The value does not say for which database it was
// found, so it must be cleared before another database is asked about.
int8_t gInstalledCache = 0;

// --- the Windows ANSI set (code page 1252) against Unicode

// The code points of 0x80 to 0x9F; 0 where the set has no character.
constexpr std::array<uint16_t, 32> kAnsiHighControls = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint8_t AnsiOfCodePoint(uint32_t c) {
    // Below 0x80 and from 0xA0 to 0xFF both sets use the same numbers. The rest is looked up by
    // position: 0x2019 stands at index 18 of the table and becomes 0x80 + 18 = 0x92.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
    for (size_t i = 0; i < kAnsiHighControls.size(); ++i)
        if (kAnsiHighControls[i] != 0 && kAnsiHighControls[i] == c) return uint8_t(0x80 + i);
    return '?';
}

// UTF-8 to ANSI, at most kTextLimit characters; ill-formed bytes become '?'.
std::string AnsiFromUtf8(std::string_view text) {
    std::string out;
    size_t i = 0;
    // The limit counts characters written, not bytes read, so 255 accented letters fit although
    // they take 510 bytes of UTF-8.
    while (i < text.size() && out.size() < kTextLimit) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t c = 0;
        size_t extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        bool good = true;
        for (size_t k = 1; good && k <= extra; ++k) {
            if (i + k >= text.size() || (uint8_t(text[i + k]) & 0xC0) != 0x80) {
                good = false;
                break;
            }
            // Each following byte adds six bits. For C3 A9 the lead byte gives 3, and (3 << 6) |
            // 0x29 is 0xE9.
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        }
        if (!good) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(char(AnsiOfCodePoint(c)));
        i += extra + 1;
    }
    return out;
}

std::string Utf8FromAnsi(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const uint8_t b = uint8_t(ch);
        uint32_t c = b;
        // The inverse of AnsiOfCodePoint for this range: 0x92 becomes 0x2019 again, and a position
        // without a character becomes '?'.
        if (b >= 0x80 && b < 0xA0) c = kAnsiHighControls[b - 0x80] != 0 ? kAnsiHighControls[b - 0x80] : '?';
        AppendUtf8(out, c);
    }
    return out;
}

std::string NameOfDatabaseFile(const DatabaseFile& database) {
    // The name is a Pascal string with its length in the first byte. The length is held to the
    // size of the array, so a wrong length byte cannot read past it.
    const size_t length = std::min<size_t>(database.name[0], sizeof(database.name) - 1);
    return std::string(reinterpret_cast<const char*>(database.name + 1), length);
}

size_t CountBackslashes(std::string_view text) {
    size_t n = 0;
    for (const char c : text) n += c == '\\';
    return n;
}

// Each backslash becomes two periods, so "a\b" turns into "a..b". The callers add CountBackslashes
// to the length beforehand to check the size the result will have.
void AppendDoublingBackslashes(std::string* out, std::string_view text) {
    for (const char c : text) {
        if (c == '\\')
            out->append("..");
        else
            out->push_back(c);
    }
}

// --- unit files

uint64_t KeyDigest(std::string_view key) {
    // The digest ends up in the names of units with long keys and of runtime folders. With another
    // calculation, a unit already installed under a long key would no longer be found by its name.
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : key) {
        h ^= uint8_t(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// ':' is left out too: systemd-analyze reads it as a separator.
bool PlainUnitCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Tries XDG_CONFIG_HOME, then HOME, then the account's entry in the user database. A relative
// value in either variable is passed over.
std::string HomeConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return std::string(found->pw_dir) + "/.config";
    // Still an absolute path, so an account without a home never leads to a folder below the
    // current one.
    return "/nonexistent/.config";
}

std::string UnitPath(std::string_view unitName) { return ServiceUnitFolder() + "/" + std::string(unitName); }

// The unit file's text, or false when it is not a small regular file.
bool ReadUnitFile(const std::string& path, std::string* text) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and the checks below use the open
    // descriptor, so they apply to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kUnitFileLimit) {
        ::close(fd);
        return false;
    }
    text->assign(size_t(info.st_size), '\0');
    size_t done = 0;
    while (done < text->size()) {
        const ssize_t n = ::read(fd, text->data() + done, text->size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A file that became shorter after fstat ends early; the text is then cut to the bytes
        // that arrived.
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    text->resize(done);
    return true;
}

// The program part of the unit's first ExecStart; empty when there is none.
std::string UnitProgram(const std::string& path) {
    std::string text;
    if (!ReadUnitFile(path, &text)) return {};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        constexpr std::string_view kKey = "ExecStart=";
        // The key must start the line once leading blanks are gone, so a commented-out
        // "#ExecStart=" does not match.
        if (line.substr(0, kKey.size()) == kKey) {
            std::string program;
            // The result is not needed: a command without " -s " still yields its program, and
            // that is all the ownership test compares.
            SplitServiceCommand(line.substr(kKey.size()), &program);
            return program;
        }
        start = end + 1;
    }
    return {};
}

// A unit counts as ours when it starts the same program file as this process, whatever its name.
// The test for an empty program keeps an unreadable unit from matching a program path that could
// not be found.
bool IsOurUnit(const std::string& path) {
    const std::string program = UnitProgram(path);
    return !program.empty() && program == ServiceProgramPath();
}

// The unit names of this program in the folder (regular files only); false
// when the folder exists but cannot be read.
bool ListServiceUnits(std::vector<std::string>* names) {
    names->clear();
    DIR* folder = ::opendir(ServiceUnitFolder().c_str());
    // A folder that does not exist yet simply holds no units, which is a success with an empty
    // list.
    if (folder == nullptr) return errno == ENOENT;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!IsServiceUnitName(name)) continue;
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link with a fitting name is left out.
        if (::lstat(UnitPath(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names->push_back(name);
    }
    ::closedir(folder);
    return true;
}

bool UnitStopped(const std::string& unitName);
void ReloadUnits();

// Descriptions take no specifier and no line break.
std::string UnitDescriptionText(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        if (uint8_t(c) < 0x20 || c == 0x7F)
            out.push_back(' ');
        else if (c == '%')
            out.append("%%");
        else
            out.push_back(c);
    }
    return out;
}

// A path as one quoted word of a unit setting: quotes and backslashes
// escaped, '%' doubled; '$' doubled too where variables are expanded.
std::string QuotedUnitWord(std::string_view path, bool expandsVariables) {
    // With expandsVariables, /data/a$b 100%.db becomes "/data/a$$b 100%%.db", quotes included.
    // Without it the '$' stays single, since systemd would not reduce a doubled one there.
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '%') {
            out.append("%%");
        } else if (c == '$' && expandsVariables) {
            out.append("$$");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Paths written into a unit: absolute, without control characters; systemd
// also refuses a program whose path holds a quote or a backslash.
bool UnitSafePath(std::string_view path, bool program) {
    // The empty test comes first because front() needs a character. Control characters are refused
    // since a line break inside a path would end the setting and start a new line of the unit.
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path)
        if (uint8_t(c) < 0x20 || c == 0x7F || (program && (c == '"' || c == '\\'))) return false;
    return true;
}

std::string AccountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != 0)
        return found->pw_name;
    // An account without an entry is written as its number, for instance "1004", which systemd's
    // User= accepts as well.
    return std::to_string(uid);
}

std::string FolderOfPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    // A file directly below the root gives "/", not an empty text; "/data/a.db" gives "/data".
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

char HexDigit(unsigned v) { return "0123456789abcdef"[v & 15]; }

std::string DigestText(std::string_view key) {
    const uint64_t digest = KeyDigest(key);
    std::string out;
    // Runs from the highest four bits to the lowest and keeps leading zeros, so the text has 16
    // digits for every key. ServiceUnitName counts on that width.
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(HexDigit(unsigned(digest >> shift)));
    return out;
}

// displayName arrives in the ANSI set and is converted here, while databasePath is written as it
// stands. The caller must have passed both paths through UnitSafePath, since the text is put
// together without further checks.
std::string UnitText(std::string_view keyName, std::string_view displayName, std::string_view databasePath,
                     const std::string& account) {
    const bool user = ServiceUnitsForUser();
    std::string text;
    text += "# The Q7 server of one database, written by the server: change it there.\n";
    text += "[Unit]\n";
    text += "Description=" + UnitDescriptionText(Utf8FromAnsi(displayName)) + "\n";
    text += "After=network-online.target\n";
    text += "Wants=network-online.target\n\n";
    text += "[Service]\n";
    // With this type systemd regards the start as finished when READY=1 arrives, which
    // AnnounceServiceReady sends. Without that notice the unit would stay in its starting state
    // until the time-out.
    text += "Type=notify\n";
    text += "ExecStart=" + MakeServiceCommand(ServiceProgramPath(), databasePath) + "\n";
    text += "NoNewPrivileges=yes\n";
    // A user's own manager already runs units under that user's account, so the account and the
    // restrictions below are written for system units only.
    if (!user) {
        text += "User=" + account + "\n";
        // This setting makes the file system read-only for the service, so the database's folder
        // has to be named in ReadWritePaths or the server could not write its data.
        text += "ProtectSystem=strict\n";
        text += "ReadWritePaths=" + QuotedUnitWord(FolderOfPath(databasePath), false) + "\n";
        text += "PrivateTmp=yes\n";
        // The single-copy lock lives in the runtime folder.
        const std::string runtime = "q7server-" + DigestText(keyName);
        text += "RuntimeDirectory=" + runtime + "\n";
        text += "RuntimeDirectoryMode=0700\n";
        // %t is the manager's runtime root, /run for the system manager. The variable therefore
        // points into the folder that RuntimeDirectory creates for this key.
        text += "Environment=XDG_RUNTIME_DIR=%t/" + runtime + "\n";
    }
    text += "\n[Install]\n";
    // User managers have no multi-user.target, so their units hang on default.target.
    text += user ? "WantedBy=default.target\n" : "WantedBy=multi-user.target\n";
    return text;
}

int32_t MakeFolders(const std::string& folder) {
    std::string partial;
    // Starts behind the leading slash, so the first folder made is a real name:
    // "/etc/systemd/user" goes through "/etc", "/etc/systemd" and then the whole path.
    size_t start = 1;
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        partial = folder.substr(0, end);
        // EEXIST is passed over even when the entry is a plain file; the check after the loop
        // turns that case into ENOTDIR.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        start = end + 1;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Written beside its place and renamed over it, so a unit is whole or absent.
int32_t WriteUnitFile(const std::string& path, const std::string& text) {
    // The added ending also keeps the half-written file out of ListServiceUnits, because the name
    // no longer ends in ".service".
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    size_t done = 0;
    int32_t error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // The mode given to open is reduced by the process's umask; this sets the full 0644.
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    // The contents must be on disk before the rename, or a crash could leave the final name on an
    // empty or partial unit.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // close can report a write error that came late. It counts only when no earlier error is held,
    // so the first cause is the one returned.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

// --- systemctl

std::string SystemctlPath() {
    // Looks in two fixed places and does not search PATH, so the environment has no say in which
    // program is run.
    for (const char* path : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// Runs systemctl with the arguments, at most timeoutMs; its first output
// line, and whether it ended in time.
bool RunSystemctl(const std::vector<std::string>& arguments, int32_t timeoutMs, std::string* output) {
    const std::string program = SystemctlPath();
    if (program.empty()) return false;
    os::SpawnRequest request;
    request.argv.push_back(program);
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.pipeOutput = output != nullptr;
    os::ChildProcess child;
    if (os::SpawnProcess(request, &child) != 0) return false;
    const uint64_t deadline = os::MonotonicMilliseconds() + uint64_t(timeoutMs);
    std::string collected;
    bool ended = false;
    int32_t status = 0;
    while (!ended) {
        // The pipe is emptied while waiting, since a child that fills it would block and never
        // end. Output beyond about 4096 bytes is read and thrown away.
        if (child.output >= 0) {
            char buffer[512];
            size_t done = 0;
            const int32_t result = os::ReadPipe(child.output, buffer, sizeof buffer, &done);
            if (result == 0 && done == 0) os::ClosePipe(&child.output);
            if (done > 0 && collected.size() < 4096) collected.append(buffer, done);
        }
        ended = os::ReapProcess(child.pid, &status);
        // The deadline is tested after the child was reaped, so one that ended in the last moment
        // still counts as ended in time.
        if (ended || os::MonotonicMilliseconds() >= deadline) break;
        os::WaitPipes(child.output, child.error, -1, 20);
    }
    // What it wrote just before it ended is still in the pipe.
    while (ended && child.output >= 0 && collected.size() < 4096) {
        char buffer[512];
        size_t done = 0;
        if (os::ReadPipe(child.output, buffer, sizeof buffer, &done) != 0 || done == 0) break;
        collected.append(buffer, done);
    }
    os::ClosePipe(&child.input);
    os::ClosePipe(&child.output);
    os::ClosePipe(&child.error);
    if (!ended) {
        os::AbandonProcess(child.pid);
        return false;
    }
    if (output != nullptr) *output = collected.substr(0, collected.find('\n'));
    // The exit status is not judged: "is-active" ends with an error status for a stopped unit,
    // although its output is a proper answer.
    return true;
}

// The system manager is recognised by its folder in /run, a user's manager by its socket in the
// runtime folder. Without an absolute XDG_RUNTIME_DIR no user manager is assumed.
bool ManagerRunning(bool userScope) {
    struct stat info {};
    if (!userScope) return ::stat("/run/systemd/system", &info) == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' &&
           ::stat((std::string(runtime) + "/systemd/private").c_str(), &info) == 0;
}

bool SystemctlUnitStopped(const std::string& unitName, bool userScope) {
    std::vector<std::string> arguments;
    if (userScope) arguments.push_back("--user");
    // The "--" ends the options, so a unit name is not taken for one. States such as "activating"
    // or "deactivating" are not in the list below and count as running.
    arguments.insert(arguments.end(), {"is-active", "--", unitName});
    std::string state;
    if (RunSystemctl(arguments, 5000, &state) && !state.empty())
        return state == "inactive" || state == "failed" || state == "unknown";
    // No answer: nothing runs under a manager that is not there; otherwise
    // the unit is taken as running, so nothing is removed under it.
    return !ManagerRunning(userScope);
}

void SystemctlReload(bool userScope) {
    std::vector<std::string> arguments;
    if (userScope) arguments.push_back("--user");
    arguments.push_back("daemon-reload");
    // The result is dropped on purpose: the unit file is already changed on disk, and the
    // operation does not fail because the manager was not told.
    RunSystemctl(arguments, 10000, nullptr);
}

bool UnitStopped(const std::string& unitName) {
    // A hook takes the place of systemctl entirely; it gets the scope so it can ask the right
    // manager.
    return gHooks.isUnitStopped ? gHooks.isUnitStopped(unitName, ServiceUnitsForUser())
                                : SystemctlUnitStopped(unitName, ServiceUnitsForUser());
}

void ReloadUnits() {
    if (gHooks.reloadUnits) {
        gHooks.reloadUnits(ServiceUnitsForUser());
        return;
    }
    // Only the manager's own folder is worth a reload; a folder of a
    // setting is nobody's.
    if (gSettings.folder.empty()) SystemctlReload(ServiceUnitsForUser());
}

// Without a query installed the program counts as not running as a service, so the operations
// below do their normal work.
bool UnitsRunningAsService() { return gQueries.isRunningAsService != nullptr && gQueries.isRunningAsService(); }

void UnitsWaitForDispatcher() {
    if (gQueries.waitForDispatcher != nullptr) gQueries.waitForDispatcher();
}

bool DatabasePath(const DatabaseFile& database, std::string* path) {
    // An empty path is refused too, even when the conversion reports success.
    return mac::GetPathFromToolboxSpec(database, path) == mac::noErr && !path->empty();
}

}  // namespace

// --- names

bool EscapeServiceNameAccents(std::string* text) {
    struct Escape {
        uint8_t character;
        char mark;
        char base;
    };
    // The numbers are characters of the ANSI set, so the text must be converted before. 0xE9 gives
    // ":'e", which turns "Caf" plus that letter into "Caf:'e". Accented letters not listed pass
    // unchanged.
    static constexpr Escape kEscapes[] = {{0xE0, '`', 'a'}, {0xE2, '@', 'a'}, {0xE4, '#', 'a'}, {0xE9, '\'', 'e'},
                                          {0xE8, '`', 'e'}, {0xEA, '@', 'e'}, {0xEB, '#', 'e'}, {0xEE, '@', 'i'},
                                          {0xEF, '#', 'i'}, {0xF4, '@', 'o'}, {0xF6, '#', 'o'}, {0xF9, '`', 'u'},
                                          {0xFB, '@', 'u'}, {0xFC, '#', 'u'}, {0xE7, '#', 'c'}};
    std::string out;
    for (const char c : *text) {
        const Escape* found = nullptr;
        for (const Escape& e : kEscapes)
            if (e.character == uint8_t(c)) found = &e;
        if (found == nullptr) {
            out.push_back(c);
            continue;
        }
        out.push_back(':');
        out.push_back(found->mark);
        out.push_back(found->base);
    }
    // With its closing zero the text must fit the 256 bytes of the name.
    if (out.size() + 1 > kTextLimit + 1) return false;
    *text = std::move(out);
    return true;
}

bool MakeServiceKeyNameFromAnsi(std::string_view ansiName, std::string* keyOut) {
    ansiName = ansiName.substr(0, kTextLimit);
    // The sum is the length after the backslashes are doubled. 250 plain characters pass and 251
    // are refused, as are 249 characters of which two are backslashes. The cut to 255 above cannot
    // hide a name that is too long.
    if (ansiName.size() + CountBackslashes(ansiName) >= kNameLimit) return false;
    std::string key(kServiceKeyPrefix);
    AppendDoublingBackslashes(&key, ansiName);
    // The result is not tested because a refusal leaves the key as it was. 200 accented letters
    // would need 600 characters, so such a key keeps its accents and ServiceUnitName encodes them.
    EscapeServiceNameAccents(&key);
    *keyOut = std::move(key);
    return true;
}

bool MakeServiceDisplayNameFromAnsi(std::string_view ansiName, std::string* displayOut) {
    ansiName = ansiName.substr(0, kTextLimit);
    if (ansiName.size() + CountBackslashes(ansiName) >= kNameLimit) return false;
    // The display name drops the ending after the last period, so "Sales.2.db" shows as "Sales.2".
    // The key name keeps it.
    const size_t period = ansiName.rfind('.');
    const std::string_view stem =
        (period == std::string_view::npos || period == 0) ? std::string_view() : ansiName.substr(0, period);
    std::string display(kServiceDisplayPrefix);
    AppendDoublingBackslashes(&display, stem);
    if (display.size() + 1 > kTextLimit + 1) return false;
    *displayOut = std::move(display);
    return true;
}

bool MakeServiceKeyName(std::string_view utf8Name, std::string* keyOut) {
    // The key is built from ANSI text, so a character outside that set reaches it as '?'.
    return MakeServiceKeyNameFromAnsi(AnsiFromUtf8(utf8Name), keyOut);
}

bool MakeServiceDisplayName(std::string_view utf8Name, std::string* displayOut) {
    return MakeServiceDisplayNameFromAnsi(AnsiFromUtf8(utf8Name), displayOut);
}

bool MakeServiceKeyName(const DatabaseFile& database, std::string* keyOut) {
    return MakeServiceKeyName(NameOfDatabaseFile(database), keyOut);
}

bool MakeServiceDisplayName(const DatabaseFile& database, std::string* displayOut) {
    return MakeServiceDisplayName(NameOfDatabaseFile(database), displayOut);
}

std::string ServiceUnitName(std::string_view keyName) {
    std::string escaped;
    std::vector<size_t> boundaries;
    for (const char c : keyName) {
        // Notes where each character of the key starts in the escaped text, so that a long name is
        // not cut in the middle of a group such as "\x20".
        boundaries.push_back(escaped.size());
        if (PlainUnitCharacter(c)) {
            escaped.push_back(c);
        } else {
            // A space becomes "\x20", which is why every key with the service prefix yields a name
            // that begins with kUnitPrefix.
            escaped.append("\\x");
            escaped.push_back(HexDigit(uint8_t(c) >> 4));
            escaped.push_back(HexDigit(uint8_t(c)));
        }
    }
    if (escaped.size() + kUnitSuffix.size() <= kUnitNameLimit) return escaped + std::string(kUnitSuffix);
    // Cut at a character's start, then the digest keeps the names apart.
    const size_t room = kUnitNameLimit - kUnitSuffix.size() - 17;
    size_t cut = 0;
    for (const size_t b : boundaries)
        if (b <= room) cut = b;
    return escaped.substr(0, cut) + "-" + DigestText(keyName) + std::string(kUnitSuffix);
}

bool IsServiceUnitName(std::string_view unitName) {
    // Strictly longer, so at least one character stands between prefix and suffix. A fitting name
    // does not show whose unit it is; IsOurUnit decides that.
    return unitName.size() > kUnitPrefix.size() + kUnitSuffix.size() &&
           unitName.substr(0, kUnitPrefix.size()) == kUnitPrefix &&
           unitName.substr(unitName.size() - kUnitSuffix.size()) == kUnitSuffix;
}

// "-s" is the switch HasServiceSwitch looks for at the start. SplitServiceCommand takes this line
// apart again, so a change of the form here needs the same change there.
std::string MakeServiceCommand(std::string_view programPath, std::string_view databasePath) {
    // The program's path has no variables expanded, its arguments have.
    return QuotedUnitWord(programPath, false) + " -s " + QuotedUnitWord(databasePath, true);
}

bool SplitServiceCommand(std::string_view commandLine, std::string* programOut) {
    constexpr std::string_view kSwitch = " -s ";
    size_t place = std::string_view::npos;
    // The switch counts only when a path follows it, bare or quoted. A program in a folder named
    // "a -s b" is therefore not cut in two, because "b" does not start a path.
    for (size_t at = commandLine.find(kSwitch); at != std::string_view::npos; at = commandLine.find(kSwitch, at + 1)) {
        const std::string_view rest = commandLine.substr(at + kSwitch.size());
        if ((!rest.empty() && rest[0] == '/') || (rest.size() >= 2 && rest[0] == '"' && rest[1] == '/')) {
            place = at;
            break;
        }
    }
    std::string_view part = place == std::string_view::npos ? commandLine : commandLine.substr(0, place);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\r' || part.back() == '\t')) part.remove_suffix(1);
    std::string program;
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
        // Undoes QuotedUnitWord for the program: a backslash yields the character behind it, and
        // "%%" becomes one '%'. '$' needs nothing, as it was not doubled there.
        part = part.substr(1, part.size() - 2);
        for (size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            if (c == '\\' && i + 1 < part.size()) {
                program.push_back(part[++i]);
            } else if (c == '%' && i + 1 < part.size() && part[i + 1] == c) {
                program.push_back(c);
                ++i;
            } else {
                program.push_back(c);
            }
        }
    } else {
        program.assign(part);
    }
    *programOut = std::move(program);
    // False tells that no switch was found; *programOut is filled all the same, with the whole
    // command taken as the program.
    return place != std::string_view::npos;
}

// --- settings and hooks

void SetServiceUnitSettings(const ServiceUnitSettings& settings) {
    gSettings = settings;
    // Another folder or scope can give another answer, so the remembered one is dropped.
    gInstalledCache = 0;
}

// An explicit setting wins; otherwise root works on the system's units and everyone else on their
// own.
bool ServiceUnitsForUser() { return gSettings.userScopeSet ? gSettings.userScope : ::geteuid() != 0; }

std::string ServiceUnitFolder() {
    if (!gSettings.folder.empty()) return gSettings.folder;
    return ServiceUnitsForUser() ? HomeConfigFolder() + "/systemd/user" : "/etc/systemd/system";
}

std::string ServiceProgramPath() {
    if (!gSettings.programPath.empty()) return gSettings.programPath;
    std::array<char, 4096> buffer{};
    // readlink adds no closing zero, so the text is built from the returned length. On failure the
    // path is empty, and InstallService then gives up with kServiceApiMissing.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
}

void SetServiceUnitHooks(const ServiceUnitHooks& hooks) { gHooks = hooks; }
const ServiceUnitHooks& GetServiceUnitHooks() { return gHooks; }

void SetServiceModeQueries(const ServiceModeQueries& queries) { gQueries = queries; }

// --- operations

int32_t CountInstalledServices() {
    std::vector<std::string> names;
    // An unreadable folder counts as 0. The count goes by unit names alone, so units of another
    // installation are included.
    if (!ListServiceUnits(&names)) return 0;
    return int32_t(names.size());
}

bool IsServiceInteractive(std::string_view keyName) {
    (void)keyName;
    return false;
}

// The checks on paths, account and the unit's name come before the first removal. Then the units
// that start this program are deleted and the new one is written, so after a success this
// installation has one unit in the folder.
int32_t InstallService(std::string_view keyName, std::string_view displayName, std::string_view databasePath) {
    const std::string program = ServiceProgramPath();
    if (program.empty()) return kServiceApiMissing;
    if (!UnitSafePath(program, true) || !UnitSafePath(databasePath, false)) return EINVAL;

    // The account the unit runs as: the user's own manager, or the owner of
    // the database, whose file the server must write; never root.
    std::string account;
    if (ServiceUnitsForUser()) {
        // Reached by root only when the settings ask for the user scope, since without them root
        // gets the system scope.
        if (::geteuid() == 0) return kServiceWouldRunAsRoot;
    } else {
        struct stat info {};
        if (::stat(std::string(databasePath).c_str(), &info) != 0) return errno;
        if (info.st_uid == 0) return kServiceWouldRunAsRoot;
        account = AccountName(info.st_uid);
    }

    // A unit of that name that is not ours stops the install before
    // anything is removed.
    const std::string unitName = ServiceUnitName(keyName);
    const std::string path = UnitPath(unitName);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !IsOurUnit(path)) return kServiceNotOurs;

    std::vector<std::string> names;
    if (!ListServiceUnits(&names)) return errno != 0 ? errno : EIO;
    for (const std::string& name : names) {
        const std::string path = UnitPath(name);
        if (!IsOurUnit(path)) continue;
        // A unit that is running, or whose state cannot be learnt while its manager is present,
        // ends the install here, and its file stays.
        if (!UnitStopped(name)) return kServiceOtherRunning;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    }

    const int32_t folderError = MakeFolders(ServiceUnitFolder());
    if (folderError != 0) return folderError;
    // A unit of that name left standing now is another installation's or
    // another program's: it is not ours to replace.
    if (::lstat(path.c_str(), &existing) == 0) return kServiceNotOurs;
    const int32_t error = WriteUnitFile(path, UnitText(keyName, displayName, databasePath, account));
    if (error == 0) ReloadUnits();
    return error;
}

int32_t RemoveService(std::string_view keyName) {
    const std::string path = UnitPath(ServiceUnitName(keyName));
    struct stat info {};
    // An absent unit is a success, so removing twice does no harm. lstat also sees a symbolic
    // link, which IsOurUnit then refuses because ReadUnitFile does not follow it.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!IsOurUnit(path)) return kServiceNotOurs;
    // ENOENT here means that someone else removed the file after the check, which is the result
    // wanted.
    if (::unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
    ReloadUnits();
    return 0;
}

bool IsDatabaseServiceInstalled(const DatabaseFile& database) {
    UnitsWaitForDispatcher();
    // A process started as a service has its unit already, so neither the folder nor the cache is
    // consulted.
    if (UnitsRunningAsService()) return true;
    if (gInstalledCache != 0) return gInstalledCache == 1;
    std::string key;
    if (!MakeServiceKeyName(database, &key)) return false;
    struct stat info {};
    // Only a clear answer is remembered. After any other error, such as a folder that may not be
    // searched, the cache stays 0: this call says false and the next one looks again.
    if (::lstat(UnitPath(ServiceUnitName(key)).c_str(), &info) == 0)
        gInstalledCache = 1;
    else if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
        gInstalledCache = 2;
    return gInstalledCache == 1;
}

bool InstallDatabaseService(const DatabaseFile& database) {
    UnitsWaitForDispatcher();
    if (UnitsRunningAsService()) return true;
    std::string key, display, path;
    if (!MakeServiceKeyName(database, &key) || !MakeServiceDisplayName(database, &display)) return false;
    if (!DatabasePath(database, &path)) return false;
    const int32_t result = InstallService(key, display, path);
    // Cleared after a failure as well, because InstallService may have removed older units before
    // it failed.
    ClearServiceInstalledCache();
    return result == 0;
}

bool RemoveDatabaseService(const DatabaseFile& database) {
    UnitsWaitForDispatcher();
    // A running service does not remove its own unit and reports false.
    if (UnitsRunningAsService()) return false;
    std::string key;
    if (!MakeServiceKeyName(database, &key)) return false;
    const int32_t result = RemoveService(key);
    ClearServiceInstalledCache();
    return result == 0;
}

bool RemoveAllStoppedServices() {
    UnitsWaitForDispatcher();
    std::vector<std::string> names;
    const bool listed = ListServiceUnits(&names);
    bool removed = false;
    for (const std::string& name : names) {
        const std::string path = UnitPath(name);
        // The tests run from left to right, so systemctl is asked only about our own units and
        // nothing running is deleted. Units that fail a test are skipped and the loop goes on.
        if (IsOurUnit(path) && UnitStopped(name) && ::unlink(path.c_str()) == 0) removed = true;
    }
    // One reload serves all removals. The result below tells whether the folder could be read, not
    // whether anything was removed.
    if (removed) ReloadUnits();
    ClearServiceInstalledCache();
    return listed;
}

int8_t ServiceInstalledCache() { return gInstalledCache; }

void ClearServiceInstalledCache() { gInstalledCache = 0; }

void ResetServiceUnits() {
    gSettings = ServiceUnitSettings();
    gHooks = ServiceUnitHooks();
    gQueries = ServiceModeQueries();
    gInstalledCache = 0;
}

}  // namespace shell
