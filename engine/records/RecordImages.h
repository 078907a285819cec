// Reading record blocks from the data file (the 14-byte block header with
// its tag and checksum), holding the image in memory, and unpacking a packed
// image into a record buffer with its sub-records, texts, pictures and
// blobs. The same unpacking serves images from the record cache, from a
// transaction or from a client: the caller sets up the process's record
// image and calls UnpackRecordImage.
//
// Every length, count, offset and sub-record level of an image is checked
// before use; a bad one gives -10502 and no buffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"

struct FieldValue;

inline constexpr int16_t kRecordSizeUnknown = -1;  // the probing read takes over
inline constexpr int16_t kDamagedRecord = -10502;
inline constexpr int16_t kRecordOutsideTable = -10503;
inline constexpr int16_t kUnpackRecordAction = 22;

inline constexpr int32_t kRecordBlockHeaderSize = 14;
inline constexpr int32_t kRecordImagePrefix = 6;  // 16-bit 0, then the data address
inline constexpr int32_t kProbeReadMax = 512;
inline constexpr uint16_t kNativeRecordTag = 0x5555;
inline constexpr int32_t kRecordBlockHeaderTemplate = 50;

// The block header in machine order.
struct RecordBlockHeader {
    uint16_t tag;
    uint16_t checksum;
    uint16_t writeDate;
    int32_t key;  // record number x 256 + table
    int32_t length;
};

// The checksum of a block's image: the XOR of its 16-bit words as the file
// holds them (little-endian when native), an odd last byte left out.
uint16_t RecordImageChecksum(const uint8_t* image, int32_t length, bool native);
// The image's length bytes copied to out, and their RecordImageChecksum,
// taken in the same walk over them: a flush writes every block so. Nothing
// past out + length is written.
uint16_t CopyRecordImageSummed(uint8_t* out, const uint8_t* image, int32_t length, bool native);

// The open data file's two record tags, one for blocks written without a
// checksum; set when the data file opens.
struct RecordTags {
    uint16_t record = 0x4444;
    uint16_t noChecksum = 0x4447;
};
RecordTags& CurrentRecordTags();

// The record image a process is unpacking: its block (the 6-byte prefix,
// then the image), its end and the read position.
struct RecordImageCursor {
    Handle image = 0;
    int32_t end = 0;
    int32_t position = 0;
};
RecordImageCursor& CurrentRecordImage();
// Points the current process at an image block: end is the block's used
// size, the position starts after the prefix.
void SetCurrentRecordImage(Handle image, int32_t end);
void ResetRecordImages();

// The 14 header bytes read in the given order; false without bytes.
bool LoadRecordBlockHeader(const uint8_t* bytes, bool native, RecordBlockHeader* out);

// Reads the record's block at address; size in/out (the stored size known,
// then the image length). The image block (kind 2, prefix then image) or 0;
// *notKept when the record cache did not keep it and the caller disposes it.
Handle ReadRecordImage(Handle definitions, int32_t record, int16_t table, uint32_t address, int32_t* size,
                       bool* notKept);
Handle ReadRecordImageKnownSize(Handle definitions, int32_t record, int16_t table, uint32_t address, int32_t* size,
                                bool* notKept);
Handle ReadRecordImageProbing(Handle definitions, int32_t record, int16_t table, uint32_t address, int32_t* size,
                              bool* notKept);
// A record's image by number: from the record cache, else read at the
// address its table gives (-10503 when it gives none).
Handle FetchRecordImage(Handle definitions, int32_t record, int16_t table, int32_t* size, bool* notKept);

int32_t EstimatePackedRecordSize(Handle definitions);

// Unpacks the current process's record image from its position into a new
// buffer (*out, 0 on failure with the failed flag set); definitions may be 0.
// The record number and table only serve the error reports.
void UnpackRecordImage(Handle definitions, Handle* out, int32_t record, int16_t table);
// The same, with what packing the record gives measured in the unpack's own
// walk: the image's bytes from the position to the end when the image is in
// the layout packing gives for the definitions (PacksAsItStands), else -1,
// for the caller to measure.
void UnpackRecordImage(Handle definitions, Handle* out, int32_t record, int16_t table, int32_t* packedSize);
// The same of an image block from after its prefix to end (its used size), read through a
// cursor of its own: the process's image is left as it stands.
void UnpackImageBlock(Handle definitions, Handle image, int32_t end, Handle* out, int32_t record, int16_t table,
                      int32_t* packedSize);
