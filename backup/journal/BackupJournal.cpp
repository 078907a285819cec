// The backup journal (see BackupJournal.h).
//
// Each entry is built whole and appended in one write, so a cut leaves
// either the entry or nothing. A new journal file is made under a temporary
// name, owner-only, and linked into place only when no file is there.
#include "backup/journal/BackupJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/DateTimeText.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VDate.h"

namespace backup {

namespace {

// Backup events are written as readable text entries to a series of numbered journal files. Each
// Write method collects its lines in an Entry and passes it to WriteEntry, which has PrepareFile
// create or rotate the file, converts the lines and appends them. The constructor looks through
// the folder so that writing goes on in the file with the highest number. Errors handed to
// AddErrors wait in the object until an entry is written. An empty base path turns the journal
// off: every write then answers kJournalNoFile.
constexpr std::string_view kExtension = ".txt";
constexpr int32_t kDateTextChars = 15;

// The trailing slash is kept so that a name can be appended directly; a path without a slash gives
// an empty folder, which the constructor reads as the current directory.
std::string JnFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JnNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool JnEndsWithExtension(const std::string& name) {
    if (name.size() < kExtension.size()) return false;
    // Only the name's characters are lowered, as kExtension is already in lower case;
    // "Journal.TXT" therefore matches.
    for (size_t i = 0; i < kExtension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - kExtension.size() + i])) != kExtension[i])
            return false;
    return true;
}

// The name without its ".txt" (the whole name when it has none).
std::string JnStemOf(const std::string& name) {
    return JnEndsWithExtension(name) ? name.substr(0, name.size() - kExtension.size()) : name;
}

// The number of a journal file named stem "[" digits "]" ".txt"; -1 for
// any other name.
int64_t JnNumberOfName(const std::string& name, const std::string& stem) {
    // With the stem "Journal", the name "Journal[012].txt" leaves "[012]" and gives 12. At least
    // one digit is needed between the brackets, and leading zeros do not matter.
    if (!JnEndsWithExtension(name) || name.compare(0, stem.size(), stem) != 0) return -1;
    const std::string rest = name.substr(stem.size(), name.size() - stem.size() - kExtension.size());
    if (rest.size() < 3 || rest.front() != '[' || rest.back() != ']') return -1;
    int64_t number = 0;
    for (size_t i = 1; i + 1 < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return -1;
        number = number * 10 + (rest[i] - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit number and
        // the constructor's cast to int32_t keeps the value.
        if (number > INT32_MAX) return -1;
    }
    return number;
}

// The line in CP1252 with its CR LF, cut to the buffer's size.
void JnAppendConverted(std::string& out, std::string_view line) {
    VText text;
    text.SetFromChars(line.data(), 0, int32_t(line.size()), kCharSetUTF8, nullptr);
    text.AppendUniChar('\r');
    text.AppendUniChar('\n');
    char buffer[kJournalLineBytes] = {};
    text.ToCString(buffer, sizeof buffer, kCharSetAnsi);
    out.append(buffer, std::strlen(buffer));
}

// The exists flag tells a missing file from an empty one, since both give size 0.
int64_t JnFileSize(const std::string& path, bool* exists) {
    struct stat info {};
    *exists = ::stat(path.c_str(), &info) == 0;
    return *exists ? int64_t(info.st_size) : 0;
}

// 0 made (or already there), else the journal's error.
int32_t JnCreateEmpty(const std::string& path) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return kJournalNoFile;
    // The mode given to open is narrowed by the umask and ignored for a leftover temporary file,
    // so it is set again explicitly. The file is also flushed to disk before it gets its final
    // name.
    const bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // link refuses an existing name where rename would replace it. A journal that another process
    // made in the meantime keeps its entries, and EEXIST counts as success.
    const bool linked = ok && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    return linked ? 0 : kJournalNoFile;
}

// The time is in seconds since local midnight: 14:30:05 gives 52205.
void JnLocalNow(VDateRecord* date, int32_t* time) {
    VDate today;
    today.SetToday();
    *date = today.GetDate(-1);
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    *time = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::string JnPascalText(const uint8_t* text) {
    // Byte 0 is the length, and at most 15 characters are kept whatever it says.
    const size_t n = std::min<size_t>(text[0], kDateTextChars);
    return std::string(reinterpret_cast<const char*>(text + 1), n);
}

}  // namespace

