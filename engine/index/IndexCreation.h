// Creating an index and keeping the index table in the data file: a new
// entry gets its 2,048-byte root block (the directory of its page-address
// blocks), reuses a deleted entry or grows the data file's index table
// (44 bytes an entry, in 512-byte units at the address the table of tables
// names, which also counts the entries). The table reaches the file with
// the flush, in the same atomic write as the pages and address blocks it
// names, and is read back when the data file opens.
//
// The stored entry (machine order, converted field by field for a file in
// the other order): page count, root page, first free page (32 bits each),
// key type, use mark (stored 0), root block address (two 16-bit halves),
// two in-memory words (stored 0), flags, half capacity, the field path
// (eight 16-bit words: field, table, depth, five sub-fields).
#pragma once

#include <cstdint>
#include <span>

#include "engine/index/IndexAccess.h"
#include "engine/records/TableDefinition.h"

inline constexpr int32_t kIndexRootBlockBytes = 2048;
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

// Offsets in the stored entry.
inline constexpr int32_t kStoredIndexKeyType = 12;
inline constexpr int32_t kStoredIndexRootBlock = 14;
inline constexpr int32_t kStoredIndexFlags = 26;
inline constexpr int32_t kStoredIndexHalf = 27;
inline constexpr int32_t kStoredIndexPath = 28;

// The stored form of an entry and back (false for bytes too short); native
// is the data file's byte order.
void StoreIndexEntry(const IndexEntry& entry, std::span<uint8_t, kStoredIndexEntryBytes> out, bool native);
bool LoadStoredIndexEntry(std::span<const uint8_t> bytes, bool native, IndexEntry* out);
// An entry's fields swapped between the two byte orders in place.
void SwapStoredIndexEntry(std::span<uint8_t, kStoredIndexEntryBytes> bytes);

// The flush's step for the index table: every entry whose stored form
// changed (and, through the header area the flush writes, the table of
// tables with the index count and the table's address). An index under
// access is half changed: the flush is put off.
class FlushPieces;
OSErr GatherIndexTable(FlushPieces& pieces);
// Reads the data file's index table into the engine's (at opening, and
// empty for a file without one); a damaged entry loads as deleted.
OSErr LoadIndexTable();
