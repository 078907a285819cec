// The open-database dialog's decisions (see OpenDatabaseDialog.h).
#include "database/open/OpenDatabaseDialog.h"

#include <filesystem>
#include <system_error>

#include "database/open/NewDatabase.h"

namespace openfolders {

namespace {

// Works out from plain path strings where a new database goes, which data file a structure means,
// which backups are offered and whether a choice can be accepted. The path rules go through Split,
// which knows only '/' as separator and measures names in bytes. No state is kept between calls;
// only MakeDatabaseFolder changes the disk, and a refusal comes back as an empty string or false.
constexpr size_t kMaxName = 255;
constexpr int32_t kFolderAttempts = 100;

struct SplitPath {
    std::string folder, stem, extension;
};

// A dot that starts the name opens no extension, so ".Q7B" is all stem. A file in the root gives
// an empty folder, and the callers' folder + "/" still builds "/name" from it.
SplitPath Split(const std::string& path) {
    SplitPath s;
    const size_t slash = path.find_last_of('/');
    s.folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        s.stem = name.substr(0, dot);
        s.extension = name.substr(dot);
    } else {
        s.stem = name;
    }
    return s;
}

std::string NameOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string MakeDatabaseFolder(const std::string& filePath) {
    const SplitPath p = Split(filePath);
    for (int32_t n = 0; n < kFolderAttempts; ++n) {
        const std::string number = n == 0 ? std::string() : std::to_string(n);
        std::string base = p.stem;
        // The number counts against the limit: a 255-byte stem with number "12" is cut to 253.
        if (base.size() + number.size() > kMaxName) base.resize(kMaxName - number.size());
        const std::string folder = p.folder + "/" + base + number;
        std::error_code ec;
        // create_directory answers false for a folder already there as well as for an error, so
        // both simply lead to the next number.
        if (std::filesystem::create_directory(folder, ec)) return folder + "/" + NameOfPath(filePath);
    }
    return {};
}

std::string ShortenDatabaseName(const std::string& filePath) {
    const SplitPath p = Split(filePath);
    if (p.stem.size() <= size_t(kNewStructureNameLength)) return filePath;
    return p.folder + "/" + p.stem.substr(0, size_t(kNewStructureNameLength)) + p.extension;
}

std::string AbsoluteDataPath(const std::string& structurePath, const std::string& dataPath) {
    if (dataPath.empty() || dataPath.front() == '/') return dataPath;
    std::string relative = dataPath;
    // One leading separator is dropped before joining: ":Shop.Q7D" for "/db/Shop.Q7B" gives
    // "/db/Shop.Q7D".
    if (relative.front() == ':' || relative.front() == '\\') relative.erase(0, 1);
    return Split(structurePath).folder + "/" + relative;
}

std::vector<BackupChoice> PairBackupChoices(const std::vector<std::string>& archives,
                                            const std::vector<std::string>& structures,
                                            const std::vector<std::string>& datas,
                                            const std::function<bool(const std::string&)>& exists) {
    std::vector<BackupChoice> choices;
    size_t structuresLeft = structures.size();
    // The test comes before the decrement, so the unsigned index runs from the last entry down to
    // 0 without wrapping.
    for (size_t a = archives.size(); a-- > 0;) {
        if (!exists(archives[a])) continue;
        BackupChoice c;
        c.archivePath = archives[a];
        c.archiveName = NameOfPath(archives[a]);
        if (structuresLeft > 0) {
            --structuresLeft;
            c.structurePath = structures[structuresLeft];
            // The data list may be shorter than the structure list; the data path then stays
            // empty.
            if (structuresLeft < datas.size()) c.dataPath = datas[structuresLeft];
            c.structureName = NameOfPath(c.structurePath);
        }
        choices.push_back(std::move(c));
    }
    return choices;
}

// *result and *mode are written only when the answer is true.
bool AcceptDatabaseChoice(int32_t newDatabase, const std::string& structure, const std::string& chosenNew,
                          const std::string& typed, std::string* result, uint8_t* mode) {
    std::error_code ec;
    switch (newDatabase) {
        case 0:
            if (structure.empty() || !std::filesystem::is_regular_file(structure, ec)) return false;
            *mode = 0;
            *result = structure;
            return true;
        case 1:
            if (chosenNew.empty()) return false;
            *mode = 1;
            *result = ShortenDatabaseName(chosenNew);
            return true;
        case 2:
            *mode = 0;
            *result = typed;
            return true;
        default: return false;
    }
}

}  // namespace openfolders
