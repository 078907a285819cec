// The tick clock a test sets ahead (see TickClock.h).
#include "server/TickClock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "engine/process/SchedulerControl.h"

namespace shell {

namespace {

// The file is read again at most this often: the clock is asked many
// times a tick.
constexpr uint64_t kReadEveryMs = 5;

std::string& ClockFile() {
    static std::string path;
    return path;
}
std::atomic<uint64_t> gShiftTicks{0};
std::atomic<uint64_t> gLastReadMs{0};

uint64_t SystemMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// The file's count; plain reads, as the clock may be asked on a process's
// small stack.
bool ReadShift(uint64_t* ticks) {
    const int fd = ::open(ClockFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *ticks = value;
    return true;
}

uint64_t ShiftedClock() {
    const uint64_t now = SystemMs();
    uint64_t last = gLastReadMs.load(std::memory_order_relaxed);
    if (now - last >= kReadEveryMs && gLastReadMs.compare_exchange_strong(last, now)) {
        uint64_t ticks = 0;
        if (ReadShift(&ticks) && ticks > gShiftTicks.load()) gShiftTicks.store(ticks);
    }
    // Ticks are counted from these milliseconds at 60 a second.
    return now + gShiftTicks.load() * 1000 / 60;
}

}  // namespace

bool InstallTickClock() {
    const char* file = std::getenv(kTickClockVariable);
    if (file == nullptr || file[0] == 0) return false;
    ClockFile() = file;
    gShiftTicks = 0;
    gLastReadMs = 0;
    SetSchedulerClock(&ShiftedClock);
    return true;
}

uint64_t TickClockShift() { return gShiftTicks.load(); }

}  // namespace shell
