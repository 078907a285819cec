// The database log file: the writer's layout byte for byte, the processes
// that write nothing, the backup asked for at the size limit and changes
// refused at the offset limit (on sparse files), the parser's pairing,
// index and damaged files, the cutter, and the log's names and places.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "backup/log/LogCutter.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogViewer.h"
#include "backup/log/LogWriter.h"
#include "engine/core/DataSegmentIO.h"
#include "platform/os/Files.h"
#include "platform/toolbox/Calendar.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace backup;

struct Seen {
    bool takesPart = true;
    int32_t backupRequests = 0;
    int32_t failures = 0;
    std::vector<uint8_t> snapshot;
};
Seen& Observed() {
    static Seen seen;
    return seen;
}

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

std::vector<uint8_t> Bytes(const std::string& path) { return ReadWholeBytes(path); }

// An entry as the file holds it.
std::vector<uint8_t> EntryBytes(uint8_t kind, std::vector<uint8_t> data, uint32_t record = 0, uint16_t table = 0,
                                uint32_t length = UINT32_MAX) {
    LogEntryHeader h;
    h.kind = kind;
    h.recordNumber = record;
    h.tableNumber = table;
    h.dataLength = length == UINT32_MAX ? uint32_t(data.size()) : length;
    std::vector<uint8_t> out(kLogEntryHeaderSize);
    EncodeLogEntryHeader(h, std::span<uint8_t, kLogEntryHeaderSize>(out.data(), kLogEntryHeaderSize));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Process(uint16_t p) { return {uint8_t(p >> 8), uint8_t(p)}; }

// A log file made of a header and the given entries.
void MakeLog(const std::string& path, const std::vector<std::vector<uint8_t>>& entries, int64_t startMark = 0,
             uint32_t part = 1) {
    LogFileHeader h;
    h.SetStartMark(startMark);
    int64_t ops = 0;
    for (const auto& e : entries)
        if (IsLogOperation(e[8])) ++ops;
    h.SetLastMark(startMark + ops);
    h.logPartNumber = part;
    h.entryCount = uint32_t(entries.size());
    std::vector<uint8_t> bytes(kLogFileHeaderSize);
    EncodeLogFileHeader(h, std::span<uint8_t, kLogFileHeaderSize>(bytes.data(), kLogFileHeaderSize));
    for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    WriteWholeFile(path, bytes);
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        Observed() = Seen{};
        std::memset(TheDataFile().header + 32, 0, 16);
        LogWriterHooks hooks;
        hooks.processTakesPart = [] { return Observed().takesPart; };
        hooks.structureSnapshot = [](std::vector<uint8_t>* out) {
            *out = Observed().snapshot;
            return true;
        };
        hooks.requestBackup = [] { ++Observed().backupRequests; };
        hooks.logFailed = [](int32_t, const std::string&) { ++Observed().failures; };
        SetLogWriterHooks(hooks);
        fLog = fFolder.Join("Base.Q7L");
    }
    void TearDown() override {
        ResetLogFile();
        ResetLogWriterHooks();
        ResetLogLifeHooks();
    }
    void OpenFresh() {
        ASSERT_EQ(CreateLogFileAt(fLog, FreshLogHeader(1)), 0);
        ASSERT_EQ(UseLogFile(fLog), 0);
    }
    // A log whose one kind 11 entry fills it up to end (a hole on disk).
    void OpenSparseEndingAt(int64_t end) {
        const int64_t length = end - kFirstEntryOffset - kLogEntryHeaderSize;
        MakeLog(fLog, {EntryBytes(kLogNoWriter, {}, 0, 0, uint32_t(length))});
        std::filesystem::resize_file(fLog, uintmax_t(end));
        ASSERT_EQ(UseLogFile(fLog), 0);
        ASSERT_EQ(OpenLogSize(), end);
    }
    // The file grows to size by the writes in the background alone (a
    // commit does not wait for its own); false when it does not in 5 s.
    bool FileReaches(int64_t size) const {
        for (int tries = 0; tries < 5000; ++tries) {
            if (int64_t(std::filesystem::file_size(fLog)) == size) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TempFolder fFolder{"dblog"};
    std::string fLog;
};

TEST_F(LogFile, ANewLogThenANewRecordIsLaidOutAsTheFormatSays) {
    // Two tables: "A" with no field, "B" with one.
    std::vector<uint8_t> snapshot = {0, 2};
    for (int t = 0; t < 2; ++t) {
        std::vector<uint8_t> slot(32, 0);
        slot[0] = 1;
        slot[1] = uint8_t('A' + t);
        snapshot.insert(snapshot.end(), slot.begin(), slot.end());
        snapshot.push_back(0);
        snapshot.push_back(uint8_t(t));
        snapshot.insert(snapshot.end(), size_t(30 + 66 * t), uint8_t(t));
    }
    Observed().snapshot = snapshot;
    OpenFresh();
    ASSERT_TRUE(WriteStructureToJournal(true));
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, image, 2, 5));
    ASSERT_TRUE(SyncLogFile());
    const std::vector<uint8_t> b = Bytes(fLog);
    const size_t second = 36 + 24 + snapshot.size();
    ASSERT_EQ(b.size(), second + 24 + image.size());
    EXPECT_EQ(BE32(b, 0), 2u);
    EXPECT_EQ(BE32(b, 32), second);
    EXPECT_EQ(BE32(b, 24), 1u);
    // The structure entry: kind 7, no data length, the snapshot after it.
    EXPECT_EQ(BE32(b, 36), kLogEntryMagic);
    EXPECT_EQ(b[36 + 8], kLogStructureAtStart);
    EXPECT_EQ(BE32(b, 36 + 20), 0u);
    EXPECT_TRUE(std::equal(snapshot.begin(), snapshot.end(), b.begin() + 60));
    // The record: magic, kind at 8, record at 14, table at 18, its image.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(second), b.begin() + long(second) + 4),
              (std::vector<uint8_t>{0x04, 0x04, 0x99, 0x99}));
    EXPECT_NE(BE32(b, second + 4), 0u);
    EXPECT_EQ(b[second + 8], 1);
    EXPECT_EQ(b[second + 9], 0);
    EXPECT_EQ(BE32(b, second + 14), 5u);
    EXPECT_EQ(b[second + 18], 0);
    EXPECT_EQ(b[second + 19], 2);
    EXPECT_EQ(BE32(b, second + 20), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), b.begin() + long(second) + 24));
    // Closing adds kind 8 and leaves the header telling it.
    CloseLogFile();
    const std::vector<uint8_t> closed = Bytes(fLog);
    EXPECT_EQ(BE32(closed, 0), 3u);
    EXPECT_EQ(closed[b.size() + 8], kLogFileClosed);
    EXPECT_FALSE(IsLogFileOpen());
}

TEST_F(LogFile, AProcessThatTakesNoPartWritesNothing) {
    OpenFresh();
    Observed().takesPart = false;
    EXPECT_TRUE(WriteJournalEntry(kLogModifiedRecord, std::vector<uint8_t>{1, 2}, 1, 1));
    EXPECT_TRUE(WriteJournalEntry(kLogTransactionStarted, Process(3)));
    EXPECT_EQ(std::filesystem::file_size(fLog), 36u);
    Observed().takesPart = true;
    // A validation of no permanent record holds only its process.
    ASSERT_TRUE(WriteJournalEntry(kLogTransactionValidated, Process(3)));
    const std::vector<uint8_t> b = Bytes(fLog);
    EXPECT_EQ(BE32(b, 36 + 20), 2u);
    EXPECT_EQ(BE32(b, 0), 1u);
}

