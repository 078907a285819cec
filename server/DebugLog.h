// The debug log: "Q7DebugLog.txt" beside the open structure, one line for
// each method, command, trigger, web call, plug-in call and engine call of
// a plug-in while logging is on, so that an application's developer reads afterwards what
// ran in which order, nested how, and how long after logging began. The
// switch is database parameter 34; the interpreter (methods, the error
// method, triggers), the command dispatcher, the web server, the package
// calls and the engine-call executor write through the trace functions,
// each of which asks the gate first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolbox/objects/VObject.h"

namespace shell {

inline constexpr int16_t kDebugLogParameter = 34;
inline constexpr char kDebugLogName[] = "Q7DebugLog.txt";

// The owner of the file: created on first need, kept until the program ends.
//
// A line that begins something (a method, a command, a trigger, a call) is
// in the file when its trace call returns, so that a command that hangs, a
// kill nothing can catch or a crash still leaves it there. What ends an
// entry (its "." or its "end_" line) waits in memory for the next line's
// write instead of taking a write of its own; a watcher thread writes it
// when no line follows soon (kEndsWait), a fatal signal's handler when the
// program crashes first, and a stop or the program's end in any case. The
// file's bytes are the same either way.
class VDebugLogger : public VObject {
public:
    VDebugLogger() = default;
    ~VDebugLogger() override;
    VDebugLogger(const VDebugLogger&) = delete;
    VDebugLogger& operator=(const VDebugLogger&) = delete;

    bool IsOpen() const { return fFd >= 0; }
    int Descriptor() const { return fFd; }
    // Opens the file beside the structure (emptied on the run's first
    // opening, appended to after an empty line later) and writes the
    // start-up line, left open.
    void Open(const std::string& folder, bool again, uint32_t startTick);
    void Close();
    // A new line: elapsed milliseconds, the process, and for tab entries a
    // tab and the call chain's depth. A line still open is ended first, and
    // reaches the file with the new line's beginning.
    void BeginLine(bool plain);
    // Ends the line; an entry's end may wait for the next line's write.
    void CloseLine(bool endOfEntry = false);
    // A command's line, "cmd: " + its name, whole in the file on return:
    // made in place in the buffer.
    void CommandLine(int16_t command);
    // The open line gets its "." and ends (an entry's end, waiting for the
    // next line's write); nothing when no line is open.
    void EndOpenLine();
    // An open line gets "." and ends; otherwise a plain line "end_" + name.
    void EndEntry(const char* endName);
    void Write(std::string_view text);
    // Everything made so far goes to the file now.
    void Flush();
    // The ends waiting in memory go to the file.
    void FlushWaitingEnds();
    // What is made and not yet written, by write(2) alone: for a fatal
    // signal's handler.
    void WriteMadeBytesNow() noexcept;

private:
    static constexpr size_t kBufferBytes = 8192;
    // The most a line's beginning takes: its line end, three numbers and
    // their marks.
    static constexpr size_t kHeadBytes = 64;
    void WriteAll(const char* data, size_t size) noexcept;
    // Room for that many bytes at the buffer's end (what is made goes to
    // the file first when they would not fit); at most kBufferBytes.
    char* Room(size_t bytes);
    void FlushForRoom();
    char* MakeHead(char* at, bool plain);

    // What a line's beginning shows after its line end; depth -1 when no
    // depth is shown.
    struct HeadKey {
        int32_t elapsed = 0;
        uint32_t process = 0;
        int32_t depth = -1;
        bool plain = true;
        bool operator==(const HeadKey&) const = default;
    };
    // The text of the last beginning made, made again only when what it
    // shows changes: most lines share their millisecond, process and depth
    // with the line before.
    static constexpr size_t kHeadTextBytes = kHeadBytes - 2;
    static size_t MakeHeadText(char* at, const HeadKey& key);
    // What the next line's beginning shows, its time read now.
    HeadKey CurrentHeadKey(bool plain);
    // The kept beginning's text made again when the key differs from its own.
    void KeepHeadText(const HeadKey& key);
    void MakeHeadTextAgain(const HeadKey& key);
    // A command line whose name the index lacks, by the engine's own look-up.
    void UnindexedCommandLine(int16_t command);
    // The command's "cmd: " + name, kept for the next line of the same
    // command while the name index lasts (most lines name the command
    // before them); false when the index has no name for it.
    bool NameCommand(int16_t command);
    bool NameNewCommand(int16_t command);
    // The kept line made again from the kept beginning and command texts.
    void JoinLineText();
    // The millisecond tick for a line's time (see LineClock); the clock's
    // own reading.
    uint32_t LineTick();
    uint32_t ReadLineClock();
    static constexpr std::string_view kCommandMark = "cmd: ";
    static constexpr size_t kCommandTextBytes = kCommandMark.size() + 255;
    // A kept command line this long or shorter is copied in one move of
    // this size.
    static constexpr size_t kShortLineBytes = 64;

