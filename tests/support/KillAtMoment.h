// A child process killed at a chosen moment of its run, for the crash tests:
// the parent waits on the child's end rather than sleeping out the delay, so
// a child that finished early costs no more time (killing it then changes
// nothing: it has ended whole).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

}  // namespace test_support
