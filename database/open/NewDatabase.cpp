// Creating a new database (see NewDatabase.h).
#include "database/open/NewDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "database/open/LifecycleHooks.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace openfolders {

namespace {

namespace fs = std::filesystem;

// Creates a database as a structure file and a data file that appear beside each other only when
// both are whole. CreateNewDatabase checks the names, has MakeFiles build both files in a hidden
// work folder, has MoveIntoPlace rename them into the chosen folder, and then opens the result
// through the lifecycle hooks. The work folder's path and the finished structure's path live in
// one shared state, which the clean-up and CreatedStructurePath read. Until the move is done, a
// failure removes what was made.
constexpr mac::ResType kVersionType = 0x494E5137;    // 'INQ7'
constexpr mac::ResType kAutoRegType = 0x63726567;    // 'creg'
constexpr mac::ResType kReconnectType = 0x41557265;  // 'AUre'
constexpr int16_t kDuplicateName = -48;
constexpr int16_t kNoDataFileMaker = -1;
// Bytes 75, 76 and 77 of the 78-byte header are the picture options, so a new database has three
// bytes set to 1.
constexpr size_t kPictureOptionsAt = 75, kHeaderSize = 78;

// An empty workFolder means that no creation is in progress; DeleteNewStructureFiles relies on
// this.
struct CreationState {
    std::string workFolder;  // the hidden folder of a creation in progress
    std::string created;
};

CreationState& CreationStore() {
    static CreationState state;
    return state;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "New.Q7B" gives ".", "/New.Q7B" gives "/" and "/db/New.Q7B" gives "/db".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& structureName) {
    // The name must come from NewStructureFileName, which guarantees the four-character ending
    // that is cut here without a test.
    return structureName.substr(0, structureName.size() - 4);  // without ".Q7B"
}

void FileError(int16_t error, const std::string& name) {
    if (const auto& h = GetLifecycleHooks(); h.fileError) h.fileError(kStructureFileErrorKind, error, name);
}

void ActionError(int16_t error) {
    if (const auto& h = GetLifecycleHooks(); h.actionError) h.actionError(kStructureFileErrorKind, error);
}

// Syncing a file puts its contents on disk; syncing a folder does so for the names in it, which is
// what makes a rename last.
bool SyncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The structure's own values beyond its first resources: the picture
// options of a new database, the version copied from the application, and
// the options a new database starts with.
bool AddNewStructureValues() {
    std::vector<uint8_t> header(kHeaderSize);
    // The whole header is read and written back, so the 75 bytes before the options stay as the
    // structure's creation left them.
    if (ReadResourceBytes(structure::kTableListType, 0, header.data(), int32_t(kHeaderSize), true) != 0) return false;
    std::fill(header.begin() + kPictureOptionsAt, header.end(), uint8_t(1));
    if (WriteResourceBytes(structure::kTableListType, 0, header.data(), int32_t(kHeaderSize), true) != 0) return false;
    return true;
}

// The application's version resource, when it has one, as the structure's.
void CopyApplicationVersion() {
    const int16_t saved = mac::CurResFile();
    const Handle h = mac::GetResource(kVersionType, 1);
    if (h != 0) {
        const int32_t size = mac::GetHandleSize(h);
        // The structure needs a handle of its own, since the one from GetResource belongs to the
        // application's resources. If the copy cannot be added it is still owned here and is
        // freed.
        const Handle copy = NewHandleChecked(size);
        if (copy != 0) {
            if (size > 0) std::memcpy(mac::HandleData(copy), mac::HandleData(h), size_t(size));
            if (!PseudoAddResource(copy, kVersionType, 0)) mac::DisposeHandle(copy);
        }
    }
    mac::UseResFile(saved);
}

// Moves the files of the work folder beside the chosen name, the structure
// last: until it is in place there is no database.
int16_t MoveIntoPlace(const std::string& folder, const std::string& structureName) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CreationStore().workFolder, ec))
        if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
    if (ec) return mac::ioErr;
    // "New.Q7B" and "New.Q7D" are moved as "New.Q7D", then "New.Q7B".
    std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return n != structureName; });
    std::vector<std::string> moved;
    // Takes back the files already moved; those still in the work folder are removed by the
    // caller's clean-up.
    auto undo = [&](int16_t error) {
        for (const std::string& path : moved) ::unlink(path.c_str());
        return error;
    };
    for (const std::string& name : names) {
        const std::string from = CreationStore().workFolder + "/" + name;
        const std::string to = folder + "/" + name;
        // Rename would silently replace a file of that name, so each target is tested again just
        // before its move.
        if (fs::exists(to, ec)) return undo(kDuplicateName);
        // The contents go to disk before the final name exists, so a crash cannot leave that name
        // on a half-written file.
        if (!SyncPath(from, false)) return undo(mac::ioErr);
        if (::rename(from.c_str(), to.c_str()) != 0) return undo(mac::ioErr);
        moved.push_back(to);
    }
    if (!SyncPath(folder, true)) return undo(mac::ioErr);
    fs::remove_all(CreationStore().workFolder, ec);
    CreationStore().workFolder.clear();
    return 0;
}

