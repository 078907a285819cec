// The record and selection requests as a client builds and reads them:
// records loaded in their packed form behind the locked flag, saved from it,
// created and changed by field value lists, deleted, locked and unlocked;
// the client's selections read and written by position, resized, turned
// into bit tables and back; the fields of the current record and of its
// related records, each at its offset in the answer.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientRequests.h"

namespace test_client {

inline constexpr int16_t kLoadRecordCode = 2;
inline constexpr int16_t kLoadRecordAsSelectionCode = 3;
inline constexpr int16_t kSaveRecordCode = 4;
inline constexpr int16_t kRecordAtPositionCode = 5;
inline constexpr int16_t kPutRecordAtPositionCode = 6;
inline constexpr int16_t kSetSelectionSizeCode = 7;
inline constexpr int16_t kDeleteRecordCode = 8;
inline constexpr int16_t kDeleteRecordAtPositionCode = 9;
inline constexpr int16_t kReleaseRecordCode = 10;
inline constexpr int16_t kDeleteSelectionCode = 16;
inline constexpr int16_t kSelectAllCode = 17;
inline constexpr int16_t kRecordCountCode = 18;
inline constexpr int16_t kBitsToSelectionCode = 19;
inline constexpr int16_t kSelectionToBitsCode = 20;
inline constexpr int16_t kPositionOfRecordCode = 21;
inline constexpr int16_t kSelectOneRecordCode = 22;
inline constexpr int16_t kCountersCode = 23;
inline constexpr int16_t kRecordNumbersCode = 37;
inline constexpr int16_t kDeleteMarkedCode = 39;
inline constexpr int16_t kRemoveFromSelectionCode = 40;
inline constexpr int16_t kGotoPositionCode = 49;
inline constexpr int16_t kGetFieldsCode = 52;
inline constexpr int16_t kUnlockAtPositionCode = 53;
inline constexpr int16_t kModifyRecordCode = 54;
inline constexpr int16_t kNewRecordCode = 55;
inline constexpr int16_t kRelatedFieldsCode = 64;
inline constexpr int16_t kLoadRecordWithOptionsCode = 89;
inline constexpr int16_t kReadOnlyTablesCode = 95;
inline constexpr int16_t kReadWriteTablesCode = 96;
inline constexpr int16_t kReduceSelectionCode = 123;
inline constexpr int16_t kSelectionRangeBitsCode = 114;
inline constexpr int16_t kRecordLockerCode = 125;
inline constexpr int16_t kAppendToSelectionCode = 131;
inline constexpr int16_t kLockRecordCode = 135;
inline constexpr int16_t kLockToSecondModeCode = 136;
inline constexpr int16_t kLockToFirstModeCode = 137;
inline constexpr int16_t kRelatedFieldsFormattedCode = 141;
inline constexpr int16_t kNewRecordsCountCode = 142;

// The field types as the wire names them.
enum class WireType : uint8_t {
    alpha = 0,
    real = 1,
    text = 2,
    picture = 3,
    date = 4,
    boolean = 6,
    subtable = 7,
    integer = 8,
    longInteger = 9,
    time = 11,
    number8 = 25,
    blob = 30,
};

// The first record number a transaction gives its new records.
inline constexpr int32_t kTransactionRecordBase = 18000000;
// 4's status when the answer carries the record as its save trigger left it.
inline constexpr int16_t kSavedByTriggerStatus = -4444;

// Most requests of the family: a 32-bit number (record or position), then the table.
inline std::vector<uint8_t> NumberAndTable(int32_t number, int16_t table) {
    return RequestData().Long(number).Word(table);
}
inline std::vector<uint8_t> TableOnly(int16_t table) { return RequestData().Word(table); }

// A field value list: the table, then (field, type, value) entries.
class FieldValues {
public:
    explicit FieldValues(int16_t table) { fData.Word(table); }
    FieldValues& Alpha(int16_t field, const std::string& text) {
        Head(field, WireType::alpha);
        fData.PString(text);
        return *this;
    }
    FieldValues& Real(int16_t field, double v) {
        Head(field, WireType::real);
        fData.Extended(v);
        return *this;
    }
    FieldValues& Block(int16_t field, WireType type, const std::vector<uint8_t>& bytes) {
        Head(field, type);
        fData.Long(int32_t(bytes.size())).Bytes(bytes);
        return *this;
    }
    FieldValues& Text(int16_t field, const std::string& text) {
        return Block(field, WireType::text, std::vector<uint8_t>(text.begin(), text.end()));
    }
    FieldValues& Date(int16_t field, int16_t day, int16_t month, int16_t year) {
        Head(field, WireType::date);
        fData.Word(day).Word(month).Word(year);
        return *this;
    }
    FieldValues& Boolean(int16_t field, bool v) {
        Head(field, WireType::boolean);
        fData.Word(v ? 1 : 0);
        return *this;
    }
    FieldValues& Integer(int16_t field, int16_t v) {
        Head(field, WireType::integer);
        fData.Word(v);
        return *this;
    }
    FieldValues& LongInteger(int16_t field, int32_t v) {
        Head(field, WireType::longInteger);
        fData.Long(v);
        return *this;
    }
    FieldValues& Time(int16_t field, int32_t seconds) {
        Head(field, WireType::time);
        fData.Long(seconds);
        return *this;
    }
    FieldValues& Number8(int16_t field, int64_t v) {
        Head(field, WireType::number8);
        fData.Long8(v);
        return *this;
    }
    // An entry as given: a wrong type, or a value cut short.
    FieldValues& Raw(int16_t field, uint8_t type, const std::vector<uint8_t>& value) {
        fData.Word(field).Byte(type).Bytes(value);
        return *this;
    }
    operator std::vector<uint8_t>() const { return fData; }
    const std::vector<uint8_t>& Get() const { return fData.Get(); }

private:
    void Head(int16_t field, WireType type) { fData.Word(field).Byte(uint8_t(type)); }
    RequestData fData;
};

// 2's, 3's and 89's answer: the locked flag, 89's word, the packed record.
struct LoadedRecord {
    bool lockedElsewhere = false;
    int32_t listBytes = 0;
    std::vector<uint8_t> image;
};
inline std::optional<LoadedRecord> ReadLoadedRecord(const Reply& reply, bool withOptions = false) {
    if (reply.status != 0) return std::nullopt;
    ReplyData r(reply.data);
    LoadedRecord a;
    a.lockedElsewhere = r.Word() != 0;
    if (withOptions) a.listBytes = r.Long();
    a.image = r.Bytes(r.Left());
    if (!r.ok || a.image.empty()) return std::nullopt;
    return a;
}

// 89: record, table, two option bytes (related one and related many),
// then the 32 bytes of load options.
inline std::vector<uint8_t> LoadWithOptionsData(int32_t record, int16_t table, bool one = false, bool many = false,
                                                const std::array<uint8_t, 32>& options = {}) {
    RequestData d;
    d.Long(record).Word(table).Byte(one ? 1 : 0).Byte(many ? 1 : 0);
    d.Bytes(std::vector<uint8_t>(options.begin(), options.end()));
    return d;
}

// 4: record (negative: new), table, the packed record.
inline std::vector<uint8_t> SaveRecordData(int32_t record, int16_t table, const std::vector<uint8_t>& image) {
    return RequestData().Long(record).Word(table).Bytes(image);
}
struct SavedRecord {
    int32_t record = -1;
    std::vector<uint8_t> storedImage;  // with a save trigger only
};
inline std::optional<SavedRecord> ReadSavedRecord(const Reply& reply) {
    if ((reply.status != 0 && reply.status != kSavedByTriggerStatus) || reply.data.size() < 4) return std::nullopt;
    SavedRecord s;
    s.record = int32_t(Little32(reply.data.data()));
    s.storedImage.assign(reply.data.begin() + 4, reply.data.end());
    return s;
}

// A 32-bit or 16-bit answer; nullopt when the data is not exactly that.
inline std::optional<int32_t> ReadLongAnswer(const Reply& reply) {
    if (reply.data.size() != 4) return std::nullopt;
    return int32_t(Little32(reply.data.data()));
}
inline std::optional<int16_t> ReadWordAnswer(const Reply& reply) {
    if (reply.data.size() != 2) return std::nullopt;
    return int16_t(Little16(reply.data.data()));
}

// 6: position, table, record. 7: table, size. 22: 4 bytes unread, table,
// record. 21: table, record. 37: start, table, count. 114: table, record,
// position.
inline std::vector<uint8_t> PutRecordAtPositionData(int32_t position, int16_t table, int32_t record) {
    return RequestData().Long(position).Word(table).Long(record);
}
inline std::vector<uint8_t> SetSelectionSizeData(int16_t table, int32_t size) {
    return RequestData().Word(table).Long(size);
}
inline std::vector<uint8_t> SelectOneRecordData(int16_t table, int32_t record) {
    return RequestData().Long(0).Word(table).Long(record);
}
inline std::vector<uint8_t> TableAndRecord(int16_t table, int32_t record) {
    return RequestData().Word(table).Long(record);
}
inline std::vector<uint8_t> RecordNumbersData(int32_t start, int16_t table, int32_t count) {
    return RequestData().Long(start).Word(table).Long(count);
}
inline std::vector<uint8_t> RangeBitsData(int16_t table, int32_t record, int32_t position) {
    return RequestData().Word(table).Long(record).Long(position);
}
inline std::vector<int32_t> ReadLongs(const Reply& reply) {
    std::vector<int32_t> out;
    for (size_t at = 0; at + 4 <= reply.data.size(); at += 4) out.push_back(int32_t(Little32(reply.data.data() + at)));
    return out;
}

// 23 for one table.
struct TableCounters {
    int32_t records = 0, selection = 0, position = 0, recordAtPosition = 0, changes = 0;
};
inline std::optional<TableCounters> ReadCounters(const Reply& reply) {
    if (reply.status != 0 || reply.data.size() != 20) return std::nullopt;
    ReplyData r(reply.data);
    TableCounters c;
    c.records = r.Long();
    c.selection = r.Long();
    c.position = r.Long();
    c.recordAtPosition = r.Long();
    c.changes = r.Long();
    return c;
}

// A bit table by record number, record 0 the lowest bit of the first byte.
inline std::vector<uint8_t> BitTable(const std::vector<int32_t>& records, int32_t bits) {
    std::vector<uint8_t> out(size_t((bits + 7) / 8), 0);
    for (int32_t r : records)
        if (r >= 0 && r < bits) out[size_t(r / 8)] |= uint8_t(1u << (r % 8));
    return out;
}
inline std::vector<int32_t> MarkedRecords(const std::vector<uint8_t>& bits, int32_t base = 0) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < bits.size() * 8; ++i)
        if (bits[i / 8] & (1u << (i % 8))) out.push_back(base + int32_t(i));
    return out;
}
// 19: the bits, then the table and the bits used.
inline std::vector<uint8_t> BitsToSelectionData(const std::vector<uint8_t>& bits, int16_t table, int32_t used) {
    return RequestData().Bytes(bits).Word(table).Long(used);
}
// 39: the bits, then the bits used and the table.
inline std::vector<uint8_t> DeleteMarkedData(const std::vector<uint8_t>& bits, int32_t used, int16_t table) {
    return RequestData().Bytes(bits).Long(used).Word(table);
}

