// Storing records: new records get their numbers (from the table's chain of
// deleted numbers, else the next number), the current record of a table is
// packed into its stored image and handed to the record cache marked to be
// written, with its address-table entry and its index keys; unique values
// and free room are checked first. A packed image can also be stored as a
// new record of its own (arrays creating records).
//
// The index keys, the unique checks, the triggers, the table's access
// groups, the list of records being created and the log live above this
// folder and come through RecordStoreHooks; the defaults store without
// indexes, accept every trigger, let everybody in and keep no log. A store
// holds off the flush while it changes the cache, the space and the keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/toolbox/Memory.h"

struct TableRuntimeEntry;

// Report kinds and codes of the store.
inline constexpr int16_t kStoreReportKind = 23;
inline constexpr int16_t kNewRecordReportKind = 25;
inline constexpr int16_t kCreateGroupReportKind = 64;
inline constexpr int16_t kSaveGroupReportKind = 67;
inline constexpr int16_t kNoRoomCode = 9999;
inline constexpr int16_t kDuplicateValueCode = -9998;
inline constexpr int16_t kNoTableAccessCode = -9991;
inline constexpr int16_t kTableFullCode = -9997;
inline constexpr int16_t kTriggerRefusedCode = -9938;
inline constexpr int16_t kReadOnlySaveCode = -9986;
inline constexpr int16_t kDeletedMeanwhileCode = -39;
// Next record numbers stop below this (numbers run from 0 to 16,777,214).
inline constexpr int32_t kRecordNumberLimit = 16777215;
inline constexpr int32_t kPackBufferStart = 6;  // after the cache header
// Log entry kinds: a modified record saved, a new record saved.
inline constexpr int16_t kLogStoreKind = 3;
inline constexpr int16_t kLogImageKind = 1;
inline constexpr int16_t kSaveNewEvent = 1;
inline constexpr int16_t kSaveExistingEvent = 2;
inline constexpr int32_t kRoomPerIndexedField = 4000;
inline constexpr int64_t kVolumeMargin = 100000;

// The index side's answer of a save's index work. A hook said to have
// nothing to do would walk the definitions only as far as their size query:
// a store asks none such and makes that query in its place.
struct SaveIndexWork {
    // The indexed fields the save meets, as countIndexedFields counts them;
    // 0: replaceIndexKeys and checkUniqueValues have nothing to do. Negative:
    // not known, both are asked.
    int16_t indexedFields = -1;
    // False: checkUniqueValues has nothing to do (no field to check).
    bool uniqueFields = true;
};

struct RecordStoreHooks {
    // The index side: false after a duplicate value was reported (or the
    // index could not be entered).
    bool (*checkUniqueValues)(int16_t table, Handle definitions, Handle buffer, int32_t record) = nullptr;
    // Replaces the keys of the changed indexed fields; stored is the record
    // as it was stored (0 for a new record). False on an index error.
    bool (*replaceIndexKeys)(int16_t table, Handle definitions, Handle buffer, Handle stored, int32_t record) = nullptr;
    // The index side's last error, which a failed replace reports (default:
    // none, reported as a damaged page).
    int16_t (*indexError)() = nullptr;
    // The keys of a packed image (no cache header) stored as a new record.
    bool (*addImageIndexKeys)(int16_t table, int32_t record, std::span<const uint8_t> image) = nullptr;
    int16_t (*countIndexedFields)(int16_t table) = nullptr;
    // What a save of the table under these definitions has to do in its
    // indexes, when the three hooks above are the ones the answer is about
    // (default: not known, every hook is asked).
    SaveIndexWork (*saveIndexWork)(int16_t table, Handle definitions) = nullptr;
    // The save trigger (0 accepted, else the refusal's code; event 1 new,
    // 2 existing) and the table's save and create groups (group indexes).
    int16_t (*saveTrigger)(int16_t table, int16_t event) = nullptr;
    int16_t (*saveGroup)(int16_t table) = nullptr;
    int16_t (*createGroup)(int16_t table) = nullptr;
    // The table's list of records being created (default: kept on the
    // table's runtime entry). entry: that runtime entry, as the caller has
    // just looked it up with nothing since that could move it; null, the
    // hook looks it up.
    bool (*addPending)(int16_t table, int32_t record, TableRuntimeEntry* entry) = nullptr;
    bool (*isPending)(int16_t table, int32_t record) = nullptr;
    void (*removePending)(int16_t table, int32_t record) = nullptr;
    // isPending's answer, removePending done where it is true (default:
    // those two hooks, one after the other). entry as for addPending.
    bool (*takePending)(int16_t table, int32_t record, TableRuntimeEntry* entry) = nullptr;
    // The log file: enabled, its volume's free bytes, an entry appended
    // (address: the record block the cache writes the same image into, 0
    // for none).
    bool (*logEnabled)() = nullptr;
    int64_t (*logVolumeFreeBytes)() = nullptr;
    void (*writeLogEntry)(int16_t kind, int16_t table, int32_t record, std::span<const uint8_t> image,
                          uint32_t address) = nullptr;
    // Free bytes of a 1-based segment's volume (negative: unknown).
    int64_t (*segmentVolumeFreeBytes)(int32_t segment) = nullptr;
    // The cache manager's write delay (default: the running flush's
    // throttle), and the data file busy (a backup).
    void (*writeDelay)() = nullptr;
    bool (*dataFileBusy)() = nullptr;
    // A store inside the running process's transaction failed after it
    // began to change the transaction's records or keys (missing: nothing).
    void (*transactionStoreFailed)() = nullptr;
};
// Null members take their defaults.
void SetRecordStoreHooks(const RecordStoreHooks& hooks);
const RecordStoreHooks& GetRecordStoreHooks();
// What this library has in an entry nothing took.
const RecordStoreHooks& DefaultRecordStoreHooks();

