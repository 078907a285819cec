// The open-database dialog on its form (see OpenDatabaseForm.h).
#include "database/open/OpenDatabaseForm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/OpenDatabaseDialog.h"
#include "database/open/StructureUpgrade.h"
#include "database/structure/StructurePaths.h"
#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace openfolders {

namespace {

// Runs the open-database form: it fills the form's variables and arrays, reacts to its buttons and
// hands back a path with a mode. RunOpenDatabaseDialog drives it. InitDialog loads recent
// databases and backups, the event methods change the form or the shared OpenRequest, and
// acceptance writes the caller's result string. Hooks, request and options live in one static
// state that outlasts each dialog, so hooks must be installed before a run. The last functions
// keep the options and the old recent list in the preferences resource file.
constexpr const char* kStructFileEntryMarker = "::StructFile::";
constexpr size_t kMostFormTextBytes = 4 * 4000;

struct FormDialogState {
    OpenDialogHooks hooks;
    OpenRequest request;
    bool showing = false;
    bool createFolder = true, defaultBackup = true;
};

// A function-local static is built at first use, so hooks can be installed from other static
// initialisers without depending on their order.
FormDialogState& FormState() {
    static FormDialogState state;
    return state;
}

const OpenDialogHooks& FormHooks() { return FormState().hooks; }

// The buffer is cut at its first zero byte, so the result carries none of the padding it was
// filled with.
std::string FormNative(const VString& text) {
    std::string buffer(kMostFormTextBytes, '\0');
    text.ToCString(buffer.data(), int32_t(buffer.size()), kCharSetUTF8);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

VText FormText(const std::string& text) {
    VText out;
    out.FromCString(text.c_str(), kCharSetUTF8);
    return out;
}

std::string FormFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Unlike a plain cut at the last slash, "/Shop.Q7B" gives "/" and not an empty string; a bare
// "Shop.Q7B" gives ".".
std::string FormFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The error_code overload turns a file system error into false instead of an exception. It also
// serves PairBackupChoices as its test for archives.
bool IsExistingFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The extension is compared in lower case, so "Shop.QBK" passes by name alone. Any other name
// needs the 'Q7BK' type, and the call must also have set stored.
bool IsBackupArchiveFile(const std::string& path) {
    std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    // tolower is undefined for negative values other than EOF, so each character arrives as
    // unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == ".qbk") return true;
    uint32_t type = 0, creator = 0;
    bool stored = false;
    return mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored) == 0 && stored &&
           type == mac::FourCharCode("Q7BK");
}

// name is a Pascal string with its length in byte 0. The lengths are compared first, so memcmp
// stays within both names.
bool SameFileReference(const mac::FSSpec& a, const mac::FSSpec& b) {
    return a.vRefNum == b.vRefNum && a.parID == b.parID && a.name[0] == b.name[0] &&
           std::memcmp(a.name + 1, b.name + 1, a.name[0]) == 0;
}

// The structure at path made the settings' structure for the span of a
// body: the open one itself, or its file opened (read-only unless asked).
template <typename Body>
bool WithStructureSettings(const std::string& path, bool write, Body body) {
    mac::FSSpec reference;
    if (mac::GetToolboxSpecFromPath(path.c_str(), &reference) != 0) return false;
    CPseudoResFile* const open = StructureFile();
    // A structure that is already open is used as it stands, whatever write says, and is not
    // closed afterwards: it belongs to whoever opened it.
    if (open != nullptr && SameFileReference(open->GetFileSpec(), reference)) {
        body();
        return true;
    }
    const int16_t ref = PseudoOpenResFile(reference, !write);
    CPseudoResFile* file = ref > 0 ? FindPseudoFileByRef(ref) : nullptr;
    if (file == nullptr) return false;
    const int16_t former = PseudoCurResFile();
    SetStructureFile(file);
    body();
    // The former structure is put back before the temporary file is closed, so the settings do not
    // point at a closed file. body has to return normally for these steps to run.
    SetStructureFile(open);
    PseudoCloseResFile(ref, write);
    // The former current file is chosen again, unless it is the very file just closed.
    if (former > 0 && former != ref) PseudoUseResFile(former);
    return true;
}

}  // namespace

