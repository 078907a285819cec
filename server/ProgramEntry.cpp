// The program's entry (see ProgramEntry.h).
#include "server/ProgramEntry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "design/environment/ModuleTipsManager.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessHooks.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "server/ApplicationMain.h"
#include "server/EngineStartup.h"
#include "server/EventLogger.h"
#include "server/ServerHooks.h"
#include "server/ServiceMode.h"
#include "server/ServiceUnits.h"
#include "server/ShellServices.h"
#include "server/StartupLog.h"
#include "server/SystemStart.h"
#include "server/TrayNotify.h"

namespace shell {

namespace {

DebugSwitches& DebugSwitchStore() {
    static DebugSwitches switches;
    return switches;
}

// FNV-1a over the folder's path: a stable name of fixed length.
uint64_t FolderDigest(const std::string& folder) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char c : folder) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

void SetBit(uint32_t* flags, uint32_t bit, bool on) { *flags = on ? (*flags | bit) : (*flags & ~bit); }

// The teardown of every exit: the service's last notice; the lock goes with
// the process.
void Teardown() { ShutdownServiceMode(); }

void QuitApplicationHook(int32_t code) { ExitApplicationNow(code); }

// The event-log messages whose text is the insert alone, by level; the
// type sits in the top two bits (a notice is the success type).
uint32_t PlainMessageOfLevel(StartupLogLevel level) {
    switch (level) {
        case StartupLogLevel::kInfo: return kEventLanguageInformation;
        case StartupLogLevel::kNotice: return 0x00000006;
        case StartupLogLevel::kWarning: return kEventLanguageWarning;
        case StartupLogLevel::kError: return kEventLanguageError;
    }
    return kEventLanguageError;
}

void StartupLineToEventLog(StartupLogLevel level, std::string_view line) {
    ReportToEventLog(PlainMessageOfLevel(level), {EventInsert::Utf8(line)});
}

void ServerEventToEventLog(const char* text) {
    ReportToEventLog(kEventLanguageWarning, {EventInsert::Utf8(text ? text : "")});
}

// From here on the start's lines, the server's events and the tray notices
// reach the system log (and stderr in the foreground); the lines before
// this point stay on stderr alone.
void StartProgramLogging() {
    SetServiceModeQueries({&IsRunningAsService, nullptr});
    const bool foreground = !IsRunningAsService();
    if (StartEventLogging(foreground) != 0) return;  // stderr keeps the lines
    SetStartupLogSink(&StartupLineToEventLog);
    clientserver::ServerHooks hooks = clientserver::GetServerHooks();
    hooks.logEvent = &ServerEventToEventLog;
    clientserver::SetServerHooks(hooks);
    StartTrayNotice();
    ProcessEventServices services = GetProcessEventServices();
    if (!services.idleWork) services.idleWork = &PollTrayNotice;
    SetProcessEventServices(services);
}

void StopProgramLogging() { SetStartupLogSink(nullptr); }

std::string StructureArgument(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() >= 2 && a[0] == '-') continue;  // switches ("-s")
        path = a;
    }
    return path;
}

}  // namespace

DebugSwitches ReadDebugSwitches(const std::string& path) {
    DebugSwitches d;
    auto get = [&](const char* section, const char* key, int32_t fallback) {
        return ReadProfileInt(path, section, key, fallback);
    };
    d.handleExceptions = get("TESTING", "HANDLE_EXCEPTIONS", 1);
    d.printClipping = int16_t(get("PRINTING", "Clipping", 3));
    d.printMethod = int16_t(get("PRINTING", "Method", 0));
    if (d.printMethod == 1) d.printClipping = 1;
    d.checkHeaps = get("TESTING", "CheckHeaps", 0) != 0;
    SetBit(&d.layerOptionFlags, kLayerOptionMdi, get("TESTING", "MDI", 1) != 0);
    SetBit(&d.layerOptionFlags, kLayerOptionNoDebugStrings, get("TESTING", "DEBUGSTR", 0) == 0);
    SetBit(&d.layerOptionFlags, kLayerOptionCheckLeaks, get("TESTING", "CHECK_LEAKS", 0) != 0);
    d.immediateStop = get("TESTING", "IMMEDIAT_STOP", 0) != 0;
    return d;
}

