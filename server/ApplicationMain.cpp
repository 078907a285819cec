// The application main (see ApplicationMain.h).
#include "server/ApplicationMain.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "database/security/SecurityManager.h"
#include "database/structure/DatabaseParameters.h"
#include "engine/cache/CacheFlush.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResFormat.h"
#include "forms/context/ApplicationEventHandler.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "reports/PrintingState.h"
#include "server/EngineStartup.h"
#include "server/HookRegistry.h"
#include "server/LogFileInstall.h"
#include "server/NetworkCallBlock.h"
#include "server/NetworkHost.h"
#include "server/ServerHooks.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "server/ServiceMode.h"
#include "server/StartupLog.h"
#include "server/WebServerHost.h"
#include "server/tcp/TcpComponent.h"

namespace shell {

namespace {

// Takes the server from its settings to its exit status, with this one object holding what must
// outlive a single call. ApplicationMain loads resources, starts the engine, probes the port,
// opens or makes the database, installs its callbacks and runs the server, then goes through the
// quit sequence and frees what is left. The database name and address are stored here because
// DescribeServing is called back later without arguments, and loopbackTold carries over between
// two calls of TellLoopbackRule.
struct ApplicationState {
    Handle interfaceSettings = 0;
    std::unique_ptr<design::ModuleTipsManager> tips;
    std::unique_ptr<design::ToolBarQ7> toolBar;
    std::string databaseName;
    uint32_t bindAddress = 0;
    bool loopbackTold = false;
};

ApplicationState& ApplicationStore() {
    static ApplicationState state;
    return state;
}

// The database parameter that reads and sets the request log.
constexpr int16_t kRequestLogParameter = 28;

constexpr int16_t kInterfaceWords = 10;
// The defaults of the first ten words, and whether zero is allowed.
constexpr int16_t kWordDefault[kInterfaceWords] = {1, 12, 9, 4, 9, 1, 12, 9, 4, 9};
// Read side by side with kWordDefault by RepairInterfaceSettings: a 0 in word 1 becomes 12, while
// a 0 in word 3 stays and only a negative value there becomes 4.
constexpr bool kZeroAllowed[kInterfaceWords] = {true, false, false, true, false, true, false, false, true, false};

void LogStart(StartupLogLevel level, const std::string& line) { LogStartupLine(level, line); }

std::string ServerAddressText(uint32_t hostOrder) {
    const in_addr a{htonl(hostOrder)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string DescribeServing() {
    int32_t port = 0;
    // The port is asked of the network layer at the time of the call, not remembered from the
    // options.
    NetGetOption(1, FourChar("port"), &port);
    const ApplicationState& s = ApplicationStore();
    return s.databaseName + " on " + ServerAddressText(s.bindAddress) + ":" + std::to_string(port);
}

// The port must be free before the database opens: the listener itself is
// made only once the server publishes, where a failure would go unseen.
bool PortIsFree(uint32_t address, uint16_t port, std::string* why) {
    // Port 0 names no fixed port, so there is nothing to probe.
    if (port == 0) return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket nothing can be learned about the port; the start goes on and
    // ServerListenFailure is consulted after the run.
    if (fd < 0) return true;
    const int one = 1;
    // Lets the bind succeed while connections of an earlier run still linger in TIME_WAIT, which
    // would otherwise make a quick restart fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    // Both calls must succeed: with SO_REUSEADDR set, a conflict with another socket may show only
    // at the listen.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    // The reason is taken from errno before the close below, which may change it.
    if (!free) *why = std::strerror(errno);
    ::close(fd);
    return free;
}

// The pid of a process other than this one that holds a lock on the file
// (as /proc/locks tells by device and inode), 0 when none is known.
pid_t LockHolderOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    char key[64];
    // Built in the notation of /proc/locks, with the device numbers in hexadecimal and the inode
    // in decimal: device 8, 1 and inode 1234 give "08:01:1234".
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        // A waiting lock has an extra "->" after its number. Leaving it out keeps the pid at index
        // 4 and the file at index 5 for both kinds of line.
        for (std::string word; words >> word;)
            if (word != "->") w.push_back(word);
        // "1: FLOCK ADVISORY WRITE <pid> <major:minor:inode> <start> <end>"
        if (w.size() < 6 || w[5] != key) continue;
        // Locks that belong to an open file description are listed with pid -1; they and this
        // process's own locks are passed over, and the search goes on.
        const long pid = std::strtol(w[4].c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid()) return pid_t(pid);
    }
    return 0;
}

std::string SystemReason(int error) { return std::strerror(error); }

// What stops the data file beside the structure from opening; empty when
// nothing is seen (or there is none: the open makes it).
std::string DescribeDataFile(const std::string& structurePath) {
    const size_t slash = structurePath.find_last_of('/');
    const size_t dot = structurePath.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash: "/db/main.x" gives
    // "/db/main.Q7D", but "/db.v2/main" has none and gives "/db.v2/main.Q7D".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string path = (extension ? structurePath.substr(0, dot) : structurePath) + ".Q7D";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : "the data file " + path + ": " + SystemReason(errno);
    // Opened for reading only to learn whether that is possible; write permission is tested last,
    // after an empty file and a lock have been ruled out.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "the data file " + path + ": " + SystemReason(errno);
    ::close(fd);
    if (st.st_size == 0) return "the data file " + path + " is empty";
    if (const pid_t holder = LockHolderOf(path)) return "the data file is in use by pid " + std::to_string(holder);
    if (::access(path.c_str(), W_OK) != 0) return "the data file " + path + " is not writable: " + SystemReason(errno);
    return {};
}

// The users and passwords of the database just opened or made, unless its
// opening installed them itself: the structure's own, or its password
// module's. False when none could be installed (a structure bound to a
// module that cannot be loaded opens through it or not at all).
bool InstallUsersAndPasswords(const std::string& path, bool made) {
    if (VSecurityManager::GetProvider() != nullptr) return true;
    const int16_t status = VSecurityManager::InstallProvider(made);
    if (status == 0) return true;
    const std::string meaning = mac::ErrorMeaning(status);
    const std::string line = "the users and passwords of the database " + path + " could not be read (error " +
                             std::to_string(status) + (meaning.empty() ? "" : ", " + meaning) + ")";
    // A failing status does not settle the matter: if a provider is in place all the same, the
    // database is served and the line is logged as a warning.
    if (VSecurityManager::GetProvider() == nullptr) {
        LogStart(StartupLogLevel::kError, line);
        return false;
    }
    LogStart(StartupLogLevel::kWarning, line + "; its own users serve");
    return true;
}

bool OpenOrMakeDatabase(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        // An installed hook opens the database in place of OpenDatabase. Whatever it answers,
        // IsDatabaseOpen must agree below before the open counts as done.
        const auto choose = clientserver::GetServerHooks().chooseDatabase;
        const bool open = choose ? choose(path) : opening::OpenDatabase(path) == 0;
        if (!open || !opening::IsDatabaseOpen()) {
            // The files are examined only after the open has failed. The finding is a likely
            // reason for the log and has no part in the decision.
            const std::string why = DescribeRefusedDatabase(path);
            LogStart(StartupLogLevel::kError,
                     "the database " + path + " could not be opened" + (why.empty() ? std::string() : ": " + why));
            return false;
        }
        // A database that requires a log file does not run without one.
        if (RequiredLogMissing()) {
            LogStart(StartupLogLevel::kError, "the database " + path + " is not served: it requires a log file");
            // The database is already open at this point, so it has to be closed again before the
            // start is given up.
            opening::CloseOpenedDatabase();
            return false;
        }
        return InstallUsersAndPasswords(path, false);
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // An empty folder means a bare file name, which lies in the current directory; that is why the
    // permission test below uses "." for it.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        LogStart(StartupLogLevel::kError, "the folder of the database " + path + " does not exist");
        return false;
    }
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        LogStart(StartupLogLevel::kError, "the database " + path + " could not be made: its folder is not writable (" +
                                              SystemReason(errno) + ")");
        return false;
    }
    LogStart(StartupLogLevel::kNotice, "making the new database " + path);
    const int16_t error = openfolders::CreateNewDatabase({}, true, path, 0);
    // Both are tested, since the steps that follow need an open database and not merely an error
    // code of 0.
    if (error != 0 || !opening::IsDatabaseOpen()) {
        const std::string meaning = mac::ErrorMeaning(error);
        LogStart(StartupLogLevel::kError, "the database " + path + " could not be made (error " +
                                              std::to_string(error) + (meaning.empty() ? "" : ", " + meaning) + ")");
        return false;
    }
    return InstallUsersAndPasswords(path, true);
}