void SetOpenDialogHooks(const OpenDialogHooks& hooks) { FormState().hooks = hooks; }
const OpenDialogHooks& GetOpenDialogHooks() { return FormState().hooks; }
OpenRequest& TheOpenRequest() { return FormState().request; }
bool OpenDatabaseDialogShowing() { return FormState().showing; }
bool CreateFolderOption() { return FormState().createFolder; }
bool DefaultBackupOption() { return FormState().defaultBackup; }
// The installed hooks go too, not just the request and options, so they have to be set again
// before the next dialog.
void ResetOpenDatabaseDialog() { FormState() = FormDialogState{}; }

// A missing or unopenable file returns the default DatabaseInfo, so callers need no error check.
// The fields are gathered inside one WithStructureSettings call, while StructureFile() is the
// structure at this path.
DatabaseInfo GetDatabaseInfo(const std::string& structurePath) {
    DatabaseInfo info;
    if (!IsExistingFile(structurePath)) return info;
    WithStructureSettings(structurePath, false, [&] {
        CPseudoResFile* file = StructureFile();
        info.compileState = file->Get1Resource(mac::FourCharCode("MX86"), -1, true) ? 2 : 1;
        // A file without any resource types is not asked for its data path; dataPath stays empty,
        // and AbsoluteDataPath passes the empty path through.
        if (file->CountTypes() > 0) {
            GetStructureDataPath(&info.dataPath);
            // Without a stored link the name beside the structure is assumed: "/db/Shop.Q7B" gives
            // "/db/Shop.Q7D".
            if (info.dataPath.empty()) info.dataPath = DataFileNameFromStructure(structurePath);
        }
        info.absoluteDataPath = AbsoluteDataPath(structurePath, info.dataPath);
        VText backup;
        if (GetLastBackupPath(backup) == 0) info.backupPath = FormNative(backup);
    });
    return info;
}

int16_t LinkDataFileToStructure(const std::string& structurePath, const std::string& dataPath) {
    int16_t error = 0;
    // When the structure cannot be opened the body never runs and error is still 0, so the answer
    // is taken from PseudoResError, or is fnfErr when that is 0 as well.
    if (!WithStructureSettings(structurePath, true, [&] { error = SetStructureDataPath(dataPath); }))
        return PseudoResError != 0 ? PseudoResError : int16_t(mac::fnfErr);
    return error;
}

// result is only borrowed and is written at acceptance, so it must outlive the dialog.
VOpenDatabaseDialog::VOpenDatabaseDialog(std::string* result, uint8_t mode, int32_t startPage)
    : VDialQ7(nullptr, kOpenDatabaseFormName, true), fResult(result), fMode(mode), fStartPage(startPage) {
    FormState().showing = true;
}

VOpenDatabaseDialog::~VOpenDatabaseDialog() {
    // The recent list was saved as each change came; nothing is left.
    FormState().showing = false;
}

std::string VOpenDatabaseDialog::TextOf(const char* name) {
    VText text;
    GetText(name, text);
    return FormNative(text);
}

void VOpenDatabaseDialog::SetTextOf(const char* name, const std::string& text) { SetText(name, FormText(text)); }

