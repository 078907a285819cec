// Positioned input and output of the data file's segments: reads and writes
// that retry once after a transient I/O error, seeks by data address that
// grow the current segment when needed, zero-filled extension, the data-file
// header state, the stored segment table and a few typed writes in the
// file's byte order.
//
// A data address keeps the segment index (0-based, at most 64 segments) in
// its low 6 bits and the byte position inside that segment's file in the
// rest, so objects start at multiples of 64 bytes. Every primitive leaves the
// layer's result in the last-toolbox-error word.
//
// The data-file state belongs to database opening; until that exists it
// lives here (TheDataFile()) and the services it needs from the database
// engine (space allocation, the table directory, block converters) are
// installable hooks with neutral defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kMaxDataSegments = 64;
inline constexpr int32_t kSegmentDescriptorSize = 326;
inline constexpr int32_t kDataFileHeaderSize = 64;
inline constexpr int32_t kTableDirectoryHeaderSize = 42;
inline constexpr int32_t kTableDirectoryEntrySize = 32;
inline constexpr uint32_t kUnsetDataAddress1 = 0xFFFFFFFE;
inline constexpr uint32_t kUnsetDataAddress2 = 0xFFFFFFFF;

// Offsets inside the stored segment descriptor.
inline constexpr int32_t kDescriptorSizeOffset = 0;
inline constexpr int32_t kDescriptorPathOffset = 40;
inline constexpr int32_t kDescriptorValue1Offset = 300;
inline constexpr int32_t kDescriptorValue2Offset = 304;
inline constexpr int32_t kDescriptorValue3Offset = 322;

// Offsets inside the data-file header.
// The closing state is a byte; the word after the unused byte names the
// table or index its work concerns.
inline constexpr int32_t kHeaderStateOffset = 4;
inline constexpr int32_t kHeaderWorkNumberOffset = 6;
inline constexpr int32_t kHeaderDirectoryOffset = 8;
inline constexpr int32_t kHeaderSegmentCountOffset = 12;
inline constexpr int32_t kHeaderSegmentTableOffset = 16;

// Converter kinds of the database engine for the blocks written here.
inline constexpr int16_t kConvertDataFileHeader = 44;
inline constexpr int16_t kConvertTableDirectory = 48;

// One segment of the open data file. The first six fields are what the
// positioned I/O, the space allocator and the flush read; the rest is what
// opening, creating and removing segments keep beside them.
struct DataSegmentEntry {
    int32_t size = 0;        // used size: the offset up to which the file is in use; -1 while a new file is laid out
    uint8_t path[256] = {};  // Pascal string: the full path, as shown to the user
    int16_t fileRef = 0;     // 0 while the file is not open
    int32_t value1 = 0;      // block size: 128 or 64
    int16_t value2 = 0;      // block shift: 7 or 6
    int32_t value3 = 0;      // maximum size in bytes, 0 for unlimited
    // The file reference: volume, folder id and Pascal name.
    int16_t volume = 0;
    int32_t folderId = 0;
    uint8_t name[256] = {};
    uint8_t inUse = 0;  // belongs to the open data file; can not be removed
    int32_t allocation[3] = {};
    uint8_t allocationFlags[3] = {};
    uint8_t notWritable = 0;  // the file could not be written at opening
};
using SegmentEntry = DataSegmentEntry;

struct DataFileContext {
    std::vector<SegmentEntry> segments;  // SegmentTable; its size is SegmentCount
    int32_t currentSegment = 0;          // 1-based, 0 = none
    int16_t currentDataFile = 0;
    bool native = true;                        // the file is in the processor's byte order
    uint8_t header[kDataFileHeaderSize] = {};  // machine order
    int32_t ioRetryCount = 0;                  // reads and writes that succeeded on their retry
    // This run marked the file as being written (and must mark it clean),
    // over the clean state it had.
    bool markedWriting = false;
    uint8_t stateBeforeMark = 0;
    // The file system refused to reserve space: growing writes zeros.
    bool reservationRefused = false;
    // The redo file's cycle that the flush writes for this opening (0: none
    // begun yet).
    uint32_t redoCycle = 0;
    // Per segment, the used end this opening found once it had emptied the
    // redo file: before its first cycle no byte past it is restored by an
    // opening (empty: not known, as after a recovery).
    std::vector<int64_t> usedEndsEmptied;
};

// The open data file's state, read in place: every store, allocation and
// flush asks for it many times a record.
namespace data_file_state {
extern DataFileContext gContext;
}  // namespace data_file_state
inline DataFileContext& TheDataFile() { return data_file_state::gContext; }

