// The real server program started by a benchmark on a database it made:
// the program with its environment and a port from the kernel, its "ready"
// line waited for, SIGTERM at the end. The program is Q7_SERVER (its
// resource file beside it); the scripts of this folder copy it into a
// folder of their own.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/os/Process.h"

namespace bench_support {

struct ServedProgram {
    os::ChildProcess child;
    uint16_t port = 0;
    std::string failure;

    ServedProgram() = default;
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;
    ~ServedProgram() {
        if (child.pid <= 0) return;
        ::kill(child.pid, SIGTERM);
        int32_t status = 0;
        os::WaitProcess(child.pid, &status);
    }

    // Starts the program on the structure; false (failure set) when it did
    // not get ready within a minute.
    bool Start(const std::string& program, const std::string& structure,
               const std::vector<std::string>& environment = {}) {
        os::SpawnRequest request;
        request.argv = {program, structure};
        for (char** e = environ; *e != nullptr; ++e) request.environment.emplace_back(*e);
        request.environment.emplace_back("Q7_SERVER_PORT=0");
        request.environment.insert(request.environment.end(), environment.begin(), environment.end());
        request.useEnvironment = true;
        request.pipeOutput = true;
        if (os::SpawnProcess(request, &child) != 0) return Fail("the server could not be started");
        std::string output;
        static const std::regex ready("ready: .* on [0-9.]+:([0-9]+)");
        std::smatch m;
        const auto start = std::chrono::steady_clock::now();
        while (!std::regex_search(output, m, ready)) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return Fail("no ready line: " + output);
            os::WaitPipes(child.output, child.error, -1, 50);
            for (int32_t* fd : {&child.output, &child.error}) {
                if (*fd < 0) continue;
                char buffer[4096];
                size_t done = 0;
                if (os::ReadPipe(*fd, buffer, sizeof buffer, &done) == 0 && done == 0) os::ClosePipe(fd);
                output.append(buffer, done);
            }
            if (child.output < 0 && child.error < 0) return Fail("the server ended: " + output);
        }
        port = uint16_t(std::stoi(m[1].str()));
        return true;
    }

    bool Fail(const std::string& why) {
        failure = why;
        return false;
    }
};

}  // namespace bench_support