bool VOpenDatabaseDialog::InitDialog() {
    FormDialogState& s = FormState();
    SetLong("odb_plateforme", 0);  // no themed look on this system
    SetLong("nodb_startup_page", fStartPage);
    SetLong("chkUpdateClientResources", 0);
    // Reset together with its checkbox variable, so that the request and the form start out equal.
    s.request.updateClientResources = false;
    LoadRecentListIntoDialog();
    // The option counts as on when no hook can read it, and 1 is also the default handed to the
    // hook. Both options are read in either mode, since ChooseNewDatabaseFile looks at
    // createFolder.
    s.createFolder = !FormHooks().readOption || FormHooks().readOption(kCreateFolderOption, 1) != 0;
    s.defaultBackup = !FormHooks().readOption || FormHooks().readOption(kDefaultBackupOption, 1) != 0;
    SetLong("odb_mode_ouverture", FormHooks().databaseOpen && FormHooks().databaseOpen() ? 0 : 1);
    FillBackupChoices();
    // What the form shows once open.
    if (fMode == 0) {
        SetLong("chkFolder", s.createFolder ? 1 : 0);
        SetLong("chkSecurity", s.defaultBackup ? 1 : 0);
    }
    ShowHideObject("chkUpdateClientResources", true);
    return true;
}

// The arrays are created before the hook is tested, so the form finds them, empty, even when there
// is no recent list.
void VOpenDatabaseDialog::LoadRecentListIntoDialog() {
    NewArrayLong("_base_nature");
    NewArrayLong("_base_type");
    NewArrayString("_base_name");
    for (const char* name : {"_base_structure", "_base_data", "_base_data2", "_base_backup"}) NewArrayText(name);
    if (!FormHooks().recentItems) return;
    // remember is false because these rows come from the stored list and need not be added to it
    // again.
    for (const auto& [path, mark] : FormHooks().recentItems()) AddDatabaseRow(path, mark, false);
}

// The _base_ arrays run in parallel: one row index holds one database in all of them. A path
// already listed is left alone, so its mark does not change.
void VOpenDatabaseDialog::AddDatabaseRow(const std::string& path, int32_t mark, bool remember) {
    if (FindArrayString("_base_structure", FormText(path), 1) > 0) return;
    // The index is fixed before anything is written: with three names present, all seven arrays
    // get row 4.
    const int16_t row = int16_t(GetArraySize("_base_name") + 1);
    const DatabaseInfo info = GetDatabaseInfo(path);
    SetArrayText("_base_structure", row, FormText(path));
    SetArrayText("_base_data", row, FormText(info.dataPath));
    SetArrayText("_base_data2", row, FormText(info.absoluteDataPath));
    SetArrayText("_base_backup", row, FormText(info.backupPath));
    SetArrayLong("_base_type", row, mark);
    SetArrayLong("_base_nature", row, info.compileState);
    SetArrayString("_base_name", row, FormText(FormFileName(path)));
    if (remember && FormHooks().addRecentItem) {
        FormHooks().addRecentItem(path, mark);
        fPrefsChanged = true;
    }
}

// Rebuilds the stored list from the form's arrays, in their present order, so whatever the form
// changed in them replaces what was stored. Array rows count from 1.
void VOpenDatabaseDialog::SaveRecentListFromDialog() {
    RecentRows rows;
    const int32_t n = GetArraySize("_base_name");
    for (int16_t i = 1; i <= n; ++i) {
        VText path;
        GetArrayText("_base_structure", i, path);
        rows.emplace_back(FormNative(path), GetArrayLong("_base_type", i));
    }
    if (FormHooks().saveRecentItems) FormHooks().saveRecentItems(rows);
    fPrefsChanged = true;
}