// The quit sequence when the server's stop did not run it; the status.
int QuitAfterServer() {
    // The server's stop ends what outlives its grace by force; the time it
    // took tells.
    const uint64_t serverEnded = SchedulerTicks();
    const lifecycle::QuitState& before = lifecycle::GetQuitState();
    // A stop that already ran the quit sequence must not have it run again. The tick above is read
    // before this, so the time QuitEngine takes is not counted against the processes' grace.
    if (!before.quitting) {
        lifecycle::SetFinalQuit(true);
        lifecycle::QuitEngine(true);
    }
    const lifecycle::QuitState& q = lifecycle::GetQuitState();
    std::string why;
    // A countdown or the clients' leaving may take long: the grace runs
    // from the shutdown's final steps, not from the signal.
    const uint64_t asked =
        clientserver::ShutdownQuitTick() != 0 ? clientserver::ShutdownQuitTick() : ServiceQuitTick();
    // Uses the stage and the data file's state as they stand after the quit sequence, but the tick
    // from before it.
    int status = ExitStatusAfterQuit(q.lastStage, q.dataFileKeptOpen, asked, serverEnded, &why);
    // Why the data file stayed open: its last changes could not be written.
    if (const OSErr flush = LastCacheFlushError(); q.dataFileKeptOpen && flush != mac::noErr) {
        const std::string meaning = mac::ErrorMeaning(flush);
        why += ": the last changes could not be written (error " + std::to_string(flush) +
               (meaning.empty() ? "" : ", " + meaning) + "); the data file holds what its last flush wrote";
    }
    // Looked at only when nothing worse was found, so the reason for a database that did not close
    // is not replaced.
    if (status == 0 && clientserver::ShutdownEndedByForce()) {
        why = "the shutdown's final steps ended a process by force";
        status = 1;
    }
    if (status != 0) LogStart(StartupLogLevel::kError, why);
    return status;
}

