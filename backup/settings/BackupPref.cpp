// The backup settings' defaults and file (see BackupPref.h).
//
// The file is bound to no namespace, so outside readers reach every key by
// its plain path. Values a hand may have edited are bounded on reading:
// intervals below 1 become 1, times of day outside the day become
// midnight. A file that does not parse is never rewritten and leaves the
// settings held as they were.
#include "backup/settings/BackupPref.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <memory>
#include <vector>

#include "database/datafile/DataSegments.h"
#include "database/open/BackupPaths.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "xml/VXmlPrefsFile.h"

namespace backup {

namespace {

constexpr int16_t kOtherFolderQuestion = 101;
constexpr int16_t kFolderChooserList = 3010;
constexpr int16_t kFolderChooserTitle = 1;
// These kDefault values serve both ApplyDefaults and IsUntouched, so a change here moves the two
// together for the set number and the retry count. The transaction timeout and the retry delay are
// in seconds: 180 is three minutes.
constexpr int32_t kDefaultSetNumber = 3;
constexpr int32_t kDefaultTransactionTimeout = 180;
constexpr int32_t kDefaultRetryAfter = 60;
constexpr int32_t kDefaultRetryCount = 5;
constexpr int32_t kDefaultHourlyEvery = 12;
constexpr int32_t kCreationDailyEvery = 7;
// The index of Sunday in kDayNames, where Monday is 0. The weekday arrays of the settings use the
// same order.
constexpr int32_t kSundayIndex = 6;

// Filesystem magic numbers of network file systems.
constexpr std::array<uint32_t, 6> kNetworkFileSystems{0x6969u,      0xFF534D42u, 0x517Bu,
                                                      0xFE534D42u, 0x65735546u, 0x564C0000u};

// Each key in this file is this root followed by the rest of its path, so changing it would make
// existing files read as if every key were missing.
constexpr std::string_view kRoot = "/PreferencesQ7/Backup";
// Written to the file as it stands, but compared without regard to case on reading.
constexpr const char* kLastDayOfMonthText = "Last day of month";
// These names are parts of the keys in the file, not display text: translating or reordering them
// would lose or shift the weekly schedule already saved.
constexpr std::array<const char*, kDaysInWeek> kDayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                          "Friday", "Saturday", "Sunday"};

std::string PrefKey(std::string_view rest) { return std::string(kRoot) + std::string(rest); }

// Works byte by byte. The unsigned char parameter matters because std::tolower is undefined for
// negative values, which the bytes of a UTF-8 accented letter would be where char is signed.
std::string PrefLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An empty path matches nothing, not even another empty one, so a lookup made while no data file
// is open finds no entry.
bool PrefSamePath(const std::string& a, const std::string& b) { return !a.empty() && PrefLowered(a) == PrefLowered(b); }

std::string PrefUtf8(const VString& text) {
    // A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its two
    // units), and one more byte holds the terminator.
    std::vector<char> buffer(size_t(text.GetLength()) * 3 + 1);
    text.ToCString(buffer.data(), int32_t(buffer.size()), kCharSetUTF8);
    return buffer.data();
}

// ---- the running server's own place

std::string PrefEngineStructureFolder() {
    // The result is either empty or ends with '/'. EncodeDestinationFolder and
    // DecodeDestinationFolder both count on that final separator, so a function given to
    // SetBackupPlace in its place has to keep the same rule.
    VEngine* engine = GetLayerEngine();
    if (engine == nullptr) return {};
    VText folder;
    engine->GetStructureFolder(folder);
    std::string path = PrefUtf8(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Empty while no data file is open.
std::string PrefOpenDataFilePath() { return TheDataFile().segments.empty() ? std::string() : datafile::EntryPath(1); }

// On failure, date and time are left alone and ApplyDefaults then keeps the last backup date it
// holds.
bool PrefDataFileCreated(VDateRecord* date, int32_t* time) {
    const std::string path = GetBackupPlace().dataFilePath();
    struct statx info {};
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
    // Some file systems report no birth time. The mask tells whether the field was filled in, and
    // the modification time is used otherwise.
    const std::time_t when = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    std::tm local{};
    // The date and time are local ones. tm_mon counts from 0 and tm_year from 1900, hence the
    // corrections below; 13:05:09 becomes 46800 + 300 + 9 = 47109 seconds.
    localtime_r(&when, &local);
    *date = VDateRecord{int16_t(local.tm_mday), int16_t(local.tm_mon + 1), int16_t(local.tm_year + 1900)};
    *time = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return true;
}

void PrefStoreSettingsPath(const std::string& path) { openfolders::StoreBackupSettingsPath(path); }
bool PrefAskForOtherFolder() { return ConfirmResourceMessage(kBackupStringsList, kOtherFolderQuestion); }

// Returns false, with path untouched, when there is no system object or the dialog gives back no
// folder. CheckDestination ends its loop on that answer.
bool PrefChooseFolder(std::string* path) {
    VSystem* system = VSystem::Get();
    if (system == nullptr) return false;
    uint8_t title[256];
    GetResourceString(title, kFolderChooserList, kFolderChooserTitle);
    VText text;
    text.FromPStringInCharSet(title, kCharSetMac);
    VFileDialogFilter filter;
    filter.SetTitle(text);
    std::unique_ptr<VFolder> folder(system->RunGetFolderDialog(&filter));
    if (!folder) return false;
    VText full;
    folder->GetFullPath(full);
    *path = PrefUtf8(full);
    return true;
}

void PrefAlert(const std::string& message) {
    VText text;
    text.SetFromChars(message.data(), 0, int32_t(message.size()), kCharSetUTF8, nullptr);
    EngineAlert(text);
}

// Fills the startLogFile slot when the caller of SetBackupPlace gave none; it starts nothing.
int16_t PrefNoLogFile() { return 0; }

BackupPlace& PrefPlace() {
    // One place shared by the whole process, built on first use, so it does not depend on the
    // order in which static objects are initialised.
    static BackupPlace place;
    return place;
}

// Fills in only the empty functions. Once a place has passed through here each slot can be called,
// which is why the code below calls them without testing them.
BackupPlace PrefCompleted(BackupPlace place) {
    if (!place.structureFolder) place.structureFolder = PrefEngineStructureFolder;
    if (!place.dataFilePath) place.dataFilePath = PrefOpenDataFilePath;
    if (!place.dataFileCreated) place.dataFileCreated = PrefDataFileCreated;
    if (!place.storeSettingsPath) place.storeSettingsPath = PrefStoreSettingsPath;
    if (!place.askForOtherFolder) place.askForOtherFolder = PrefAskForOtherFolder;
    if (!place.chooseFolder) place.chooseFolder = PrefChooseFolder;
    if (!place.alert) place.alert = PrefAlert;
    if (!place.startLogFile) place.startLogFile = PrefNoLogFile;
    return place;
}

bool PrefFolderExists(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder. A folder that cannot
    // be examined counts as missing.
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PrefFileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Adds a separator only when there is none: "/a/b" becomes "/a/b/" and "/a/b/" stays. An empty
// path becomes "/".
std::string PrefWithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

int32_t PrefBounded(int32_t every) { return every < 1 ? 1 : every; }
// The upper bound is exclusive: the last second of the day is kept, and kSecondsPerDayOfTime
// itself already becomes 0.
int32_t PrefDayTime(int32_t seconds) { return seconds < 0 || seconds >= kSecondsPerDayOfTime ? 0 : seconds; }

// ---- enumerated values

int32_t PrefReadWord(xml::VXmlPrefs& prefs, std::string_view key, std::initializer_list<std::pair<const char*, int32_t>> words) {
    // A missing key and an unknown word both give 0. The text is lowered before it is compared, so
    // the words passed by the callers must be in lower case.
    std::string text;
    if (!prefs.GetText(PrefKey(key), &text)) return 0;
    text = PrefLowered(text);
    for (const auto& [word, value] : words)
        if (text == word) return value;
    return 0;
}

// These words are the inverse of the tables given to PrefReadWord in ReadSettings, and both sides
// must change together. A value outside 0 to 2 is written as "Fast", while the functions below
// fall back to "None" or "Never".
const char* PrefCompressionWord(int32_t v) { return v == 0 ? "None" : v == 2 ? "Compact" : "Fast"; }
const char* PrefRedundancyWord(int32_t v) { return v == 32 ? "Low" : v == 16 ? "Medium" : v == 8 ? "High" : "None"; }
// The numbers run the opposite way to redundancy: here "Low" is 16 and "High" is 64, while for
// redundancy "Low" is 32 and "High" is 8.
const char* PrefInterlacingWord(int32_t v) { return v == 16 ? "Low" : v == 32 ? "Medium" : v == 64 ? "High" : "None"; }
const char* PrefFrequencyWord(int32_t v) {
    switch (v) {
        case kFrequencyHourly: return "Hourly";
        case kFrequencyDaily: return "Daily";
        case kFrequencyWeekly: return "Weekly";
        case kFrequencyMonthly: return "Monthly";
        default: return "Never";
    }
}

// ---- the per-database lists

struct PrefDatabaseLists {
    // Parallel lists: index i describes the same database in all six, so an entry must be added to
    // all of them at once. The indexes may be used across lists only when consistent is true.
    std::vector<std::string> names, paths, logPaths;
    std::vector<int32_t> sets;
    std::vector<xml::XmlDate> dates;
    std::vector<int32_t> times;
    bool consistent = false;
};

PrefDatabaseLists PrefReadLists(xml::VXmlPrefs& prefs) {
    PrefDatabaseLists l;
    // The single & is deliberate in effect: unlike &&, it does not stop at the first failure, so
    // each list is read whatever became of the others.
    const bool all = prefs.GetTextList(PrefKey("/DataBase/DatabaseName"), &l.names) &
                     prefs.GetTextList(PrefKey("/DataBase/LastBackupPath"), &l.paths) &
                     prefs.GetTextList(PrefKey("/DataBase/LastBackupLogPath"), &l.logPaths) &
                     prefs.GetLongList(PrefKey("/DataBase/CurrentBackupSet"), &l.sets) &
                     prefs.GetDateList(PrefKey("/DataBase/LastBackupDate"), &l.dates) &
                     prefs.GetTimeList(PrefKey("/DataBase/LastBackupTime"), &l.times);
    const size_t n = l.names.size();
    // Equal lengths are what make an index found in names valid in the other lists. With three
    // names and two dates, for instance, no entry is used at all.
    l.consistent = all && l.paths.size() == n && l.logPaths.size() == n && l.sets.size() == n &&
                   l.dates.size() == n && l.times.size() == n;
    return l;
}

// Returns the index of the first entry for this data file, or -1. Names are compared without
// regard to case, so two paths that differ only in case share one entry.
int32_t PrefFindDatabase(const PrefDatabaseLists& l, const std::string& dataFile) {
    for (size_t i = 0; i < l.names.size(); ++i)
        if (PrefSamePath(l.names[i], dataFile)) return int32_t(i);
    return -1;
}

// The two records hold their fields in opposite order: 14 March 2024 is {14, 3, 2024} in a
// VDateRecord and {2024, 3, 14} in an XmlDate.
xml::XmlDate PrefToXml(const VDateRecord& d) { return xml::XmlDate{d.year, d.month, d.day}; }
VDateRecord PrefFromXml(const xml::XmlDate& d) { return VDateRecord{d.day, d.month, d.year}; }

}  // namespace

// Replaces the whole place. Functions left empty get the running server's own, not those of the
// place set before.
void SetBackupPlace(const BackupPlace& place) { PrefPlace() = PrefCompleted(place); }
const BackupPlace& GetBackupPlace() {
    // PrefCompleted leaves no structureFolder empty, so an empty one means that no place has been
    // set yet. The reference returned is to the shared place, and a later SetBackupPlace changes
    // what it shows.
    if (!PrefPlace().structureFolder) PrefPlace() = PrefCompleted(PrefPlace());
    return PrefPlace();
}

bool IsNetworkFolder(const std::string& path) {
    struct statfs info {};
    // A path that cannot be examined is answered as not being on a network; CheckDestination
    // therefore tests separately that the folder exists.
    if (path.empty() || ::statfs(path.c_str(), &info) != 0) return false;
    // f_type is a signed type on some platforms, where a value such as 0xFF534D42 could arrive
    // sign-extended. Cutting it to 32 unsigned bits makes it comparable with the table.
    const uint32_t type = uint32_t(info.f_type);
    return std::find(kNetworkFileSystems.begin(), kNetworkFileSystems.end(), type) != kNetworkFileSystems.end();
}

// Both pointers are kept as given. The settings are used without a null test, so they must exist
// and outlive this object's use of them; the scheduler may be null.
VBackupPref::VBackupPref(BackupSettings* settings, VBackupScheduler* scheduler)
    : fSettings(settings), fScheduler(scheduler) {}

std::string VBackupPref::SettingsFilePath() const {
    std::string folder = GetBackupPlace().structureFolder();
    // An empty result stands for "no place for a file": LoadSettings turns it into
    // kSettingsNoFileObject and WriteSettings does nothing with it. Otherwise "/db/App/" gives
    // "/db/App/Preferences/Backup/Backup.xml".
    if (folder.empty()) return {};
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/Preferences/Backup/Backup.xml";
}

// The two sets of defaults differ in two fields only: on creation the frequency is weekly and
// dailyEvery is 7, otherwise never and 1. The paths of the last backup and of the last log backup
// are not touched.
void VBackupPref::ApplyDefaults(bool creation) {
    BackupSettings& s = *fSettings;
    VDateRecord created;
    int32_t createdTime = 0;
    // With no backup made yet, the creation of the data file stands in as the date of the last
    // one.
    if (GetBackupPlace().dataFileCreated(&created, &createdTime)) {
        s.lastBackupDate = created;
        s.lastBackupTime = createdTime;
    }
    s.includeStructureFile = s.includeDataFile = true;
    s.includeAltStructFile = false;
    s.setNumberEnabled = true;
    s.setNumber = kDefaultSetNumber;
    s.currentBackupSet = 0;
    s.automaticRestore = false;
    s.automaticLogIntegration = s.automaticRestart = true;
    s.destinationFolder = GetBackupPlace().structureFolder();
    s.includedFiles.clear();
    s.transactionTimeout = kDefaultTransactionTimeout;
    s.retryAfter = kDefaultRetryAfter;
    s.waitForEndOfTransaction = s.retryAtNextScheduledDate = false;
    s.compressionRate = s.redundancy = s.interlacing = s.segmentSize = 0;
    s.backupIfDataChange = s.eraseOldBackupBefore = false;
    s.frequency = creation ? kFrequencyWeekly : kFrequencyNever;
    s.hourlyEvery = kDefaultHourlyEvery;
    s.hourlyStartingAt = 0;
    s.dailyEvery = creation ? kCreationDailyEvery : 1;
    s.dailyHour = 0;
    s.weeklyEvery = 1;
    // Together with weeklyEvery at 1 and the hours at 0, this makes the weekly schedule each
    // Sunday at midnight. It is filled in even when the frequency is never.
    s.weekdaySave.fill(false);
    s.weekdaySave[kSundayIndex] = true;
    s.weekdayHour.fill(0);
    s.monthlyHour = 0;
    s.monthlyEvery = s.monthlyDay = 1;
    s.abortIfBackupFail = false;
    s.retryCountBeforeAbort = kDefaultRetryCount;
    s.checkArchiveFile = s.journalVerbose = true;
}

void VBackupPref::SetDefaults() { ApplyDefaults(false); }
void VBackupPref::SetCreationDefaults() { ApplyDefaults(true); }

bool VBackupPref::IsUntouched() const {
    const BackupSettings& s = *fSettings;
    return s.includeStructureFile && s.includeDataFile && !s.includeAltStructFile && s.setNumberEnabled &&
           s.setNumber == kDefaultSetNumber && s.currentBackupSet == 0 && !s.automaticRestore &&
           s.automaticLogIntegration && s.automaticRestart &&
           PrefSamePath(s.destinationFolder, GetBackupPlace().structureFolder()) && s.includedFiles.empty() &&
           s.compressionRate == 0 && s.redundancy == 0 && s.interlacing == 0 && s.segmentSize == 0 &&
           !s.backupIfDataChange && !s.eraseOldBackupBefore && s.frequency == 0 && s.dailyEvery == 0 &&
           s.hourlyEvery == 0 && s.monthlyEvery == 0 && s.weeklyEvery == 0 &&
           std::none_of(s.weekdaySave.begin(), s.weekdaySave.end(), [](bool b) { return b; }) &&
           s.monthlyDay == 1 && !s.abortIfBackupFail && s.retryCountBeforeAbort == kDefaultRetryCount;
}

// With the structure in "/db/App/", the destination "/db/App/Saves/" is stored as "/Saves/", so
// the setting still holds when the whole folder is moved; "/mnt/b/" is stored whole. The final '/'
// of the folder keeps a neighbour such as "/db/App2/" from passing as inside.
void VBackupPref::EncodeDestinationFolder(std::string& out) const {
    const std::string folder = GetBackupPlace().structureFolder();
    out.clear();
    if (folder.empty()) return;
    const std::string& destination = fSettings->destinationFolder;
    // Inside the structure's folder: from that folder's own separator on.
    if (destination.size() >= folder.size() && PrefLowered(destination.substr(0, folder.size())) == PrefLowered(folder))
        out = destination.substr(folder.size() - 1);
    else
        out = destination;
}

// Both forms begin with '/' here: a stored text is taken inside the
// structure's folder unless only the outside folder of that name exists.
void VBackupPref::DecodeDestinationFolder(const std::string& stored, std::string& out) const {
    out.clear();
    std::string folder = GetBackupPlace().structureFolder();
    // A text without a leading '/' is handed back as it is, the empty one included; ReadSettings
    // then replaces an empty destination.
    if (stored.empty() || stored.front() != '/') {
        out = stored;
        return;
    }
    if (folder.empty()) {
        out = stored;
        return;
    }
    // Drops the final separator, as the stored text brings its own: "/db/App" and "/Saves/" join
    // into "/db/App/Saves/".
    folder.pop_back();
    const std::string inside = folder + stored;
    // The inside form wins when both folders exist and also when neither does: "/mnt/b/" with no
    // such folder anywhere becomes "/db/App/mnt/b/".
    out = !PrefFolderExists(inside) && PrefFolderExists(stored) ? stored : inside;
}

// Reads a settings file without touching the settings held or showing an alert. A result of 0 with
// an empty out means that the file was read but does not list this data file; a missing,
// unreadable or ill-matched file gives kSettingsFileMissing.
int32_t FindListedBackupPath(const std::string& settingsFile, const std::string& dataFile, std::string* out) {
    out->clear();
    if (!PrefFileExists(settingsFile)) return kSettingsFileMissing;
    xml::VXmlPrefsFile prefs(settingsFile, nullptr);
    if (!prefs.Load() || prefs.Document() == nullptr) return kSettingsFileMissing;
    std::vector<std::string> names, paths;
    if (!prefs.GetTextList(PrefKey("/DataBase/DatabaseName"), &names) ||
        !prefs.GetTextList(PrefKey("/DataBase/LastBackupPath"), &paths) || names.size() != paths.size())
        return kSettingsFileMissing;
    for (size_t i = 0; i < names.size(); ++i)
        if (PrefSamePath(names[i], dataFile)) {
            *out = paths[i];
            break;
        }
    return 0;
}

// Fills the settings held from the file, first the entry of the open data file, then the keys
// common to all. A result of 0 does not prove that anything was read: a file that fails to load
// also gives 0, after an alert when there is a parse error.
int32_t VBackupPref::ReadSettings(const std::string& path) {
    if (!PrefFileExists(path)) return kSettingsFileMissing;
    BackupSettings& s = *fSettings;
    xml::VXmlPrefsFile prefs(path, nullptr);
    if (!prefs.Load() || prefs.Document() == nullptr) {
        if (!prefs.LastParseError().empty()) GetBackupPlace().alert(path + "\r" + prefs.LastParseError());
        return 0;
    }
    const PrefDatabaseLists lists = PrefReadLists(prefs);
    // One file can list several data files; only the entry of the open one is taken.
    const int32_t n = lists.consistent ? PrefFindDatabase(lists, GetBackupPlace().dataFilePath()) : -1;
    if (n >= 0) {
        s.currentBackupSet = lists.sets[size_t(n)];
        s.lastBackupDate = PrefFromXml(lists.dates[size_t(n)]);
        s.lastBackupTime = lists.times[size_t(n)];
        s.lastBackupPath = lists.paths[size_t(n)];
        s.lastLogBackupPath = lists.logPaths[size_t(n)];
    } else {
        // This data file has no usable entry. The fields are emptied so that it does not go on
        // showing the last backup of a database read earlier into the same settings.
        s.lastLogBackupPath.clear();
        s.lastBackupPath.clear();
        s.lastBackupDate = VDateRecord{};
        s.lastBackupTime = 0;
        s.currentBackupSet = 0;
    }
    // A missing key gives the value passed by the caller, which is not always the one in
    // ApplyDefaults: a file without AutomaticRestart turns it off, though the default is on.
    auto flag = [&prefs](std::string_view key, bool missing) {
        bool value = false;
        return prefs.GetBoolean(PrefKey(key), &value) ? value : missing;
    };
    auto number = [&prefs](std::string_view key, int32_t missing) {
        int32_t value = 0;
        return prefs.GetLong(PrefKey(key), &value) ? value : missing;
    };
    // Unlike flag and number, a missing time leaves the field as it was before the reading.
    auto time = [&prefs](std::string_view key, int32_t& field) {
        int32_t value = 0;
        if (prefs.GetTime(PrefKey(key), &value)) field = PrefDayTime(value);
    };
    s.waitForEndOfTransaction = flag("/Settings/Advanced/Transaction/WaitForEndOfTransaction", false);
    time("/Settings/Advanced/Transaction/Timeout", s.transactionTimeout);
    s.retryAtNextScheduledDate = flag("/Settings/Advanced/BackupFailure/TryBackupAtTheNextScheduledDate", false);
    time("/Settings/Advanced/BackupFailure/TryToBackupAfter", s.retryAfter);
    s.automaticRestore = flag("/Settings/Advanced/AutomaticRestore", false);
    s.automaticLogIntegration = flag("/Settings/Advanced/AutomaticLogIntegration", false);
    s.automaticRestart = flag("/Settings/Advanced/AutomaticRestart", false);
    s.includeStructureFile = flag("/Settings/General/IncludeStructureFile", false);
    s.includeDataFile = flag("/Settings/General/IncludeDataFile", false);
    s.includeAltStructFile = flag("/Settings/General/IncludeAltStructFile", false);
    s.backupIfDataChange = flag("/Settings/Advanced/BackupIfDataChange", false);
    s.setNumberEnabled = flag("/Settings/Advanced/SetNumber/Enable", false);
    s.setNumber = number("/Settings/Advanced/SetNumber/Value", 0);
    std::string stored;
    prefs.GetText(PrefKey("/Settings/General/DestinationFolder"), &stored);
    prefs.GetTextList(PrefKey("/Settings/General/IncludesFiles"), &s.includedFiles);
    s.compressionRate = PrefReadWord(prefs, "/Settings/Advanced/CompressionRate", {{"none", 0}, {"fast", 1}, {"compact", 2}});
    std::string redundancy;
    const char* redundancyKey = "/Settings/Advanced/Redundancy";
    // The other spelling of the key is only a fallback for reading, used when the first is missing
    // or empty. WriteSettings writes the first spelling only.
    if (!prefs.GetText(PrefKey(redundancyKey), &redundancy) || redundancy.empty())
        redundancyKey = "/Settings/Advanced/Redondancy";
    s.redundancy = PrefReadWord(prefs, redundancyKey, {{"low", 32}, {"medium", 16}, {"high", 8}});
    s.interlacing = PrefReadWord(prefs, "/Settings/Advanced/Interlacing", {{"low", 16}, {"medium", 32}, {"high", 64}});
    s.segmentSize = number("/Settings/Advanced/FileSegmentation/DefaultSize", 0);
    s.eraseOldBackupBefore = flag("/Settings/Advanced/EraseOldBackupBefore", false);
    // These numbers have to agree with the kFrequency constants that PrefFrequencyWord turns back
    // into words.
    s.frequency = PrefReadWord(prefs, "/Settings/Scheduler/Frequency",
                           {{"hourly", 1}, {"daily", 2}, {"weekly", 3}, {"monthly", 4}});
    // A missing interval reads as 0, which PrefBounded raises to 1; the daily, weekly and monthly
    // intervals follow the same path.
    s.hourlyEvery = PrefBounded(number("/Settings/Scheduler/Hourly/Every", 0));
    time("/Settings/Scheduler/Hourly/StartingAt", s.hourlyStartingAt);
    s.dailyEvery = PrefBounded(number("/Settings/Scheduler/Daily/Every", 0));
    time("/Settings/Scheduler/Daily/Hour", s.dailyHour);
    s.weeklyEvery = PrefBounded(number("/Settings/Scheduler/Weekly/Every", 0));
    for (int32_t i = 0; i < kDaysInWeek; ++i) {
        const std::string day = std::string("/Settings/Scheduler/Weekly/") + kDayNames[size_t(i)];
        s.weekdaySave[size_t(i)] = flag(day + "/Save", false);
        time(day + "/Hour", s.weekdayHour[size_t(i)]);
    }
    s.monthlyEvery = PrefBounded(number("/Settings/Scheduler/Monthly/Every", 0));
    time("/Settings/Scheduler/Monthly/Hour", s.monthlyHour);
    std::string day;
    // The same key holds either the fixed text for the last day or a number, so it is read as text
    // first. A number is held between 0 and kLastDayOfMonth, and one above that limit therefore
    // also means the last day.
    prefs.GetText(PrefKey("/Settings/Scheduler/Monthly/Day"), &day);
    if (PrefLowered(day) == PrefLowered(kLastDayOfMonthText)) {
        s.monthlyDay = kLastDayOfMonth;
    } else {
        int32_t value = 0;
        prefs.GetLong(PrefKey("/Settings/Scheduler/Monthly/Day"), &value);
        s.monthlyDay = std::clamp(value, 0, kLastDayOfMonth);
    }
    s.abortIfBackupFail = flag("/Settings/Advanced/BackupFailure/AbortIfBackupFail", false);
    s.retryCountBeforeAbort = number("/Settings/Advanced/BackupFailure/RetryCountBeforeAbort", kDefaultRetryCount);
    s.checkArchiveFile = flag("/Settings/Advanced/CheckArchiveFileDuringBackup", true);
    s.journalVerbose = flag("/Settings/Advanced/BackupJournalVerboseMode", true);
    DecodeDestinationFolder(stored, s.destinationFolder);
    // Never the root: an empty destination is the structure's folder.
    if (s.destinationFolder.empty() || s.destinationFolder == "/")
        s.destinationFolder = GetBackupPlace().structureFolder();
    // The separator is needed by EncodeDestinationFolder: without it a destination equal to the
    // structure's folder would be one character short and be stored as an outside folder.
    s.destinationFolder = PrefWithSlash(s.destinationFolder);
    return 0;
}

// Leaves the destination alone when it exists and is not on a network. Otherwise the user may pick
// another, the structure's folder serves when none is picked, and the outcome is written to the
// file. It can wait on dialogs.
void VBackupPref::CheckDestination() {
    BackupSettings& s = *fSettings;
    if (PrefFolderExists(s.destinationFolder) && !IsNetworkFolder(s.destinationFolder)) return;
    const BackupPlace& place = GetBackupPlace();
    bool chosen = false;
    // A folder that exists at this point must be on a network, so the chooser opens directly; the
    // question is put only for a missing folder.
    if (PrefFolderExists(s.destinationFolder) || place.askForOtherFolder()) {
        std::string path;
        while (place.chooseFolder(&path)) {
            if (IsNetworkFolder(path)) {
                place.alert(kNetworkFolderRefused);
                // Shows the chooser again after a refusal; the loop ends with an accepted folder
                // or when the chooser returns false.
                continue;
            }
            s.destinationFolder = PrefWithSlash(path);
            chosen = true;
            break;
        }
    }
    if (!chosen) s.destinationFolder = place.structureFolder();
    WriteSettings();
}

int32_t VBackupPref::LoadSettings(bool createIfMissing) {
    const std::string path = SettingsFilePath();
    if (path.empty()) return kSettingsNoFileObject;
    if (PrefFileExists(path)) {
        // The path is remembered before reading, so it is kept even when the file turns out not to
        // parse.
        GetBackupPlace().storeSettingsPath(path);
        const int32_t result = ReadSettings(path);
        // Must follow ReadSettings, which has just decoded the destination to be checked.
        CheckDestination();
        return result;
    }
    if (createIfMissing) {
        SetCreationDefaults();
        GetBackupPlace().startLogFile();
        // The creation defaults have a weekly schedule, so IsUntouched is false and WriteSettings
        // does not skip the missing file. The result of startLogFile is not used.
        return WriteSettings();
    }
    // Nothing is written here: the defaults, with no schedule, live in memory only.
    SetDefaults();
    return 0;
}

int32_t VBackupPref::WriteSettings() {
    const std::string path = SettingsFilePath();
    // Comes before the early returns, so a call that writes nothing still clears the failed
    // attempts.
    if (fScheduler != nullptr) fScheduler->ClearFailedAttempts();
    // Untouched settings do not cause a file to be made, but a file that already exists is always
    // updated.
    if (path.empty() || (!PrefFileExists(path) && IsUntouched())) return 0;
    std::unique_ptr<VFolder> folder;
    {
        VText text;
        const std::string parent = path.substr(0, path.rfind('/'));
        text.SetFromChars(parent.data(), 0, int32_t(parent.size()), kCharSetUTF8, nullptr);
        // The folders leading to the file are made before the save; the object returned is owned
        // here and released at the end of the method.
        folder.reset(CreateFolderPath(text));
    }
    xml::VXmlPrefsFile prefs(path, nullptr);
    // The existing file is loaded first because it may hold the entries of other databases, which
    // have to be carried into the new content.
    if (!prefs.Load()) {
        if (!prefs.LastParseError().empty()) GetBackupPlace().alert(path + "\r" + prefs.LastParseError());
        GetBackupPlace().storeSettingsPath(path);
        return 0;
    }
    const BackupSettings& s = *fSettings;
    PrefDatabaseLists lists = PrefReadLists(prefs);
    const std::string dataFile = GetBackupPlace().dataFilePath();
    int32_t n = lists.consistent ? PrefFindDatabase(lists, dataFile) : -1;
    // Lists that do not match cannot be trusted by index, so all are dropped and the file restarts
    // with the open data file as its single entry.
    if (!lists.consistent) lists = PrefDatabaseLists{};
    if (n < 0) {
        // A new entry goes into all six lists, to keep their lengths equal; otherwise
        // PrefReadLists would reject them all at the next reading.
        lists.names.push_back(dataFile);
        lists.paths.emplace_back();
        lists.logPaths.emplace_back();
        lists.sets.push_back(0);
        lists.dates.emplace_back();
        lists.times.push_back(0);
        n = int32_t(lists.names.size() - 1);
    }
    const size_t i = size_t(n);
    lists.dates[i] = PrefToXml(s.lastBackupDate);
    lists.sets[i] = s.currentBackupSet;
    lists.times[i] = std::max(s.lastBackupTime, 0);
    lists.paths[i] = s.lastBackupPath;
    lists.logPaths[i] = s.lastLogBackupPath;

    // Must come after PrefReadLists: the lists are now copies and survive the clearing. The
    // content is then rebuilt from the calls below, so a new setting needs a line here as well as
    // in ReadSettings.
    prefs.ClearDocument();
    prefs.SetTextList(PrefKey("/DataBase/DatabaseName"), lists.names);
    prefs.SetTextList(PrefKey("/DataBase/LastBackupPath"), lists.paths);
    prefs.SetTextList(PrefKey("/DataBase/LastBackupLogPath"), lists.logPaths);
    prefs.SetLongList(PrefKey("/DataBase/CurrentBackupSet"), lists.sets);
    prefs.SetDateList(PrefKey("/DataBase/LastBackupDate"), lists.dates);
    prefs.SetTimeList(PrefKey("/DataBase/LastBackupTime"), lists.times);
    // A negative time is written as 0, in line with what PrefDayTime does on reading.
    auto time = [&prefs](std::string_view key, int32_t value) { prefs.SetTime(PrefKey(key), std::max(value, 0)); };
    prefs.SetBoolean(PrefKey("/Settings/Advanced/Transaction/WaitForEndOfTransaction"), s.waitForEndOfTransaction);
    time("/Settings/Advanced/Transaction/Timeout", s.transactionTimeout);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/BackupFailure/TryBackupAtTheNextScheduledDate"),
                     s.retryAtNextScheduledDate);
    time("/Settings/Advanced/BackupFailure/TryToBackupAfter", s.retryAfter);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/AutomaticRestore"), s.automaticRestore);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/AutomaticLogIntegration"), s.automaticLogIntegration);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/AutomaticRestart"), s.automaticRestart);
    prefs.SetBoolean(PrefKey("/Settings/General/IncludeStructureFile"), s.includeStructureFile);
    prefs.SetBoolean(PrefKey("/Settings/General/IncludeDataFile"), s.includeDataFile);
    prefs.SetBoolean(PrefKey("/Settings/General/IncludeAltStructFile"), s.includeAltStructFile);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/BackupIfDataChange"), s.backupIfDataChange);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/SetNumber/Enable"), s.setNumberEnabled);
    prefs.SetLong(PrefKey("/Settings/Advanced/SetNumber/Value"), s.setNumber);
    std::string stored;
    EncodeDestinationFolder(stored);
    prefs.SetText(PrefKey("/Settings/General/DestinationFolder"), stored);
    prefs.SetTextList(PrefKey("/Settings/General/IncludesFiles"), s.includedFiles);
    prefs.SetText(PrefKey("/Settings/Advanced/CompressionRate"), PrefCompressionWord(s.compressionRate));
    prefs.SetText(PrefKey("/Settings/Advanced/Redundancy"), PrefRedundancyWord(s.redundancy));
    prefs.SetText(PrefKey("/Settings/Advanced/Interlacing"), PrefInterlacingWord(s.interlacing));
    prefs.SetLong(PrefKey("/Settings/Advanced/FileSegmentation/DefaultSize"), s.segmentSize);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/EraseOldBackupBefore"), s.eraseOldBackupBefore);
    prefs.SetText(PrefKey("/Settings/Scheduler/Frequency"), PrefFrequencyWord(s.frequency));
    prefs.SetLong(PrefKey("/Settings/Scheduler/Hourly/Every"), s.hourlyEvery);
    time("/Settings/Scheduler/Hourly/StartingAt", s.hourlyStartingAt);
    prefs.SetLong(PrefKey("/Settings/Scheduler/Daily/Every"), s.dailyEvery);
    time("/Settings/Scheduler/Daily/Hour", s.dailyHour);
    prefs.SetLong(PrefKey("/Settings/Scheduler/Weekly/Every"), s.weeklyEvery);
    for (int32_t d = 0; d < kDaysInWeek; ++d) {
        const std::string day = std::string("/Settings/Scheduler/Weekly/") + kDayNames[size_t(d)];
        prefs.SetBoolean(PrefKey(day + "/Save"), s.weekdaySave[size_t(d)]);
        time(day + "/Hour", s.weekdayHour[size_t(d)]);
    }
    prefs.SetLong(PrefKey("/Settings/Scheduler/Monthly/Every"), s.monthlyEvery);
    time("/Settings/Scheduler/Monthly/Hour", s.monthlyHour);
    // The last day is written as its text, other days as digits, the two forms that ReadSettings
    // accepts for this key.
    prefs.SetText(PrefKey("/Settings/Scheduler/Monthly/Day"),
                  s.monthlyDay == kLastDayOfMonth ? std::string(kLastDayOfMonthText) : std::to_string(s.monthlyDay));
    prefs.SetBoolean(PrefKey("/Settings/Advanced/BackupFailure/AbortIfBackupFail"), s.abortIfBackupFail);
    prefs.SetLong(PrefKey("/Settings/Advanced/BackupFailure/RetryCountBeforeAbort"), s.retryCountBeforeAbort);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/CheckArchiveFileDuringBackup"), s.checkArchiveFile);
    prefs.SetBoolean(PrefKey("/Settings/Advanced/BackupJournalVerboseMode"), s.journalVerbose);
    // The path is remembered only after a successful save. The method returns 0 either way, so its
    // result does not tell the caller whether the file was written.
    if (prefs.Save()) GetBackupPlace().storeSettingsPath(path);
    return 0;
}

}  // namespace backup