// The store's error flag and the code it reported last, the running
// process's own (a store ends with a yield, before its caller reads them).
bool StoreFailed();
int16_t LastStoreError();
void ClearStoreError();

// --- numbers
int32_t AllocateRecordNumber(int16_t table, int32_t wanted);
int32_t TakeDeletedRecordNumber(int16_t table, int32_t wanted);
void UnlinkReservedRecordNumber(int16_t table, int32_t record);
// The table's list of records being created (numbers reserved and not yet
// stored), in the order they were reserved; empty when the list is kept
// above this folder.
std::vector<int32_t> ReservedRecordNumbers(int16_t table);

// --- images
// The packed image of a buffer (no cache header), its sub-table fields
// made to agree with the definitions; the buffer's change marks of keyed
// fields are left to the caller.
bool PackRecordImage(Handle definitions, Handle buffer, std::vector<uint8_t>* out);
// Its size, without packing.
int32_t PackedRecordImageSize(Handle definitions, Handle buffer);
// The data file's block of an image: the 14-byte header (native tag,
// XOR checksum, write date, record x 256 + table, length), then the image.
std::vector<uint8_t> RecordBlockOf(int32_t record, int16_t table, std::span<const uint8_t> image);
// Fields marked changed in buffer that differ from previous (both marked),
// marks cleared where they agree.
void MarkChangedFields(Handle definitions, Handle buffer, Handle previous);
// Room for size bytes in the segments and the log's volume (negative: the
// log's room only for |size|).
bool HasRoomToWrite(int16_t table, int32_t size);

// --- storing the current record of a table
void StoreNewRecord(int16_t table, int32_t wanted);
void StoreModifiedRecord(int16_t table);
// The save entry: numbers a new record, stores it or the changes; the
// related "one" records along automatic relations when cascade is set.
void SaveCurrentRecord(int16_t table, bool cascade);

// The packed image a caller already holds for the record buffer it is
// about to store (a replayed log entry's): while the scope lives, the next
// store of that buffer writes these bytes instead of packing the buffer.
// Only an image that PacksAsItStands for the definitions qualifies: the
// buffer unpacked from it holds its values unconverted, so the record read
// back is the one whose keys the store writes. The bytes must outlive it.
class GivenStoreImage {
public:
    GivenStoreImage(Handle buffer, std::span<const uint8_t> image);
    ~GivenStoreImage();
    GivenStoreImage(const GivenStoreImage&) = delete;
    GivenStoreImage& operator=(const GivenStoreImage&) = delete;
};
// The record's values as stored, which the caller unpacked already (a
// replayed change loads the record before it replaces its values): while
// the scope lives, the next store of that record takes them as the old
// values its change marks and index keys come from, instead of unpacking the
// stored image again, and disposes of them. Given only where loading gives
// the stored values unchanged and the store reads the same image: no load or
// save trigger, no transaction (RecordLoadsAsStored); taken only while the
// record cache has had no addition since the load (RecordCacheAdditions()
// then), so a store of the record meanwhile makes the store read it again.
// The scope disposes of values no store took.
class GivenStoredValues {
public:
    GivenStoredValues(int16_t table, int32_t record, Handle definitions, Handle values, uint32_t additionsWhenLoaded);
    ~GivenStoredValues();
    GivenStoredValues(const GivenStoredValues&) = delete;
    GivenStoredValues& operator=(const GivenStoredValues&) = delete;

private:
    Handle fDefinitions;
    Handle fValues;
    bool fGiven = false;
};
// A record of the table loaded now holds its stored values as they are: no
// load or save trigger can change them and no transaction holds images of
// its own.
bool RecordLoadsAsStored(Handle definitions);

// True when the image is in the layout packing gives for the definitions:
// their field count and types, the fields' data where packing puts it, no
// sub-tables, the outside values whole.
bool PacksAsItStands(Handle definitions, std::span<const uint8_t> image);

// A replayed image stored with none of the record's buffers: where the
// table has no trigger, no index and no sub-table and no transaction is
// open, a store of a record whose image is in the table's own layout does
// nothing with its values but write that image, so the image alone is
// written, with the numbers, space, cache entry and log entry the store
// through a buffer gives. kNotTaken (nothing changed) when, once the store
// holds the database, that no longer stands: the caller stores through the
// record's buffer. The bytes must outlive the call.
enum class ImageStoreOutcome : uint8_t { kNotTaken, kStored, kFailed };
struct ImageStoreResult {
    ImageStoreOutcome outcome = ImageStoreOutcome::kNotTaken;
    int32_t record = -1;
    int32_t address = 0;
    int32_t size = 0;  // the image's
};
bool StoresImagesAlone(int16_t table, Handle definitions);
// StoresImagesAlone for the table and PacksAsItStands for the image (not
// empty), the definitions' header read once.
bool StoresImageAlone(int16_t table, Handle definitions, std::span<const uint8_t> image);
// The image as the new record wanted (or any free number for -1), as
// StoreNewRecord numbers and stores one. checkedAt: SlicesOpened when the
// caller found StoresImagesAlone true; asked again only if a wait let
// another process run since.
ImageStoreResult StoreImageAsNewRecord(int16_t table, int32_t wanted, std::span<const uint8_t> image,
                                       uint64_t checkedAt);
// The image over the stored record, as StoreModifiedRecord stores one.
ImageStoreResult StoreImageOverRecord(int16_t table, int32_t record, std::span<const uint8_t> image,
                                      uint64_t checkedAt);

// A packed image (no cache header) stored as a new record of the table,
// with its index keys when asked: its number, or -1.
int32_t StoreRecordImageAsNew(int16_t table, std::span<const uint8_t> image, bool withIndexes);

void ResetRecordStore();
