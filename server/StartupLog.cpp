// The start-up and error lines (see StartupLog.h).
#include "server/StartupLog.h"

#include <unistd.h>

#include <string>

namespace shell {

namespace {

const char* LevelWord(StartupLogLevel level) {
    switch (level) {
        case StartupLogLevel::kInfo: return "info";
        case StartupLogLevel::kNotice: return "notice";
        case StartupLogLevel::kWarning: return "warning";
        case StartupLogLevel::kError: return "error";
    }
    return "error";
}

// The same form as the event log's lines in the foreground.
void WriteToStderr(StartupLogLevel level, std::string_view line) {
    std::string text = "q7server: ";
    text.append(LevelWord(level)).append(": ");
    text.append(line);
    text.push_back('\n');
    // One write, so that lines of two copies never interleave.
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t r = ::write(STDERR_FILENO, text.data() + sent, text.size() - sent);
        if (r <= 0) return;
        sent += size_t(r);
    }
}

StartupLogSink& Sink() {
    static StartupLogSink sink = &WriteToStderr;
    return sink;
}

}  // namespace

void LogStartupLine(StartupLogLevel level, std::string_view line) { Sink()(level, line); }

void SetStartupLogSink(StartupLogSink sink) { Sink() = sink ? sink : &WriteToStderr; }

}  // namespace shell