class VBackupJournal::Entry {
public:
    void Line(std::string_view text) { lines.emplace_back(text); }
    // Left out when the text is empty.
    void TextLine(const char* label, std::string_view text) {
        if (!text.empty()) lines.push_back(std::string(label) + std::string(text));
    }
    // The leading tab indents the line under the heading written before it.
    void ListLine(std::string_view text) {
        std::string line(1, '\t');
        line.append(text);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;
};

VBackupJournal::VBackupJournal(std::string path) : fBasePath(std::move(path)), fNow(JnLocalNow) {
    // The file path stays empty here, which is what PrepareFile and WriteEntry test to find the
    // journal turned off.
    if (fBasePath.empty()) return;
    const std::string folder = JnFolderOf(fBasePath);
    const std::string stem = JnStemOf(JnNameOf(fBasePath));
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const int64_t number = JnNumberOfName(entry->d_name, stem);
            // Takes the highest number rather than the first gap: with files 3 and 7 present,
            // writing goes on in 7. Names that are not journal files come back as -1.
            if (number > fFileNumber) fFileNumber = int32_t(number);
        }
        ::closedir(dir);
    }
    fFilePath = NumberedPath(fFileNumber);
}

std::string VBackupJournal::NumberedPath(int32_t number) const {
    if (fBasePath.empty()) return {};
    char digits[16];
    // Padded to three digits but not limited to them: 7 gives "[007]" and 1000 gives "[1000]".
    std::snprintf(digits, sizeof digits, "[%03d]", int(number));
    const std::string name = JnNameOf(fBasePath);
    const std::string stem = JnStemOf(name);
    // Taken from the base name itself, so the spelling of the extension, such as ".TXT", is kept
    // in the numbered files.
    const std::string extension = name.substr(stem.size());
    return JnFolderOf(fBasePath) + stem + digits + extension;
}

bool VBackupJournal::PrepareFile() {
    // The answer is true in all cases; a failed creation shows only in fLastError and then when
    // WriteEntry cannot open the file.
    if (fFilePath.empty()) return true;
    bool exists = false;
    const int64_t size = JnFileSize(fFilePath, &exists);
    if (!exists) {
        fLastError = JnCreateEmpty(fFilePath);
        return true;
    }
    // The size is tested before an entry is added, so a file may pass the limit by its last entry
    // and is left behind at the next write.
    if (size > kJournalRotationBytes) {
        ++fFileNumber;
        fFilePath = NumberedPath(fFileNumber);
        fLastError = JnCreateEmpty(fFilePath);
        // Each rotation removes the one file that falls out of the kept range: moving on to number
        // n deletes n - kJournalFilesKept. Low numbers have nothing to remove yet.
        if (fFileNumber > kJournalFilesKept) ::unlink(NumberedPath(fFileNumber - kJournalFilesKept).c_str());
    }
    return true;
}

void VBackupJournal::AddErrors(const std::vector<JournalFileError>& errors) {
    // Errors add up over several calls. Only the aborted entry prints them, but any entry for
    // which the file opens clears them.
    fPendingErrors.insert(fPendingErrors.end(), errors.begin(), errors.end());
}

