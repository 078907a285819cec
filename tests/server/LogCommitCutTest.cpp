// The log's entries carried by the cache flush's record in the redo file:
// a power cut at each write and each sync of two flushes, with the log
// keeping all it was written or only what it held when it was opened,
// reopens with every acknowledged save in the data file, each save of the
// data file logged with the image stored, and the log's last mark the data
// file's. Each saved image is carried as a reference to the place the
// flush writes it, which holds the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TableContexts.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace log_commit_cut_test {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kSavesPerFlush = 20;
constexpr int16_t kTable = served_clinic::kPatients;

// A new clinic in the folder, opened in this process with a new log file.
bool OpenClinicWithNewLog(const TempFolder& root) {
    if (!root.Ok()) return false;
    fs::create_directories(root.Join("db"));
    const std::string structure = served_clinic::MakeServedClinic(root.Join("db"));
    if (!served_clinic::OpenServedClinic(structure)) return false;
    backup::SetDatabaseLogReady(true);
    return backup::SelectLogFileByName(backup::kNewLogMarker) == 0;
}

bool SaveNew(int32_t number) {
    UnloadCurrentRecord(kTable);
    LoadRecordAsCurrent(kNewRecord, kTable, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kTable);
    if (e == nullptr || e->recordBuffer == 0) return false;
    FieldValue v;
    v.number = number;
    SetRecordFieldValue(StateTableDefinitions(kTable), e->recordBuffer, served_clinic::kNumber, v);
    std::vector<uint8_t> image;
    const bool packed = PackRecordImage(StateTableDefinitions(kTable), e->recordBuffer, &image);
    UnloadCurrentRecord(kTable);
    return packed && StoreRecordImageAsNew(kTable, image, true) >= 0;
}

std::vector<uint8_t> StoredImage(int32_t record) { return served_clinic::StoredImage(kTable, record); }

// The saves of the table the log holds whole; -2 when one's image is not
// the one stored.
int32_t LoggedSaves(const std::string& log) {
    backup::xBackupLogParser parser(log);
    if (parser.Open().Code() != 0) return -1;
    int32_t saves = 0;
    while (const backup::LogEntryHeader* entry = parser.ReadNextEntry()) {
        if (entry->kind != backup::kLogNewRecord || entry->tableNumber != uint16_t(kTable)) continue;
        if (parser.Data() != StoredImage(int32_t(entry->recordNumber))) return -2;
        ++saves;
    }
    return saves;
}

// Runs body in a child; its exit code, or -1.
template <typename Body>
int32_t InChild(Body&& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CopyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// The files of folder from written over those of folder to in place (a
// power cut keeps each file itself), and to's others removed.
void PutFolder(const std::string& from, const std::string& to) {
    std::vector<fs::path> others;
    for (const auto& entry : fs::recursive_directory_iterator(to))
        if (entry.is_regular_file() && !fs::exists(fs::path(from) / fs::relative(entry.path(), to)))
            others.push_back(entry.path());
    for (const fs::path& other : others) fs::remove(other);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path there = fs::path(to) / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(there);
        else
            WriteWholeFile(there.string(), ReadWholeBytes(entry.path().string()));
    }
}

