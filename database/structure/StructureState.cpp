// The in-memory structure and the structure code's hooks (see
// StructureState.h).
#include "database/structure/StructureState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/core/StructureEpoch.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace structure {

namespace {

// Keeps the open structure in one static record and gives the engine quick look-ups in it. Table
// list and runtime array are blocks behind handles, addressed by table numbers that start at 1 and
// checked against the block's size. Ownership differs: the table list is only borrowed, while the
// runtime array and the choice-list directory are freed when another replaces them. Setting the
// list, the array or a table's definitions also calls StructureChanged.
struct StructureStateData {
    Handle tableList = 0;
    Handle runtime = 0;
    Handle choiceLists = 0;
    TableBoxMetrics box;
    InterfaceFontMeasures fonts;
    StructureHooks hooks;
};

StructureStateData& StructureStore() {
    static StructureStateData state;
    return state;
}

// Counts the unused slot 0 as well: an array for 3 tables has 4 slots. Without an array the answer
// is 0.
int32_t RuntimeSlots(Handle entries) {
    return entries == 0 ? 0 : mac::GetHandleSize(entries) / int32_t(sizeof(TableRuntimeEntry));
}

// Frees the pending list of each table before the array, because the array holds the only handles
// to them here. The definitions are left alone, as they belong to their loader.
void FreeRuntimeArray(Handle entries) {
    const int32_t slots = RuntimeSlots(entries);
    for (int32_t t = 1; t < slots; ++t) {
        TableRuntimeEntry entry;
        std::memcpy(&entry, mac::HandleData(entries) + sizeof entry * size_t(t), sizeof entry);
        if (entry.pending.entries != 0) mac::DisposeHandle(entry.pending.entries);
    }
    if (entries != 0) mac::DisposeHandle(entries);
}

}  // namespace

TableBoxMetrics& BoxMetrics() { return StructureStore().box; }
InterfaceFontMeasures& FontMeasures() { return StructureStore().fonts; }

void SetStructureHooks(const StructureHooks& hooks) { StructureStore().hooks = hooks; }
const StructureHooks& GetStructureHooks() { return StructureStore().hooks; }

int16_t InterfaceTextWidth(const uint8_t* text, bool bold) {
    if (text == nullptr) return 0;
    if (StructureStore().hooks.textWidth) return StructureStore().hooks.textWidth(text, bold);
    // The first byte of a Pascal string is its length: a name of 4 characters measures 4 * 7 = 28
    // plain and 4 * 8 = 32 bold.
    return int16_t(text[0] * (kFallbackCharWidth + (bold ? 1 : 0)));
}

void SetTableList(Handle tableList) {
    StructureStore().tableList = tableList;
    StructureChanged();
}

void SetChoiceListDirectory(Handle directory) {
    Handle& held = StructureStore().choiceLists;
    // Setting the directory already held must not free it, or the store would keep a dead handle.
    if (held != 0 && held != directory) mac::DisposeHandle(held);
    held = directory;
}

Handle ChoiceListDirectory() { return StructureStore().choiceLists; }

Handle TableList() { return StructureStore().tableList; }

int16_t TableCount() {
    const Handle list = StructureStore().tableList;
    const int32_t size = list == 0 ? 0 : mac::GetHandleSize(list);
    if (size < kTableListHeaderSize) return 0;
    int16_t stated;
    std::memcpy(&stated, mac::HandleData(list), sizeof stated);
    const int32_t fits = (size - kTableListHeaderSize) / int32_t(sizeof(TableListEntry));
    // A stated count of 10 in a block with room for 7 entries gives 7, and a negative count gives
    // 0, so a loop up to this number stays inside the block.
    return int16_t(std::clamp<int32_t>(stated, 0, fits));
}

bool GetTableListEntry(int16_t table, TableListEntry* entry) {
    if (table < 1 || table > TableCount()) return false;
    std::memcpy(entry, mac::HandleData(StructureStore().tableList) + TableListEntryOffset(table), sizeof *entry);
    return true;
}