TEST_F(LogFile, WithNoLogOpenNothingIsWrittenAnywhere) {
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_TRUE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>{1}, 1, 1));
    EXPECT_TRUE(std::filesystem::is_empty(fFolder.Path()));
}

TEST_F(LogFile, TheSizeLimitAsksForOneBackupAtItsByte) {
    // The kind 4 entry (26 bytes) ends one byte before the limit.
    OpenSparseEndingAt(kLogBackupRequestSize - 1 - 26);
    ASSERT_TRUE(WriteJournalEntry(kLogTransactionStarted, Process(1)));
    EXPECT_EQ(OpenLogSize(), kLogBackupRequestSize - 1);
    EXPECT_EQ(Observed().backupRequests, 0);
    ASSERT_TRUE(WriteJournalEntry(kLogTransactionCancelled, Process(1)));
    EXPECT_EQ(Observed().backupRequests, 1);
    ASSERT_TRUE(WriteJournalEntry(kLogTransactionStarted, Process(1)));
    EXPECT_EQ(Observed().backupRequests, 1);
    // The header's offsets stay exact past 2 GB.
    EXPECT_EQ(OpenLogHeader().lastEntryOffset, uint32_t(OpenLogSize() - 26));
}

TEST_F(LogFile, ChangesAreRefusedAtTheOffsetLimit) {
    OpenSparseEndingAt(kLogRefuseOffset - 30);
    EXPECT_GT(LogRoomLeft(), 0);
    ASSERT_TRUE(WriteJournalEntry(kLogTransactionStarted, Process(1)));
    EXPECT_FALSE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>(8, 1), 1, 1));
    EXPECT_EQ(OpenLogSize(), kLogRefuseOffset - 4);
}

TEST_F(LogFile, ATornEndIsReportedAndCutOffBeforeNewEntries) {
    const auto whole = EntryBytes(kLogRecordDeleted, {}, 9, 1);
    const auto torn = EntryBytes(kLogNewRecord, std::vector<uint8_t>(40, 7), 10, 1);
    MakeLog(fLog, {whole, torn});
    const int64_t full = int64_t(std::filesystem::file_size(fLog));
    std::filesystem::resize_file(fLog, uintmax_t(full - 5));
    const auto damaged = Bytes(fLog);
    ASSERT_EQ(UseLogFile(fLog), 0);
    EXPECT_EQ(Observed().failures, 1);
    // The file as it was is kept beside it.
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(fFolder.Path()))
        if (e.path() != fLog && ReadWholeBytes(e.path().string()) == damaged) ++copies;
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(OpenLogSize(), 36 + 24);
    EXPECT_EQ(OpenLogHeader().entryCount, 1u);
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 11, 1));
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    parser.Scan(false);
    EXPECT_EQ(parser.EntriesOfLastScan(), 2);
    EXPECT_FALSE(parser.StoppedShort());
}

// A log torn again within the same second keeps each damaged copy under a
// name of its own, rather than failing on the name the first one took.
TEST_F(LogFile, ALogTornTwiceInOneSecondKeepsBothCopies) {
    const auto whole = EntryBytes(kLogRecordDeleted, {}, 9, 1);
    const auto torn = EntryBytes(kLogNewRecord, std::vector<uint8_t>(40, 7), 10, 1);
    std::vector<std::vector<uint8_t>> damaged;
    for (int round = 0; round < 3; ++round) {
        MakeLog(fLog, {whole, torn});
        std::filesystem::resize_file(fLog, std::filesystem::file_size(fLog) - 5 - uintmax_t(round));
        damaged.push_back(Bytes(fLog));
        ASSERT_EQ(UseLogFile(fLog), 0) << round;
    }
    for (const auto& d : damaged) {
        int copies = 0;
        for (const auto& e : std::filesystem::directory_iterator(fFolder.Path()))
            if (e.path() != fLog && ReadWholeBytes(e.path().string()) == d) ++copies;
        EXPECT_EQ(copies, 1);
    }
}

// The header at offset 0 goes out with each sync, not after every entry; a
// kill between syncs leaves whole entries it does not count, and the next
// opening counts them, each operation one more on the mark, whether or not
// a torn entry follows them and whether or not the mark was moved from
// outside (an integration) between them.
TEST_F(LogFile, EntriesPastTheHeadersCountAfterAKillAreCountedAtTheNextOpening) {
    const struct {
        bool torn;
        bool markMoved;
    } kCases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "torn " << c.torn << " moved " << c.markMoved);
        // The copy a torn end leaves beside the log goes too.
        for (const auto& e : std::filesystem::directory_iterator(fFolder.Path())) std::filesystem::remove(e.path());
        Observed().snapshot = {0, 0};
        OpenFresh();
        ASSERT_TRUE(WriteStructureToJournal(true));
        ASSERT_TRUE(SyncLogFile());
        const std::vector<uint8_t> synced = Bytes(fLog);
        ASSERT_EQ(BE32(synced, 0), 1u);
        int64_t mark = DatabaseIntegrationMark();
        ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>{1, 2, 3}, 1, 1));
        ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>{4, 5}, 1, 2));
        mark += 2;
        if (c.markMoved) {
            mark = 1000;
            SetDatabaseIntegrationMark(mark);
        }
        ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 1, 1));
        ASSERT_TRUE(WriteJournalEntry(kLogNoWriter, {}));
        // One entry larger than the buffer sends out those waiting with it,
        // unsynced: a kill then leaves them past the header's count.
        ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>(kLogBufferBytes + 1, 6), 1, 3));
        mark += 2;
        const uint32_t lastEntry = uint32_t(OpenLogHeader().lastEntryOffset);
        // What the kill leaves: the entries, and a header that counts them
        // only up to the last time it was written.
        std::vector<uint8_t> killed = Bytes(fLog);
        EXPECT_EQ(BE32(killed, 0), c.markMoved ? 4u : 1u);
        if (c.torn) {
            const auto next = EntryBytes(kLogNewRecord, std::vector<uint8_t>(20, 9), 4, 1);
            killed.insert(killed.end(), next.begin(), next.begin() + 30);
        }
        ResetLogFile();
        WriteWholeFile(fLog, killed);
        ASSERT_EQ(UseLogFile(fLog), 0);
        EXPECT_EQ(OpenLogHeader().entryCount, 6u);
        EXPECT_EQ(OpenLogHeader().LastMark(), mark);
        EXPECT_EQ(OpenLogHeader().lastEntryOffset, lastEntry);
        // Put right on disk too, so that a reader of the file sees it.
        const std::vector<uint8_t> opened = Bytes(fLog);
        EXPECT_EQ(BE32(opened, 0), 6u);
        EXPECT_EQ(int64_t(BE32(opened, 12)), mark);
        ResetLogFile();
    }
}

// A reader of the open log finds the header telling every entry written,
// though nothing was synced since.
TEST_F(LogFile, AReaderOfTheOpenLogFindsItsHeaderCurrent) {
    OpenFresh();
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 1, 1));
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 2, 1));
    EXPECT_EQ(BE32(Bytes(fLog), 0), 0u);
    LogFileHeader header;
    ASSERT_EQ(ReadLogHeader(fLog, &header), 0);
    EXPECT_EQ(header.entryCount, 2u);
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 1));
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    EXPECT_EQ(parser.FileHeader().entryCount, 3u);
    EXPECT_EQ(parser.FileHeader().LastMark(), OpenLogHeader().LastMark());
}

