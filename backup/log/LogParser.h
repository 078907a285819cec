// Reading a database log file entry by entry: the transactions checked to
// pair up, an index of positions every 128 operations so that any operation
// is reached after at most 256 entry reads, and the transactions open at an
// operation. Every length and count read is bounded by what is left of the
// file; reading stops for good at the first entry whose magic, kind or
// length is wrong (a torn entry at the end after a crash is such an entry),
// and nothing after it is read. The parser never changes the file; opening
// one asks the writer to put the open log's header on disk first. A reader
// going through the file once may have the next buffers read on a thread
// of their own meanwhile (the same bytes, read earlier).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backup/log/LogFormat.h"

namespace backup {

// Error codes of the parser.
inline constexpr int32_t kLogErrNoFile = 208;
inline constexpr int32_t kLogErrNoStream = 100;
inline constexpr int32_t kLogErrEndOfData = 200;
inline constexpr int32_t kLogErrTransactions = 220;

inline constexpr size_t kLogReadBufferSize = 1048576;
inline constexpr int64_t kLogIndexStep = 128;

// A code with the file it concerns and when it was set (seconds on the
// toolbox clock).
class xBackupError {
public:
    int32_t Code() const { return fCode; }
    void SetCode(int32_t code);
    const std::string& Path() const { return fPath; }
    void SetPath(const std::string& path) { fPath = path; }
    int64_t When() const { return fWhen; }

private:
    int32_t fCode = 0;
    std::string fPath;
    int64_t fWhen = 0;
};

// A transaction open at an operation: its process and the number of its
// start (kind 4) operation.
struct xBackupTrans {
    uint32_t processNumber = 0;
    int64_t operation = 0;
};

// The structure read from a kind 7 or 12 entry: tables with their field
// definitions (name, type, and for a sub-table field its own fields).
struct LogStructureField {
    uint8_t definition[66] = {};
    uint8_t Type() const { return definition[32]; }
    std::vector<LogStructureField> subFields;  // type 7 only, one level deep
};
struct LogStructureTable {
    uint8_t name[32] = {};
    uint8_t listHeader[30] = {};
    std::vector<LogStructureField> fields;
};

class LogReadAhead;

// A buffer the file is read into. Its bytes are left as they are until a
// read fills them (only the bytes a read got are looked at): a replay
// reads through megabytes of them, none worth clearing first.
class LogReadBuffer {
public:
    LogReadBuffer() = default;
    explicit LogReadBuffer(size_t size) : fBytes(std::make_unique_for_overwrite<uint8_t[]>(size)), fSize(size) {}
    LogReadBuffer(LogReadBuffer&& other) noexcept
        : fBytes(std::move(other.fBytes)), fSize(std::exchange(other.fSize, 0)) {}
    LogReadBuffer& operator=(LogReadBuffer&& other) noexcept {
        fBytes = std::move(other.fBytes);
        fSize = std::exchange(other.fSize, 0);
        return *this;
    }
    uint8_t* data() { return fBytes.get(); }
    const uint8_t* data() const { return fBytes.get(); }
    size_t size() const { return fSize; }
    friend void swap(LogReadBuffer& a, LogReadBuffer& b) noexcept {
        std::swap(a.fBytes, b.fBytes);
        std::swap(a.fSize, b.fSize);
    }

private:
    std::unique_ptr<uint8_t[]> fBytes;
    size_t fSize = 0;
};

class xBackupLogParser {
public:
    explicit xBackupLogParser(std::string path);
    ~xBackupLogParser();
    xBackupLogParser(const xBackupLogParser&) = delete;
    xBackupLogParser& operator=(const xBackupLogParser&) = delete;

    xBackupError Open();
    // The next entry with its data (record images and transaction data
    // kept; structures read whole); null at the end or at a wrong entry.
    const LogEntryHeader* ReadNextEntry() { return NextEntry(true); }
    // The same, keeping no record image and skipping sub-table lists.
    const LogEntryHeader* SkipNextEntry();
    xBackupError Scan(bool buildIndex);
    // From here on the buffers after the current one are read ahead on a
    // thread while the entries are taken (read here when no thread can be
    // had). For a file no one writes meanwhile.
    void ReadAhead();
    // Whether the entry the header counts last is whole and ends the file,
    // read alone (what lies before it is not read). Moves the reader.
    bool LastCountedEntryEndsFile();
    // Positions the reader after the operation; the operation count
    // reached, 0 outside the file's marks.
    int64_t SeekToOperation(int64_t operation);
    int64_t GetOperationPosition(int64_t operation);
    void SeekToLastStructure();
    void GetOpenTransactions(int64_t operation, std::vector<xBackupTrans>* list);