// Whether an image (after its block's prefix) unpacks to a buffer that holds
// no more than the image: no sub-records, no values outside it, in the layout
// packing gives for the definitions (its whole size the packed size), with
// the unpack's own judgement.
bool UnpacksAsPlainCopy(Handle definitions, std::span<const uint8_t> image);
// The same answer for a table's definitions, their layout judged once while the structure's
// epoch stays (every writer of the definitions moves it): a load standing on its image asks.
bool UnpacksAsPlainCopy(int16_t table, Handle definitions, std::span<const uint8_t> image);

// What a field of a type takes where packing lays it out: its empty data
// size, an alpha's told by its own length word, a sub-table never as it
// stands; outside, its value follows the data area.
struct PackedFieldStep {
    int8_t size = 0;  // kAlphaStep or kRefusedStep for those
    bool outside = false;
};
inline constexpr int8_t kAlphaStep = -1, kRefusedStep = -2;
inline constexpr std::array<PackedFieldStep, 256> MakePackedFieldSteps() {
    std::array<PackedFieldStep, 256> steps{};
    for (int32_t t = 0; t < 256; ++t) {
        const uint8_t type = uint8_t(t);
        steps[size_t(t)].size = int8_t(EmptyFieldDataSize(type));
        steps[size_t(t)].outside =
            type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) || type == uint8_t(FieldType::blob);
    }
    steps[uint8_t(FieldType::alpha)].size = kAlphaStep;
    steps[uint8_t(FieldType::subtable)].size = kRefusedStep;
    return steps;
}
inline constexpr std::array<PackedFieldStep, 256> kPackedFieldSteps = MakePackedFieldSteps();
static_assert(kPackedFieldSteps[uint8_t(FieldType::real)].size == 10 &&
              kPackedFieldSteps[uint8_t(FieldType::blob)].outside);
// Copies count bytes from the record image and advances; false, with the
// data-file error word -10502 and nothing copied, past its end.
bool ReadImageBytes(void* destination, int32_t count);

// --- many records in data-file order, and fields read from their images

// Where a record's block lies, asked once for a whole walk; address 0 when
// a read of its own serves it (the record cache holds it, or the table
// gives no address).
struct StoredRecordPlace {
    int32_t record;
    uint32_t address;
    int32_t size;  // the stored size the address table gives
};
// The records' places, those read on their own first, then in ascending
// data-file order.
std::vector<StoredRecordPlace> PlaceRecordsInFileOrder(int16_t table, std::span<const int32_t> records);
// The same for places whose records are set, in place.
void PlaceRecordsInFileOrder(int16_t table, std::vector<StoredRecordPlace>& places);
// Only the places PlaceRecordsInFileOrder gives an address, in the same order, into places: for a
// walk that takes the records the cache holds, and passes over those without an address, itself.
void PlaceUncachedRecordsInFileOrder(int16_t table, std::span<const int32_t> records,
                                     std::vector<StoredRecordPlace>& places);

// Reads the images of many records of one table in the order of their
// places: a run of records whose blocks follow each other on disk is read
// with one read into a buffer kept for the whole walk, and each block gets
// the checks of a single read and must carry the record's key (a block
// moved since it was placed is not taken for it). A record the batch cannot
// serve (an unknown size, damage, a failed read) is read on its own through
// FetchRecordImage, so its error words and damage marks are the single
// read's; records of the record cache are served from it. The places are
// those PlaceRecordsInFileOrder has just made: it has put the records the
// cache held then on their own, and the reader looks a record up in the
// cache again only once the cache has taken an image since.
class StoredImageReader {
public:
    StoredImageReader(Handle definitions, int16_t table, std::span<const StoredRecordPlace> places);
    ~StoredImageReader();
    StoredImageReader(const StoredImageReader&) = delete;
    StoredImageReader& operator=(const StoredImageReader&) = delete;