// Entries wait in memory for the sync and reach the file whole and in
// order; one larger than the buffer goes out at once, after those before it.
TEST_F(LogFile, EntriesWaitForTheSyncAndGoOutInOrder) {
    OpenFresh();
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 1));
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 2));
    EXPECT_EQ(std::filesystem::file_size(fLog), uintmax_t(kFirstEntryOffset));
    EXPECT_EQ(OpenLogSize(), kFirstEntryOffset + 2 * kLogEntryHeaderSize);
    ASSERT_TRUE(SyncLogFile());
    std::vector<uint8_t> bytes = Bytes(fLog);
    ASSERT_EQ(bytes.size(), size_t(kFirstEntryOffset + 2 * kLogEntryHeaderSize));
    EXPECT_EQ(BE32(bytes, 0), 2u);
    EXPECT_EQ(BE32(bytes, kFirstEntryOffset + 14), 1u);
    EXPECT_EQ(BE32(bytes, kFirstEntryOffset + kLogEntryHeaderSize + 14), 2u);

    const std::vector<uint8_t> large(kLogBufferBytes + 1, 0x5A);
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 3));
    ASSERT_TRUE(WriteJournalEntry(kLogModifiedRecord, large, 3, 4));
    const int64_t before = kFirstEntryOffset + 3 * kLogEntryHeaderSize;
    EXPECT_EQ(std::filesystem::file_size(fLog), uintmax_t(before + kLogEntryHeaderSize + int64_t(large.size())));
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 5));
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    EXPECT_EQ(parser.FileHeader().entryCount, 5u);
    bytes = Bytes(fLog);
    ASSERT_EQ(int64_t(bytes.size()), OpenLogSize());
    EXPECT_EQ(BE32(bytes, size_t(before) + 14), 4u);
    EXPECT_EQ(bytes[size_t(before) + kLogEntryHeaderSize + large.size() - 1], 0x5A);
    EXPECT_EQ(BE32(bytes, bytes.size() - kLogEntryHeaderSize + 14), 5u);
}

// Entries a commit carried go back into the log they were written to
// while it lacks them, never into another log, and a log already holding
// them is left as it is; what recovery kept goes back when the log opens.
TEST_F(LogFile, CarriedEntriesGoBackOnlyIntoTheirOwnLogWhileItLacksThem) {
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    OpenFresh();
    const std::vector<uint8_t> opened = Bytes(fLog);
    ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 1));
    ASSERT_TRUE(WriteJournalEntry(kLogFlushStarted, {}));
    ASSERT_TRUE(LogSyncPending()) << "the flush's start waits for its commit";
    std::string path;
    uint64_t identity = 0;
    std::vector<CarriedPiece> pieces;
    ASSERT_TRUE(GatherCarriedLogEntries(&path, &identity, &pieces));
    CarriedFile carried{path, identity, {}};
    for (const CarriedPiece& piece : pieces)
        carried.pieces.emplace_back(piece.position, std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()));
    LogEntriesCarried();
    EXPECT_FALSE(LogSyncPending());
    pieces.clear();
    EXPECT_FALSE(GatherCarriedLogEntries(&path, &identity, &pieces)) << "nothing new to carry";
    ASSERT_TRUE(SyncCarriedLogEntries());
    const std::vector<uint8_t> whole = Bytes(fLog);
    ASSERT_EQ(whole.size(), size_t(kFirstEntryOffset + 2 * kLogEntryHeaderSize));
    DropLogFile();
    // Kept by a recovery: back when the log opens.
    WriteWholeFile(fLog, opened);
    KeepCarriedFile(carried);
    ASSERT_EQ(UseLogFile(fLog), 0);
    EXPECT_EQ(OpenLogHeader().entryCount, 2u);
    EXPECT_EQ(OpenLogSize(), int64_t(whole.size()));
    EXPECT_TRUE(TakeKeptCarriedFiles().empty());
    DropLogFile();

    std::vector<uint8_t> otherPart = opened;
    otherPart[27] = 2;
    // The header reached the disk, the entries it counts did not.
    std::vector<uint8_t> headerAlone = opened;
    std::copy(whole.begin(), whole.begin() + kLogFileHeaderSize, headerAlone.begin());
    // The same file rewritten in place, or another made under its name.
    struct Case {
        const char* name;
        bool sameFile;
        const std::vector<uint8_t>* before;
        bool done;
        const std::vector<uint8_t>* after;
    };
    const Case cases[] = {{"the log as opened", true, &opened, true, &whole},
                          {"the log holding them", true, &whole, true, &whole},
                          {"its header without the entries", true, &headerAlone, true, &whole},
                          {"another part of the log", true, &otherPart, false, &otherPart},
                          {"another file under its name", false, &opened, false, &opened},
                          {"no log", false, nullptr, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.sameFile) std::filesystem::remove(fLog);
        if (c.before != nullptr) WriteWholeFile(fLog, *c.before);
        EXPECT_EQ(WriteBackCarriedLogEntries(carried, fLog), c.done);
        if (c.after != nullptr) {
            EXPECT_EQ(Bytes(fLog), *c.after);
        }
    }
}

// Carried entries go out as they pile up (in the background) only to an
// aligned end of the file, the rest waiting, one larger than what may wait
// too; the commit's gathering writes them all, whole and in order.
TEST_F(LogFile, CarriedEntriesGoOutToAnAlignedEndAndWholeWhenGathered) {
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    OpenFresh();
    // The file once what went out ends at a multiple of the alignment, with
    // at most waiting bytes still to go; -1 when it never does.
    const auto settledSize = [&](int64_t waiting) {
        for (int tries = 0; tries < 5000; ++tries) {
            const int64_t size = int64_t(std::filesystem::file_size(fLog));
            if (size > kLogFileHeaderSize && size % kLogWriteOutAlign == 0 && OpenLogSize() - size <= waiting)
                return size;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return int64_t(-1);
    };
    uint32_t entries = 0;
    const struct {
        size_t bytes;
        int32_t count;
    } kCases[] = {{8196, int32_t(kLogCarriedWriteBytes / 8196) + 100}, {kLogCarriedWriteBytes + 1, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        for (int32_t n = 0; n < c.count; ++n) {
            ++entries;
            ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>(c.bytes, uint8_t(entries)), 1, entries));
        }
        const int64_t entry = kLogEntryHeaderSize + int64_t(c.bytes);
        EXPECT_NE(settledSize(c.count > 1 ? int64_t(kLogCarriedWriteBytes) + entry : kLogWriteOutAlign), -1);
        std::string path;
        uint64_t identity = 0;
        std::vector<CarriedPiece> pieces;
        ASSERT_TRUE(GatherCarriedLogEntries(&path, &identity, &pieces));
        LogEntriesCarried();
        ASSERT_TRUE(FileReaches(OpenLogSize()));
        const std::vector<uint8_t> whole = Bytes(fLog);
        EXPECT_EQ(whole.back(), uint8_t(entries));
    }
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    parser.Scan(false);
    EXPECT_EQ(parser.EntriesOfLastScan(), int64_t(entries));
    EXPECT_FALSE(parser.StoppedShort());
    EXPECT_EQ(parser.FileHeader().entryCount, entries);
}

