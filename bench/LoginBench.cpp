// A login (name, password, token made current) at the default Argon2id cost,
// beside libsodium's crypto_pwhash_str_verify alone, its limit; and the
// longest pause a looping engine process sees while the login's check runs
// on the worker thread.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "database/security/PasswordHashes.h"
#include "database/security/SecurityManager.h"
#include "database/security/SecurityStart.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/EngineStart.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/parser/LanguageStart.h"
#include "tests/support/TempFolder.h"

namespace {

// The first byte is the length, 14, and the characters follow it. The literal is split after the
// length because a hex escape takes in every hex digit that follows, and the text's first letter
// is one.
const uint8_t kLoginBenchPassword[] =
    "\x0E"
    "correct-horse!";
const uint8_t kLoginBenchName[] =
    "\x05"
    "Admin";

// The hash is made once before the loop, so only the verification is timed. The text starts one
// byte in, past the length byte, and that byte is passed as the length.
void BM_PasswordVerifyAlone(benchmark::State& state) {
    if (sodium_init() < 0) return state.SkipWithError("libsodium");
    char hash[crypto_pwhash_STRBYTES];
    const char* text = reinterpret_cast<const char*>(kLoginBenchPassword + 1);
    // The string made here carries its own salt and cost limits, which is why the verification
    // below is given none.
    if (crypto_pwhash_str(hash, text, kLoginBenchPassword[0], crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return state.SkipWithError("hash");
    for (auto _ : state) benchmark::DoNotOptimize(crypto_pwhash_str_verify(hash, text, kLoginBenchPassword[0]));
}
BENCHMARK(BM_PasswordVerifyAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

using LoginBenchClock = std::chrono::steady_clock;
// The process entry functions take no arguments, so these globals carry the stop request in and
// the results out.
bool gLoginBenchStop = false;
bool gLoginBenchDone = false;
bool gLoginBenchOk = false;
LoginBenchClock::duration gLoginBenchLongestPause{};

// Each turn measures the time since the turn before, so everything that ran in between counts as a
// pause. Turns at 0, 2 and 9 ms give gaps of 2 and 7, and 7 is kept.
void LoginBenchLooper() {
    auto last = LoginBenchClock::now();
    while (!gLoginBenchStop) {
        const auto now = LoginBenchClock::now();
        gLoginBenchLongestPause = std::max(gLoginBenchLongestPause, now - last);
        last = now;
        YieldAbsolute();
    }
    EndCurrentProcess();
}

// The whole login as one engine process. The token reference is released whether or not the token
// became current, and the logout leaves the next iteration to start logged out.
void LoginBenchLogin() {
    VSecurityToken* token = VSecurityManager::GetTokenByName(kLoginBenchName, kLoginBenchPassword, false);
    gLoginBenchOk = token != nullptr && VSecurityManager::SetCurrentToken(token);
    if (token) token->Release();
    VSecurityManager::Logout();
    // Set after the result and the logout, since LoginOnce stops driving the scheduler and reads
    // the result as soon as it sees this flag.
    gLoginBenchDone = true;
    EndCurrentProcess();
}

// The engine with a structure of one user, "Admin", whose password is
// hashed at the default cost; put back by the destructor.
class LoginBenchDatabase {
public:
    LoginBenchDatabase() {
        StartEngine();
        lang::StartLanguage();
        StartSecurity();
        const int16_t structure = PseudoCreateResFileAt(fFolder.Join("Bench.4DB").c_str(), 0x42415335, 0x51373E36);
        PseudoUseResFile(structure);
        std::vector<uint8_t> body(6 + kUserRecordSize);
        const int16_t words[3] = {int16_t(kPasswordDataMarker), 1, 0};
        std::memcpy(body.data(), words, 6);
        const UserRecord admin = NewUserRecord(kLoginBenchName);
        std::memcpy(body.data() + 6, &admin, kUserRecordSize);
        const std::string& key = PasswordScrambleKey();
        // The whole body, its three leading words included, is XORed with the key repeated over
        // its length. The same pass would turn it back.
        for (size_t i = 0; i < body.size(); ++i) body[i] ^= uint8_t(key[i % key.size()]);
        WriteResourceBytes(kPasswordResourceType, 0, body.data(), int32_t(body.size()), true);
        // The password is set only if the provider was installed; either failure leaves the
        // database not ready.
        fReady = VSecurityManager::InstallProvider(false) == 0 && SetUserPassword(1, kLoginBenchPassword);
    }
    ~LoginBenchDatabase() {
        // The reverse of the order in which the constructor started them.
        ResetSecurity();
        lang::ResetLanguage();
        ResetEngine();
    }
    bool Ready() const { return fReady; }

    // One login in a process of its own, the scheduler driven to its end.
    static bool LoginOnce() {
        static const uint8_t name[] =
            "\x05"
            "Login";
        // Cleared before the launch: a flag left from the login before would end the wait at once.
        gLoginBenchDone = gLoginBenchOk = false;
        LaunchProcess(LoginBenchLogin, 1, 65536, name, false, kOrdinaryProcessKind);
        while (!gLoginBenchDone) RunSchedulerRound(true);
        return gLoginBenchOk;
    }

private:
    // Made before the constructor's body and removed after the destructor's, so the folder is
    // there for as long as the engine runs.
    TempFolder fFolder{"loginbench"};
    bool fReady = false;
};

void BM_Login(benchmark::State& state) {
    LoginBenchDatabase database;
    if (!database.Ready()) return state.SkipWithError("set-up");
    for (auto _ : state)
        if (!LoginBenchDatabase::LoginOnce()) return state.SkipWithError("login refused");
}
// Real time, because the password check runs on a worker thread, whose work the main thread's
// processor time would leave out.
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a process that loops (yielding at each turn) meanwhile.
void BM_LoginBesideALoopingProcess(benchmark::State& state) {
    LoginBenchDatabase database;
    if (!database.Ready()) return state.SkipWithError("set-up");
    static const uint8_t name[] =
        "\x04"
        "Loop";
    // A run before this one left the flag true, and the looper would end on its first turn.
    gLoginBenchStop = false;
    LaunchProcess(LoginBenchLooper, 1, 65536, name, false, kOrdinaryProcessKind);
    for (int i = 0; i < 10; ++i) RunSchedulerRound(true);
    // The rounds above let the looper start; the pauses they caused are thrown away here.
    gLoginBenchLongestPause = {};
    for (auto _ : state)
        if (!LoginBenchDatabase::LoginOnce()) return state.SkipWithError("login refused");
    state.counters["longest_pause_ms"] = std::chrono::duration<double, std::milli>(gLoginBenchLongestPause).count();
    state.counters["slice_ms"] = 1000.0 / 60;
    // The looper must see the flag and end in the rounds that follow, before the database's
    // destructor resets the engine.
    gLoginBenchStop = true;
    for (int i = 0; i < 10; ++i) RunSchedulerRound(true);
}
BENCHMARK(BM_LoginBesideALoopingProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The check alone on a thread of its own each time, as the login runs it.
void BM_PasswordVerifyOnAThread(benchmark::State& state) {
    if (sodium_init() < 0) return state.SkipWithError("libsodium");
    char hash[crypto_pwhash_STRBYTES];
    const char* text = reinterpret_cast<const char*>(kLoginBenchPassword + 1);
    if (crypto_pwhash_str(hash, text, kLoginBenchPassword[0], crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return state.SkipWithError("hash");
    for (auto _ : state) {
        // Making and joining the thread is inside the timing, so the difference from
        // BM_PasswordVerifyAlone is what the thread costs.
        std::thread worker(
            [&] { benchmark::DoNotOptimize(crypto_pwhash_str_verify(hash, text, kLoginBenchPassword[0])); });
        worker.join();
    }
}
BENCHMARK(BM_PasswordVerifyOnAThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
