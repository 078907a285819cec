// The client library's builders and readers for a client's transactions,
// sequence numbers, aggregates, list display, process settings and small
// questions, and for its named selections, sets and query destination,
// written from the protocol's wire tables as a client sees them, over
// ClientLink.h alone: request data in the server's byte order (little-endian
// numbers, names in 81-byte slots, 10-byte extended reals most significant
// byte first), replies read with every read bounded by what came.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientLink.h"
#include "tests/support/ClientRequests.h"

namespace test_client {
namespace sets {

// Turns typed arguments into request data and reply bytes back into values; nothing here sends, so
// a caller passes the built vector on under one of the codes below. Builders chain calls on a
// Data, where the order of the calls is the order on the wire, and its conversion to a byte vector
// yields the return value. Readers look at the reply's data alone, so its status is the caller's
// to check. Fixed-size answers must match their size exactly, and variable ones go through a
// Reader, whose ok flag is tested before a decoded value is believed.
inline constexpr int16_t kStartTransaction = 11;
inline constexpr int16_t kValidateTransaction = 12;
inline constexpr int16_t kCancelTransaction = 13;
inline constexpr int16_t kCopyNamedSelection = 83;
inline constexpr int16_t kUseNamedSelection = 84;
inline constexpr int16_t kClearNamedSelection = 85;
inline constexpr int16_t kCutNamedSelection = 86;
inline constexpr int16_t kAutoSequence = 88;
inline constexpr int16_t kCountClients = 101;
inline constexpr int16_t kCountUserProcesses = 102;
inline constexpr int16_t kSum = 103;
inline constexpr int16_t kAverage = 104;
inline constexpr int16_t kMinimum = 105;
inline constexpr int16_t kMaximum = 106;
inline constexpr int16_t kCurrentDate = 126;
inline constexpr int16_t kCurrentTime = 127;
inline constexpr int16_t kAutoRelations = 128;
inline constexpr int16_t kSelectionFromPendingSet = 129;
inline constexpr int16_t kLoadableTables = 130;
inline constexpr int16_t kClearSequence = 134;
inline constexpr int16_t kQueryLimit = 150;
inline constexpr int16_t kQueryDestination = 151;
inline constexpr int16_t kIsInSet = 152;
inline constexpr int16_t kRecordsInSet = 153;
inline constexpr int16_t kCreateSet = 154;
inline constexpr int16_t kCreateEmptySet = 155;
inline constexpr int16_t kAddToSet = 156;
inline constexpr int16_t kPutSet = 157;
inline constexpr int16_t kGetSet = 158;
inline constexpr int16_t kClearSet = 159;
inline constexpr int16_t kUseSet = 160;
inline constexpr int16_t kCombineSets = 161;
inline constexpr int16_t kCopySet = 162;
inline constexpr int16_t kListSets = 164;
inline constexpr int16_t kListNamedSelections = 165;
inline constexpr int16_t kSetTable = 167;
inline constexpr int16_t kRecordNumbersToSelection = 171;
inline constexpr int16_t kDataName = 185;
inline constexpr int16_t kCachedDisplay = 189;
inline constexpr int16_t kDatabaseLocked = 190;
inline constexpr int16_t kStructureKind = 192;
inline constexpr int16_t kLastOpeningMode = 193;
inline constexpr int16_t kSelectionToRecordNumbers = 183;
inline constexpr int16_t kQueryWithArray = 184;
inline constexpr int16_t kLogName = 199;

// Sent as the first long of ValidateTransaction; without it that long is 0.
inline constexpr uint32_t kKeepLockedMark = 0x44556677;
inline constexpr int32_t kKeepLocked = 32000000;
inline constexpr int16_t kNoSuchSet = -30039;
// Set combinations.
inline constexpr int16_t kIntersection = 1;
inline constexpr int16_t kUnion = 2;
inline constexpr int16_t kDifference = 3;
// Kinds of a list of record numbers and of a query destination.
inline constexpr int16_t kToSelection = 0;
inline constexpr int16_t kToNamedSelection = 1;
inline constexpr int16_t kToSet = 2;
// Set and named selection are numbered the other way round from the list kinds above: 1 is a set
// here but a named selection there. The two groups can't stand in for each other.
inline constexpr int16_t kDestinationSet = 1;
inline constexpr int16_t kDestinationNamedSelection = 2;
inline constexpr int16_t kDestinationVariable = 3;
// One length byte and 80 characters.
inline constexpr size_t kNameSlot = 81;
// Two longs, the table word, the bit count, the name slot and one filler byte: 4 + 4 + 2 + 4 + 81
// + 1 = 96. PutSet and SetRecordOf must both keep to this layout.
inline constexpr size_t kSetHeaderSize = 96;

// --- building

class Data {
public:
    Data& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Data& Word(int16_t v) {
        // The cast to unsigned comes before the shift, so a negative value splits into its plain
        // two's complement bytes: -2 goes out as FE FF.
        bytes.push_back(uint8_t(uint16_t(v)));
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
        return *this;
    }
    Data& Long(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Data& Extended(double value) {
        uint8_t e[10];
        PutExtended(e, value);
        bytes.insert(bytes.end(), e, e + 10);
        return *this;
    }
    // A Pascal string of the text's length.
    Data& String(const std::string& text) {
        // The length byte is cut to 255 and then read back as the number of characters to copy, so
        // the two always agree.
        bytes.push_back(uint8_t(std::min<size_t>(text.size(), 255)));
        bytes.insert(bytes.end(), text.begin(), text.begin() + std::ptrdiff_t(bytes.back()));
        return *this;
    }
    // An 81-byte name slot: a Pascal string of at most 80 characters.
    Data& Name(const std::string& text, int lengthByte = -1) {
        // A lengthByte of 0 or more replaces the stored length but not the number of characters
        // copied; a negative one means the text's own length. GetSet uses this to mark a name. The
        // rest of the slot stays zero.
        std::vector<uint8_t> slot(kNameSlot, 0);
        const size_t n = std::min<size_t>(text.size(), kNameSlot - 1);
        slot[0] = lengthByte >= 0 ? uint8_t(lengthByte) : uint8_t(n);
        std::memcpy(slot.data() + 1, text.data(), n);
        bytes.insert(bytes.end(), slot.begin(), slot.end());
        return *this;
    }
    Data& Raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Data& Zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // Lets a builder return a whole chain, or a local Data, as its vector; the bytes are copied
    // out.
    operator std::vector<uint8_t>() const { return bytes; }
    std::vector<uint8_t> bytes;
};

// --- reading

class Reader {
public:
    // Keeps a reference and not a copy, so the vector must outlive the Reader.
    explicit Reader(const std::vector<uint8_t>& bytes) : fBytes(bytes) {}
    // Take has already moved fAt past the value, so this and the reads below index back from it by
    // their own width.
    uint8_t Byte() { return Take(1) ? fBytes[fAt - 1] : 0; }
    int16_t Word() { return Take(2) ? int16_t(Little16(&fBytes[fAt - 2])) : 0; }
    int32_t Long() { return Take(4) ? int32_t(Little32(&fBytes[fAt - 4])) : 0; }
    int64_t Long8() {
        if (!Take(8)) return 0;
        // The low half comes first; the shift binds tighter than the or, so only the second long
        // moves up.
        return int64_t(uint64_t(Little32(&fBytes[fAt - 8])) | uint64_t(Little32(&fBytes[fAt - 4])) << 32);
    }
    double Real8() {
        if (!Take(8)) return 0;
        double v = 0;
        // Copies the bytes as they lie, which gives the right number on a host that keeps doubles
        // little-endian.
        std::memcpy(&v, &fBytes[fAt - 8], 8);
        return v;
    }
    double Extended() { return Take(10) ? GetExtended(&fBytes[fAt - 10]) : 0.0; }
    std::string String() {
        // A failed length read gives 0, but Take then refuses even 0 bytes because ok is already
        // false. An empty result is therefore a real empty string only while ok holds.
        const uint8_t n = Byte();
        if (!Take(n)) return {};
        return std::string(reinterpret_cast<const char*>(&fBytes[fAt - n]), n);
    }
    std::vector<uint8_t> Bytes(size_t n) {
        if (!Take(n)) return {};
        return std::vector<uint8_t>(fBytes.begin() + std::ptrdiff_t(fAt - n), fBytes.begin() + std::ptrdiff_t(fAt));
    }
    bool AtEnd() const { return fAt == fBytes.size(); }
    // Once false it stays false, and later reads give 0 or empty. A caller may read a run of
    // values and test once at the end, but must test before acting on a 0 or an empty string.
    bool ok = true;

private:
    bool Take(size_t n) {
        // fAt never passes the size, so the subtraction can't wrap, whereas fAt + n could for a
        // huge n. A refused read leaves fAt where it was.
        if (!ok || n > fBytes.size() - fAt) {
            ok = false;
            return false;
        }
        fAt += n;
        return true;
    }
    const std::vector<uint8_t>& fBytes;
    size_t fAt = 0;
};

// Only a reply of exactly two bytes counts; a longer one is refused and not cut. LongOf and
// ExtendedOf hold to the same rule.
inline std::optional<int16_t> WordOf(const Reply& r) {
    if (r.data.size() != 2) return std::nullopt;
    return int16_t(Little16(r.data.data()));
}
inline std::optional<int32_t> LongOf(const Reply& r) {
    if (r.data.size() != 4) return std::nullopt;
    return int32_t(Little32(r.data.data()));
}
inline std::optional<double> ExtendedOf(const Reply& r) {
    if (r.data.size() != 10) return std::nullopt;
    Reader in(r.data);
    return in.Extended();
}

// --- transactions, sequence numbers, aggregates

inline std::vector<uint8_t> StartTransaction(bool exclusive) { return Data().Byte(exclusive ? 1 : 0); }

// The client's current record of each table 1..n; marked, a value above
// 32,000,000 keeps that record locked.
inline std::vector<uint8_t> ValidateTransaction(const std::vector<int32_t>& currentRecords, bool marked) {
    // One long for the mark, then one a table with no count: marked with records {5}, the data is
    // 77 66 55 44 05 00 00 00. A table's place in the vector is its number, so none may be
    // skipped.
    Data d;
    d.Long(marked ? int32_t(kKeepLockedMark) : 0);
    for (const int32_t r : currentRecords) d.Long(r);
    return d;
}
// Element 0 the engine's error, element t the table's current record.
inline std::vector<int32_t> ValidationOf(const Reply& r) {
    std::vector<int32_t> out;
    // Takes whole longs only: 10 bytes give two elements and the last 2 are dropped. An empty
    // reply gives an empty vector, so check the size before using element 0.
    for (size_t at = 0; at + 4 <= r.data.size(); at += 4) out.push_back(int32_t(Little32(r.data.data() + at)));
    return out;
}

inline std::vector<uint8_t> Table(int16_t table) { return Data().Word(table); }

// The field goes before the table here, unlike QueryWithArray and the display's columns. The data
// is always 2 + 2 + 10 + 4 = 18 bytes.
inline std::vector<uint8_t> Aggregate(int16_t field, int16_t table, double start, int32_t excludedRecord) {
    return Data().Word(field).Word(table).Extended(start).Long(excludedRecord);
}

struct ServerDate {
    uint16_t day = 0, month = 0, year = 0;
};
inline std::optional<ServerDate> DateOf(const Reply& r) {
    if (r.data.size() != 6) return std::nullopt;
    Reader in(r.data);
    ServerDate d;
    // Word is signed, so the cast brings the unsigned value back.
    d.day = uint16_t(in.Word());
    d.month = uint16_t(in.Word());
    d.year = uint16_t(in.Word());
    return d;
}

inline std::vector<uint8_t> AllRelations(bool manyToOne, bool oneToMany) {
    return Data().Byte(manyToOne ? 1 : 0).Byte(oneToMany ? 1 : 0);
}
// Modes: 0 leave, 1 as the structure says, 2 manual, 3 automatic.
inline std::vector<uint8_t> FieldRelations(uint8_t manyToOne, uint8_t oneToMany, int16_t table, int16_t field) {
    // The filler keeps the record at a fixed 20 bytes, with the table at offset 4 and the field at
    // 6.
    return Data().Byte(manyToOne).Byte(oneToMany).Zeros(2).Word(table).Word(field).Word(0).Zeros(10);
}

inline std::vector<uint8_t> LoadableTables(const std::vector<int16_t>& tables) {
    std::vector<uint8_t> bits(32, 0);
    // The bit map runs backwards by bytes: table 1 is bit 1 of byte 31 (0x02) and table 10 is bit
    // 2 of byte 30 (0x04). Table numbers must lie in 0 to 255, the 256 bits of the 32 bytes.
    for (const int16_t t : tables) bits[size_t(31 - t / 8)] |= uint8_t(1u << (t % 8));
    return bits;
}

inline std::vector<uint8_t> QueryLimit(int32_t limit) { return Data().Long(limit); }

// --- the list display

struct Column {
    int16_t table = 0;
    int16_t field = 0;
};
inline std::vector<uint8_t> CachedDisplay(int16_t table, int32_t first, int32_t count, const std::vector<Column>& columns) {
    Data d;
    // The column count leads, then 4 bytes a column, so two columns make 12 + 8 = 20 bytes.
    d.Word(int16_t(columns.size())).Word(table).Long(first).Long(count);
    for (const Column& c : columns) d.Word(c.table).Word(c.field);
    return d;
}

struct DisplayRow {
    std::vector<int32_t> records;           // one a distinct table, the display's table first
    std::vector<std::vector<uint8_t>> values;  // one a column, as it came
};
struct SelectionChange {
    int16_t table = 0;
    int32_t records = 0;
    int32_t selected = 0;
    uint32_t stamp = 0;
};
struct DisplayBlock {
    std::vector<uint8_t> kinds;
    std::vector<DisplayRow> rows;
    std::vector<SelectionChange> changes;
};
// The block of rows rows over tables distinct tables; empty when it does
// not read whole.
inline std::optional<DisplayBlock> DisplayOf(const Reply& r, size_t columns, size_t tables, size_t rows) {
    Reader in(r.data);
    DisplayBlock b;
    b.kinds = in.Bytes(columns);
    for (size_t row = 0; row < rows && in.ok; ++row) {
        DisplayRow out;
        for (size_t t = 0; t < tables; ++t) out.records.push_back(in.Long());
        // The kinds read at the top fix how each value is delimited: by a length byte, by a long
        // length, or by a fixed width. Length prefixes are consumed and not stored in values.
        for (const uint8_t kind : b.kinds) {
            switch (kind) {
                case 0: {
                    const uint8_t n = in.Byte();
                    out.values.push_back(in.Bytes(n));
                    break;
                }
                case 2:
                case 10:
                // A negative length becomes a huge unsigned one, which Take refuses, so the block
                // fails as a whole.
                case 30: out.values.push_back(in.Bytes(size_t(uint32_t(in.Long())))); break;
                case 1:
                case 25: out.values.push_back(in.Bytes(8)); break;
                case 4: out.values.push_back(in.Bytes(6)); break;
                case 6: out.values.push_back(in.Bytes(1)); break;
                case 8: out.values.push_back(in.Bytes(2)); break;
                case 9:
                case 11: out.values.push_back(in.Bytes(4)); break;
                // An unknown kind has no known width, so nothing after it could be located.
                default: return std::nullopt;
            }
        }
        b.rows.push_back(std::move(out));
    }
    for (;;) {
        const int16_t table = in.Word();
        // Must come before the test for 0: a read past the end also returns 0 and would pass for
        // the closing word.
        if (!in.ok) return std::nullopt;
        // Table 0 ends the changes; each change before it takes 2 + 4 + 4 + 4 = 14 bytes.
        if (table == 0) break;
        SelectionChange c;
        c.table = table;
        c.records = in.Long();
        c.selected = in.Long();
        c.stamp = uint32_t(in.Long());
        b.changes.push_back(c);
    }
    // Catches a change cut short as well as bytes left over after the closing word.
    if (!in.ok || !in.AtEnd()) return std::nullopt;
    return b;
}

// --- named selections

inline std::vector<uint8_t> CopyNamedSelection(int16_t table, const std::string& name, int32_t position) {
    // The zero byte after the 81-byte slot brings the position to the even offset 84; the whole is
    // 88 bytes.
    return Data().Word(table).Name(name).Zeros(1).Long(position);
}
inline std::vector<uint8_t> CutNamedSelection(int16_t table, const std::string& name, int32_t position) {
    return CopyNamedSelection(table, name, position);
}
// Two zero bytes fill the place the table has in CopyNamedSelection, so the name stays at offset
// 2.
inline std::vector<uint8_t> UseNamedSelection(const std::string& name) { return Data().Zeros(2).Name(name); }
inline std::vector<uint8_t> ClearNamedSelection(const std::string& name) { return UseNamedSelection(name); }
// An empty name: the table's current selection.
inline std::vector<uint8_t> SelectionToRecordNumbers(int16_t table, const std::string& name) {
    return Data().Word(table).Name(name);
}
inline std::vector<uint8_t> RecordNumbersToSelection(const std::string& name, int16_t table, int16_t kind,
                                                     const std::vector<int32_t>& numbers) {
    Data d;
    // Three zeros round the name slot up to 84 bytes; table, kind and count follow at 84, 86 and
    // 88, and the numbers start at 92. The kind is kToSelection, kToNamedSelection or kToSet.
    d.Name(name).Zeros(3).Word(table).Word(kind).Long(int32_t(numbers.size()));
    for (const int32_t n : numbers) d.Long(n);
    return d;
}
inline std::vector<int32_t> RecordNumbersOf(const Reply& r) {
    std::vector<int32_t> out;
    for (size_t at = 0; at + 4 <= r.data.size(); at += 4) out.push_back(int32_t(Little32(r.data.data() + at)));
    return out;
}

// A query destination: the kind, the name of a set or named selection, or
// the name of a variable.
inline std::vector<uint8_t> QueryDestination(int16_t kind, const std::string& name, const std::string& variable = {}) {
    Data d;
    // The kind is one of the kDestination values. With the filler byte this part is 90 bytes,
    // where the variable's slot begins.
    d.Word(kind).Word(0).Long(0).Name(name).Zeros(1);
    std::vector<uint8_t> slot(32, 0);
    // The variable has a smaller slot than the name: a length byte and at most 31 characters. The
    // same cut length drives the copy, so the slot can't overflow, and the full data is always 132
    // bytes.
    slot[0] = uint8_t(std::min<size_t>(variable.size(), 31));
    std::memcpy(slot.data() + 1, variable.data(), slot[0]);
    d.Raw(slot).Long(0).Long(0).Byte(0).Byte(0);
    return d;
}

// The packed language value of an array (a type byte, its count and
// current element as longs, then the elements 0 to count, element 0 being
// the array's unused first).
inline constexpr uint8_t kLongArrayValue = 16;
inline constexpr uint8_t kTextArrayValue = 18;
inline std::vector<uint8_t> PackedLongArray(const std::vector<int32_t>& elements) {
    Data d;
    // The count leaves out element 0, which the last long supplies as 0. For {7, 9} that is type
    // 16, count 2, current 1, then 0, 7 and 9: 21 bytes. An empty array has count and current 0
    // but still carries element 0.
    d.Byte(kLongArrayValue).Long(int32_t(elements.size())).Long(elements.empty() ? 0 : 1).Long(0);
    for (const int32_t e : elements) d.Long(e);
    return d;
}
inline std::vector<uint8_t> PackedTextArray(const std::vector<std::string>& elements) {
    Data d;
    // Element 0 is an empty text here, so it is a zero length word and not a long.
    d.Byte(kTextArrayValue).Long(int32_t(elements.size())).Long(elements.empty() ? 0 : 1).Word(0);
    for (const std::string& e : elements) {
        // Each text is a length word and its characters, with no filler between texts: {"ab"}
        // makes 11 + 4 = 15 bytes. A text's size must fit the 16-bit word.
        d.Word(int16_t(e.size()));
        d.bytes.insert(d.bytes.end(), e.begin(), e.end());
    }
    return d;
}
// A field of a table queried with the values of a packed array.
inline std::vector<uint8_t> QueryWithArray(int16_t table, int16_t field, const std::vector<uint8_t>& packedArray) {
    return Data().Word(table).Word(field).Raw(packedArray);
}

struct TableAndPosition {
    int16_t table = 0;
    int32_t position = 0;
};
inline std::optional<TableAndPosition> TableAndPositionOf(const Reply& r) {
    if (r.data.size() != 6) return std::nullopt;
    Reader in(r.data);
    TableAndPosition t;
    t.table = in.Word();
    // The long follows the word directly at offset 2, with no filler.
    t.position = in.Long();
    return t;
}

// --- sets

inline std::vector<uint8_t> SetName(const std::string& name) { return Data().Name(name); }
inline std::vector<uint8_t> IsInSet(int32_t record, const std::string& name) { return Data().Long(record).Name(name); }
inline std::vector<uint8_t> CreateSet(const std::string& name, int16_t table, int32_t position) {
    // The table falls at offset 82 and the position at 86, with two zeros between. CreateEmptySet
    // stops after the table, and AddToSet puts the record where the position is here.
    return Data().Name(name).Zeros(1).Word(table).Zeros(2).Long(position);
}
inline std::vector<uint8_t> CreateEmptySet(const std::string& name, int16_t table) {
    return Data().Name(name).Zeros(1).Word(table);
}
inline std::vector<uint8_t> AddToSet(const std::string& name, int16_t table, int32_t record) {
    return Data().Name(name).Zeros(1).Word(table).Zeros(2).Long(record).Byte(1);
}
// The transaction's set of the name: its length byte negated.
inline std::vector<uint8_t> GetSet(const std::string& name, bool transaction = false) {
    const int length = int(std::min<size_t>(name.size(), 80));
    // The negated length goes through uint8_t because Name takes a negative argument as none
    // given: "abc" passes 253, not -3. Plain lengths are 0 to 80 and negated ones 176 to 255, so
    // they can't be confused; an empty name reads the same both ways.
    return Data().Name(name, transaction ? int(uint8_t(-length)) : length);
}
inline std::vector<uint8_t> CombineSets(int16_t operation, const std::string& first, const std::string& second,
                                        const std::string& result) {
    // These names are packed Pascal strings and not 81-byte slots, so where the second starts
    // depends on the first one's length. CopySet does the same.
    return Data().Word(operation).String(first).String(second).String(result);
}
inline std::vector<uint8_t> CopySet(const std::string& source, const std::string& destination) {
    return Data().String(source).String(destination);
}

// A set as it travels: header, then a bit a record, lowest bit first.
struct SetRecord {
    int32_t current = -1;
    int16_t table = 0;  // negative: the transaction's set
    int32_t bits = 0;
    std::string name;
    std::vector<uint8_t> members;  // (bits + 7) / 8 bytes
    bool Has(int32_t record) const {
        // Record 10 is bit 2 of byte 1. Negative numbers and those at or past bits are not in the
        // set, and the size test covers a record whose members are shorter than its bits call for.
        return record >= 0 && record < bits && size_t(record / 8) < members.size() &&
               (members[size_t(record / 8)] >> (record % 8) & 1) != 0;
    }
};
inline std::vector<uint8_t> PutSet(const SetRecord& s) {
    Data d;
    // The members go out as they are, so the caller must size them to (bits + 7) / 8 bytes for
    // SetRecordOf to accept the result.
    d.Long(0).Long(s.current).Word(s.table).Long(s.bits).Name(s.name).Zeros(1).Raw(s.members);
    return d;
}
inline std::optional<SetRecord> SetRecordOf(const Reply& r) {
    if (r.data.size() < kSetHeaderSize) return std::nullopt;
    Reader in(r.data);
    SetRecord s;
    // The first long is passed over; PutSet writes 0 there.
    in.Long();
    s.current = in.Long();
    s.table = in.Word();
    s.bits = in.Long();
    const std::vector<uint8_t> slot = in.Bytes(kNameSlot);
    in.Bytes(1);
    // A length byte above 80 is refused, which includes the negated form GetSet sends; in a record
    // the transaction's set shows by its negative table. A negative bit count is stopped before it
    // becomes a size.
    if (!in.ok || slot[0] > 80 || s.bits < 0) return std::nullopt;
    s.name.assign(reinterpret_cast<const char*>(slot.data() + 1), slot[0]);
    s.members = in.Bytes((size_t(s.bits) + 7) / 8);
    // The members must end the reply exactly: 10 bits need 2 bytes, so the reply must be 98 bytes
    // long.
    if (!in.ok || !in.AtEnd()) return std::nullopt;
    return s;
}

// --- lists of sets and named selections

struct ListEntry {
    std::string name;
    int16_t table = 0;
    int32_t records = 0;
};
// Each entry is a Pascal string, a table word and a long, and a zero byte closes the list. A lone
// zero byte is thus an empty list, while a reply with no data gives no value.
inline std::optional<std::vector<ListEntry>> ListOf(const Reply& r) {
    Reader in(r.data);
    std::vector<ListEntry> out;
    for (;;) {
        ListEntry e;
        e.name = in.String();
        // Tested before the empty name, since a failed read also returns an empty string. It also
        // rejects an entry cut short after its name, on the next turn of the loop.
        if (!in.ok) return std::nullopt;
        if (e.name.empty()) break;
        e.table = in.Word();
        e.records = in.Long();
        out.push_back(e);
    }
    if (!in.AtEnd()) return std::nullopt;
    return out;
}

}  // namespace sets
}  // namespace test_client