// Where the run stands toward peers of other machines, said once when
// serving begins and again when the password system turns it.
void TellLoopbackRule(bool loopbackOnly) {
    if (loopbackOnly) {
        LogStart(StartupLogLevel::kNotice,
                 "only connections from this machine are accepted: the database has no password system, so "
                 "anyone who reaches the server logs in; set Q7_SERVER_ADDRESS to serve other machines as well");
    } else if (ApplicationStore().loopbackTold) {
        LogStart(StartupLogLevel::kNotice,
                 "the database has a password system now: connections from other machines are accepted");
    }
    // Once set, the flag stays set. The message about a password system is thus logged only in a
    // run that earlier announced the restriction to this machine.
    ApplicationStore().loopbackTold = ApplicationStore().loopbackTold || loopbackOnly;
}

void LogRefusedConnection(const std::string& line) { LogStart(StartupLogLevel::kWarning, line); }

// The database parameter of the request log is the server's; the others
// stay with whoever kept them before.
structure::DatabaseParameterHooks gOtherParameters;

bool GetServerParameter(int16_t table, int16_t selector, int32_t* value) {
    if (selector == kRequestLogParameter) {
        *value = clientserver::RequestLogParameter(false, 0);
        return true;
    }
    // Without an earlier hook the answer is false and the value is left untouched.
    return gOtherParameters.get && gOtherParameters.get(table, selector, value);
}

