// The application main: everything between the started libraries and a
// running server, in a fixed order (the interface settings of the
// application's resource file, the help texts, the engine's start, the
// application's resources, the database opened or made on first run),
// then the server until it is asked to stop, the engine's quit sequence
// (which closes the database consistently), and the service's end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "design/environment/ModuleTipsManager.h"
#include "engine/process/SchedulerControl.h"
#include "platform/toolbox/Memory.h"

namespace shell {

inline constexpr int32_t kInterfaceSettingsSize = 34;
inline constexpr uint16_t kDefaultServerPort = 19813;

// Grows the 'INTQ' block (host order) to 34 bytes, the new bytes zero, and
// repairs its first ten words: negative or not positive ones take their
// defaults. False when it cannot be grown.
bool RepairInterfaceSettings(Handle settings);
// 'INTQ' 0 of the application's resource file, repaired; a missing one
// gives a block of zeros, repaired. Kept for the run.
Handle LoadInterfaceSettings(int16_t appResFile);
Handle InterfaceSettings();

// The method editor's tips manager and the main tool bar of the run (null
// outside ApplicationMain).
design::ModuleTipsManager* TipsManager();
design::ToolBarQ7* ToolBar();

// 'STR ' 100 and the first words of 'Q7BD' 10, 11 and 12.
struct ApplicationResources {
    std::string serverIdentity;
    std::array<int32_t, 3> engineParams{};
};
ApplicationResources ReadApplicationResources(int16_t appResFile);

struct ApplicationOptions {
    std::string programFolder;
    std::string databasePath;  // the structure file, made when missing
    // Where the server listens: host order (0 every address), and the port
    // (0: the kernel's choice).
    uint32_t bindAddress = 0;
    uint16_t port = kDefaultServerPort;
    // An address was set: the server listens where it was told and admits
    // peers of every machine even without a password system.
    bool addressGiven = false;
    // The connections not logged in served at once, in all and from one
    // address (0: no bound).
    int32_t maxUnidentified = 64;
    int32_t maxUnidentifiedPerAddress = 16;
    // The request log's file number from the start (0: off).
    int32_t requestLog = 0;
    // What a quit asked without an operator does: disconnect the clients
    // after that many minutes (0: at once), or -1: wait until they left.
    int32_t quitTimeout = 0;
    // How long the idle scheduler looks for the next request before it
    // sleeps, in microseconds (0: it sleeps at once).
    int32_t idleSpinMicros = int32_t(kDefaultIdleSpinMicros);
};

// Runs the server on the database until it is asked to stop; the exit
// status: 0 after a clean stop, non-zero when the database could not be
// opened or made, the port was taken, or the stop had to end processes by
// force or left the database open.
int ApplicationMain(const ApplicationOptions& options);

// The status after the quit: 1 when the quit sequence stopped before its
// last stage or kept the data file open, or when processes still ran 600
// ticks after the stop was asked (asked 0: no stop asked), else 0; why
// says what went wrong.
int ExitStatusAfterQuit(int32_t lastStage, bool dataFileKeptOpen, uint64_t askedTick, uint64_t nowTick,
                        std::string* why);

// The settings of the environment: Q7_SERVER_ADDRESS (dotted IPv4; unset
// or empty: every address, not given), Q7_SERVER_PORT (0 to 65535),
// Q7_MAX_UNIDENTIFIED_CONNECTIONS and Q7_MAX_UNIDENTIFIED_PER_ADDRESS (0
// and up), Q7_REQUEST_LOG (a file number, 0 and up) and Q7_QUIT_TIMEOUT
// (minutes, -1 to 65534); false with why for a value that is not one.
bool ReadServerSettings(ApplicationOptions* options, std::string* why);

// Why a database that exists would not open, read from its files without
// changing them: "the structure file is empty", "cut short (4096 of 9344
// bytes)", "not a Q7 structure file", "in use by pid 1234", "Permission
// denied", the data file's likewise; empty when the files look sound.
std::string DescribeRefusedDatabase(const std::string& structurePath);

void ResetApplicationMain();

}  // namespace shell
