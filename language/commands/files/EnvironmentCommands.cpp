// The system environment commands (see EnvironmentCommands.h). None of
// them raises a run-time error: what the system cannot answer gives an
// empty text.
#include "language/commands/files/EnvironmentCommands.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>

#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "database/datafile/DataSegments.h"
#include "database/open/EngineFolders.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/PseudoResFile.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/files/FileCommandHooks.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/Paths.h"
#include "platform/os/SystemInfo.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VFolder.h"

namespace lang {

namespace {

// Replaced as a whole by SetFileCommandHooks. LogEventCommand tests its hook before the call, so
// an event without one is dropped silently.
FileCommandHooks gHooks;

constexpr int32_t kMostFolderText = 255;
// A message is passed on with a leading length byte, which can count no further than this.
constexpr int32_t kMostMessage = 255;
// The engine folder kinds of 485's selectors; -1 names none.
struct EngineFolderSelector {
    // Passed with create to GetEngineFolder; a negative kind is never passed on.
    int16_t kind;
    bool create;
};
// The index is the selector itself: 1 asks for kind 26 and lets it be created, 3 gives an empty
// path, and 4 and 5 name the same folder. The order of the entries must therefore stay as it is.
constexpr EngineFolderSelector kEngineFolderSelectors[] = {{5, false}, {26, true}, {24, true},
                                                           {-1, false}, {3, false}, {3, false}};
// The kinds of 487 that name a folder here.
constexpr int32_t kKindTemporary = 0;
constexpr int32_t kKindHome = 3;
constexpr int32_t kKindDocuments = 14;
constexpr int32_t kKindDesktop = 15;
constexpr int32_t kKindProgram = 16;
constexpr int32_t kWarningKind = 1;
constexpr int32_t kErrorKind = 2;

// HOME counts only when it is an absolute path; otherwise the account entry of the effective user
// is tried under the same rule. An empty text means that neither gave one.
std::string HomeFolderPath() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? std::string(entry->pw_dir) : std::string();
}

// An empty path is refused before the system is asked; a path that exists but is not a folder
// fails too.
bool IsFolder(const std::string& path) {
    os::PathInfo info;
    return !path.empty() && os::GetPathInfo(path.c_str(), &info) == 0 && info.kind == os::PathKind::kFolder;
}

// One of the user's folders as the desktop names them ("XDG_DESKTOP_DIR"
// in user-dirs.dirs, "$HOME/..." expanded), else home/fallback.
std::string UserDirectory(const char* key, const char* fallback) {
    const std::string home = HomeFolderPath();
    if (home.empty()) return {};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder. If the file
    // cannot be opened, the loop reads no line and the fallback is returned.
    const std::string file = (config && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    // The opening quote is part of the prefix, so a key matches only when it is followed directly
    // by = and a quoted value.
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        // The prefix is compared first, so back() is never called on an empty line.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // With the home folder /home/u, "$HOME/Desk" becomes "/home/u/Desk".
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // The first absolute value wins. A relative or empty one is passed over and the search
        // goes on.
        if (!value.empty() && value[0] == '/') return value;
    }
    return home + "/" + fallback;
}

// readlink writes no closing zero, so the text is built from the count it returns. A failure gives
// an empty text.
std::string ProgramFilePath() {
    char path[os::kPathMaxBytes + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string ProgramFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A path as a string or text result, cut to 255 characters.
void ReturnPath(const CommandCall& call, const std::string& path) {
    // The cut comes after the conversion, so the 255 are counted in the Mac text and not in the
    // bytes of the native path.
    ReturnTextResult(call, MacTextOfPath(path).substr(0, size_t(kMostFolderText)));
}

// The folder object is owned here and freed on return. No folder, no native path and an empty path
// all give an empty text, which the command reports as a false status.
std::string EngineFolderPath(int16_t kind, bool create) {
    const std::unique_ptr<VFolder> folder(GetEngineFolder(kind, create));
    char native[os::kPathMaxBytes + 1] = {};
    if (!folder || !folder->GetNativePath(native, sizeof native) || native[0] == 0) return {};
    return WithFinalSlash(native);
}

std::string StructureFilePath() {
    const CPseudoResFile* file = StructureFile();
    std::string path;
    if (!file || mac::GetPathFromToolboxSpec(file->GetFileSpec(), &path) != mac::noErr) return {};
    return path;
}

// Signed, so that it compares directly with segment numbers, which run from 1 up to this count.
int32_t SegmentCount() { return int32_t(TheDataFile().segments.size()); }

// The launch environments by process number, each with the serial of the
// process that made it, so that a later process of the number starts
// with none.
struct KeptEnvironment {
    // The process number alone cannot identify the owner because it is used again; this serial
    // tells one process from the next.
    uint32_t serial = 0;
    LaunchEnvironment pairs;
};
// One entry for each process number. LaunchEnvironmentCommand adds to it, TakeLaunchEnvironment
// removes it, and ResetLaunchEnvironments clears them all.
std::map<int16_t, KeptEnvironment>& Environments() {
    static std::map<int16_t, KeptEnvironment> environments;
    return environments;
}

// --- the commands

void MenuBarHeightCommand(CommandCall& call) { ReturnLongResult(call, mac::MenuBarHeight()); }
void TickCountCommand(CommandCall& call) { ReturnRealResult(call, double(mac::TickCount())); }

void MillisecondsCommand(CommandCall& call) {
    // CLOCK_BOOTTIME counts from the start of the system and includes time spent suspended;
    // setting the date does not move it.
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    const uint64_t ms = uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
    // Only the low 32 bits are kept and then read as signed: the result turns negative after
    // 2147483647 ms, about 24.8 days, and passes through 0 again after about 49.7 days. A
    // difference of two results has to allow for the wrap.
    ReturnLongResult(call, int32_t(uint32_t(ms)));
}

void MachineNameCommand(CommandCall& call) { ReturnPath(call, os::ComputerName()); }
void SystemUserCommand(CommandCall& call) { ReturnPath(call, os::UserName()); }

void EngineFolderCommand(CommandCall& call) {
    // Selector 0 stands when the argument is left out, which is the first entry of the table.
    int32_t selector = 0;
    GetOptionalLongParameter(call, 1, selector);
    std::string path;
    // The range test guards the table index. A selector outside it leaves the path empty, just as
    // an entry of -1 does, and the status is then false.
    if (selector >= 0 && selector < int32_t(std::size(kEngineFolderSelectors))) {
        const EngineFolderSelector& s = kEngineFolderSelectors[selector];
        if (s.kind >= 0) path = EngineFolderPath(s.kind, s.create);
    }
    ReturnPath(call, path);
    PublishStatus(!path.empty());
}

void TemporaryFolderCommand(CommandCall& call) { ReturnPath(call, WithFinalSlash(os::TemporaryFolder())); }

void SystemFolderCommand(CommandCall& call) {
    int32_t kind = 0;
    GetOptionalLongParameter(call, 1, kind);
    const std::string path = SystemFolderOfKind(kind);
    ReturnPath(call, path);
    PublishStatus(!path.empty());
}

// The result separates two failures: -1 when argument 1 gives no code, kErrUnknownSelector when it
// gives one.
void AttributeQueryCommand(CommandCall& call) {
    uint32_t selector = 0;
    // The layer answers no selector: the variable stays as it was.
    ReturnLongResult(call, CodeArgument(call, 1, &selector) ? kErrUnknownSelector : -1);
}

void StructureFileCommand(CommandCall& call) { ReturnPath(call, StructureFilePath()); }

void DataFileCommand(CommandCall& call) {
    // Without a number the data file itself (its first segment).
    int32_t segment = 1;
    GetOptionalLongParameter(call, 1, segment);
    // The range is tested before EntryPath is asked, so 0, a negative number or one past the last
    // segment gives an empty text.
    ReturnPath(call, segment >= 1 && segment <= SegmentCount() ? datafile::EntryPath(segment) : std::string());
}

void ApplicationFileCommand(CommandCall& call) { ReturnPath(call, ProgramFilePath()); }

void CompiledModeCommand(CommandCall& call) {
    if (!call.result) return;
    // The old value is cleared before the result takes its new kind.
    ClearValue(*call.result);
    SetValueToBoolean(*call.result, CompiledCodeLoaded());
}

// Passing the marker as argument 1 selects the long form of EngineVersionText.
void ApplicationVersionCommand(CommandCall& call) {
    ReturnTextResult(call, EngineVersionText(call.argumentCount >= 1 && IsMarkerArgument(call, 1)));
}

void ApplicationTypeCommand(CommandCall& call) { ReturnLongResult(call, kApplicationType); }

void SegmentListCommand(CommandCall& call) {
    const int32_t count = SegmentCount();
    // The array is built from zero elements and becomes the argument's value at the commit; if
    // preparing raises an error, nothing is appended or committed.
    PrepareTextArrayArgument(call, 1, 0);
    if (PendingRuntimeError() != 0) return;
    for (int32_t i = 1; i <= count; ++i) {
        // Room for a length byte and 255 characters, the form in which an element is appended.
        uint8_t path[256];
        PascalOfPath(datafile::EntryPath(i), path);
        AppendTextArrayArgumentElement(path);
    }
    CommitTextArrayArgument(call, 1);
}

void LogEventCommand(CommandCall& call) {
    uint8_t message[256] = {};
    // The limit given here keeps the size within the length byte and the copy within the 255 bytes
    // after it.
    const std::string text = TextArgument(call, 1, kMostMessage);
    message[0] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), message + 1);
    int32_t kind = 0;
    GetOptionalLongParameter(call, 2, kind);
    // Any kind other than warning or error, including the default 0, is reported as information.
    const uint32_t id = kind == kWarningKind ? kEventWarningId : kind == kErrorKind ? kEventErrorId : kEventInformationId;
    if (gHooks.reportEvent) gHooks.reportEvent(id, message);
}

// Keeps the pair for the calling process until TakeLaunchEnvironment collects it. Pairs are
// appended in call order and a repeated name is not merged, so both of its values stay in the
// list.
void LaunchEnvironmentCommand(CommandCall& call) {
    const LangValue* name = CommandArgument(call, 1);
    const LangValue* value = CommandArgument(call, 2);
    const taskuser* record = CurrentProcessRecord();
    // Only texts make a pair.
    if (!record || !name || !value || !IsTextKind(name->Kind()) || !IsTextKind(value->Kind())) return;
    KeptEnvironment& kept = Environments()[int16_t(record->processNumber)];
    // A different serial means that the entry belongs to an earlier process of this number. If
    // process 7 left pairs under serial 40, process 7 with serial 52 starts again from an empty
    // list.
    if (kept.serial != record->serial) kept = KeptEnvironment{record->serial, {}};
    kept.pairs.emplace_back(TextOfValue(*name), TextOfValue(*value));
}

// The path is asked for only while a log file is open; otherwise the text is empty and the status
// false.
void LogFilePathCommand(CommandCall& call) {
    const std::string path = backup::IsLogFileOpen() ? backup::GetLogFilePath() : std::string();
    ReturnPath(call, path);
    PublishStatus(!path.empty());
}

}  // namespace