bool SetServerParameter(int16_t table, int16_t selector, int32_t value) {
    if (selector == kRequestLogParameter) {
        clientserver::RequestLogParameter(true, value);
        return true;
    }
    return gOtherParameters.set && gOtherParameters.set(table, selector, value);
}

void InstallServerParameters() {
    // The earlier table is saved before it is replaced, and the new one starts as its copy so that
    // its other entries stay. Calling this twice without RemoveServerParameters would save the
    // server's own functions as the earlier ones, and GetServerParameter would then call itself
    // without end for other selectors.
    gOtherParameters = structure::GetDatabaseParameterHooks();
    structure::DatabaseParameterHooks hooks = gOtherParameters;
    hooks.get = &GetServerParameter;
    hooks.set = &SetServerParameter;
    structure::SetDatabaseParameterHooks(hooks);
}

void RemoveServerParameters() { structure::SetDatabaseParameterHooks(gOtherParameters); }

}  // namespace

int ExitStatusAfterQuit(int32_t lastStage, bool dataFileKeptOpen, uint64_t askedTick, uint64_t nowTick,
                        std::string* why) {
    // Comes before the test of the grace, so a database that did not close is the reason reported
    // when both apply.
    if (lastStage < 5 || dataFileKeptOpen) {
        *why = "the database could not be closed cleanly (quit stage " + std::to_string(lastStage) + ")";
        return 1;
    }
    // An askedTick of 0 means that no time of a stop is known, and the test is skipped. The
    // subtraction is unsigned, so nowTick must not be earlier than askedTick: 1000 and 1500 give
    // 500 ticks to compare with the grace.
    if (askedTick != 0 && nowTick - askedTick >= clientserver::kStopGraceTicks) {
        *why = "processes still running 600 ticks after the stop were ended by force";
        return 1;
    }
    return 0;
}

