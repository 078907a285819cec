// The backup pages of the database properties dialog: filled from the
// backup settings when the dialog opens, kept consistent while the user
// works (the scheduler's items follow their radio buttons, the included
// files and folders are checked as they are added), the weekly schedule
// checked before "Apply" is let through, and the items moved back into the
// settings, the log file choice applied and the settings file written when
// the dialog is accepted. Every item is reached by name on the dialog.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/VDialQ7.h"

namespace backup {

inline constexpr const char* kWeeklyDayMissing =
    "_You have to choose at least one day for the weekly settings of the backup scheduler.";
inline constexpr const char* kFileRefused =
    "__This file is allready in the list or is a database file, you can't add this file.";
// The refusal of a folder that holds the database (list 3100).
inline constexpr int16_t kFolderRefusedItem = 81;
// The popups' lists.
inline constexpr int16_t kInterlacingList = 3000;
inline constexpr int16_t kRedundancyList = 3001;
inline constexpr int16_t kCompressionList = 3002;
inline constexpr int16_t kSegmentList = 3003;
inline constexpr int16_t kTimesOfDayList = 3005;
inline constexpr int16_t kMonthDaysList = 3007;
inline constexpr int16_t kEraseWhenList = 3041;
inline constexpr int16_t kRetryUnitList = 3042;
inline constexpr int16_t kTimeoutUnitList = 3045;
// The chooser's title and the size units (list 3010).
inline constexpr int16_t kChooserList = 3010;
inline constexpr int16_t kKilobyteItem = 2;
inline constexpr int16_t kMegabyteItem = 3;

// What the pages ask of the rest of the system; a missing entry answers as
// nobody at the screen would (no file, no log file chosen).
struct BackupPagesHooks {
    // The file chooser for files of any kind; false when cancelled.
    bool (*chooseFile)(std::string* path) = nullptr;
    // The log file chooser: the path and its mode (2: a new log file);
    // false when cancelled.
    bool (*chooseLogFile)(std::string* path, int16_t* mode) = nullptr;
    // The text of the last backup's status.
    std::string (*statusText)() = nullptr;
    // The log file the next backup starts.
    void (*setPendingLogFile)(const std::string& path) = nullptr;
    // The structure file's path ("" when none is open).
    std::string (*structurePath)() = nullptr;
};
void SetBackupPagesHooks(const BackupPagesHooks& hooks);
const BackupPagesHooks& GetBackupPagesHooks();

// The three calls of the properties dialog: when it opens, for an event of
// one of its objects (name a Pascal string; clearing *accept refuses the
// acceptance), and when it is accepted (the settings file's write result).
void OpenBackupPages(VDialQ7& dialog);
void HandleBackupPageEvent(VDialQ7& dialog, const uint8_t* name, uint8_t* accept);
int32_t CloseBackupPages();

// A number of seconds as the pages show it: the number and its unit's
// line (1 seconds, 2 minutes, 3 hours when hours are allowed).
void SecondsAsUnit(int32_t seconds, bool hours, int32_t* number, int32_t* line);

void ResetBackupPages();

}  // namespace backup
