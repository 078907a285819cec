// The external-program command (see LaunchCommands.h).
#include "language/commands/files/LaunchCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/process/ProcessRecords.h"
#include "language/commands/HandleArguments.h"
#include "language/commands/files/EnvironmentCommands.h"
#include "language/commands/files/FileArguments.h"
#include "language/values/CommandArguments.h"
#include "platform/toolbox/MacRoman.h"
#include "toolbox/strings/Utf8.h"
#include "toolbox/system/VProcessLauncher.h"

// Runs an external program for one command call. The command line is split into words, the first
// word is resolved to a program, and a launcher starts it with the server's variables, changed by
// any pairs waiting for the calling process. Input bytes are read before the start, and output and
// errors are collected only when the call has arguments to receive them. The waiting pairs are
// taken before any check, so a call that starts nothing still uses them up. Text from the language
// is MacRoman and becomes UTF-8 before it reaches the system.
extern char** environ;

namespace lang {

namespace {

// A launch waits as long as its child writes; the process yields meanwhile.
constexpr int32_t kNoDeadlineSeconds = 1 << 30;

// Each byte goes through uint8_t because a plain char may be negative above 127. Byte 0x8E, for
// example, becomes U+00E9 and takes two bytes, so the reserved size is only a lower bound.
std::string MacTextToUtf8(std::string_view mac) {
    std::string out;
    out.reserve(mac.size());
    for (const char c : mac) AppendUtf8(out, mac::MacRomanToUnicode(uint8_t(c)));
    return out;
}

// The regular-file test matters because a folder also passes X_OK when it can be searched.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The server's variables, each pair given setting its name (or adding it).
std::vector<std::string> ChildEnvironment(const LaunchEnvironment& pairs) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    for (const auto& [name, value] : pairs) {
        if (name.empty()) continue;
        // The "=" belongs to the key, so setting PATH removes "PATH=/bin" but leaves "PATH_INFO=x"
        // alone. Old entries go before the new one is added, so a name given twice ends with its
        // last value.
        const std::string key = MacTextToUtf8(name) + "=";
        std::erase_if(entries, [&key](const std::string& entry) { return entry.compare(0, key.size(), key) == 0; });
        entries.push_back(key + MacTextToUtf8(value));
    }
    return entries;
}

void LaunchProcessCommand(CommandCall& call) {
    PublishStatus(false);
    const taskuser* record = CurrentProcessRecord();
    // The options and variables serve this launch only, started or not.
    LaunchEnvironment pairs = record ? TakeLaunchEnvironment(record->serial) : LaunchEnvironment();
    // The status is already false here, so a call without a command line reports failure.
    if (call.argumentCount < 1) return;
    const std::string input = call.argumentCount >= 2 ? BlobOrTextBytes(call, 2) : std::string();
    std::string output, errors;
    bool started = false;
    VProcessLauncher launcher;
    std::optional<std::vector<std::string>> words = SplitCommandLine(TextArgument(call, 1));
    if (words && !words->empty()) {
        // Words are converted before the program is looked up. The lookup uses this process's own
        // PATH; a PATH among the pairs reaches only the child.
        for (std::string& word : *words) word = MacTextToUtf8(word);
        (*words)[0] = FindProgram((*words)[0], std::getenv("PATH"));
    }
    if (words && !words->empty() && !(*words)[0].empty()) {
        for (auto& [name, value] : pairs) {
            if (name == kOptionCurrentDirectory) {
                launcher.SetWorkingFolderPath(MacTextToUtf8(value));
                // Clearing the name turns the pair into one ChildEnvironment skips, so the option
                // is not passed on as a variable.
                name.clear();
            } else if (name == kOptionHideConsole) {
                // No console windows here: the option is taken and has no effect.
                launcher.SetHideWindow(SameLetters(value, "true"));
                name.clear();
            }
        }
        if (!pairs.empty()) launcher.SetEnvironmentEntries(ChildEnvironment(pairs));
        launcher.SetWords(std::move(*words));
        launcher.SetRedirectInput(call.argumentCount >= 2 && !input.empty());
        launcher.SetRedirectOutput(call.argumentCount >= 3);
        started = launcher.Launch(0) == 0;
        if (started && ((call.argumentCount >= 2 && !input.empty()) || call.argumentCount >= 3))
            launcher.Exchange(input, call.argumentCount >= 3 ? &output : nullptr,
                              call.argumentCount >= 4 ? &errors : nullptr, SIZE_MAX, kNoDeadlineSeconds);
    }
    // Both results are stored even when nothing started, and are then empty.
    if (call.argumentCount >= 3) StoreBlobOrTextBytes(call, 3, output);
    if (call.argumentCount >= 4) StoreBlobOrTextBytes(call, 4, errors);
    PublishStatus(started);
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i >= line.size()) return std::nullopt;
            // An escaped line end joins the lines.
            if (line[i] != '\n') word += line[i];
        } else if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return std::nullopt;
                if (line[i] == '"') break;
                // Inside double quotes a backslash escapes only these.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\"\\$`\n").find(line[i + 1]) != std::string_view::npos) {
                    // Any other backslash stays in the word: inside double quotes \$ gives $,
                    // while \t gives both characters.
                    ++i;
                    if (line[i] == '\n') continue;
                }
                word += line[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string FindProgram(const std::string& word, const char* searchPath) {
    if (word.empty()) return {};
    if (word.find('/') != std::string::npos) return word;
    const std::string_view path = searchPath ? searchPath : "/usr/bin:/bin";
    // The <= lets a closing colon count as one more empty entry: for "/bin:" the second turn
    // starts at 5, the path's size, and tries the current folder.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos) end = path.size();
        // An empty entry is the current folder, as the shell takes it.
        std::string folder(path.substr(start, end - start));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + word;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

std::span<const CommandBodyEntry> LaunchCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {kCommandLaunchProcess, LaunchProcessCommand},
    };
    return kBodies;
}

}  // namespace lang
