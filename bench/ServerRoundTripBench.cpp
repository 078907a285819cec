// Round trips of request code 51 (the table count, answered in the
// dispatcher) between clients on loopback and a real server running on
// its own thread, with 1, 8 and 64 clients at once; p99 in microseconds.
// bench/server-vs-postgres.sh sets these beside pgbench's select-only runs.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/process/ProcessTable.h"
#include "server/NetworkHost.h"
#include "server/ServerHooks.h"
#include "server/ServerMain.h"
#include "tests/support/ClientLink.h"

namespace {

std::atomic<int32_t> gPort{0};
clockid_t gServerClock{};

// CPU time of the server's thread so far.
double ServerCpuMicros() {
    timespec t{};
    clock_gettime(gServerClock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The server, started once for the whole run on a thread of its own.
uint16_t ServerPort() {
    static const bool started = [] {
        std::thread server([] {
            // Named, so that a profile tells the server's thread from the clients'.
            pthread_setname_np(pthread_self(), "q7server");
            pthread_getcpuclockid(pthread_self(), &gServerClock);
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
                gPort = port;
                return 0;
            };
            clientserver::SetServerHooks(hooks);
            LoadNetworkComponentsFrom("");
            NetSetOption(1, FourChar("port"), 0);
            NetSetOption(1, FourChar("brst"), 0);
            clientserver::RunServer("");
        });
        server.detach();
        return true;
    }();
    (void)started;
    while (gPort.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return uint16_t(gPort.load());
}

void BM_ServerRoundTripCountFiles(benchmark::State& state) {
    const uint16_t port = ServerPort();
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
