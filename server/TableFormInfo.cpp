// Building the table form information (see TableFormInfo.h).
#include "server/TableFormInfo.h"

#include <algorithm>
#include <cstring>

#include "engine/core/TableContexts.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace shell {

namespace {

// Sub-tables nest a few levels; a cycle of definitions stops here.
constexpr int32_t kMaxFormInfoDepth = 64;

int32_t FormInfoFieldCount(Handle defs) {
    const int32_t size = mac::GetHandleSize(defs);
    if (size < kDefsFieldsOffset) return 0;
    const auto stated = int16_t(mac::LoadLE16(mac::HandleData(defs) + kDefsFieldCountOffset));
    return std::clamp<int32_t>(stated, 0, (size - kDefsFieldsOffset) / kFieldDefinitionSize);
}

Handle BuildFormInfoAt(Handle defs, const uint8_t* name, int32_t depth) {
    if (defs == 0 || depth >= kMaxFormInfoDepth) return 0;
    const int32_t fields = FormInfoFieldCount(defs);
    const Handle info = NewHandleChecked(StructureContextSize(fields));
    if (info == 0) return 0;
    uint8_t* p = mac::HandleData(info);
    std::memset(p, 0, size_t(StructureContextSize(fields)));
    mac::StoreLE32(p + kStructureContextDefsOffset, defs);
    if (name) {
        const uint8_t length = std::min<uint8_t>(name[0], 31);
        p[kStructureContextNameOffset] = length;
        std::memcpy(p + kStructureContextNameOffset + 1, name + 1, length);
    }
    for (int32_t i = 1; i <= fields; ++i) {
        uint8_t field[kFieldDefinitionSize];
        std::memcpy(field, mac::HandleData(defs) + kDefsFieldsOffset + kFieldDefinitionSize * (i - 1), sizeof field);
        if (field[kFieldTypeOffset] != kFieldTypeSubtable) continue;
        const Handle sub = mac::LoadLE32(field + kFieldRelatedTableOffset);
        uint8_t subName[32];
        std::memcpy(subName, field + kFieldNameOffset, sizeof subName);
        const Handle child = BuildFormInfoAt(sub, subName, depth + 1);
        if (sub != 0 && child == 0) {
            DisposeRecordStructureContext(info);
            SetLastToolboxError(uint16_t(mac::memFullErr));
            return 0;
        }
        if (child != 0)
            mac::StoreLE16(mac::HandleData(child) + kStructureContextNumberOffset,
                           mac::LoadLE16(field + kFieldAttributesOffset));
        uint8_t* entry = mac::HandleData(info) + kStructureContextHeaderSize + kStructureContextEntrySize * (i - 1);
        mac::StoreLE32(entry + kEntrySubtableDefsOffset, sub);
        mac::StoreLE32(entry + kEntryChildOffset, child);
    }
    return info;
}

}  // namespace

Handle BuildTableFormInfo(Handle fieldDefinitions, const uint8_t* tableName) {
    return BuildFormInfoAt(fieldDefinitions, tableName, 0);
}

void InstallTableFormInfo() {
    TableContextHooks hooks = GetTableContextHooks();
    hooks.newStructureContext = BuildTableFormInfo;
    SetTableContextHooks(hooks);
}

}  // namespace shell
