// The document commands as methods run them in an engine process, beside
// the system's own tools on the same files: a folder of 100,000 documents
// listed with the document-list command and each one's size and
// modification date read with the document commands, beside a C loop of
// readdir and stat; and a 1 GB document copied with the copy command
// (which makes its copy durable before putting it in place) beside cp, on
// a memory file system and on the disk, where cp is also timed with a sync
// of its copy.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "bench/BenchMethods.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/misc/ValueOperators.h"
#include "language/commands/ValueArguments.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "server/CommandBodies.h"
#include "tests/support/TempFolder.h"

namespace file_commands_bench {
namespace {

using namespace lang;

constexpr int32_t kDocuments = 100000;
constexpr int64_t kCopyBytes = int64_t(1) << 30;

using Method = bench_support::BenchMethod;

void RunInProcess(std::function<void()> work) { bench_support::RunInBenchProcess(std::move(work), 1 << 20, true); }

// The language with the command bodies.
struct Session {
    Session() {
        InitScheduler();
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        InstallProcessVariableHooks();
        StartInterpreter();
        forms::InstallValueOperators();
        shell::InstallCommandBodies();
    }
    ~Session() {
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
};

double NumberVariable(const char* name) {
    uint8_t pname[32] = {uint8_t(std::strlen(name))};
    std::memcpy(pname + 1, name, pname[0]);
    LangValue v = UndefinedValue();
    GetVariable(lang::kScopeProcess, pname, &v, 0);
    return ValueAsReal(v);
}

// The folder of documents, made once for the program's run.
const std::string& DocumentsFolder() {
    static const std::string folder = [] {
        std::string path = ScratchRoot() + "/q7-bench-documents-XXXXXX";
        if (!::mkdtemp(path.data())) return std::string();
        bench_support::RemoveFolderAtExit(path);
        for (int32_t i = 0; i < kDocuments; ++i) {
            const std::string name = path + "/patient-" + std::to_string(i) + ".txt";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return std::string();
            const std::string line = "record " + std::to_string(i) + "\n";
            if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
                ::close(fd);
                return std::string();
            }
            ::close(fd);
        }
        return path + "/";
    }();
    return folder;
}

// Range 3 is the whole walk; 0 to 2 stop after the list, after each
// document's path is made and after its size, to show what each costs.
void BM_DocumentListWithSizesAndDates(benchmark::State& state) {
    const std::string& folder = DocumentsFolder();
    if (folder.empty()) {
        state.SkipWithError("the documents could not be made");
        return;
    }
    Session session;
    std::vector<std::string> lines = {"vF:=\"" + folder + "\"", "Document list(vF;aD)", "vN:=Size of array(aD)", "For ($i;1;vN)"};
    if (state.range(0) >= 1) lines.push_back("vP:=vF+aD{$i}");
    if (state.range(0) >= 2) lines.push_back("vS:=Get document size(vP)");
    if (state.range(0) >= 3) lines.push_back("Get document properties(vP;vL;vH;vCD;vCT;vMD;vMT)");
    lines.push_back("End for");
    Method method(lines);
    for (auto _ : state) {
        RunInProcess([&] {
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0 || NumberVariable("vN") != kDocuments) state.SkipWithError("the method failed");
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDocuments);
}
BENCHMARK(BM_DocumentListWithSizesAndDates)->DenseRange(0,3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReaddirAndStat(benchmark::State& state) {
    const std::string& folder = DocumentsFolder();
    if (folder.empty()) {
        state.SkipWithError("the documents could not be made");
        return;
    }
    for (auto _ : state) {
        DIR* d = ::opendir(folder.c_str());
        int64_t documents = 0, bytes = 0, latest = 0;
        std::string path;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            path.assign(folder).append(e->d_name);
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            ++documents;
            bytes += st.st_size;
            latest = std::max<int64_t>(latest, st.st_mtim.tv_sec);
        }
        ::closedir(d);
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(latest);
        if (documents != kDocuments) state.SkipWithError("documents missing");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDocuments);
}
BENCHMARK(BM_ReaddirAndStat)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Range 0: the scratch root (the memory file system when it has room);
// 1: the disk (/var/tmp).
std::string CopyRoot(int64_t where) { return where == 0 ? ScratchRoot() : std::string("/var/tmp"); }

// A folder with a 1 GB document, removed at the end of the run.
std::string SourceFolder(int64_t where) {
    static std::string folders[2];
    std::string& folder = folders[where];
    if (!folder.empty()) return folder;
    std::string path = CopyRoot(where) + "/q7-bench-copy-XXXXXX";
    if (!::mkdtemp(path.data())) return std::string();
    bench_support::RemoveFolderAtExit(path);
    const int fd = ::open((path + "/source.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::string();
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 131 + 7);
    for (int64_t written = 0; written < kCopyBytes; written += int64_t(chunk.size()))
        if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) {
            ::close(fd);
            return std::string();
        }
    ::fsync(fd);
    ::close(fd);
    folder = path;
    return folder;
}

void BM_CopyDocument(benchmark::State& state) {
    const std::string folder = SourceFolder(state.range(0));
    if (folder.empty()) {
        state.SkipWithError("the document could not be made");
        return;
    }
    Session session;
    Method method({"Copy document(\"" + folder + "/source.bin\";\"" + folder + "/copy.bin\";*)", "vOK:=OK"});
    for (auto _ : state) {
        RunInProcess([&] {
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0 || NumberVariable("vOK") != 1) state.SkipWithError("the copy failed");
        });
        state.PauseTiming();
        ::unlink((folder + "/copy.bin").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyBytes);
}
BENCHMARK(BM_CopyDocument)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp, and on the disk cp with a sync of its copy (what the copy command
// also waits for).
void BM_Cp(benchmark::State& state) {
    const std::string folder = SourceFolder(state.range(0));
    if (folder.empty()) {
        state.SkipWithError("the document could not be made");
        return;
    }
    const bool sync = state.range(1) != 0;
    const std::string command = "cp '" + folder + "/source.bin' '" + folder + "/cp.bin'" +
                                (sync ? " && sync '" + folder + "/cp.bin'" : std::string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        ::unlink((folder + "/cp.bin").c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyBytes);
}
BENCHMARK(BM_Cp)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace file_commands_bench
