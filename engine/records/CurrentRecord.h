// The current record of a table in the current process: loading a record
// (locked, or read-only while another process holds it), starting a new
// one, keeping it while only the relations run, and releasing it. The
// outcome of a load is read from the failed flag, the last load error and
// the table's entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "platform/toolbox/Memory.h"

struct TableSelectionEntry;

inline constexpr int16_t kNoLoadAccess = -9991;
inline constexpr int16_t kRecordMissing = -39;
inline constexpr int16_t kTriggerAction = 22;
inline constexpr uint32_t kRetryTicks = 10;

struct LoadRecordOptions {
    uint8_t visitedTables[32] = {};  // counted from the end of the block
    uint8_t reportAccess = 1;
    uint8_t bumpChangeCounter = 1;
    int16_t alternateField = 0;
    Handle alternateDefinitions = 0;
    Handle alternateBuffer = 0;
};

void LoadRecordAsCurrent(int32_t record, int16_t table, bool relateOne, bool relateMany, Handle alternateDefinitions,
                         Handle alternateBuffer, int16_t alternateField);
void MakeRecordCurrent(int32_t record, int16_t table, bool relateOne, bool relateMany, LoadRecordOptions& options);
// LoadRecordAsCurrent of no alternate field with the table's entry at hand (TableEntryOf's).
void LoadEntryRecordAsCurrent(TableSelectionEntry& e, int32_t record, int16_t table, bool relateOne,
                              bool relateMany);
// A new record made current with the buffer given (which it then owns),
// as loading a new record would make an empty one; false, the buffer
// disposed, when the table has no entry.
bool AdoptNewCurrentRecord(int16_t table, Handle buffer);
void FetchRecordBuffer(Handle definitions, Handle* buffer, int32_t record, int16_t table, bool trigger);
void ReadAndUnpackRecord(Handle definitions, int32_t record, uint32_t address, int32_t size, bool trigger,
                         int16_t table, Handle* buffer);
// A negative table keeps the record's lock.
void UnloadCurrentRecord(int16_t table);
// UnloadCurrentRecord of a table of 1 and up with its entry at hand (TableEntryOf's).
void UnloadEntryCurrentRecord(TableSelectionEntry& e, int16_t table);
// The buffer of the table's current record made where the record stands on
// its cached image (see RecordBufferSlot): before its lock goes while it
// stays current, when another process may change it.
void MakeCurrentRecordBuffer(int16_t table);
// Every sub-table field of the table's record has no current sub-record.
void ResetSubRecordStates(int16_t table);

