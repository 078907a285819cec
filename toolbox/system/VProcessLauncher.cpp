// The external program launcher (see VProcessLauncher.h).
#include "toolbox/system/VProcessLauncher.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/os/Process.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

// Short enough that other engine processes run often while a child works.
constexpr int32_t kPollMs = 10;
// Taken from one pipe per pump, so that a chatty child cannot hold us.
constexpr size_t kPumpLimit = 1 << 20;

// Converts text for the child. A UTF-16 unit takes at most three bytes of UTF-8, so 3n+1 bytes are
// enough with the NUL, and the bound on n keeps that sum inside int32_t. Empty or oversized text
// gives an empty string.
std::string ToUtf8(const VString& s) {
    int32_t n = s.GetLength();
    if (n <= 0 || n > (0x7FFFFFF0 - 1) / 3) return {};
    std::string out(size_t(n) * 3 + 1, '\0');
    int32_t written = s.ToBlock(out.data(), 0, n * 3 + 1, kCharSetUTF8);
    out.resize(size_t(written > 0 ? written : 0));
    // A word handed to the child ends at its first NUL.
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
}

// Words of a command: spaces and tabs separate them except inside double
// quotes; \" stands for a quote.
std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from word's length so that "" yields an empty word. The command a "b c"
    // "" splits into a, b c and an empty word.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        // A backslash is special only before a quote; elsewhere it stays in the word.
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace

VProcessLauncher::VProcessLauncher() = default;

VProcessLauncher::~VProcessLauncher() {
    bool outputsDone = fOutput.ended && fErrors.ended;
    CloseAll();
    if (fPid > 0) {
        // A child that has closed its outputs is about to end: give it a
        // moment so that it is collected here rather than later.
        for (int32_t i = 0; outputsDone && i < 50 && !os::ReapProcess(fPid, nullptr); ++i) usleep(1000);
        os::AbandonProcess(fPid);
        fPid = -1;
    }
}

void VProcessLauncher::SetCommand(const VString* command) {
    fCommand.clear();
    fHasCommand = command != nullptr;
    if (command) fCommand = ToUtf8(*command);
}

void VProcessLauncher::SetCommand(const char* command) {
    fCommand.clear();
    fHasCommand = command != nullptr;
    if (!command) return;
    VText text;
    text.FromMacCString(command);
    fCommand = ToUtf8(text);
}

void VProcessLauncher::AddArgument(const VString& argument) {
    if (!fArguments) fArguments = NewLangTextArray();
    if (!fArguments) return;
    VText* copy = new VText(argument);
    if (copy) fArguments->AppendText(copy, false);
}

void VProcessLauncher::AddArgument(const char* argument) {
    if (!argument) return;
    VText text;
    text.FromMacCString(argument);
    AddArgument(text);
}

void VProcessLauncher::SetWorkingFolder(const VString& folder) { fWorkingFolder.CopyFrom(folder); }

void VProcessLauncher::BuildEnvironment(LangTextArray* names, LangTextArray* values) {
    fEnvironment.clear();
    fHasEnvironment = false;
    // The earlier environment is dropped before this check, so after a refused call Launch no
    // longer asks for a special one.
    if (!names || !values) return;
    int32_t count = names->GetCount();
    if (count == 0 || count != values->GetCount()) return;
    // The link makes the sort move the values along with their names, so index i still pairs them.
    names->Link(values);
    names->Sort(0);
    // The link must not outlive this call: the caller may delete either list.
    names->Link(nullptr);

    std::vector<std::string> overrides;
    for (int32_t i = 1; i <= count; ++i) {
        const VString* name = names->GetElementPointer(i);
        const VString* value = values->GetElementPointer(i);
        if (!name || !value) continue;
        std::string key = ToUtf8(*name);
        // A name holding '=' would set a different variable than asked.
        if (key.empty() || key.find('=') != std::string::npos) continue;
        std::string entry = key + "=" + ToUtf8(*value);
        bool replaced = false;
        for (std::string& earlier : overrides) {
            // Matching includes the '=', so A does not replace AB=1. Of repeated names the one
            // latest in the sorted lists wins.
            if (earlier.compare(0, key.size() + 1, key + "=") == 0) {
                earlier = entry;
                replaced = true;
            }
        }
        if (!replaced) overrides.push_back(std::move(entry));
    }
    fEnvironment = os::MergeEnvironment(overrides);
    fHasEnvironment = true;
}