// The structure and the data file in the work folder; 0 when both are whole.
int16_t MakeFiles(const std::string& structurePath, const std::string& dataPath) {
    // The current resource file and the structure in use are remembered, because the steps below
    // work on whichever file is current and closeStructure has to put both back.
    const int16_t former = PseudoCurResFile();
    CPseudoResFile* formerStructure = StructureFile();
    const int16_t ref = PseudoCreateResFileAt(structurePath.c_str(), kStructureFileType, kStructureCreator);
    if (ref <= 0) {
        const int16_t error = PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr);
        FileError(error, NameOf(structurePath));
        return error;
    }
    SetStructureFile(FindPseudoFileByRef(ref));
    PseudoUseResFile(ref);
    auto closeStructure = [&](bool update) {
        // The former structure is put back before the new file closes, so the global structure
        // does not point to a closed file.
        SetStructureFile(formerStructure);
        PseudoCloseResFile(ref, update);
        if (former > 0) PseudoUseResFile(former);
    };
    bool ok = structure::CreateStructureResources(ref);
    // Selected again, so that the next writes do not depend on which file the creation step left
    // current.
    PseudoUseResFile(ref);
    if (ok) {
        CopyApplicationVersion();
        ok = AddNewStructureValues();
    }
    if (ok) {
        structure::ApplyNewDatabaseSettings();
        PseudoUseResFile(ref);
        WriteResourceLong(kAutoRegType, -1, 0);
        WriteResourceLong(kReconnectType, -1, 0);
        ok = PseudoUpdateResFile(ref);
    }
    if (!ok) {
        // A failure without a recorded resource error becomes ioErr; otherwise 0 would be returned
        // and taken for success.
        const int16_t error = PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr);
        ActionError(error);
        closeStructure(false);
        return error;
    }
    const auto& hooks = GetLifecycleHooks();
    int16_t error = hooks.createDataFile ? hooks.createDataFile(dataPath) : kNoDataFileMaker;
    // Called after a failed creation too, so that no data file stays open when the work folder is
    // moved or removed.
    if (hooks.closeDataFile) hooks.closeDataFile();
    if (error != 0) {
        FileError(error, NameOf(dataPath));
        closeStructure(false);
        return error;
    }
    PseudoUseResFile(ref);
    // The structure is written once more after the data file has been made, and closed with an
    // update only if that write succeeded.
    error = PseudoUpdateResFile(ref) ? int16_t(0) : int16_t(PseudoResError != 0 ? PseudoResError : mac::ioErr);
    closeStructure(error == 0);
    return error;
}

}  // namespace