    // The next record that could be read, with its image in machine order
    // (valid until the next call); -1 at the end.
    int32_t Next(const uint8_t** image, int32_t* size) {
        // The usual step, inline: the next block of a batch already checked.
        if (single_ == 0 && nextInBatch_ < batch_.size() && batch_[nextInBatch_].size >= 0) {
            const BatchEntry& entry = batch_[nextInBatch_++];
            *image = buffer_.get() + entry.offset + kRecordBlockHeaderSize;
            *size = entry.size;
            return entry.record;
        }
        return NextAfterBatch(image, size);
    }
    // Walks other places with the same buffer (the places outlive the walk).
    void Restart(std::span<const StoredRecordPlace> places);
    // The places given out so far, or passed over: the walk goes on from
    // places[PlacesTaken()].
    size_t PlacesTaken() const { return next_ - (batch_.size() - nextInBatch_); }
    // Reads of the data file made so far, batches and single reads alike.
    int32_t FileReads() const { return fileReads_; }
    // Blocks apart by at most gap bytes join one batch too, the bytes
    // between them read and passed over: records scattered through the
    // file (a tenth of them deleted, say) then cost a read for many, not
    // one each. 0, the start: only blocks that follow each other.
    void JoinAcrossGaps(int32_t gap) { gap_ = std::max(gap, int32_t(0)); }
    // Each batch read after the last in the buffer, so that every image a
    // batch gave out stays where it is until the walk restarts: the walk
    // then stops (Next gives -1, Full tells why) where the next batch would
    // not fit after them, until ReuseBuffer lets it overwrite them.
    void KeepBatchesUntilRestart() { keepBatches_ = true; }
    bool Full() const { return full_; }
    void ReuseBuffer() {
        kept_ = 0;
        full_ = false;
    }
    // Whether an image the walk gave out lies in the buffer (a batch's), not
    // in a single read's block, which the next call gives up.
    bool Holds(const uint8_t* image) const {
        return buffer_ && image >= buffer_.get() && image < buffer_.get() + bufferSize_;
    }

private:
    struct BatchEntry {
        int32_t record;
        int32_t offset;  // in the buffer
        int32_t extent;  // the bytes read for its block
        int32_t size;    // its image's once checked; -1: a read of its own
    };
    int32_t NextAfterBatch(const uint8_t** image, int32_t* size);
    bool StartBatch();
    bool ServeFromBatch(const BatchEntry& entry, const uint8_t** image, int32_t* size);
    bool ReadSingle(int32_t record, const uint8_t** image, int32_t* size);
    void ReleaseSingle();
    void NoteCacheAdditions();
    bool MayHaveBecomeCached() const;

    Handle definitions_;
    int16_t table_;
    std::span<const StoredRecordPlace> places_;
    size_t next_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t bufferSize_ = 0;
    std::vector<BatchEntry> batch_;
    size_t nextInBatch_ = 0;
    bool batchRead_ = false;
    // The cache's additions when the places were made: while they stay the
    // same, no record of the places has become cached since.
    uint32_t cacheAdditions_ = 0;
    bool additionsCounted_ = false;
    Handle single_ = 0;
    bool singleNotKept_ = false;
    int32_t fileReads_ = 0;
    int32_t gap_ = 0;
    bool keepBatches_ = false;
    int32_t kept_ = 0;  // the buffer's bytes the batches since the start hold, when kept
    bool full_ = false;
    CachedLeafHint hint_;  // for the records' look-ups in the record cache
};

// True when the unpack would accept the image (machine order) and its
// fields can be read from it directly: every entry within the data area,
// the outside values within the image, no sub-records.
bool IsPlainStoredImage(const uint8_t* image, int32_t size);
// A field's value from a plain image, as a record buffer unpacked from it
// would give it, when the image holds the field in the type asked for and
// that type lies in the data area (alpha, real, date, boolean, integer,
// long integer, time, 8-byte integer); only that type's member of out is
// written. A field the image does not hold (added later) is the empty value.
// False when the value needs the record unpacked (another held type, a
// value held outside the data area).
bool ReadStoredFieldValue(const uint8_t* image, int32_t size, int32_t field, uint8_t type, FieldValue* out);