// The tests run from the file itself to its contents, its lock, its permissions, its folder and
// finally the data file, and the first one that fails gives the answer. An empty answer means that
// none of them found a reason.
std::string DescribeRefusedDatabase(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemReason(errno);
    if (!S_ISREG(st.st_mode)) return "the structure file is not a file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemReason(errno);
    uint8_t header[pseudo::kHeaderSize] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (st.st_size == 0) return "the structure file is empty";
    // Puts the four bytes together by hand, so the result does not depend on this machine's byte
    // order: 01 00 00 00 is 1 when little and 16777216 otherwise.
    auto word = [&](int at, bool little) {
        const uint8_t* b = header + at;
        return little ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                      : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    // The signature also tells the file's byte order. Little is tried first, and the order that
    // matches is used for the size below.
    const bool little = n >= 4 && pseudo::IsPseudoSignature(word(0, true));
    if (n < 4 || (!little && !pseudo::IsPseudoSignature(word(0, false)))) return "not a Q7 structure file";
    // A whole header must have been read before the size at byte 4 means anything.
    if (n < pseudo::kHeaderSize) return "the structure file is cut short (" + std::to_string(st.st_size) + " bytes)";
    const uint64_t size = word(4, little);
    // Only a file shorter than its header says is refused: 1000 bytes on disk against a stated
    // 4096 reads "cut short (1000 of 4096 bytes)". A longer file passes.
    if (size > uint64_t(st.st_size))
        return "the structure file is cut short (" + std::to_string(st.st_size) + " of " + std::to_string(size) +
               " bytes)";
    if (const pid_t holder = LockHolderOf(path)) return "in use by pid " + std::to_string(holder);
    if (::access(path.c_str(), W_OK) != 0) return "the structure file is not writable: " + SystemReason(errno);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
        return "its folder is not writable: " + SystemReason(errno);
    return DescribeDataFile(path);
}

bool RepairInterfaceSettings(Handle settings) {
    const int32_t old = mac::GetHandleSize(settings);
    if (old < kInterfaceSettingsSize) {
        mac::SetHandleSize(settings, kInterfaceSettingsSize);
        // Growing a handle can fail for lack of memory; the size is checked too before anything is
        // written past the old end.
        if (mac::MemError() != 0 || mac::GetHandleSize(settings) != kInterfaceSettingsSize) return false;
        // The added bytes are not cleared by the resize. As zeros they go through the loop below
        // like any other stored word.
        std::memset(mac::HandleData(settings) + old, 0, size_t(kInterfaceSettingsSize - old));
    } else if (old > kInterfaceSettingsSize) {
        mac::SetHandleSize(settings, kInterfaceSettingsSize);
    }
    // Fetched after the resizing, which may move the block and leave an earlier pointer dangling.
    uint8_t* bytes = mac::HandleData(settings);
    for (int16_t i = 0; i < kInterfaceWords; ++i) {
        int16_t word = 0;
        std::memcpy(&word, bytes + 2 * i, 2);
        // Settings that start out empty end up with the first ten words 0, 12, 9, 0, 9, 0, 12, 9,
        // 0, 9: zeros stay where they are allowed and become the default elsewhere.
        const bool bad = kZeroAllowed[i] ? word < 0 : word <= 0;
        if (bad) std::memcpy(bytes + 2 * i, &kWordDefault[i], 2);
    }
    return true;
}

Handle LoadInterfaceSettings(int16_t appResFile) {
    ApplicationState& s = ApplicationStore();
    // A handle obtained earlier from InterfaceSettings is no longer valid after this call.
    if (s.interfaceSettings != 0) mac::DisposeHandle(s.interfaceSettings);
    // The current resource file is shared by all callers of the Resource Manager, so it is put
    // back once the lookup is done.
    const int16_t saved = mac::CurResFile();
    if (appResFile != mac::kNoResFile) mac::UseResFile(appResFile);
    Handle h = appResFile != mac::kNoResFile ? mac::GetResourceFromCurrentFile(mac::FourCharCode("INTQ"), 0) : 0;
    mac::UseResFile(saved);
    if (h != 0) {
        // A loaded resource belongs to its resource file. Detaching it makes the handle this
        // code's own, to resize, keep and dispose of.
        mac::DetachResource(h);
    } else {
        // An empty block is enough, because RepairInterfaceSettings grows it to full size and
        // fills in the defaults.
        h = mac::NewHandleClear(0);
    }
    if (h != 0 && !RepairInterfaceSettings(h)) {
        mac::DisposeHandle(h);
        h = 0;
    }
    s.interfaceSettings = h;
    return h;
}

// This and the two accessors below lend what the store owns; they give 0 or null before it is set
// up and after it is released.
Handle InterfaceSettings() { return ApplicationStore().interfaceSettings; }
design::ModuleTipsManager* TipsManager() { return ApplicationStore().tips.get(); }
design::ToolBarQ7* ToolBar() { return ApplicationStore().toolBar.get(); }

ApplicationResources ReadApplicationResources(int16_t appResFile) {
    ApplicationResources r;
    if (appResFile == mac::kNoResFile) return r;
    const int16_t saved = mac::CurResFile();
    mac::UseResFile(appResFile);
    if (Handle h = mac::GetResource(mac::FourCharCode("STR "), 100); h != 0) {
        const int32_t size = mac::GetHandleSize(h);
        const uint8_t* p = mac::HandleData(h);
        // The first byte is the string's length and may claim more than is there, so it is capped:
        // a length of 200 in a resource of 11 bytes yields 10 characters.
        if (size > 0) r.serverIdentity.assign(reinterpret_cast<const char*>(p + 1), std::min<int32_t>(p[0], size - 1));
        mac::ReleaseResource(h);
    }
    for (int16_t i = 0; i < 3; ++i) {
        if (Handle h = mac::GetResource(mac::FourCharCode("Q7BD"), int16_t(10 + i)); h != 0) {
            // Resources 10, 11 and 12 fill entries 0, 1 and 2; one that is missing or shorter than
            // 4 bytes leaves its entry at the default.
            if (mac::GetHandleSize(h) >= 4) std::memcpy(&r.engineParams[size_t(i)], mac::HandleData(h), 4);
            mac::ReleaseResource(h);
        }
    }
    mac::UseResFile(saved);
    return r;
}

namespace {

// A whole number of the environment within [low, high]; an unset or empty
// one leaves value as it was.
bool ReadNumberSetting(const char* name, long low, long high, long* value, std::string* why) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return true;
    char* end = nullptr;
    // strtol reports an overflow only through errno and never resets it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    // The test of *end refuses trailing text: "80x" stops at the x and is an error, not 80.
    if (errno != 0 || *end != '\0' || read < low || read > high) {
        *why = std::string(name) + " is not a number from " + std::to_string(low) + " to " + std::to_string(high) +
               ": " + text;
        return false;
    }
    *value = read;
    return true;
}

}  // namespace