void VOpenDatabaseDialog::FillBackupChoices() {
    std::vector<std::string> archives, structures, datas;
    if (FormHooks().backupHistory) FormHooks().backupHistory(&archives, &structures, &datas);
    // The choices come back newest first, so front() below is the latest backup that still exists.
    const std::vector<BackupChoice> choices = PairBackupChoices(archives, structures, datas, IsExistingFile);
    for (const char* name : {"_basek_name", "_basek_structure", "_basek_data", "_basek_pbackup", "_basek_backup"})
        NewArrayText(name);
    for (const BackupChoice& c : choices) {
        // Each choice appends one element to all five arrays, an empty text where a path is
        // unknown, which keeps their rows aligned.
        SetArrayText("_basek_name", kAppendArrayElement, FormText(c.structureName));
        SetArrayText("_basek_structure", kAppendArrayElement, FormText(c.structurePath));
        SetArrayText("_basek_data", kAppendArrayElement, FormText(c.dataPath));
        SetArrayText("_basek_pbackup", kAppendArrayElement, FormText(c.archivePath));
        SetArrayText("_basek_backup", kAppendArrayElement, FormText(c.archiveName));
    }
    SetTextOf("QBK_path", choices.empty() ? std::string() : choices.front().archivePath);
    // Reads QBK_path back from the form, so it has to follow the line that sets it.
    RefreshBackupContent();
}

// The name array is renewed only after the catalogue has been read; with an empty path or an
// unreadable archive the form keeps what it showed.
void VOpenDatabaseDialog::RefreshBackupContent() {
    const std::string archive = TextOf("QBK_path");
    if (archive.empty()) return;
    VFileFolderUnStream reader;
    if (reader.SetArchivePath(FormText(archive)) != 0 || reader.ReadCatalogue() != 0) return;
    LangTextArray& names = reader.GetAllNames();
    NewArrayString("_odb_bckp_content");
    for (int32_t i = 1; i <= names.GetCount(); ++i)
        SetArrayString("_odb_bckp_content", kAppendArrayElement, *names.GetElementPointer(i));
    SetEnable("bChooseBackup", true);
}

// Takes the checkbox into the shared state and passes it to the hook for storing, so the new value
// holds for this dialog even without a hook.
void VOpenDatabaseDialog::SetOption(int16_t id, bool* option, const char* variable) {
    *option = GetLong(variable) != 0;
    if (FormHooks().writeOption) FormHooks().writeOption(id, *option ? 1 : 0);
}

void VOpenDatabaseDialog::Accept() {
    // Accepted() reads this after the run and so tells an acceptance from a plain cancel.
    fAccepted = true;
    Cancel();  // ends the run; RunOpenDatabaseDialog takes it as accepted
}

// Two things happen before the object's name is looked at: a pending change of the favourites is
// saved, and the archive listing is refreshed. Names not handled here fall through without effect.
void VOpenDatabaseDialog::DoObjectEvent(const VString& objectName, int16_t) {
    FormDialogState& s = FormState();
    if (GetLong("odb_change_favorite") == 1) {
        // Cleared before saving, so one change is saved once and not again at the next event.
        SetLong("odb_change_favorite", 0);
        SaveRecentListFromDialog();
    }
    RefreshBackupContent();
    const std::string name = FormNative(objectName);
    if (name == "chkFolder") {
        SetOption(kCreateFolderOption, &s.createFolder, "chkFolder");
    } else if (name == "chkSecurity") {
        SetOption(kDefaultBackupOption, &s.defaultBackup, "chkSecurity");
    } else if (name == "bOther") {
        std::string path;
        bool wantsNew = false;
        // Without a hook, or when the choice is called off, the result and the request stay
        // untouched.
        if (!FormHooks().chooseFile || !FormHooks().chooseFile(FileChoice::kAnyDatabase, {}, &path, &wantsNew)) return;
        *fResult = path;
        // An archive may be chosen here too and is handed back as the result, but it does not
        // enter the list of recent databases.
        if (!IsBackupArchiveFile(path)) AddDatabaseRow(path, 0, true);
        s.request.openModeRequest = 1;
        Accept();
    } else if (name == "chkStruct") {
        s.request.checkStructure = GetLong("chkStruct") != 0;
    } else if (name == "chkData") {
        s.request.checkData = GetLong("chkData") != 0;
    } else if (name == "chkUpdateClientResources") {
        s.request.updateClientResources = GetLong("chkUpdateClientResources") != 0;
    } else if (name == "bBrowseBckp") {
        std::string path;
        bool wantsNew = false;
        if (FormHooks().chooseFile && FormHooks().chooseFile(FileChoice::kBackupArchive, {}, &path, &wantsNew) &&
            IsExistingFile(path))
            RestoreAndOpenBackup(path);
    } else if (name == "bChooseData") {
        ChooseDataFile();
    } else if (name == "bChooseBackup") {
        RestoreAndOpenBackup(TextOf("QBK_path"));
    } else if (name == "bOK1" || name == "bOK2") {
        // Only the opening mode is noted: 2 when odb_compile is 1, otherwise 1. The result path is
        // set by CanAccept.
        s.request.openModeRequest = GetLong("odb_compile") == 1 ? 2 : 1;
    }
}

