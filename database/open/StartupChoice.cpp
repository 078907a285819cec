// Choosing the database at start-up (see StartupChoice.h).
#include "database/open/StartupChoice.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "database/open/LifecycleHooks.h"
#include "database/open/NewDatabase.h"
#include "engine/core/ResourceValues.h"
#include "platform/toolbox/FileManager.h"

namespace openfolders {

namespace {

constexpr mac::ResType kClientStampType = mac::FourCharCode("Q7Q7");
constexpr int16_t kDialogNothing = 1, kDialogOpen = 2, kDialogCreate = 3;
constexpr std::string_view kOpenCommandHead = "[open(", kOpenCommandTail = ")]";

// One set of values for the whole process, reached through ChoiceStore and put back to these
// defaults by ResetStartupChoice.
struct ChoiceState {
    uint32_t calls = 0;
    // Empty means that no reopen request is waiting; pendingCreate has a meaning only beside a
    // path.
    std::string pendingPath;
    bool pendingCreate = false;
    std::string existingDataFile;
    bool updateClientResources = false;
    bool startupMethodRan = false;
    bool databaseMethodRunning = false;
};

ChoiceState& ChoiceStore() {
    static ChoiceState state;
    return state;
}

const LifecycleHooks& Hooks() { return GetLifecycleHooks(); }

// A missing hook counts as no database open, and in the next function as no dialogs allowed.
bool DatabaseOpen() { return Hooks().databaseOpen && Hooks().databaseOpen(); }
bool CanShowDialogs() { return Hooks().canShowDialogs && Hooks().canShowDialogs(); }
void CloseSplash() {
    if (Hooks().closeSplashWindow) Hooks().closeSplashWindow();
}

// The dot must lie after the last slash: "/x/Base.Q7B" gives ".q7b", while "/data.v2/base" gives
// an empty string. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool IsStructureKind(uint32_t kind) { return kind == kStructureType || kind == kOlderStructureType; }

// What one launch document makes of the answer: a database, a data file
// resolved to its structure, or nothing (the answer cleared for a data file
// without a usable structure; left alone for any other file).
void TakeLaunchDocument(const std::string& document, std::string* answer) {
    const uint32_t kind = DatabaseFileKind(document);
    if (IsStructureKind(kind) || kind == kBackupArchiveType) {
        *answer = document;
        return;
    }
    if (kind != kDataFileKind) return;
    std::string structure = document;
    if (FindStructureOfDataFile(&structure)) {
        *answer = structure;
        // The data file the user picked is remembered, because the answer now names only its
        // structure and the opening needs both.
        ChoiceStore().existingDataFile = document;
    } else {
        answer->clear();
    }
}

// Only the opening can set *quit; creating a database leaves it as it was.
void OpenOrCreate(const std::string& path, bool create, bool* quit) {
    if (create)
        CreateNewDatabase({}, true, path, 0);
    else
        OpenChosenDatabase(path, quit);
}

}  // namespace

// A stored file type wins over the extension, so a file named "x.qbk" whose stored type is
// kStructureType counts as a structure. The extension decides only when no type is stored or it is
// 0. Folders and missing files give 0, and the error_code overload keeps a file system error from
// throwing.
uint32_t DatabaseFileKind(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    uint32_t type = 0, creator = 0;
    bool stored = false;
    if (mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored) == mac::noErr && stored && type != 0)
        return type;
    const std::string ext = LowerExtension(path);
    if (ext == ".q7b") return kStructureType;
    if (ext == ".q7d") return kDataFileKind;
    if (ext == ".qbk") return kBackupArchiveType;
    return 0;
}

std::string PathOfOpenCommand(std::string_view text) {
    const size_t head = kOpenCommandHead.size(), tail = kOpenCommandTail.size();
    // Head and tail take 6 + 2 characters, so a text of 8 or fewer has no room for a path.
    // "[open(/a.q7b)]" has 14 characters and yields the 6 from offset 6, "/a.q7b".
    if (text.size() <= head + tail) return {};
    if (text.substr(0, head) != kOpenCommandHead || text.substr(text.size() - tail) != kOpenCommandTail) return {};
    return std::string(text.substr(head, text.size() - head - tail));
}

// *path is replaced only on success, so after false the caller still holds the data file's path.
bool FindStructureOfDataFile(std::string* path) {
    std::string structure;
    if (!Hooks().structureOfDataFile || !Hooks().structureOfDataFile(*path, &structure) || structure.empty())
        return false;
    if (!IsStructureKind(DatabaseFileKind(structure))) return false;
    *path = structure;
    return true;
}

// An open command, once delivered, takes precedence: the list of launch documents is not asked
// for, even if the text holds no path. In the list a later usable document replaces an earlier
// one, and a data file without a usable structure clears what was found before it.
bool GetLaunchDocument(std::string* path) {
    path->clear();
    if (Hooks().waitForLaunchRequest) Hooks().waitForLaunchRequest();
    std::string text;
    if (Hooks().openCommandText && Hooks().openCommandText(&text)) {
        const std::string commandPath = PathOfOpenCommand(text);
        if (!commandPath.empty()) TakeLaunchDocument(commandPath, path);
    } else if (Hooks().takeLaunchDocuments) {
        for (const std::string& document : Hooks().takeLaunchDocuments()) TakeLaunchDocument(document, path);
    }
    return !path->empty();
}