void VProcessLauncher::SetWords(std::vector<std::string> words) {
    fWords = std::move(words);
    fHasCommand = !fWords.empty();
}

void VProcessLauncher::SetEnvironmentEntries(std::vector<std::string> entries) {
    fEnvironment = std::move(entries);
    fHasEnvironment = true;
}

std::vector<std::string> VProcessLauncher::GetArgumentWords() const {
    // Words from SetWords take precedence: the command and the added arguments are then left out.
    if (!fWords.empty()) return fWords;
    std::vector<std::string> words = SplitCommand(fCommand);
    // Without a program the arguments are not returned, or the first of them would be run as the
    // program.
    if (words.empty()) return words;
    int32_t n = fArguments ? fArguments->GetCount() : 0;
    for (int32_t i = 1; i <= n; ++i) {
        const VString* argument = fArguments->GetElementPointer(i);
        // A null element still becomes an empty word, so that the later arguments keep their
        // places.
        words.push_back(argument ? ToUtf8(*argument) : std::string());
    }
    return words;
}

int32_t VProcessLauncher::Launch(int32_t) {
    // A second launch lets go of the first child.
    CloseAll();
    if (fPid > 0) os::AbandonProcess(fPid);
    fPid = -1;
    // Fresh streams drop unread output of the former child. This must follow CloseAll, since it
    // also overwrites the descriptors.
    fOutput = Stream();
    fErrors = Stream();

    os::SpawnRequest request;
    request.argv = GetArgumentWords();
    if (!fHasCommand || request.argv.empty()) return 1;
    request.environment = fEnvironment;
    request.useEnvironment = fHasEnvironment;
    if (!fWorkingPath.empty()) {
        request.workingFolder = fWorkingPath;
    } else if (!fWorkingFolder.IsEmpty()) {
        request.workingFolder = ToUtf8(fWorkingFolder);
        // A folder was given but converts to nothing; the launch fails rather than start the child
        // somewhere else.
        if (request.workingFolder.empty()) return 1;
    }
    request.pipeInput = fRedirectInput;
    request.pipeOutput = fRedirectOutput;
    request.newProcessGroup = fNewProcessGroup;
    // No console windows here: hiding one needs nothing.

    os::ChildProcess child;
    if (os::SpawnProcess(request, &child) != 0) return 1;
    fPid = child.pid;
    fInput = child.input;
    fOutput.fd = child.output;
    fErrors.fd = child.error;
    // A stream without a pipe counts as ended, so that ReadStream answers -1 at once and Exchange
    // does not wait for it.
    fOutput.ended = fOutput.fd < 0;
    fErrors.ended = fErrors.fd < 0;
    return 0;
}

std::vector<std::pair<int32_t, int32_t>> VProcessLauncher::InputChunks(int32_t size) {
    std::vector<std::pair<int32_t, int32_t>> chunks;
    if (size <= 0) return chunks;
    if (size <= kInputChunk) {
        chunks.emplace_back(0, size);
        return chunks;
    }
    int32_t full = size / kInputChunk;
    for (int32_t i = 0; i < full; ++i) chunks.emplace_back(i * kInputChunk, kInputChunk);
    // 20000 bytes give (0, 8192), (8192, 8192) and (16384, 3616); 16384 bytes divide evenly and
    // get no tail, so no write has length 0.
    if (size % kInputChunk) chunks.emplace_back(full * kInputChunk, size % kInputChunk);
    return chunks;
}