// Each flag is cleared before its action, so one double click acts once. If both are set, the
// structure's goes first and the backup's waits for the next call.
void VOpenDatabaseDialog::DoObjectNotify() {
    if (GetLong("odb_double_clic") == 1) {
        SetLong("odb_double_clic", 0);
        // AcceptExistingStructure must succeed first, as it fills the result and mode that Accept
        // leaves as they are.
        if (!TextOf("base_struct_file").empty() && AcceptExistingStructure()) Accept();
    } else if (GetLong("odb_double_clic_QBK_") == 1) {
        SetLong("odb_double_clic_QBK_", 0);
        if (const std::string archive = TextOf("QBK_path"); !archive.empty()) RestoreAndOpenBackup(archive);
    }
}

void VOpenDatabaseDialog::ChooseDataFile() {
    FormDialogState& s = FormState();
    const std::string structure = TextOf("base_struct_file");
    const std::string defaultFile = DataFileNameFromStructure(structure);
    std::string path;
    bool wantsNew = false;
    if (!FormHooks().chooseFile || !FormHooks().chooseFile(FileChoice::kDataFile, defaultFile, &path, &wantsNew))
        return;
    if (wantsNew) {
        // Asking for a new file leads to a second choice that overwrites path. Calling that one
        // off returns before the form, the request or the structure has changed.
        if (!FormHooks().chooseFile(FileChoice::kNewDataFile, defaultFile, &path, &wantsNew)) return;
        s.request.newDataFileLocation = path;
    } else {
        // Choosing an existing file drops a location left by an earlier new-file choice in the
        // same dialog.
        s.request.newDataFileLocation.clear();
    }
    SetTextOf("base_data_file", path);
    const int32_t row = FindArrayString("_base_structure", FormText(structure), 1);
    // FindArrayString gives a row counted from 1; a structure not in the list has no row to
    // update.
    if (row > 0) SetArrayText("_base_data", int16_t(row), FormText(path));
    RedrawArea("_base_data");
    LinkDataFileToStructure(structure, path);
}

// The result and mode change only once the file is known to exist, so a refusal leaves an earlier
// choice in place.
bool VOpenDatabaseDialog::AcceptExistingStructure() {
    const std::string structure = TextOf("base_struct_file");
    if (!IsExistingFile(structure)) return false;
    fMode = 0;
    *fResult = structure;
    return true;
}

bool VOpenDatabaseDialog::ChooseNewDatabaseFile() {
    std::string path;
    bool wantsNew = false;
    if (!FormHooks().chooseFile || !FormHooks().chooseFile(FileChoice::kNewDatabase, {}, &path, &wantsNew) ||
        path.empty())
        return false;
    // Must come before the new folder is made: for "/u/Shop.Q7B" it reports "/u", while path may
    // become "/u/Shop/Shop.Q7B" just below.
    if (FormHooks().setDatabaseFolder) FormHooks().setDatabaseFolder(FormFolder(path));
    if (FormState().createFolder) {
        path = MakeDatabaseFolder(path);
        // An empty path means no folder could be made; the dialog is then not accepted.
        if (path.empty()) return false;
    }
    fMode = 1;
    *fResult = ShortenDatabaseName(path);
    FormState().request.newDataFileLocation = *fResult;
    return true;
}

