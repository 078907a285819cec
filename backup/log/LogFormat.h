// The database log file's layout: the 36-byte file header, the 24-byte entry
// header and the entry kinds, all numbers big-endian in the file. The
// structures here are the machine-order forms; Encode/Decode convert.
//
// `time` is unsigned seconds since 1 January 1904, local time (the toolbox
// clock), which fits 32 bits until 2040.
#pragma once

#include <cstdint>
#include <span>

namespace backup {

inline constexpr uint32_t kLogEntryMagic = 0x04049999;
inline constexpr int32_t kLogFileHeaderSize = 36;
inline constexpr int32_t kLogEntryHeaderSize = 24;
inline constexpr int64_t kFirstEntryOffset = kLogFileHeaderSize;
// A file whose word at 36 is not the magic starts its entries here.
inline constexpr int64_t kAlternateFirstEntryOffset = 72;

enum LogEntryKind : uint8_t {
    kLogNewRecord = 1,
    kLogRecordDeleted = 2,
    kLogModifiedRecord = 3,
    kLogTransactionStarted = 4,
    kLogTransactionValidated = 5,
    kLogTransactionCancelled = 6,
    kLogStructureAtStart = 7,
    kLogFileClosed = 8,
    kLogFlushStarted = 9,
    kLogFlushEnded = 10,
    kLogNoWriter = 11,
    kLogStructureChanged = 12,
};
inline constexpr uint8_t kLastLogEntryKind = kLogStructureChanged;
// Kinds 1 to 6 are operations, numbered from the file's start mark + 1.
inline constexpr bool IsLogOperation(uint8_t kind) { return kind >= 1 && kind <= 6; }

// A 64-bit mark kept as a signed high and an unsigned low word.
inline int64_t JoinMark(int32_t high, uint32_t low) { return int64_t((uint64_t(uint32_t(high)) << 32) | low); }
inline int32_t MarkHigh(int64_t mark) { return int32_t(uint64_t(mark) >> 32); }
inline uint32_t MarkLow(int64_t mark) { return uint32_t(uint64_t(mark)); }

struct LogFileHeader {
    uint32_t entryCount = 0;
    uint32_t reserved = 0;
    int32_t lastMarkHigh = 0;
    uint32_t lastMarkLow = 0;
    int32_t startMarkHigh = 0;
    uint32_t startMarkLow = 0;
    uint32_t logPartNumber = 0;
    uint32_t dataStamp = 0;
    uint32_t lastEntryOffset = 0;

    int64_t LastMark() const { return JoinMark(lastMarkHigh, lastMarkLow); }
    int64_t StartMark() const { return JoinMark(startMarkHigh, startMarkLow); }
    void SetLastMark(int64_t m) {
        lastMarkHigh = MarkHigh(m);
        lastMarkLow = MarkLow(m);
    }
    void SetStartMark(int64_t m) {
        startMarkHigh = MarkHigh(m);
        startMarkLow = MarkLow(m);
    }
};

struct LogEntryHeader {
    uint32_t magic = kLogEntryMagic;
    uint32_t time = 0;
    uint8_t kind = 0;
    uint8_t reserved = 0;
    uint16_t processNumber = 0;
    uint16_t userNumber = 0;
    uint32_t recordNumber = 0;
    uint16_t tableNumber = 0;
    uint32_t dataLength = 0;
};

void EncodeLogFileHeader(const LogFileHeader& h, std::span<uint8_t, kLogFileHeaderSize> out);
LogFileHeader DecodeLogFileHeader(std::span<const uint8_t, kLogFileHeaderSize> in);
void EncodeLogEntryHeader(const LogEntryHeader& h, std::span<uint8_t, kLogEntryHeaderSize> out);
// Inline, and into the header kept: a replay decodes one at every entry
// it reads.
[[gnu::always_inline]] inline void DecodeLogEntryHeader(std::span<const uint8_t, kLogEntryHeaderSize> in,
                                                        LogEntryHeader* out) {
    const uint8_t* p = in.data();
    const auto get32 = [p](int at) {
        return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | uint32_t(p[at + 3]);
    };
    const auto get16 = [p](int at) { return uint16_t((p[at] << 8) | p[at + 1]); };
    out->magic = get32(0);
    out->time = get32(4);
    out->kind = p[8];
    out->reserved = p[9];
    out->processNumber = get16(10);
    out->userNumber = get16(12);
    out->recordNumber = get32(14);
    out->tableNumber = get16(18);
    out->dataLength = get32(20);
}
inline LogEntryHeader DecodeLogEntryHeader(std::span<const uint8_t, kLogEntryHeaderSize> in) {
    LogEntryHeader h;
    DecodeLogEntryHeader(in, &h);
    return h;
}

}  // namespace backup
