// The printer commands over the printer kit (see Printers.h and
// PrinterKit.h). A slot's queue keeps its save options itself: the folder,
// the formats with their colour depths, the document name, the multi-page
// switch, the resolution and the paper; the backend reads them from the
// queue for every job.
#include "plugins/papyrel/Printers.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/papyrel/Formats.h"
#include "plugins/papyrel/PrinterKit.h"
#include "plugins/papyrel/Settings.h"
#include "plugins/papyrel/backend/WrittenFormats.h"
#include "plugins/support/PluginTypes.h"

namespace papyrel {

namespace {

enum PrinterCommandNumber : int32_t {
    kGetDocFormats = 6,
    kSetDocFormats = 7,
    kInstall = 8,
    kUninstall = 9,
    kLock = 32,
    kLockedStatus = 33,
    kSelect = 35,
    kDeselect = 36,
    kGetMultiPage = 38,
    kSetMultiPage = 39,
    kStartMerge = 41,
    kEndMerge = 42,
    kGetType = 43,
    kJobsInQueue = 44,
};

constexpr int32_t kMinResolution = 50, kMaxResolution = 1600, kDefaultResolution = 300;
constexpr int32_t kTypeThree = 3, kTypeFour = 4;
constexpr int16_t kDefaultFormat = 10;
constexpr size_t kMaxName = 120;
constexpr const char* kLockFile = "TollanPYR.lock";

bool IsWritableFormat(int32_t identifier) {
    for (const int32_t id : q7pyr::kWrittenFormats)
        if (id == identifier) return true;
    return false;
}

// ---- the lock password -----------------------------------------------------------------

bool IsPassword(const std::string& p) {
    if (p.size() != 9) return false;
    for (size_t i = 0; i < 9; ++i)
        if (i < 3 ? (p[i] < 'A' || p[i] > 'Z') : (p[i] < '0' || p[i] > '9')) return false;
    return true;
}

// Three capital letters and six digits, made once per installation and kept
// 0600 beside the plug-in's settings in the print root; never logged.
std::string LockPassword() {
    const std::optional<std::string>& root = State().rootDirectory;
    if (!root || root->empty()) return {};
    const std::string path = NormalisedFolder(*root) + kLockFile;
    if (path == kLockFile) return {};
    std::string password;
    if (const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
        char buffer[16] = {};
        const ssize_t n = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        password.assign(buffer, n > 0 ? size_t(n) : 0);
        return IsPassword(password) ? password : std::string();
    }
    uint8_t random[9];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    for (size_t i = 0; i < 9; ++i) password.push_back(i < 3 ? char('A' + random[i] % 26) : char('0' + random[i] % 10));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool written = write(fd, password.data(), password.size()) == ssize_t(password.size());
    close(fd);
    return written ? password : std::string();
}

// ---- the lock ----------------------------------------------------------------------

// The lock needs the installation's password: without it, neither locking
// nor unlocking is done.
bool GetOEMPrinterLockState(const std::string& name) { return Kit().Locked(name).value_or(false); }

bool SetOEMPrinterLockState(const std::string& name, bool locked, bool* changed) {
    *changed = false;
    const std::optional<bool> now = Kit().Locked(name);
    if (!now) return false;
    if (*now == locked) return true;
    if (LockPassword().empty()) return false;
    *changed = true;
    return Kit().SetLocked(name, locked);
}

bool Unlock(const std::string& name, bool* changed) { return SetOEMPrinterLockState(name, false, changed); }

void Relock(const std::string& name, bool changed) {
    bool again = false;
    if (changed) SetOEMPrinterLockState(name, true, &again);
}

// ---- format entries ------------------------------------------------------------------

struct FormatEntry {
    int32_t identifier = kDefaultFormat;
    int32_t bitsPerPixel = 0;
};

int32_t TagValue(const std::string& text, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t start = text.find(open);
    if (start == std::string::npos) return 0;
    const size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) return 0;
    return std::atoi(text.substr(start + open.size(), end - start - open.size()).c_str());
}

bool IsIntegerArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

int32_t NumberIn(const PA_Variable& v, int32_t at) {
    return PA_GetVariableKind(v) == q7plugin::eVK_ArrayInteger ? PA_GetIntegerInArray(v, at)
                                                               : PA_GetLongintInArray(v, at);
}

std::string TextIn(const PA_Variable& v, int32_t at) {
    if (PA_GetVariableKind(v) == q7plugin::eVK_ArrayString) {
        char buffer[256] = {};
        PA_GetStringInArray(v, at, buffer);
        return buffer;
    }
    std::vector<char> buffer(size_t(INT16_MAX) + 2, '\0');
    const int32_t n = PA_GetTextInArray(v, at, buffer.data());
    return n > 0 ? std::string(buffer.data(), strnlen(buffer.data(), size_t(n))) : std::string();
}

std::vector<FormatEntry> BuildOEMPrinterFormatEntries(const PA_Variable& formats, const PA_Variable& depths) {
    const bool counts = IsIntegerArray(formats) && PA_GetArrayNbElements(formats) >= 1;
    const int32_t n = counts ? PA_GetArrayNbElements(formats) : 1;
    const int32_t kind = PA_GetVariableKind(depths);
    const bool numbers = kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
    const bool texts = kind == q7plugin::eVK_ArrayText || kind == q7plugin::eVK_ArrayString;
    const int32_t m = numbers || texts ? PA_GetArrayNbElements(depths) : 0;
    std::vector<FormatEntry> entries;
    for (int32_t i = 1; i <= n; ++i) {
        FormatEntry e;
        if (counts) {
            e.identifier = NumberIn(formats, i);
            if (m >= i) e.bitsPerPixel = numbers ? NumberIn(depths, i) : TagValue(TextIn(depths, i), "CSt_BPP");
        }
        entries.push_back(e);
    }
    return entries;
}

// A document name as a file name inside the slot's folder: separators and
// ".." are taken out; what is left must be a plain name.
std::string SafeDocumentName(const std::string& given, bool* refused) {
    *refused = false;
    std::string name;
    for (const char c : given)
        if (c != '/' && c != '\\') name.push_back(c);
    for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 2);
    for (const char c : name)
        if (uint8_t(c) < 0x20 || c == 0x7F) *refused = true;
    if (name.size() > kMaxName || (name.empty() && !given.empty())) *refused = true;
    return *refused ? std::string() : name;
}