// A record read in place from its cached image, by a reader that needs
// nothing of a load but the values of fields the image holds.
struct RecordInPlace {
    PlainStoredImage plain;
    int32_t storedAddress = 0;
    int32_t storedSize = 0;
    // The table's definitions, for the reads of its fields: kept by a walk
    // over its records while no slice opens.
    Handle definitions = 0;
};
// True, with the image opened, when the record's cached image is plain, in
// the table's own layout, and its load would do no more than unpack it and
// take a lock no one holds: no transaction, no record of the table loaded,
// no process (this one too) locking the record. Ruling out the load trigger
// and the automatic relations is the caller's. The image stays valid while
// no block is made or freed.
bool OpenRecordInPlace(int16_t table, int32_t record, RecordInPlace* out);
// OpenRecordInPlace with an image at hand that packs as it stands for the
// table (a replayed change's): a record's image with the same header and
// entries is in the table's own layout when each alpha's length fills the
// same bytes and its outside values end it; any other gets every check.
bool OpenRecordInPlaceLike(int16_t table, int32_t record, std::span<const uint8_t> model, RecordInPlace* out);
// Whether an image is in the layout of model, an image that packs as it
// stands for its table: the same header and entries, each alpha's length
// filling the same bytes, its outside values whole and ending it.
bool LaidOutLike(std::span<const uint8_t> image, std::span<const uint8_t> model);
// A model for LaidOutLike looked at once, for a run of images compared with
// it: once an image's header and entries are the model's, the entries the
// check walks are the model's alphas and its values outside the record.
struct KeptImageLayout {
    std::vector<uint8_t> model;
    std::vector<int16_t> alphaAt;  // each alpha's offset in the data area
    int32_t outsideValues = 0;     // the values the image ends with
};
void KeepImageLayout(KeptImageLayout* kept, std::span<const uint8_t> model);
// LaidOutLike(image, kept->model), the same answer.
bool LaidOutLike(std::span<const uint8_t> image, const KeptImageLayout& kept);
// OpenRecordInPlace for the records of one table in turn: an image in the
// layout of the last one opened (marker, count, flags and entries, no
// outside values) needs only its size and its alpha lengths checked.
class RecordInPlaceOpener {
public:
    bool Open(int16_t table, int32_t record, RecordInPlace* out);
    // The same with the table's entry at hand.
    bool Open(const TableSelectionEntry& e, int16_t table, int32_t record, RecordInPlace* out);
    // The same for a record whose lock the caller has just taken.
    bool OpenLocked(const TableSelectionEntry& e, int16_t table, int32_t record, RecordInPlace* out);
    // OpenLocked of a record the cache does not hold, from its stored image
    // (machine order) read from the file at address: the caller vouches that
    // nothing has changed the record since. The image must stay put while open.
    bool OpenLockedStored(const TableSelectionEntry& e, int16_t table, int32_t record, const uint8_t* image,
                          int32_t size, uint32_t address, RecordInPlace* out);
    // OpenLocked of a record whose cached image the caller has just found
    // (in the opener's kept layout the opener's own look-up), outside a
    // transaction.
    bool OpenLockedCopy(const TableSelectionEntry& e, int16_t table, int32_t record, Handle copy,
                        RecordInPlace* out);
    // The image of a record whose cached image the caller has just found, where it lies, when it
    // is in the opener's kept layout within the table's slots: what OpenLockedCopy would open,
    // nothing else looked at.
    bool LookAtCopy(int16_t table, int32_t record, Handle copy, RecordInPlace* out);
    // The same for a stored image read ahead, as OpenLockedStored would open it.
    bool LookAtStored(int16_t table, int32_t record, const uint8_t* image, int32_t size, RecordInPlace* out);
    // Whether the opener keeps a layout of the table's images.
    bool KeepsLayoutOf(int16_t table) const { return table == table_ && !layout_.empty(); }
    // Between two opens nothing but reads in place is taken to run, so the
    // table's record count and a range's lock page are read once; a caller
    // that lets anything else run between them (a load, code) says so first.
    void Interrupted() {
        slots_ = -1;
        lockPage_ = -1;
    }

private:
    bool OpenWithOwner(const TableSelectionEntry& e, int16_t table, int32_t record, bool lockedByCaller,
                       RecordInPlace* out);
    bool OpenFoundCopy(int16_t table, int32_t record, Handle copy, bool lockedByCaller, RecordInPlace* out);
    bool OpenInKeptLayout(const uint8_t* image, int32_t size, RecordInPlace* out) const;
    bool OpenInShiftedLayout(const uint8_t* image, int32_t size, RecordInPlace* out) const;
    void KeepLayout(int16_t table, const uint8_t* image);
    int16_t LockOwner(int16_t table, int32_t record);
    // An image that passed OpenInShiftedLayout's walk, kept by its data size: another with the
    // same header and entries whose alphas take the same bytes passes it too, and is told by a
    // masked compare of a few words and a look at its alphas' lengths.
    static constexpr size_t kSeenWords = 4;
    static constexpr size_t kSeenAlphas = 4;
    static constexpr size_t kShiftedSeen = 64;
    struct ShiftedSeen {
        std::array<uint64_t, kSeenWords> bytes{};  // the header and entries as loaded, the rest 0
        std::array<uint64_t, kSeenWords> mask{};   // ones over the header and entries
        std::array<int16_t, kSeenAlphas> alphaAt{};  // each alpha's offset in the data area
        std::array<uint8_t, kSeenAlphas> taken{};    // the data bytes each alpha's value takes
        int16_t known = 0;  // the header's and entries' bytes; 0: none kept
        uint8_t alphas = 0;
    };
    bool OpenAsShiftedSeen(const uint8_t* image, int32_t size, RecordInPlace* out) const;
    void KeepShiftedSeen(const uint8_t* image, int16_t fixed) const;
    void ForgetShiftedSeen();

