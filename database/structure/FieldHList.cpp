// The hierarchical list of a table's fields (see FieldHList.h).
#include "database/structure/FieldHList.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/structure/TableTitles.h"
#include "engine/records/TableDefinition.h"

namespace {

// Builds a tree of list items for a table's fields and hands its top chain to a list.
// BuildFieldHList packs the options into a FieldListWalk; AppendFieldListItems turns the entries
// from FieldsToList into items and asks ChildrenOfField for what hangs below each, which calls
// AppendFieldListItems again for a sub-table or a related table. The walk is passed by reference
// throughout, so its record of listed tables ends the recursion when relations form a circle. The
// list operations come from the installed services, which must be set before a build, as it
// otherwise returns without touching the list.
HListServices gHListServices;
FieldListHooks gFieldListHooks;

// What one build carries through its walk.
struct FieldListWalk {
    bool followSubtables = false;
    bool followRelations = false;
    bool useTitles = false;
    bool setIcons = false;
    const uint8_t* typeFilter = nullptr;
    int16_t titleSet = 0;
    // Popped when a table's listing ends, so a table that two fields relate to can be listed under
    // both, but not inside itself.
    std::vector<int16_t> path;  // the tables being listed, outermost first
    // Not popped during a build: a sub-table reached by a second route gets no children there.
    std::vector<Handle> shown;  // the sub-tables listed so far
};

struct FieldListEntry {
    int16_t field;
    uint8_t text[kTitleSize];
};

bool ReadFieldDefinition(Handle definitions, int16_t field, FieldDefinition* out) {
    if (field < 1 || mac::GetHandleSize(definitions) < FieldDefinitionOffset(field) + kFieldDefinitionRecordSize)
        return false;
    std::memcpy(out, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

int16_t FieldCountOf(Handle definitions) {
    if (mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return 0;
    TableDefinition header;
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    // Only the records the block holds are read.
    const int32_t room = (mac::GetHandleSize(definitions) - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    // A header claiming 40 fields over a block with room for 12 gives 12; a negative count gives
    // 0.
    return int16_t(std::clamp<int32_t>(header.fieldCount, 0, room));
}

int16_t TableNumberOfDefinitions(Handle definitions) {
    if (mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return 0;
    TableDefinition header;
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    return header.tableNumber;
}

void CopyItemText(uint8_t* slot, const uint8_t* text) {
    std::memset(slot, 0, kTitleSize);
    // Byte 0 is the length, so a 40-byte name keeps its first 31 bytes and slot[0] becomes 31.
    const uint8_t length = std::min<uint8_t>(text[0], kFieldItemTextLength);
    slot[0] = length;
    std::memcpy(slot + 1, text + 1, length);
}

bool TypeIsFilteredOut(const uint8_t* filter, uint8_t type) {
    if (filter == nullptr) return false;
    // Entries stand one above the type they drop: 5 leaves out type 4, and 1 leaves out type 0.
    for (uint8_t i = 1; i <= filter[0]; ++i)
        if (filter[i] == uint8_t(type + 1)) return true;
    return false;
}

// The fields to list, in their order and under their names.
std::vector<FieldListEntry> FieldsToList(Handle definitions, bool isSubtable, const FieldListWalk& walk) {
    std::vector<FieldListEntry> fields;
    const int16_t count = FieldCountOf(definitions);
    if (walk.useTitles) {
        if (Handle entry = FindTitleEntry(definitions, walk.titleSet)) {
            TitleEntryHeader header;
            std::memcpy(&header, mac::HandleData(entry), sizeof header);
            // An entry marked as having no field titles falls through to the names in the
            // definitions; otherwise its titles alone decide which fields show and in what order.
            if (header.fieldTitleCount != kNoFieldTitles) {
                const int32_t room = (mac::GetHandleSize(entry) - TitleEntrySize(0)) / int32_t(sizeof(FieldTitle));
                const int32_t titles = std::min<int32_t>(header.fieldTitleCount, room);
                for (int32_t i = 0; i < titles; ++i) {
                    FieldTitle title;
                    std::memcpy(&title, mac::HandleData(entry) + TitleEntrySize(i), sizeof title);
                    // A title whose field number lies outside 1 to count is skipped, as it names
                    // no field of these definitions.
                    if (title.field < 1 || title.field > uint16_t(count)) continue;
                    FieldListEntry listed{int16_t(title.field), {}};
                    CopyItemText(listed.text, title.title);
                    fields.push_back(listed);
                }
                return fields;
            }
        } else if (!isSubtable && TitleEntryCount(walk.titleSet) > 0) {
            return fields;  // custom titles in use, none for this table: it shows nothing
        }
    }
    for (int16_t f = 1; f <= count; ++f) {
        FieldDefinition definition;
        if (!ReadFieldDefinition(definitions, f, &definition)) break;
        FieldListEntry listed{f, {}};
        CopyItemText(listed.text, definition.name);
        fields.push_back(listed);
    }
    return fields;
}

bool IsInvisibleField(const FieldDefinition& field) {
    // A sub-table field's attributes hold the id of its definitions rather than flag bits, so
    // testing kFieldHidden there would misread the id.
    if (field.type == uint8_t(FieldType::subtable)) return field.reserved33 != 0;
    return (field.attributes & kFieldHidden) != 0;
}

bool CarriesNoRelation(uint8_t type) {
    return type == uint8_t(FieldType::picture) || type == uint8_t(FieldType::olderPicture) ||
           type == uint8_t(FieldType::blob);
}

Handle AppendFieldListItems(Handle definitions, bool isSubtable, FieldListWalk& walk, Handle* lastOut = nullptr);

// The children of a field, and its flags.
Handle ChildrenOfField(const FieldDefinition& field, FieldListWalk& walk, uint32_t* flags) {
    if (field.type == uint8_t(FieldType::subtable)) {
        // When not followed, a sub-table field stays a plain item, without the sub-table flag.
        if (!walk.followSubtables) return 0;
        *flags |= kFieldItemSubtable;
        const Handle sub = SubtableDefinitionsOf(field);
        return mac::IsValidHandle(sub) ? AppendFieldListItems(sub, true, walk) : 0;
    }
    if ((field.attributes & kFieldIndexed) != 0) *flags |= kFieldItemIndexed;
    if (!walk.followRelations || CarriesNoRelation(field.type) || field.relatedTable < 1 || field.relatedField < 1)
        return 0;
    if (gFieldListHooks.tableDefinitions == nullptr) return 0;
    const Handle related = gFieldListHooks.tableDefinitions(field.relatedTable);
    return mac::IsValidHandle(related) ? AppendFieldListItems(related, false, walk) : 0;
}

Handle AppendFieldListItems(Handle definitions, bool isSubtable, FieldListWalk& walk, Handle* lastOut) {
    const HListServices& list = gHListServices;
    const int16_t table = TableNumberOfDefinitions(definitions);
    if (isSubtable) {
        // Sub-tables are compared by handle and tables by number; a repeat ends here with no
        // chain, before a working list is made and with *lastOut untouched.
        if (std::find(walk.shown.begin(), walk.shown.end(), definitions) != walk.shown.end()) return 0;
        walk.shown.push_back(definitions);
    } else {
        if (std::find(walk.path.begin(), walk.path.end(), table) != walk.path.end()) return 0;
        walk.path.push_back(table);
    }
    // Needed because appendItem takes a list, whose text limit it applies. When none can be made
    // the chain stays empty, but the path is still popped below.
    HListRecord* working = list.newList(0, kFieldItemTextLength);
    Handle first = 0, last = 0;
    if (working != nullptr) {
        for (const FieldListEntry& listed : FieldsToList(definitions, isSubtable, walk)) {
            FieldDefinition field;
            if (!ReadFieldDefinition(definitions, listed.field, &field)) continue;
            // Tested before the children are built, so a field left out takes its whole branch
            // with it.
            if (IsInvisibleField(field) || TypeIsFilteredOut(walk.typeFilter, field.type)) continue;
            uint32_t flags = 0;
            // The children come first because ChildrenOfField also fills in the flags that
            // appendItem stores.
            const Handle children = ChildrenOfField(field, walk, &flags);
            const Handle item = list.appendItem(working, listed.text, uint16_t(listed.field), 0, flags, &first, &last);
            if (item == 0) {
                // These children hang from no item yet, so they have to be freed here.
                if (children != 0) list.disposeItems(children);
                continue;
            }
            if (children != 0) list.setItemChildren(item, children);
            if (walk.setIcons) list.setItemIcon(item, kFieldTypeIconBase + field.type);
        }
        // The chain is this call's: the working list goes without it.
        list.deleteList(working);
    }
    if (!isSubtable) walk.path.pop_back();
    if (lastOut != nullptr) *lastOut = last;
    return first;
}

bool HListServicesComplete() {
    // pictureRefSize is not required, because BuildFieldHList tests it before each call.
    const HListServices& s = gHListServices;
    return s.newList && s.deleteList && s.appendItem && s.setItemChildren && s.setItemIcon && s.setTopChain &&
           s.setIconColumnWidth && s.disposeItems;
}

}  // namespace

void SetHListServices(const HListServices& services) { gHListServices = services; }
const HListServices& GetHListServices() { return gHListServices; }
void SetFieldListHooks(const FieldListHooks& hooks) { gFieldListHooks = hooks; }
const FieldListHooks& GetFieldListHooks() { return gFieldListHooks; }

void BuildFieldHList(Handle definitions, HListRecord* list, bool followSubtables, bool followRelations, bool useTitles,
                     bool setIcons, bool measureIcons, const uint8_t* typeFilter, int16_t titleSet) {
    if (list == nullptr || !HListServicesComplete() || !mac::IsValidHandle(definitions)) return;
    FieldListWalk walk;
    walk.followSubtables = followSubtables;
    walk.followRelations = followRelations;
    walk.useTitles = useTitles;
    walk.setIcons = setIcons;
    walk.typeFilter = typeFilter;
    walk.titleSet = titleSet;
    // The list's last item is the chain's last, so that items appended later
    // follow the whole chain.
    Handle last = 0;
    // Definitions with a table number below 1 are walked as a sub-table: they enter shown instead
    // of path, and without a title entry they fall back to their own field names.
    const Handle chain = AppendFieldListItems(definitions, TableNumberOfDefinitions(definitions) < 1, walk, &last);
    gHListServices.setTopChain(list, chain, last);
    if (measureIcons) {
        int16_t widest = 0;
        for (int32_t i = 0; i < kFieldTypeIconCount; ++i) {
            int16_t width = 0, height = 0;
            if (gHListServices.pictureRefSize && gHListServices.pictureRefSize(kFieldTypeIconBase + i, &width, &height))
                widest = std::max(widest, width);
        }
        // Three more than the widest picture: 16 gives 19, and when no size is answered the column
        // is 3.
        gHListServices.setIconColumnWidth(list, int16_t(widest + 3));
    }
}

// After this BuildFieldHList returns early until services are installed again.
void ResetFieldHList() {
    gHListServices = HListServices();
    gFieldListHooks = FieldListHooks();
}
