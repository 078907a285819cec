// The log file parser (see LogParser.h).
#include "backup/log/LogParser.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "backup/log/LogWriter.h"
#include "platform/os/Files.h"
#include "platform/os/Threads.h"
#include "platform/toolbox/Calendar.h"

namespace backup {
namespace {

uint16_t ParserGet16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

constexpr int32_t kFieldDefinitionSize = 66;
constexpr int32_t kFieldListHeaderSize = 30;
constexpr int32_t kTableNameSlot = 32;
constexpr uint8_t kSubtableType = 7;

bool ValidHeader(const LogEntryHeader& h) {
    return h.magic == kLogEntryMagic && h.kind >= 1 && h.kind <= kLastLogEntryKind;
}

}  // namespace

// The buffers after the one being taken, read one after another on a
// thread of their own, a few ahead; a reader that moves elsewhere has
// them read from there. What a read got (bytes, end, failure) is handed
// over as it was.
class LogReadAhead {
public:
    explicit LogReadAhead(int32_t fd) : fFd(fd) {}
    ~LogReadAhead() {
        {
            std::lock_guard lock(fMutex);
            fStop = true;
        }
        fWake.notify_all();
        if (fThread.joinable()) fThread.join();
    }
    LogReadAhead(const LogReadAhead&) = delete;
    LogReadAhead& operator=(const LogReadAhead&) = delete;

    // Reading from the position on; false when no thread could be had.
    bool Start(int64_t position);
    // The buffer read at the position, swapped with *buffer (of the same
    // size), the bytes it got, and the read's error (0 for none).
    int32_t Take(int64_t position, LogReadBuffer* buffer, size_t* got);

private:
    struct Done {
        LogReadBuffer bytes;
        int64_t position = 0;
        size_t got = 0;
        int32_t error = 0;
    };
    static constexpr size_t kBuffersAhead = 4;
    void Run();
    void Recycle(LogReadBuffer&& bytes) {
        fSpare.push_back(std::move(bytes));
        fWake.notify_one();
    }