// Carried through commits (some begun while the last one's writes still
// go on, one with an entry written while it commits, some naming where
// their data lies in the data file), every entry lies in the file byte for
// byte as written, its time the clock's, and every piece a commit carried
// holds the file's bytes at its place.
TEST_F(LogFile, CarriedEntriesLieInTheFileByteForByte) {
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    OpenFresh();
    const uint32_t from = uint32_t(mac::CurrentSeconds());
    std::vector<std::vector<uint8_t>> entries;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> carried;
    uint32_t record = 0;
    const auto save = [&](size_t bytes, bool placed) {
        ++record;
        std::vector<uint8_t> image(bytes);
        for (size_t n = 0; n < bytes; ++n) image[n] = uint8_t(record * 31 + n * 7);
        entries.push_back(EntryBytes(kLogNewRecord, image, record, 1));
        const LogDataPlace place = placed ? LogDataPlace{1, int64_t(record) * 10000} : LogDataPlace{};
        return WriteJournalEntry(kLogNewRecord, image, 1, record, place);
    };
    const auto gather = [&] {
        std::string path;
        uint64_t identity = 0;
        std::vector<CarriedPiece> pieces;
        if (!GatherCarriedLogEntries(&path, &identity, &pieces)) return false;
        for (const CarriedPiece& piece : pieces)
            carried.emplace_back(piece.position, std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()));
        return true;
    };
    const struct {
        const char* name;
        int32_t saves;
        size_t bytes;
        bool placed;
        bool savedWhileCommitting;
    } kCommits[] = {
        {"small ones", 40, 300, false, false},
        {"piling past a write-out", 70, 8196, true, false},
        {"right after the last", 3, 8196, true, false},
        {"one saved while it commits", 5, 1000, false, true},
        {"one larger than may wait", 1, kLogCarriedWriteBytes + 1, true, false},
    };
    for (const auto& c : kCommits) {
        SCOPED_TRACE(c.name);
        for (int32_t n = 0; n < c.saves; ++n) ASSERT_TRUE(save(c.bytes, c.placed));
        ASSERT_TRUE(gather());
        if (c.savedWhileCommitting) {
            ASSERT_TRUE(save(c.bytes, c.placed));
        }
        LogEntriesCarried();
    }
    ASSERT_TRUE(SyncCarriedLogEntries());
    const uint32_t to = uint32_t(mac::CurrentSeconds());
    const std::vector<uint8_t> bytes = Bytes(fLog);
    ASSERT_EQ(int64_t(bytes.size()), OpenLogSize());
    EXPECT_EQ(BE32(bytes, 0), uint32_t(entries.size()));
    size_t at = kFirstEntryOffset;
    for (const std::vector<uint8_t>& entry : entries) {
        ASSERT_LE(at + entry.size(), bytes.size());
        const uint32_t time = BE32(bytes, at + 4);
        EXPECT_TRUE(time >= from && time <= to) << "the entry at " << at;
        std::vector<uint8_t> found(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + entry.size()));
        std::fill(found.begin() + 4, found.begin() + 8, 0);
        ASSERT_EQ(found, entry) << "the entry at " << at;
        at += entry.size();
    }
    EXPECT_EQ(at, bytes.size());
    for (const auto& [position, piece] : carried) {
        if (position == 0) continue;  // the header as it was then
        ASSERT_LE(size_t(position) + piece.size(), bytes.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + position)) << "the piece at " << position;
    }
}

// The carried entries' sync begun ahead (a checkpoint overlaps it with its
// writes) is waited for by the sync of what was carried: it reports a
// failed write queued before it, and entries carried after it began are
// synced there too; the file then holds every entry, counted.
TEST_F(LogFile, ACarriedSyncBegunAheadIsWaitedForWithWhatWentBeforeIt) {
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    const auto commit = [](uint32_t record) {
        std::string path;
        uint64_t identity = 0;
        std::vector<CarriedPiece> pieces;
        if (!WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>(300, uint8_t(record)), 1, record)) return false;
        const bool gathered = GatherCarriedLogEntries(&path, &identity, &pieces);
        LogEntriesCarried();
        return gathered;
    };
    const struct {
        const char* name;
        bool writeFails;  // a write of entries piling up after the commit
        bool carriedAfter;
    } kCases[] = {
        {"synced", false, false}, {"a write before it failed", true, false}, {"more carried after", false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Observed() = Seen{};
        OpenFresh();
        ASSERT_TRUE(commit(1));
        if (c.writeFails) {
            // The commit's own writes done first.
            ASSERT_TRUE(WritePendingLogHeader());
            os::FailWritesAfter(1);
            const std::vector<uint8_t> image(8196, 9);
            for (size_t bytes = 0; bytes <= kLogCarriedWriteBytes; bytes += image.size()) {
                ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, image, 1, 5));
            }
        }
        BeginSyncCarriedLogEntries();
        if (c.carriedAfter) {
            ASSERT_TRUE(commit(2));
        }
        EXPECT_EQ(SyncCarriedLogEntries(), !c.writeFails);
        os::FailWritesAfter(0);
        EXPECT_EQ(LogBroken(), c.writeFails);
        EXPECT_EQ(Observed().failures, c.writeFails ? 1 : 0);
        if (!c.writeFails) {
            xBackupLogParser parser(fLog);
            ASSERT_EQ(parser.Open().Code(), 0);
            parser.Scan(false);
            const uint32_t entries = c.carriedAfter ? 2 : 1;
            EXPECT_EQ(parser.EntriesOfLastScan(), int64_t(entries));
            EXPECT_FALSE(parser.StoppedShort());
            EXPECT_EQ(parser.FileHeader().entryCount, entries);
        }
        ResetLogFile();
    }
}

// The log's pages on disk are given back as it grows, but for the first
// (the header, written at every commit) and the last (the next entry's):
// once synced, or once written out after an earlier commit (which the
// writer waits for).
// On a disk's file system: the memory one keeps every page.
TEST_F(LogFile, TheLogsPagesOnDiskAreGivenBackButTheFirstAndTheLast) {
    struct DiskFolder {
        std::string path = std::filesystem::temp_directory_path().string() + "/q7-dblog-pages-XXXXXX";
        bool made = ::mkdtemp(path.data()) != nullptr;
        ~DiskFolder() {
            std::error_code ec;
            if (made) std::filesystem::remove_all(path, ec);
        }
    } disk;
    ASSERT_TRUE(disk.made);
    const std::string& folder = disk.path;
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "no disk file system at " << folder;
    fLog = folder + "/Base.Q7L";
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    const long page = ::sysconf(_SC_PAGESIZE);
    // Which of the file's pages are in memory (the writes settled first).
    const auto resident = [&] {
        WritePendingLogHeader();
        std::vector<unsigned char> in;
        const int fd = ::open(fLog.c_str(), O_RDONLY);
        const size_t size = std::filesystem::file_size(fLog);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            in.resize((size + size_t(page) - 1) / size_t(page));
            if (::mincore(map, size, in.data()) != 0) in.clear();
            ::munmap(map, size);
        }
        ::close(fd);
        return in;
    };
    const auto commit = [] {
        std::string path;
        uint64_t identity = 0;
        std::vector<CarriedPiece> pieces;
        const bool gathered = GatherCarriedLogEntries(&path, &identity, &pieces);
        LogEntriesCarried();
        return gathered;
    };
    const std::vector<uint8_t> image(8196, 5);
    // Each commit's more than waits for the next before its write-out.
    const int64_t perCommit = int64_t(kLogCarriedWriteBytes / image.size()) + 20;
    const auto saves = [&] {
        for (int64_t n = 0; n < perCommit; ++n)
            if (!WriteJournalEntry(kLogNewRecord, image, 1, uint32_t(n + 1))) return false;
        return true;
    };
    for (const bool synced : {true, false}) {
        SCOPED_TRACE(synced ? "synced" : "written out by an earlier commit");
        OpenFresh();
        ASSERT_TRUE(saves());
        ASSERT_TRUE(commit());
        if (synced) {
            ASSERT_TRUE(SyncCarriedLogEntries());
        } else {
            ASSERT_TRUE(saves());
            ASSERT_TRUE(commit());
        }
        const int64_t givenBackTo = synced ? OpenLogSize() : OpenLogSize() / 2;
        const std::vector<unsigned char> in = resident();
        ASSERT_GT(in.size(), 100u);
        EXPECT_TRUE(in.front() & 1);
        EXPECT_TRUE(in.back() & 1);
        size_t kept = 0;
        for (size_t p = 1; p + 1 < in.size() && int64_t(p + 1) * page <= givenBackTo; ++p) kept += in[p] & 1;
        EXPECT_EQ(kept, 0u);
        // What was given back is read from the disk as it was written.
        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0);
        parser.Scan(false);
        EXPECT_EQ(parser.EntriesOfLastScan(), synced ? perCommit : 2 * perCommit);
        EXPECT_FALSE(parser.StoppedShort());
        DropLogFile();
    }
}

