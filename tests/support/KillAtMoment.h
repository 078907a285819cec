// A child process killed at a chosen moment of its run, for the crash tests:
// the parent waits on the child's end rather than sleeping out the delay, so
// a child that finished early costs no more time (killing it then changes
// nothing: it has ended whole). And a test's kills run in lanes, one per
// core, each a process on its own copy of the file; so may any long test's
// independent cases.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace test_support {

// Kills child once delay has passed unless it ended before; its wait status.
inline int KillAfter(pid_t child, std::chrono::microseconds delay) {
    const int ended = int(::syscall(SYS_pidfd_open, child, 0));
    if (ended < 0) {
        std::this_thread::sleep_for(delay);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + delay;
        pollfd wait{ended, POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const timespec span{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
            if (::ppoll(&wait, 1, &span, nullptr) != -1 || errno != EINTR) break;
        }
        ::close(ended);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The lanes a crash test's kills (or a long test's cases) run in: the cores
// this process may use, at most four.
inline int32_t KillLanes() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count, 1, 4);
}

// Runs lane(0) to lane(lanes - 1) at once, each in a child process of its
// own. A lane's failures are printed as they happen and fail the test here.
inline void RunInLanes(int32_t lanes, const std::function<void(int32_t)>& lane) {
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (int32_t l = 0; l < lanes; ++l) {
        const pid_t child = ::fork();
        EXPECT_GE(child, 0) << "lane " << l;
        if (child < 0) break;
        if (child == 0) {
            lane(l);
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(child);
    }
    for (size_t l = 0; l < children.size(); ++l) {
        int status = 0;
        while (::waitpid(children[l], &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lane " << l << " of " << lanes;
    }
}

}  // namespace test_support