    const int32_t fFd;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::condition_variable fReady;
    std::deque<Done> fDone;
    std::vector<LogReadBuffer> fSpare;
    int64_t fNext = 0;
    // The last read met the end or failed: none after it until a move.
    bool fAtEnd = false;
    // Counts the moves: a read begun before the last one is dropped.
    uint64_t fMoves = 0;
    bool fStop = false;
    std::thread fThread;
};

bool LogReadAhead::Start(int64_t position) {
    try {
        for (size_t i = 0; i < kBuffersAhead; ++i) fSpare.emplace_back(kLogReadBufferSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fNext = position;
    fThread = os::StartSignalFreeThread([this] { Run(); });
    return fThread.joinable();
}

void LogReadAhead::Run() {
    std::unique_lock lock(fMutex);
    for (;;) {
        fWake.wait(lock, [&] { return fStop || (!fAtEnd && !fSpare.empty()); });
        if (fStop) return;
        LogReadBuffer bytes = std::move(fSpare.back());
        fSpare.pop_back();
        const int64_t at = fNext;
        const uint64_t moves = fMoves;
        lock.unlock();
        size_t got = 0;
        const int32_t error = os::ReadFileAt(fFd, bytes.data(), bytes.size(), at, &got);
        lock.lock();
        if (moves != fMoves) {
            fSpare.push_back(std::move(bytes));
            continue;
        }
        fNext = at + int64_t(got);
        fAtEnd = error != 0 || got < bytes.size();
        fDone.push_back(Done{std::move(bytes), at, got, error});
        fReady.notify_one();
    }
}

int32_t LogReadAhead::Take(int64_t position, LogReadBuffer* buffer, size_t* got) {
    std::unique_lock lock(fMutex);
    for (;;) {
        // Read for places the reader passed over.
        while (!fDone.empty() && fDone.front().position != position) {
            Recycle(std::move(fDone.front().bytes));
            fDone.pop_front();
        }
        if (!fDone.empty()) {
            Done& done = fDone.front();
            swap(*buffer, done.bytes);
            *got = done.got;
            const int32_t error = done.error;
            Recycle(std::move(done.bytes));
            fDone.pop_front();
            return error;
        }
        if (fAtEnd || fNext != position) {
            ++fMoves;
            fNext = position;
            fAtEnd = false;
            fWake.notify_one();
        }
        fReady.wait(lock);
    }
}

void xBackupError::SetCode(int32_t code) {
    fCode = code;
    fWhen = mac::CurrentSeconds();
}

xBackupLogParser::xBackupLogParser(std::string path) : fPath(std::move(path)) {}

xBackupLogParser::~xBackupLogParser() {
    fAhead.reset();
    if (fFd >= 0) os::CloseFile(fFd);
}

xBackupError xBackupLogParser::Open() {
    xBackupError error;
    error.SetPath(fPath);
    if (fPath.empty()) {
        error.SetCode(kLogErrNoFile);
        return error;
    }
    fAhead.reset();
    if (fFd >= 0) os::CloseFile(fFd);
    fFd = -1;
    // The open log's header as its entries stand.
    WritePendingLogHeader();
    if (const int32_t e = os::OpenFile(fPath.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fFd);
        e != 0) {
        error.SetCode(kLogErrNoFile);
        return error;
    }
    if (os::GetFileSize(fFd, &fSize) != 0) fSize = 0;
    if (fDataInBuffer) CopyDataOut();
    if (fBuffer.size() != kLogReadBufferSize) fBuffer = LogReadBuffer(kLogReadBufferSize);
    fBufferLength = 0;
    fStopped = false;
    MoveTo(0);
    uint8_t bytes[kLogFileHeaderSize];
    if (!Read(bytes, sizeof bytes)) {
        fHeader = LogFileHeader{};
        error.SetCode(kLogErrEndOfData);
        return error;
    }
    fHeader = DecodeLogFileHeader(bytes);
    fValidEnd = kLogFileHeaderSize;
    fError = error;
    return error;
}

void xBackupLogParser::MoveTo(int64_t position) {
    fPos = std::clamp<int64_t>(position, 0, fSize);
    fStopped = false;
}

// An entry's header and data mostly lie whole in the buffer: one copy,
// inlined where the entries are read.
[[gnu::always_inline]] inline bool xBackupLogParser::Read(void* out, size_t count) {
    if (fFd < 0 || int64_t(count) > Left()) return false;
    if (fPos >= fBufferStart && uint64_t(fPos - fBufferStart) + count <= fBufferLength) {
        std::memcpy(out, fBuffer.data() + (fPos - fBufferStart), count);
        fPos += int64_t(count);
        return true;
    }
    return ReadThroughBuffer(out, count);
}

// A record image that lies whole in the buffer is left there (the entries
// of a replay mostly do); one across buffers is read into the vector.
// Inlined where the entries are read.
[[gnu::always_inline]] inline bool xBackupLogParser::TakeData(size_t count) {
    if (fPos >= fBufferStart && uint64_t(fPos - fBufferStart) + count <= fBufferLength &&
        int64_t(count) <= Left()) {
        fDataBytes = std::span<const uint8_t>(fBuffer.data() + (fPos - fBufferStart), count);
        fDataInBuffer = true;
        fPos += int64_t(count);
        return true;
    }
    if (fData.size() != count) fData.resize(count);
    return Read(fData.data(), count);
}

void xBackupLogParser::CopyDataOut() const {
    fData.assign(fDataBytes.begin(), fDataBytes.end());
    fDataBytes = std::span<const uint8_t>(fData.data(), fData.size());
    fDataInBuffer = false;
}

bool xBackupLogParser::ReadThroughBuffer(void* out, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (count > 0) {
        if (fPos < fBufferStart || fPos >= fBufferStart + int64_t(fBufferLength)) {
            // The last entry's data leaves the buffer before it is read over.
            if (fDataInBuffer) CopyDataOut();
            size_t got = 0;
            const int32_t error = fAhead ? fAhead->Take(fPos, &fBuffer, &got)
                                         : os::ReadFileAt(fFd, fBuffer.data(), fBuffer.size(), fPos, &got);
            if (error != 0 || got == 0) {
                // The buffer's bytes are no longer those it was read with.
                fBufferLength = 0;
                return false;
            }
            fBufferStart = fPos;
            fBufferLength = got;
        }
        const size_t at = size_t(fPos - fBufferStart);
        const size_t n = std::min(count, fBufferLength - at);
        std::memcpy(to, fBuffer.data() + at, n);
        to += n;
        count -= n;
        fPos += int64_t(n);
    }
    return true;
}

void xBackupLogParser::ReadAhead() {
    // Within the one buffer there is nothing to read ahead.
    if (fFd < 0 || fAhead || fSize <= int64_t(fBuffer.size())) return;
    auto ahead = std::make_unique<LogReadAhead>(fFd);
    if (ahead->Start(fBufferStart + int64_t(fBufferLength))) fAhead = std::move(ahead);
}

bool xBackupLogParser::Skip(uint64_t count) {
    if (count > uint64_t(Left())) return false;
    fPos += int64_t(count);
    return true;
}

bool xBackupLogParser::ReadFieldList(std::vector<LogStructureField>* fields, uint8_t header[30], bool keepSubtables,
                                     int depth) {
    uint8_t countBytes[2];
    if (!Read(countBytes, 2)) return false;
    const uint16_t count = ParserGet16(countBytes);
    // Every field takes 66 bytes: a count the file cannot hold is damage.
    if (int64_t(kFieldListHeaderSize) + int64_t(kFieldDefinitionSize) * count > Left()) return false;
    if (!Read(header, kFieldListHeaderSize)) return false;
    fields->assign(count, LogStructureField{});
    for (LogStructureField& f : *fields)
        if (!Read(f.definition, kFieldDefinitionSize)) return false;
    for (LogStructureField& f : *fields) {
        if (f.Type() != kSubtableType) continue;
        if (depth == 0 && keepSubtables) {
            uint8_t subHeader[kFieldListHeaderSize];
            if (!ReadFieldList(&f.subFields, subHeader, false, depth + 1)) return false;
        } else {
            // The sub-table's list (and any below it) is passed over whole.
            std::vector<LogStructureField> skipped;
            uint8_t subHeader[kFieldListHeaderSize];
            if (!ReadFieldList(&skipped, subHeader, false, depth + 1)) return false;
        }
    }
    return true;
}

bool xBackupLogParser::ReadStructure(bool keep) {
    fTables.clear();
    uint8_t countBytes[2];
    if (!Read(countBytes, 2)) return false;
    const uint16_t tables = ParserGet16(countBytes);
    if (int64_t(tables) * (kTableNameSlot + 2 + kFieldListHeaderSize) > Left()) return false;
    fTables.resize(tables);
    for (LogStructureTable& t : fTables) {
        if (!Read(t.name, kTableNameSlot)) return false;
        if (!ReadFieldList(&t.fields, t.listHeader, keep, 0)) return false;
    }
    fData.clear();
    return true;
}

// A replay's entries are mostly new or changed records whose header and
// image lie whole in the buffer: such an entry is taken with one look at
// the buffer's bounds, as the general path would take it. False (nothing
// done) for any other.
[[gnu::always_inline]] inline bool xBackupLogParser::TakeRecordEntryInBuffer() {
    if (fPos < fBufferStart) return false;
    const uint64_t at = uint64_t(fPos - fBufferStart);
    if (at + kLogEntryHeaderSize > fBufferLength) return false;
    const uint8_t* bytes = fBuffer.data() + at;
    const uint8_t kind = bytes[8];
    if (kind != kLogNewRecord && kind != kLogModifiedRecord) return false;
    const uint32_t length = (uint32_t(bytes[20]) << 24) | (uint32_t(bytes[21]) << 16) | (uint32_t(bytes[22]) << 8) |
                            uint32_t(bytes[23]);
    const int64_t whole = kLogEntryHeaderSize + int64_t(length);
    if (at + uint64_t(whole) > fBufferLength || whole > Left()) return false;
    std::memcpy(fEntryBytes, bytes, kLogEntryHeaderSize);
    DecodeLogEntryHeader(fEntryBytes, &fEntry);
    if (fEntry.magic != kLogEntryMagic) return false;
    fEntryProcess = 0;
    fDataBytes = std::span<const uint8_t>(bytes + kLogEntryHeaderSize, length);
    fDataInBuffer = true;
    const int64_t begin = fPos;
    fPos += whole;
    ++fOperations;
    if (fPos > fValidEnd) {
        fValidEnd = fPos;
        fLastEntryStart = begin;
    }
    return true;
}

const LogEntryHeader* xBackupLogParser::NextEntry(bool keep) {
    if (fFd < 0 || fStopped) return nullptr;
    if (keep && TakeRecordEntryInBuffer()) return &fEntry;
    return ReadEntry(keep);
}

// Any entry, read through the buffer. Apart from the common one, which
// then saves no registers.
[[gnu::noinline]] const LogEntryHeader* xBackupLogParser::ReadEntry(bool keep) {
    // The last entry's data is written over, not cleared first (every byte
    // of the new data is read over it); an entry without data clears it.
    fEntryProcess = 0;
    fDataInBuffer = false;
    const int64_t begin = fPos;
    uint8_t (&bytes)[kLogEntryHeaderSize] = fEntryBytes;
    auto stop = [&]() -> const LogEntryHeader* {
        fData.clear();
        fDataBytes = {};
        fDataInBuffer = false;
        fPos = begin;
        fStopped = true;
        return nullptr;
    };
    if (!Read(bytes, sizeof bytes)) {
        fEntry = LogEntryHeader{};
        fEntry.magic = 0;
        return stop();
    }
    DecodeLogEntryHeader(bytes, &fEntry);
    if (!ValidHeader(fEntry)) return stop();
    const uint8_t kind = fEntry.kind;
    const bool structure = kind == kLogStructureAtStart || kind == kLogStructureChanged;
    if (!structure && int64_t(fEntry.dataLength) > Left()) return stop();
    if (kind == kLogNewRecord || kind == kLogModifiedRecord) {
        if (keep) {
            if (!TakeData(fEntry.dataLength)) return stop();
        } else {
            fData.clear();
            if (!Skip(fEntry.dataLength)) return stop();
        }
    } else if (kind >= kLogTransactionStarted && kind <= kLogTransactionCancelled) {
        // The process is the one in the data, not the header's.
        if (fEntry.dataLength < 2) return stop();
        if (keep || kind != kLogTransactionValidated) {
            fData.resize(fEntry.dataLength);
            if (!Read(fData.data(), fData.size())) return stop();
        } else {
            fData.resize(2);
            if (!Read(fData.data(), 2) || !Skip(fEntry.dataLength - 2)) return stop();
        }
        fEntryProcess = ParserGet16(fData.data());
    } else if (structure) {
        fData.clear();
        if (!ReadStructure(keep)) return stop();
    } else {
        fData.clear();
        if (!Skip(fEntry.dataLength)) return stop();
    }
    if (!fDataInBuffer) fDataBytes = std::span<const uint8_t>(fData.data(), fData.size());
    if (IsLogOperation(kind)) ++fOperations;
    if (fPos > fValidEnd) {
        fValidEnd = fPos;
        fLastEntryStart = begin;
    }
    return &fEntry;
}

const LogEntryHeader* xBackupLogParser::SkipNextEntry() { return NextEntry(false); }

xBackupError xBackupLogParser::Scan(bool buildIndex) {
    xBackupError error;
    error.SetPath(fPath);
    if (fFd < 0) {
        error.SetCode(kLogErrNoFile);
        return error;
    }
    if (buildIndex) fIndex.clear();
    uint8_t word[4] = {};
    MoveTo(kFirstEntryOffset);
    const bool magicAt36 =
        Read(word, 4) && ((uint32_t(word[0]) << 24) | (word[1] << 16) | (word[2] << 8) | word[3]) == kLogEntryMagic;
    fFirstEntry = magicAt36 ? kFirstEntryOffset : kAlternateFirstEntryOffset;
    MoveTo(fFirstEntry);
    fValidEnd = std::min<int64_t>(fFirstEntry, fSize);
    // A few bytes that are no entry, shorter than the other start: the
    // entries would begin at 36, so that is where what is whole ends.
    if (!magicAt36 && fSize < kAlternateFirstEntryOffset) fValidEnd = std::min<int64_t>(kFirstEntryOffset, fSize);
    fLastEntryStart = 0;
    if (buildIndex) fIndex.push_back(fFirstEntry);
    fOperations = 0;
    fEntriesScanned = 0;
    fOperationsCounted = 0;
    fLastStructureOp = 0;
    std::vector<uint16_t> open;
    int32_t code = 0;
    while (const LogEntryHeader* e = SkipNextEntry()) {
        ++fEntriesScanned;
        if (fEntriesScanned <= int64_t(fHeader.entryCount)) fOperationsCounted = fOperations;
        const uint8_t kind = e->kind;
        if (kind == kLogTransactionStarted) {
            if (std::find(open.begin(), open.end(), fEntryProcess) != open.end())
                code = kLogErrTransactions;
            else
                open.push_back(fEntryProcess);
        } else if (kind == kLogTransactionValidated || kind == kLogTransactionCancelled) {
            auto it = std::find(open.begin(), open.end(), fEntryProcess);
            if (it == open.end())
                code = kLogErrTransactions;
            else
                open.erase(it);
        } else if (kind == kLogStructureAtStart) {
            open.clear();
            fLastStructureOp = fOperations + fHeader.StartMark() + 1;
        }
        if (buildIndex && IsLogOperation(kind) && fOperations % kLogIndexStep == 0) fIndex.push_back(fPos);
    }
    error.SetCode(code);
    fError = error;
    return error;
}

bool xBackupLogParser::LastCountedEntryEndsFile() {
    if (fFd < 0 || fHeader.entryCount == 0 || fHeader.lastEntryOffset < kFirstEntryOffset) return false;
    MoveTo(fHeader.lastEntryOffset);
    return SkipNextEntry() != nullptr && fPos == fSize;
}

int64_t xBackupLogParser::SeekToOperation(int64_t operation) {
    const int64_t index = operation - fHeader.StartMark();
    fPassedStructure = false;
    fLastJump = 0;
    fSeekReads = 0;
    if (operation > fHeader.LastMark() || operation < fHeader.StartMark()) return 0;
    // The current entry is that operation only when it is one (a scan ends
    // on whatever entry came last).
    const bool atIt = index == fOperations && fEntry.magic == kLogEntryMagic && IsLogOperation(fEntry.kind);
    if (atIt) return fOperations;
    if (index <= fOperations || index > fOperations + 2 * kLogIndexStep) {
        int64_t element = 0;
        int64_t count = 0;
        if (index % kLogIndexStep == 0) {
            element = index / kLogIndexStep;
            count = index - kLogIndexStep;
        } else {
            element = index / kLogIndexStep + 1;
            count = (index / kLogIndexStep) * kLogIndexStep;
        }
        if (element < 1 || element > int64_t(fIndex.size())) {
            // No index that far (not scanned): read from the first entry.
            element = 1;
            count = 0;
            if (fIndex.empty()) fIndex.push_back(fFirstEntry);
        }
        fLastJump = int32_t(element);
        MoveTo(fIndex[size_t(element - 1)]);
        fOperations = count;
    }
    while (fOperations < index) {
        const LogEntryHeader* e = ReadNextEntry();
        if (e == nullptr) break;
        ++fSeekReads;
        if (e->kind == kLogStructureAtStart) fPassedStructure = true;
    }
    return fOperations;
}

int64_t xBackupLogParser::GetOperationPosition(int64_t operation) {
    SeekToOperation(operation);
    return fPos;
}

void xBackupLogParser::SeekToLastStructure() {
    if (fLastStructureOp != 0) SeekToOperation(fLastStructureOp);
}

void xBackupLogParser::GetOpenTransactions(int64_t operation, std::vector<xBackupTrans>* list) {
    list->clear();
    const int64_t target = operation - fHeader.StartMark();
    auto handle = [&] {
        const uint8_t kind = fEntry.kind;
        if (kind == kLogTransactionStarted) {
            list->push_back({fEntryProcess, fOperations + fHeader.StartMark()});
        } else if (kind == kLogTransactionValidated || kind == kLogTransactionCancelled) {
            const auto it = std::find_if(list->begin(), list->end(),
                                         [&](const xBackupTrans& t) { return t.processNumber == fEntryProcess; });
            if (it != list->end()) list->erase(it);
        } else if (kind == kLogStructureAtStart) {
            list->clear();
        }
    };
    if (fEntry.magic == kLogEntryMagic) handle();
    while (fOperations < target) {
        if (ReadNextEntry() == nullptr) break;
        handle();
    }
}

}  // namespace backup