bool ReadServerSettings(ApplicationOptions* options, std::string* why) {
    options->bindAddress = 0;
    options->addressGiven = false;
    if (const char* text = std::getenv("Q7_SERVER_ADDRESS"); text && *text) {
        in_addr a{};
        if (inet_pton(AF_INET, text, &a) != 1) {
            *why = std::string("Q7_SERVER_ADDRESS is not an IPv4 address: ") + text;
            return false;
        }
        options->bindAddress = ntohl(a.s_addr);
        options->addressGiven = true;
    }
    // Each number starts from the value already in the options, so an unset variable changes
    // nothing. Working in long lets the range be checked before the value is narrowed.
    long port = options->port;
    long total = options->maxUnidentified;
    long perAddress = options->maxUnidentifiedPerAddress;
    long requestLog = options->requestLog;
    long quitTimeout = options->quitTimeout;
    long idleSpin = options->idleSpinMicros;
    constexpr long kMostConnections = 1000000;
    // The first bad setting ends the chain with its reason in why, and none of the numbers is
    // stored, not even those read before it.
    if (!ReadNumberSetting("Q7_SERVER_PORT", 0, 65535, &port, why) ||
        !ReadNumberSetting("Q7_MAX_UNIDENTIFIED_CONNECTIONS", 0, kMostConnections, &total, why) ||
        !ReadNumberSetting("Q7_MAX_UNIDENTIFIED_PER_ADDRESS", 0, kMostConnections, &perAddress, why) ||
        !ReadNumberSetting("Q7_REQUEST_LOG", 0, INT32_MAX, &requestLog, why) ||
        !ReadNumberSetting("Q7_QUIT_TIMEOUT", -1, 65534, &quitTimeout, why) ||
        !ReadNumberSetting("Q7_IDLE_SPIN_US", 0, long(kMostIdleSpinMicros), &idleSpin, why))
        return false;
    options->quitTimeout = int32_t(quitTimeout);
    options->idleSpinMicros = int32_t(idleSpin);
    // The range check above ends at 65535, so the cast loses nothing.
    options->port = uint16_t(port);
    options->maxUnidentified = int32_t(total);
    options->maxUnidentifiedPerAddress = int32_t(perAddress);
    options->requestLog = int32_t(requestLog);
    return true;
}

