// The log's integration at the opening: records saved with the log on,
// inside a transaction and around it, are brought back by the integration
// into the data file as it was before them, each with its own values (a
// transaction's entries wait in its stack while the next are read).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/dialogs/RestoreProcesses.h"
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

TEST(LogIntegration, EachReplayedRecordKeepsItsOwnValuesThroughATransactionsStack) {
    TempFolder folder("logintegration");
    ASSERT_TRUE(folder.Ok());
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    backup::TheBackupSettings()->automaticLogIntegration = true;
    backup::TheBackupPref()->WriteSettings();
    std::vector<std::string> segments;
    backup::ListDataSegmentPaths(&segments);
    ASSERT_FALSE(segments.empty());
    served_clinic::CloseServedClinic();
    for (const std::string& segment : segments)
        std::filesystem::copy_file(segment, segment + ".before", std::filesystem::copy_options::overwrite_existing);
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
    for (const std::string& segment : segments) {
        std::filesystem::copy_file(segment + ".before", segment, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(RedoFilePathFor(segment));
    }
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    EXPECT_EQ(StoredPatients(), saved);
    served_clinic::CloseServedClinic();
}

}  // namespace
}  // namespace log_integration_test
