// The users-and-groups list of a database of 10,000 users as a client reads
// it from the real server program (request code 74, every password area
// masked): on an open connection, and with the connection, login and close
// around it, as psql connects for each COPY. The database is made here
// (the first user, with full rights, has a password; the others none, so
// the opening hashes one password); Q7_SERVER and Q7_SERVER_DATA as for
// RecordRoundTripBench. bench/users-vs-postgres.sh runs it beside
// PostgreSQL's COPY of a 10,000-row table of the same shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ServedProgramBench.h"
#include "tests/support/ClientUserRequests.h"
#include "tests/support/PasswordSystem.h"
#include "tests/support/ServedClinic.h"

namespace user_list_bench {
namespace {

using namespace test_client;

constexpr int32_t kUsers = 10000;

struct ServedUsers {
    bench_support::ServedProgram program;
    std::string failure;
};

ServedUsers& Served() {
    static ServedUsers* served = [] {
        auto* s = new ServedUsers;
        const char* program = std::getenv("Q7_SERVER");
        const char* folder = std::getenv("Q7_SERVER_DATA");
        if (program == nullptr || folder == nullptr) {
            s->failure = "set Q7_SERVER and Q7_SERVER_DATA (bench/users-vs-postgres.sh does)";
            return s;
        }
        const std::string structure = served_clinic::MakeServedClinic(folder, "Users");
        std::vector<password_system::User> users = {{"Designer", "bench"}};
        for (int32_t i = 1; i < kUsers; ++i) users.push_back({"User " + std::to_string(i), ""});
        if (structure.empty() || !password_system::GivePasswordSystem(structure, users)) {
            s->failure = "the database could not be made";
        } else if (!s->program.Start(program, structure)) {
            s->failure = s->program.failure;
        }
        std::atexit([] { delete served; });
        return s;
    }();
    return *served;
}

// One 74; the users it listed, -1 when the answer is not a whole buffer.
int32_t ListUsers(LoggedInClient& c, size_t* bytes) {
    const auto r = c.Request(kUserListCode, RequestData().Word(0));
    if (!r || r->status != 0) return -1;
    *bytes = r->data.size();
    const auto lists = ReadUsersAndGroups(r->data);
    return lists && lists->end == r->data.size() ? int32_t(lists->users.size()) : -1;
}

void Report(benchmark::State& state, std::vector<double>& ms, size_t bytes) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["bytes"] = double(bytes);
}

void BM_UserList74(benchmark::State& state) {
    ServedUsers& served = Served();
    if (!served.failure.empty()) return state.SkipWithError(served.failure.c_str());
    LoggedInClient c(served.program.port, "Designer", "bench", 60000);
    if (!c.ok) return state.SkipWithError("no login");
    std::vector<double> ms;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (ListUsers(c, &bytes) != kUsers) return state.SkipWithError("not every user came");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    c.Request(1);
    Report(state, ms, bytes);
}
BENCHMARK(BM_UserList74)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_UserList74WithLogin(benchmark::State& state) {
    ServedUsers& served = Served();
    if (!served.failure.empty()) return state.SkipWithError(served.failure.c_str());
    std::vector<double> ms;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A user without a password, as psql's trust: the cost of a password
        // hash is the login's, not the list's.
        LoggedInClient c(served.program.port, "User 1", "", 60000);
        if (!c.ok || ListUsers(c, &bytes) != kUsers) return state.SkipWithError("no login or not every user came");
        c.Request(1);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, ms, bytes);
}
BENCHMARK(BM_UserList74WithLogin)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace user_list_bench
