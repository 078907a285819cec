// Start-up and shutdown of the real server program on the default
// database: from exec to its "ready" line and to the first login answered
// (and request code 51 read), and from SIGTERM to its exit; a restart at
// once after a stop under 20 logged-in clients, from exec to the first
// connection greeted; and a second start refused (the program folder's
// server runs) to its exit. 20 runs each, median and worst in
// milliseconds. bench/startup-vs-postgres.sh sets the environment
// (Q7_SERVER, the program; Q7_SERVER_DATA, the folder of the database;
// Q7_SERVER_ARGS, its arguments; Q7_SERVER_PORT) and runs PostgreSQL's
// start and stop beside it. A first run, not counted, makes the database.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/ClientLink.h"

namespace {

using Clock = std::chrono::steady_clock;

// Result of one start and stop. An empty failure means that both times hold; a caller must test
// failure before it uses them, since a run that ended early leaves them at 0.
struct StartupRun {
    double loginMs = 0;
    double exitMs = 0;
    std::string failure;
};

// A variable that is set but empty counts as unset, so the fallback is used for both. The fallback
// goes into a std::string and must not be null.
std::string Environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Logs in once and reads code 51; false while the server is not there yet.
bool FirstLogin(uint16_t port, const std::string& user) {
    // A new connection and session for each try: after a false return the caller starts again from
    // nothing. Success needs all the steps in this order: the connection, the admission value -1,
    // a login with status 0 and a reply with status 0.
    test_client::TransportConnection connection(port, 5000);
    if (!connection.ok) return false;
    test_client::ClientSession session(connection, 1);
    if (!session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return false;
    auto login = session.Identify(test_client::Pascal(user), test_client::Pascal(""));
    if (!login || login->status != 0) return false;
    auto reply = session.Request(51);
    return reply && reply->status == 0;
}

// Polls FirstLogin from outside instead of reading the server's output, so the login time ends at
// the moment a client really got its answer. The child is collected on both ways out after a
// successful start: by ReapProcess when it ended early, by WaitProcess otherwise.
StartupRun RunServerOnce(const std::vector<std::string>& argv, const std::string& folder, uint16_t port,
                         const std::string& user) {
    StartupRun run;
    os::SpawnRequest request;
    request.argv = argv;
    request.workingFolder = folder;
    os::ChildProcess child;
    // Taken before the spawn, so that making the process is part of the measured time.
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
            // Tells a server that is still starting from one that has ended; without it a failed
            // start would be polled for the full 30 s. Once the child is reaped its pid must not
            // be signalled, hence the return before the kill below.
            if (os::ReapProcess(child.pid, &status)) {
                run.failure = "the server ended with status " + std::to_string(status) + " before a login";
                return run;
            }
            // The pause sets how fine the measurement is: a server that becomes ready just after a
            // failed try is noticed about 1 ms later, plus the length of the next try.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Also reached when the 30 s ran out; the server is then stopped like any other, and the
    // failure is set afterwards.
    run.loginMs = MillisecondsSince(start);
    const Clock::time_point stop = Clock::now();
    ::kill(child.pid, SIGTERM);
    os::WaitProcess(child.pid, &status);
    run.exitMs = MillisecondsSince(stop);
    // The missing login is reported before the exit status: the status is looked at just for a run
    // that answered, so it can't hide the first cause.
    if (!answered) run.failure = "no login answered within 30 s";
    if (answered && status != 0) run.failure = "the server ended with status " + std::to_string(status);
    return run;
}

// The server started with its output read: the lines it wrote so far.
struct WatchedServer {
    os::ChildProcess child;
    std::string output;
    Clock::time_point start;

    // The output is piped because ReadSome and WaitForLine work on it. The start time is kept in
    // the struct, so later waits count from before the spawn and not from their own call.
    bool Start(const std::vector<std::string>& argv, const std::string& folder) {
        os::SpawnRequest request;
        request.argv = argv;
        request.workingFolder = folder;
        request.pipeOutput = true;
        start = Clock::now();
        return os::SpawnProcess(request, &child) == 0;
    }
    // Reads what came; false once both streams ended.
    bool ReadSome(int32_t waitMs) {
        os::WaitPipes(child.output, child.error, -1, waitMs);
        bool open = false;
        for (int32_t* fd : {&child.output, &child.error}) {
            // Closed by an earlier call; the other stream may still be open.
            if (*fd < 0) continue;
            char buffer[4096];
            size_t done = 0;
            const int32_t result = os::ReadPipe(*fd, buffer, sizeof buffer, &done);
            if (result == 0 && done == 0) os::ClosePipe(fd);
            output.append(buffer, done);
            open = open || *fd >= 0;
        }
        return open;
    }
    // Milliseconds from the start to the line holding text; -1 when the
    // output ended first or 30 s passed.
    double WaitForLine(const std::string& text) {
        while (output.find(text) == std::string::npos) {
            if (MillisecondsSince(start) > 30000 || !ReadSome(5)) return -1;
        }
        return MillisecondsSince(start);
    }
    // Milliseconds from SIGTERM to the exit, and its status.
    double Stop(int32_t* status) {
        const Clock::time_point stop = Clock::now();
        ::kill(child.pid, SIGTERM);
        os::WaitProcess(child.pid, status);
        const double ms = MillisecondsSince(stop);
        os::ClosePipe(&child.output);
        os::ClosePipe(&child.error);
        return ms;
    }
};

struct Settings {
    std::vector<std::string> argv;
    std::string folder;
    uint16_t port = 19813;
    std::string user;
};

// Fills argv with the program first and then the arguments; false, with the benchmark marked as
// skipped, when the program or the folder is not set.
bool ReadSettings(benchmark::State& state, Settings* s) {
    const std::string program = Environment("Q7_SERVER", "");
    s->folder = Environment("Q7_SERVER_DATA", "");
    if (program.empty() || s->folder.empty()) {
        state.SkipWithError("set Q7_SERVER and Q7_SERVER_DATA (bench/startup-vs-postgres.sh does)");
        return false;
    }
    s->argv = {program};
    std::istringstream words(Environment("Q7_SERVER_ARGS", ""));
    // Splits at white space with no regard to quotes: "-a  b" gives two arguments, and one
    // argument can't hold a space.
    for (std::string word; words >> word;) s->argv.push_back(word);
    s->port = uint16_t(std::atoi(Environment("Q7_SERVER_PORT", "19813").c_str()));
    s->user = Environment("Q7_LOGIN_USER", "bench");
    return true;
}

// Takes a copy, since it sorts and the caller's values keep their order. For 3, 1, 2 the result is
// values[1] = 2; for 4, 1, 3, 2 it is the mean of the middle two, (2 + 3) / 2 = 2.5; for no values
// it is 0.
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

    // Outside the timed loop, so that the making of the database enters neither the counters nor
    // the iteration times.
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
        // Manual time is given in seconds: a login after 120 ms and an exit after 30 ms make 0.15.
        state.SetIterationTime((run.loginMs + run.exitMs) / 1000);
    }
    state.counters["login_median_ms"] = Median(logins);
    state.counters["login_worst_ms"] = *std::max_element(logins.begin(), logins.end());
    state.counters["exit_median_ms"] = Median(exits);
    state.counters["exit_worst_ms"] = *std::max_element(exits.begin(), exits.end());
}
BENCHMARK(BM_ServerStartToLoginAndExit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void Report(benchmark::State& state, const char* name, const std::vector<double>& values) {
    // The worst value is read through max_element, which has nothing to point at in an empty list.
    if (values.empty()) return;
    state.counters[std::string(name) + "_median_ms"] = Median(values);
    state.counters[std::string(name) + "_worst_ms"] = *std::max_element(values.begin(), values.end());
}

// The first iteration goes twice through the inner loop, so 20 iterations make 21 starts.
void BM_ServerStartToReadyAndExit(benchmark::State& state) {
    Settings s;
    if (!ReadSettings(state, &s)) return;
    std::vector<double> readies, exits;
    bool first = true;
    for (auto _ : state) {
        // The first run makes the database and is not counted.
        for (;;) {
            // A new object for each start: output left from an earlier run would already hold
            // "ready:" and end the wait at once.
            WatchedServer server;
            if (!server.Start(s.argv, s.folder)) return state.SkipWithError("the server could not be started");
            const double ready = server.WaitForLine("ready:");
            int32_t status = 0;
            // Stopped before the result is judged, so that a server that never wrote its line is
            // ended too.
            const double exit = server.Stop(&status);
            if (ready < 0 || status != 0) return state.SkipWithError(("no clean run: " + server.output).c_str());
            if (first) {
                first = false;
                continue;
            }
            readies.push_back(ready);
            exits.push_back(exit);
            state.SetIterationTime((ready + exit) / 1000);
            break;
        }
    }
    Report(state, "ready", readies);
    Report(state, "exit", exits);
}
BENCHMARK(BM_ServerStartToReadyAndExit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Logged in and left connected.
struct IdleClient {
    explicit IdleClient(uint16_t port, const std::string& user) : connection(port, 5000), session(connection, 1) {
        ok = connection.ok && session.Open() && session.ReadAdmission() == std::optional<int16_t>(-1);
        if (!ok) return;
        const auto login = session.Identify(test_client::Pascal(user), test_client::Pascal(""));
        ok = login && login->status == 0;
    }
    // The session is built on the connection, so the connection must stay declared first: members
    // are made in this order and destroyed in reverse.
    test_client::TransportConnection connection;
    test_client::ClientSession session;
    bool ok = false;
};

// Milliseconds from start until a connection to port is greeted; -1 after 30 s.
double GreetedWithin(uint16_t port, Clock::time_point start) {
    while (MillisecondsSince(start) < 30000) {
        test_client::TransportConnection probe(port, 2000);
        if (probe.ok) return MillisecondsSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

void BM_ServerRestartUnderTwentyClientsToListening(benchmark::State& state) {
    Settings s;
    if (!ReadSettings(state, &s)) return;
    std::vector<double> listening, readies;
    for (auto _ : state) {
        {
            WatchedServer before;
            if (!before.Start(s.argv, s.folder) || before.WaitForLine("ready:") < 0)
                return state.SkipWithError(("no first server: " + before.output).c_str());
            std::vector<std::unique_ptr<IdleClient>> clients;
            for (int i = 0; i < 20; ++i) {
                clients.push_back(std::make_unique<IdleClient>(s.port, s.user));
                if (!clients.back()->ok) return state.SkipWithError("a client could not log in");
            }
            int32_t status = 0;
            before.Stop(&status);
            if (status != 0) return state.SkipWithError(("the stop failed: " + before.output).c_str());
        }
        WatchedServer after;
        if (!after.Start(s.argv, s.folder)) return state.SkipWithError("the server could not be started again");
        const double greeted = GreetedWithin(s.port, after.start);
        // Looked for after the greeting, so the ready time is never below the greeted time, even
        // if the line was written earlier.
        const double ready = after.WaitForLine("ready:");
        int32_t status = 0;
        after.Stop(&status);
        if (greeted < 0 || ready < 0)
            return state.SkipWithError(("the restart never listened: " + after.output).c_str());
        listening.push_back(greeted);
        readies.push_back(ready);
        state.SetIterationTime(greeted / 1000);
    }
    Report(state, "listening", listening);
    Report(state, "ready", readies);
}
BENCHMARK(BM_ServerRestartUnderTwentyClientsToListening)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ServerSecondStartRefusedToExit(benchmark::State& state) {
    Settings s;
    if (!ReadSettings(state, &s)) return;
    // One server holds the folder through all iterations; each second start uses the same
    // arguments and folder and has to end by itself.
    WatchedServer running;
    if (!running.Start(s.argv, s.folder) || running.WaitForLine("ready:") < 0)
        return state.SkipWithError(("no first server: " + running.output).c_str());
    std::vector<double> refusals;
    for (auto _ : state) {
        WatchedServer second;
        if (!second.Start(s.argv, s.folder)) return state.SkipWithError("the second start could not be made");
        int32_t status = 0;
        os::WaitProcess(second.child.pid, &status);
        // Taken at the exit, before the output is read, so that the reading isn't measured.
        const double ms = MillisecondsSince(second.start);
        // Reads until both streams ended, which also closes them; the message is searched for in
        // the complete output.
        while (second.ReadSome(0)) {
        }
        // A refusal needs both signs: a status of 0 or some other error message means that the
        // time measured something else.
        if (status == 0 || second.output.find("already running") == std::string::npos)
            return state.SkipWithError(("the second start was not refused: " + second.output).c_str());
        refusals.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    int32_t status = 0;
    running.Stop(&status);
    Report(state, "refused", refusals);
}
BENCHMARK(BM_ServerSecondStartRefusedToExit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