    const LogFileHeader& FileHeader() const { return fHeader; }
    const LogEntryHeader& Entry() const { return fEntry; }
    // The last entry's header as it lies in the file (its encoding).
    const uint8_t* EntryBytes() const { return fEntryBytes; }
    // The last entry's data as a vector (copied out of the read buffer the
    // first time it is asked for so).
    const std::vector<uint8_t>& Data() const {
        if (fDataInBuffer) CopyDataOut();
        return fData;
    }
    // The same bytes where they lie: a record image read whole from the
    // buffer is not copied. Valid until the next read or move.
    std::span<const uint8_t> DataBytes() const { return fDataBytes; }
    uint16_t EntryProcess() const { return fEntryProcess; }
    const std::vector<LogStructureTable>& Structure() const { return fTables; }
    int64_t EntriesOfLastScan() const { return fEntriesScanned; }
    int64_t OperationsRead() const { return fOperations; }
    // The operations among the entries the file header counts (all of
    // them when it counts more than the last scan read).
    int64_t OperationsCounted() const { return fOperationsCounted; }
    bool PassedStructure() const { return fPassedStructure; }
    int64_t Position() const { return fPos; }
    int64_t FileSize() const { return fSize; }
    // The end of the last whole entry the last scan read; whether it
    // stopped before the end of the file (a torn or damaged entry).
    int64_t ValidEnd() const { return fValidEnd; }
    bool StoppedShort() const { return fValidEnd < fSize; }
    int64_t FirstEntryOffset() const { return fFirstEntry; }
    // Where the last whole entry read begins (0 before any).
    int64_t LastEntryStart() const { return fLastEntryStart; }
    // The index element the last seek jumped to (1-based, 0 none) and the
    // entries it read.
    int32_t LastJumpElement() const { return fLastJump; }
    int64_t EntriesReadBySeek() const { return fSeekReads; }
    int64_t LastStructureOperation() const { return fLastStructureOp; }

private:
    const LogEntryHeader* NextEntry(bool keep);
    const LogEntryHeader* ReadEntry(bool keep);
    bool ReadStructure(bool keep);
    bool ReadFieldList(std::vector<LogStructureField>* fields, uint8_t header[30], bool keepSubtables, int depth);
    bool Read(void* out, size_t count);
    bool TakeData(size_t count);
    bool TakeRecordEntryInBuffer();
    void CopyDataOut() const;
    bool ReadThroughBuffer(void* out, size_t count);
    bool Skip(uint64_t count);
    void MoveTo(int64_t position);
    int64_t Left() const { return fSize - fPos; }

    std::string fPath;
    int32_t fFd = -1;
    int64_t fSize = 0;
    int64_t fPos = 0;
    LogReadBuffer fBuffer;
    std::unique_ptr<LogReadAhead> fAhead;
    int64_t fBufferStart = 0;
    size_t fBufferLength = 0;
    bool fStopped = false;

    LogFileHeader fHeader;
    LogEntryHeader fEntry;
    uint8_t fEntryBytes[kLogEntryHeaderSize] = {};
    mutable std::vector<uint8_t> fData;
    mutable std::span<const uint8_t> fDataBytes;
    mutable bool fDataInBuffer = false;
    uint16_t fEntryProcess = 0;
    std::vector<LogStructureTable> fTables;
    int64_t fOperations = 0;
    int64_t fEntriesScanned = 0;
    int64_t fOperationsCounted = 0;
    std::vector<int64_t> fIndex;
    int64_t fFirstEntry = kFirstEntryOffset;
    int64_t fLastStructureOp = 0;
    int64_t fValidEnd = 0;
    int64_t fLastEntryStart = 0;
    bool fPassedStructure = false;
    int32_t fLastJump = 0;
    int64_t fSeekReads = 0;
    xBackupError fError;
};

}  // namespace backup
