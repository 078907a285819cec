// The backup journal: a text file beside the data file that every backup,
// restore, log integration, new log file and scheduler event appends an
// entry to (a "*** " title, detail lines, date and time lines, an empty
// line). Nothing reads it back. Files are numbered "Journal[001].txt"
// onwards; past 10 MiB the next entry goes to the next number and the file
// ten numbers back is deleted. Lines are CP1252 with CR LF, cut at 2,047
// bytes. Texts are handed over in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VValue.h"

namespace backup {

inline constexpr int64_t kJournalRotationBytes = 10485760;
inline constexpr int32_t kJournalFilesKept = 10;
inline constexpr int32_t kJournalLineBytes = 2048;
// The journal's answer when it has no file or cannot open it.
inline constexpr int32_t kJournalNoFile = 213;

// One failure handed over for the next aborted-backup entry.
struct JournalFileError {
    std::string path;
    std::string message;
};

class VBackupJournal : public VObject {
public:
    // path: the journal's base path, its name ending in ".txt". Nothing is
    // made on disk until the first entry.
    explicit VBackupJournal(std::string path);
    ~VBackupJournal() override = default;

    bool PrepareFile();
    void AddErrors(const std::vector<JournalFileError>& errors);

    int32_t WriteFullBackupEntry(std::string_view archive, const std::vector<std::string>& deletedArchives,
                                 std::string_view logArchive, const std::vector<std::string>& deletedLogArchives,
                                 const std::vector<std::string>& contentNames,
                                 const std::vector<std::string>& contentSizes, VDateRecord scheduledDate,
                                 int32_t scheduledTime, VDateRecord startDate, int32_t startTime, VDateRecord endDate,
                                 int32_t endTime);
    int32_t WriteBackupAbortedEntry(std::string_view error, VDateRecord scheduledDate, int32_t scheduledTime,
                                    VDateRecord startDate, int32_t startTime, VDateRecord endDate, int32_t endTime);
    int32_t WriteAutoLogIntegrationEntry(std::string_view logFile, VDateRecord startDate, int32_t startTime,
                                         VDateRecord endDate, int32_t endTime);
    int32_t WriteManualLogIntegrationEntry(std::string_view logFile, VDateRecord startDate, int32_t startTime,
                                           VDateRecord endDate, int32_t endTime);
    int32_t WriteAutoRestoreEntry(std::string_view archive, VDateRecord startDate, int32_t startTime,
                                  VDateRecord endDate, int32_t endTime);
    int32_t WriteManualRestoreEntry(std::string_view archive, VDateRecord startDate, int32_t startTime,
                                    VDateRecord endDate, int32_t endTime);
    int32_t WriteNewLogFileEntry(VDateRecord date, int32_t time);
    int32_t WriteSchedulerStartedEntry();
    int32_t WriteTriesReachedEntry();
    int32_t WriteIntegrationAbortedEntry(const std::vector<std::string>& tables, const std::vector<int32_t>& counts);

    // A size in bytes as "1024B", "1.00KB", "2.5MB", "1.00GB" (two decimals
    // at most).
    static void FormatSize(std::string& size);

    int32_t FileNumber() const { return fFileNumber; }
    int32_t LastError() const { return fLastError; }
    // The numbered file of number (empty without a base path).
    std::string NumberedPath(int32_t number) const;

    // Today and now for the entries that take them (tests replace it).
    using NowSource = void (*)(VDateRecord* date, int32_t* time);
    void SetNowSource(NowSource source) { fNow = source; }

private:
    class Entry;
    int32_t WriteEntry(const Entry& entry);
    void DateTimeLine(Entry& entry, const char* label, VDateRecord date, int32_t time) const;
    int32_t WriteStartEndEntry(const char* title, const char* label, std::string_view text, VDateRecord startDate,
                               int32_t startTime, VDateRecord endDate, int32_t endTime);

    std::string fBasePath;
    NowSource fNow;
    std::string fFilePath;  // the current numbered file; empty: no file
    int32_t fLastError = 0;
    std::vector<JournalFileError> fPendingErrors;
    int32_t fFileNumber = 1;
};

}  // namespace backup
