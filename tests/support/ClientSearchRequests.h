// The search, sort, index and array requests as a client builds and reads
// them: query lines in their 96-byte form, sort criteria, relations, index
// searches and scans, index creation and removal, distinct values as one
// packed array, whole columns streamed after the reply and arrays written
// into records. The long ones answer through the progress exchange and
// send their result after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientRequests.h"

namespace test_client {

inline constexpr int16_t kSearchCode = 35;
inline constexpr int16_t kSortCode = 36;
inline constexpr int16_t kFlushCacheCode = 38;
inline constexpr int16_t kDropIndexCode = 47;
inline constexpr int16_t kCreateIndexCode = 48;
inline constexpr int16_t kFindKeyCode = 79;
inline constexpr int16_t kSelectionToArraysCode = 91;
inline constexpr int16_t kArraysToSelectionCode = 92;
inline constexpr int16_t kRelatedSelectionCode = 93;
inline constexpr int16_t kDistinctValuesOldCode = 94;
inline constexpr int16_t kSearchInSelectionCode = 97;
inline constexpr int16_t kRemoveIndexBeingBuiltCode = 115;
inline constexpr int16_t kJoinCode = 122;
inline constexpr int16_t kScanIndexCode = 124;
inline constexpr int16_t kDistinctValuesCode = 166;

inline constexpr size_t kQueryLineSize = 96;
inline constexpr size_t kStreamPiece = 2048;

// Query operators and connectors.
inline constexpr uint8_t kEqualOp = 1;
inline constexpr uint8_t kNotEqualOp = 2;
inline constexpr uint8_t kGreaterOp = 3;
inline constexpr uint8_t kGreaterOrEqualOp = 4;
inline constexpr uint8_t kLessOp = 5;
inline constexpr uint8_t kLessOrEqualOp = 6;
inline constexpr uint8_t kContainsOp = 7;
inline constexpr uint8_t kFirstLine = 0;
inline constexpr uint8_t kAndLine = 1;
inline constexpr uint8_t kOrLine = 2;

// A query line: field at 0, table at 2 (0: the query's), operator at 4,
// the value's type at 6, the value at 8 (Pascal string, double, date
// words, 16, 32 or 64 bits), the connector at 92.
inline std::vector<uint8_t> QueryLine(int16_t field, uint8_t op, WireType type, const std::vector<uint8_t>& value,
                                      uint8_t connector = kFirstLine, int16_t table = 0) {
    std::vector<uint8_t> line(kQueryLineSize, 0);
    line[0] = uint8_t(uint16_t(field));
    line[1] = uint8_t(uint16_t(field) >> 8);
    line[2] = uint8_t(uint16_t(table));
    line[3] = uint8_t(uint16_t(table) >> 8);
    line[4] = op;
    line[6] = uint8_t(type);
    std::copy_n(value.begin(), std::min<size_t>(value.size(), 84), line.begin() + 8);
    line[92] = connector;
    return line;
}
inline std::vector<uint8_t> LongLine(int16_t field, uint8_t op, int32_t v, uint8_t connector = kFirstLine) {
    return QueryLine(field, op, WireType::longInteger, RequestData().Long(v), connector);
}
inline std::vector<uint8_t> AlphaLine(int16_t field, uint8_t op, const std::string& v, uint8_t connector = kFirstLine) {
    return QueryLine(field, op, WireType::alpha, Pascal(v), connector);
}

// 35 and 97: the line count, the table, the lines.
inline std::vector<uint8_t> SearchData(int16_t table, const std::vector<std::vector<uint8_t>>& lines) {
    RequestData d;
    d.Word(int16_t(lines.size())).Word(table);
    for (const auto& l : lines) d.Bytes(l);
    return d;
}
struct SearchResult {
    int32_t found = 0, records = 0, selection = 0, changes = 0;
};
inline std::optional<SearchResult> ReadSearchResult(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 16) return std::nullopt;
    ReplyData r(bytes);
    SearchResult s;
    s.found = r.Long();
    s.records = r.Long();
    s.selection = r.Long();
    s.changes = r.Long();
    return s;
}