// More than a question: on true the result and mode are set, and case 1 asks for a file and may
// create a folder on disk. Calling it a second time can therefore ask again and make another
// folder.
bool VOpenDatabaseDialog::CanAccept() {
    switch (GetLong("bNewDatabase")) {
        case 0: return !TextOf("base_struct_file").empty() && AcceptExistingStructure();
        case 1: return ChooseNewDatabaseFile();
        case 2: {
            // The typed path is taken without looking at the disk. An empty one passes here, but
            // RunOpenDatabaseDialog answers 1 for an empty result.
            VStr<255> typed;
            GetString("dbw_path", typed);
            *fResult = FormNative(typed);
            fMode = 0;
            return true;
        }
        default: return false;
    }
}

bool VOpenDatabaseDialog::CanValidate(const VString&, int16_t) { return CanAccept(); }

// Restores the archive, finds the structure's entry in its catalogue and, once confirmed, accepts
// that structure as if it had been picked in the form. Any early return leaves the dialog running.
void VOpenDatabaseDialog::RestoreAndOpenBackup(const std::string& archive) {
    if (!IsExistingFile(archive)) return;
    const auto alert = [](int16_t item) {
        if (FormHooks().alert) FormHooks().alert(kBackupStrings, item);
    };
    std::string destination;
    const int16_t status = FormHooks().restoreArchive ? FormHooks().restoreArchive(archive, &destination) : int16_t(-1);
    // Tested before the general failure, so that calling off the restore raises no alert.
    if (status == kRestoreCancelledStatus) return;
    if (status != 0) {
        alert(kRestoreFailedItem);
        return;
    }
    // The structure's entry is the one the archive tagged as such (the
    // archive restored, not the one the form last showed).
    VFileFolderUnStream reader;
    if (reader.SetArchivePath(FormText(archive)) != 0 || reader.ReadCatalogue() != 0) return;
    LangTextArray& names = reader.GetAllNames();
    std::string entry;
    for (int32_t i = 1; i <= names.GetCount() && entry.empty(); ++i) {
        const std::string name = FormNative(*names.GetElementPointer(i));
        // The search starts at position 1, so a marker at the very front, with no name before it,
        // does not count. "Shop.Q7B::StructFile::" gives "Shop.Q7B".
        const size_t marker = name.find(kStructFileEntryMarker, 1);
        if (marker != std::string::npos && marker > 0) entry = name.substr(0, marker);
    }
    if (entry.empty()) {
        alert(kNoStructureInArchiveItem);
        return;
    }
    const std::string structure = destination + "/" + entry;
    if (FormHooks().confirm && FormHooks().confirm(kBackupStrings, kOpenRestoredItem)) {
        SetLong("bNewDatabase", 0);
        // AcceptExistingStructure reads the path from this field, so the field has to be set
        // first. If the restored file is not there, it refuses and the dialog stays open.
        SetTextOf("base_struct_file", structure);
        if (AcceptExistingStructure()) {
            FormState().request.openModeRequest = 0;
            Accept();
        }
    } else if (FormHooks().showFolder) {
        FormHooks().showFolder(destination);
    }
}

namespace {

const uint8_t* OptionName(int16_t id) {
    // Pascal strings: the first byte is the length, 12 and 22 here, and must follow any change of
    // the name. The literal is split because "\x0cC" would read the C as another hex digit.
    static const uint8_t kCreateFolder[] = "\x0c" "CreateFolder";
    static const uint8_t kDefaultBackup[] = "\x16" "SetDefaultBackupPolicy";
    return id == kCreateFolderOption ? kCreateFolder : id == kDefaultBackupOption ? kDefaultBackup : nullptr;
}

// Runs body with the preferences resource file current; false when it
// cannot be opened.
template <typename Body>
bool InPreferencesFile(Body body) {
    // A successful opening is matched by the release at the end, and the former current file is
    // restored before that release. body must not leave by an exception, or both steps are
    // skipped.
    if (!OpenPrefsResourceFile()) return false;
    const int16_t former = mac::CurResFile();
    mac::UseResFile(PrefsFileRef());
    body(PrefsFileRef());
    mac::UseResFile(former);
    ReleasePrefsResourceFile();
    return true;
}

}  // namespace

