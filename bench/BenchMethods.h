// Methods of the benchmarks: lines of text parsed into a scanned line list
// the interpreter runs, and the work run inside one engine process under
// the scheduler, as the server runs a client's method.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/parser/CParser.h"
#include "platform/toolbox/Memory.h"

namespace bench_support {

inline lang::CodeHandle ParseMethodLine(const std::string& text) {
    std::u16string source(text.begin(), text.end());
    CParser parser(1);
    parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
    return parser.TakeCode();
}

inline std::vector<std::string> SplitMethodText(const std::string& text) {
    std::vector<std::string> split;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find('\n', start);
        split.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return split;
}

// A scanned line list (its count negated) owning its parsed lines.
struct BenchMethod {
    Handle lines = 0;
    int16_t count = 0;
    explicit BenchMethod(const std::vector<std::string>& text) {
        lines = mac::NewHandle(int32_t(text.size() * 4));
        for (size_t i = 0; i < text.size(); ++i) {
            const auto id = uint32_t(ParseMethodLine(text[i]));
            std::memcpy(mac::HandleData(lines) + i * 4, &id, 4);
        }
        count = int16_t(-int16_t(text.size()));
    }
    explicit BenchMethod(const std::string& text) : BenchMethod(SplitMethodText(text)) {}
    ~BenchMethod() {
        for (int16_t i = 0; i < -count; ++i) {
            uint32_t id;
            std::memcpy(&id, mac::HandleData(lines) + i * 4, 4);
            mac::DisposeHandle(Handle(id));
        }
        mac::DisposeHandle(lines);
    }
    BenchMethod(const BenchMethod&) = delete;
    BenchMethod& operator=(const BenchMethod&) = delete;
};

// The work in a new process of the given stack, the scheduler run until it
// ends; pollEvents asks each round to poll for events as the server does.
inline void RunInBenchProcess(std::function<void()> work, int32_t stackBytes, bool pollEvents) {
    static std::function<void()> current;
    static bool done = false;
    current = std::move(work);
    done = false;
    const uint8_t name[] = "\x05" "Bench";
    auto entry = [] {
        YieldAbsolute();
        current();
        done = true;
        EndCurrentProcess();
    };
    if (LaunchProcess(entry, 1, stackBytes, name, false, kOrdinaryProcessKind) == 0) return;
    while (!done) RunSchedulerRound(pollEvents);
}

}  // namespace bench_support