std::string Joined(const std::vector<FormatEntry>& entries, bool depths) {
    std::string out;
    for (const FormatEntry& e : entries) {
        if (!out.empty()) out += ",";
        out += std::to_string(depths ? GetTPYRFileFormatBPP(GetTPYRDocumentTypeNumberFromTPYRFormatID_1(e.identifier),
                                                            e.identifier, e.bitsPerPixel)
                                     : e.identifier);
    }
    return out;
}

bool AnyMultiPage(const std::vector<FormatEntry>& entries) {
    for (const FormatEntry& e : entries)
        if (MultiPageFileIsAllowed_1(e.identifier)) return true;
    return false;
}

std::vector<int32_t> NumbersOf(const std::string& list) {
    std::vector<int32_t> numbers;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// The save options of a slot for these entries.
bool SaveOptions(int32_t index, const std::vector<FormatEntry>& entries, bool multiPage, const std::string& given,
                 std::map<std::string, std::string>* options) {
    if (entries.empty()) return false;
    for (const FormatEntry& e : entries)
        if (!IsWritableFormat(e.identifier)) return false;
    bool refused = false;
    const std::string name = SafeDocumentName(given, &refused);
    if (refused) return false;
    (*options)["folder"] = GetOEMPrinterDirectory(index);
    (*options)["formats"] = Joined(entries, false);
    (*options)["depths"] = Joined(entries, true);
    (*options)["name"] = name.empty() ? GetOEMPrinterRootName(index) + "Tmp" : name;
    (*options)["multipage"] = multiPage && AnyMultiPage(entries) ? "1" : "0";
    return true;
}

// ---- the commands ------------------------------------------------------------------------

struct Slot {
    int32_t index;
    std::string name;
};

Slot SlotOf(PA_PluginParameters params) {
    const int32_t index = PA_GetLongParameter(params, 1);
    return {index, GetOEMPrinterRootName(index)};
}

int32_t Lock(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    bool changed = false;
    return SetOEMPrinterLockState(s.name, PA_GetLongParameter(params, 2) == 1, &changed) ? 1 : 0;
}

int32_t LockedStatus(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    return Kit().Exists(s.name) && GetOEMPrinterLockState(s.name) ? 1 : 0;
}

int32_t PrinterType(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return -1;
    const std::optional<int32_t> type = Kit().Type(s.name);
    return type == kTypeThree ? 0 : type == kTypeFour ? 1 : -1;
}

int32_t JobsInQueue(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return -1;
    bool changed = false;
    if (!Unlock(s.name, &changed)) return -1;
    return Kit().JobCount(s.name).value_or(-1);
}

int32_t Install(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    bool folderTooLong = false, nameTooLong = false, setupTooLong = false;
    const std::string folder = TextParameter(params, 2, kMaxFolderLength, &folderTooLong);
    const std::string setup = TextParameter(params, 7, 255, &setupTooLong);
    const std::string name = TextParameter(params, 8, kMaxName, &nameTooLong);
    if (folderTooLong || nameTooLong || setupTooLong) return 0;
    const bool multiPage = PA_GetLongParameter(params, 4) == 1;
    const bool paper = PA_GetLongParameter(params, 5) == 1;
    int32_t resolution = PA_GetLongParameter(params, 6);
    if (resolution < kMinResolution || resolution > kMaxResolution) resolution = kDefaultResolution;
    const int32_t wanted = PA_GetLongParameter(params, 9) == 1 ? kTypeFour : kTypeThree;
    const bool reinstall = PA_GetLongParameter(params, 10) == 1;
    const bool lockAfter = PA_GetLongParameter(params, 11) == 1;

    bool installed = Kit().Exists(s.name);
    if (installed) {
        bool changed = false;
        bool step = Unlock(s.name, &changed);
        const std::optional<int32_t> type = Kit().Type(s.name);
        if (!type || *type != wanted || reinstall) {
            step = Kit().Uninstall(s.name);
            installed = false;
        }
        if (!step) return 0;
    }
    QueueSettings settings;
    settings.type = wanted;
    if (!installed && !Kit().Install(s.name, s.index, setup, settings)) return 0;
    const std::string chosen = folder.empty() ? State().defaultSaveDirectory : folder;
    if (chosen.empty() || !SetOEMPrinterDirectory(s.index, chosen)) return 0;
    std::map<std::string, std::string> options;
    options["resolution"] = std::to_string(resolution);
    options["paper"] = paper ? "1" : "0";
    const std::vector<FormatEntry> entries =
        BuildOEMPrinterFormatEntries(PA_GetVariableParameter(params, 3), PA_GetVariableParameter(params, 12));
    if (!SaveOptions(s.index, entries, multiPage, name, &options)) return 0;
    options["type"] = std::to_string(wanted);
    if (!Kit().SetOptions(s.name, options)) return 0;
    if (lockAfter) {
        bool changed = false;
        return SetOEMPrinterLockState(s.name, true, &changed) ? 1 : 0;
    }
    return 1;
}

int32_t Uninstall(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    return Kit().Exists(s.name) && Kit().Uninstall(s.name) ? 1 : 0;
}

int32_t Select(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    bool changed = false;
    if (!Unlock(s.name, &changed)) return 0;
    PluginState& st = State();
    const std::optional<std::string> current = Kit().DefaultPrinter();
    if (current && !current->empty()) {
        // A full memory forgets its oldest name.
        if (st.stackPosition + 1 >= kStackDepth) {
            for (size_t i = 1; i < size_t(kStackDepth); ++i) st.defaultPrinterStack[i - 1] = st.defaultPrinterStack[i];
            --st.stackPosition;
        }
        st.defaultPrinterStack[size_t(++st.stackPosition)] = *current;
    }
    return Kit().SetDefaultPrinter(s.name) ? 1 : 0;
}

int32_t Deselect(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    bool changed = false;
    if (!Unlock(s.name, &changed)) return 0;
    PluginState& st = State();
    const std::string current = Kit().DefaultPrinter().value_or("");
    int32_t answer = 0;
    if (current == s.name) {
        if (st.stackPosition >= 0) {
            answer = Kit().SetDefaultPrinter(st.defaultPrinterStack[size_t(st.stackPosition)]) ? 1 : 0;
            st.defaultPrinterStack[size_t(st.stackPosition--)].clear();
        } else {
            answer = Kit().SetDefaultPrinter("") ? 1 : 0;
        }
    } else {
        for (int16_t i = st.stackPosition; i >= 0; --i) {
            if (st.defaultPrinterStack[size_t(i)] != s.name) continue;
            for (int16_t j = i; j < st.stackPosition; ++j)
                st.defaultPrinterStack[size_t(j)] = st.defaultPrinterStack[size_t(j + 1)];
            st.defaultPrinterStack[size_t(st.stackPosition--)].clear();
        }
        answer = 1;
    }
    bool relocked = false;
    SetOEMPrinterLockState(s.name, true, &relocked);
    return answer;
}

int32_t GetMultiPage(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    const std::optional<QueueSettings> q = Kit().Settings(s.name);
    return q && q->options.count("multipage") && q->options.at("multipage") == "1" ? 1 : 0;
}

bool SetOEMPrinterMultiPgStatus(const std::string& name, bool on) {
    const std::optional<QueueSettings> q = Kit().Settings(name);
    if (!q) return false;
    bool any = false;
    for (const int32_t id : NumbersOf(q->options.count("formats") ? q->options.at("formats") : ""))
        any = any || MultiPageFileIsAllowed_1(id);
    if (!any) return true;
    return Kit().SetOptions(name, {{"multipage", on ? "1" : "0"}});
}

int32_t SetMultiPage(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    return SetOEMPrinterMultiPgStatus(s.name, PA_GetLongParameter(params, 2) == 1) ? 1 : 0;
}

// ---- merging jobs into one file -------------------------------------------------------

// The queue option the backend merges by: a fresh token per merge, so that
// a merge never goes on after the files of an earlier one.
constexpr const char* kMergeOption = "merge";
constexpr const char* kNoMerge = "0";

std::string NewMergeToken() {
    uint8_t random[8];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    std::string token;
    for (const uint8_t b : random) {
        token.push_back("0123456789abcdef"[b >> 4]);
        token.push_back("0123456789abcdef"[b & 15]);
    }
    return token;
}

// Start: the queue unlocked and its multi-page switch set; then, for a
// printer of type 3 only, the jobs until the end go into the files the
// first one writes. 1 when the merge is on.
bool StartOEMPrinterFileMerge(const std::string& name, bool multiPage) {
    bool changed = false;
    if (!Unlock(name, &changed)) return false;
    if (!SetOEMPrinterMultiPgStatus(name, multiPage)) return false;
    if (Kit().Type(name) != kTypeThree) return false;
    const std::string token = NewMergeToken();
    return !token.empty() && Kit().SetOptions(name, {{kMergeOption, token}});
}

// End: the queue unlocked, a type-3 printer's merge ended, the multi-page
// switch off, whose answer is the answer.
bool EndOEMPrinterFileMerge(const std::string& name) {
    bool changed = false;
    if (!Unlock(name, &changed)) return false;
    if (Kit().Type(name) == kTypeThree) Kit().SetOptions(name, {{kMergeOption, kNoMerge}});
    return SetOEMPrinterMultiPgStatus(name, false);
}

int32_t StartMerge(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    return StartOEMPrinterFileMerge(s.name, PA_GetLongParameter(params, 2) == 1) ? 1 : 0;
}

int32_t EndMerge(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    return EndOEMPrinterFileMerge(s.name) ? 1 : 0;
}

void SetWholeNumber(PA_Variable& array, int32_t at, int32_t value) {
    if (PA_GetVariableKind(array) == q7plugin::eVK_ArrayInteger)
        PA_SetIntegerInArray(array, at, int16_t(value));
    else
        PA_SetLongintInArray(array, at, value);
}

void GetDocFormats(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    PA_Variable formats = PA_GetVariableParameter(params, 2), depths = PA_GetVariableParameter(params, 3);
    std::string name;
    bool changed = false;
    if (Kit().Exists(s.name) && Unlock(s.name, &changed)) {
        if (const std::optional<QueueSettings> q = Kit().Settings(s.name)) {
            const auto option = [&](const char* key) { return q->options.count(key) ? q->options.at(key) : ""; };
            const std::vector<int32_t> ids = NumbersOf(option("formats")), bpp = NumbersOf(option("depths"));
            const auto n = int32_t(ids.size());
            if (IsIntegerArray(formats)) {
                PA_ResizeArray(&formats, n);
                for (int32_t i = 1; i <= n; ++i) SetWholeNumber(formats, i, ids[size_t(i - 1)]);
            }
            const int32_t kind = PA_GetVariableKind(depths);
            for (int32_t i = 1; i <= n && kind != q7plugin::eVK_Undefined; ++i) {
                if (i == 1) PA_ResizeArray(&depths, n);
                const int32_t type = GetTPYRDocumentTypeNumberFromTPYRFormatID_1(ids[size_t(i - 1)]);
                const int32_t depth = type == kRasterType && size_t(i) <= bpp.size() ? bpp[size_t(i - 1)] : 0;
                if (IsIntegerArray(depths)) {
                    SetWholeNumber(depths, i, depth);
                } else if (kind == q7plugin::eVK_ArrayText || kind == q7plugin::eVK_ArrayString) {
                    const std::string text = "<CSt_BPP>" + std::to_string(depth) + "</CSt_BPP>";
                    if (kind == q7plugin::eVK_ArrayText)
                        PA_SetTextInArray(depths, i, text.data(), int32_t(text.size()));
                    else
                        PA_SetStringInArray(depths, i, text.c_str());
                }
            }
            name = option("name");
        }
        Relock(s.name, changed);
    }
    PA_SetVariableParameter(params, 2, formats, 0);
    if (PA_GetVariableKind(depths) != q7plugin::eVK_Undefined) PA_SetVariableParameter(params, 3, depths, 0);
    PA_ReturnText(params, name.data(), int32_t(name.size()));
}

int32_t SetDocFormats(PA_PluginParameters params) {
    const Slot s = SlotOf(params);
    if (!Kit().Exists(s.name)) return 0;
    bool folderTooLong = false, nameTooLong = false;
    const std::string folder = TextParameter(params, 2, kMaxFolderLength, &folderTooLong);
    const std::string name = TextParameter(params, 5, kMaxName, &nameTooLong);
    if (folderTooLong || nameTooLong) return 0;
    bool changed = false;
    if (!Unlock(s.name, &changed)) return 0;
    int32_t answer = 0;
    if (!folder.empty() && !SetOEMPrinterDirectory(s.index, folder)) answer = -1;
    const PA_Variable formats = PA_GetVariableParameter(params, 3);
    const bool multiPage = PA_GetLongParameter(params, 4) == 1;
    std::map<std::string, std::string> options;
    if (answer == 0 && IsIntegerArray(formats) && PA_GetArrayNbElements(formats) > 0) {
        const std::vector<FormatEntry> entries =
            BuildOEMPrinterFormatEntries(formats, PA_GetVariableParameter(params, 6));
        answer = SaveOptions(s.index, entries, multiPage, name, &options) && Kit().SetOptions(s.name, options) ? 1 : 0;
    } else if (answer == 0 && !name.empty()) {
        bool refused = false;
        const std::string safe = SafeDocumentName(name, &refused);
        const std::optional<QueueSettings> q = Kit().Settings(s.name);
        if (!refused && q) {
            std::vector<FormatEntry> entries;
            for (const int32_t id : NumbersOf(q->options.count("formats") ? q->options.at("formats") : ""))
                entries.push_back({id, 0});
            options["folder"] = GetOEMPrinterDirectory(s.index);
            options["name"] = safe;
            options["multipage"] = multiPage && AnyMultiPage(entries) ? "1" : "0";
            answer = Kit().SetOptions(s.name, options) ? 1 : 0;
        }
    }
    Relock(s.name, changed);
    return answer == 1 ? 1 : 0;
}

// The answer of a printer command that cannot run.
void AnswerFailure(int32_t number, PA_PluginParameters params) {
    switch (number) {
        case kGetDocFormats: PA_ReturnText(params, "", 0); return;
        case kGetType:
        case kJobsInQueue: PA_ReturnLong(params, -1); return;
        default: PA_ReturnLong(params, 0); return;
    }
}

}  // namespace