// An option that cannot be read is written with its default, so the next read can find it. The
// default is returned rather than value, which a failed read might have touched.
uint8_t ReadDialogOption(int16_t id, uint8_t defaultValue) {
    uint8_t value = defaultValue;
    if (ReadResourceBytes(kOptionType, id, &value, 1, false) == 0) return value;
    WriteDialogOption(id, defaultValue);
    return defaultValue;
}

void WriteDialogOption(int16_t id, uint8_t value) {
    if (WriteResourceBytes(kOptionType, id, &value, 1, false) != 0) return;
    const uint8_t* name = OptionName(id);
    // An id without a name is still stored; only the naming step is left out.
    if (name == nullptr) return;
    InPreferencesFile([&](int16_t file) {
        // The lookup covers the current resource file only, which is why it runs inside
        // InPreferencesFile.
        const Handle h = mac::GetResourceFromCurrentFile(kOptionType, id);
        if (h == 0) return;
        mac::SetResourceInfo(h, id, name);
        mac::FlushResourceFile(file);
    });
}

// Runs only while the new recent-list file does not exist, so later calls do nothing once the
// import has created it. Both hooks are needed.
void ImportOldRecentList() {
    const OpenDialogHooks& hooks = FormHooks();
    if (!hooks.recentListFileExists || !hooks.importRecentList || hooks.recentListFileExists()) return;
    InPreferencesFile([&](int16_t file) {
        const Handle h = mac::GetResourceFromCurrentFile(kOldRecentListType, kOldRecentListId);
        if (h == 0) return;
        // The bytes are copied out because the handle is disposed of further down.
        std::vector<uint8_t> bytes(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
        // The old list goes only once its paths are safe in the new file.
        const bool kept = hooks.importRecentList(bytes);
        // A list shorter than two bytes, or one starting with two zero bytes, counts as empty and
        // is removed even when the import reports false.
        const bool empty = bytes.size() < 2 || (bytes[0] == 0 && bytes[1] == 0);
        if (!kept && !empty) return;
        // The order matters: a resource has to leave the file's map before its handle is disposed
        // of, and the flush then writes the removal to disk.
        mac::RemoveResourceFromFile(h);
        mac::DisposeHandle(h);
        mac::FlushResourceFile(file);
    });
}

// Answers 1 when nothing was chosen, 2 for opening (mode 0) and 3 for creating (mode 1). *path is
// written only for the last two. What earlier runs left in the request's data file location and
// check flags is cleared first.
int16_t RunOpenDatabaseDialog(uint8_t mode, int32_t startPage, std::string* path) {
    OpenRequest& request = TheOpenRequest();
    request.newDataFileLocation.clear();
    request.checkStructure = request.checkData = false;
    // Comes before the dialog is built, so that InitDialog already finds the imported entries
    // among the recent items.
    ImportOldRecentList();
    std::string result;
    uint8_t finalMode = mode;
    bool accepted = false;
    {
        VOpenDatabaseDialog dialog(&result, mode, startPage);
        // Accept() ends the run through Cancel, so RunModal's answer alone would miss it. Mode()
        // is read inside the block because the dialog, and with it the showing flag, ends there.
        accepted = dialog.RunModal(0, 1) || dialog.Accepted();
        finalMode = dialog.Mode();
    }
    if (!accepted || result.empty()) return 1;
    *path = result;
    return int16_t(finalMode + 2);
}

}  // namespace openfolders