// Batches of small and of large entries, each made durable by a commit
// carrying it or by a sync of the log, then the process killed: the file
// holds every entry whole, in order, and counted, so that a restart uses it
// as it stands (nothing torn to report or cut) and goes on after its last.
// Carried ones are read once the writes settle (a reader of the open log
// settles them; the redo file's records carry what a kill loses before).
TEST_F(LogFile, AKillAfterBatchesLeavesEveryEntryForARestart) {
    struct Case {
        bool carried;
        size_t bytes;
        // The header brought up before the kill; a commit's few carried
        // entries are in the file, counted, as soon as it gathered them.
        bool settled = true;
    };
    for (const Case c : {Case{true, 200}, Case{true, 8196}, Case{false, 200}, Case{false, 8196}, Case{true, 200, false}}) {
        SCOPED_TRACE(std::string(c.carried ? "carried" : "synced") + ", " + std::to_string(c.bytes) + " bytes" +
                     (c.settled ? "" : ", killed at the last gathering"));
        LogWriterHooks hooks = GetLogWriterHooks();
        hooks.carriedByCommits = c.carried;
        SetLogWriterHooks(hooks);
        OpenFresh();
        constexpr uint32_t kBatches = 7;
        constexpr uint32_t kPerBatch = 30;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (uint32_t b = 0; b < kBatches && ok; ++b) {
                for (uint32_t n = 0; n < kPerBatch && ok; ++n) {
                    const uint32_t record = b * kPerBatch + n + 1;
                    ok = WriteJournalEntry(kLogNewRecord, std::vector<uint8_t>(c.bytes, uint8_t(record)), 1, record);
                }
                if (!c.carried) {
                    ok = ok && SyncLogFile();
                    continue;
                }
                std::string path;
                uint64_t identity = 0;
                std::vector<CarriedPiece> pieces;
                ok = ok && GatherCarriedLogEntries(&path, &identity, &pieces);
                LogEntriesCarried();
            }
            if (!ok) _exit(1);
            if (c.carried && c.settled) WritePendingLogHeader();
            raise(SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        DropLogFile();
        xBackupLogParser ending(fLog);
        ASSERT_EQ(ending.Open().Code(), 0);
        EXPECT_EQ(ending.FileHeader().entryCount, kBatches * kPerBatch);
        EXPECT_TRUE(ending.LastCountedEntryEndsFile());
        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0);
        uint32_t read = 0;
        for (const LogEntryHeader* e = parser.ReadNextEntry(); e != nullptr; e = parser.ReadNextEntry()) {
            ++read;
            EXPECT_EQ(e->recordNumber, read);
            ASSERT_EQ(parser.Data().size(), c.bytes);
            EXPECT_EQ(parser.Data().back(), uint8_t(read));
        }
        EXPECT_EQ(read, kBatches * kPerBatch);
        const int64_t size = int64_t(std::filesystem::file_size(fLog));
        ASSERT_EQ(UseLogFile(fLog), 0);
        EXPECT_EQ(OpenLogSize(), size);
        EXPECT_EQ(OpenLogHeader().entryCount, kBatches * kPerBatch);
        EXPECT_EQ(Observed().failures, 0);
        DropLogFile();
    }
}

// A child forked while entries go out in the background writes its own
// (the thread is not forked with it) and never waits for the parent's.
TEST_F(LogFile, AForkedChildWritesItsCarriedEntriesItself) {
    LogWriterHooks hooks = GetLogWriterHooks();
    hooks.carriedByCommits = true;
    SetLogWriterHooks(hooks);
    OpenFresh();
    const std::vector<uint8_t> image(8196, 3);
    const auto pileUp = [&] {
        for (size_t bytes = 0; bytes <= 2 * kLogCarriedWriteBytes; bytes += image.size())
            if (!WriteJournalEntry(kLogNewRecord, image, 1, 1)) return false;
        return true;
    };
    ASSERT_TRUE(pileUp());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string path;
        uint64_t identity = 0;
        std::vector<CarriedPiece> pieces;
        const bool done = pileUp() && GatherCarriedLogEntries(&path, &identity, &pieces);
        LogEntriesCarried();
        _exit(done && FileReaches(OpenLogSize()) ? 0 : 1);
    }
    int status = -1;
    for (int tries = 0; tries < 10000 && waitpid(child, &status, WNOHANG) == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child waited for writes no thread of its own does";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A log dropped and used again as it was (the opening's integration between)
// opens at the end its first use found; one that grew meanwhile is read again,
// its new entries counted and kept.
TEST_F(LogFile, ALogUsedAgainAsItWasLeftOpensAtItsEndAndOneThatGrewIsReadAgain) {
    const auto first = EntryBytes(kLogRecordDeleted, {}, 9, 1);
    const auto added = EntryBytes(kLogNewRecord, std::vector<uint8_t>(40, 7), 10, 1);
    struct Case {
        const char* name;
        bool grows;  // an entry is added to the file while it is closed
    };
    for (const Case& c : {Case{"as it was", false}, Case{"grown", true}}) {
        SCOPED_TRACE(c.name);
        MakeLog(fLog, {first});
        ASSERT_EQ(UseLogFile(fLog), 0);
        DropLogFile();
        if (c.grows) {
            std::vector<uint8_t> bytes = Bytes(fLog);
            bytes.insert(bytes.end(), added.begin(), added.end());
            WriteWholeFile(fLog, bytes);
        }
        ASSERT_EQ(UseLogFile(fLog), 0);
        const uint32_t entries = c.grows ? 2 : 1;
        EXPECT_EQ(OpenLogHeader().entryCount, entries);
        EXPECT_EQ(OpenLogSize(), int64_t(kFirstEntryOffset + first.size() + (c.grows ? added.size() : 0)));
        ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 11, 1));
        DropLogFile();
        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0);
        parser.Scan(false);
        EXPECT_EQ(parser.EntriesOfLastScan(), entries + 1);
        EXPECT_FALSE(parser.StoppedShort());
        EXPECT_EQ(Observed().failures, 0);
    }
}

