// Child processes: exit codes, the streams a child gets, descriptors it
// must not inherit, environments, and writing to a reader that has gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os/Process.h"

namespace {

// Runs small shell scripts as child processes and checks what comes back. Shell builds a request
// with an output pipe, and RunChild spawns it, drains that pipe to its end, closes the descriptors
// and then collects the exit code. Tests that need an input pipe, or a spawn that fails, call the
// process functions directly. Every child started must also be waited for, since one test checks
// that none is left.
os::SpawnRequest Shell(const std::string& script) {
    os::SpawnRequest request;
    request.argv = {"/bin/sh", "-c", script};
    request.pipeOutput = true;
    return request;
}

// All of the child's output, then its exit code.
std::string RunChild(const os::SpawnRequest& request, int32_t* exitCode) {
    os::ChildProcess child;
    EXPECT_EQ(os::SpawnProcess(request, &child), 0);
    std::string out;
    char buffer[4096];
    // The loop ends once ClosePipe has made the descriptor negative. EAGAIN means no data yet, so
    // it waits for a while; success with zero bytes is the end of the stream.
    while (child.output >= 0) {
        size_t done = 0;
        int32_t e = os::ReadPipe(child.output, buffer, sizeof buffer, &done);
        if (e == EAGAIN) {
            os::WaitPipes(child.output, -1, -1, 100);
        } else if (e != 0 || done == 0) {
            os::ClosePipe(&child.output);
        } else {
            out.append(buffer, done);
        }
    }
    os::ClosePipe(&child.error);
    os::ClosePipe(&child.input);
    // Waiting comes after the draining: a child blocked on a full pipe would not exit, and both
    // sides would hang.
    EXPECT_EQ(os::WaitProcess(child.pid, exitCode), 0);
    return out;
}

}  // namespace

TEST(Process, ExitCodesAndSignals) {
    struct Case {
        const char* script;
        int32_t code;
    };
    // Death by a signal is reported as 128 plus its number, so signal 9 gives 137.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -9 $$", 128 + SIGKILL}}) {
        int32_t code = -5;
        RunChild(Shell(c.script), &code);
        EXPECT_EQ(code, c.code) << c.script;
    }
    os::ChildProcess child;
    os::SpawnRequest bare = Shell("true");
    // A bare name is not looked up on PATH, so "sh" fails although /bin/sh exists.
    bare.argv[0] = "sh";
    EXPECT_EQ(os::SpawnProcess(bare, &child), ENOENT);
    bare.argv[0] = "/nonexistent/sh";
    EXPECT_NE(os::SpawnProcess(bare, &child), 0);
    EXPECT_EQ(child.pid, -1);
    errno = 0;
    // ECHILD means this process has no children at all, so the failed spawns left none behind to
    // be reaped. WNOHANG keeps the call from blocking if one is still running.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, TheChildGetsOnlyItsStreams) {
    // A descriptor of ours that is not close-on-exec still stays with us.
    int32_t leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    int32_t code = 0;
    // The shell looks the number up in its own descriptor table. The closing cat copies standard
    // input, so anything other than an immediate end of file would add to the output or hang the
    // test.
    std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) + " && echo open || echo closed; cat";
    // Without an input pipe the child reads /dev/null, never our input.
    EXPECT_EQ(RunChild(Shell(script), &code), "closed\n");
    close(leaked);
}

TEST(Process, EnvironmentIsReplacedAndFolderApplied) {
    setenv("Q7_PROCESS_A", "ours", 1);
    std::vector<std::string> merged = os::MergeEnvironment({"Q7_PROCESS_A=given", "Q7_PROCESS_B="});
    size_t count = 0;
    // rfind with position 0 is a prefix test. Two entries for one name would leave the child's
    // value uncertain.
    for (const std::string& entry : merged) count += entry.rfind("Q7_PROCESS_A=", 0) == 0;
    EXPECT_EQ(count, 1u);
    // ${B-unset} without a colon falls back only when the variable is missing, so an empty value
    // prints nothing and the output is "given||" followed by the folder.
    os::SpawnRequest request = Shell("printf '%s|%s|' \"$Q7_PROCESS_A\" \"${Q7_PROCESS_B-unset}\"; pwd");
    request.environment = merged;
    request.useEnvironment = true;
    request.workingFolder = "/";
    int32_t code = 0;
    EXPECT_EQ(RunChild(request, &code), "given||/\n");
    unsetenv("Q7_PROCESS_A");
}

TEST(Process, WritingToAGoneReaderAnswersEpipe) {
    os::SpawnRequest request = Shell("exit 0");
    request.pipeInput = true;
    os::ChildProcess child;
    ASSERT_EQ(os::SpawnProcess(request, &child), 0);
    int32_t code = -1;
    // The child must be gone before the write; while it lives, the byte could land in the pipe's
    // buffer and the write succeed.
    ASSERT_EQ(os::WaitProcess(child.pid, &code), 0);
    size_t done = 1;
    EXPECT_EQ(os::WritePipe(child.input, "x", 1, &done), EPIPE);
    EXPECT_EQ(done, 0u);
    sigset_t pending;
    sigpending(&pending);
    // Such a write raises SIGPIPE, which by default ends the process. Beyond surviving it, the
    // test checks that the signal was not left pending, to strike later.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    os::ClosePipe(&child.input);
    os::ClosePipe(&child.output);
    os::ClosePipe(&child.error);
}
