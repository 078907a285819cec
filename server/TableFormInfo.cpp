// Building the table form information (see TableFormInfo.h).
#include "server/TableFormInfo.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/TableContexts.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace shell {

namespace {

// Sub-tables nest a few levels; a cycle of definitions stops here.
constexpr int32_t kMaxFormInfoDepth = 64;

// Builds a tree of handles that describes a table's form: a header, then one entry per field,
// where a subtable field's entry holds the child handle built for its own definitions. The trees
// are stored in the table entries of the current record contexts. When tables are added to the
// open structure, each live process's contexts are made current in turn and given the missing
// trees. The install function hooks building, release and this extension into the engine and the
// structure loader.
int32_t FormInfoFieldCount(Handle defs) {
    const int32_t size = mac::GetHandleSize(defs);
    if (size < kDefsFieldsOffset) return 0;
    const auto stated = int16_t(mac::LoadLE16(mac::HandleData(defs) + kDefsFieldCountOffset));
    // A negative stated count becomes 0, and one larger than the handle can hold is cut to the
    // whole definitions present, so the field loop never reads past the block.
    return std::clamp<int32_t>(stated, 0, (size - kDefsFieldsOffset) / kFieldDefinitionSize);
}

// The first interface font's line height, measured at start-up.
int16_t InterfaceLineHeight() { return structure::FontMeasures().regular.lineHeight; }

Handle BuildFormInfoAt(Handle defs, const uint8_t* name, int32_t depth) {
    // Reaching the depth limit returns 0 just as a failed allocation does. The caller one level up
    // then gives up too, so a cyclic definition yields no tree at all rather than a truncated one.
    if (defs == 0 || depth >= kMaxFormInfoDepth) return 0;
    const int32_t fields = FormInfoFieldCount(defs);
    const Handle info = NewHandleChecked(StructureContextSize(fields));
    if (info == 0) return 0;
    uint8_t* p = mac::HandleData(info);
    // Entries of fields that are not subtables are never written later, so they must read as zero.
    std::memset(p, 0, size_t(StructureContextSize(fields)));
    mac::StoreLE32(p + kStructureContextDefsOffset, defs);
    if (name) {
        const uint8_t length = std::min<uint8_t>(name[0], 31);
        p[kStructureContextNameOffset] = length;
        std::memcpy(p + kStructureContextNameOffset + 1, name + 1, length);
    }
    mac::StoreLE16(p + kFormInfoListLinesOffset, uint16_t(FormInfoListLines(defs, InterfaceLineHeight())));
    for (int32_t i = 1; i <= fields; ++i) {
        uint8_t field[kFieldDefinitionSize];
        // The definition is copied out because the recursive call allocates. No pointer into a
        // handle is kept across it, which is why the entry address is fetched afresh afterwards.
        std::memcpy(field, mac::HandleData(defs) + kDefsFieldsOffset + kFieldDefinitionSize * (i - 1), sizeof field);
        if (field[kFieldTypeOffset] != kFieldTypeSubtable) continue;
        const Handle sub = mac::LoadLE32(field + kFieldRelatedTableOffset);
        uint8_t subName[32];
        std::memcpy(subName, field + kFieldNameOffset, sizeof subName);
        const Handle child = BuildFormInfoAt(sub, subName, depth + 1);
        // A field without related definitions is allowed and simply has no child. A missing child
        // for existing definitions fails the whole build: the tree so far, with the children
        // already linked into it, is handed to the release function.
        if (sub != 0 && child == 0) {
            DisposeRecordStructureContext(info);
            SetLastToolboxError(uint16_t(mac::memFullErr));
            return 0;
        }
        // A child's number is its field's attributes word; a top-level context gets its number
        // from the table list in AddTableContexts.
        if (child != 0)
            mac::StoreLE16(mac::HandleData(child) + kStructureContextNumberOffset,
                           mac::LoadLE16(field + kFieldAttributesOffset));
        uint8_t* entry = mac::HandleData(info) + kStructureContextHeaderSize + kStructureContextEntrySize * (i - 1);
        mac::StoreLE32(entry + kEntrySubtableDefsOffset, sub);
        mac::StoreLE32(entry + kEntryChildOffset, child);
    }
    return info;
}

// The table's name from the structure's names ('WNQ7' 0), empty when none.
void TableName(int16_t table, uint8_t name[32]) {
    std::memset(name, 0, 32);
    const Handle names = PseudoGetResource(structure::kTableNamesType, 0, false);
    if (names == 0) return;
    // Table 1 has the slot at offset 0; a number below 1 or a slot past the end of the resource
    // leaves the name empty.
    const int32_t at = kTableNameSlotSize * (table - 1);
    if (at < 0 || at + kTableNameSlotSize > mac::GetHandleSize(names)) return;
    std::memcpy(name, mac::HandleData(names) + at, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
}

}  // namespace

// Gives how many list lines fit in the table's box after one line height and 2 more units are set
// aside. With top 0, bottom 100 and line height 12 this is (100 - 0 - 12 - 2) / 12 = 7. A box too
// small gives 0, as do missing or short definitions.
int16_t FormInfoListLines(Handle defs, int16_t lineHeight) {
    if (defs == 0 || lineHeight <= 0 || mac::GetHandleSize(defs) < int32_t(sizeof(TableDefinition))) return 0;
    const uint8_t* p = mac::HandleData(defs);
    const int32_t top = int16_t(mac::LoadLE16(p + offsetof(TableDefinition, boxTop)));
    const int32_t bottom = int16_t(mac::LoadLE16(p + offsetof(TableDefinition, boxBottom)));
    return int16_t(std::max<int32_t>(0, (bottom - top - lineHeight - 2) / lineHeight));
}

Handle BuildTableFormInfo(Handle fieldDefinitions, const uint8_t* tableName) {
    return BuildFormInfoAt(fieldDefinitions, tableName, 0);
}

void CreateTableContexts(int16_t firstTable) {
    // The process's contexts are made on first use; a process that had
    // none gets every table's.
    const bool had = CurrentRecordContexts() != 0;
    // The contexts were tested before this call because the call may create them; testing
    // afterwards would hide that the process had none.
    if (!had && CurrentProcessLists() == nullptr) return;
    AddTableContexts(had ? firstTable : int16_t(0));
}

// The argument is the last table to skip, not the first to handle: 3 starts at table 4, and 0 or
// less starts at table 1. Without current contexts nothing happens.
void AddTableContexts(int16_t firstTable) {
    if (CurrentRecordContexts() == 0) return;
    for (int16_t t = int16_t(std::max<int16_t>(firstTable, 0) + 1); t <= StateTableCount(); ++t) {
        TableSelectionEntry* e = TableEntryOf(t);
        // A context already present is kept, so repeated calls fill only the gaps and do not drop
        // a handle in use.
        if (e == nullptr || e->structureContext != 0) continue;
        uint8_t name[32];
        TableName(t, name);
        e->structureContext = BuildTableFormInfo(StateTableDefinitions(t), name);
        TableListEntry entry{};
        if (e->structureContext != 0 && structure::GetTableListEntry(t, &entry))
            mac::StoreLE16(mac::HandleData(e->structureContext) + kStructureContextNumberOffset,
                           uint16_t(entry.definitionsId));
    }
}

// Takes the table count after the addition: with 5, the calls pass 4 and start at table 5.
void AddTableContextsInAllProcesses(int16_t tables) {
    assert(!BorrowedContexts());
    // The current contexts first (the main fiber's own are no process's).
    AddTableContexts(int16_t(tables - 1));
    taskuser* const savedRecord = CurrentProcessRecord();
    const uint32_t savedContexts = CurrentRecordContexts();
    SetBorrowedContexts(true);
    for (int16_t slot = 1, count = GetProcessRecordCount(); slot <= count; ++slot) {
        auto* record = dynamic_cast<taskuser*>(GetProcessRecordBySlot(slot));
        // Ended or unused records and those without contexts are passed over, as are the contexts
        // already extended above.
        if (!record || record->ended || !record->inUse || record->recordContexts == 0 ||
            record->recordContexts == savedContexts)
            continue;
        // Record and contexts are switched together, since AddTableContexts works on whatever is
        // current. Both are put back after the loop, before the borrowed mark is cleared.
        SetCurrentProcessRecord(record);
        SetCurrentRecordContexts(record->recordContexts);
        AddTableContexts(int16_t(tables - 1));
    }
    SetCurrentProcessRecord(savedRecord);
    SetCurrentRecordContexts(savedContexts);
    SetBorrowedContexts(false);
}

void InstallTableFormInfo() {
    // Each hook table is read, changed in one member and written back, so hooks set earlier by
    // others stay in place.
    TableContextHooks hooks = GetTableContextHooks();
    hooks.newStructureContext = BuildTableFormInfo;
    SetTableContextHooks(hooks);
    // The contexts made here go with their entries.
    RecordStateHooks state = GetRecordStateHooks();
    state.releaseStructureContext = DisposeRecordStructureContext;
    SetRecordStateHooks(state);
    // A table added to the open structure reaches every process's contexts.
    opening::StructureLoadHooks load = opening::GetStructureLoadHooks();
    load.addTableContexts = AddTableContextsInAllProcesses;
    opening::SetStructureLoadHooks(load);
}

}  // namespace shell