TEST_F(LogFile, AFailedWriteBreaksTheLogForGoodAndAsksForABackup) {
    // The entries wait for the sync, whose write fails; or, carried, they
    // go out in the background as they pile up, and that write fails.
    for (const bool carried : {false, true}) {
        SCOPED_TRACE(carried ? "carried" : "waiting for the sync");
        Observed() = Seen{};
        LogWriterHooks hooks = GetLogWriterHooks();
        hooks.carriedByCommits = carried;
        SetLogWriterHooks(hooks);
        OpenFresh();
        ASSERT_TRUE(WriteJournalEntry(kLogRecordDeleted, {}, 1, 1));
        os::FailWritesAfter(1);
        const std::vector<uint8_t> image(8196, 1);
        const uintmax_t before = std::filesystem::file_size(fLog);
        for (size_t bytes = 0; bytes <= (carried ? kLogCarriedWriteBytes : 0); bytes += image.size())
            ASSERT_TRUE(WriteJournalEntry(kLogNewRecord, image, 2, 1));
        if (carried) {
            // Its failure is found though every write after it succeeds.
            for (int tries = 0; tries < 5000 && std::filesystem::file_size(fLog) == before; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            os::FailWritesAfter(0);
        }
        EXPECT_FALSE(SyncLogFile());
        os::FailWritesAfter(0);
        EXPECT_TRUE(LogBroken());
        EXPECT_FALSE(WriteJournalEntry(kLogRecordDeleted, {}, 3, 1));
        EXPECT_FALSE(SyncLogFile());
        EXPECT_EQ(Observed().failures, 1);
        EXPECT_EQ(Observed().backupRequests, 1);
        // Changes go on: the log refuses none for its own failure.
        EXPECT_GT(LogRoomLeft(), 0);
        ResetLogFile();
    }
}

TEST_F(LogFile, CreatingALogNeverDeletesOne) {
    MakeLog(fLog, {EntryBytes(kLogRecordDeleted, {}, 1, 1)});
    const auto before = Bytes(fLog);
    ASSERT_EQ(CreateLogFileAt(fLog, FreshLogHeader(1)), 0);
    EXPECT_EQ(std::filesystem::file_size(fLog), 36u);
    EXPECT_EQ((std::filesystem::status(fLog).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(fFolder.Path()))
        if (e.path() != fLog && ReadWholeBytes(e.path().string()) == before) ++kept;
    EXPECT_EQ(kept, 1);
}

TEST_F(LogFile, TheParserFindsTransactionsThatDoNotPairUp) {
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> entries;
        int32_t code;
    } cases[] = {
        {"two starts", {EntryBytes(4, Process(2)), EntryBytes(4, Process(2))}, kLogErrTransactions},
        {"an end without a start", {EntryBytes(5, Process(2))}, kLogErrTransactions},
        {"paired", {EntryBytes(4, Process(2)), EntryBytes(4, Process(3)), EntryBytes(6, Process(2)),
                    EntryBytes(5, Process(3))}, 0},
        {"a structure empties the list", {EntryBytes(4, Process(2)), EntryBytes(7, {0, 0}, 0, 0, 0),
                                          EntryBytes(4, Process(2))}, 0},
    };
    for (const auto& c : cases) {
        MakeLog(fLog, c.entries);
        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0) << c.what;
        EXPECT_EQ(parser.Scan(true).Code(), c.code) << c.what;
        EXPECT_EQ(parser.EntriesOfLastScan(), int64_t(c.entries.size())) << c.what;
    }
}

TEST_F(LogFile, SeekingJumpsThroughTheIndex) {
    std::vector<std::vector<uint8_t>> entries;
    for (uint32_t i = 1; i <= 300; ++i) entries.push_back(EntryBytes(kLogRecordDeleted, {}, i, 1));
    const int64_t start = 1000;
    MakeLog(fLog, entries, start);
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    ASSERT_EQ(parser.Scan(true).Code(), 0);
    EXPECT_EQ(parser.SeekToOperation(start + 128), 128);
    EXPECT_EQ(parser.LastJumpElement(), 1);
    EXPECT_EQ(parser.EntriesReadBySeek(), 128);
    EXPECT_EQ(parser.Entry().recordNumber, 128u);
    EXPECT_EQ(parser.SeekToOperation(start + 129), 129);
    EXPECT_EQ(parser.EntriesReadBySeek(), 1);
    // From the end of a scan, 129 jumps to the element after 128.
    ASSERT_EQ(parser.Scan(true).Code(), 0);
    EXPECT_EQ(parser.SeekToOperation(start + 129), 129);
    EXPECT_EQ(parser.LastJumpElement(), 2);
    EXPECT_EQ(parser.EntriesReadBySeek(), 1);
    EXPECT_EQ(parser.Entry().recordNumber, 129u);
    EXPECT_EQ(parser.SeekToOperation(start + 3), 3);
    EXPECT_EQ(parser.LastJumpElement(), 1);
    EXPECT_EQ(parser.Entry().recordNumber, 3u);
    EXPECT_EQ(parser.SeekToOperation(start + 301), 0);
    EXPECT_EQ(parser.SeekToOperation(start - 1), 0);
}

TEST_F(LogFile, EachEntryReadHoldsOnlyItsOwnData) {
    const std::vector<uint8_t> longer(300, 0xA5), shorter = {1, 2, 3}, middle(40, 0x3C);
    struct Case {
        uint8_t kind;
        std::vector<uint8_t> data;
        bool skipped;  // read by SkipNextEntry: no data kept
    };
    // Longer data, then shorter, none, a transaction's, skipped, longer.
    const std::vector<Case> cases = {{kLogNewRecord, longer, false},   {kLogModifiedRecord, shorter, false},
                                     {kLogRecordDeleted, {}, false},   {kLogNewRecord, middle, false},
                                     {kLogNoWriter, {9, 9, 9}, false}, {kLogTransactionStarted, Process(2), false},
                                     {kLogNewRecord, longer, true},    {kLogModifiedRecord, middle, false}};
    std::vector<std::vector<uint8_t>> entries;
    for (const Case& c : cases) entries.push_back(EntryBytes(c.kind, c.data, 1, 1));
    MakeLog(fLog, entries);
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const LogEntryHeader* e = c.skipped ? parser.SkipNextEntry() : parser.ReadNextEntry();
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->kind, c.kind) << i;
        const bool kept = !c.skipped && c.kind != kLogNoWriter && c.kind != kLogRecordDeleted;
        const std::vector<uint8_t> expected = kept ? c.data : std::vector<uint8_t>();
        EXPECT_TRUE(std::ranges::equal(parser.DataBytes(), expected)) << i;
        EXPECT_EQ(parser.Data(), expected) << i;
    }
    EXPECT_EQ(parser.ReadNextEntry(), nullptr);
    EXPECT_TRUE(parser.Data().empty());
}

// Read ahead on a thread, a log of many buffers gives the entries read
// without it, each with its own data, stops where its end is torn, and
// reads from anywhere again after a seek back.
TEST_F(LogFile, ReadingAheadGivesTheSameEntriesAndStopsAtATornEnd) {
    constexpr uint32_t kEntries = 1500;
    std::vector<std::vector<uint8_t>> entries;
    // Lengths that do not divide the buffer: entries lie across its ends.
    for (uint32_t i = 1; i <= kEntries; ++i) {
        std::vector<uint8_t> data(3000 + i % 7 * 331);
        for (size_t b = 0; b < data.size(); ++b) data[b] = uint8_t(i * 31 + b);
        entries.push_back(EntryBytes(kLogNewRecord, data, i, 1));
    }
    ASSERT_GT(kEntries * 3000, 4 * kLogReadBufferSize);
    for (const bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn" : "whole");
        MakeLog(fLog, entries);
        if (torn) std::filesystem::resize_file(fLog, std::filesystem::file_size(fLog) - 100);
        const uint32_t whole = torn ? kEntries - 1 : kEntries;
        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0);
        parser.ReadAhead();
        for (uint32_t i = 1; i <= whole; ++i) {
            const LogEntryHeader* e = parser.ReadNextEntry();
            ASSERT_NE(e, nullptr) << i;
            ASSERT_EQ(e->recordNumber, i);
            // Where the data lies (in the buffer or across two), then copied out.
            ASSERT_TRUE(std::ranges::equal(parser.DataBytes(), std::span(entries[i - 1]).subspan(kLogEntryHeaderSize)))
                << i;
            ASSERT_TRUE(std::equal(parser.Data().begin(), parser.Data().end(),
                                   entries[i - 1].begin() + kLogEntryHeaderSize, entries[i - 1].end()))
                << i;
        }
        EXPECT_EQ(parser.ReadNextEntry(), nullptr);
        EXPECT_EQ(parser.StoppedShort(), torn);
        // A scan skips over the data, past buffers the thread read meanwhile
        // (given the time to read them).
        const auto readAheadMeanwhile = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        EXPECT_EQ(parser.SeekToOperation(1), 1);
        readAheadMeanwhile();
        ASSERT_EQ(parser.Scan(true).Code(), 0);
        EXPECT_EQ(parser.EntriesOfLastScan(), int64_t(whole));
        EXPECT_EQ(parser.StoppedShort(), torn);
        // Seeks back and forth through the index.
        for (const uint32_t to : {2u, whole - 1, 700u}) {
            readAheadMeanwhile();
            EXPECT_EQ(parser.SeekToOperation(to), int64_t(to));
            ASSERT_NE(parser.ReadNextEntry(), nullptr);
            EXPECT_EQ(parser.Entry().recordNumber, to + 1);
            EXPECT_TRUE(std::equal(parser.Data().begin(), parser.Data().end(),
                                   entries[to].begin() + kLogEntryHeaderSize, entries[to].end()))
                << to;
        }
    }
}

