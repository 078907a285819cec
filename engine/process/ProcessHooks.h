// What the process kernel calls of subsystems built above it: the
// end-of-process clean-up, the package calls, the language's per-process
// objects, the debugger's counts, the context items of other subsystems and
// the events and network poll of the scheduling round. Each hook has a
// neutral default; the owning subsystem installs its own at start-up.
#pragma once

#include <cstdint>

#include "platform/toolbox/ObjectRegistry.h"

struct ProcessContext;
class taskuser;

// The per-table record contexts of a record, as the database engine names
// them (0 = none).
using RecordContextsId = uint32_t;
// A frame of the language's call chain, as the language names it.
using LanguageFrameId = uint32_t;

struct ProcessHooks {
    // Releases what the process of a record slot owns and retires its
    // record. Default: ReleaseProcessRecord, then RetireProcessRecord.
    void (*endProcessCleanup)(int16_t slot) = nullptr;
    // Sends an engine selector to every package (-3: a process was created).
    void (*callPackages)(int32_t selector) = nullptr;
    // A new process variables table (0 = none) and its disposal.
    mac::PointerId (*newProcessVariables)() = nullptr;
    void (*disposeProcessVariables)(mac::PointerId variables) = nullptr;
    // Frees what the language runtime left in a record that ends (values
    // being built for a command, a saved variables table).
    void (*releaseLanguageState)(taskuser& record) = nullptr;
    // The debugger's process count moves by delta.
    void (*debuggerProcessCount)(int32_t delta) = nullptr;
    // True while a database is open; then the per-table record contexts
    // of a new record are allocated (0 = none) and later disposed.
    bool (*databaseOpen)() = nullptr;
    RecordContextsId (*allocateRecordContexts)() = nullptr;
    void (*disposeRecordContexts)(RecordContextsId contexts) = nullptr;
    // The new language frame becomes the language's current frame.
    void (*setCurrentLanguageFrame)(LanguageFrameId frame) = nullptr;
    // Context items of other subsystems, saved and restored with a process.
    void (*saveContext)(ProcessContext* context) = nullptr;
    void (*restoreContext)(const ProcessContext* context, bool partial) = nullptr;
    // True when the process has an event matching mask queued (not taken).
    bool (*eventQueued)(int16_t process, uint16_t mask) = nullptr;
    // Before a slice of a process that waited for an event: the next
    // queued event matching mask becomes its pending event.
    void (*takePendingEvent)(int16_t process, uint16_t mask) = nullptr;
    // The owner word of the database engine's current cache operation.
    uint32_t (*cacheOperationOwner)() = nullptr;
    // The network poll of a round: 0 not made, 1 made, 2 made and busy.
    int32_t (*pollNetworkActivity)() = nullptr;
    // Takes one operating-system event, waiting at most sleepTicks; true
    // when an event was taken. Called after the descriptor wait.
    bool (*pumpEvent)(uint32_t sleepTicks) = nullptr;
    // A descriptor readable while operating-system events wait (-1 none).
    // When set, the scheduler's descriptor wait also watches it and the
    // event hook is called without a sleep of its own.
    int (*eventWakeDescriptor)() = nullptr;
    // Releases the security token a record holds (the field is cleared).
    void (*releaseSecurityToken)(taskuser& record) = nullptr;
    // Releases the event queue of a process whose fiber is deleted.
    void (*releaseProcessEvents)(int16_t process) = nullptr;
    // The engine's process resource file, current on the scheduler fiber
    // after each slice and in new processes (-1 = leave the current file).
    int16_t (*processResourceFile)() = nullptr;
    // Ends the program (FatalQuit); default: _exit(exitCode).
    void (*quitApplication)(int32_t exitCode) = nullptr;
};

// Installs the table (a copy); a default-constructed table restores the
// neutral defaults.
void SetProcessHooks(const ProcessHooks& hooks);

namespace process_hooks_detail {
extern ProcessHooks gInstalled;
// Whether the table has a hook that a switch between processes calls (the
// context's save, restore or resource file): one byte for the switch to test.
extern bool gSwitchHooked;
}  // namespace process_hooks_detail

// Inline: the scheduler looks hooks up on every switch.
inline const ProcessHooks& GetProcessHooks() { return process_hooks_detail::gInstalled; }
inline bool SwitchHooksInstalled() { return process_hooks_detail::gSwitchHooked; }
