// Tests of the compression filter's workers: as many as the cores the
// process may run on allow, never more.
#include "toolbox/streams/archive/BlockWorkers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace {

// Runs the test body on the first `cores` of the allowed cores, then gives
// the whole set back.
class AllowedCores {
public:
    explicit AllowedCores(int cores) {
        sched_getaffinity(0, sizeof fSaved, &fSaved);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &fSaved)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        fOk = CPU_COUNT(&fewer) == cores && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~AllowedCores() { sched_setaffinity(0, sizeof fSaved, &fSaved); }
    bool Ok() const { return fOk; }

private:
    cpu_set_t fSaved;
    bool fOk = false;
};

}  // namespace

TEST(BlockWorkersTest, NoMoreWorkersThanTheCoresAllowed) {
    for (const int cores : {1, 2}) {
        AllowedCores allowed(cores);
        if (!allowed.Ok()) GTEST_SKIP() << "fewer than " << cores << " cores allowed";
        EXPECT_EQ(BlockWorkers::DefaultThreads(), cores - 1);
        // With no core beside the caller's, every job still runs, once.
        BlockWorkers workers(BlockWorkers::DefaultThreads());
        std::vector<int> runs(40, 0);
        workers.Run(40, [&](int32_t i) { ++runs[size_t(i)]; });
        EXPECT_EQ(runs, std::vector<int>(40, 1));
    }
}