// 36: the criteria count, the table, then a line each with its table at 4,
// its field at 6 and its operator at 8 (5 sorts descending).
struct SortCriterion {
    int16_t field = 0;
    bool descending = false;
    int16_t table = 0;
};
inline std::vector<uint8_t> SortData(int16_t table, const std::vector<SortCriterion>& criteria) {
    RequestData d;
    d.Word(int16_t(criteria.size())).Word(table);
    for (const SortCriterion& c : criteria) {
        std::vector<uint8_t> line(kQueryLineSize, 0);
        line[4] = uint8_t(uint16_t(c.table));
        line[5] = uint8_t(uint16_t(c.table) >> 8);
        line[6] = uint8_t(uint16_t(c.field));
        line[7] = uint8_t(uint16_t(c.field) >> 8);
        line[8] = c.descending ? 5 : 0;
        d.Bytes(line);
    }
    return d;
}

// 79: the key as a Pascal string at 2, the table at 86, the field at 88
// (negative: the key comes back).
inline std::vector<uint8_t> FindKeyData(int16_t table, int16_t field, const std::string& key) {
    std::vector<uint8_t> d(90, 0);
    const std::vector<uint8_t> p = Pascal(key.substr(0, 80));
    std::copy(p.begin(), p.end(), d.begin() + 2);
    d[86] = uint8_t(uint16_t(table));
    d[87] = uint8_t(uint16_t(table) >> 8);
    d[88] = uint8_t(uint16_t(field));
    d[89] = uint8_t(uint16_t(field) >> 8);
    return d;
}

// 122: table A, table B; its 12 bytes about B.
struct JoinResult {
    int32_t selection = 0, records = 0, changes = 0;
};
inline std::optional<JoinResult> ReadJoinResult(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 12) return std::nullopt;
    ReplyData r(bytes);
    JoinResult j;
    j.selection = r.Long();
    j.records = r.Long();
    j.changes = r.Long();
    return j;
}

// 124: count, table, field. 93: a word, field, table.
inline std::vector<uint8_t> ScanIndexData(int32_t count, int16_t table, int16_t field) {
    return RequestData().Long(count).Word(table).Word(field);
}
inline std::vector<uint8_t> RelatedSelectionData(int16_t table, int16_t field) {
    return RequestData().Word(0).Word(field).Word(table);
}

// 166 and 94: table (negative: from the field's index), field, value type,
// two options.
inline std::vector<uint8_t> DistinctData(int16_t table, int16_t field, bool fromIndex = false) {
    return RequestData().Word(fromIndex ? int16_t(-table) : table).Word(field).Byte(0).Byte(0).Word(0);
}
// The packed array of distinct values: kind, count, current element, then
// elements 0 (empty) to count.
struct PackedArray {
    uint8_t kind = 0;
    std::vector<int32_t> longs;
    std::vector<std::string> texts;
    std::vector<double> reals;
};
inline constexpr uint8_t kRealArray = 14, kIntegerArray = 15, kLongArray = 16, kDateArray = 17, kTextArray = 18;
inline std::optional<PackedArray> ReadPackedArray(const std::vector<uint8_t>& bytes) {
    ReplyData r(bytes);
    PackedArray a;
    a.kind = r.Byte();
    const int32_t count = r.Long();
    r.Long();
    if (count < 0) return std::nullopt;
    for (int32_t i = 0; i <= count && r.ok; ++i) {
        switch (a.kind) {
            case kTextArray: {
                const std::vector<uint8_t> t = r.Bytes(size_t(std::max<int16_t>(r.Word(), 0)));
                if (i > 0) a.texts.emplace_back(t.begin(), t.end());
                break;
            }
            case kRealArray: {
                const double d = r.Extended();
                if (i > 0) a.reals.push_back(d);
                break;
            }
            case kIntegerArray: {
                const int16_t v = r.Word();
                if (i > 0) a.longs.push_back(v);
                break;
            }
            case kDateArray: r.Skip(6); break;
            default: {
                const int32_t v = r.Long();
                if (i > 0) a.longs.push_back(v);
                break;
            }
        }
    }
    if (!r.ok || !r.AtEnd()) return std::nullopt;
    return a;
}
// A distinct-values request answered: the exchange, the 32-bit length sent
// ahead, then that many bytes.
struct DistinctAnswer {
    ProgressedAnswer exchange;
    int32_t length = 0;
    std::vector<uint8_t> values;
};
inline std::optional<DistinctAnswer> RequestDistinct(LoggedInClient& client, int16_t code,
                                                     const std::vector<uint8_t>& data) {
    auto exchange = RequestWithProgress(client, code, data, 0);
    if (!exchange) return std::nullopt;
    DistinctAnswer a;
    a.exchange = *exchange;
    if (a.exchange.reply.status != 0 || a.exchange.finalError != 0) return a;
    const auto length = ReadRawBytes(client.connection, 1, 4);
    if (!length) return std::nullopt;
    a.length = int32_t(Little32(length->data()));
    if (a.length <= 0) return a;
    const auto values = ReadRawBytes(client.connection, 1, size_t(a.length));
    if (!values) return std::nullopt;
    a.values = *values;
    return a;
}

