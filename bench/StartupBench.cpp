// Start-up and shutdown of the real server program on the default
// database: from exec to the first login answered (and request code 51
// read), and from SIGTERM to its exit; 20 runs, median and worst in
// milliseconds. bench/startup-vs-postgres.sh sets the environment
// (Q7_SERVER, the program; Q7_SERVER_DATA, the folder of the database;
// Q7_SERVER_ARGS, its arguments; Q7_SERVER_PORT) and runs PostgreSQL's
// start and stop beside it. A first run, not counted, makes the database.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/ClientLink.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StartupRun {
    double loginMs = 0;
    double exitMs = 0;
    std::string failure;
};

std::string Environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Logs in once and reads code 51; false while the server is not there yet.
bool FirstLogin(uint16_t port, const std::string& user) {
    test_client::TransportConnection connection(port, 5000);
    if (!connection.ok) return false;
    test_client::ClientSession session(connection, 1);
    if (!session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return false;
    auto login = session.Identify(test_client::Pascal(user), test_client::Pascal(""));
    if (!login || login->status != 0) return false;
    auto reply = session.Request(51);
    return reply && reply->status == 0;
}

StartupRun RunServerOnce(const std::vector<std::string>& argv, const std::string& folder, uint16_t port,
                         const std::string& user) {
    StartupRun run;
    os::SpawnRequest request;
    request.argv = argv;
    request.workingFolder = folder;
    os::ChildProcess child;
    const Clock::time_point start = Clock::now();
    if (os::SpawnProcess(request, &child) != 0) {
        run.failure = "the server could not be started";
        return run;
    }
    bool answered = false;
    int32_t status = 0;
    while (!answered && MillisecondsSince(start) < 30000) {
        answered = FirstLogin(port, user);
        if (!answered) {
            if (os::ReapProcess(child.pid, &status)) {
                run.failure = "the server ended with status " + std::to_string(status) + " before a login";
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    run.loginMs = MillisecondsSince(start);
    const Clock::time_point stop = Clock::now();
    ::kill(child.pid, SIGTERM);
    os::WaitProcess(child.pid, &status);
    run.exitMs = MillisecondsSince(stop);
    if (!answered) run.failure = "no login answered within 30 s";
    if (answered && status != 0) run.failure = "the server ended with status " + std::to_string(status);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void BM_ServerStartToLoginAndExit(benchmark::State& state) {
    const std::string program = Environment("Q7_SERVER", "");
    const std::string folder = Environment("Q7_SERVER_DATA", "");
    if (program.empty() || folder.empty()) {
        state.SkipWithError("set Q7_SERVER and Q7_SERVER_DATA (bench/startup-vs-postgres.sh does)");
        return;
    }
    std::vector<std::string> argv = {program};
    std::istringstream words(Environment("Q7_SERVER_ARGS", ""));
    for (std::string word; words >> word;) argv.push_back(word);
    const uint16_t port = uint16_t(std::atoi(Environment("Q7_SERVER_PORT", "19813").c_str()));
    const std::string user = Environment("Q7_LOGIN_USER", "bench");

    const StartupRun first = RunServerOnce(argv, folder, port, user);
    if (!first.failure.empty()) {
        state.SkipWithError(("first run: " + first.failure).c_str());
        return;
    }
    std::vector<double> logins, exits;
    for (auto _ : state) {
        const StartupRun run = RunServerOnce(argv, folder, port, user);
        if (!run.failure.empty()) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        logins.push_back(run.loginMs);
        exits.push_back(run.exitMs);
        state.SetIterationTime((run.loginMs + run.exitMs) / 1000);
    }
    state.counters["login_median_ms"] = Median(logins);
    state.counters["login_worst_ms"] = *std::max_element(logins.begin(), logins.end());
    state.counters["exit_median_ms"] = Median(exits);
    state.counters["exit_worst_ms"] = *std::max_element(exits.begin(), exits.end());
}
BENCHMARK(BM_ServerStartToLoginAndExit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
