// The backup settings record: what is backed up, where, how and when, and
// the last backup of the open database. One per open database; its file
// form and defaults are VBackupPref's (backup/settings). Weekday lists run
// Monday first. Times of day are seconds after midnight, -1 until set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/strings/VValue.h"

namespace backup {

inline constexpr int32_t kFrequencyNever = 0;
inline constexpr int32_t kFrequencyHourly = 1;
inline constexpr int32_t kFrequencyDaily = 2;
inline constexpr int32_t kFrequencyWeekly = 3;
inline constexpr int32_t kFrequencyMonthly = 4;
// monthlyDay: the last day of the month.
inline constexpr int32_t kLastDayOfMonth = 29;
inline constexpr int32_t kDaysInWeek = 7;
inline constexpr int32_t kSecondsPerDayOfTime = 86400;

struct BackupSettings {
    std::string lastBackupPath;
    std::string lastLogBackupPath;
    VDateRecord lastBackupDate;
    int32_t lastBackupTime = -1;
    int32_t currentBackupSet = 0;
    bool includeStructureFile = false;
    bool includeDataFile = false;
    bool includeAltStructFile = false;
    std::vector<std::string> includedFiles;
    // Always ends with '/' once loaded.
    std::string destinationFolder;
    bool setNumberEnabled = false;
    int32_t setNumber = 0;
    bool backupIfDataChange = false;
    bool eraseOldBackupBefore = false;
    int32_t segmentSize = 0;
    bool waitForEndOfTransaction = false;
    int32_t transactionTimeout = -1;
    bool retryAtNextScheduledDate = false;
    int32_t retryAfter = -1;
    bool abortIfBackupFail = false;
    int32_t retryCountBeforeAbort = 0;
    int32_t compressionRate = 0;
    int32_t redundancy = 0;
    int32_t interlacing = 0;
    bool automaticRestore = false;
    bool automaticLogIntegration = false;
    bool automaticRestart = false;
    int32_t frequency = kFrequencyNever;
    int32_t hourlyEvery = 0;
    int32_t hourlyStartingAt = -1;
    int32_t dailyEvery = 0;
    int32_t dailyHour = -1;
    int32_t weeklyEvery = 0;
    std::array<int32_t, kDaysInWeek> weekdayHour{-1, -1, -1, -1, -1, -1, -1};
    std::array<bool, kDaysInWeek> weekdaySave{};
    int32_t monthlyEvery = 0;
    int32_t monthlyHour = -1;
    int32_t monthlyDay = 0;
    bool checkArchiveFile = false;
    bool journalVerbose = false;
};

// Index in the Monday-first lists of weekday (0 Sunday .. 6 Saturday).
constexpr int32_t WeekListIndex(int32_t weekday) { return (weekday + 6) % kDaysInWeek; }

}  // namespace backup
