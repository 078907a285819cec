// The scheduler's engine-wide state beyond the yield points: its clock, the
// quit flag, the exclusive and exempt processes, the tuning of the event
// poll, the descriptor waits resolved through epoll, and the scheduler
// settings stored as a 'schd' resource.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The millisecond clock of slices, sleeps and ticks (64-bit, monotonic).
// nullptr restores the system's monotonic clock; tests install their own.
using SchedulerClock = uint64_t (*)();
void SetSchedulerClock(SchedulerClock clock);
uint64_t SchedulerMilliseconds();
// Ticks of 1/60 s of that clock.
uint64_t SchedulerTicks();

// While set, every alive process runs each round and sleeps end at once.
void SetSchedulerQuitFlag(bool on);
bool GetSchedulerQuitFlag();

// While set, Yield does nothing.
void SetNoYieldSwitch(bool on);
bool GetNoYieldSwitch();

// When not 0, a round runs only this process (and the exempt process);
// after 900 ticks the others run again unless the starvation hold is set.
void SetExclusiveProcess(uint16_t process);
uint16_t GetExclusiveProcess();
void SetStarvationHold(bool on);
// The process that runs even in exclusive periods, unless the exempt hold
// is set.
void SetExemptProcess(uint16_t process);
void SetExemptHold(bool on);

struct SchedulerTuning {
    int16_t ticksBetween = 0;  // minimum ticks between two polls when busy
    int16_t minTime = 0;       // poll sleep when busy, 1/256 tick
    int16_t stepTime = 128;    // growth of the sleep per idle poll
    int16_t maxTime = 256;     // ceiling of the sleep
};
SchedulerTuning GetSchedulerTuning();
void SetSchedulerTuning(const SchedulerTuning& tuning);

// A scheduler with nothing to run, whose last wait ended on a report less
// than a millisecond ago, looks for the next report this many microseconds
// before it sleeps: a client answered at once usually asks again within
// that time, and a wake-up from sleep costs it more than the look (0: it
// sleeps at once).
inline constexpr uint32_t kDefaultIdleSpinMicros = 50;
inline constexpr uint32_t kMostIdleSpinMicros = 10000;
// Bounded by kMostIdleSpinMicros.
void SetIdleSpinMicros(uint32_t micros);
uint32_t GetIdleSpinMicros();

int32_t GetUpdateDepth();

// Yields while the owner of the database engine's current cache operation
// is owner (not 0); nothing for the exempt process.
void WaitWhileCacheOwner(uint32_t owner);

// Waits, in the running process, until fd is readable (or writable). The
// scheduler resolves the wait through epoll and runs other processes, or
// sleeps in the kernel, meanwhile. 0 when ready; -1 when the wait could not
// be registered; 1 when it ended because a stop was requested. On the
// scheduler fiber it waits in poll.
int32_t WaitForDescriptor(int fd, bool forWriting);
// The same wait, given up after maxTicks (0: no bound), answering 2 then.
int32_t WaitForDescriptorFor(int fd, bool forWriting, uint32_t maxTicks);
// The same wait on a descriptor the process waits on again and again and
// that stays open while it does: the registration is kept from one wait to
// the next (one system call a wait instead of four) until the process waits
// on another descriptor or ends.
int32_t WaitForKeptDescriptor(int fd, bool forWriting, uint32_t maxTicks);
// The same for a socket whose caller always tries its read or send before it
// waits (and waits only on EAGAIN): registered once for both directions,
// edge-triggered, so a wait makes no system call at all.
int32_t WaitForKeptSocket(int fd, bool forWriting, uint32_t maxTicks);
// A mark of the running process's kept socket registration of fd, changed
// whenever it is made or dropped or epoll reports it (0: none, or once a
// report told of the peer's end or an error). A reader that saw the socket
// empty and finds the same mark still has nothing to read, so it may wait
// without trying first.
uint64_t KeptSocketStamp(int fd);
// Lets go of the running process's kept registration of fd, before fd is
// closed: the registration holds a duplicate, which would keep the socket
// open and stand for another file that gets the same number.
void ReleaseKeptDescriptor(int fd);

// The scheduler's wait: descriptors of waiting processes, and while no
// process can run, the next sleeping process's wake time (capped at
// kMaxIdleWaitMs). Then the event hook. True when an event was taken.
bool PumpOneEvent(uint32_t sleepTicks);
inline constexpr uint32_t kMaxIdleWaitMs = 1000;

// Reads and writes the scheduler settings of resource 'schd' id (negative:
// 2) through the resource hook. Read answers the resource error; preset
// receives 1..3, or 4 for custom values.
int16_t ReadSchedulerSettings(int16_t id, uint16_t* ticksBetween, uint16_t* minTime, uint16_t* maxTime,
                              int16_t* preset = nullptr);
int16_t WriteSchedulerSettings(int16_t id, uint16_t ticksBetween, int16_t minTime, int16_t maxTime);

// The scheduler presets, 0-based (0 to 2) and in 1/256 tick, as the
// settings dialog offers them; values outside give 0, and a triple that is no
// preset gives kCustomSchedulerPreset. The old forms are those of older
// databases, whose second preset had a ceiling of 2048.
inline constexpr int16_t kCustomSchedulerPreset = 3;
int16_t SchedulerPresetCount();
void SchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime);
void OldSchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime);
int16_t SchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime);
int16_t OldSchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime);

// The resource access the settings use: the pseudo resource layer installs
// it. Data is in machine order. Default: every resource is missing (-192).
struct SchedulerResourceHooks {
    int16_t (*getResource)(uint32_t type, int16_t id, std::vector<uint8_t>* data) = nullptr;
    int16_t (*putResource)(uint32_t type, int16_t id, std::span<const uint8_t> data) = nullptr;
};
void SetSchedulerResourceHooks(const SchedulerResourceHooks& hooks);
const SchedulerResourceHooks& GetSchedulerResourceHooks();
inline constexpr int16_t kResourceMissing = -192;
inline constexpr uint32_t kSchedulerSettingsType = 0x73636864;  // 'schd'