void PrinterCommand(int32_t number, PA_PluginParameters params) {
    if (!IsSetUp()) {
        AnswerFailure(number, params);
        return;
    }
    switch (number) {
        case kGetDocFormats: GetDocFormats(params); return;
        case kSetDocFormats: PA_ReturnLong(params, SetDocFormats(params)); return;
        case kInstall: PA_ReturnLong(params, Install(params)); return;
        case kUninstall: PA_ReturnLong(params, Uninstall(params)); return;
        case kLock: PA_ReturnLong(params, Lock(params)); return;
        case kLockedStatus: PA_ReturnLong(params, LockedStatus(params)); return;
        case kSelect: PA_ReturnLong(params, Select(params)); return;
        case kDeselect: PA_ReturnLong(params, Deselect(params)); return;
        case kGetMultiPage: PA_ReturnLong(params, GetMultiPage(params)); return;
        case kSetMultiPage: PA_ReturnLong(params, SetMultiPage(params)); return;
        case kStartMerge: PA_ReturnLong(params, StartMerge(params)); return;
        case kEndMerge: PA_ReturnLong(params, EndMerge(params)); return;
        case kGetType: PA_ReturnLong(params, PrinterType(params)); return;
        case kJobsInQueue: PA_ReturnLong(params, JobsInQueue(params)); return;
        default: AnswerFailure(number, params); return;
    }
}

}  // namespace papyrel
