// The shared record cache: per table, a three-level index on the record
// number (bits 16-23, 8-15, 0-7) whose leaves are cached record images (byte
// 0 flags, byte 1 use count, then the block's data address and the image).
// Additions are serialised by a busy mark that names its process.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRecordCacheLimit = 16777216;
inline constexpr uint8_t kCachedImageModified = 0x01;
inline constexpr uint8_t kCachedImageBeingWritten = 0x02;
inline constexpr uint8_t kMaxRecordUseCount = 10;
inline constexpr uint32_t kCacheAdderWaitTicks = 1200;

// The cached image of a record, or 0; raises its use count (up to 10).
Handle FindCachedRecord(int32_t number, int16_t table);
// True when kept: the cache takes the handle (and frees the old image).
bool AddCachedRecord(int32_t number, int16_t table, Handle image);
void RemoveCachedRecord(int32_t number, int16_t table);
// Frees a table's whole record cache (at close).
void DisposeRecordCache(int16_t table);

// The shared index-page cache: per index a two-level index (page / 512,
// page mod 512) whose leaves are cached index pages (16-bit use count at 0,
// modified flag at byte 13).
inline constexpr int32_t kIndexPageModifiedOffset = 13;
inline constexpr int16_t kIndexPageUseReset = 100;
inline constexpr int16_t kIndexPageUseLimit = 32000;
Handle FindCachedIndexPage(int32_t page, int16_t index, bool countIt);
bool AddCachedIndexPage(int32_t page, int16_t index, Handle pageHandle);
void RemoveCachedIndexPage(int32_t page, int16_t index);
// How the index layer lets a page go; missing: the block is freed.
void SetIndexPageRelease(void (*release)(Handle page));
// Frees every index's cached pages and levels (at close).
void DisposeIndexPageCache();

// The purge's steps: frees unmodified images (not locked, not being
// written) whose use count is at most bound, answering the bytes released;
// and the ageing, by which use counts above 1 lose 1.
int32_t PurgeRecordCacheImages(int16_t bound, int32_t wanted);
void AgeRecordCaches();

// The process inside AddCachedRecord, 0 when none.
uint16_t RecordCacheAdder();
void ResetRecordCaches();