// 91: the column count, the table (negative: a position range follows),
// the (table, field) pairs, then the range.
inline std::vector<uint8_t> SelectionToArraysData(int16_t table, const std::vector<std::pair<int16_t, int16_t>>& columns,
                                                  std::optional<std::pair<int32_t, int32_t>> range = std::nullopt) {
    RequestData d;
    d.Word(int16_t(columns.size())).Word(range ? int16_t(-table) : table);
    for (const auto& [t, f] : columns) d.Word(t).Word(f);
    if (range) d.Long(range->first).Long(range->second);
    return d;
}
// The size of a value of the type in a stream, reading what it needs.
inline std::optional<size_t> StreamValueSize(WireType type, const std::vector<uint8_t>& bytes, size_t at) {
    auto need = [&](size_t n) -> std::optional<size_t> {
        return at + n <= bytes.size() ? std::optional<size_t>(n) : std::nullopt;
    };
    switch (type) {
        case WireType::alpha: return at < bytes.size() ? need(size_t(bytes[at]) + 1) : std::nullopt;
        case WireType::real: return need(10);
        case WireType::text:
        case WireType::picture:
        case WireType::blob:
            if (at + 4 > bytes.size()) return std::nullopt;
            return need(4 + size_t(Little32(bytes.data() + at)));
        case WireType::date: return need(6);
        case WireType::boolean:
        case WireType::integer: return need(2);
        case WireType::longInteger:
        case WireType::time: return need(4);
        case WireType::number8: return need(8);
        default: return size_t(0);
    }
}
// 91's answer: the record count, then each record's values of the columns,
// read piece by piece until they are whole.
struct ArraysAnswer {
    int16_t status = 0;
    int32_t records = 0;
    std::vector<std::vector<std::vector<uint8_t>>> rows;  // row, column, value bytes
    std::vector<size_t> pieces;
};
inline std::optional<ArraysAnswer> SelectionToArrays(LoggedInClient& client, const std::vector<uint8_t>& data,
                                                     const std::vector<WireType>& types) {
    const auto reply = client.Request(kSelectionToArraysCode, data);
    if (!reply) return std::nullopt;
    ArraysAnswer a;
    a.status = reply->status;
    if (reply->status != 0) return a;
    if (reply->data.size() != 4) return std::nullopt;
    a.records = int32_t(Little32(reply->data.data()));
    std::vector<uint8_t> stream;
    size_t at = 0;
    for (int32_t r = 0; r < a.records; ++r) {
        std::vector<std::vector<uint8_t>> row;
        for (WireType t : types) {
            std::optional<size_t> size;
            while (!(size = StreamValueSize(t, stream, at))) {
                const auto m = client.connection.ReadMessage(1);
                if (!m) return std::nullopt;
                a.pieces.push_back(m->size());
                stream.insert(stream.end(), m->begin(), m->end());
            }
            row.emplace_back(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + *size));
            at += *size;
        }
        a.rows.push_back(std::move(row));
    }
    return a;
}

// 92: the column count, the table, (table, field, value type) per column,
// the row count, then the rows' values.
struct ArrayColumnSpec {
    int16_t field = 0;
    WireType type = WireType::longInteger;
};
inline std::vector<uint8_t> ArraysToSelectionData(int16_t table, const std::vector<ArrayColumnSpec>& columns,
                                                  int32_t rows, const std::vector<uint8_t>& values) {
    RequestData d;
    d.Word(int16_t(columns.size())).Word(table);
    for (const ArrayColumnSpec& c : columns) d.Word(table).Word(c.field).Word(int16_t(c.type));
    d.Long(rows).Bytes(values);
    return d;
}

// 48: table, field (below -10: wait for the build), a word, the index
// option. 47 and 115: table, field.
inline std::vector<uint8_t> CreateIndexData(int16_t table, int16_t field, bool wait = false) {
    return RequestData().Word(table).Word(wait ? int16_t(-10 - field) : field).Word(0).Word(0);
}
inline std::vector<uint8_t> IndexFieldData(int16_t table, int16_t field) {
    return RequestData().Word(table).Word(field);
}

}  // namespace test_client
