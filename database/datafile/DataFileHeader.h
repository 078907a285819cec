// The data file's 64-byte header and the table of tables behind it: their
// fields, reading and checking them against the file, writing the header
// back in the file's byte order, and the byte-order converter of the data
// file's blocks (header, segment records, table of tables, index records)
// through the engine's byte-swap templates.
//
// The header is kept in TheDataFile().header in machine order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/Memory.h"

namespace datafile {

inline constexpr uint32_t kDataFileSignature = 0xFEFFFFFF;
inline constexpr int16_t kCurrentDataFileVersion = 3;
inline constexpr uint32_t kNoDataAddress = 0xFFFFFFFF;

// Header fields.
inline constexpr int32_t kHeaderClosingState = 4;
inline constexpr int32_t kHeaderWorkNumber = 6;
inline constexpr int32_t kHeaderTables = 8;
inline constexpr int32_t kHeaderSegmentCount = 12;
inline constexpr int32_t kHeaderSegmentTable = 16;
inline constexpr int32_t kHeaderWrittenByThis = 20;
inline constexpr int32_t kHeaderVersion = 22;
inline constexpr int32_t kHeaderPrefsSize = 24;
inline constexpr int32_t kHeaderPrefsAddress = 28;
inline constexpr int32_t kHeaderReserved = 32;

// Table-of-tables header fields.
inline constexpr int32_t kTablesCount = 0;
inline constexpr int32_t kTablesIndexTable = 2;
inline constexpr int32_t kTablesIndexCount = 6;
inline constexpr int32_t kTablesStamp = 8;
inline constexpr int32_t kTablesSortOrder = 12;
inline constexpr int32_t kTablesNewFlag = 27;

inline constexpr int32_t kIndexRecordSize = 44;
inline constexpr int32_t kIndexKindOffset = 12;
inline constexpr uint8_t kDeletedIndexKind = 5;

// Byte-swap templates of the data file's blocks.
inline constexpr int32_t kHeaderTemplate = 44;
inline constexpr int32_t kSegmentRecordTemplate = 45;
inline constexpr int32_t kTablesHeaderTemplate = 46;
inline constexpr int32_t kTablesTemplate = 48;
inline constexpr int32_t kIndexRecordTemplate = 49;

// Error answers of this folder beyond the toolbox layer's.
inline constexpr int16_t kNotADataFile = 3;
inline constexpr int16_t kBadSegmentRecord = -9952;
inline constexpr int16_t kWrongSegmentNumber = -9954;
inline constexpr int16_t kLinkRefused = 125;
inline constexpr int16_t kLogIntegrationRefused = 666;

// The file error line the administrator reads, as a Pascal string (at most
// 255 bytes): "File error <message> (<code>, <what it means>): <path>".
void MakeFileErrorLine(uint8_t line[256], int16_t message, int16_t err, const std::string& path);

// Fields of the in-memory header.
int32_t HeaderLong(int32_t offset);
int16_t HeaderWord(int32_t offset);
void SetHeaderLong(int32_t offset, int32_t value);
void SetHeaderWord(int32_t offset, int16_t value);
uint8_t ClosingState();

// A new file's header: signature, machine order, closing state 0, -1 in the
// number and the three addresses, no segment, 1 at 20, version 3, no
// preferences.
void ResetDataFileHeader();

// Reads and checks the header of the file open at fileRef into
// TheDataFile(): 3 when it is not a data file (signature 0 or more, or its
// counts or addresses do not fit the file), the read error otherwise.
int16_t ReadDataFileHeader(int16_t fileRef);
// Checks a header already in memory against the size of segment 1's file.
int16_t CheckDataFileHeader(int64_t fileSize);
// The header to offset 0 of segment 1, in the file's order, then synced.
OSErr WriteDataFileHeader();

// A data address names an existing segment and leaves room for size bytes
// below that segment's end (segment 1 measured by fileSize when the other
// segments are not open).
bool AddressFits(uint32_t address, int64_t size, int64_t segment1Size);

// Converts a block between the file's and machine order; installed as the
// data file's block converter. Kinds are the template numbers above.
void ConvertDataFileBlock(int16_t kind, uint8_t* data, int32_t size, bool toStored);
// The same by template, answering the converter's result (-193 on overrun).
int16_t SwapDataFileBlock(int32_t number, std::span<uint8_t> data, bool toStored);

// 0 when the file at path is a data file of version 3; 3 when it is not,
// the file error when it cannot be read. Leaves the open data file alone.
int16_t IsCurrentDataFile(const std::string& path);

// The file's size, -1 when unknown.
int64_t FileSizeOf(int16_t fileRef);

}  // namespace datafile