TEST_F(LogFile, TheOpenTransactionsAtAnOperation) {
    MakeLog(fLog, {EntryBytes(4, Process(2)), EntryBytes(4, Process(3)), EntryBytes(5, Process(2)),
                   EntryBytes(2, {}, 1, 1)});
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    parser.Scan(true);
    parser.SeekToOperation(1);
    std::vector<xBackupTrans> open;
    parser.GetOpenTransactions(4, &open);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].processNumber, 3u);
    EXPECT_EQ(open[0].operation, 2);
}

TEST_F(LogFile, AFileWithoutTheMagicAt36IsReadFrom72) {
    std::vector<uint8_t> bytes(72, 0);
    const auto e = EntryBytes(kLogRecordDeleted, {}, 4, 1);
    bytes.insert(bytes.end(), e.begin(), e.end());
    WriteWholeFile(fLog, bytes);
    xBackupLogParser parser(fLog);
    ASSERT_EQ(parser.Open().Code(), 0);
    parser.Scan(false);
    EXPECT_EQ(parser.FirstEntryOffset(), 72);
    EXPECT_EQ(parser.EntriesOfLastScan(), 1);
}

TEST_F(LogFile, ALastEntryCutAtAnyByteLeavesTheWholeOnesBefore) {
    std::vector<uint8_t> tables = {0, 1};
    tables.insert(tables.end(), 32, 0);
    tables.insert(tables.end(), {0, 1});
    tables.insert(tables.end(), 30 + 66, 0);
    const std::vector<std::vector<uint8_t>> lasts = {
        EntryBytes(kLogNewRecord, std::vector<uint8_t>(10, 3), 1, 1),
        EntryBytes(kLogTransactionValidated, {0, 2, 0, 0, 0, 1, 0, 0}),
        [&] {
            auto s = EntryBytes(kLogStructureChanged, {}, 0, 0, 0);
            s.insert(s.end(), tables.begin(), tables.end());
            return s;
        }(),
    };
    for (const auto& last : lasts) {
        const std::vector<std::vector<uint8_t>> before = {EntryBytes(4, Process(2)), EntryBytes(2, {}, 3, 1)};
        std::vector<std::vector<uint8_t>> all = before;
        all.push_back(last);
        MakeLog(fLog, all);
        const auto whole = Bytes(fLog);
        for (size_t cut = 1; cut <= last.size(); ++cut) {
            std::vector<uint8_t> bytes(whole.begin(), whole.end() - long(cut));
            WriteWholeFile(fLog, bytes);
            xBackupLogParser parser(fLog);
            ASSERT_EQ(parser.Open().Code(), 0);
            parser.Scan(false);
            ASSERT_EQ(parser.EntriesOfLastScan(), 2) << "kind " << int(last[8]) << " cut " << cut;
            EXPECT_EQ(parser.StoppedShort(), cut < last.size());
        }
    }
}