std::string NewStructureFileName(std::string_view chosen) {
    std::string name(chosen);
    const size_t from = name.size() > 4 ? name.size() - 4 : 0;
    const size_t dot = name.find_last_of('.');
    // Only a dot within the last four characters starts an ending: "Shop.Q7B" loses it and gives
    // "Shop.Q7B" again, while "Shop.2024" keeps its dot and gives "Shop.2024.Q7B". The length
    // limit applies before the new ending is added.
    if (dot != std::string::npos && dot >= from) name.resize(dot);
    if (name.size() > size_t(kNewStructureNameLength)) name.resize(size_t(kNewStructureNameLength));
    return name + ".Q7B";
}

// "/db/Shop.Q7B" gives "/db/Shop.Q7D", and a path without the ending just gains ".Q7D".
std::string DataFileNameFromStructure(std::string_view structurePath) {
    std::string path(structurePath);
    const size_t at = path.find(".Q7B");
    if (at != std::string::npos && at + 4 == path.size()) path.resize(at);
    return path + ".Q7D";
}

int16_t CreateNewDatabase(const std::string& dataFile, bool create, const std::string& structurePath, int16_t flag) {
    (void)dataFile;  // the data file is always made beside the structure
    (void)flag;
    CreationState& s = CreationStore();
    // Without create, the call only forgets the last created path and reports success.
    if (!create) {
        s.created.clear();
        return 0;
    }
    s.created.clear();
    const std::string folder = FolderOf(structurePath);
    const std::string structureName = NewStructureFileName(NameOf(structurePath));
    const std::string dataName = StemOf(structureName) + ".Q7D";
    const std::string finalStructure = folder + "/" + structureName;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        FileError(mac::fnfErr, structureName);
        return mac::fnfErr;
    }
    // Either name being taken refuses the pair, before anything is written to disk.
    if (fs::exists(finalStructure, ec) || fs::exists(folder + "/" + dataName, ec)) {
        FileError(kDuplicateName, structureName);
        return kDuplicateName;
    }
    // A work folder left by a creation that was cut short holds nothing
    // anyone opened: it is made again from nothing.
    s.workFolder = folder + "/." + StemOf(structureName) + ".creating";
    fs::remove_all(s.workFolder, ec);
    // This also fails when the folder is still there, so files that could not be removed are never
    // mixed with new ones.
    if (!fs::create_directory(s.workFolder, ec)) {
        s.workFolder.clear();
        FileError(mac::ioErr, structureName);
        return mac::ioErr;
    }
    int16_t error = MakeFiles(s.workFolder + "/" + structureName, s.workFolder + "/" + dataName);
    if (error == 0) error = MoveIntoPlace(folder, structureName);
    if (error != 0) {
        DeleteNewStructureFiles();
        return error;
    }
    // Set once the files are in place and kept even if opening fails below, because the database
    // then exists on disk.
    s.created = finalStructure;
    const auto& hooks = GetLifecycleHooks();
    if (hooks.rememberOpenedDatabase) hooks.rememberOpenedDatabase(finalStructure);
    // With no open hook the creation still counts as a success: the files exist, but nothing is
    // opened.
    if (!hooks.openDatabase) return 0;
    error = hooks.openDatabase(finalStructure);
    if (error != 0) {
        // The files are whole; only the engine could not come up on them.
        if (hooks.quitEngine) hooks.quitEngine();
        return error;
    }
    if (hooks.bringUpNewDatabase) hooks.bringUpNewDatabase();
    return 0;
}

const std::string& CreatedStructurePath() { return CreationStore().created; }

void DeleteNewStructureFiles() {
    CreationState& s = CreationStore();
    // MoveIntoPlace clears the path when it succeeds, so a call after a finished creation does
    // nothing and cannot touch the new database.
    if (s.workFolder.empty()) return;
    std::error_code ec;
    fs::remove_all(s.workFolder, ec);
    s.workFolder.clear();
}

// Forgets both paths without removing anything from disk; to discard an unfinished creation, call
// DeleteNewStructureFiles first.
void ResetNewDatabase() { CreationStore() = CreationState{}; }

}  // namespace openfolders
