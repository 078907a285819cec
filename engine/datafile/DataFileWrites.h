// The data file's state marker around writes made outside the flush (the
// address tables' direct writes, a segment's growth, a new segment's table):
// before the first of them since the file was clean, the file is marked as
// being written (6, or 7 in a transaction) and synced, so no cut leaves a
// file that claims to be clean while its tables are ahead of their blocks.
// The flush's end writes the clean state (0 or 8) again. Every such write
// first passes the flush's guard (GuardDirectWrite), so that no flush still
// waiting in the redo file is later applied over it.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr uint16_t kDataFileClean = 0;
inline constexpr uint16_t kDataFileCleanInTransaction = 8;
inline constexpr uint16_t kDataFileWriting = 6;
inline constexpr uint16_t kDataFileWritingInTransaction = 7;
inline constexpr uint8_t kDataFileStateFlag = 0xFF;

// Call before a direct write; write nothing when it answers an error.
OSErr MarkDataFileDirty();
// The same before the file grows past its end (bytes that no flush held for
// the redo file names): the mark alone, synced, with no checkpoint.
OSErr MarkDataFileDirtyToGrow();
// Writes the clean state again when this run marked the file as being
// written; a mark found at opening stays for the opening to deal with.
OSErr MarkDataFileClean();
// The closing state the file had when it was opened: the state before this
// run's own mark, if it made one.
uint8_t ClosingStateAtOpening();
// True when the header's state is not a clean one.
bool IsDataFileMarkedDirty();
