// Converting the log file's headers between machine order and the file's
// big-endian layout (see LogFormat.h).
#include "backup/log/LogFormat.h"

namespace backup {
namespace {

// Moves header fields to and from fixed byte offsets, one byte at a time with the highest first,
// so the file's layout depends neither on the machine's byte order nor on how the compiler pads
// the structures. The encoders and the decoder must agree on each offset.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, 0x80 shifted by 24 would reach the
    // sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

void EncodeLogFileHeader(const LogFileHeader& h, std::span<uint8_t, kLogFileHeaderSize> out) {
    uint8_t* p = out.data();
    Put32(p + 0, h.entryCount);
    Put32(p + 4, h.reserved);
    // The cast keeps the bits: a high word of -1 is stored as FF FF FF FF and decodes to -1 again.
    Put32(p + 8, uint32_t(h.lastMarkHigh));
    Put32(p + 12, h.lastMarkLow);
    Put32(p + 16, uint32_t(h.startMarkHigh));
    Put32(p + 20, h.startMarkLow);
    Put32(p + 24, h.logPartNumber);
    Put32(p + 28, h.dataStamp);
    Put32(p + 32, h.lastEntryOffset);
}

LogFileHeader DecodeLogFileHeader(std::span<const uint8_t, kLogFileHeaderSize> in) {
    const uint8_t* p = in.data();
    LogFileHeader h;
    h.entryCount = Get32(p + 0);
    h.reserved = Get32(p + 4);
    h.lastMarkHigh = int32_t(Get32(p + 8));
    h.lastMarkLow = Get32(p + 12);
    h.startMarkHigh = int32_t(Get32(p + 16));
    h.startMarkLow = Get32(p + 20);
    h.logPartNumber = Get32(p + 24);
    h.dataStamp = Get32(p + 28);
    h.lastEntryOffset = Get32(p + 32);
    return h;
}

void EncodeLogEntryHeader(const LogEntryHeader& h, std::span<uint8_t, kLogEntryHeaderSize> out) {
    uint8_t* p = out.data();
    Put32(p + 0, h.magic);
    Put32(p + 4, h.time);
    p[8] = h.kind;
    // Written as 0 whatever h.reserved holds.
    p[9] = 0;
    Put16(p + 10, h.processNumber);
    Put16(p + 12, h.userNumber);
    Put32(p + 14, h.recordNumber);
    Put16(p + 18, h.tableNumber);
    Put32(p + 20, h.dataLength);
}

}  // namespace backup