int ApplicationMain(const ApplicationOptions& options) {
    ApplicationState& s = ApplicationStore();
    // Read before anything else, because opening another resource file, as the help texts may
    // need, can make that one current.
    const int16_t appResFile = mac::CurResFile();
    s.tips = std::make_unique<design::ModuleTipsManager>(appResFile);
    OpenHelpTextResFile(options.programFolder);
    LoadInterfaceSettings(appResFile);
    s.toolBar = std::make_unique<design::ToolBarQ7>();
    InitEngine(options.programFolder);
    s.toolBar->ResetState();
    ReadApplicationResources(appResFile);
    std::string why;
    if (!PortIsFree(options.bindAddress, options.port, &why)) {
        LogStart(StartupLogLevel::kError, "the port " + ServerAddressText(options.bindAddress) + ":" +
                                              std::to_string(options.port) + " cannot be used: " + why);
        ShutdownServiceMode();
        return 1;
    }
    if (CountNetworkComponents() <= 0) {
        LogStart(StartupLogLevel::kError, "no network component could be loaded");
        ShutdownServiceMode();
        return 1;
    }
    // The network options are set before RunServer so that they are in place when the server
    // starts to listen.
    NetSetOption(1, FourChar("port"), options.port);
    NetSetOption(1, FourChar("srvA"), int32_t(options.bindAddress));
    NetSetOption(1, kOptionMaxUnidentified, options.maxUnidentified);
    NetSetOption(1, kOptionMaxPerAddress, options.maxUnidentifiedPerAddress);
    SetTcpRefusalLog(&LogRefusedConnection);
    clientserver::SetLoopbackRule(options.addressGiven, &TellLoopbackRule);
    clientserver::SetStartingRequestLog(options.requestLog);
    clientserver::SetQuitTimeoutSetting(options.quitTimeout);
    SetIdleSpinMicros(uint32_t(options.idleSpinMicros));
    s.bindAddress = options.bindAddress;
    s.databaseName = std::filesystem::path(options.databasePath).filename().string();
    // From a failure here the start ends with status 1; OpenOrMakeDatabase has already logged the
    // reason.
    if (!OpenOrMakeDatabase(options.databasePath)) {
        ShutdownServiceMode();
        return 1;
    }
    design::CloseSplash();
    SetReadyDescription(&DescribeServing);
    // Ready is said the moment the server listens, not at the next wait.
    clientserver::ServerHooks serverHooks = clientserver::GetServerHooks();
    // The web server starts with the server, before it says it is ready.
    serverHooks.serving = [] {
        StartWebServerAtLaunch();
        AnnounceServingNow();
    };
    // The table was fetched, given its one new entry and stored back whole, so hooks installed by
    // others stay in force.
    clientserver::SetServerHooks(serverHooks);
    InstallServerParameters();
    // Every hook table is installed now, or its owner is not built yet.
    const HookAudit hooks = AuditHooks();
    LogStart(hooks.Holds() ? StartupLogLevel::kInfo : StartupLogLevel::kWarning, HookAuditLine(hooks));
    clientserver::RunServer("");
    // The server has returned by now; its parameter hooks and the refusal log are taken out before
    // the quit sequence closes the database.
    RemoveServerParameters();
    SetTcpRefusalLog(nullptr);
    int status = QuitAfterServer();
    // A server that could not listen may still quit in good order, so its failure sets the status
    // to 1 whatever QuitAfterServer answered.
    if (const std::string& failure = clientserver::ServerListenFailure(); !failure.empty()) {
        LogStart(StartupLogLevel::kError, failure);
        status = 1;
    }
    if (ServiceExitCode() != 0 && status == 0) status = 1;
    // Logged only when the quit, the listener and the service's exit code all left the status at
    // 0, and before service mode is shut down.
    if (status == 0) LogStart(StartupLogLevel::kNotice, "stopped");
    ShutdownServiceMode();
    // The objects of the run, in their fixed order.
    s.tips.reset();
    s.toolBar.reset();
    forms::DeleteApplicationEventHandler();
    // Every process has ended its job: what is left are the print settings.
    ResetPrintingState();
    return status;
}

void ResetApplicationMain() {
    ApplicationState& s = ApplicationStore();
    // The handle is a plain value that the assignment below would lose; the tips and the tool bar
    // are freed by their unique_ptr.
    if (s.interfaceSettings != 0) mac::DisposeHandle(s.interfaceSettings);
    s = ApplicationState{};
    forms::DeleteApplicationEventHandler();
    design::CloseSplash();
}

}  // namespace shell
