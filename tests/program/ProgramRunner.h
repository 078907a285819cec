// The real q7server for the tests: a program folder of the test's own (the
// program hard-linked, else copied, beside its "ResQ7.RSR"), the program
// started there with the test's environment and its output (stdout and
// stderr) read line by line, signals sent to it, and its exit awaited. A runner that goes away
// kills what it started, so no test leaves a process behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/BuildTree.h"

extern char** environ;

namespace program_test {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How much slower than an idle machine this one runs now: the load beyond
// the cores (the tests share the machine with other builds).
inline double LoadFactor() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const double cores = double(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1.0, load / cores);
}

#ifdef Q7_SANITIZED
// The sanitizers slow the program several times over.
constexpr double kSanitizerFactor = 8;
#else
constexpr double kSanitizerFactor = 1;
#endif

// A folder under the build tree (the program's own file system, so that a
// hard link serves), removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        const std::string scratch = test_support::InBuild(Q7_TEST_SCRATCH);
        std::string pattern = scratch + "/" + name + "-XXXXXX";
        std::filesystem::create_directories(scratch);
        if (::mkdtemp(pattern.data()) != nullptr) fPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return fPath; }
    std::string Join(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// Puts the program (and, unless told not to, its resource file) in folder.
inline bool InstallProgram(const std::string& folder, bool withResources = true) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path program = test_support::InBuild(Q7_SERVER_PROGRAM);
    const fs::path target = fs::path(folder) / "q7server";
    fs::create_hard_link(program, target, ec);
    if (ec && !fs::copy_file(program, target, ec)) return false;
    if (withResources && !fs::copy_file(program.parent_path() / "ResQ7.RSR", fs::path(folder) / "ResQ7.RSR", ec))
        return false;
    return true;
}

// The port a started program's "ready:" line says it listens on, 0 when
// the output holds none.
inline uint16_t ReadyPortIn(const std::string& output) {
    static const std::regex ready("ready: .* on [0-9.]+:([0-9]+)");
    std::smatch m;
    return std::regex_search(output, m, ready) ? uint16_t(std::stoi(m[1].str())) : 0;
}

class RunningProgram {
public:
    // Starts folder/q7server with arguments; environment entries are
    // "NAME=value" added to (or replacing) the test's own. A launcher (a
    // program and its arguments, such as setpriv's) runs the program under
    // it. Its stdout and stderr are read together.
    RunningProgram(const std::string& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}, const std::vector<std::string>& launcher = {}) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        const std::string server = folder + "/q7server";
        const std::string program = launcher.empty() ? server : launcher.front();
        std::vector<std::string> argv = launcher.empty() ? std::vector<std::string>{} : launcher;
        argv.push_back(server);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = name == "NOTIFY_SOCKET";  // never a socket of the test's own runner
            for (const auto& mine : environment)
                if (mine.substr(0, mine.find('=')) == name) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        // What the program keeps of its own (the recent databases, its lock
        // without a runtime folder) stays beside the test's program folder,
        // never in the home of whoever runs the tests.
        bool stateGiven = false;
        for (const auto& mine : environment) stateGiven |= mine.rfind("XDG_STATE_HOME=", 0) == 0;
        if (!stateGiven)
            env.push_back("XDG_STATE_HOME=" + std::filesystem::path(folder).parent_path().string() + "/state");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The program blocks its stop signals itself; the child must not
        // inherit a mask of the test's.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&fPid, program.c_str(), &actions, &attr, args.data(), envp.data()) != 0) fPid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        fErr = pipeFds[0];
    }
    ~RunningProgram() {
        if (fPid > 0 && !fStatus) {
            ::kill(fPid, SIGKILL);
            int status = 0;
            ::waitpid(fPid, &status, 0);
        }
        if (fErr >= 0) ::close(fErr);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return fPid; }
    void Signal(int signal) const {
        if (fPid > 0 && !fStatus) ::kill(fPid, signal);
    }

    // Reads stderr until a line holding text comes (true), the program
    // closes it or the time passes.
    bool WaitForLine(const std::string& text, Ms within) {
        const auto end = Clock::now() + within;
        for (;;) {
            if (fText.find(text, fSearchFrom) != std::string::npos) {
                fSearchFrom = fText.find(text, fSearchFrom) + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<Ms>(end - Clock::now()).count();
            if (left <= 0) return false;
            if (!ReadSome(int(left))) return fText.find(text, fSearchFrom) != std::string::npos;
        }
    }
    // Waits for its "ready:" line; the port it says it listens on, 0 when
    // it did not get ready in time.
    uint16_t WaitForReadyPort(Ms within);
    // Everything read from its output so far, and the rest once it is closed.
    const std::string& Output() const { return fText; }
    const std::string& Stderr() const { return fText; }

    // The exit status (-1: ended by a signal), empty when it did not end in time.
    std::optional<int> WaitForExit(Ms within) {
        const auto end = Clock::now() + within;
        while (!fStatus) {
            int status = 0;
            rusage usage{};
            const pid_t r = ::wait4(fPid, &status, WNOHANG, &usage);
            if (r == fPid) {
                fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                fProcessorTime = ProcessorTimeOf(usage);
                break;
            }
            if (Clock::now() >= end) return std::nullopt;
            ReadSome(10);
        }
        while (ReadSome(50)) {
        }
        return fStatus;
    }

    // The processor time the ended process had, its own and the system's on
    // its behalf; unlike the clock's, it does not grow while the process
    // waits for a core. Ms::max() until WaitForExit has seen it end.
    Ms ProcessorTimeAtExit() const { return fProcessorTime; }

private:
    static Ms ProcessorTimeOf(const rusage& usage) {
        const auto micros = [](const timeval& t) { return int64_t(t.tv_sec) * 1000000 + t.tv_usec; };
        return Ms((micros(usage.ru_utime) + micros(usage.ru_stime)) / 1000);
    }

    // False once stderr is closed; true after data or a quiet wait.
    bool ReadSome(int timeoutMs) {
        if (fErr < 0) return false;
        pollfd p{fErr, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r == 0) return true;
        if (r < 0) return errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(fErr, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(fErr);
            fErr = -1;
            return false;
        }
        fText.append(buffer, size_t(n));
        return true;
    }

    pid_t fPid = -1;
    int fErr = -1;
    std::string fText;
    size_t fSearchFrom = 0;
    std::optional<int> fStatus;
    Ms fProcessorTime = Ms::max();
};

inline uint16_t RunningProgram::WaitForReadyPort(Ms within) {
    return WaitForLine("ready:", within) ? ReadyPortIn(fText) : 0;
}

}  // namespace program_test