// A request is handed out once: taking it clears the path, so the next call gives false.
bool TakePendingReopenRequest(std::string* path, bool* create) {
    ChoiceState& s = ChoiceStore();
    if (s.pendingPath.empty()) return false;
    *path = s.pendingPath;
    *create = s.pendingCreate;
    s.pendingPath.clear();
    s.pendingCreate = false;
    return true;
}

bool ReopenRequestPending() { return !ChoiceStore().pendingPath.empty(); }

void SetPendingReopenRequest(const std::string& path, bool create) {
    ChoiceStore().pendingPath = path;
    ChoiceStore().pendingCreate = create;
}

const std::string& ExistingDataFileLocation() { return ChoiceStore().existingDataFile; }
void SetUpdateClientResourcesFlag(bool on) { ChoiceStore().updateClientResources = on; }
bool UpdateClientResourcesFlag() { return ChoiceStore().updateClientResources; }
uint32_t StartupChoiceCalls() { return ChoiceStore().calls; }
bool StartupMethodHasRun() { return ChoiceStore().startupMethodRan; }

int16_t StampClientResources() {
    Handle h = 0;
    uint32_t counter = 0;
    // The handle is a copy owned here and disposed after reading. A missing resource or one under
    // 4 bytes leaves the counter at 0, so the first stamp writes 1.
    if (GetResourceCopy(kClientStampType, 0, &h, true) == 0 && h != 0) {
        if (mac::GetHandleSize(h) >= 4) std::memcpy(&counter, mac::HandleData(h), 4);
        mac::DisposeHandle(h);
    }
    ++counter;
    return WriteResourceBytes(kClientStampType, 0, &counter, 4, true);
}

// The return value says nothing about success; callers ask DatabaseOpen afterwards. The client
// stamp is written only once a database is open, since it goes into that structure.
bool OpenChosenDatabase(const std::string& path, bool* quit) {
    if (Hooks().openDatabase) Hooks().openDatabase(path);
    if (ChoiceStore().updateClientResources && DatabaseOpen()) StampClientResources();
    if (DatabaseOpen() && Hooks().processHasToken && !Hooks().processHasToken()) *quit = true;
    return true;
}

// A single run of the dialog without opening anything. With false, *create is false too, but *path
// is whatever the dialog left in it.
bool ChooseDatabaseToOpen(std::string* path, bool* create, int32_t startPage) {
    *create = false;
    CloseSplash();
    if (!CanShowDialogs() || !Hooks().runOpenDatabaseDialog) return false;
    switch (Hooks().runOpenDatabaseDialog(0, startPage, path)) {
        case kDialogOpen: return true;
        case kDialogCreate: *create = true; return true;
        default: return false;
    }
}

bool ChooseDatabaseAtStartup() {
    ChoiceState& s = ChoiceStore();
    ++s.calls;
    std::string path;
    bool quit = false, create = false;
    if (Hooks().reportServiceRunning) Hooks().reportServiceRunning();
    // Only the first call looks at the launch document; later calls take a pending reopen request
    // instead. A request set before the first call therefore stays pending until the second.
    const bool named = s.calls == 1 ? GetLaunchDocument(&path) : TakePendingReopenRequest(&path, &create);
    if (named) {
        // A named database gets one attempt. If it does not open, the dialog is not shown and the
        // function answers false.
        OpenOrCreate(path, create, &quit);
    } else {
        if (Hooks().clearBackupDateTime) Hooks().clearBackupDateTime();
        // The dialog comes back after each failed opening or creation. The loop ends when a
        // database is open, when quitting is asked for, when the user chooses nothing, or when no
        // dialog can be shown.
        for (;;) {
            CloseSplash();
            if (!CanShowDialogs() || !Hooks().runOpenDatabaseDialog) break;
            // Emptied on each round, so a path that failed to open is not passed into the next
            // dialog.
            path.clear();
            const int16_t answer = Hooks().runOpenDatabaseDialog(0, 0, &path);
            if (answer == kDialogNothing || (answer != kDialogOpen && answer != kDialogCreate)) break;
            OpenOrCreate(path, answer == kDialogCreate, &quit);
            if (DatabaseOpen() || quit) break;
        }
    }
    const bool open = DatabaseOpen();
    if (open && Hooks().setBackupStartFlag) Hooks().setBackupStartFlag();
    // A database that opened without a login sets quit, so the answer is false although the
    // database is open.
    return open && !quit;
}

int16_t RunServerStartupMethod() {
    ChoiceState& s = ChoiceStore();
    if (Hooks().runStartupMethod) {
        s.databaseMethodRunning = true;
        Hooks().runStartupMethod();
        s.databaseMethodRunning = false;
    }
    // Set even when no hook is installed, so StartupMethodHasRun means that this step was passed,
    // not that a method really ran.
    s.startupMethodRan = true;
    return 0;
}

void ResetStartupChoice() { ChoiceStore() = ChoiceState{}; }

}  // namespace openfolders