// 52: fields of the table. 64: (table, field) pairs; 141 adds a format each.
inline std::vector<uint8_t> GetFieldsData(int16_t table, const std::vector<int16_t>& fields) {
    RequestData d;
    d.Word(int16_t(fields.size())).Word(table);
    for (int16_t f : fields) d.Word(f);
    return d;
}
inline std::vector<uint8_t> RelatedFieldsData(int16_t table, const std::vector<std::pair<int16_t, int16_t>>& pairs,
                                              const std::vector<std::string>* formats = nullptr) {
    RequestData d;
    d.Word(int16_t(pairs.size())).Word(table);
    for (const auto& [t, f] : pairs) d.Word(t).Word(f);
    if (formats)
        for (const std::string& f : *formats) d.PString(f);
    return d;
}
// The answer's values, each from its offset to the next one's.
inline std::optional<std::vector<std::vector<uint8_t>>> ReadFieldSlices(const Reply& reply, size_t n) {
    if (reply.status != 0 || reply.data.size() < n * 4) return std::nullopt;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < n; ++i) offsets.push_back(Little32(reply.data.data() + i * 4));
    offsets.push_back(reply.data.size());
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < n; ++i) {
        if (offsets[i] < n * 4 || offsets[i] > offsets[i + 1]) return std::nullopt;
        out.emplace_back(reply.data.begin() + std::ptrdiff_t(offsets[i]),
                         reply.data.begin() + std::ptrdiff_t(offsets[i + 1]));
    }
    return out;
}
// A value of 52's and 64's answers: text, picture and BLOB behind a 2-byte
// type and a 32-bit length.
inline std::vector<uint8_t> BlockValue(const std::vector<uint8_t>& slice) {
    if (slice.size() < 6) return {};
    const uint32_t n = Little32(slice.data() + 2);
    if (slice.size() != 6 + size_t(n)) return {};
    return std::vector<uint8_t>(slice.begin() + 6, slice.end());
}
inline std::string AlphaValue(const std::vector<uint8_t>& slice) {
    if (slice.empty() || slice.size() != size_t(slice[0]) + 1) return "\x01invalid";
    return std::string(slice.begin() + 1, slice.end());
}

}  // namespace test_client