// Records read with their data stop at the first damaged entry as a scan
// stops there: the same entries, the same end of the whole ones, and the
// reader left at the damaged entry for good.
TEST_F(LogFile, ReadingRecordsStopsWhereAScanStops) {
    const std::vector<uint8_t> image(50, 0x5A);
    const std::vector<std::vector<uint8_t>> entries = {EntryBytes(kLogNewRecord, image, 1, 1),
                                                       EntryBytes(kLogModifiedRecord, image, 1, 1),
                                                       EntryBytes(kLogNewRecord, image, 2, 1)};
    const int64_t second = kFirstEntryOffset + int64_t(entries[0].size());
    const int64_t third = second + int64_t(entries[1].size());
    struct Case {
        const char* name;
        size_t entry;  // the one damaged
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t cutFromEnd;
        int64_t whole;  // the entries read
    };
    const std::vector<Case> cases = {
        {"none", 0, [](std::vector<uint8_t>&) {}, 0, 3},
        {"magic", 1, [](std::vector<uint8_t>& e) { e[3] ^= 1; }, 0, 1},
        {"kind", 1, [](std::vector<uint8_t>& e) { e[8] = kLastLogEntryKind + 1; }, 0, 1},
        {"length past the end", 2, [](std::vector<uint8_t>& e) { e[23] += 1; }, 0, 2},
        {"data cut", 2, [](std::vector<uint8_t>&) {}, 1, 2},
        {"header cut", 2, [](std::vector<uint8_t>&) {}, image.size() + 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> damaged = entries;
        c.damage(damaged[c.entry]);
        MakeLog(fLog, damaged);
        if (c.cutFromEnd > 0)
            std::filesystem::resize_file(fLog, std::filesystem::file_size(fLog) - c.cutFromEnd);
        xBackupLogParser scan(fLog);
        ASSERT_EQ(scan.Open().Code(), 0);
        scan.Scan(false);
        ASSERT_EQ(scan.EntriesOfLastScan(), c.whole);

        xBackupLogParser parser(fLog);
        ASSERT_EQ(parser.Open().Code(), 0);
        int64_t read = 0;
        while (const LogEntryHeader* e = parser.ReadNextEntry()) {
            ASSERT_EQ(e->kind, entries[size_t(read)][8]);
            EXPECT_EQ(e->recordNumber, read == 2 ? 2u : 1u);
            EXPECT_TRUE(std::ranges::equal(parser.DataBytes(), image));
            ++read;
        }
        EXPECT_EQ(read, c.whole);
        EXPECT_EQ(parser.OperationsRead(), c.whole);
        EXPECT_EQ(parser.ValidEnd(), scan.ValidEnd());
        EXPECT_EQ(parser.StoppedShort(), scan.StoppedShort());
        EXPECT_EQ(parser.LastEntryStart(), c.whole == 3 ? third : c.whole == 2 ? second : kFirstEntryOffset);
        EXPECT_EQ(parser.Position(), c.whole == 3 ? parser.FileSize() : c.whole == 2 ? third : second);
        EXPECT_EQ(parser.ReadNextEntry(), nullptr);
        EXPECT_TRUE(parser.DataBytes().empty());
    }
}

TEST_F(LogFile, CuttingWithANameKeepsTheOldLogAndCountsOnePartMore) {
    MakeLog(fLog, {EntryBytes(kLogRecordDeleted, {}, 1, 1)}, 0, 4);
    SetDatabaseLogPartNumber(4);
    const auto before = Bytes(fLog);
    ASSERT_EQ(xBackupLogCutter::CutLogFile(fLog, std::string("Base[0007-0004].Q7L")), 0);
    EXPECT_EQ(Bytes(fFolder.Join("Base[0007-0004].Q7L")), before);
    LogFileHeader h;
    ASSERT_EQ(ReadLogHeader(fLog, &h), 0);
    EXPECT_EQ(h.logPartNumber, 5u);
    EXPECT_EQ(DatabaseLogPartNumber(), 5u);
    EXPECT_EQ(h.entryCount, 0u);
    // A kept log is never overwritten: the same name again fails and the
    // part number stays.
    EXPECT_NE(xBackupLogCutter::CutLogFile(fLog, std::string("Base[0007-0004].Q7L")), 0);
    EXPECT_EQ(DatabaseLogPartNumber(), 5u);
    EXPECT_TRUE(std::filesystem::exists(fLog));
}

TEST_F(LogFile, CuttingWithoutANameDiscardsTheLogButKeepsItAsOld) {
    WriteWholeFile(fFolder.Join("Base.Q7L.old"), std::vector<uint8_t>{9, 9});
    MakeLog(fLog, {EntryBytes(kLogRecordDeleted, {}, 1, 1)}, 0, 3);
    const auto before = Bytes(fLog);
    ASSERT_EQ(xBackupLogCutter::CutLogFile(fLog, std::nullopt), 0);
    const auto b = Bytes(fLog);
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(BE32(b, 0), 0u);
    EXPECT_EQ(BE32(b, 24), 1u);
    EXPECT_EQ(Bytes(fFolder.Join("Base.Q7L.old")), before);
}

TEST_F(LogFile, CuttingAtAnOperationEndsTheLogThere) {
    MakeLog(fLog, {EntryBytes(2, {}, 1, 1), EntryBytes(2, {}, 2, 1), EntryBytes(9, {}), EntryBytes(2, {}, 3, 1)}, 10);
    std::string copy;
    ASSERT_EQ(xBackupLogCutter::CopyAndCutAtOperation(fLog, 12, &copy), 0);
    EXPECT_EQ(std::filesystem::file_size(copy), 36u + 4 * 24);
    EXPECT_EQ(std::filesystem::file_size(fLog), 36u + 2 * 24);
    LogFileHeader h;
    ASSERT_EQ(ReadLogHeader(fLog, &h), 0);
    EXPECT_EQ(h.entryCount, 2u);
    EXPECT_EQ(h.LastMark(), 12);
    EXPECT_EQ(h.StartMark(), 10);
    EXPECT_EQ(h.lastEntryOffset, 36u + 24);
}

TEST_F(LogFile, NamesAndPlacesOfTheLog) {
    EXPECT_EQ(DefaultLogPath("/db/Clinic.Q7D"), "/db/Clinic.Q7L");
    const std::string longName(40, 'n');
    const std::string path = DefaultLogPath("/db/" + longName + ".Q7D");
    EXPECT_EQ(path.size() - 4, kLogNameLimit);
    // Inside the data file's folder the place is kept relative to it and
    // found again after the folder moved.
    EXPECT_EQ(StoredLocationForm("/db/Logs/Base.Q7L", "/db/Base.Q7D"), "/Logs/Base.Q7L");
    EXPECT_EQ(StoredLocationForm("/elsewhere/Base.Q7L", "/db/Base.Q7D"), "/elsewhere/Base.Q7L");
    std::filesystem::create_directories(fFolder.Join("moved/Logs"));
    WriteWholeFile(fFolder.Join("moved/Logs/Base.Q7L"), std::vector<uint8_t>(36, 0));
    EXPECT_EQ(ResolveStoredLocation("/Logs/Base.Q7L", fFolder.Join("moved/Base.Q7D")),
              fFolder.Join("moved/Logs/Base.Q7L"));
}

TEST_F(LogFile, OnlyABareLogNameBesideTheDataFileCanBeSelected) {
    static std::string data;
    data = fFolder.Join("Base.Q7D");
    LogLifeHooks life;
    life.dataFilePath = [] { return data; };
    SetLogLifeHooks(life);
    SetDatabaseLogReady(false);
    EXPECT_EQ(SelectLogFileByName("New.Q7L"), kErrLogNotReady);
    SetDatabaseLogReady(true);
    for (const char* bad : {"../New.Q7L", "sub/New.Q7L", "/tmp/New.Q7L", "Base.Q7D", "New.txt", "", ".."})
        EXPECT_EQ(SelectLogFileByName(bad), kErrBadLogName) << bad;
    EXPECT_FALSE(IsLogFileOpen());
    SetDatabaseLogPartNumber(2);
    ASSERT_EQ(SelectLogFileByName("New.Q7L"), 0);
    EXPECT_TRUE(IsLogFileOpen());
    EXPECT_EQ(OpenLogPath(), fFolder.Join("New.Q7L"));
    EXPECT_EQ(OpenLogHeader().logPartNumber, 3u);
    EXPECT_EQ(DatabaseLogPartNumber(), 3u);
    // The new log begins with the structure.
    EXPECT_EQ(Bytes(fFolder.Join("New.Q7L"))[36 + 8], kLogStructureAtStart);
}

TEST_F(LogFile, TheViewerShowsOneRowAnOperationAndFieldsOnlyOfSaves) {
    std::vector<std::vector<uint8_t>> entries = {EntryBytes(kLogStructureAtStart, {0, 0}, 0, 0, 0)};
    for (uint32_t i = 1; i <= 300; ++i) {
        const uint16_t table = uint16_t(1 + i % 3);
        const uint8_t kind = i % 4 == 0 ? kLogRecordDeleted : (i % 4 == 1 ? kLogNewRecord : kLogModifiedRecord);
        entries.push_back(EntryBytes(kind, kind == kLogRecordDeleted ? std::vector<uint8_t>{} : std::vector<uint8_t>{7},
                                     i, table));
    }
    entries.push_back(EntryBytes(kLogFlushStarted, {}));
    MakeLog(fLog, entries, 5000);
    LogViewerHooks hooks;
    hooks.fieldValue = [](int16_t table, int16_t field, std::span<const uint8_t> image) {
        return "t" + std::to_string(table) + "f" + std::to_string(field) + "=" + std::to_string(image.size());
    };
    SetLogViewerHooks(hooks);
    LogViewerModel viewer(true);
    ASSERT_EQ(viewer.Open(fLog).Code(), 0);
    EXPECT_EQ(viewer.RowCount(), 300);
    ASSERT_EQ(viewer.Columns().size(), 5u);
    EXPECT_EQ(viewer.CellText(0, 4), "2");
    EXPECT_EQ(viewer.CellText(0, 301), "");
    // A field column of table 3 shows values only on saves of table 3.
    viewer.AppendFieldColumn();
    viewer.SetColumnField(5, 3, 2);
    for (int64_t row = 1; row <= 300; ++row) {
        const int kind = row % 4 == 0 ? 2 : (row % 4 == 1 ? 1 : 3);
        const bool shown = 1 + row % 3 == 3 && kind != 2;
        EXPECT_EQ(viewer.CellText(5, row), shown ? "t3f2=1" : "") << row;
    }
    // The header's menu: replaced and removed columns.
    viewer.ReplaceColumn(1, kColumnRecord);
    EXPECT_EQ(viewer.CellText(1, 17), "17");
    viewer.RemoveColumn(0);
    EXPECT_EQ(viewer.Columns().size(), 5u);
    // "b_Integrate" needs a row and a last backup.
    EXPECT_FALSE(viewer.IntegrateEnabled());
    viewer.SelectRow(12);
    EXPECT_TRUE(viewer.IntegrateEnabled());
    EXPECT_EQ(viewer.GetSelectedOperation(), 5012);
    LogViewerModel noBackup(false);
    ASSERT_EQ(noBackup.Open(fLog).Code(), 0);
    noBackup.SelectRow(12);
    EXPECT_FALSE(noBackup.IntegrateEnabled());
    SetLogViewerHooks({});
}

}  // namespace
