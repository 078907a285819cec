// Opening the data file of a database: the file recorded in the structure
// or the default one, else the user's choice or a new file; the header
// checked and converted, older versions converted, the segments opened, the
// table of tables and the index records read and checked against the file,
// the link checked, and a file that was not closed properly reported (or
// first recovered, once the write path's redo file and the log exist).
#pragma once

#include <cstdint>
#include <string>

namespace datafile {

// What opening asks of other subsystems and the user. Every default stands
// for a later part of the program: no redo-file recovery, no log, no
// conversion confirmed, the index rebuild question cancelled, no data file
// chosen, no rollback.
struct DataFileOpenHooks {
    // The write path's recovery from its redo file: for closing states 6
    // and 7, and for the clean states 0 and 8 (flushes the file holds that
    // a power cut may have kept from their places); true when the file was
    // brought back to a clean state.
    bool (*recoverFromRedoFile)(uint8_t state) = nullptr;
    // The database log: 0 integrated, 1 no log, 666 refused, else failed.
    int16_t (*integrateLog)() = nullptr;
    // The conversion of an older data file (version 0, 1 or 2) is confirmed.
    bool (*confirmConversion)(int16_t version) = nullptr;
    // 0 keep, 1 cancelled, 2 rebuild every index.
    int16_t (*askIndexRebuild)() = nullptr;
    // The data file choice: 3 create, 2 open *path, anything else cancel.
    int16_t (*chooseDataFile)(std::string* path) = nullptr;
    // The option (Alt) key is down.
    bool (*optionKeyDown)() = nullptr;
    // A rollback a restore left for this opening puts its segments in
    // place of the data file's before the file is opened.
    void (*applyRollback)() = nullptr;
};
void SetDataFileOpenHooks(const DataFileOpenHooks& hooks);
const DataFileOpenHooks& GetDataFileOpenHooks();
// What this library fills in for an entry left empty.
const DataFileOpenHooks& DefaultDataFileOpenHooks();
void ResetOpenDataFile();

// Error answers of ReportClosingState.
inline constexpr int16_t kClosingStop = 1;

// Opens, checks, converts and reads one data file; the error is also in the
// last-error word. On failure nothing stays open.
int16_t OpenDataFile(const std::string& path, bool* rebuildAllIndexes, int16_t* indexNumber);
// The data file step of opening a database.
int16_t OpenDataFileForDatabase(const std::string& defaultName, bool* rebuildAllIndexes, int16_t* indexNumber,
                                bool* created);
// The open data file's path recorded in the structure ('DTPT' id -1, UTF-16
// text): relative to the structure's folder when it lies inside it.
int16_t RememberDataFilePath();
// The recorded path resolved against the structure's folder; empty when
// none is recorded or it names the structure itself.
std::string RememberedDataFilePath();
// Opens for reading and writing, read-only when locked; the current data
// file.
int16_t OpenDataFork(const std::string& path);
// 0 to go on, 1 to stop.
int16_t ReportClosingState(int16_t* indexNumber);
// The conversion of a version-0 data file's address tables.
int16_t ConvertAddressTables();
// Closes the data file and its segments and forgets what was read.
void CloseDataFile();

}  // namespace datafile
