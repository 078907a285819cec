// Creating an index and keeping the index table in the data file: a new
// entry gets its 2,048-byte root block (the directory of its page-address
// blocks), reuses a deleted entry or grows the data file's index table
// (44 bytes an entry, in 512-byte units at the address the table of tables
// names, which also counts the entries). The table is read back when the
// data file opens, so indexes survive a reopen.
//
// The stored entry, in the data file's byte order: page count, root page,
// first free page (32 bits each), key type, 0, 0, half capacity (bytes),
// root block address, address-block count (32 bits each), the field path
// (eight 16-bit words), 4 bytes 0.
#pragma once

#include <cstdint>
#include <span>

#include "engine/index/IndexAccess.h"
#include "engine/records/TableDefinition.h"

inline constexpr int32_t kIndexRootBlockBytes = 2048;
inline constexpr int32_t kStoredIndexEntryBytes = 44;
inline constexpr int32_t kIndexTableUnit = 512;
inline constexpr int16_t kIndexCreationAction = 10;
// Offsets in the table of tables' 42-byte header.
inline constexpr int32_t kIndexTableAddressOffset = 2;
inline constexpr int32_t kIndexTableCountOffset = 6;

// A new index on the field at path: its number, or -1 after the action
// error (kind 10) was shown.
int16_t CreateIndexEntry(uint8_t keyType, const IndexFieldPath& path);

// The field record a path names in the engine's loaded definitions (the
// table's, then down its sub-table fields), read and written in place.
bool ReadPathField(const IndexFieldPath& path, FieldDefinition* out);
bool WritePathField(const IndexFieldPath& path, const FieldDefinition& field);

// The stored form of an entry and back (false for bytes too short).
void StoreIndexEntry(const IndexEntry& entry, std::span<uint8_t, kStoredIndexEntryBytes> out, bool native);
bool LoadStoredIndexEntry(std::span<const uint8_t> bytes, bool native, IndexEntry* out);

// Writes the entries marked to be written, and the table of tables when
// its index count or address changed; the marks are cleared. The flush
// calls it among its writes.
OSErr WriteIndexTable();
// Reads the data file's index table into the engine's (at opening); the
// count and every root block address are checked against the file.
OSErr LoadIndexTable();
