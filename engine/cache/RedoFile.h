// The redo file beside the data file ("<base>.Q7W"), which makes a flush
// atomic on disk: the flush's pieces are written there whole and synced
// before any is written in place, and the file is emptied once the data
// file is clean again (its head's mark cleared: the file keeps its length,
// so the next flush writes over bytes it already has). A direct write made outside the flush (when memory
// runs out) first leaves a note there, since its effects are not in any
// redo: an opening that finds the note rebuilds the indexes.
//
// Layout, little-endian: a 24-byte head ("Q7REDO01", 32-bit flags with bit
// 0 the note, 32-bit piece count, 64-bit body length), the pieces (32-bit
// segment, 64-bit position, 32-bit length, the bytes), then a 16-byte tail
// (64-bit FNV-1a over the 64-bit words of head and body, "Q7REDEND"); bytes
// after the tail (of an earlier, longer flush) are not read. A file without
// a whole tail or with another checksum is partial: nothing of it was
// written in place.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cache/CacheFlush.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRedoHeadSize = 24;
inline constexpr int32_t kRedoPieceHeadSize = 16;
inline constexpr int32_t kRedoTailSize = 16;
inline constexpr uint32_t kRedoNoteFlag = 1;

// The redo file of the open data file (segment 1's path, its extension
// replaced); empty when no data file is open.
std::string RedoFilePath();
std::string RedoFilePathFor(const std::string& dataFilePath);

// The pieces, whole and synced (with the note kept when one is pending).
OSErr WriteRedoFile(const FlushPieces& pieces);
// Empties the file and forgets the note (everything is in place and the
// clean state on disk).
OSErr EmptyRedoFile();
// Leaves the note, synced, before a direct write; once until the next
// completed flush.
OSErr LeaveRedoNote();
bool RedoNotePending();

enum class RedoOutcome : uint8_t { kNone, kCompleted, kDropped };
struct RedoRecovery {
    RedoOutcome outcome = RedoOutcome::kNone;
    bool note = false;
    OSErr error = 0;
    int32_t pieces = 0;
};
// What the redo file of the open data file holds, applied in place when
// whole (and synced); the file is then emptied.
RedoRecovery ApplyRedoFile();
// The opening's recovery for closing states 6 and 7: completes or drops the
// redo file, then writes the clean state (0, or 8 after 7). True when the
// file is clean again; the note's answer waits in RecoveryAskedIndexRebuild.
bool RecoverFromRedoFile(uint8_t state);
// True once after a recovery found a note (the indexes must be rebuilt).
bool RecoveryAskedIndexRebuild();

void ResetRedoFile();
