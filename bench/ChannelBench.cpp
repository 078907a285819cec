// The channel's transfers as methods run them in an engine process, beside
// the system's own write(2) of the same chunks in a C loop: 100 MB in texts
// of 32,000 characters (the longest text) sent with 103 to a document and
// to a pseudo-terminal that a thread drains; and the processor time (user
// and system) of a receive that waits 10 s on an idle port, against the
// 10 s of the wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMethods.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/misc/ValueOperators.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "server/CommandBodies.h"
#include "server/SerialPorts.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace channel_bench {
namespace {

using namespace lang;

// Measures sends made by interpreted methods against plain write loops with the same chunks and
// counts, and the processor time of a receive that has nothing to read. Session brings up the
// interpreter with a serial port on a pseudo-terminal, RunInProcess runs a method in an engine
// process, and SetText gives that process the text to send. In the terminal benchmarks a Drain
// thread empties the other end, since a full terminal would block the writer.
constexpr int32_t kTextBytes = 32000;
// The smallest count that reaches 100 MiB (104,857,600 bytes): 3,276 sends would give only
// 104,832,000.
constexpr int32_t kSends = 3277;  // 104,864,000 bytes
constexpr int64_t kBytes = int64_t(kTextBytes) * kSends;

using Method = bench_support::BenchMethod;

// The rounds poll for events, as the server's do: a process waiting on a
// descriptor is woken by the scheduler's epoll, never by a busy loop here.
void RunInProcess(std::function<void()> work) { bench_support::RunInBenchProcess(std::move(work), 1 << 20, true); }

// The language with the command bodies and the serial functions, a port 1
// on a pseudo-terminal.
struct Session {
    Session() : ini("Q7_INI_DIR", folder.Path().c_str()) {
        // The settings file must exist before InstallSerialPorts runs below, as it ties port 1 to
        // the name of this pseudo-terminal.
        WriteWholeFile(folder.Join("Q7.INI"), "[Q7_Server]\nserial port 1=" + line.Name() + "\n");
        InitScheduler();
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        InstallProcessVariableHooks();
        StartInterpreter();
        forms::InstallValueOperators();
        shell::InstallCommandBodies();
        shell::InstallSerialPorts();
    }
    // The serial ports are reset while the scheduler's tables and process records still exist.
    ~Session() {
        shell::ResetSerialPorts();
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
    // The order of these members matters: ini is initialized from folder.Path(), so folder must
    // come first, and it is also destroyed after ini.
    TempFolder folder{"channel-bench"};
    ScopedEnvironment ini;
    PseudoTerminal line;
};

// Stores a text of the given length, all 'x', in a process variable, so it has to run inside the
// process whose method reads it. The length field has 16 bits, which 32,000 fits.
void SetText(const char* name, int32_t length) {
    const Handle h = mac::NewHandle(length);
    std::memset(mac::HandleData(h), 'x', size_t(length));
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    v.SetU16(kOffTextLength, uint16_t(length));
    v.SetHandleAt(kOffTextHandle, h);
    // The name is passed with its length in front: "vText" becomes a 5 and then five letters. The
    // buffer leaves room for 31 characters.
    uint8_t pname[32] = {uint8_t(std::strlen(name))};
    std::memcpy(pname + 1, name, pname[0]);
    SetVariable(kScopeProcess, pname, &v, 0);
}

// Reads the near end as fast as it fills; counts the bytes.
class Drain {
public:
    explicit Drain(int fd) : fThread([this, fd] {
        std::vector<char> buffer(1 << 16);
        while (!fStop) {
            pollfd p{fd, POLLIN, 0};
            // The 10 ms limit lets the thread notice fStop even when no data arrives.
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) fBytes += n;
        }
    }) {}
    ~Drain() {
        // Must be set before the join, which would otherwise wait for a thread that never ends.
        fStop = true;
        fThread.join();
    }
    // Compares with the total since the Drain was made, so callers pass a running sum and not the
    // size of one pass.
    void WaitFor(int64_t bytes) const {
        while (fBytes < bytes) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    int64_t Bytes() const { return fBytes; }

private:
    // The flag and the counter are declared before the thread because members are initialized in
    // that order and the thread uses both at once. They are atomic because two threads share them.
    std::atomic<bool> fStop{false};
    std::atomic<int64_t> fBytes{0};
    std::thread fThread;
};

void BM_SendPacketToDocument(benchmark::State& state) {
    Session session;
    const std::string path = session.folder.Join("sent.txt");
    Method method({"vDoc:=Create document(\"" + path + "\")", "For ($i;1;" + std::to_string(kSends) + ")",
                   "Send packet(vDoc;vText)", "End for", "Close document(vDoc)"});
    for (auto _ : state) {
        RunInProcess([&] {
            // The variable can only be set inside the process, so the clock is paused here to keep
            // building the text out of the result.
            state.PauseTiming();
            SetText("vText", kTextBytes);
            state.ResumeTiming();
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        });
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
// Rates use wall-clock time, because time spent waiting on the disk is not processor time.
BENCHMARK(BM_SendPacketToDocument)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteLoopToDocument(benchmark::State& state) {
    TempFolder folder("channel-bench");
    const std::string path = folder.Join("written.txt");
    const std::vector<char> chunk(kTextBytes, 'x');
    for (auto _ : state) {
        // O_TRUNC makes every pass write the file from empty again.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (int32_t i = 0; i < kSends; ++i)
            if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_WriteLoopToDocument)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendPacketToTerminal(benchmark::State& state) {
    Session session;
    // Declared after session and so destroyed before it: the thread has stopped reading by the
    // time the pseudo-terminal goes.
    const Drain drain(session.line.Near());
    // The sum reaches the method as decimal text: 10 + 3072 + 16384 gives "19466".
    Method method({"Set channel(1;" + std::to_string(10 + 0xC00 + 0x4000) + ")",
                   "For ($i;1;" + std::to_string(kSends) + ")", "Send packet(vText)", "End for", "Set channel(11)"});
    int64_t expected = 0;
    for (auto _ : state) {
        // Drain never resets its count, so the target grows with each pass: 104,864,000, then
        // 209,728,000.
        expected += kBytes;
        RunInProcess([&] {
            state.PauseTiming();
            SetText("vText", kTextBytes);
            state.ResumeTiming();
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        });
        // Waiting inside the timed loop ends a pass only when the other end has read every byte,
        // not when the last send returns. The write loop below waits in the same way.
        drain.WaitFor(expected);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_SendPacketToTerminal)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteLoopToTerminal(benchmark::State& state) {
    PseudoTerminal line;
    const Drain drain(line.Near());
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the benchmark.
    const int fd = ::open(line.Name().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const std::vector<char> chunk(kTextBytes, 'x');
    int64_t expected = 0;
    for (auto _ : state) {
        expected += kBytes;
        for (int32_t i = 0; i < kSends; ++i)
            for (size_t done = 0; done < chunk.size();) {
                // A terminal may take only part of a chunk: if 4,096 of 32,000 bytes go through,
                // the next write starts at byte 4,096 with 27,904 left.
                const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
                if (n <= 0) {
                    state.SkipWithError("write failed");
                    break;
                }
                done += size_t(n);
            }
        drain.WaitFor(expected);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_WriteLoopToTerminal)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// RUSAGE_SELF adds up all threads of the program, so work done by any helper thread during the
// wait counts too.
double ProcessorSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_IdleReceiveWaitsTenSeconds(benchmark::State& state) {
    Session session;
    Method method({"Set channel(1;" + std::to_string(10 + 0xC00 + 0x4000) + ")", "Set timeout(10)",
                   "Receive packet(vT;3)"});
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpu = ProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        RunInProcess([&] {
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            // Nothing is sent to the port, so an error left by the wait is cleared and not
            // reported as a failure.
            ClearPendingRuntimeError();
        });
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        busy += ProcessorSeconds() - cpu;
    }
    // For example, 0.05 s of processor time over a 10 s wait gives 0.5.
    state.counters["cpu_percent"] = 100.0 * busy / wall;
    state.counters["wait_seconds"] = wall / double(state.iterations());
}
// One pass is enough, as each takes the full length of the wait.
BENCHMARK(BM_IdleReceiveWaitsTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace channel_bench
