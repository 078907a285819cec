// Child processes: posix_spawn with pipes, non-blocking pipe transfers, and
// reaping (see Process.h).
#include "platform/os/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Runs children through posix_spawn and gives the caller a pid plus the non-blocking pipe ends it
// asked for. SpawnProcess builds pipes, file actions and attributes in local owners, so an early
// return releases them, and hands descriptors out only once the child runs. The caller then moves
// data with WritePipe and ReadPipe, waits in WaitPipes, closes the ends with ClosePipe, and
// finishes the pid through ReapProcess, WaitProcess or AbandonProcess. Abandoned pids sit in one
// process-wide list without a lock, so calls that reach it, SpawnProcess among them, must not
// overlap.
extern char** environ;

namespace os {

namespace {

// Children whose owners let go before they ended.
std::vector<pid_t>& Abandoned() {
    static std::vector<pid_t> list;
    return list;
}

// Keeps the descriptor clear of 0..2 so that dup2 onto a standard stream in
// the child always makes a new, inheritable descriptor.
int32_t AboveStandard(int32_t fd) {
    // A pipe end numbered 0 to 2 could be overwritten by an earlier dup2 in the child: were the
    // output pipe's write end 0, connecting standard input would replace it before it was used.
    if (fd > 2) return fd;
    int32_t moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may change errno, and the caller reads errno when the duplicate failed.
    int32_t e = errno;
    close(fd);
    errno = e;
    return moved;
}

// Owns both ends: whatever Take has not removed is closed on destruction, which covers every early
// return in SpawnProcess.
struct Pipe {
    int32_t ends[2] = {-1, -1};
    ~Pipe() {
        ClosePipe(&ends[0]);
        ClosePipe(&ends[1]);
    }
    // parentEnd is the index we keep: 0 to read, 1 to write. Only that end becomes non-blocking;
    // the child's end has its own status flags and stays blocking, as ordinary programs expect.
    int32_t Open(int32_t parentEnd) {
        int32_t fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return errno;
        ends[0] = AboveStandard(fds[0]);
        int32_t e = ends[0] < 0 ? errno : 0;
        // The second end is moved even when the first failed, so that it too is stored and closed
        // by the destructor. The first error is the one reported.
        ends[1] = AboveStandard(fds[1]);
        if (ends[1] < 0 && e == 0) e = errno;
        if (e != 0) return e;
        int32_t flags = fcntl(ends[parentEnd], F_GETFL);
        if (flags < 0 || fcntl(ends[parentEnd], F_SETFL, flags | O_NONBLOCK) != 0) return errno;
        return 0;
    }
    // Passes ownership to the caller; the -1 left behind keeps the destructor from closing the
    // descriptor.
    int32_t Take(int32_t end) {
        int32_t fd = ends[end];
        ends[end] = -1;
        return fd;
    }
};

class FileActions {
public:
    FileActions() { fOk = posix_spawn_file_actions_init(&fActions) == 0; }
    ~FileActions() {
        if (fOk) posix_spawn_file_actions_destroy(&fActions);
    }
    bool Ok() const { return fOk; }
    posix_spawn_file_actions_t* Get() { return &fActions; }

private:
    posix_spawn_file_actions_t fActions;
    bool fOk = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { fOk = posix_spawnattr_init(&fAttr) == 0; }
    ~SpawnAttributes() {
        if (fOk) posix_spawnattr_destroy(&fAttr);
    }
    bool Ok() const { return fOk; }
    posix_spawnattr_t* Get() { return &fAttr; }

private:
    posix_spawnattr_t fAttr;
    bool fOk = false;
};

// Only the first '=' splits, so "A=b=c" gives "A"; an entry without one is all name.
std::string NameOf(const std::string& entry) {
    size_t eq = entry.find('=');
    return eq == std::string::npos ? entry : entry.substr(0, eq);
}

}  // namespace

int32_t SpawnProcess(const SpawnRequest& request, ChildProcess* child) {
    if (!child) return EINVAL;
    *child = ChildProcess();
    ReapAbandonedProcesses();
    if (request.argv.empty() || request.argv[0].find('/') == std::string::npos) return ENOENT;

    std::string program = request.argv[0];
    // The child changes folder before the program is executed, so a relative path is fixed here
    // first. With current folder /home/u, "bin/tool" becomes /home/u/bin/tool even when
    // workingFolder is /tmp. The child also sees this form as its argv[0].
    if (program[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return errno;
        program = std::string(cwd) + "/" + program;
    }

    Pipe in, out, err;
    int32_t e = 0;
    // We keep the write end (1) of the input pipe and the read ends (0) of the other two.
    if (request.pipeInput && (e = in.Open(1)) != 0) return e;
    if (request.pipeOutput && ((e = out.Open(0)) != 0 || (e = err.Open(0)) != 0)) return e;

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.Ok() || !attributes.Ok()) return ENOMEM;
    posix_spawn_file_actions_t* fa = actions.Get();
    // The actions run in the child in the order they are added, so the streams must be connected
    // before the closefrom below closes the pipe descriptors they come from.
    e = request.pipeInput ? posix_spawn_file_actions_adddup2(fa, in.ends[0], 0)
                          : posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
    if (e == 0) {
        e = request.pipeOutput ? posix_spawn_file_actions_adddup2(fa, out.ends[1], 1)
                               : posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
    }
    if (e == 0) {
        e = request.pipeOutput ? posix_spawn_file_actions_adddup2(fa, err.ends[1], 2)
                               : posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (e == 0 && !request.workingFolder.empty()) {
        e = posix_spawn_file_actions_addchdir_np(fa, request.workingFolder.c_str());
    }
    if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(fa, 3);
    if (e != 0) return e;

    // The child starts with no blocked signals and default handling, so that
    // what this program ignores or blocks does not leak into it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The handling of these two signals cannot be changed, so they stay out of the set to be
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_t* attr = attributes.Get();
    // An attribute counts only when its flag is set. Process group 0 makes the child's own pid the
    // group id, which is what KillProcessGroup negates.
    const short flags = short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                              (request.newProcessGroup ? POSIX_SPAWN_SETPGROUP : 0));
    if ((e = posix_spawnattr_setsigmask(attr, &none)) != 0 || (e = posix_spawnattr_setsigdefault(attr, &all)) != 0 ||
        (request.newProcessGroup && (e = posix_spawnattr_setpgroup(attr, 0)) != 0) ||
        (e = posix_spawnattr_setflags(attr, flags)) != 0) {
        return e;
    }

    // The vectors borrow their pointers from program and request, which must stay unchanged until
    // posix_spawn returns. The closing null ends each list.
    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    argv.push_back(program.data());
    for (size_t i = 1; i < request.argv.size(); ++i) argv.push_back(const_cast<char*>(request.argv[i].c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // With useEnvironment set and no entries, the child gets an empty environment, not ours.
    if (request.useEnvironment) {
        envp.reserve(request.environment.size() + 1);
        for (const std::string& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    // posix_spawn returns the error number itself; errno is not consulted.
    e = posix_spawn(&pid, program.c_str(), fa, attr, argv.data(), request.useEnvironment ? envp.data() : environ);
    if (e != 0) return e;
    child->pid = pid;
    if (request.pipeInput) child->input = in.Take(1);
    if (request.pipeOutput) {
        child->output = out.Take(0);
        child->error = err.Take(0);
    }
    // The child's ends close with the pipes: the ends then report when the
    // child is done.
    return 0;
}

// Names are compared whole: with A=1 and B=2 inherited, the override B=3 gives A=1, B=3. Overrides
// sharing a name are all kept.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> names;
    names.reserve(overrides.size());
    for (const std::string& entry : overrides) names.push_back(NameOf(entry));
    std::vector<std::string> merged;
    for (char** p = environ; p && *p; ++p) {
        std::string entry(*p);
        bool replaced = false;
        for (const std::string& name : names) {
            if (NameOf(entry) == name) {
                replaced = true;
                break;
            }
        }
        if (!replaced) merged.push_back(std::move(entry));
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

int32_t WritePipe(int32_t fd, const void* data, size_t count, size_t* done) {
    *done = 0;
    if (fd < 0) return EBADF;
    // A reader that has gone raises SIGPIPE, which would end the whole
    // program: keep it blocked for the write and take away the one it raised.
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    // A SIGPIPE already waiting belongs to someone else and must stay pending, so it is noted
    // before the write.
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n;
    do {
        n = write(fd, data, count);
    } while (n < 0 && errno == EINTR);
    int32_t e = n < 0 ? errno : 0;
    // The zero timeout makes this a check, not a wait. The signal must be taken before the old
    // mask returns, or unblocking would deliver it.
    if (e == EPIPE && !wasPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (e == EWOULDBLOCK) e = EAGAIN;
    if (n > 0) *done = size_t(n);
    return e;
}

// A result of 0 with *done 0 means the writers have closed, but a count of 0 gives the same
// answer, so ask for at least one byte.
int32_t ReadPipe(int32_t fd, void* buffer, size_t count, size_t* done) {
    *done = 0;
    if (fd < 0) return EBADF;
    ssize_t n;
    do {
        n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
    *done = size_t(n);
    return 0;
}

void ClosePipe(int32_t* fd) {
    if (fd && *fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

void WaitPipes(int32_t readA, int32_t readB, int32_t write, int32_t timeoutMs) {
    pollfd fds[3];
    nfds_t n = 0;
    if (readA >= 0) fds[n++] = {readA, POLLIN, 0};
    if (readB >= 0) fds[n++] = {readB, POLLIN, 0};
    if (write >= 0) fds[n++] = {write, POLLOUT, 0};
    // With nothing to watch it returns at once instead of sleeping for timeoutMs.
    if (n == 0) return;
    // The result is dropped: a signal can end the wait early, so callers simply try their
    // transfers and accept EAGAIN.
    poll(fds, n, timeoutMs);
}

bool ReapProcess(pid_t pid, int32_t* exitCode) {
    // To waitpid, 0 and negative values mean a group or any child, which would collect someone
    // else's status.
    if (pid <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // A failed wait, such as for a child already collected, counts as ended with code -1. A child
    // ended by SIGKILL (9) gives 137.
    if (exitCode) {
        if (r < 0)
            *exitCode = -1;
        else if (WIFEXITED(status))
            *exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            *exitCode = 128 + WTERMSIG(status);
        else
            *exitCode = -1;
    }
    return true;
}

// Unlike ReapProcess, a failed wait is returned as an errno and *exitCode is left alone.
int32_t WaitProcess(pid_t pid, int32_t* exitCode) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return 0;
}

// A child that has already ended is collected here and never listed. Either way the caller must
// not wait for the pid afterwards.
void AbandonProcess(pid_t pid) {
    if (pid <= 0 || ReapProcess(pid, nullptr)) return;
    Abandoned().push_back(pid);
}

void KillProcessGroup(pid_t leader) {
    // Leader 1 would become -1, which addresses every process we may signal, and 0 would address
    // our own group.
    if (leader > 1) ::kill(-leader, SIGKILL);
}

void ReapAbandonedProcesses() {
    auto& list = Abandoned();
    // Erasing moves the next pid into slot i, so the index advances only when the child is still
    // running.
    for (size_t i = 0; i < list.size();) {
        if (ReapProcess(list[i], nullptr)) {
            list.erase(list.begin() + long(i));
        } else {
            ++i;
        }
    }
}

size_t AbandonedProcessCount() { return Abandoned().size(); }

}  // namespace os