void SetFileCommandHooks(const FileCommandHooks& hooks) { gHooks = hooks; }
const FileCommandHooks& GetFileCommandHooks() { return gHooks; }

std::string EngineVersionText(bool withStage) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Each step of 4 bits gives one hexadecimal digit, highest first. Starting at 28 gives all
    // eight digits, starting at 12 the low four: a value of 0x12345678 would read "12345678" or
    // "5678".
    const int first = withStage ? 28 : 12;
    for (int shift = first; shift >= 0; shift -= 4) text.push_back(kDigits[(kEngineVersion >> shift) & 0xF]);
    return text;
}

// The path is returned only if the folder exists at the moment of the call, so a desktop folder
// that was named but never made gives an empty text, as does a kind without a case.
std::string SystemFolderOfKind(int32_t kind) {
    std::string path;
    switch (kind) {
        case kKindTemporary: path = os::TemporaryFolder(); break;
        case kKindHome: path = HomeFolderPath(); break;
        case kKindDocuments: path = UserDirectory("XDG_DOCUMENTS_DIR", "Documents"); break;
        case kKindDesktop: path = UserDirectory("XDG_DESKTOP_DIR", "Desktop"); break;
        case kKindProgram: path = ProgramFolderOf(ProgramFilePath()); break;
        default: return {};
    }
    return IsFolder(path) ? WithFinalSlash(path) : std::string();
}