namespace {

// One word of a table's entry, read in place: the store asks for a group at
// every record it loads, saves or creates. One look at the list's block
// bounds the table as TableCount does: by the stated count and by the size.
int16_t TableListWord(int16_t table, size_t offset) {
    const mac::HandleBytes list = mac::BytesOfHandle(StructureStore().tableList);
    if (table < 1 || list.size < kTableListHeaderSize) return 0;
    int16_t stated;
    std::memcpy(&stated, list.data, sizeof stated);
    // Since table is at least 1, a stated count of 0 or below is refused here too.
    if (table > stated || TableListEntryOffset(table) + int32_t(sizeof(TableListEntry)) > list.size) return 0;
    int16_t word;
    std::memcpy(&word, list.data + TableListEntryOffset(table) + offset, sizeof word);
    return word;
}

}  // namespace

int16_t TableLoadGroup(int16_t table) { return TableListWord(table, offsetof(TableListEntry, loadGroup)); }
int16_t TableSaveGroup(int16_t table) { return TableListWord(table, offsetof(TableListEntry, saveGroup)); }
int16_t TableCreateGroup(int16_t table) { return TableListWord(table, offsetof(TableListEntry, createGroup)); }

bool MakeTableRuntimeArray(int16_t count) {
    if (count < 0) return false;
    // One slot more than there are tables, because slot 0 stays unused; a count of 0 still makes a
    // valid array.
    const int32_t size = int32_t(sizeof(TableRuntimeEntry)) * (count + 1);
    const Handle entries = NewHandleChecked(size);
    if (entries == 0) return false;
    std::memset(mac::HandleData(entries), 0, size_t(size));
    for (int16_t t = 1; t <= count; ++t) {
        TableRuntimeEntry entry{};
        entry.cachedRecordCount = -1;
        std::memcpy(mac::HandleData(entries) + sizeof entry * size_t(t), &entry, sizeof entry);
    }
    // Installed only once it is complete; this is also the moment the former array and its pending
    // lists are freed.
    SetTableRuntimeArray(entries);
    return true;
}

void SetTableRuntimeArray(Handle entries) {
    // Installing the same array again must not free it.
    if (StructureStore().runtime != entries) FreeRuntimeArray(StructureStore().runtime);
    StructureStore().runtime = entries;
    StructureChanged();
}

Handle TableRuntimeArray() { return StructureStore().runtime; }

// Without an array this is 0 - 1 = -1, raised to 0.
int16_t RuntimeTableCount() { return int16_t(std::max<int32_t>(RuntimeSlots(StructureStore().runtime) - 1, 0)); }

namespace {

// One look at the array's block: the store asks for its table's entry at
// every step of every record it saves, and every record command for its
// definitions, so both take it inline.
[[gnu::always_inline]] inline TableRuntimeEntry* EntryOf(int16_t table) {
    const Handle entries = StructureStore().runtime;
    if (table < 1 || entries == 0) return nullptr;
    const mac::HandleBytes block = mac::BytesOfHandle(entries);
    // The entry's end against the block's size: a product, not a division.
    const int32_t end = int32_t(sizeof(TableRuntimeEntry)) * (int32_t(table) + 1);
    // Table 3 occupies the fourth slot, so its entry ends at four entry sizes.
    if (end > block.size) return nullptr;
    return reinterpret_cast<TableRuntimeEntry*>(block.data + sizeof(TableRuntimeEntry) * size_t(table));
}

}  // namespace

TableRuntimeEntry* RuntimeEntry(int16_t table) { return EntryOf(table); }

Handle TableDefinitions(int16_t table) {
    const TableRuntimeEntry* entry = EntryOf(table);
    return entry == nullptr ? 0 : Handle(entry->definitions);
}

// A number outside the array stores nothing. The handle that was there before is not freed, so a
// caller that replaces definitions has to deal with the old ones.
void SetTableDefinitions(int16_t table, Handle definitions) {
    if (TableRuntimeEntry* entry = RuntimeEntry(table)) entry->definitions = definitions;
    StructureChanged();
}

// Goes through the setters, so the owned blocks are freed on the way. A second call finds only
// zeros and frees nothing.
void ClearStructureState() {
    SetTableList(0);
    SetTableRuntimeArray(0);
    SetChoiceListDirectory(0);
    StructureStore().box = TableBoxMetrics{};
    StructureStore().fonts = InterfaceFontMeasures{};
    StructureStore().hooks = StructureHooks{};
}

}  // namespace structure
