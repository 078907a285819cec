// The bytes of a pseudo resource file on disk: the engine's own resource file
// format (structure files and the engine's other resource files). Typed
// resources live in one data fork of 64-byte blocks with a map, a page
// directory and free-space pages of one bit per block. Every multi-byte
// number of a file is little-endian (files this system creates) or
// big-endian; the signature tells which.
#pragma once

#include <cstdint>

namespace pseudo {

inline constexpr uint32_t kBlockSize = 64;
inline constexpr uint32_t kBlockShift = 6;

// Signatures 'DDUU' (version 1, 16-byte map entries) to 'DDUY'.
inline constexpr uint32_t kSignatureFirst = 0x44445555;  // 'DDUU'
inline constexpr uint32_t kSignatureVersion1 = 0x44445555;
inline constexpr uint32_t kSignatureNew = 0x44445558;   // 'DDUX'
inline constexpr uint32_t kSignatureLast = 0x44445559;  // 'DDUY'
inline constexpr uint32_t kHeaderMagic = 0x4D676963;    // 'Mgic'
inline constexpr uint32_t kHeaderFlagOpen = 1;          // a writer has the file open

inline constexpr bool IsPseudoSignature(uint32_t s) { return s >= kSignatureFirst && s <= kSignatureLast; }

// Header, 36 bytes at offset 0 (nine 32-bit numbers in the file's order).
inline constexpr int32_t kHeaderSize = 36;
inline constexpr int32_t kHeaderFlagsAt = 20;
struct PseudoFileHeader {
    uint32_t signature = kSignatureNew;
    uint32_t logicalSize = 0;
    uint32_t mapOffset = 0;
    uint32_t directoryOffset = 0;
    uint32_t mapSize = 0;
    uint32_t flags = 0;
    uint32_t magic = kHeaderMagic;
    // Offset 28, in the eight bytes the format keeps zero and every reader
    // ignores: the change stamp. A writer adds 1 to it in every header a
    // write-back writes (UpdateResFile), so a reader can tell that the file
    // changed since it read the map even when the map and the sizes came back
    // to the same numbers. Files of writers older than the stamp hold 0
    // there and keep it 0; against such a writer a reader tells a change by
    // the other fields alone (the map moves at every write-back). A stamp in
    // the header, rather than the file's size and modification time, since
    // those do not change with every write-back (the time is coarse, the
    // size often stays) and are not written together with the map; rather
    // than a shared lock of readers that writers respect, since a reader
    // left open would keep a writer from ever reusing room.
    uint32_t changeStamp = 0;
    uint32_t zero = 0;
};
static_assert(sizeof(PseudoFileHeader) == kHeaderSize);

// Free-space pages: 512 bytes, 4096 bits, one per block; bit k of page p is
// block 4096 p + k (least significant bit of a byte first); 1 = in use.
inline constexpr int32_t kPageBytes = 512;
inline constexpr int32_t kPageBits = 4096;
inline constexpr uint32_t kPageSpan = 262144;    // bytes of file a page covers
inline constexpr int32_t kPageHandleSize = 514;  // bits, then the dirty byte
inline constexpr int32_t kPageDirtyByte = 512;

// Page directory: u32 offsets, one per page.
inline constexpr uint32_t kInitialDirectoryOffset = 64;
inline constexpr uint32_t kInitialDirectoryArea = 4096;
inline constexpr int32_t kDirectoryMoveEntries = 1023;  // leaves offset 64 at this count
inline constexpr uint32_t kMovedDirectoryArea = 32768;
inline constexpr uint32_t kNoPageOffset = 0xFFFFFFFF;  // a page not yet placed

// Map: i16 type count, then per type i16 entry count, u32 type, entries.
inline constexpr uint32_t kMapAreaUnit = 1024;
inline constexpr int32_t kTypeBlockHead = 6;
inline constexpr int32_t kMapEntrySize = 20;
inline constexpr int32_t kVersion1EntrySize = 16;

// Map entry in memory (machine order); on disk the same 20 bytes with the
// first field written as zero.
struct PseudoMapEntry {
    uint32_t dataHandle = 0;  // on disk: reserved, zero
    uint32_t offset = 0;      // file offset of the data record
    uint32_t length = 0;      // data size + 8; 0 without data
    uint16_t attributes = 0;
    int16_t id = 0;
    uint32_t stamp = 0;  // date-time in seconds of the last change
};
static_assert(sizeof(PseudoMapEntry) == kMapEntrySize);

inline constexpr uint32_t kUnknownStamp = 0xFFFFFFFF;

// Attributes.
inline constexpr uint16_t kAttrLocked = 0x8000;
inline constexpr uint16_t kAttrPurgeable = 0x4000;
inline constexpr uint16_t kAttrChanged = 0x2000;
inline constexpr uint16_t kAttrWasPurgeable = 0x1000;
inline constexpr uint16_t kAttrProtected = 0x0800;
inline constexpr uint16_t kAttrProtectedSecond = 0x0400;
inline constexpr uint16_t kAttrStoredMask = 0x2C00;

// Data record head: tag, type, id; the data follows at +8.
inline constexpr uint16_t kPseudoRecordTag = 0x4446;
inline constexpr int32_t kRecordHeadSize = 8;

// Names: 'NAM#' 128.
inline constexpr uint32_t kNameTableType = 0x4E414D23;  // 'NAM#'
inline constexpr int16_t kNameTableId = 128;
inline constexpr int32_t kNameRecordSize = 34;
inline constexpr int32_t kMaxNameLength = 31;
// The type answered for an index outside a file's types.
inline constexpr uint32_t kUnknownType = 0x3F3F3F3F;  // '????'

// New file: 89 blocks.
inline constexpr uint32_t kNewFileSize = 5696;
inline constexpr uint32_t kNewFileMapOffset = 4672;
inline constexpr uint32_t kNewFilePageOffset = 4160;
inline constexpr int32_t kNewFileBlocks = 89;

// The largest logical size: every offset stays a u32.
inline constexpr uint64_t kMaxLogicalSize = 0xFFFFF000ull;

// Role tags.
inline constexpr uint32_t kRoleNone = 0x4E6F6E65;       // 'None'
inline constexpr uint32_t kRoleStructure = 0x42415335;  // 'BAS5'
inline constexpr uint32_t kRoleAlternate = 0x416C4442;  // 'AlDB'

// Errors of the layer.
inline constexpr int16_t kErrNotPseudoFile = -1;  // or marked open and not forced
inline constexpr int16_t kErrMapUnreadable = -2;
inline constexpr int16_t kErrNotOwned = -3;
inline constexpr int16_t kErrNoFile = -4;
inline constexpr int16_t kErrNotFound = -5;
// A reader's map no longer matches the file (another process wrote it back)
// and could not be read again: nothing was answered from the old map.
inline constexpr int16_t kErrFileChanged = -6;
inline constexpr int16_t kErrFreeMap = -7;
inline constexpr int16_t kErrCancelled = -128;
inline constexpr int16_t kErrVersion1Open = 4;
inline constexpr int16_t kErrFileBusy = -47;      // another writer holds the file
inline constexpr int16_t kErrFileTooLarge = -34;  // offsets would pass 4 GiB
inline constexpr int16_t kErrResourceBusy = -47;  // claimed by another process

}  // namespace pseudo
