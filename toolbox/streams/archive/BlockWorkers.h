// Worker threads that compress, expand and digest the compression filter's
// blocks beside the engine's thread. Only work that touches nothing but its
// block's buffers goes to them: digests, stored blocks and the fast codec
// (the compact one takes its tables from the engine's heap, which is the
// engine thread's alone). The filter's stream calls stay on the engine's
// thread, in block order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BlockWorkers {
public:
    // threads: workers beside the caller; 0 runs every job on the caller.
    explicit BlockWorkers(int32_t threads);
    ~BlockWorkers();
    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    // Runs job(i) for each i below count on the workers and the caller, and
    // answers once every one has ended.
    void Run(int32_t count, const std::function<void(int32_t)>& job);

    int32_t Threads() const { return int32_t(fThreads.size()); }

    // Workers for this process: the cores it may run on less the caller's,
    // at most three.
    static int32_t DefaultThreads();

private:
    void Work();
    void TakeJobs();

    std::mutex fLock;
    std::condition_variable fWake;
    std::condition_variable fDone;
    const std::function<void(int32_t)>* fJob = nullptr;
    int32_t fCount = 0;
    int32_t fNext = 0;      // the next job to take, under fLock
    int32_t fFinished = 0;  // workers through the current round
    uint64_t fRound = 0;
    bool fStop = false;
    std::vector<std::thread> fThreads;
};
