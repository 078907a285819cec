// The compression filter's worker threads (see BlockWorkers.h). Every worker
// takes part in every round, so a round's end is known by a plain count and a
// late worker can never pick up a job of a round already over.
#include "toolbox/streams/archive/BlockWorkers.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cassert>
#include <system_error>

BlockWorkers::BlockWorkers(int32_t threads) {
    fThreads.reserve(size_t(std::max(threads, 0)));
    for (int32_t n = 0; n < threads; ++n) {
        try {
            fThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers: the caller does the rest
        }
    }
}

BlockWorkers::~BlockWorkers() {
    {
        std::lock_guard<std::mutex> hold(fLock);
        fStop = true;
    }
    fWake.notify_all();
    for (std::thread& t : fThreads) t.join();
}

int32_t BlockWorkers::DefaultThreads() {
    // The cores this process may run on, not the machine's: workers beyond
    // them only take turns with the caller.
    int32_t cores = int32_t(std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
#endif
    return std::clamp(cores - 1, 0, 3);
}

void BlockWorkers::TakeJobs() {
    for (;;) {
        int32_t i;
        {
            std::lock_guard<std::mutex> hold(fLock);
            if (fNext >= fCount) return;
            i = fNext++;
        }
        (*fJob)(i);
    }
}

void BlockWorkers::Work() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(fLock);
            fWake.wait(hold, [&] { return fStop || fRound != seen; });
            if (fStop) return;
            seen = fRound;
        }
        TakeJobs();
        std::lock_guard<std::mutex> hold(fLock);
        if (++fFinished == int32_t(fThreads.size())) fDone.notify_all();
    }
}

void BlockWorkers::Run(int32_t count, const std::function<void(int32_t)>& job) {
    if (count <= 0) return;
    if (fThreads.empty() || count == 1) {
        for (int32_t i = 0; i < count; ++i) job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(fLock);
        assert(fJob == nullptr);
        fJob = &job;
        fCount = count;
        fNext = 0;
        fFinished = 0;
        ++fRound;
    }
    fWake.notify_all();
    TakeJobs();
    std::unique_lock<std::mutex> hold(fLock);
    fDone.wait(hold, [&] { return fFinished == int32_t(fThreads.size()); });
    fJob = nullptr;
}
