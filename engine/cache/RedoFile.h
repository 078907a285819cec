// The redo file beside the data file ("<base>.Q7W"), which makes a flush
// atomic on disk with one sync: each flush is written there as a record and
// synced, and is then on disk. Its pieces are held in memory, where reads
// of the data file find them, and the records of every flush since the
// data file was last synced stay in the file one after another (of a
// place an earlier record of theirs wrote, a record keeps only the bytes
// that differ, as they are applied in order). The file is begun afresh
// (the held pieces written in place, the latest at each place, the data
// file synced, then the head rewritten with a new generation, synced)
// when the next record would take it past kRedoCycleBytes, before any
// write made outside the flush (an opening would otherwise write an older
// flush over it), and when the data file is closed. An opening applies
// the whole records in order whatever the state marker says, since a cut
// can leave pieces out of place behind a clean state, and drops a torn
// last one. Of a large flush, the pieces past every byte an opening could
// restore or the cycle's records write are written in place and synced
// before its record, which leaves them out. A direct write made outside
// the flush (when memory runs out) first leaves a note in the head, since
// its effects are in no record: an opening that finds the note rebuilds
// the indexes. While the segments are frozen on disk (a backup copies
// them) nothing is written in place: the file grows past its cycle and
// the flushes stay held until the freeze ends.
//
// Layout, little-endian. The head, at 0: "Q7REDO02", 32-bit flags (bit 0
// the note), 32 zero bits, the 64-bit generation of the records that belong
// to it, zeros up to 56, then a checksum of the 56 bytes before. Records
// from kRedoRecordsStart, each at a multiple of 512: "Q7REDREC", the
// generation, a 64-bit sequence number (1 for the first), a 32-bit piece
// count, 32-bit flags, the 64-bit body length, the pieces (32-bit segment,
// 64-bit position, 32-bit length, the bytes), then a 64-bit checksum of
// record head and body and "Q7REDEND". A record of another generation, out
// of sequence or with another checksum ends the file (and so do the zeros
// laid ahead of small records past the first megabyte). With flag bit 0 the
// body goes on after the pieces with bytes of another file it carries (the
// database log's entries not yet synced in the log, so that one sync makes
// both durable): a 32-bit path length, the path, the file's 64-bit
// identity (its device and inode), a 32-bit piece count and the pieces
// (64-bit position, 32-bit length, the bytes). With flag bit 1 as well
// a carried piece's length is followed by a 32-bit source: 0, its bytes
// follow; n, they are bytes of the record's n-th data piece, from the
// 32-bit offset that follows (a logged image is the same bytes as the
// record block written in place). Flags were zero bits before, so older
// files carry nothing.
//
// A file in the earlier layout (a 24-byte head "Q7REDO01" with flags,
// piece count and body length, the pieces, an FNV-1a sum over 64-bit words
// and "Q7REDEND"; emptied by clearing its head's mark) holds one flush,
// which an opening applies whole only when the state marker says the file
// was being written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRedoHeadSize = 64;
inline constexpr int32_t kRedoRecordsStart = 4096;
inline constexpr int32_t kRedoRecordAlign = 512;
inline constexpr int32_t kRedoRecordHeadSize = 40;
inline constexpr int32_t kRedoPieceHeadSize = 16;
inline constexpr int32_t kRedoTailSize = 16;
inline constexpr uint32_t kRedoNoteFlag = 1;
inline constexpr uint32_t kRedoCarriesFlag = 1;
inline constexpr uint32_t kRedoRefersFlag = 2;
inline constexpr int64_t kRedoCycleBytes = int64_t(32) << 20;
inline constexpr int64_t kRedoLargeFlushBytes = kRedoCycleBytes / 8;

