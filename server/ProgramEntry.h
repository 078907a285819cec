// The program's entry: a second copy started from the same program folder
// ends at once (an flock'ed lock file named from the folder's digest, in
// XDG_RUNTIME_DIR), the debug switches of "Q7DEBUG.INI" in the program's
// folder are read, the composition root starts every library, and the
// application main runs the server until it quits; the emergency exit is
// the same teardown followed by the exit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace shell {

inline constexpr const char* kDebugIniName = "Q7DEBUG.INI";
// Bits of the layer's option word.
inline constexpr uint32_t kLayerOptionMdi = 0x1;
inline constexpr uint32_t kLayerOptionNoDebugStrings = 0x20000;
inline constexpr uint32_t kLayerOptionAlways = 0x100000;
inline constexpr uint32_t kLayerOptionCheckLeaks = 0x200000;

struct DebugSwitches {
    int32_t handleExceptions = 1;
    int16_t printClipping = 3;
    int16_t printMethod = 0;
    bool checkHeaps = false;
    uint32_t layerOptionFlags = kLayerOptionAlways;
    bool immediateStop = false;
};
// The switches of the debug INI file at path, read in their fixed order;
// the defaults for a missing file or key.
DebugSwitches ReadDebugSwitches(const std::string& path);
// The switches the program read at its start.
const DebugSwitches& ProgramDebugSwitches();

// The lock file of a program folder: "q7server-<digest>.lock" in
// XDG_RUNTIME_DIR, else in the program's state folder (else the temporary
// folder, the user's id in the name).
std::string InstanceLockPath(const std::string& programFolder);

// Holds the lock of a folder while it lives. A lock already held by a
// running copy leaves ok false and holder its pid (0 when unknown).
class InstanceLock {
public:
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool ok = false;
    pid_t holder = 0;
    std::string error;  // why the lock could not be taken, when not held by another copy

private:
    int fFd = -1;
};

// The status of a start refused for its command line or settings.
inline constexpr int kUsageStatus = 2;

// q7server [-s] [--help] [--version] <structure file>: the service switch
// (any piece beginning with "-s"), help ("-h", "--help"), version, and one
// structure file; "--" ends the switches. error names the first fault (an
// unknown switch, a second path, no path when neither help nor version).
struct CommandLine {
    bool service = false;
    bool help = false;
    bool version = false;
    std::string database;
    std::string error;
};
CommandLine ParseCommandLine(int argc, char** argv);

// The whole program; its exit status: 0 after a clean stop (and for help
// and version), kUsageStatus for a bad command line or setting, 1 for every
// other start or stop that failed (already running included).
int ProgramMain(int argc, char** argv);
// The emergency exit: the teardown, then the end of the process.
[[noreturn]] void ExitApplicationNow(int32_t code);

}  // namespace shell