// A plain image's header read once (IsPlainStoredImage's checks passed),
// so that many fields are read from it without checking it again.
struct PlainStoredImage {
    const uint8_t* image = nullptr;
    const uint8_t* data = nullptr;  // the data area
    int16_t count = 0;
    int16_t fixed = 0;
};
// False when the image is not plain.
bool OpenPlainStoredImage(const uint8_t* image, int32_t size, PlainStoredImage* out);
// OpenPlainStoredImage for many images, most of a few layouts: the header
// (but for its data size) and the entries of the last plain image met of
// each data size are kept, and an image with the same ones needs only its
// data size and its alpha lengths checked (one with outside values gets
// every check). An alpha's length moves the fields after it, and changes
// the data size with them: images of many lengths keep a layout each.
class PlainImageOpener {
public:
    bool Open(const uint8_t* image, int32_t size, PlainStoredImage* out) {
        // The usual image, of a layout kept, inline.
        if (image == nullptr || size < kImageHeaderSize) return OpenAndKeep(image, size, out);
        int16_t fixed;
        std::memcpy(&fixed, image + 2, 2);
        Kept& kept = KeptFor(fixed);
        const size_t known = kept.layout.size();
        if (known == 0 || size < int32_t(known) || !SameLayout(kept, image)) return OpenAndKeep(image, size, out);
        if (fixed < kept.neededFixed || int32_t(known) + fixed > size) return OpenAndKeep(image, size, out);
        const uint8_t* data = image + known;
        for (const int16_t offset : kept.alphaOffsets)
            if (offset + 1 + data[offset] > fixed) return false;
        out->image = image;
        out->data = data;
        std::memcpy(&out->count, image + 4, 2);
        out->fixed = fixed;
        return true;
    }

private:
    struct Kept {
        std::vector<uint8_t> layout;  // header and entries
        std::vector<int16_t> alphaOffsets;
        int32_t neededFixed = 0;  // the data size every entry's field needs
    };
    static constexpr size_t kKeptLayouts = 64;
    Kept& KeptFor(int16_t fixed) { return kept_[size_t(uint16_t(fixed)) % kKeptLayouts]; }
    bool OpenAndKeep(const uint8_t* image, int32_t size, PlainStoredImage* out);
    // The image's marker, count, flags and entries are the kept ones (the
    // entries whole words of four bytes: words of eight, then maybe one).
    static bool SameLayout(const Kept& kept, const uint8_t* image) {
        const size_t n = kept.layout.size();
        const uint8_t* bytes = kept.layout.data();
        if (std::memcmp(image, bytes, 2) != 0 || std::memcmp(image + 4, bytes + 4, 4) != 0) return false;
        size_t i = 8;
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, image + i, 8);
            std::memcpy(&y, bytes + i, 8);
            if (x != y) return false;
        }
        if (i == n) return true;
        // The one word of four left, compared as one.
        if (n - i == 4) return mac::LoadLE32(image + i) == mac::LoadLE32(bytes + i);
        return std::memcmp(image + i, bytes + i, n - i) == 0;
    }

    std::array<Kept, kKeptLayouts> kept_;
};
// Extended80ToDouble inline for the usual real, one whose double is
// normal (the rest: the general conversion).
inline void ReadNormalExtended(const uint8_t* ext, double* out) {
    constexpr int32_t kExtendedBias = 16383, kDoubleBias = 1023;
    const uint16_t head = mac::LoadBE16(ext);
    const uint64_t significand = mac::LoadBE64(ext + 2);
    const int32_t unbiased = (head & 0x7FFF) - kExtendedBias;
    if ((significand >> 63) == 0 || unbiased > kDoubleBias || unbiased < 1 - kDoubleBias) {
        Extended80ToDouble(ext, out);
        return;
    }
    // Rounded to nearest, ties to even; a carry lands in the exponent.
    uint64_t kept = significand >> 11;
    const uint64_t rest = significand & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1))) ++kept;
    const uint64_t bits = (uint64_t(head >> 15) << 63) + (uint64_t(unbiased + kDoubleBias - 1) << 52) + kept;
    std::memcpy(out, &bits, 8);
}
// ReadStoredFieldValue's answer for an image OpenPlainStoredImage took.
bool ReadPlainFieldValue(const PlainStoredImage& plain, int32_t field, uint8_t type, FieldValue* out);
// The alpha field's characters as a plain image holds them, where they lie
// (empty for a field the image does not hold); false as ReadPlainFieldValue.
inline bool ReadPlainAlpha(const PlainStoredImage& plain, int32_t field, std::string_view* out) {
    if (field < 1) return false;
    *out = {};
    if (field > plain.count) return true;
    const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
    if (entry[0] != uint8_t(FieldType::alpha)) return false;
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    const uint8_t* at = plain.data + offset;
    *out = {reinterpret_cast<const char*>(at + 1), size_t(std::min<int32_t>(at[0], kMaxAlphaValueLength))};
    return true;
}
// A whole number field's value (integer, long integer or 8-byte integer)
// as a plain image holds it, 0 for a field it does not hold; false as
// ReadPlainFieldValue, and for a field of another type.
inline bool ReadPlainWhole(const PlainStoredImage& plain, int32_t field, uint8_t type, int64_t* out) {
    const int32_t width = type == uint8_t(FieldType::integer)       ? 2
                          : type == uint8_t(FieldType::longInteger) ? 4
                          : type == uint8_t(FieldType::number8)     ? 8
                                                                     : 0;
    if (field < 1 || width == 0) return false;
    *out = 0;
    if (field > plain.count) return true;
    const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
    if (entry[0] != type) return false;
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    const uint8_t* at = plain.data + offset;
    if (width == 2) {
        int16_t v;
        std::memcpy(&v, at, 2);
        *out = v;
    } else if (width == 4) {
        int32_t v;
        std::memcpy(&v, at, 4);
        *out = v;
    } else {
        std::memcpy(out, at, 8);
    }
    return true;
}
// The same for a real field, inline for the scans that test every record.
inline bool ReadPlainReal(const PlainStoredImage& plain, int32_t field, double* out) {
    if (field < 1) return false;
    if (field > plain.count) {
        *out = 0;
        return true;
    }
    const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
    if (entry[0] != uint8_t(FieldType::real)) return false;
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    ReadNormalExtended(plain.data + offset, out);
    return true;
}
