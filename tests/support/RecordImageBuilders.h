// Builders for the record tests: table definitions in a handle, packed record
// images in either byte order, and a record block (header, tag, checksum).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"

namespace record_test {

using ImageBytes = std::vector<uint8_t>;

struct DefinedField {
    FieldType type;
    int16_t dataOffset;
    Handle subtable = 0;
};

// A TableDefinition with its field records.
inline Handle MakeDefinitions(const std::vector<DefinedField>& fields, int16_t emptySize, int16_t table = 1) {
    const Handle h = mac::NewHandleClear(TableDefinitionSize(int32_t(fields.size())));
    TableDefinition t{};
    t.fieldCount = int16_t(fields.size());
    t.tableNumber = table;
    t.emptyRecordSize = emptySize;
    for (const DefinedField& f : fields) {
        if (IsOutsideDataType(uint8_t(f.type))) t.hasOutsideData = 1;
        if (f.type == FieldType::subtable) t.hasSubtables = 1;
    }
    std::memcpy(mac::HandleData(h), &t, sizeof t);
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldDefinition d{};
        d.type = uint8_t(fields[i].type);
        d.dataOffset = fields[i].dataOffset;
        if (fields[i].type == FieldType::subtable) SetSubtableDefinitions(d, fields[i].subtable);
        std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(int32_t(i) + 1), &d, sizeof d);
    }
    return h;
}

// One packed image, written in the order asked for.
class ImageWriter {
public:
    explicit ImageWriter(bool bigEndian) : fBig(bigEndian) {}

    void Field(FieldType type, uint8_t presence, int16_t offset) { fEntries.push_back({type, presence, offset}); }
    void Data(const ImageBytes& fixed) { fData = fixed; }
    void Sub(const ImageBytes& images) { fSubs.insert(fSubs.end(), images.begin(), images.end()); }
    void EndSubList() { fSubs.push_back(0), fSubs.push_back(0); }
    void External(const std::string& bytes) {
        uint8_t n[4];
        mac::Store32(n, uint32_t(bytes.size()), fBig);
        fExternal.insert(fExternal.end(), n, n + 4);
        fExternal.insert(fExternal.end(), bytes.begin(), bytes.end());
    }
    void Counts(int16_t fieldCount) { fCountOverride = fieldCount; }

    ImageBytes Bytes(uint8_t hasOutside, uint8_t hasSub) const {
        ImageBytes out(8, 0);
        mac::Store16(out.data(), 1, fBig);
        mac::Store16(out.data() + 2, uint16_t(fData.size()), fBig);
        mac::Store16(out.data() + 4, uint16_t(fCountOverride >= 0 ? fCountOverride : int16_t(fEntries.size())), fBig);
        out[6] = hasOutside;
        out[7] = hasSub;
        for (const Entry& e : fEntries) {
            uint8_t b[4] = {uint8_t(e.type), e.presence, 0, 0};
            mac::Store16(b + 2, uint16_t(e.offset), fBig);
            out.insert(out.end(), b, b + 4);
        }
        out.insert(out.end(), fData.begin(), fData.end());
        out.insert(out.end(), fSubs.begin(), fSubs.end());
        out.insert(out.end(), fExternal.begin(), fExternal.end());
        return out;
    }

    bool Big() const { return fBig; }

private:
    struct Entry {
        FieldType type;
        uint8_t presence;
        int16_t offset;
    };
    bool fBig;
    std::vector<Entry> fEntries;
    ImageBytes fData;
    ImageBytes fSubs;
    ImageBytes fExternal;
    int16_t fCountOverride = -1;
};

// Writers of values into a fixed area in an order.
inline void Put16(ImageBytes& d, int32_t at, int16_t v, bool big) { mac::Store16(d.data() + at, uint16_t(v), big); }
inline void Put32(ImageBytes& d, int32_t at, int32_t v, bool big) { mac::Store32(d.data() + at, uint32_t(v), big); }
inline void PutAlpha(ImageBytes& d, int32_t at, const std::string& s) {
    d[size_t(at)] = uint8_t(s.size());
    std::memcpy(d.data() + at + 1, s.data(), s.size());
}
inline void PutReal(ImageBytes& d, int32_t at, double v) { DoubleToExtended80(&v, d.data() + at); }

inline uint16_t ChecksumOf(const ImageBytes& image, bool big) {
    uint16_t sum = 0;
    for (size_t i = 0; i + 2 <= image.size(); i += 2) sum ^= mac::Load16(image.data() + i, big);
    return sum;
}

// The 14-byte header and the image: tag 0x5555 in machine order, else the
// record tag in big-endian order.
inline ImageBytes MakeBlock(const ImageBytes& image, bool big, int32_t key = 0x0101) {
    ImageBytes out(kRecordBlockHeaderSize, 0);
    mac::Store16(out.data(), big ? CurrentRecordTags().record : kNativeRecordTag, big);
    mac::Store16(out.data() + 2, ChecksumOf(image, big), big);
    mac::Store16(out.data() + 4, 0, big);
    mac::Store32(out.data() + 6, uint32_t(key), big);
    mac::Store32(out.data() + 10, uint32_t(image.size()), big);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// An image block set up as the current record image.
inline Handle UseImage(const ImageBytes& image) {
    const Handle h = mac::NewHandleClear(int32_t(image.size()) + kRecordImagePrefix);
    if (!image.empty()) std::memcpy(mac::HandleData(h) + kRecordImagePrefix, image.data(), image.size());
    SetCurrentRecordImage(h, int32_t(image.size()) + kRecordImagePrefix);
    return h;
}

}  // namespace record_test
