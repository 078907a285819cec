// The requests of a client that designs the database remotely and runs code
// on the server, as a client builds and reads them: structure resources
// added, replaced, removed and renamed, tables added; files beside the structure read,
// written and tested (by name, or by a UTF-16 relative path); a method
// launched in a server process with packed parameters; a server process's
// variables read and written through their travelling references; the
// plug-in data exchange; the structure's file reference, its stored
// resources and the field records of a table's definitions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientRequests.h"
#include "tests/support/ClientStructureRequests.h"

namespace test_client {

inline constexpr int16_t kAddResourceCode = 25;
inline constexpr int16_t kWriteResourceCode = 26;
inline constexpr int16_t kRemoveResourceCode = 29;
inline constexpr int16_t kProgramResourceCode = 56;
inline constexpr int16_t kNewTableCode = 66;
inline constexpr int16_t kChangeTableCode = 68;
inline constexpr int16_t kReadFileCode = 107;
inline constexpr int16_t kWriteFileCode = 108;
inline constexpr int16_t kPluginReadDataCode = 109;
inline constexpr int16_t kPluginWriteDataCode = 110;
inline constexpr int16_t kFileExistsCode = 133;
inline constexpr int16_t kExecuteOnServerCode = 146;
inline constexpr int16_t kFindServerProcessCode = 147;
inline constexpr int16_t kSetVariablesCode = 148;
inline constexpr int16_t kGetVariablesCode = 149;
inline constexpr int16_t kSetResourceNameCode = 170;
inline constexpr int16_t kDatabaseParameterCode = 172;
inline constexpr int16_t kListResourceFilesCode = 194;

inline constexpr int16_t kNoDesignRightsStatus = -9949;
inline constexpr int16_t kFileRefusedStatus = -5000;

// The kinds of language values used here, as they travel.
inline constexpr uint8_t kRealValue = 1;
inline constexpr uint8_t kLongintValue = 9;
inline constexpr uint8_t kUndefinedValue = 5;
inline constexpr uint8_t kScopeInterprocess = 2;
inline constexpr uint8_t kScopeProcess = 1;

// 25's and 26's data: file, type, id, then the resource's bytes.
inline std::vector<uint8_t> ResourceWrite(uint32_t file, uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    return RequestData().Code(file).Code(type).Word(id).Bytes(bytes);
}

// The file request by name (at most 33 characters), then data.
inline std::vector<uint8_t> FileByName(const std::string& name, const std::vector<uint8_t>& data = {}) {
    return RequestData().PStringSlot(name, 34).Code(FourCC("TEXT")).Code(FourCC("Q7Q7")).Bytes(data);
}

// The file request with an empty name and the path as UTF-16 (the stream
// form: unit count, character set, units, a closing NUL), then data.
inline std::vector<uint8_t> FileByPath(const std::u16string& path, const std::vector<uint8_t>& data = {}) {
    RequestData r;
    r.PStringSlot("", 34).Code(FourCC("TEXT")).Code(FourCC("Q7Q7")).Long(int32_t(path.size()));
    if (!path.empty()) {
        r.Long(0);
        for (char16_t c : path) r.Word(int16_t(c));
        r.Word(0);
    }
    return r.Bytes(data);
}

inline std::vector<uint8_t> PackedLongint(int32_t value) { return RequestData().Byte(kLongintValue).Long(value); }

// 146's launch block and its parameters.
inline std::vector<uint8_t> LaunchBlock(const std::string& method, const std::string& processName,
                                        const std::vector<int32_t>& parameters, bool unique = false) {
    RequestData r;
    r.PStringSlot(method, 32).PStringSlot(processName, 32).Long(-1).Long(0).Word(int16_t(parameters.size()));
    r.Byte(unique ? 1 : 0).Byte(0);
    for (int32_t p : parameters) r.Bytes(PackedLongint(p));
    return r;
}

// A variable's travelling reference: its name, no element, its scope.
inline std::vector<uint8_t> VariableReference(const std::string& name, uint8_t scope) {
    return RequestData().PStringSlot(name, 32).Long(-1).Long(-1).Word(scope).Long(0);
}

inline std::vector<uint8_t> GetVariables(int16_t process, const std::vector<std::pair<std::string, uint8_t>>& names) {
    RequestData r;
    r.Word(process).Word(int16_t(names.size()));
    for (const auto& [name, scope] : names) r.Bytes(VariableReference(name, scope));
    return r;
}

inline std::vector<uint8_t> SetLongVariable(int16_t process, const std::string& name, uint8_t scope, int32_t value) {
    return RequestData().Word(process).Word(1).Bytes(VariableReference(name, scope)).Bytes(PackedLongint(value));
}

// 149's answer: the count, then the values; a longint or a real read as a
// number, an undefined value as nullopt.
inline std::vector<std::optional<int32_t>> ReadLongValues(const Reply& reply) {
    std::vector<std::optional<int32_t>> out;
    ReplyData d(reply.data);
    const int16_t count = d.Word();
    for (int16_t i = 0; i < count && d.ok; ++i) {
        const uint8_t kind = d.Byte();
        if (kind == kLongintValue) {
            out.push_back(d.Long());
        } else if (kind == kRealValue) {
            out.push_back(int32_t(d.Extended()));
        } else if (kind == kUndefinedValue) {
            out.push_back(std::nullopt);
        } else {
            break;
        }
    }
    return out;
}

// The interprocess variable's value once the process set it (149 asked
// until then, 20 s at most), nullopt when it never did or is no longint.
inline std::optional<int32_t> AwaitInterprocess(LoggedInClient& c, int16_t process, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return std::nullopt;
        if (r->status == 0) {
            const std::vector<std::optional<int32_t>> values = ReadLongValues(*r);
            if (values.size() == 1 && values[0]) return values[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// 109's and 110's head: plug-in id, a 32-bit and a 16-bit value.
inline std::vector<uint8_t> PluginData(int16_t plugin, int32_t value, int16_t shortValue,
                                       const std::vector<uint8_t>& data = {}) {
    return RequestData().Word(plugin).Long(value).Word(shortValue).Bytes(data);
}

// The first file reference 194 lists (the structure is opened first).
inline uint32_t StructureReference(LoggedInClient& c) {
    const auto r = c.Request(kListResourceFilesCode);
    if (!r || r->status != 0) return 0;
    ReplyData d(r->data);
    const int32_t count = d.Long();
    uint32_t last = 0;
    for (int32_t i = 0; i < count && d.ok; ++i) {
        last = uint32_t(d.Long());
        d.Long();
        d.Word();
        d.PString();
    }
    return d.ok ? last : 0;
}

// The structure's stored bytes of a resource, by 24.
inline std::vector<uint8_t> StoredResource(LoggedInClient& c, uint32_t file, const char (&type)[5], int16_t id) {
    const auto r = c.Request(kGetResourceCode, ResourceRecord(file, FourCC(type), id));
    return r && r->status == 0 ? ReadResourceAnswer(*r).bytes : std::vector<uint8_t>{};
}

// The 'FIQ7' id of a table, from the table list after its 78-byte header.
inline int16_t DefinitionsId(LoggedInClient& c, uint32_t file, int16_t table) {
    const std::vector<uint8_t> list = StoredResource(c, file, "PRQ7", 0);
    const size_t at = 78 + 14 * size_t(table - 1);
    return list.size() >= at + 2 ? int16_t(list[at] | list[at + 1] << 8) : int16_t(0);
}

// A field record of a definitions block (1-based): type at 32, alpha
// length at 34, attributes at 48.
inline uint8_t* FieldRecord(std::vector<uint8_t>& block, int16_t field) { return block.data() + 30 + 66 * (field - 1); }
inline void SetWord(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

}  // namespace test_client
