// The log's integration at the opening: records saved with the log on,
// inside a transaction and around it, are brought back by the integration
// into the data file as it was before them, each with its own values (a
// transaction's entries wait in its stack while the next are read). A log
// torn at its end, damaged in its middle or of another data file is
// integrated only as far as it reads whole, and cut there, or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backup/dialogs/RestoreProcesses.h"
#include "backup/log/LogFormat.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/RedoFile.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace log_integration_test {
namespace {

using served_clinic::kNotes;
using served_clinic::kNumber;
using served_clinic::kPatients;

// Runs body in a process of its own and schedules until it ends.
void InProcess(std::function<void()> body) { RunInOwnProcess(std::move(body), "\x05" "saver"); }

struct Saved {
    int32_t number;
    int32_t notes;  // the text's length
};

// A new patient of that number and a text of that length, saved.
void SavePatient(const Saved& s) {
    LoadRecordAsCurrent(kNewRecord, kPatients, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kPatients);
    ASSERT_TRUE(e != nullptr && e->recordBuffer != 0);
    const Handle definitions = StateTableDefinitions(kPatients);
    FieldValue n;
    n.number = s.number;
    SetRecordFieldValue(definitions, e->recordBuffer, kNumber, n);
    FieldValue t;
    t.handle = NewRecordBlock(s.notes, kRecordTextBlockKind);
    ASSERT_NE(t.handle, 0u);
    for (int32_t i = 0; i < s.notes; ++i) CacheHandleData(t.handle)[i] = uint8_t('a' + (s.number + i) % 26);
    t.length = int16_t(s.notes);
    SetRecordFieldValue(definitions, e->recordBuffer, kNotes, t);
    e->modified = 1;
    SaveCurrentRecord(kPatients, false);
    ASSERT_FALSE(StoreFailed());
    UnloadCurrentRecord(kPatients);
}

// A clinic made in the folder and opened, writing a new log that its next
// opening integrates by itself; its structure file's path in *structure.
void OpenClinicWithNewLog(TempFolder& folder, std::string* structure) {
    ASSERT_TRUE(folder.Ok());
    std::filesystem::create_directories(folder.Join("db"));
    *structure = served_clinic::MakeServedClinic(folder.Join("db"));
    ASSERT_TRUE(served_clinic::OpenServedClinic(*structure));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    backup::TheBackupSettings()->automaticLogIntegration = true;
    backup::TheBackupPref()->WriteSettings();
}

// Every stored patient's number and text length, in record order.
std::vector<std::pair<int32_t, int32_t>> StoredPatients() {
    std::vector<std::pair<int32_t, int32_t>> out;
    const Handle definitions = StateTableDefinitions(kPatients);
    for (int32_t r = 0; r < TableSlotCount(kPatients); ++r) {
        LoadRecordAsCurrent(r, kPatients, false, false, 0, 0, 0);
        const TableSelectionEntry* e = TableEntryOf(kPatients);
        if (e != nullptr && e->currentRecord == r && e->recordBuffer != 0) {
            FieldValue n, t;
            GetRecordFieldValue(definitions, e->recordBuffer, kNumber, &n);
            GetRecordFieldValue(definitions, e->recordBuffer, kNotes, &t);
            out.emplace_back(n.number, t.length);
        }
        UnloadCurrentRecord(kPatients);
    }
    return out;
}

// The clinic closed and its data file's segments kept beside them, so that a
// later opening integrates the log into them anew.
std::vector<std::string> CloseKeepingTheDataFile() {
    std::vector<std::string> segments;
    backup::ListDataSegmentPaths(&segments);
    served_clinic::CloseServedClinic();
    for (const std::string& segment : segments)
        std::filesystem::copy_file(segment, segment + ".before", std::filesystem::copy_options::overwrite_existing);
    return segments;
}

// The kept segments back in place, without the redo of what came after them.
void PutTheKeptDataFileBack(const std::vector<std::string>& segments) {
    for (const std::string& segment : segments) {
        std::filesystem::copy_file(segment + ".before", segment, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(RedoFilePathFor(segment));
    }
}

// A clinic with a new log, opened again after its data file was kept as it
// stood before any save.
struct KeptClinic {
    std::string structure;
    std::string log;
    std::vector<std::string> segments;
};

void OpenClinicWithItsDataFileKept(TempFolder& folder, KeptClinic* kept) {
    ASSERT_NO_FATAL_FAILURE(OpenClinicWithNewLog(folder, &kept->structure));
    kept->log = backup::OpenLogPath();
    kept->segments = CloseKeepingTheDataFile();
    ASSERT_TRUE(served_clinic::OpenServedClinic(kept->structure));
}

TEST(LogIntegration, EachReplayedRecordKeepsItsOwnValuesThroughATransactionsStack) {
    TempFolder folder("logintegration");
    std::string structure;
    ASSERT_NO_FATAL_FAILURE(OpenClinicWithNewLog(folder, &structure));
    const std::vector<std::string> segments = CloseKeepingTheDataFile();
    ASSERT_FALSE(segments.empty());
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    ASSERT_TRUE(backup::IsLogFileOpen());
    // Longer and shorter by turns: the entries' data grows and shrinks.
    const std::vector<Saved> before = {{11, 120}, {12, 30}};
    const std::vector<Saved> inside = {{21, 300}, {22, 40}, {23, 200}};
    const std::vector<Saved> after = {{31, 10}, {32, 250}};
    InProcess([&] {
        for (const Saved& s : before) SavePatient(s);
        transactions::StartTransaction(false, false);
        for (const Saved& s : inside) SavePatient(s);
        transactions::ValidateTransaction(true);
        for (const Saved& s : after) SavePatient(s);
    });
    const std::vector<std::pair<int32_t, int32_t>> saved = StoredPatients();
    std::vector<std::pair<int32_t, int32_t>> wanted;
    for (const auto* list : {&before, &inside, &after})
        for (const Saved& s : *list) wanted.emplace_back(s.number, s.notes);
    std::vector<std::pair<int32_t, int32_t>> sorted = saved;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, wanted);
    served_clinic::CloseServedClinic();
    PutTheKeptDataFileBack(segments);
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    EXPECT_EQ(StoredPatients(), saved);
    served_clinic::CloseServedClinic();
}

struct LoggedEntry {
    uint8_t kind;
    int64_t at;
};
// The log's entries in file order, as far as they read whole.
std::vector<LoggedEntry> LoggedEntries(const std::string& log) {
    std::vector<LoggedEntry> out;
    backup::xBackupLogParser parser(log);
    if (parser.Open().Code() != 0) return out;
    for (int64_t at = parser.Position(); const backup::LogEntryHeader* e = parser.SkipNextEntry();
         at = parser.Position())
        out.push_back({e->kind, at});
    return out;
}

std::vector<int64_t> NewRecordEntries(const std::string& log) {
    std::vector<int64_t> out;
    for (const LoggedEntry& e : LoggedEntries(log))
        if (e.kind == backup::kLogNewRecord) out.push_back(e.at);
    return out;
}

// The files beside the log that hold a copy of it under a dated name.
int32_t CopiesAside(const std::string& log) {
    const std::filesystem::path path(log);
    const std::string stem = path.stem().string() + " ";
    int32_t copies = 0;
    for (const auto& f : std::filesystem::directory_iterator(path.parent_path()))
        copies += f.path().filename().string().rfind(stem, 0) == 0;
    return copies;
}

void Overwrite(const std::string& file, int64_t at, const std::vector<uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct DamageCase {
    const char* name;
    // What is done to the closed log, given where its new-record entries begin.
    void (*damage)(const std::string& log, const std::vector<int64_t>& entries);
    size_t integrated;  // patients back after the opening
    bool cut;           // the log is copied aside and cut after what reads whole
    bool inUse;         // the log stays the database's log
};

TEST(LogIntegration, TheOpeningIntegratesOnlyWhatTheLogHoldsWholeAndCutsTheRest) {
    const DamageCase cases[] = {
        {"intact", [](const std::string&, const std::vector<int64_t>&) {}, 5, false, true},
        // A torn entry after those the header counts.
        {"torn end",
         [](const std::string& log, const std::vector<int64_t>&) {
             std::ofstream(log, std::ios::app | std::ios::binary).write("\x04\x04\x99\x99\x00\x00", 6);
         },
         5, true, true},
        // The header still tells where its entries end, whole.
        {"damaged middle",
         [](const std::string& log, const std::vector<int64_t>& entries) { Overwrite(log, entries[2], {0, 0, 0, 0}); },
         2, true, true},
        // Its entries from the last save on not counted yet, though it tells
        // where its last entry begins: the opening counts them.
        {"uncounted entries",
         [](const std::string& log, const std::vector<int64_t>& saves) {
             const std::vector<LoggedEntry> all = LoggedEntries(log);
             backup::LogFileHeader h;
             ASSERT_EQ(backup::ReadLogHeader(log, &h), 0);
             ASSERT_EQ(h.entryCount, all.size());
             h.entryCount = 0;
             while (all[h.entryCount].at != saves.back()) ++h.entryCount;
             for (size_t i = h.entryCount; i < all.size(); ++i)
                 if (backup::IsLogOperation(all[i].kind)) h.SetLastMark(h.LastMark() - 1);
             ASSERT_EQ(backup::WriteLogHeaderAt(log, h, false), 0);
         },
         5, false, true},
        {"other data file",
         [](const std::string& log, const std::vector<int64_t>&) {
             backup::LogFileHeader h;
             ASSERT_EQ(backup::ReadLogHeader(log, &h), 0);
             h.dataStamp ^= 0x5a5a;
             ASSERT_EQ(backup::WriteLogHeaderAt(log, h, false), 0);
         },
         0, false, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("logdamage");
        KeptClinic kept;
        ASSERT_NO_FATAL_FAILURE(OpenClinicWithItsDataFileKept(folder, &kept));
        const std::string& structure = kept.structure;
        const std::string& log = kept.log;
        InProcess([&] {
            for (int32_t n = 1; n <= 5; ++n) SavePatient({n, 40 * n});
        });
        served_clinic::CloseServedClinic();
        const std::vector<int64_t> entries = NewRecordEntries(log);
        ASSERT_EQ(entries.size(), 5u);
        c.damage(log, entries);
        const std::string damaged = ReadWholeFile(log);
        PutTheKeptDataFileBack(kept.segments);
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
        EXPECT_EQ(StoredPatients().size(), c.integrated);
        EXPECT_EQ(backup::IsLogFileOpen(), c.inUse);
        served_clinic::CloseServedClinic();
        EXPECT_EQ(CopiesAside(log), c.cut ? 1 : 0);
        if (!c.inUse) {
            EXPECT_EQ(ReadWholeFile(log), damaged);
            continue;
        }
        // Whole again, the entries read first followed by what the uses added.
        backup::xBackupLogParser parser(log);
        ASSERT_EQ(parser.Open().Code(), 0);
        parser.Scan(false);
        EXPECT_FALSE(parser.StoppedShort());
        EXPECT_EQ(NewRecordEntries(log).size(), c.integrated);
    }
}

// A log of many read buffers (the replay reads them ahead meanwhile, and
// writes its new records ahead of the flush) is integrated entry for entry
// as far as it reads whole: to a save torn at its end, or to one damaged
// far past the first buffer.
TEST(LogIntegration, ALogOfManyBuffersIsIntegratedAsFarAsItReadsWhole) {
    constexpr int32_t kSaves = 5000;
    constexpr int32_t kDamaged = 4600;
    const struct {
        const char* name;
        bool torn;  // else the damaged save's magic is overwritten
        int32_t integrated;
    } cases[] = {{"torn last save", true, kSaves - 1}, {"damaged far in", false, kDamaged}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("logbuffers");
        KeptClinic kept;
        ASSERT_NO_FATAL_FAILURE(OpenClinicWithItsDataFileKept(folder, &kept));
        const std::string& structure = kept.structure;
        const std::string& log = kept.log;
        InProcess([&] {
            for (int32_t n = 1; n <= kSaves; ++n) SavePatient({n, 700 + n % 13 * 40});
        });
        std::vector<std::pair<int32_t, int32_t>> saved = StoredPatients();
        served_clinic::CloseServedClinic();
        const std::vector<int64_t> entries = NewRecordEntries(log);
        ASSERT_EQ(entries.size(), size_t(kSaves));
        ASSERT_GT(entries[kDamaged], 2 * int64_t(backup::kLogReadBufferSize));
        if (c.torn)
            std::filesystem::resize_file(log, uintmax_t(entries.back() + 40));
        else
            Overwrite(log, entries[kDamaged], {0, 0, 0, 0});
        PutTheKeptDataFileBack(kept.segments);
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
        saved.resize(size_t(c.integrated));
        EXPECT_EQ(StoredPatients(), saved);
        served_clinic::CloseServedClinic();
        EXPECT_EQ(CopiesAside(log), 1);
    }
}

}  // namespace
}  // namespace log_integration_test
