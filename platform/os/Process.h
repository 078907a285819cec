// Child processes over posix_spawn: a program and its arguments as an argv
// vector (never through a shell, never searched for in PATH), an optional
// working folder and environment, and non-blocking close-on-exec pipes for
// the standard streams. Children are always reaped: one whose owner lets go
// before it ended is waited for later without blocking.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct SpawnRequest {
    // argv[0] is the program; it must hold a '/' (a relative one is taken
    // from the current folder, not the working folder).
    std::vector<std::string> argv;
    // The child's complete environment as "NAME=value" entries; used only
    // when useEnvironment is set, else the child inherits ours.
    std::vector<std::string> environment;
    bool useEnvironment = false;
    // Empty: the child starts in our current folder.
    std::string workingFolder;
    // Pipes for the child's standard input, and for its output and error;
    // a stream without a pipe is connected to /dev/null.
    bool pipeInput = false;
    bool pipeOutput = false;
    // The child leads a process group of its own, so that it and whatever
    // it starts can be ended together (KillProcessGroup).
    bool newProcessGroup = false;
};

struct ChildProcess {
    pid_t pid = -1;
    // Our ends of the pipes (non-blocking, close-on-exec), -1 when none.
    int32_t input = -1;
    int32_t output = -1;
    int32_t error = -1;
};

// Starts the child. 0, or the errno (ENOENT for a program without '/';
// nothing is left open or running on failure).
int32_t SpawnProcess(const SpawnRequest& request, ChildProcess* child);

// Our environment with entries whose names occur in overrides removed, then
// the overrides in their order.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& overrides);

// Non-blocking transfers on a pipe end. *done receives the bytes moved.
// WritePipe answers EAGAIN when the pipe is full and EPIPE when the reader
// has gone (without the signal that would end this program). ReadPipe
// answers 0 with *done 0 at the end of the data, EAGAIN when nothing waits.
int32_t WritePipe(int32_t fd, const void* data, size_t count, size_t* done);
int32_t ReadPipe(int32_t fd, void* buffer, size_t count, size_t* done);
void ClosePipe(int32_t* fd);

// Waits at most timeoutMs for any of the descriptors (negative ones are
// skipped) to become ready for reading (or writing, for the write one).
// A hang-up or error counts as ready.
void WaitPipes(int32_t readA, int32_t readB, int32_t write, int32_t timeoutMs);

// Collects the child's status when it has ended: true, with *exitCode its
// exit code (128 + signal number when a signal ended it). False while it runs.
bool ReapProcess(pid_t pid, int32_t* exitCode);
// Waits until the child ends; for tests and callers that may block.
int32_t WaitProcess(pid_t pid, int32_t* exitCode);
// Hands a child still running to the later reaper: it is collected by a
// later call of ReapAbandonedProcesses (each SpawnProcess makes one).
void AbandonProcess(pid_t pid);
// Ends the process group a child started with newProcessGroup leads (every
// process in it, at once).
void KillProcessGroup(pid_t leader);
void ReapAbandonedProcesses();
size_t AbandonedProcessCount();

}  // namespace os
