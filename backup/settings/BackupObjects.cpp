// The backup objects of the open database (see BackupObjects.h).
#include "backup/settings/BackupObjects.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "database/open/BackupPaths.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/ChangeJournal.h"
#include "database/open/SettingResources.h"
#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/FourCharCode.h"

namespace backup {

namespace {

// Owns the backup state of the open database: settings, scheduler, preference object and journal,
// held in one static record. CreateBackupObjects fills it and DisposeBackupObjects empties it;
// outside that span the accessors return null. SchedulerBackupDue is the periodic question: it
// first reloads a settings file that has changed, then asks the scheduler, and may still decline
// when the data is the same as at the last backup. BackupEnded and the stamp setter record what
// the next such decision relies on.
constexpr int16_t kJournalNameItem = 95;
constexpr int16_t kCreationSettingId = 130;

struct BoObjects {
    std::unique_ptr<BackupSettings> settings;
    std::unique_ptr<VBackupScheduler> scheduler;
    std::unique_ptr<VBackupPref> pref;
    std::unique_ptr<VBackupJournal> journal;
    int16_t lastStatus = 0;
    // The settings file's modification time when last seen (ns; -1 none).
    int64_t settingsTime = -1;
    VDateRecord integrationDate;
    int32_t integrationTime = 0;
    uint32_t dataStamp = 0;
    // Kept apart from the stamp because 0 may be a real stamp; until one is set, no backup is
    // skipped as unchanged.
    bool dataStampSet = false;
};

BoObjects& BoState() {
    static BoObjects objects;
    return objects;
}

int64_t BoModificationTime(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return -1;
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// A hand or another program changed the file: load it again, and count
// the next date from the last backup again.
void BoReloadWhenChanged() {
    BoObjects& o = BoState();
    if (!o.pref) return;
    const int64_t now = BoModificationTime(o.pref->SettingsFilePath());
    // Compared for difference, not for later: a file put back with an older date is loaded as
    // well.
    if (now == o.settingsTime) return;
    o.settingsTime = now;
    // The file is gone: the settings in memory stay in force, and the -1 just noted makes its
    // return count as a change.
    if (now < 0) return;
    o.pref->LoadSettings(false);
    o.scheduler->ClearFailedAttempts();
    // Taken again after the load, so that a write made during it is not seen as an outside change
    // at the next call.
    o.settingsTime = BoModificationTime(o.pref->SettingsFilePath());
}

bool BoIsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string BoJournalPath() {
    const std::string data = GetBackupPlace().dataFilePath();
    const size_t slash = data.rfind('/');
    if (slash == std::string::npos) return {};
    uint8_t name[256];
    GetResourceString(name, kBackupStringsList, kJournalNameItem);
    if (name[0] == 0) return {};
    // The name is a Pascal string with its length in byte 0. The journal goes beside the data
    // file: "/db/x.data" and a name "J" give "/db/J".
    return data.substr(0, slash + 1) + std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

}  // namespace

void CreateBackupObjects(bool createIfMissing) {
    BoObjects& o = BoState();
    // Released from the most dependent down: the preference object was given both the scheduler
    // and the settings, and the scheduler points into the settings replaced below.
    o.journal.reset();
    o.pref.reset();
    o.scheduler.reset();
    o.settings = std::make_unique<BackupSettings>();
    o.scheduler = std::make_unique<VBackupScheduler>(o.settings.get());
    o.pref = std::make_unique<VBackupPref>(o.settings.get(), o.scheduler.get());
    o.lastStatus = 0;
    o.integrationDate = VDateRecord{};
    o.integrationTime = 0;
    o.dataStampSet = false;
    std::string remembered;
    // The remembered path is used only while it names a regular file; otherwise the default lookup
    // runs, and only there does createIfMissing count.
    if (openfolders::ReadBackupSettingsPath(&remembered) == 0 && BoIsFile(remembered)) {
        o.pref->ReadSettings(remembered);
    } else {
        o.pref->LoadSettings(createIfMissing);
    }
    o.journal = std::make_unique<VBackupJournal>(BoJournalPath());
    o.settingsTime = BoModificationTime(o.pref->SettingsFilePath());
}

void DisposeBackupObjects() { BoState() = BoObjects{}; }

// These pointers hold only until the next CreateBackupObjects or DisposeBackupObjects, so fetch
// them anew rather than keep them.
BackupSettings* TheBackupSettings() { return BoState().settings.get(); }
VBackupPref* TheBackupPref() { return BoState().pref.get(); }
VBackupScheduler* TheBackupScheduler() { return BoState().scheduler.get(); }
VBackupJournal* TheBackupJournal() { return BoState().journal.get(); }

bool SchedulerBackupDue() {
    BoReloadWhenChanged();
    VBackupScheduler* scheduler = TheBackupScheduler();
    if (scheduler == nullptr || !scheduler->IsBackupDue()) return false;
    BoObjects& o = BoState();
    // Nothing changed since the last backup: the schedule moves on from
    // now without one.
    if (o.settings->backupIfDataChange && !scheduler->IsBackupRequested() && !IsCacheModified() && o.dataStampSet &&
        ChangeGeneration() == o.dataStamp) {
        const SchedulerClock clock = TheBackupClock();
        o.settings->lastBackupDate = clock.today();
        const int32_t now = clock.now();
        // Cut down to the whole minute: 36125 (10:02:05) becomes 36120 (10:02:00).
        o.settings->lastBackupTime = now - now % 60;
        return false;
    }
    // The request is used up by this answer; left set, it would make every later call report a
    // backup due.
    scheduler->SetBackupRequested(false);
    return true;
}

uint32_t DataStampAtLastBackup() { return BoState().dataStamp; }
void SetDataStampAtLastBackup(uint32_t stamp) {
    BoState().dataStamp = stamp;
    BoState().dataStampSet = true;
}

void StartBackupNow() {
    // Works even before StartBackupScheduler, since IsBackupDue looks at the request before the
    // started flag.
    if (VBackupScheduler* scheduler = TheBackupScheduler()) scheduler->SetBackupRequested(true);
}

void StartBackupScheduler() {
    if (VBackupScheduler* scheduler = TheBackupScheduler()) scheduler->Start();
}

int16_t LastBackupStatus() { return BoState().lastStatus; }
void SetLastBackupStatus(int16_t status) { BoState().lastStatus = status; }

// A failure leaves the count of failed attempts alone, because ComputeNextBackup uses it to step
// further along the schedule.
void BackupEnded(int16_t status) {
    BoState().lastStatus = status;
    if (status == 0)
        if (VBackupScheduler* scheduler = TheBackupScheduler()) scheduler->ClearFailedAttempts();
}

void LastIntegration(VDateRecord* date, int32_t* time) {
    *date = BoState().integrationDate;
    *time = BoState().integrationTime;
}

void SetLastIntegration(VDateRecord date, int32_t time) {
    BoState().integrationDate = date;
    BoState().integrationTime = time;
}

// A missing setting, an empty one and a zero first byte all read as false.
bool BackupCreationSettingSet() {
    std::vector<uint8_t> bytes;
    return openfolders::ReadSetting(mac::FourCharCode("bprf"), kCreationSettingId, &bytes) && !bytes.empty() &&
           bytes[0] != 0;
}

}  // namespace backup
