// The structure and resource requests as a client builds and reads them:
// resources by id, by index and all of a type, locked and released, the
// resource map with its raw pieces, the whole structure file in blocks,
// resource names and ids, the table definitions and names, the name pairs
// resolved to numbers, the package and extension tables, notices and the
// structure information shared with the other clients.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientRequests.h"

namespace test_client {

inline constexpr int16_t kGetResourceCode = 24;
inline constexpr int16_t kGetIndexedResourceCode = 30;
inline constexpr int16_t kGetResourceMapCode = 32;
inline constexpr int16_t kUniqueIdCode = 33;
inline constexpr int16_t kNotificationsCode = 34;
inline constexpr int16_t kHelloCode = 41;
inline constexpr int16_t kGetLockedResourceCode = 42;
inline constexpr int16_t kUnloadResourceCode = 43;
inline constexpr int16_t kResourceLockerCode = 45;
inline constexpr int16_t kTableDefinitionCode = 50;
inline constexpr int16_t kTableCountCode = 51;
inline constexpr int16_t kPackageTableCode = 60;
inline constexpr int16_t kExtensionTableCode = 61;
inline constexpr int16_t kResourceIdByNameCode = 63;
inline constexpr int16_t kFieldNumbersCode = 65;
inline constexpr int16_t kTableNamesCode = 99;
inline constexpr int16_t kCheckValueCode = 117;
inline constexpr int16_t kStructureFileCode = 121;
inline constexpr int16_t kStructureInfoCode = 163;
inline constexpr int16_t kResourceIdOfNameCode = 168;
inline constexpr int16_t kResourceNameOfIdCode = 169;
inline constexpr int16_t kAllResourcesOfTypeCode = 201;

inline constexpr int32_t kEnableNoticesValue = -4444;
inline constexpr size_t kMapPieceBytes = 10240;
inline constexpr size_t kStructureBlockBytes = 512;
inline constexpr size_t kStructureInfoBytes = 50;
inline constexpr size_t kTableNameSlotBytes = 32;
// The notice kind that carries structure information.
inline constexpr int16_t kStructureInfoNotice = 5;

// The resource request record of 24, 30, 42, 43 and 45: file, type, id or index.
inline std::vector<uint8_t> ResourceRecord(uint32_t file, uint32_t type, int16_t idOrIndex) {
    return RequestData().Code(file).Code(type).Word(idOrIndex);
}

// 24's and 42's answer: the resource's bytes, then its stamp.
struct ResourceAnswer {
    int16_t status = 0;
    std::vector<uint8_t> bytes;
    uint32_t stamp = 0;
};
inline ResourceAnswer ReadResourceAnswer(const Reply& reply) {
    ResourceAnswer a;
    a.status = reply.status;
    if (reply.data.size() >= 4) {
        a.bytes.assign(reply.data.begin(), reply.data.end() - 4);
        a.stamp = Little32(reply.data.data() + reply.data.size() - 4);
    } else {
        a.bytes = reply.data;
    }
    return a;
}

// 33: file, type.
inline std::vector<uint8_t> UniqueIdData(uint32_t file, uint32_t type) {
    return RequestData().Code(file).Code(type);
}

// 32's answer: the 4-byte prefix (the bytes past the reply's block), then
// the map itself, its raw pieces joined.
struct ResourceMapAnswer {
    int16_t status = 0;
    size_t replyBytes = 0;
    uint32_t prefix = 0;
    std::vector<size_t> rawPieces;
    std::vector<uint8_t> map;
};
inline std::optional<ResourceMapAnswer> GetResourceMap(LoggedInClient& client, uint32_t file) {
    const auto reply = client.Request(kGetResourceMapCode, RequestData().Code(file));
    if (!reply) return std::nullopt;
    ResourceMapAnswer a;
    a.status = reply->status;
    a.replyBytes = reply->data.size();
    if (reply->status != 0 || reply->data.size() < 4) return a;
    a.prefix = Little32(reply->data.data());
    std::vector<uint8_t> block = reply->data;
    const auto rest = ReadRawBytes(client.connection, 1, a.prefix, &a.rawPieces);
    if (!rest) return std::nullopt;
    block.insert(block.end(), rest->begin(), rest->end());
    a.map.assign(block.begin() + 4, block.end());
    return a;
}

// 168 and 169: the name record of type, id and a 32-byte name.
inline std::vector<uint8_t> NameRecord(uint32_t type, int16_t id, const std::string& name) {
    return RequestData().Code(type).Word(id).PStringSlot(name, 32);
}
struct NameRecordAnswer {
    uint32_t type = 0;
    int16_t id = 0;
    std::string name;
};
inline std::optional<NameRecordAnswer> ReadNameRecord(const Reply& reply) {
    if (reply.status != 0 || reply.data.size() != 38) return std::nullopt;
    ReplyData r(reply.data);
    NameRecordAnswer a;
    a.type = uint32_t(r.Long());
    a.id = r.Word();
    a.name = r.PStringSlot(32);
    return a;
}

// 63: type and a Pascal name.
inline std::vector<uint8_t> ResourceIdByNameData(uint32_t type, const std::string& name) {
    return RequestData().Code(type).PString(name);
}

// 121: the length, then the file in blocks of 512 bytes.
struct StructureFileAnswer {
    int16_t status = 0;
    int32_t length = -1;
    std::vector<size_t> blocks;
    std::vector<uint8_t> bytes;
};
inline std::optional<StructureFileAnswer> GetStructureFile(LoggedInClient& client, int16_t argument = 1) {
    const auto reply = client.Request(kStructureFileCode, RequestData().Word(argument));
    if (!reply) return std::nullopt;
    StructureFileAnswer a;
    a.status = reply->status;
    if (reply->status != 0 || reply->data.size() != 4) return a;
    a.length = int32_t(Little32(reply->data.data()));
    const auto bytes = ReadRawBytes(client.connection, 1, size_t(a.length), &a.blocks);
    if (!bytes) return std::nullopt;
    a.bytes = *bytes;
    return a;
}

// 201: file, type, count, then whether ids and names come.
inline std::vector<uint8_t> AllResourcesData(uint32_t file, uint32_t type, int16_t count, bool ids, bool names) {
    return RequestData().Code(file).Code(type).Word(count).Byte(ids ? 1 : 0).Byte(names ? 1 : 0);
}
struct ListedResource {
    std::vector<uint8_t> bytes;
    int16_t id = 0;
    std::string name;
};
inline std::optional<std::vector<ListedResource>> ReadAllResources(const Reply& reply, int16_t count, bool ids,
                                                                   bool names) {
    ReplyData r(reply.data);
    std::vector<ListedResource> out;
    for (int16_t i = 0; i < count; ++i) {
        ListedResource e;
        e.bytes = r.Bytes(size_t(std::max(r.Long(), 0)));
        if (ids) e.id = r.Word();
        if (names) {
            const std::vector<uint8_t> n = r.Bytes(size_t(std::max<int16_t>(r.Word(), 0)));
            e.name.assign(n.begin(), n.end());
        }
        out.push_back(std::move(e));
    }
    if (!r.ok || !r.AtEnd()) return std::nullopt;
    return out;
}

// 163: whole records of 50 bytes.
inline std::vector<uint8_t> StructureInfoData(const std::vector<std::vector<uint8_t>>& records) {
    RequestData d;
    for (std::vector<uint8_t> r : records) {
        r.resize(kStructureInfoBytes, 0);
        d.Bytes(r);
    }
    return d;
}

// 99: the tables' names.
inline std::vector<std::string> ReadTableNames(const Reply& reply) {
    ReplyData r(reply.data);
    std::vector<std::string> names;
    while (r.Left() >= kTableNameSlotBytes) names.push_back(r.PStringSlot(kTableNameSlotBytes));
    return names;
}

// 65: (table name, field name) pairs in 32-byte slots; the answer's pairs
// of numbers, 0 for a name not found.
inline std::vector<uint8_t> FieldNumbersData(const std::vector<std::pair<std::string, std::string>>& pairs) {
    RequestData d;
    d.Word(int16_t(pairs.size()));
    for (const auto& [table, field] : pairs) d.PStringSlot(table, 32).PStringSlot(field, 32);
    return d;
}
inline std::optional<std::vector<std::pair<int16_t, int16_t>>> ReadFieldNumbers(const Reply& reply) {
    ReplyData r(reply.data);
    const int16_t n = r.Word();
    if (r.Word() != 0 || n < 0) return std::nullopt;
    std::vector<std::pair<int16_t, int16_t>> out;
    for (int16_t i = 0; i < n; ++i) {
        const int16_t table = r.Word();
        out.emplace_back(table, r.Word());
    }
    if (!r.ok || !r.AtEnd()) return std::nullopt;
    return out;
}

// 50's block: the field count, the hidden flag, then the definitions.
inline int16_t DefinitionFieldCount(const Reply& reply) {
    return reply.data.size() >= 2 ? int16_t(Little16(reply.data.data())) : int16_t(-1);
}
inline int16_t DefinitionHiddenFlag(const Reply& reply) {
    return reply.data.size() >= 4 ? int16_t(Little16(reply.data.data() + 2)) : int16_t(-1);
}

}  // namespace test_client
