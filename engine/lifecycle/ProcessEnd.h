// The end of an engine process: what it owns released in a fixed order
// (windows, packages, debugger, the sequence numbers it drew last, its
// pending records, printing, transaction, named selections, record locks,
// table entries, channel, query, language and security state), its record replaced by the
// small record of an ended process. Installed as the kernel's end-of-process
// clean-up, so a process that ends, is aborted or is cleaned up by force
// leaves nothing behind. Also: asking one process to end and waiting for it.
#pragma once

#include <cstdint>

struct taskuser;

namespace lifecycle {

// What the clean-up asks of the layers above the engine; missing entries do
// nothing.
struct ProcessEndHooks {
    void (*closeProcessWindows)(int16_t process) = nullptr;
    void (*closeProcessDebugger)(int16_t process) = nullptr;
    void (*removePendingRecords)(int16_t table, int16_t process) = nullptr;
    void (*endPrinting)(int16_t process) = nullptr;
    // Cancels the current process's transaction.
    void (*cancelTransaction)() = nullptr;
    // Gives up the exclusive transaction lock the process holds: nobody is
    // left to end its transaction, and every other transaction waits for it.
    void (*releaseTransactionLock)(int16_t process) = nullptr;
    void (*releaseXmlObject)(taskuser& record) = nullptr;
    // Closes the process's channel (its document, its serial port).
    void (*releaseChannel)(taskuser& record) = nullptr;
    // Drops what the process's queries kept: the commands' lines and
    // settings, the query's options, search results and relation switches.
    void (*releaseQueryState)(taskuser& record) = nullptr;
    // The data file's header changed: the cache has something to write.
    void (*setCacheModified)() = nullptr;
    // Stops the language code of a process (it runs no further statement).
    void (*abortProcess)(int16_t process) = nullptr;
};
void SetProcessEndHooks(const ProcessEndHooks& hooks);
const ProcessEndHooks& GetProcessEndHooks();

// Ticks a process gets to end before it is aborted, and before it is
// cleaned up by force.
inline constexpr uint64_t kAbortAfterTicks = 600;
inline constexpr uint64_t kForceAfterTicks = 780;
inline constexpr int32_t kEndPackagesSelector = -4;

// The request to end that a process's code looks at between statements
// (the quit and KillProcessAndWait make it); cleared when the process ends.
void RequestProcessEnd(int16_t process);
bool ProcessEndRequested(int16_t process);

// Releases what the process of a record slot owns; nothing for slot 0 or an
// ended record.
void EndProcessCleanup(int16_t slot);
// Asks a live process to end and waits up to 780 ticks; one still live then
// is frozen, cleaned up and its fiber deleted. Not for the running process.
void KillProcessAndWait(int16_t process);
// Cleans a process up by force: frozen, its record released, its fiber
// deleted.
void ForceProcessEnd(int16_t process);

// Installs EndProcessCleanup as the kernel's clean-up (before the layers
// that wrap it); the reset puts the neutral one back.
void StartProcessEnd();
void ResetProcessEnd();

}  // namespace lifecycle