    struct Alpha {
        int16_t offset;
        int16_t span;  // the data bytes its value takes; 0 for the last field
    };
    int16_t table_ = 0;
    std::vector<uint8_t> layout_;
    std::vector<Alpha> alphas_;
    int16_t fixed_ = 0;  // the data size when the last field is no alpha
    // Each entry's first word (type, flags and offset) less the start of its run, a run of
    // fields being ended by an alpha: an image's entries are the kept ones moved by its alphas.
    std::vector<uint32_t> words_;
    int32_t tail_ = 0;  // the data the fields after the last alpha take
    int32_t slots_ = -1;  // the table's slot count, -1: to be read
    CachedLeafHint leaf_;
    int32_t lockPage_ = -1;  // the lock page held in lockEntries_, -1: none read
    Handle lockEntries_ = 0;
    // Filled by the checks, whose answers it does not change.
    mutable std::array<ShiftedSeen, kShiftedSeen> shiftedSeen_{};
};
// Records of one table tested in turn, each as if loaded as its current
// record (its caller has made sure that such a load runs no trigger, makes
// no relation and is allowed the user), from its cached image where it can
// be read in place: each takes the lock its load would take and leaves the
// entry's counts and the load's words as its load would, and the one before
// it goes as its unload would. The last one is loaded when the walk ends, so
// that what stands after it is what loading each would have left.
class RecordsInPlaceAsCurrent {
public:
    explicit RecordsInPlaceAsCurrent(int16_t table) : table_(table) {}
    ~RecordsInPlaceAsCurrent() { Finish(); }
    RecordsInPlaceAsCurrent(const RecordsInPlaceAsCurrent&) = delete;
    RecordsInPlaceAsCurrent& operator=(const RecordsInPlaceAsCurrent&) = delete;
    // The record standing as current given up (the one in place, or one
    // loaded), then the record read in place, its number fields read
    // through the table's entry until Close; false where only a load makes
    // it current (the one in place given up, one loaded left to the load).
    bool Open(int32_t record);
    // Open of a record the cache does not hold, from its stored image read
    // ahead from the file at address (see OpenLockedStored): false where
    // only a load makes it current.
    bool OpenStored(int32_t record, const uint8_t* image, int32_t size, uint32_t address);
    void Close();
    // The image of a record the cache holds, as its Open would open it while the one standing
    // stands locked, read where it lies with nothing taken, counted or left: the standing record
    // stays. For a caller that lets nothing else run (no yield that gives way, no code) before the
    // next Open, OpenStored or Release, which then leave what opening each record looked at in
    // turn would have left, once Passed has counted each. The image stays valid while no block
    // is made or freed.
    bool Look(int32_t record, const PlainStoredImage** image);
    // The same for a record the cache does not hold, from its stored image as OpenStored would
    // open it.
    bool LookStored(int32_t record, const uint8_t* image, int32_t size, const PlainStoredImage** plain);
    // A record looked at, counted as its opening and its release count.
    void Passed() { passed_ += 2; }
    // The image of the record open in place (between Open and Close).
    const PlainStoredImage& Image() const { return read_.plain; }
    // The record standing in place given up, before a load.
    void Release();
    // The one standing in place loaded as the table's current record.
    void Finish();

private:
    // The standing record's lock moved to record in its lock page, and record's cached image;
    // uncached: found not held by the cache (the lock given back).
    bool MovedLockFound(int32_t record, Handle* copy, bool* uncached);
    // What the load leaves once the record is open in read_.
    void StandOpened(TableSelectionEntry& e, int32_t record, bool locked);

    int16_t table_;
    RecordInPlaceOpener opener_;
    CachedLeafHint cachedLeaf_;  // for the look whether a record is cached at all
    RecordInPlace read_;
    // The slices opened when read_.definitions was looked up: another
    // process may change the structure only while one opens.
    uint64_t definitionsSlices_ = 0;
    // The slices opened at the last opening that read the slot count afresh.
    uint64_t openedSlices_ = 0;
    int32_t standing_ = kNoRecordInPlace;
    bool locked_ = false;
    // The changes the records looked at and passed count, not yet in the entry's count.
    uint32_t passed_ = 0;
    RecordInPlace looked_;
    // Whether a record may be looked at as Look has it.
    bool MayLook(int32_t record);
    // Whether MayLook allowed the last look, with nothing but looks since.
    bool looking_ = false;
    // The passed records' changes given to the entry's count, before anything but a look.
    void CountPassed();
    static constexpr int32_t kNoRecordInPlace = -1;
};

// The table's entry and the load's error words as a load of that record
// and its unload would leave them.
void LeaveRecordReadInPlace(int16_t table, const RecordInPlace& read);
void LeaveRecordReadInPlace(TableSelectionEntry& e, int16_t table, const RecordInPlace& read);

// The last load error word (a copy of the database error word), the failed
// flag, and the reads that succeeded on their second attempt.
int16_t LastLoadError();
bool LoadFailed();
uint32_t SecondAttemptReads();
void ResetCurrentRecords();