void VProcessLauncher::WriteInput(const void* data, int32_t size) {
    EngineYield(-1);
    if (fInput < 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Bad arguments skip the writing but still reach the close below, so the child sees the end of
    // its input.
    bool failed = size < 0 || (size > 0 && !data);
    std::vector<std::pair<int32_t, int32_t>> chunks;
    if (!failed) chunks = InputChunks(size);
    for (const auto& [offset, length] : chunks) {
        size_t left = size_t(length);
        const uint8_t* p = bytes + offset;
        while (left > 0) {
            size_t done = 0;
            // A write may take part of the data; p and left advance by done before the error is
            // looked at, so nothing is sent twice.
            int32_t e = os::WritePipe(fInput, p, left, &done);
            p += done;
            left -= done;
            if (e == EAGAIN) {
                // The child is busy: keep its outputs moving while we wait,
                // or a child that answers before it reads would stall us both.
                Pump(true, fInput);
                EngineYield(-1);
            } else if (e != 0) {
                failed = true;
                break;
            }
        }
        if (failed) break;
        if (length == kInputChunk && size > kInputChunk) EngineYield(-1);
    }
    // Closing is what tells the child that its input is complete. A later WriteInput finds no pipe
    // and returns.
    os::ClosePipe(&fInput);
}

void VProcessLauncher::Pump(bool block, int32_t writeFd) {
    if (block) {
        os::WaitPipes(fOutput.ended ? -1 : fOutput.fd, fErrors.ended ? -1 : fErrors.fd, writeFd, kPollMs);
    }
    // Read straight into the buffers: a fiber's stack has no room for a big
    // scratch area.
    constexpr size_t kRead = 65536;
    // Both pipes are drained whichever one the caller wants, since a child blocked on a full error
    // pipe would stop writing output too.
    for (Stream* s : {&fOutput, &fErrors}) {
        size_t moved = 0;
        while (!s->ended && s->fd >= 0 && moved < kPumpLimit) {
            if (s->taken > 0 && s->taken == s->pending.size()) {
                s->pending.clear();
                s->taken = 0;
            }
            size_t had = s->pending.size();
            try {
                s->pending.resize(had + kRead);
            } catch (const std::bad_alloc&) {
                // No room for more: what the child still writes is lost.
                os::ClosePipe(&s->fd);
                s->ended = true;
                break;
            }
            size_t done = 0;
            int32_t e = os::ReadPipe(s->fd, s->pending.data() + had, kRead, &done);
            s->pending.resize(had + done);
            if (e == EAGAIN) break;
            // No error and no bytes means that the child's end is closed, unlike EAGAIN, where
            // more may follow.
            if (e != 0 || done == 0) {
                os::ClosePipe(&s->fd);
                s->ended = true;
                break;
            }
            moved += done;
        }
    }
}

int32_t VProcessLauncher::ReadStream(Stream& which, void* buffer, int32_t size) {
    EngineYield(-1);
    if (!buffer || size <= 0) return -1;
    for (;;) {
        // Buffered bytes go out first, so the end is reported only after what came before it was
        // read.
        size_t waiting = which.pending.size() - which.taken;
        if (waiting > 0) {
            size_t n = waiting < size_t(size) ? waiting : size_t(size);
            std::memcpy(buffer, which.pending.data() + which.taken, n);
            which.taken += n;
            if (which.taken == which.pending.size()) {
                which.pending.clear();
                which.taken = 0;
            } else if (which.taken > (1u << 20) && which.taken > which.pending.size() / 2) {
                // Drops the consumed front only when it exceeds 1 MiB and half the buffer, so
                // fewer bytes are moved than were consumed: with 2 MiB buffered and 1.25 MiB
                // taken, 0.75 MiB move.
                which.pending.erase(which.pending.begin(), which.pending.begin() + long(which.taken));
                which.taken = 0;
            }
            return int32_t(n);
        }
        if (which.ended || which.fd < 0) {
            which.ended = true;
            ReapIfDone();
            return -1;
        }
        Pump(false, -1);
        // Waits only when the first pump brought nothing for this stream, so ready data is
        // returned without a delay.
        if (which.pending.size() == which.taken && !which.ended) {
            Pump(true, -1);
            EngineYield(-1);
        }
    }
}

bool VProcessLauncher::Exchange(std::string_view input, std::string* output, std::string* errors, size_t errorLimit,
                                int32_t seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    size_t written = 0;
    // With nothing to send the pipe is closed at once, or a child reading to the end of its input
    // would hang.
    if (input.empty()) os::ClosePipe(&fInput);
    // Moves the waiting bytes to the caller and empties the buffer even when the limit cuts them:
    // with a limit of 100 and 90 kept, 30 waiting bytes add 10 and lose 20. A null target discards
    // them. Draining on past the limit keeps the child from blocking.
    auto take = [](Stream& s, std::string* into, size_t limit) {
        const size_t waiting = s.pending.size() - s.taken;
        if (into && into->size() < limit) {
            const size_t n = std::min(waiting, limit - into->size());
            into->append(reinterpret_cast<const char*>(s.pending.data() + s.taken), n);
        }
        s.pending.clear();
        s.taken = 0;
    };
    for (;;) {
        bool moved = false;
        while (fInput >= 0 && written < input.size()) {
            size_t done = 0;
            const int32_t e = os::WritePipe(fInput, input.data() + written, input.size() - written, &done);
            written += done;
            moved = moved || done > 0;
            if (e == EAGAIN) break;
            if (e != 0) {
                // The child stopped reading: what it wrote still counts.
                os::ClosePipe(&fInput);
                break;
            }
        }
        if (fInput >= 0 && written >= input.size()) os::ClosePipe(&fInput);
        const size_t had = fOutput.pending.size() + fErrors.pending.size();
        Pump(false, -1);
        moved = moved || fOutput.pending.size() + fErrors.pending.size() != had;
        take(fOutput, output, SIZE_MAX);
        take(fErrors, errors, errorLimit);
        if (fOutput.ended && fErrors.ended) {
            os::ClosePipe(&fInput);
            // Both outputs may end before the process does; until it can be collected the loop
            // goes on, under the same deadline.
            if (fPid <= 0 || os::ReapProcess(fPid, nullptr)) {
                fPid = -1;
                return true;
            }
        }
        // Checked after the transfer, so one round runs even with seconds at 0.
        if (std::chrono::steady_clock::now() >= deadline) {
            if (fPid > 0) {
                // fPid names a process group only when the child was launched to lead one.
                if (fNewProcessGroup) os::KillProcessGroup(fPid);
                ::kill(fPid, SIGKILL);
                os::AbandonProcess(fPid);
                fPid = -1;
            }
            CloseAll();
            return false;
        }
        if (!moved) {
            // Reached when a round moved nothing. Ended streams and a finished input are passed as
            // -1, so they cannot cut the wait short.
            os::WaitPipes(fOutput.ended ? -1 : fOutput.fd, fErrors.ended ? -1 : fErrors.fd,
                          written < input.size() ? fInput : -1, kPollMs);
            EngineYield(-1);
        }
    }
}

int32_t VProcessLauncher::ReadOutput(void* buffer, int32_t size) { return ReadStream(fOutput, buffer, size); }

int32_t VProcessLauncher::ReadErrors(void* buffer, int32_t size) { return ReadStream(fErrors, buffer, size); }

void VProcessLauncher::ReapIfDone() {
    // Both streams must have ended first. Clearing fPid matters because the system may reuse the
    // number once the child is collected, and a later kill would hit another process.
    if (fPid > 0 && fOutput.ended && fErrors.ended && os::ReapProcess(fPid, nullptr)) fPid = -1;
}

// Leaves the ended flags and the buffered bytes alone, so ReadStream can still hand out what was
// received.
void VProcessLauncher::CloseAll() {
    os::ClosePipe(&fInput);
    os::ClosePipe(&fOutput.fd);
    os::ClosePipe(&fErrors.fd);
}