struct DataFileHooks {
    // Space of size bytes in the data file; false when none can be had.
    bool (*allocateSpace)(int32_t size, uint32_t* address);
    // Raised when the segment table cannot be saved.
    void (*setDatabaseErrorFlag)(int16_t value);
    // The table directory (42-byte header with the 16-bit table count, then
    // 32 bytes a table), machine order; 0 when there is none.
    Handle (*tableDirectory)();
    // Converts a block of a converter kind between machine and stored order.
    void (*convertBlock)(int16_t kind, uint8_t* data, int32_t size, bool toStored);
};
// Defaults: no space, no flag, no directory, and a converter that turns
// only the header fields named above (and the directory's table count).
void SetDataFileHooks(const DataFileHooks& hooks);
// What this library fills in for an entry left empty.
const DataFileHooks& DefaultDataFileHooks();
const DataFileHooks& GetDataFileHooks();
void ResetDataFileHooks();

// Writes to the data file made outside the flush (the header, the table
// directory, the segment table, the state marker, and whatever follows
// MarkDataFileDirty) first call this: the flush installs what makes the
// flushes its redo file still holds durable in place, so that an opening
// never writes an older flush over them. noErr to go on; missing: noErr.
void SetDirectWriteGuard(OSErr (*guard)());
OSErr GuardDirectWrite();
// While a backup copies the segments from disk they stay as they are there:
// no write reaches them in place (the flush keeps what it commits in the
// redo file and in memory, where reads find it), and a direct write is
// refused with fBsyErr. A segment may still grow past its end (those bytes
// are no part of the copy).
void SetSegmentsFrozenOnDisk(bool frozen);
bool SegmentsFrozenOnDisk();
// The bytes of flushes that are on disk in the redo file but not yet in
// place: the flush installs what lays them over whatever a read of a
// segment (ReadDataAt, ReadFileChecked) finds there; missing: nothing.
using DataReadOverlay = void (*)(int32_t segment, int64_t position, uint8_t* bytes, int32_t count);
void SetDataReadOverlay(DataReadOverlay overlay);

// --- file primitives
void ReadFileChecked(void* buffer, int32_t count, int16_t fileRef);
// A count of 0 does nothing, not even to the error word.
void WriteFileChecked(const void* buffer, int32_t count, int16_t fileRef);
void ReadFileRaw(void* buffer, int32_t count, int16_t fileRef);
void CloseFileChecked(int16_t fileRef);
// A position past the end answers -39 (mark at the end), except in the
// current segment, which first grows to its size + 512 when that covers it.
void SetFilePositionChecked(int32_t offset, int16_t fileRef);
// Grows the file to newEnd (never shrinks), the new bytes reading back as
// zeros: the space is reserved without writing where the file system can,
// else zeros are written; the mark ends at the new end.
void ExtendFile(int16_t fileRef, int32_t newEnd);

// --- data addresses
void SeekDataSegment(uint32_t address, int32_t offset);
OSErr ReadDataAt(void* buffer, uint32_t address, int32_t offset, int32_t count, bool seekFirst);
// The same, seek first, for bytes a block holds: those within the segment's
// recorded size are in its file (it grows before its size does), read with
// one positioned read that asks the file nothing of its length.
OSErr ReadStoredData(void* buffer, uint32_t address, int32_t offset, int32_t count);
// Whether those bytes lie within the segment's recorded size.
bool IsStoredData(uint32_t address, int32_t offset, int32_t count);

// --- typed writes in the file's byte order
void WriteLongToFile(int32_t value, int16_t fileRef, bool native);
void WriteWordToFile(int16_t value, int16_t fileRef, bool native);
void WriteHeaderBlock(const uint8_t* block, int16_t fileRef, bool native);

// --- the data file's own records
// The closing state (byte 4) in memory and at offset 4 of segment 1, the
// work number after it kept; then every segment synced. flag 0 asks for
// the stronger flush, which the layer's flush always is.
void SetDataFileState(uint16_t state, uint8_t flag);
// The same without the direct-write guard, for the mark made before the
// file grows: the held flushes' header piece carries a writing state too,
// so an opening that applies them over it reads the same.
void WriteDataFileStateUnguarded(uint16_t state);
void SaveSegmentTable();
int32_t SegmentTableSize();
// The stored segment table in the file's byte order, as SaveSegmentTable
// writes it at the header's segment-table address.
std::vector<uint8_t> SegmentTableBytes();
void SaveTableDirectory();