int32_t VBackupJournal::WriteEntry(const Entry& entry) {
    if (fFilePath.empty()) return fLastError = kJournalNoFile;
    PrepareFile();
    // Opened without O_CREAT so that a journal file comes into being only through JnCreateEmpty,
    // with its owner-only mode. O_APPEND puts each write at the current end even when another
    // process writes too.
    const int fd = ::open(fFilePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return fLastError = kJournalNoFile;
    std::string bytes;
    for (const std::string& line : entry.lines) JnAppendConverted(bytes, line);
    // An empty line, just CR LF, separates this entry from the next.
    JnAppendConverted(bytes, "");
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 or less ends it, and the incomplete count is then reported as
        // kJournalNoFile.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    fLastError = done == bytes.size() ? 0 : kJournalNoFile;
    ::close(fd);
    fPendingErrors.clear();
    return fLastError;
}

// The label brings its own colon where it needs one: "Starting :" is followed by the date and the
// time, each after one space.
void VBackupJournal::DateTimeLine(Entry& entry, const char* label, VDateRecord date, int32_t time) const {
    uint8_t dateText[256] = {};
    uint8_t timeText[256] = {};
    DateToText(&date, dateText, 0);
    TimeToText(time, timeText, 0);
    entry.Line(std::string(label) + " " + JnPascalText(dateText) + " " + JnPascalText(timeText));
}

int32_t VBackupJournal::WriteFullBackupEntry(std::string_view archive, const std::vector<std::string>& deletedArchives,
                                             std::string_view logArchive,
                                             const std::vector<std::string>& deletedLogArchives,
                                             const std::vector<std::string>& contentNames,
                                             const std::vector<std::string>& contentSizes, VDateRecord scheduledDate,
                                             int32_t scheduledTime, VDateRecord startDate, int32_t startTime,
                                             VDateRecord endDate, int32_t endTime) {
    Entry e;
    e.Line("*** Full Backup");
    e.TextLine("Creating archive : ", archive);
    auto deleted = [&e](const std::vector<std::string>& names, const char* single) {
        // A single name goes on the label's own line; two or more go below a heading, one per
        // line; none writes nothing.
        if (names.size() == 1) e.TextLine(single, names.front());
        if (names.size() < 2) return;
        e.Line("Deleting old archive :");
        for (const std::string& name : names) e.ListLine(name);
    };
    deleted(deletedArchives, "Deleting old archive : ");
    e.TextLine("Creating log backup : ", logArchive);
    deleted(deletedLogArchives, "Deleting old log backup : ");
    if (!contentNames.empty()) {
        e.Line("Archive content :");
        for (size_t i = 0; i < contentNames.size(); ++i) {
            // Sizes are matched to names by index, and a name without a size is shown as "0B". The
            // copy is needed because FormatSize rewrites its argument.
            std::string size = i < contentSizes.size() ? contentSizes[i] : std::string("0");
            FormatSize(size);
            e.ListLine(contentNames[i] + "\t\t" + size);
        }
    }
    DateTimeLine(e, "Scheduled :", scheduledDate, scheduledTime);
    DateTimeLine(e, "Starting :", startDate, startTime);
    DateTimeLine(e, "Ending :", endDate, endTime);
    return WriteEntry(e);
}

int32_t VBackupJournal::WriteBackupAbortedEntry(std::string_view error, VDateRecord scheduledDate,
                                                int32_t scheduledTime, VDateRecord startDate, int32_t startTime,
                                                VDateRecord endDate, int32_t endTime) {
    Entry e;
    e.Line("*** Full Backup aborted");
    e.TextLine("Error reported : ", error);
    // Each pending error gives two lines, path and then message. They must be copied into the
    // entry before WriteEntry clears the list.
    for (const JournalFileError& pending : fPendingErrors) {
        e.Line(pending.path);
        e.Line(pending.message);
    }
    DateTimeLine(e, "Scheduled :", scheduledDate, scheduledTime);
    DateTimeLine(e, "Starting :", startDate, startTime);
    DateTimeLine(e, "Ending :", endDate, endTime);
    return WriteEntry(e);
}

// The common form of the integration and restore entries: title, one labelled text that is left
// out when empty, then start and end.
int32_t VBackupJournal::WriteStartEndEntry(const char* title, const char* label, std::string_view text,
                                           VDateRecord startDate, int32_t startTime, VDateRecord endDate,
                                           int32_t endTime) {
    Entry e;
    e.Line(title);
    e.TextLine(label, text);
    DateTimeLine(e, "Starting :", startDate, startTime);
    DateTimeLine(e, "Ending :", endDate, endTime);
    return WriteEntry(e);
}

int32_t VBackupJournal::WriteAutoLogIntegrationEntry(std::string_view logFile, VDateRecord startDate,
                                                     int32_t startTime, VDateRecord endDate, int32_t endTime) {
    return WriteStartEndEntry("*** Automatic log integration", "Log file : ", logFile, startDate, startTime, endDate,
                              endTime);
}

int32_t VBackupJournal::WriteManualLogIntegrationEntry(std::string_view logFile, VDateRecord startDate,
                                                       int32_t startTime, VDateRecord endDate, int32_t endTime) {
    return WriteStartEndEntry("*** Manual log integration", "Log file : ", logFile, startDate, startTime, endDate,
                              endTime);
}

int32_t VBackupJournal::WriteAutoRestoreEntry(std::string_view archive, VDateRecord startDate, int32_t startTime,
                                              VDateRecord endDate, int32_t endTime) {
    return WriteStartEndEntry("*** Automatic Full Backup Restore", "Archive restored : ", archive, startDate,
                              startTime, endDate, endTime);
}

int32_t VBackupJournal::WriteManualRestoreEntry(std::string_view archive, VDateRecord startDate, int32_t startTime,
                                                VDateRecord endDate, int32_t endTime) {
    return WriteStartEndEntry("*** Manual Full Backup Restore", "Archive restored : ", archive, startDate, startTime,
                              endDate, endTime);
}

// The moment comes from the caller, unlike the entries marked "At", which read the clock
// themselves.
int32_t VBackupJournal::WriteNewLogFileEntry(VDateRecord date, int32_t time) {
    Entry e;
    e.Line("*** New log file created.");
    DateTimeLine(e, "Starting :", date, time);
    return WriteEntry(e);
}

int32_t VBackupJournal::WriteSchedulerStartedEntry() {
    Entry e;
    e.Line("*** Backup scheduler started.");
    VDateRecord date;
    int32_t time = 0;
    // Read through the fNow member, which the constructor sets to JnLocalNow, so that these
    // entries share one source of time.
    fNow(&date, &time);
    DateTimeLine(e, "At", date, time);
    return WriteEntry(e);
}

int32_t VBackupJournal::WriteTriesReachedEntry() {
    Entry e;
    e.Line("*** The number of backup try is reached, the backup scheduler is stopped.");
    VDateRecord date;
    int32_t time = 0;
    fNow(&date, &time);
    DateTimeLine(e, "At", date, time);
    return WriteEntry(e);
}

int32_t VBackupJournal::WriteIntegrationAbortedEntry(const std::vector<std::string>& tables,
                                                     const std::vector<int32_t>& counts) {
    Entry e;
    e.Line("*** Integration aborted due to detection of locked record(s).");
    for (size_t i = 0; i < tables.size(); ++i) {
        // The table names decide how many lines are written; a table without a matching count is
        // shown with 0.
        const int32_t count = i < counts.size() ? counts[i] : 0;
        e.ListLine("Table \"" + tables[i] + "\" have " + std::to_string(count) + " locked record(s).");
    }
    VDateRecord date;
    int32_t time = 0;
    fNow(&date, &time);
    DateTimeLine(e, "At", date, time);
    return WriteEntry(e);
}

// Rewrites a byte count in decimal digits as a size with its unit, in place. Reading stops at the
// first character that is not a digit, so an empty text becomes "0B".
void VBackupJournal::FormatSize(std::string& size) {
    int64_t bytes = 0;
    for (char c : size) {
        if (c < '0' || c > '9') break;
        bytes = bytes * 10 + (c - '0');
    }
    const double x = double(bytes);
    const char* unit = "B";
    double divisor = 0;
    // The comparisons are strict, so an exact boundary stays in the smaller unit: 1024 gives
    // "1024B" and 1048576 gives "1024KB".
    if (x > 1073741824.0) {
        divisor = 1073741824.0, unit = "GB";
    } else if (x > 1048576.0) {
        divisor = 1048576.0, unit = "MB";
    } else if (x > 1024.0) {
        divisor = 1024.0, unit = "KB";
    }
    if (divisor > 0) {
        char text[64];
        // %.15g writes no trailing zeros, so 1536 bytes become "1.5KB" and 2048 become "2KB".
        std::snprintf(text, sizeof text, "%.15g", x / divisor);
        size = text;
        // The decimal sign follows the C locale, so a comma is looked for before the point.
        // Further digits are cut, not rounded: 2047 bytes are 1.9990234375 and become "1.99KB".
        size_t p = size.find(',');
        if (p == std::string::npos) p = size.find('.');
        // Two decimals at most (p is 0-based here).
        if (p != std::string::npos && p > 0 && p + 3 < size.size()) size.resize(p + 3);
    }
    size += unit;
}

}  // namespace backup
