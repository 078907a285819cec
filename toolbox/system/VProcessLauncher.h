// Runs an external program with its standard streams on pipes, for the
// language's command that launches programs. The program and its arguments
// go to the child as separate words, never through a shell; output and
// error are drained together so that a child filling either pipe never
// stalls, and every child is reaped. While it waits the launcher yields to
// the engine's scheduler between short polls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

class VString;

class VProcessLauncher : public VObject {
public:
    // Bytes written to the child's input in one go.
    static constexpr int32_t kInputChunk = 8192;

    VProcessLauncher();
    ~VProcessLauncher() override;
    VProcessLauncher(const VProcessLauncher&) = delete;
    VProcessLauncher& operator=(const VProcessLauncher&) = delete;

    // The command: the program, optionally followed by words of its own
    // (separated by spaces or tabs; double quotes keep spaces inside a word,
    // \" is a quote). Null clears it.
    void SetCommand(const VString* command);
    // The same for a Mac Roman C string.
    void SetCommand(const char* command);
    // One more word for the child, kept whole (spaces included).
    void AddArgument(const VString& argument);
    void AddArgument(const char* argument);
    void SetWorkingFolder(const VString& folder);
    // The same as a path of the file system.
    void SetWorkingFolderPath(std::string path) { fWorkingPath = std::move(path); }
    // Variables for the child: ours, with each given name set to its value
    // (a given name replaces ours). Nothing unless both lists exist, have
    // the same count and it is not 0. Sorts the names, the values with them.
    void BuildEnvironment(LangTextArray* names, LangTextArray* values);

    // The child's words as they stand (the program first, a path holding
    // a '/'), in place of a command.
    void SetWords(std::vector<std::string> words);
    // The child's whole environment ("NAME=value" entries), nothing of ours.
    void SetEnvironmentEntries(std::vector<std::string> entries);
    // The child leads a process group of its own.
    void SetNewProcessGroup(bool on) { fNewProcessGroup = on; }

    void SetRedirectInput(bool on) { fRedirectInput = on; }
    void SetRedirectOutput(bool on) { fRedirectOutput = on; }
    void SetHideWindow(bool on) { fHideWindow = on; }
    bool GetRedirectInput() const { return fRedirectInput; }
    bool GetRedirectOutput() const { return fRedirectOutput; }
    bool GetHideWindow() const { return fHideWindow; }

    // 0 when the child was started, 1 on any failure.
    int32_t Launch(int32_t ignored);
    // Writes the input once (in chunks of kInputChunk) and then closes it.
    void WriteInput(const void* data, int32_t size);
    void AfterInput() {}
    // Up to size bytes of the child's output (or error); -1 at its end or on
    // failure.
    int32_t ReadOutput(void* buffer, int32_t size);
    int32_t ReadErrors(void* buffer, int32_t size);
    int32_t GetError() const { return 0; }
    // After a launch: writes input as the child reads it while draining its
    // output and error together (errors kept up to errorLimit bytes), until
    // both end and the child is collected. False when seconds passed first:
    // the child's process group (or the child) is then killed.
    bool Exchange(std::string_view input, std::string* output, std::string* errors, size_t errorLimit,
                  int32_t seconds);
    // The child's process id: -1 before a launch and once it is collected.
    pid_t GetChildId() const { return fPid; }

    // The child's words as Launch gives them (program first).
    std::vector<std::string> GetArgumentWords() const;
    // (offset, length) of each write WriteInput makes for size bytes.
    static std::vector<std::pair<int32_t, int32_t>> InputChunks(int32_t size);

private:
    struct Stream {
        int32_t fd = -1;
        std::vector<uint8_t> pending;
        size_t taken = 0;
        bool ended = false;
    };

    // Moves what waits on the output and error pipes into their buffers;
    // waits first (briefly) when block is set.
    void Pump(bool block, int32_t writeFd);
    int32_t ReadStream(Stream& which, void* buffer, int32_t size);
    void CloseAll();
    void ReapIfDone();

    std::string fCommand;
    bool fHasCommand = false;
    bool fRedirectInput = true;
    bool fRedirectOutput = true;
    bool fHideWindow = false;
    VText fWorkingFolder;
    std::unique_ptr<LangTextArray> fArguments;
    std::vector<std::string> fEnvironment;
    bool fHasEnvironment = false;
    std::vector<std::string> fWords;
    std::string fWorkingPath;
    bool fNewProcessGroup = false;

    pid_t fPid = -1;
    int32_t fInput = -1;
    Stream fOutput;
    Stream fErrors;
};
