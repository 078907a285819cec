// What the open-database dialog decides beside its form: the folder a new
// database gets (base, base1 ... base99), its name cut to 26 characters, the
// data file shown for a structure, the backup choices paired newest first,
// and what acceptance asks of each choice. The form itself is run through
// LifecycleHooks::runOpenDatabaseDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace openfolders {

// The folder made for a new database: the first of base, base1 .. base99
// (base = the name without its extension, cut so that it and the number
// stay within 255 characters) that could be created beside the file; the
// file's path inside it, or empty after 100 attempts.
std::string MakeDatabaseFolder(const std::string& filePath);
// The path with its name (without extension) cut to 26 characters.
std::string ShortenDatabaseName(const std::string& filePath);
// A data path as the structure's link gives it, made absolute against the
// structure's folder when it is relative.
std::string AbsoluteDataPath(const std::string& structurePath, const std::string& dataPath);

// One backup choice: the archive, its file name, and the structure and data
// paths of the same backup (empty when the history has none left).
struct BackupChoice {
    std::string archivePath, archiveName, structurePath, dataPath, structureName;
};
// The history's lists, oldest first, paired newest first; only archives that
// still exist are offered, and each consumes one structure and data entry.
std::vector<BackupChoice> PairBackupChoices(const std::vector<std::string>& archives,
                                            const std::vector<std::string>& structures,
                                            const std::vector<std::string>& datas,
                                            const std::function<bool(const std::string&)>& exists);

// What acceptance asks by "bNewDatabase": 0 an existing structure (the
// chosen one must exist), 1 a new database (a file was chosen), 2 the typed
// path. *result gets the path handed to the opening, *mode 0 open, 1 create.
bool AcceptDatabaseChoice(int32_t newDatabase, const std::string& structure, const std::string& chosenNew,
                          const std::string& typed, std::string* result, uint8_t* mode);

}  // namespace openfolders