TEST(LogCommitCut, EveryCutOfTheFlushesReopensWithTheLogAndTheDataAgreeing) {
    TempFolder root("logcut");
    ASSERT_TRUE(root.Ok());
    const std::string db = root.Join("db");
    fs::create_directories(db);
    const std::string structure = served_clinic::MakeServedClinic(db);
    ASSERT_FALSE(structure.empty());
    // A log with a few saves, closed clean: what every cut starts from.
    ASSERT_EQ(InChild([&] {
                  if (!served_clinic::OpenServedClinic(structure)) return 1;
                  backup::SetDatabaseLogReady(true);
                  if (backup::SelectLogFileByName(backup::kNewLogMarker) != 0) return 2;
                  for (int32_t n = 0; n < 3; ++n)
                      if (!SaveNew(n)) return 3;
                  served_clinic::CloseServedClinic();
                  return 0;
              }),
              0);
    const std::string base = root.Join("base");
    CopyFolder(db, base);
    std::string logName;
    for (const auto& entry : fs::directory_iterator(db))
        if (entry.path().extension() == ".Q7L") logName = entry.path().filename().string();
    ASSERT_FALSE(logName.empty());
    const std::string log = db + "/" + logName;
    const std::string logAtOpening = root.Join("opened.Q7L");

    int32_t finished = 0;
    for (const mac::FileCallKind kind : {mac::FileCallKind::kWrite, mac::FileCallKind::kFlush}) {
        for (int32_t nth = 1; nth <= 10; ++nth) {
            PutFolder(base, db);
            // The saves acknowledged: those before a flush that answered
            // without an error.
            const int32_t acknowledged = InChild([&] {
                if (!served_clinic::OpenServedClinic(structure) || !backup::IsLogFileOpen()) return 255;
                fs::copy_file(log, logAtOpening, fs::copy_options::overwrite_existing);
                mac::FailFileCallAfter(kind, nth, mac::ioErr, 1 << 30);
                int32_t done = 0;
                for (int32_t flush = 1; flush <= 2; ++flush) {
                    for (int32_t n = 0; n < kSavesPerFlush; ++n)
                        if (!SaveNew(100 * flush + n)) return done;
                    FlushDataCache(true);
                    if (LastCacheFlushError() != 0 || LastCacheFlushDeferred()) return done;
                    done = flush * kSavesPerFlush;
                }
                return done;
            });
            ASSERT_GE(acknowledged, 0);
            ASSERT_LE(acknowledged, 2 * kSavesPerFlush);
            if (acknowledged == 2 * kSavesPerFlush) ++finished;
            const std::string cutFolder = root.Join("cut");
            CopyFolder(db, cutFolder);
            for (const bool logKeptItsWrites : {true, false}) {
                SCOPED_TRACE(std::to_string(int(kind)) + " call " + std::to_string(nth) +
                             (logKeptItsWrites ? ", the log as written" : ", the log as opened"));
                PutFolder(cutFolder, db);
                if (!logKeptItsWrites) WriteWholeFile(log, ReadWholeBytes(logAtOpening));
                // Reopened: the saves of the data file, of its log, and
                // whether their marks agree.
                const int32_t reopened = InChild([&] {
                    if (!served_clinic::OpenServedClinic(structure) || !backup::IsLogFileOpen()) return 250;
                    if (backup::OpenLogHeader().LastMark() != backup::DatabaseIntegrationMark()) return 251;
                    const int32_t stored = TableSlotCount(kTable) - 3;
                    backup::SyncLogFile();
                    const int32_t logged = LoggedSaves(backup::OpenLogPath());
                    if (logged == -2) return 253;
                    if (logged - 3 != stored) return 252;
                    return std::min(stored, 249);
                });
                EXPECT_LT(reopened, 250) << "250: not reopened with its log; 251: marks differ; 252: saves differ; "
                                            "253: a logged image is not the one stored";
                EXPECT_GE(reopened, acknowledged);
            }
        }
    }
    // The later cuts fall after both flushes.
    EXPECT_GT(finished, 0);
}

// Every saved image's entry names the place the flush writes the block's
// image, and once flushed that place holds the entry's bytes: the redo
// record refers there rather than repeating them.
TEST(LogCommitCut, EachSavedImageIsNamedWhereTheFlushWritesIt) {
    TempFolder root("logplace");
    ASSERT_TRUE(OpenClinicWithNewLog(root));
    constexpr int32_t kSaves = 5;
    for (int32_t n = 0; n < kSaves; ++n) ASSERT_TRUE(SaveNew(n));
    std::string path;
    uint64_t identity = 0;
    std::vector<CarriedPiece> pieces;
    ASSERT_TRUE(backup::GatherCarriedLogEntries(&path, &identity, &pieces));
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> placed;
    for (const CarriedPiece& piece : pieces) {
        if (piece.segment == 0) continue;
        EXPECT_EQ(piece.segment, 1);
        placed.emplace_back(piece.dataPosition, std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()));
    }
    ASSERT_EQ(placed.size(), size_t(kSaves));
    for (int32_t n = 0; n < kSaves; ++n) {
        int32_t size = 0;
        const int32_t address = GetRecordAddress(n, kTable, &size);
        EXPECT_EQ(placed[size_t(n)].first, FlushPositionOf(uint32_t(address), kRecordBlockHeaderBytes)) << n;
        EXPECT_EQ(placed[size_t(n)].second, StoredImage(n)) << n;
    }
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), 0);
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    const uint8_t* segment = TheDataFile().segments.front().path;
    const std::vector<uint8_t> file = ReadWholeBytes(std::string(reinterpret_cast<const char*>(segment + 1), segment[0]));
    for (const auto& [at, bytes] : placed) {
        ASSERT_LE(size_t(at) + bytes.size(), file.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at)) << at;
    }
    served_clinic::CloseServedClinic();
}

// A log closed may be cut or replaced next: no record of the redo file
// still carries its entries for an opening to write back.
TEST(LogCommitCut, AClosedLogLeavesNoRecordCarryingItsEntries) {
    TempFolder root("logstop");
    ASSERT_TRUE(OpenClinicWithNewLog(root));
    for (int32_t n = 0; n < 3; ++n) ASSERT_TRUE(SaveNew(n));
    FlushDataCache(true);
    const std::string redo = RedoFilePath();
    EXPECT_GT(CountRedoFileFlushes(redo), 0);
    backup::CloseLogFile();
    EXPECT_FALSE(backup::IsLogFileOpen());
    EXPECT_EQ(CountRedoFileFlushes(redo), 0);
    served_clinic::CloseServedClinic();
}

}  // namespace
}  // namespace log_commit_cut_test