    // What a line of the same command as the line before reads and writes
    // comes first, in two cache lines, then the kept line and the buffer:
    // after each line's write the kernel has evicted most of them.
    int fFd = -1;
    int16_t fNamedCommand = 0;
    bool fEndsWaiting = false;
    bool fHeadMade = false;
    // Where the next write goes.
    int64_t fOffset = 0;
    size_t fUsed = 0;
    HeadKey fHeadKey;
    uint32_t fNamesGeneration = 0;
    // The last command line after its line end, the kept beginning's text
    // and the command's text joined: most command lines repeat the one
    // before. Made again when either part is (fLineStale).
    bool fLineStale = true;
    size_t fLineSize = 0;
    // The clock's last reading for a line: its millisecond and the
    // processor's time-stamp counter just before it, and the count before
    // which that millisecond surely goes on (0: none known); the counter's
    // nanoseconds a count at most (0 until measured), measured from the
    // first reading after the opening.
    uint32_t fReadTick = 0;
    uint64_t fReadCounter = 0;
    uint64_t fTickEndCounter = 0;
    char fLineText[kHeadTextBytes + kCommandTextBytes] = {};
    char fBuffer[kBufferBytes];
    // The counter's rate (see the clock's reading above).
    bool fCounterUsable = false;
    uint64_t fFirstCounter = 0;
    uint64_t fFirstNanoseconds = 0;
    double fMostNanosecondsPerCount = 0;
    size_t fHeadSize = 0;
    char fHeadText[kHeadTextBytes] = {};
    size_t fCommandTextSize = 0;
    char fCommandText[kCommandTextBytes] = {};
    std::string fPath;
};

// How long an entry's end may wait in memory for the next line.
inline constexpr std::chrono::milliseconds kEndsWait{10};

void DebugLogSetLevel(uint32_t level);
void DebugLogStop();
bool DebugLogIsOn();
// Whether the trace functions write now (opening the file when needed).
bool DebugLogEnsureOpen();
// The ends waiting in memory are written: for an exit that skips the
// program's own end.
void DebugLogWriteWaiting();

void TraceMethodBegin(int16_t method);
void TraceMethodEnd(int16_t method);
void TraceOnErrCallBegin();
void TraceOnErrCallEnd();
void TraceCommandBegin(int16_t command);
void TraceCommandEnd(int16_t command);
void TraceTriggerBegin(int16_t table, uint8_t event);
void TraceTriggerEnd();
// A request's URL served, and the web connection and web authentication
// methods run for it; the URL's bytes are written, at most 4 KB of them.
void TraceWebUrlBegin(const std::string& url);
void TraceWebUrlEnd();
void TraceWebConnectionBegin(const std::string& url);
void TraceWebConnectionEnd();
void TraceWebAuthenticationBegin(const std::string& url);
void TraceWebAuthenticationEnd();
void TracePackageCall(int16_t package, int32_t selector, void* params);
void TraceEngineCallBegin(int16_t selector);
void TraceEngineCallEnd();

// The log's switch is installed; its trace calls (the interpreter's, the
// dispatcher's, the engine calls', the package calls' and the web
// server's) are then set whenever the log is on, and only then.
bool DebugLogInstalled();
void InstallDebugLog();
void ResetDebugLog();

}  // namespace shell