// Bytes of another file a record carries, at their positions there.
struct CarriedPiece {
    int64_t position = 0;
    std::span<const uint8_t> bytes;
    // Where the same bytes may lie among the record's data pieces (segment
    // 0: nowhere); found there byte for byte, the record refers to them
    // rather than repeating them.
    int32_t segment = 0;
    int64_t dataPosition = 0;
};
// What the records of a cycle carried for one file, in the order written
// (a later piece over an earlier one).
struct CarriedFile {
    std::string path;
    uint64_t identity = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> pieces;
};
struct RedoCarryHooks {
    // The bytes the next record carries, valid until the next call here;
    // false when there are none.
    bool (*gather)(std::string* path, uint64_t* identity, std::vector<CarriedPiece>* pieces) = nullptr;
    // The record that carried what gather gave is synced.
    void (*carried)() = nullptr;
    // The cycle's records are about to be given up: what they carried must
    // first be durable in its own file.
    void (*beforeRecordsDropped)() = nullptr;
    // A checkpoint's start: what beforeRecordsDropped makes durable may
    // begin going to its file now, while the held pieces go in place and
    // the data file is synced; beforeRecordsDropped, called after them,
    // then waits for it.
    void (*recordsDropping)() = nullptr;
    // An opening found what the records carried for a file: true once it
    // is durable there (or the file already holds it); false keeps it in
    // memory for TakeKeptCarriedFiles.
    bool (*writeBack)(const CarriedFile& carried) = nullptr;
};
// The redo file of the open data file (segment 1's path, its extension
// replaced); empty when no data file is open.
std::string RedoFilePath();
std::string RedoFilePathFor(const std::string& dataFilePath);

// Before a large flush's record: its pieces that lie wholly past every
// byte the data file holds for an opening and every byte the cycle's
// records write (the used end at the cycle's last commit), each apart
// from every other piece, are written in place and the data file synced;
// they are marked in place. A cut before the record then leaves them in
// space no state an opening restores refers to; a cut after it, on disk
// where the record needs them. Nothing is written for a flush of few such
// bytes (the second sync would cost more than the copy it saves), nor
// while the segments are frozen or before the cycle's first record.
OSErr WriteUnreachedPiecesInPlace(FlushPieces& pieces);
// Pieces written in place ahead of the next flush, not synced: of those
// given (in any order), the ones that lie wholly past every byte an opening
// could restore and the cycle's records write, each apart from the others
// and from the held pieces, are written and handed to the disk at once;
// they are marked in place. The next record first syncs the data file, so
// it is never durable before the bytes it names. Nothing is written while
// the segments are frozen or where the unreached bytes are not known.
OSErr WriteUnreachedAhead(FlushPieces& pieces);
// The flush as the next record, synced: once this answers noErr the flush
// is on disk whatever happens to its writes in place. Pieces marked in
// place are left out.
OSErr CommitFlushToRedoFile(const FlushPieces& pieces);
// The committed flush, held until the file is next begun afresh, when its
// pieces are written in place (the latest at each place) before the data
// file is synced; until then reads of the data file find them there. One
// larger than kRedoLargeFlushBytes is written in place at once, unsynced.
void HoldFlushUntilInPlace(std::unique_ptr<FlushPieces> pieces);
// This run's flushes the file holds that the data file may not yet hold on
// disk.
bool RedoFileHoldsFlushes();
// Writes them in place, syncs the data file and begins the file afresh,
// synced; nothing to do when it holds none.
OSErr CheckpointRedoFile();
// Forgets what the file holds, unsynced: only once it was applied or holds
// nothing an opening would apply.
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
    int32_t flushes = 0;
    std::vector<CarriedFile> carried;
};
// What the redo file of the open data file holds, applied in place (and
// the data file synced). An earlier layout's file is applied only when
// asked to, for a file marked as being written.
RedoRecovery ApplyRedoFile(bool earlierLayoutToo = true);
// The whole flushes the redo file at path holds, as an opening would apply
// them (an earlier layout's file counts 1 when whole); nothing is applied.
int32_t CountRedoFileFlushes(const std::string& path);
// The opening's recovery: for closing states 6 and 7, completes or drops
// the redo file, then writes the clean state (0, or 8 after 7); for a clean
// state, applies the flushes it holds, if any. True when something was
// done and the file is clean again (it must then be read afresh); the
// note's answer waits in RecoveryAskedIndexRebuild.
bool RecoverFromRedoFile(uint8_t state);
// True once after a recovery found a note (the indexes must be rebuilt).
bool RecoveryAskedIndexRebuild();
// True once after a recovery failed once it had found something to apply
// (a write or sync of either file failed): the file is not what was
// committed nor what the opening read of it, and the redo file still holds
// what a later opening applies again.
bool RecoveryLeftFlushesOut();

void ResetRedoFile();

void SetRedoCarryHooks(const RedoCarryHooks& hooks);
const RedoCarryHooks& GetRedoCarryHooks();
// What recovery found carried and could not write back yet; handed over
// once.
std::vector<CarriedFile> TakeKeptCarriedFiles();
void KeepCarriedFile(CarriedFile carried);
