// Round trips of request code 51 (the table count, answered in the
// dispatcher) between clients on loopback and a real server, with 1, 8 and
// 64 clients at once; p99 in microseconds, and the server's CPU per round
// trip. The server runs in a process of its own (a copy of this one made
// before the first round trip), as PostgreSQL's server runs apart from
// pgbench, so that the two meet the system's scheduler alike.
// bench/server-vs-postgres.sh sets these beside pgbench's select-only runs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/process/ProcessTable.h"
#include "server/NetworkHost.h"
#include "server/ServerHooks.h"
#include "server/ServerMain.h"
#include "tests/support/ClientLink.h"

namespace {

// In the server's process: serves until the benchmark's process ends, after
// writing its port to fd.
[[noreturn]] void RunRoundTripServer(int fd) {
    // Ends with the benchmark's process (the parent-death signal would come
    // when the thread that made the copy ends, which a benchmark's threads do).
    const pid_t parent = getppid();
    std::thread([parent] {
        while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::_Exit(0);
    }).detach();
    static int portFd = fd;
    InitScheduler();
    clientserver::ServerHooks hooks;
    hooks.chooseDatabase = [](const std::string&) { return true; };
    hooks.countTables = [] { return int16_t(7); };
    hooks.passwordsOn = [] { return false; };
    hooks.logInDefaultUser = [] {};
    hooks.hasDatabaseMethod = [](int16_t kind) { return kind == clientserver::kServerStartupMethod; };
    hooks.runDatabaseMethod = [](int16_t, std::span<const int32_t>) -> int32_t {
        int32_t port = 0;
        NetGetOption(1, FourChar("port"), &port);
        if (write(portFd, &port, sizeof port) != ssize_t(sizeof port)) std::_Exit(1);
        close(portFd);
        return 0;
    };
    clientserver::SetServerHooks(hooks);
    LoadNetworkComponentsFrom("");
    NetSetOption(1, FourChar("port"), 0);
    NetSetOption(1, FourChar("brst"), 0);
    clientserver::RunServer("");
    std::_Exit(0);
}

pid_t gServer = 0;
clockid_t gServerClock{};

// CPU time of the server's process so far.
double ServerCpuMicros() {
    timespec t{};
    clock_gettime(gServerClock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void StopServer() {
    if (gServer <= 0) return;
    kill(gServer, SIGTERM);
    waitpid(gServer, nullptr, 0);
    gServer = 0;
}

// The server, started once for the whole run.
uint16_t ServerPort() {
    static const int32_t port = [] {
        int fds[2];
        if (pipe(fds) != 0) return int32_t(0);
        gServer = fork();
        if (gServer == 0) {
            // The copy holds only this thread: it serves and never returns.
            close(fds[0]);
            RunRoundTripServer(fds[1]);
        }
        close(fds[1]);
        int32_t answer = 0;
        if (gServer < 0 || read(fds[0], &answer, sizeof answer) != ssize_t(sizeof answer)) answer = 0;
        close(fds[0]);
        if (gServer > 0) {
            clock_getcpuclockid(gServer, &gServerClock);
            std::atexit(StopServer);
        }
        return answer;
    }();
    return uint16_t(port);
}

void BM_ServerRoundTripCountFiles(benchmark::State& state) {
    const uint16_t port = ServerPort();
    if (port == 0) {
        state.SkipWithError("no server");
        return;
    }
    test_client::TransportConnection connection(port, 60000);
    test_client::ClientSession session(connection, 1);
    if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) {
        state.SkipWithError("no connection");
        return;
    }
    auto login = session.Identify(test_client::Pascal("bench"), test_client::Pascal(""));
    if (!login || login->status != 0) {
        state.SkipWithError("no login");
        return;
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    const double serverStart = ServerCpuMicros();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = session.Request(51);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!reply || reply->status != 0) {
            state.SkipWithError("lost reply");
            break;
        }
    }
    // The server's CPU per round trip (all threads' round trips): what the
    // one engine thread can serve at most, whatever the clients cost.
    const double serverCpu = ServerCpuMicros() - serverStart;
    session.Request(1);
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (state.thread_index() == 0)
        state.counters["server_cpu_us"] = serverCpu / double(state.iterations() * uint64_t(state.threads()));
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p99_us"] = benchmark::Counter(micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
                                                      benchmark::Counter::kAvgThreads);
    }
}
BENCHMARK(BM_ServerRoundTripCountFiles)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(3.0);

}  // namespace
