// The program's entry (see ProgramEntry.h).
#include "server/ProgramEntry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "design/environment/ModuleTipsManager.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessHooks.h"
#include "forms/context/DatabaseFolderFiles.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "server/ApplicationMain.h"
#include "server/DebugLog.h"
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
// The layer's debugging lines (a dialog answered with nobody to ask it, a
// file error) are the administrator's too: they go where the start's lines
// go, with the program's name and a level.
void DebugMessageToLog(std::string_view text) {
    const bool dialog = text.rfind("Dialog ", 0) == 0;
    LogStartupLine(dialog ? StartupLogLevel::kNotice : StartupLogLevel::kWarning, text);
}

void StartProgramLogging() {
    mac::SetDebugMessageHook(&DebugMessageToLog);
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

void StopProgramLogging() {
    SetStartupLogSink(nullptr);
    mac::SetDebugMessageHook(nullptr);
}

constexpr const char* kUsage = "usage: q7server [-s] [--help] [--version] <structure file>";

void PrintUsage() {
    std::printf("%s\n\n", kUsage);
    std::fputs(
        "Serves the Q7 database of the structure file (made, with its data file,\n"
        "when the file is missing) until SIGTERM, SIGINT or SIGHUP stops it.\n\n"
        "  -s          run as a systemd service (when systemd gave NOTIFY_SOCKET)\n"
        "  -h, --help  print this text and exit\n"
        "  --version   print the version and exit\n\n"
        "Environment:\n"
        "  Q7_SERVER_ADDRESS   the IPv4 address to listen on (default: every address,\n"
        "                      and only loopback peers while the database has no\n"
        "                      password system)\n"
        "  Q7_SERVER_PORT      the port (default 19813; 0: the kernel's choice)\n"
        "  Q7_WEB_PORT         starts the web server with the server, on this port\n"
        "                      (0: the kernel's choice); it serves the \"WebFolder\"\n"
        "                      beside the structure file\n"
        "  Q7_REQUEST_LOG      a file number: the request log Q7RequestsLog_<n>.txt\n"
        "                      in the database's folder is written from the start\n"
        "  Q7_MAX_UNIDENTIFIED_CONNECTIONS, Q7_MAX_UNIDENTIFIED_PER_ADDRESS\n"
        "                      connections not logged in that are served at once\n"
        "                      (default 64 in all, 16 from one address)\n"
        "  Q7_DISPLAY          \"x11\" or \"headless\": where the windows appear (default:\n"
        "                      the X display of DISPLAY when there is one; a service\n"
        "                      is always headless)\n",
        stdout);
}

// The engine's version word: major, minor and fix in its nibbles.
void PrintVersion() {
    const int version = opening::kEngineVersionNumber;
    std::printf("q7server (Q7) %d.%d.%d\n", version >> 8, (version >> 4) & 0xF, version & 0xF);
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine a;
    bool switches = true;
    for (int i = 1; i < argc; ++i) {
        const std::string piece = argv[i] ? argv[i] : "";
        if (switches && piece == "--") {
            switches = false;
            continue;
        }
        if (switches && !piece.empty() && piece[0] == '-') {
            if (piece == "-h" || piece == "--help") {
                a.help = true;
            } else if (piece == "--version") {
                a.version = true;
            } else if (piece.rfind("-s", 0) == 0) {
                // The service switch is any piece that begins with "-s".
                a.service = true;
            } else if (a.error.empty()) {
                a.error = "unknown switch " + piece;
            }
            continue;
        }
        if (!a.database.empty()) {
            if (a.error.empty()) a.error = "more than one structure file named (" + a.database + ", " + piece + ")";
            continue;
        }
        a.database = piece;
    }
    if (a.error.empty() && !a.help && !a.version && a.database.empty()) a.error = "no structure file named";
    return a;
}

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
    const std::string name = std::string("q7server-") + digest + ".lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + name;
    // Without a runtime folder the lock stays with the program's other
    // files of its own, in the user's state folder.
    if (const std::string state = forms::ProgramStateFolder(true); !state.empty()) return state + "/" + name;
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
    // The debug log's ends still in memory, as a stop would write them.
    shell::DebugLogWriteWaiting();
    std::fflush(nullptr);
    ::_exit(int(code & 0xFF));
}

int ProgramMain(int argc, char** argv) {
    // Before anything else: a stop asked during the start waits for the
    // scheduler instead of killing a half-made start.
    BlockQuitSignals();
    // A reader of stderr that went away is no reason to die mid-write.
    ::signal(SIGPIPE, SIG_IGN);
    // Nor a file-size limit reached: the write then fails with EFBIG, which
    // the engine answers as a full disk, keeping what it could not write.
    ::signal(SIGXFSZ, SIG_IGN);
    const CommandLine arguments = ParseCommandLine(argc, argv);
    if (!arguments.error.empty()) {
        LogStartupLine(StartupLogLevel::kError, arguments.error + " (" + kUsage + ")");
        return kUsageStatus;
    }
    // Answered without starting or locking anything.
    if (arguments.help) {
        PrintUsage();
        return 0;
    }
    if (arguments.version) {
        PrintVersion();
        return 0;
    }
    const std::string folder = ProgramFolderPath();
    InstanceLock lock(InstanceLockPath(folder));
    if (!lock.ok) {
        if (lock.error.empty()) {
            LogStartupLine(StartupLogLevel::kError,
                           "already running from " + folder + " (pid " + std::to_string(lock.holder) + ")");
            return 1;
        }
        LogStartupLine(StartupLogLevel::kError, "the single-instance lock cannot be taken: " + lock.error);
        return 1;
    }
    DebugSwitchStore() = ReadDebugSwitches(folder + "/" + kDebugIniName);
    if (DebugSwitchStore().immediateStop) {
        LogStartupLine(StartupLogLevel::kNotice, "stopped at start by IMMEDIAT_STOP");
        return 0;
    }
    ApplicationOptions options;
    std::string why;
    if (!ReadServerSettings(&options, &why)) {
        LogStartupLine(StartupLogLevel::kError, why);
        return kUsageStatus;
    }
    const std::string& database = arguments.database;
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
    // The service's own rule, which the engine's start applies later.
    StartSystemDisplay(arguments.service && IsServiceApiAvailable());
    ProcessHooks hooks = GetProcessHooks();
    hooks.quitApplication = &QuitApplicationHook;
    SetProcessHooks(hooks);
    options.programFolder = folder;
    std::error_code ec;
    options.databasePath = std::filesystem::absolute(database, ec).string();
    const int status = ApplicationMain(options);
    Teardown();
    StopProgramLogging();
    // Every library lets go of what it holds, from the top down.
    ResetSystem();
    return status;
}

}  // namespace shell