// Searches by serial, although the map is ordered by process number, because the caller knows only
// the serial. The pairs are handed over once: the entry is removed, and a second call for the same
// process gets an empty list.
LaunchEnvironment TakeLaunchEnvironment(uint32_t processSerial) {
    LaunchEnvironment pairs;
    for (auto it = Environments().begin(); it != Environments().end(); ++it) {
        if (it->second.serial != processSerial) continue;
        // The pairs must leave the entry before it is erased. The loop ends right after, since
        // erasing makes the iterator invalid.
        pairs.swap(it->second.pairs);
        Environments().erase(it);
        break;
    }
    return pairs;
}

// Drops the pairs of every process, including those not yet collected.
void ResetLaunchEnvironments() { Environments().clear(); }

std::span<const CommandBodyEntry> EnvironmentCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {440, MenuBarHeightCommand},   {458, TickCountCommand},        {459, MillisecondsCommand},
        {483, MachineNameCommand},     {484, SystemUserCommand},       {485, EngineFolderCommand},
        {486, TemporaryFolderCommand}, {487, SystemFolderCommand},     {488, AttributeQueryCommand},
        {489, StructureFileCommand},   {490, DataFileCommand},         {491, ApplicationFileCommand},
        {492, CompiledModeCommand},    {493, ApplicationVersionCommand}, {494, ApplicationTypeCommand},
        {527, SegmentListCommand},     {667, LogEventCommand},         {812, LaunchEnvironmentCommand},
        {928, LogFilePathCommand},
    };
    return kBodies;
}

}  // namespace lang
