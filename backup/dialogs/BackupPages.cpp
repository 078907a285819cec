// The backup pages of the properties dialog (see BackupPages.h).
#include "backup/dialogs/BackupPages.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/ResourceStrings.h"
#include "platform/os/Files.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/strings/VUniString.h"

namespace backup {
namespace {

// Moves backup options between the BackupSettings object and named dialog items, in both
// directions. OpenBackupPages loads the popup lists and then fills three pages from the settings;
// HandleBackupPageEvent reacts to one item at a time; CloseBackupPages settles the log file and
// then copies the items back through PgApplyPages. Between those calls the open dialog and the
// hooks live in the single PagesState, so one dialog is served at a time. Most choices stay in the
// dialog items until acceptance, but the included files list is edited directly in the settings.
constexpr uint32_t kPgStringListType = mac::FourCharCode("STR#");
// Cuts only the displayed line; the full path stays in the settings.
constexpr int32_t kPgListLineCharacters = 80;
constexpr int32_t kPgAlertCharacters = 255;
constexpr int32_t kPgSecondsPerMinute = 60;
constexpr int32_t kPgSecondsPerHour = 3600;
constexpr const char* kPgNotAvailable = "N.A.";

// Monday comes first. The index is the day number that also selects weekdayHour and weekdaySave in
// the settings, so this table and kPgDayHours must keep the same order.
constexpr std::array<const char*, kDaysInWeek> kPgDayChecks{"chk_Monday", "chk_Tuesday",  "chk_Wednesday", "chk_Thursday",
                                                           "chk_Friday", "chk_Saturday", "chk_Sunday"};
constexpr std::array<const char*, kDaysInWeek> kPgDayHours{
    "pop_MondaySaveHour", "pop_TuesdaySaveHour",  "pop_WednesdaySaveHour", "pop_ThursdaySaveHour",
    "pop_FridaySaveHour", "pop_SaturdaySaveHour", "pop_SundaySaveHour"};
// The position is the frequency value: the filling checks button f when f equals the stored
// frequency, and the accepting stores f for a checked button. Reordering the names would change
// what gets saved.
constexpr std::array<const char*, 5> kPgFrequencyButtons{"brd_NeverBackup", "brd_EveryXHoursBackup", "brd_EveryDayBackup",
                                                       "brd_EveryWeekBackup", "brd_EveryMonthBackup"};
// The interlacing and redundancy values of their popups' lines.
constexpr std::array<int32_t, 4> kPgInterlacingValues{0, 16, 32, 64};
constexpr std::array<int32_t, 4> kPgRedundancyValues{0, 32, 16, 8};

// The dialog pointer is borrowed: OpenBackupPages sets it and CloseBackupPages clears it, so the
// dialog must stay alive between the two.
struct PagesState {
    BackupPagesHooks hooks;
    VDialQ7* dialog = nullptr;
};
// A function-local static, built on first use, so hooks can be set at any point of startup without
// depending on initialization order.
PagesState& PgState() {
    static PagesState state;
    return state;
}

// Compares a Pascal string, whose first byte is its length, with a C string, ignoring case. The
// lengths are compared first, so the character comparison never runs past the name's own length; a
// null name matches nothing.
bool PgSame(const uint8_t* name, const char* text) {
    const size_t n = std::char_traits<char>::length(text);
    return name != nullptr && name[0] == n && std::equal(text, text + n, name + 1, [](char a, uint8_t b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b);
           });
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string PgLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The buffer holds a Pascal string: byte 0 is the length and the text starts at byte 1. It starts
// zeroed, so a lookup that writes nothing yields an empty string.
std::string PgListText(int16_t list, int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, list, item);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string PgDateText(const VDateRecord& date, int16_t format) {
    uint8_t text[256] = {};
    DateToText(&date, text, format);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Negative seconds are shown as time 0.
std::string PgTimeText(int32_t seconds) {
    uint8_t text[256] = {};
    TimeToText(std::max(seconds, 0), text, 0);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string PgName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot counts only when it follows the last slash: "/a.b/Sales.q7" gives "/a.b/Sales", while
// "/a.b/Sales" comes back unchanged because its only dot belongs to the folder.
std::string PgWithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

// A file that can't be examined counts as 0 bytes, so sums over several files go on without it.
uint64_t PgFileSize(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

bool PgFileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Folder paths are compared as prefixes and stored with a trailing slash. An empty path becomes
// "/", so callers that treat empty as "no choice" must test for it first.
std::string PgWithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The pages' own hook wins, even when it answers an empty path; the restore hook is asked only
// when the first one is not set.
std::string PgStructurePath() {
    if (PgState().hooks.structurePath) return PgState().hooks.structurePath();
    if (GetRestoreProcessHooks().structurePath) return GetRestoreProcessHooks().structurePath();
    return {};
}

// The result keeps its trailing slash, which the prefix tests in PgAddFolder and PgRefusedFile
// depend on. The place's folder is used only when the structure path contains no slash, and the
// result is empty when neither source is available.
std::string PgStructureFolder() {
    const std::string structure = PgStructurePath();
    const size_t slash = structure.find_last_of('/');
    if (slash != std::string::npos) return structure.substr(0, slash + 1);
    const BackupPlace& place = GetBackupPlace();
    return place.structureFolder ? PgWithSlash(place.structureFolder()) : std::string();
}

void PgAlert(const std::string& text) {
    const BackupPlace& place = GetBackupPlace();
    if (place.alert) place.alert(text.substr(0, kPgAlertCharacters));
}

bool PgChecked(VDialQ7& d, const char* item) { return d.GetLong(item) != 0; }
void PgCheck(VDialQ7& d, const char* item, bool on) { d.SetLong(item, on ? 1 : 0); }

std::string PgArrayCurrentText(VDialQ7& d, const char* item) {
    VStr<255> text;
    d.GetArrayString(item, int16_t(d.GetLong(item)), text);
    char buffer[256] = {};
    text.ToCString(buffer, sizeof buffer, kCharSetUTF8);
    return buffer;
}

void PgSetArrayText(VDialQ7& d, const char* item, int16_t index, const std::string& text) {
    VText value;
    value.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    d.SetArrayString(item, index, value);
}

// The shift divides by 1024 and rounds down, so 1535 bytes show as 1 and 1023 bytes as 0.
std::string PgSizeText(uint64_t bytes) { return std::to_string(bytes >> 10) + PgListText(kChooserList, kKilobyteItem); }

void PgShowFile(VDialQ7& d, const char* nameItem, const char* sizeItem, const std::string& path, uint64_t size) {
    SetDialogText(d, nameItem, PgName(path));
    SetDialogText(d, sizeItem, PgSizeText(size));
}

// Also called with a newly chosen folder, so the sizes follow the destination before anything is
// saved.
void PgShowVolumeSizes(VDialQ7& d, const std::string& folder) {
    uint64_t freeBytes = 0, totalBytes = 0;
    // On failure both counts are forced to 0, so no partial answer is shown.
    if (os::GetVolumeSpace(folder.c_str(), &freeBytes, &totalBytes) != 0) freeBytes = totalBytes = 0;
    const std::string unit = " " + PgListText(kChooserList, kMegabyteItem);
    const uint64_t freeMb = freeBytes >> 20, totalMb = totalBytes >> 20;
    // The counts are unsigned. Limiting free to total keeps the subtraction from wrapping around:
    // total 1000 and free 300 show 700 used, and a free count above the total shows 0.
    SetDialogText(d, "txt_UsedSize", std::to_string(totalMb - std::min(freeMb, totalMb)) + unit);
    SetDialogText(d, "txt_FreeSize", std::to_string(freeMb) + unit);
}

// Line n of the list is always paths[n - 1]. PgRemoveFile relies on this, so each change of the
// vector must be followed by a refill.
void PgFillIncludedList(VDialQ7& d, const char* item, const std::vector<std::string>& paths) {
    d.NewArrayString(item);
    int16_t line = 0;
    for (const std::string& path : paths) PgSetArrayText(d, item, ++line, path.substr(0, kPgListLineCharacters));
}

// ---- filling

void PgFillGeneralPage(VDialQ7& d, const BackupSettings& s) {
    const std::string structure = PgStructurePath();
    PgShowFile(d, "txt_StructFileName", "txt_StructFileSize", structure, PgFileSize(structure));
    // The alternate file sits beside the structure with only the extension changed: "/db/Sales.q7"
    // leads to "/db/Sales.q7a". Its box is disabled when no such regular file exists.
    const std::string alternate = PgWithoutExtension(structure) + ".q7a";
    if (!structure.empty() && PgFileExists(alternate)) {
        PgShowFile(d, "txt_AltStructFileName", "txt_AltStructFileSize", alternate, PgFileSize(alternate));
    } else {
        SetDialogText(d, "txt_AltStructFileName", "");
        SetDialogText(d, "txt_AltStructFileSize", "");
        d.SetEnable("chk_AltStructFile", false);
    }
    std::vector<std::string> segments;
    ListDataSegmentPaths(&segments);
    uint64_t dataBytes = 0;
    // The size covers all data segments, while the name shown is that of the first one only.
    for (const std::string& segment : segments) dataBytes += PgFileSize(segment);
    PgShowFile(d, "txt_DataFileName", "txt_DataFileSize", segments.empty() ? std::string() : segments[0], dataBytes);

    PgCheck(d, "chk_StructFile", s.includeStructureFile);
    PgCheck(d, "chk_DataFile", s.includeDataFile);
    PgCheck(d, "chk_AltStructFile", s.includeAltStructFile);
    PgFillIncludedList(d, "lst_JointedFile", s.includedFiles);
    SetDialogText(d, "txt_DestFolder", s.destinationFolder);
    PgShowVolumeSizes(d, s.destinationFolder);

    // "N.A." needs both conditions: no backup set counted yet and a nonzero last status. With set
    // 0 and status 0 the stored date, time and names are shown.
    if (s.currentBackupSet == 0 && LastBackupStatus() != 0) {
        for (const char* item : {"txt_LastSaveDate", "txt_LastSaveTime", "txt_LastBkName", "txt_LastLogBkName"})
            SetDialogText(d, item, kPgNotAvailable);
    } else {
        SetDialogText(d, "txt_LastSaveDate", PgDateText(s.lastBackupDate, 1));
        SetDialogText(d, "txt_LastSaveTime", PgTimeText(s.lastBackupTime));
        SetDialogText(d, "txt_LastBkName", s.lastBackupPath);
        SetDialogText(d, "txt_LastLogBkName", s.lastLogBackupPath);
        const auto status = PgState().hooks.statusText;
        SetDialogText(d, "txt_LastBkStatusExpl", status ? status() : std::string());
    }
    // Without a schedule there is no next backup to compute, and the two items are left as they
    // are.
    if (s.frequency != kFrequencyNever) {
        VDateRecord date{};
        int32_t time = 0;
        if (VBackupScheduler* scheduler = TheBackupScheduler()) scheduler->ComputeNextBackup(date, time, false);
        SetDialogText(d, "txt_NextSaveDate", PgDateText(date, 1));
        SetDialogText(d, "txt_NextSaveTime", PgTimeText(time));
    }
}

int16_t PgLineOf(const std::array<int32_t, 4>& values, int32_t value) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return int16_t(i + 1);
    return 1;
}

// Besides the values, sets which fields start enabled. HandleBackupPageEvent repeats the same
// dependencies on clicks, so a rule changed here must be changed there as well.
void PgFillConfigurationPage(VDialQ7& d, const BackupSettings& s) {
    d.ShowHideVariable("txt_Hours1", true);
    d.ShowHideObject("txt_Hours1", true);
    d.ShowHideVariable("pop_StartingTime", true);
    d.ShowHideObject("pop_StartingTime", true);
    PgCheck(d, "chk_KeepLastBackup", s.setNumberEnabled);
    d.SetLong("txt_SetNumber", s.setNumber);
    d.SetEnable("txt_SetNumber", s.setNumberEnabled);
    PgCheck(d, "chk_AbortAfter", s.abortIfBackupFail);
    d.SetLong("txt_NumberAttempts", s.retryCountBeforeAbort);
    d.SetEnable("txt_NumberAttempts", s.abortIfBackupFail);
    PgCheck(d, "chk_BackupIfDataChange", s.backupIfDataChange);
    PgCheck(d, "chk_EraseOldBackup", s.eraseOldBackupBefore);
    d.SetLong("pop_DelOldBk", s.eraseOldBackupBefore ? 2 : 1);

    int32_t number = 0, line = 0;
    PgCheck(d, "brd1_AlwaysWait", s.waitForEndOfTransaction);
    // The two buttons show one setting and its opposite. Only brd1_AlwaysWait is read back on
    // acceptance.
    PgCheck(d, "brd1_AbortAfterWait", !s.waitForEndOfTransaction);
    SecondsAsUnit(s.transactionTimeout, false, &number, &line);
    d.SetLong("pop_BkAbortUM", line);
    d.SetLong("txt_BkTimeOut", number);
    d.SetEnable("txt_BkTimeOut", !s.waitForEndOfTransaction);
    d.SetEnable("pop_BkAbortUM", !s.waitForEndOfTransaction);

    PgCheck(d, "ard2_RetryToScheduled", s.retryAtNextScheduledDate);
    PgCheck(d, "ard2_RetryAfter", !s.retryAtNextScheduledDate);
    SecondsAsUnit(s.retryAfter, true, &number, &line);
    d.SetLong("pop_BkRetryUM", line);
    d.SetLong("txt_BkRetry", number);
    d.SetEnable("pop_BkRetryUM", !s.retryAtNextScheduledDate);
    d.SetEnable("txt_BkRetry", !s.retryAtNextScheduledDate);

    if (s.segmentSize == 0) {
        d.SetLong("pop_Segment", 1);
    } else {
        PgSetArrayText(d, "pop_Segment", 0,
                       std::to_string(s.segmentSize) + " " + PgListText(kChooserList, kMegabyteItem));
        d.SetLong("pop_Segment", 0);
    }
    d.SetLong("pop_CompressionRate", s.compressionRate >= 0 && s.compressionRate <= 2 ? s.compressionRate + 1 : 2);
    d.SetLong("pop_Interlacing", PgLineOf(kPgInterlacingValues, s.interlacing));
    d.SetLong("pop_Redundancy", PgLineOf(kPgRedundancyValues, s.redundancy));

    // The box reflects whether a log file is open now, not a stored setting, and CloseBackupPages
    // compares it with that same state.
    const bool logInUse = IsLogFileOpen();
    PgCheck(d, "chk_UseLogFile", logInUse);
    d.SetEnable("b_Choose_Log", logInUse);
    if (logInUse && !OpenLogPath().empty()) SetDialogText(d, "txt_LogFileName", OpenLogPath());

    PgCheck(d, "chk_AutoRestore", s.automaticRestore);
    PgCheck(d, "chk_AutoLogIntegration", s.automaticLogIntegration);
    PgCheck(d, "chk_AutoRestDBStart", s.automaticRestart);
}

void PgSetTimePopup(VDialQ7& d, const char* item, int32_t seconds) {
    PgSetArrayText(d, item, 0, PgTimeText(seconds));
    d.SetLong(item, 0);
}

// Reads the dialog's buttons rather than the settings, so it serves both the first filling and
// later clicks. It only enables or disables items; values of the frequencies not chosen are kept.
void PgUpdateSchedulerItems(VDialQ7& d) {
    const bool hourly = PgChecked(d, "brd_EveryXHoursBackup");
    const bool daily = PgChecked(d, "brd_EveryDayBackup");
    const bool weekly = PgChecked(d, "brd_EveryWeekBackup");
    const bool monthly = PgChecked(d, "brd_EveryMonthBackup");
    d.SetEnable("txt_BkHours", hourly);
    d.SetEnable("pop_StartingTime", hourly);
    d.SetEnable("txt_BkDays", daily);
    d.SetEnable("pop_DailySaveHour", daily);
    d.SetEnable("txt_BkWeeks", weekly);
    for (int32_t day = 0; day < kDaysInWeek; ++day) {
        d.SetEnable(kPgDayChecks[size_t(day)], weekly);
        // A day's hour needs both the weekly button and the day's own box, which is why clicks on
        // day boxes come here too.
        d.SetEnable(kPgDayHours[size_t(day)], weekly && PgChecked(d, kPgDayChecks[size_t(day)]));
    }
    d.SetEnable("txt_BkMonth", monthly);
    d.SetEnable("pop_MonthlySaveDay", monthly);
    d.SetEnable("pop_MonthlySaveHour", monthly);
}

void PgFillSchedulerPage(VDialQ7& d, const BackupSettings& s) {
    d.SetLong("txt_BkHours", s.hourlyEvery);
    d.SetLong("txt_BkDays", s.dailyEvery);
    d.SetLong("txt_BkWeeks", s.weeklyEvery);
    d.SetLong("txt_BkMonth", s.monthlyEvery);
    // A frequency outside the hourly to monthly range becomes 0, the "never" button, so exactly
    // one button is checked.
    const int32_t frequency = s.frequency >= kFrequencyHourly && s.frequency <= kFrequencyMonthly ? s.frequency : 0;
    for (int32_t f = 0; f < int32_t(kPgFrequencyButtons.size()); ++f) PgCheck(d, kPgFrequencyButtons[size_t(f)], f == frequency);
    PgSetTimePopup(d, "pop_StartingTime", s.hourlyStartingAt);
    PgSetTimePopup(d, "pop_DailySaveHour", s.dailyHour);
    PgSetTimePopup(d, "pop_MonthlySaveHour", s.monthlyHour);
    for (int32_t day = 0; day < kDaysInWeek; ++day) {
        PgSetTimePopup(d, kPgDayHours[size_t(day)], s.weekdayHour[size_t(day)]);
        PgCheck(d, kPgDayChecks[size_t(day)], s.weekdaySave[size_t(day)]);
    }
    d.SetLong("pop_MonthlySaveDay", s.monthlyDay);
    // Has to come last, since it works from the buttons and day boxes set above.
    PgUpdateSchedulerItems(d);
}

void PgInitPopups(VDialQ7& d) {
    const struct {
        const char* item;
        int16_t list;
    } popups[] = {{"pop_Interlacing", kInterlacingList}, {"pop_Redundancy", kRedundancyList},
                  {"pop_CompressionRate", kCompressionList}, {"pop_Segment", kSegmentList},
                  {"pop_StartingTime", kTimesOfDayList}, {"pop_DailySaveHour", kTimesOfDayList},
                  {"pop_MonthlySaveHour", kTimesOfDayList}, {"pop_MonthlySaveDay", kMonthDaysList},
                  {"pop_DelOldBk", kEraseWhenList}, {"pop_BkRetryUM", kRetryUnitList},
                  {"pop_BkAbortUM", kTimeoutUnitList}};
    for (const auto& p : popups) d.SetArrayTextFromResource(p.item, kPgStringListType, p.list);
    for (const char* item : kPgDayHours) d.SetArrayTextFromResource(item, kPgStringListType, kTimesOfDayList);
}

// ---- the events

void PgChooseDestination(VDialQ7& d) {
    const BackupPlace& place = GetBackupPlace();
    std::string chosen;
    if (!place.chooseFolder || !place.chooseFolder(&chosen) || chosen.empty()) return;
    // Besides folders recognized as network folders, a path holding two backslashes in a row is
    // refused. The destination shown before stays in place.
    if (IsNetworkFolder(chosen) || chosen.find("\\\\") != std::string::npos) {
        PgAlert(kNetworkFolderRefused);
        return;
    }
    SetDialogText(d, "txt_DestFolder", chosen);
    PgShowVolumeSizes(d, chosen);
}

// An exact, case-sensitive comparison. Folders are listed with their trailing slash, so they must
// be looked up with it.
bool PgListed(const BackupSettings& s, const std::string& path) {
    return std::find(s.includedFiles.begin(), s.includedFiles.end(), path) != s.includedFiles.end();
}

void PgAddFolder(VDialQ7& d, BackupSettings& s) {
    const BackupPlace& place = GetBackupPlace();
    std::string chosen;
    if (!place.chooseFolder || !place.chooseFolder(&chosen) || chosen.empty()) return;
    // The slash makes the prefix tests respect whole folder names: "/db/Sal/" is no prefix of
    // "/db/Sales/", though "/db/Sal" would be.
    chosen = PgWithSlash(chosen);
    const std::string structureFolder = PgStructureFolder();
    // Refuses a folder that is or contains the structure folder, and the Preferences folder with
    // everything below it. With the structure in "/db/Sales/", both "/db/" and
    // "/db/Sales/Preferences/x/" are refused, while "/db/Sales/Docs/" is accepted. The 12 is the
    // length of "Preferences/" and must change with it.
    const bool holdsDatabase = !structureFolder.empty() &&
                               (structureFolder.compare(0, chosen.size(), chosen) == 0 ||
                                chosen.compare(0, structureFolder.size() + 12, structureFolder + "Preferences/") == 0);
    if (holdsDatabase) {
        PgAlert(PgListText(kBackupStringsList, kFolderRefusedItem));
        return;
    }
    // A folder already listed is skipped without an alert, unlike a file, which PgRefusedFile
    // turns down with one.
    if (!PgListed(s, chosen)) s.includedFiles.push_back(chosen);
    PgFillIncludedList(d, "lst_JointedFile", s.includedFiles);
}

// A database file (the structure, its resources, the data file), the log
// file or a file listed already.
bool PgRefusedFile(const BackupSettings& s, const std::string& path) {
    if (PgListed(s, path)) return true;
    const std::string structure = PgStructurePath();
    const std::string folder = PgStructureFolder();
    std::string relative = path;
    // A path inside the structure folder becomes relative, so "/db/Sales.RSR" turns into
    // "./Sales.RSR" and, once lowered, matches "./sales.rsr". A file in a subfolder keeps that
    // folder in its relative path and so doesn't match on its name alone.
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) relative = "./" + path.substr(folder.size());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    relative = PgLowered(relative);
    const std::string base = PgWithoutExtension(PgName(structure));
    std::vector<std::string> segments;
    ListDataSegmentPaths(&segments);
    std::vector<std::string> names;
    if (!structure.empty()) {
        names.push_back(PgName(structure));
        names.push_back(base + ".q7r");
        names.push_back(base + ".rsr");
    }
    if (!segments.empty()) names.push_back(PgName(segments[0]));
    for (const std::string& name : names)
        if (relative == "./" + PgLowered(name)) return true;
    // The log file is compared by full path, since it may lie outside the structure folder.
    return IsLogFileOpen() && PgLowered(path) == PgLowered(OpenLogPath());
}

void PgAddFile(VDialQ7& d, BackupSettings& s) {
    std::string chosen;
    const auto choose = PgState().hooks.chooseFile;
    if (!choose || !choose(&chosen) || chosen.empty()) return;
    if (PgRefusedFile(s, chosen)) {
        PgAlert(std::string(kFileRefused) + "\r" + "File : " + chosen);
        return;
    }
    // Goes straight into the settings object, which is why PgApplyPages has nothing to read back
    // for this list. PgRefusedFile has already excluded duplicates.
    s.includedFiles.push_back(chosen);
    PgFillIncludedList(d, "lst_JointedFile", s.includedFiles);
}

void PgRemoveFile(VDialQ7& d, BackupSettings& s) {
    const int32_t line = d.GetLong("lst_JointedFile");
    if (line < 1 || line > int32_t(s.includedFiles.size())) return;
    s.includedFiles.erase(s.includedFiles.begin() + (line - 1));
    PgFillIncludedList(d, "lst_JointedFile", s.includedFiles);
}

// A missing hook counts as a cancelled chooser.
bool PgChooseLogFile(std::string* path, int16_t* mode) {
    const auto choose = PgState().hooks.chooseLogFile;
    return choose != nullptr && choose(path, mode);
}

// The box is read in its new state, after the click. A cancelled chooser unchecks it again, and a
// declined stop dialog checks it again; the button is enabled last so that it follows the final
// state. Logging itself isn't stopped or started here but in CloseBackupPages.
void PgUseLogFileClicked(VDialQ7& d) {
    if (PgChecked(d, "chk_UseLogFile")) {
        std::string path;
        int16_t mode = 0;
        if (PgChooseLogFile(&path, &mode)) {
            SetDialogText(d, "txt_LogFileName", path);
        } else {
            SetDialogText(d, "txt_LogFileName", "");
            PgCheck(d, "chk_UseLogFile", false);
        }
    } else if (RunStopLogDialog()) {
        SetDialogText(d, "txt_LogFileName", "");
    } else {
        PgCheck(d, "chk_UseLogFile", true);
    }
    d.SetEnable("b_Choose_Log", PgChecked(d, "chk_UseLogFile"));
}

void PgChooseLogClicked(VDialQ7& d) {
    std::string path;
    int16_t mode = 0;
    if (!PgChooseLogFile(&path, &mode)) return;
    // Remembers that a new log was asked for, so that CloseBackupPages changes logs even when the
    // path equals that of the open one.
    if (mode == 2)
        if (VBackupPref* pref = TheBackupPref()) pref->newLogFileChosen = true;
    if (!path.empty()) SetDialogText(d, "txt_LogFileName", path);
}

bool PgNoDayChosen(VDialQ7& d) {
    for (const char* item : kPgDayChecks)
        if (PgChecked(d, item)) return false;
    return true;
}

// Takes a pointer and a count so that the day table and the frequency table, which differ in size,
// can share it.
bool PgIsOneOf(const uint8_t* name, const char* const* items, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (PgSame(name, items[i])) return true;
    return false;
}

// ---- accepting

int32_t PgLeadingNumber(const std::string& text, bool* found) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    *found = i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    return *found ? std::atoi(text.c_str() + i) : 0;
}

// Stores a time only when the text parses and lies within one day; otherwise the setting keeps its
// former value.
void PgApplyTime(VDialQ7& d, const char* item, int32_t* field) {
    const std::string text = PgArrayCurrentText(d, item);
    if (text.empty()) return;  // the popup answered nothing: kept
    uint8_t pascal[256] = {};
    // The length must fit in the first byte of the Pascal string, hence the limit of 255.
    pascal[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::copy_n(text.begin(), pascal[0], pascal + 1);
    uint32_t seconds = 0;
    if (TextToTime(pascal, &seconds) && seconds < uint32_t(kSecondsPerDayOfTime)) *field = int32_t(seconds);
}

// A line outside the table, such as 0 for no selection, leaves the setting untouched.
void PgValueOfLine(int32_t line, const int32_t* values, int32_t count, int32_t* field) {
    if (line >= 1 && line <= count) *field = values[line - 1];
}

// Writes into the live settings first and saves them last. A failed save is reported through the
// result, but the values in memory stay changed.
int32_t PgApplyPages(VDialQ7& d, BackupSettings& s) {
    s.includeStructureFile = PgChecked(d, "chk_StructFile");
    s.includeDataFile = PgChecked(d, "chk_DataFile");
    s.includeAltStructFile = PgChecked(d, "chk_AltStructFile");
    const std::string destination = DialogText(d, "txt_DestFolder");
    // An empty item keeps the former destination instead of turning it into "/".
    if (!destination.empty()) s.destinationFolder = PgWithSlash(destination);
    s.automaticRestore = PgChecked(d, "chk_AutoRestore");
    s.automaticLogIntegration = PgChecked(d, "chk_AutoLogIntegration");
    s.automaticRestart = PgChecked(d, "chk_AutoRestDBStart");
    PgValueOfLine(d.GetLong("pop_Interlacing"), kPgInterlacingValues.data(), 4, &s.interlacing);
    PgValueOfLine(d.GetLong("pop_Redundancy"), kPgRedundancyValues.data(), 4, &s.redundancy);
    const int32_t compression[] = {0, 1, 2};
    PgValueOfLine(d.GetLong("pop_CompressionRate"), compression, 3, &s.compressionRate);
    const std::string segment = PgArrayCurrentText(d, "pop_Segment");
    if (!segment.empty()) {
        bool found = false;
        s.segmentSize = PgLeadingNumber(segment, &found);
    }
    s.setNumberEnabled = PgChecked(d, "chk_KeepLastBackup");
    s.setNumber = d.GetLong("txt_SetNumber");
    s.backupIfDataChange = PgChecked(d, "chk_BackupIfDataChange");
    s.eraseOldBackupBefore = PgChecked(d, "chk_EraseOldBackup");
    s.frequency = kFrequencyNever;
    // Runs downwards so that the lowest checked frequency wins if several are checked; with none
    // checked, "never" remains.
    for (int32_t f = kFrequencyMonthly; f >= kFrequencyHourly; --f)
        if (PgChecked(d, kPgFrequencyButtons[size_t(f)])) s.frequency = f;
    s.hourlyEvery = d.GetLong("txt_BkHours");
    s.dailyEvery = d.GetLong("txt_BkDays");
    s.weeklyEvery = d.GetLong("txt_BkWeeks");
    s.monthlyEvery = d.GetLong("txt_BkMonth");
    PgApplyTime(d, "pop_StartingTime", &s.hourlyStartingAt);
    PgApplyTime(d, "pop_DailySaveHour", &s.dailyHour);
    PgApplyTime(d, "pop_MonthlySaveHour", &s.monthlyHour);
    for (int32_t day = 0; day < kDaysInWeek; ++day) {
        // The hour is stored for unchecked days too, so it is still there when the day is chosen
        // again.
        PgApplyTime(d, kPgDayHours[size_t(day)], &s.weekdayHour[size_t(day)]);
        s.weekdaySave[size_t(day)] = PgChecked(d, kPgDayChecks[size_t(day)]);
    }
    s.monthlyDay = d.GetLong("pop_MonthlySaveDay");
    s.eraseOldBackupBefore = d.GetLong("pop_DelOldBk") != 1;
    const int32_t retryUnits[] = {1, kPgSecondsPerMinute, kPgSecondsPerHour};
    s.retryAfter = 0;
    if (const int32_t line = d.GetLong("pop_BkRetryUM"); line >= 1 && line <= 3)
        s.retryAfter = d.GetLong("txt_BkRetry") * retryUnits[line - 1];
    // The timeout shares the table but stops at minutes. A line outside the range leaves 0
    // seconds.
    s.transactionTimeout = 0;
    if (const int32_t line = d.GetLong("pop_BkAbortUM"); line >= 1 && line <= 2)
        s.transactionTimeout = d.GetLong("txt_BkTimeOut") * retryUnits[line - 1];
    s.waitForEndOfTransaction = PgChecked(d, "brd1_AlwaysWait");
    s.retryAtNextScheduledDate = PgChecked(d, "ard2_RetryToScheduled");
    s.retryCountBeforeAbort = d.GetLong("txt_NumberAttempts");
    s.abortIfBackupFail = PgChecked(d, "chk_AbortAfter");
    VBackupPref* pref = TheBackupPref();
    return pref != nullptr ? pref->WriteSettings() : kSettingsNoFileObject;
}

// An empty path leaves both the pending file and the next log name as they were. The hook is
// optional; the name is set without it as well.
void PgTakeLogFile(const std::string& path) {
    if (path.empty()) return;
    if (PgState().hooks.setPendingLogFile) PgState().hooks.setPendingLogFile(path);
    SetNextLogName(path);
}

}  // namespace

// The structure is copied, so the caller's object needn't outlive the call; the functions it
// points to must.
void SetBackupPagesHooks(const BackupPagesHooks& hooks) { PgState().hooks = hooks; }
const BackupPagesHooks& GetBackupPagesHooks() { return PgState().hooks; }

// Picks the largest unit that divides the time exactly, so no seconds are lost: 90 stays 90
// seconds, 5400 becomes 90 minutes and 7200 becomes 2 hours, or 120 minutes without hours.
// Negative input counts as 0, which shows as 0 hours or 0 minutes.
void SecondsAsUnit(int32_t seconds, bool hours, int32_t* number, int32_t* line) {
    const int32_t t = std::max(seconds, 0);
    if (t % kPgSecondsPerMinute != 0) {
        *line = 1;
        *number = t;
    } else if (hours && t % kPgSecondsPerHour == 0) {
        *line = 3;
        *number = t / kPgSecondsPerHour;
    } else {
        *line = 2;
        *number = t / kPgSecondsPerMinute;
    }
}

// The popups come first because the filling selects lines in them. The new log mark is cleared so
// that a choice from an earlier opening can't trigger a change of logs on acceptance.
void OpenBackupPages(VDialQ7& dialog) {
    PgState().dialog = &dialog;
    PgInitPopups(dialog);
    if (TheBackupSettings() == nullptr) CreateBackupObjects(false);
    if (VBackupPref* pref = TheBackupPref()) pref->newLogFileChosen = false;
    // Asked again after the creation, which may have left no settings; the pages then stay
    // unfilled.
    const BackupSettings* s = TheBackupSettings();
    if (s == nullptr) return;
    PgFillGeneralPage(dialog, *s);
    PgFillConfigurationPage(dialog, *s);
    PgFillSchedulerPage(dialog, *s);
}

// Names are matched without regard to case, and an unknown name does nothing. Without settings or
// a name the event is ignored and *accept stays as it was.
void HandleBackupPageEvent(VDialQ7& d, const uint8_t* name, uint8_t* accept) {
    BackupSettings* s = TheBackupSettings();
    if (s == nullptr || name == nullptr) return;
    if (PgSame(name, "Apply")) {
        // Checked only while acceptance is still granted, so an earlier refusal brings no second
        // alert. Clearing *accept is the only way the refusal reaches the caller.
        if (accept != nullptr && *accept != 0 && PgChecked(d, "brd_EveryWeekBackup") && PgNoDayChosen(d)) {
            *accept = 0;
            PgAlert(kWeeklyDayMissing);
        }
    } else if (PgIsOneOf(name, kPgDayChecks.data(), kPgDayChecks.size()) ||
               PgIsOneOf(name, kPgFrequencyButtons.data(), kPgFrequencyButtons.size())) {
        PgUpdateSchedulerItems(d);
    } else if (PgSame(name, "b_Choose_Bk")) {
        PgChooseDestination(d);
    } else if (PgSame(name, "b_AddFolder")) {
        PgAddFolder(d, *s);
    } else if (PgSame(name, "b_Add")) {
        PgAddFile(d, *s);
    } else if (PgSame(name, "b_Remove")) {
        PgRemoveFile(d, *s);
    } else if (PgSame(name, "chk_UseLogFile")) {
        PgUseLogFileClicked(d);
    } else if (PgSame(name, "b_Choose_Log")) {
        PgChooseLogClicked(d);
    } else if (PgSame(name, "chk_AbortAfter")) {
        d.SetEnable("txt_NumberAttempts", PgChecked(d, "chk_AbortAfter"));
    } else if (PgSame(name, "chk_KeepLastBackup")) {
        d.SetEnable("txt_SetNumber", PgChecked(d, "chk_KeepLastBackup"));
    } else if (PgSame(name, "brd1_AlwaysWait") || PgSame(name, "brd1_AbortAfterWait")) {
        const bool on = PgChecked(d, "brd1_AbortAfterWait");
        d.SetEnable("txt_BkTimeOut", on);
        d.SetEnable("pop_BkAbortUM", on);
    } else if (PgSame(name, "ard2_RetryToScheduled") || PgSame(name, "ard2_RetryAfter")) {
        const bool on = PgChecked(d, "ard2_RetryAfter");
        d.SetEnable("pop_BkRetryUM", on);
        d.SetEnable("txt_BkRetry", on);
    }
}

// Needs a preceding OpenBackupPages. The pointer is cleared at the end, so a second call returns
// kSettingsNoFileObject and changes nothing.
int32_t CloseBackupPages() {
    VDialQ7* d = PgState().dialog;
    BackupSettings* s = TheBackupSettings();
    if (d == nullptr || s == nullptr) return kSettingsNoFileObject;
    const VBackupPref* pref = TheBackupPref();
    if (PgChecked(*d, "chk_UseLogFile")) {
        const std::string path = DialogText(*d, "txt_LogFileName");
        if (IsLogFileOpen() && !OpenLogPath().empty()) {
            const bool chosenAnew = pref != nullptr && pref->newLogFileChosen;
            // Paths are compared without case, so the same file spelled differently doesn't
            // interrupt the log. The current log is stopped before the next one is named.
            if (chosenAnew || PgLowered(path) != PgLowered(OpenLogPath())) {
                StopUsingLog();
                PgTakeLogFile(path);
            }
        } else if (!IsLogFileOpen()) {
            // With no log open there is nothing to stop; the chosen file is only recorded as the
            // next one.
            PgTakeLogFile(path);
        }
    } else if (IsLogFileOpen()) {
        StopUsingLog();
    }
    // Runs while the dialog pointer is still set and after the log change, since it reads the
    // remaining items and writes the settings file.
    const int32_t result = PgApplyPages(*d, *s);
    PgState().dialog = nullptr;
    return result;
}

// Drops the hooks along with the dialog pointer, so the hooks must be set again before the next
// use.
void ResetBackupPages() { PgState() = PagesState{}; }

}  // namespace backup
