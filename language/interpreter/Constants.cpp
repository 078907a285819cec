// The language's constants table and the reads of named constants.
#include "language/interpreter/Constants.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "language/values/LangValueOps.h"

namespace lang {

namespace {

constexpr uint8_t kEncodedMark = 2;
constexpr uint8_t kEncodedLength = 5;
constexpr uint8_t kEncodedPluginLength = 7;

// A Pascal name of the table's stored length.
void PName(const std::string& name, uint8_t* out) {
    const size_t n = std::min(name.size(), size_t(255));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, name.data(), n);
}

void MakeConstantValue(const ConstantValue& c, LangValue& out) {
    out.MakeUndefined();
    uint8_t text[256];
    switch (c.type) {
        case kConstantReal: SetValueToReal(out, c.realValue); return;
        case kConstantString:
            PName(c.text, text);
            SetValueToString(out, uint8_t(kMaxConstantStringLength), text);
            return;
        case kConstantText:
            PName(c.text, text);
            SetValueToText(text, out);
            return;
        default: SetValueToLongint(out, c.longValue); return;
    }
}

std::string NameOf(const uint8_t* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), std::min<size_t>(pascal[0], kMaxVarNameLength));
}

// A constant's list id and item number.
using Origin = std::pair<int32_t, int16_t>;

class LanguageConstantsTable final : public ConstantsTable {
public:
    explicit LanguageConstantsTable(VQ7Variables* table) : fTable(table) {}
    ~LanguageConstantsTable() override { fTable->Release(); }
    LanguageConstantsTable(const LanguageConstantsTable&) = delete;
    LanguageConstantsTable& operator=(const LanguageConstantsTable&) = delete;

    bool Add(const std::string& name, const ConstantValue& value) override {
        uint8_t pname[256];
        PName(name, pname);
        LangValue v;
        MakeConstantValue(value, v);
        // The value a constant defined again held is freed once the new one is in.
        LangValue old;
        const bool existed = ReadTableVariable(fTable, pname, &old, nullptr, nullptr, nullptr);
        if (!WriteTableVariable(fTable, pname, &v, nullptr, nullptr)) {
            ClearValue(v);
            return false;
        }
        if (existed) ClearValue(old);
        return true;
    }

    bool SetOrigin(const std::string& name, int32_t listId, int16_t itemIndex) override {
        uint8_t pname[256];
        PName(name, pname);
        const Handle record = FindVariableRecord(fTable, pname);
        if (record == 0) return false;
        // Known by the name as the table keeps it.
        uint8_t stored[kVarNameSize];
        GetVariableRecordName(record, stored);
        const std::string key = NameOf(stored);
        // A constant that a later shared list defines again comes from there.
        if (const auto it = fOriginOf.find(key); it != fOriginOf.end()) fNameAt.erase(it->second);
        fOriginOf[key] = {listId, itemIndex};
        fNameAt[{listId, itemIndex}] = key;
        return true;
    }

    VQ7Variables* Variables() const { return fTable; }

    // The name of the constant of a list's item; empty when none.
    std::string NameAt(int32_t listId, int16_t itemIndex) const {
        const auto it = fNameAt.find({listId, itemIndex});
        return it == fNameAt.end() ? std::string() : it->second;
    }
    // The list and item a constant came from; false when it has none.
    bool OriginOf(const std::string& name, Origin* origin) const {
        const auto it = fOriginOf.find(name);
        if (it == fOriginOf.end()) return false;
        *origin = it->second;
        return true;
    }

private:
    VQ7Variables* fTable;
    std::map<Origin, std::string> fNameAt;
    std::map<std::string, Origin> fOriginOf;
};

// The class is final: its type tells as a cast would, without the walk
// (the parser asks at every word).
LanguageConstantsTable* Loaded() {
    ConstantsTable* table = TheConstantsTable();
    return table != nullptr && typeid(*table) == typeid(LanguageConstantsTable)
               ? static_cast<LanguageConstantsTable*>(table)
               : nullptr;
}

bool IsEncodedReference(const uint8_t* payload) {
    return (payload[0] == kEncodedLength || payload[0] == kEncodedPluginLength) && payload[1] == kEncodedMark;
}

}  // namespace

ConstantsTable* NewLanguageConstantsTable() {
    VQ7Variables* table = VQ7Variables::Create();
    return table ? new LanguageConstantsTable(table) : nullptr;
}

VQ7Variables* LoadedConstants() {
    const LanguageConstantsTable* table = Loaded();
    return table ? table->Variables() : nullptr;
}

bool FindConstantPayload(uint8_t* payload) {
    const LanguageConstantsTable* table = Loaded();
    if (table == nullptr || payload[0] == 0 || payload[0] > kMaxVarNameLength) return false;
    const Handle record = FindVariableRecord(table->Variables(), payload);
    if (record == 0) return false;
    uint8_t stored[kVarNameSize];
    GetVariableRecordName(record, stored);
    const std::string name = NameOf(stored);
    Origin origin;
    if (!table->OriginOf(name, &origin) || origin.first >= kFirstSharedConstantList) return true;
    const int16_t id = int16_t(origin.first), item = origin.second;
    std::memset(payload, 0, 32);
    payload[0] = kEncodedLength;
    payload[1] = kEncodedMark;
    std::memcpy(payload + 2, &id, 2);
    std::memcpy(payload + 4, &item, 2);
    return true;
}

bool ReadConstantValue(const uint8_t* payload, LangValue& out) {
    out.MakeUndefined();
    const LanguageConstantsTable* table = Loaded();
    if (table == nullptr) return false;
    uint8_t name[kVarNameSize] = {};
    if (IsEncodedReference(payload)) {
        int16_t id = 0, item = 0;
        std::memcpy(&id, payload + 2, 2);
        std::memcpy(&item, payload + 4, 2);
        const std::string found = table->NameAt(id, item);
        if (found.empty()) return false;
        PName(found, name);
    } else {
        std::memcpy(name, payload, std::min<size_t>(payload[0], kMaxVarNameLength) + 1);
        name[0] = std::min<uint8_t>(payload[0], kMaxVarNameLength);
    }
    LangValue shared;
    if (!ReadTableVariable(table->Variables(), name, &shared, nullptr, nullptr, nullptr)) return false;
    DuplicateValue(shared, out);
    return true;
}

}  // namespace lang