const DebugSwitches& ProgramDebugSwitches() { return DebugSwitchStore(); }

std::string InstanceLockPath(const std::string& programFolder) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(FolderDigest(programFolder)));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/q7server-" + digest + ".lock";
    return "/tmp/q7server-" + std::to_string(getuid()) + "-" + digest + ".lock";
}

InstanceLock::InstanceLock(const std::string& path) {
    fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fFd < 0) {
        error = path + ": " + std::strerror(errno);
        return;
    }
    struct stat st;
    // Someone else's file in a shared folder is never taken for ours.
    if (::fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        error = path + ": not a lock file of this user";
        ::close(fFd);
        fFd = -1;
        return;
    }
    if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t n = ::pread(fFd, text, sizeof text - 1, 0);
            holder = n > 0 ? pid_t(std::strtol(text, nullptr, 10)) : 0;
        } else {
            error = path + ": " + std::strerror(errno);
        }
        ::close(fFd);
        fFd = -1;
        return;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (::ftruncate(fFd, 0) != 0 || ::pwrite(fFd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // The lock holds all the same; only the name of the holder is lost.
    }
    ok = true;
}

InstanceLock::~InstanceLock() {
    if (fFd >= 0) ::close(fFd);
}

void ExitApplicationNow(int32_t code) {
    Teardown();
    std::fflush(nullptr);
    ::_exit(int(code & 0xFF));
}

int ProgramMain(int argc, char** argv) {
    // Before anything else: a stop asked during the start waits for the
    // scheduler instead of killing a half-made start.
    BlockQuitSignals();
    const std::string folder = ProgramFolderPath();
    InstanceLock lock(InstanceLockPath(folder));
    if (!lock.ok) {
        if (lock.error.empty()) {
            LogStartupLine(StartupLogLevel::kNotice,
                           "already running from " + folder + " (pid " + std::to_string(lock.holder) + ")");
            return 0;
        }
        LogStartupLine(StartupLogLevel::kError, "the single-instance lock cannot be taken: " + lock.error);
        return 1;
    }
    DebugSwitchStore() = ReadDebugSwitches(folder + "/" + kDebugIniName);
    if (DebugSwitchStore().immediateStop) {
        LogStartupLine(StartupLogLevel::kNotice, "stopped at start by IMMEDIAT_STOP");
        return 0;
    }
    uint32_t address = 0;
    uint16_t port = kDefaultServerPort;
    std::string why;
    if (!ReadServerAddressSettings(&address, &port, &why)) {
        LogStartupLine(StartupLogLevel::kError, why);
        return 2;
    }
    const std::string database = StructureArgument(argc, argv);
    if (database.empty()) {
        LogStartupLine(StartupLogLevel::kError, "no database named (q7server [-s] <structure file>)");
        return 2;
    }
    const std::string resources = folder + "/" + kEngineResourceFileName;
    const int16_t appResFile = mac::OpenResourceFile(resources);
    if (appResFile == mac::kNoResFile) {
        LogStartupLine(StartupLogLevel::kError, "the resource file " + resources + " cannot be opened");
        return 1;
    }
    mac::UseResFile(appResFile);
    if (Handle suppress = mac::GetResourceFromCurrentFile(mac::FourCharCode("SCSS"), 1)) {
        mac::ReleaseResource(suppress);
        design::ShowSplash(true);
    } else {
        design::ShowSplash(false);
    }
    if (!StartSystem()) LogStartupLine(StartupLogLevel::kWarning, "a library could not start");
    // StartSystem may have made another file current.
    mac::UseResFile(appResFile);
    StartProgramLogging();
    ProcessHooks hooks = GetProcessHooks();
    hooks.quitApplication = &QuitApplicationHook;
    SetProcessHooks(hooks);
    ApplicationOptions options;
    options.programFolder = folder;
    std::error_code ec;
    options.databasePath = std::filesystem::absolute(database, ec).string();
    options.bindAddress = address;
    options.port = port;
    const int status = ApplicationMain(options);
    Teardown();
    StopProgramLogging();
    // Every library lets go of what it holds, from the top down.
    ResetSystem();
    return status;
}

}  // namespace shell
