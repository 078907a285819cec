// The structure loaded and the data file reconciled (see StructureLoading.h).
#include "database/opening/StructureLoading.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/open/SettingResources.h"
#include "database/opening/DataFileTables.h"
#include "database/opening/OpenDatabase.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexingProcess.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"

namespace opening {

namespace {

// Loads a structure's table definitions into memory and brings the data file's tables and indexes
// into line with them. LoadStructure first fills the runtime array through LoadTableDefinitions;
// SyncDataFileWithStructure then adds tables the data file lacks and has ReconcileIndexes match
// fields with index descriptors. Definitions form trees: in memory a sub-table field holds the
// handle of its own definition, and StoredDefinitionBytes clears these handles before a write.
// AskIndexRebuild answers whether existing indexes can be kept, and AddTable extends a loaded
// structure by one table.
constexpr int32_t kMaxSubtableDepth = 8;   // as deep as the structure editor lets sub-tables go
constexpr int32_t kIndexStampOffset = 12;  // the table directory's word: the comparison the indexes were built with
constexpr int32_t kIndexCountOffset = 6;
constexpr mac::ResType kMethodNamesType = mac::FourCharCode("TPQ7");
constexpr mac::ResType kIndexDecisionType = mac::FourCharCode("BROM");
constexpr int16_t kDefaultRowHeight = 16;  // until a structure file set the box metrics

// Both handles belong to this state and are disposed of when replaced or unloaded. The hooks
// outlive an unload, the rest does not.
struct LoadState {
    StructureLoadHooks hooks;
    Handle tableList = 0;  // ours: a copy of 'PRQ7' 0
    Handle methodNames = 0;
    int16_t methodCount = 0;
};

LoadState& LoadStore() {
    static LoadState state;
    return state;
}

void ReportLoadError(int16_t code, int16_t error) {
    if (LoadStore().hooks.actionError) LoadStore().hooks.actionError(code, error);
}

// The resource layer's own error says more than the fallback. It is only meaningful if
// PseudoResError was cleared before the read, as LoadDefinitionAt and LoadProjectMethodNames do.
int16_t LayerError(int16_t fallback) { return PseudoResError != 0 ? PseudoResError : fallback; }

// A new handle with a copy of a setting of the structure; 0 when missing.
Handle SettingHandle(mac::ResType type, int16_t id) {
    // The handle is a copy apart from the resource layer, so the caller may change it freely and
    // has to dispose of it.
    std::vector<uint8_t> bytes;
    if (!openfolders::ReadSetting(type, id, &bytes)) return 0;
    Handle h = 0;
    if (mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())) != 0) return 0;
    return h;
}

bool IsSubtable(const FieldDefinition& field) { return field.type == uint8_t(FieldType::subtable); }

// Visits the fields in order, numbered from 1, each as a local copy. Changes to the copy reach the
// definition only when visit returns true; a field that cannot be read is passed over.
template <typename Visit>
void ForEachField(Handle definition, Visit visit) {
    const int16_t n = structure::DefinitionsFieldCount(definition);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        if (!structure::ReadFieldDefinition(definition, f, &field)) continue;
        if (visit(f, field)) structure::WriteFieldDefinition(definition, f, field);
    }
}

int16_t LoadDefinitionAt(Handle* out, int16_t id, int32_t depth) {
    *out = 0;
    // The limit also ends a chain of sub-table ids that leads back to itself, which would
    // otherwise recurse without end.
    if (depth > kMaxSubtableDepth) return structure::kBadSubtableFieldError;
    PseudoResError = 0;
    const Handle definition = SettingHandle(structure::kDefinitionsType, id);
    if (definition == 0) return LayerError(mac::resNotFound);
    TableDefinition header{};
    if (!structure::ReadDefinitionsHeader(definition, &header)) {
        mac::DisposeHandle(definition);
        return structure::kBadTableError;
    }
    if (!openfolders::HasSetting(structure::kTableInfoType, header.tableInfoId)) {
        // Only this handle is freed here. DisposeTableDefinition would follow the sub-table words,
        // which at this point still hold stored values and not handles.
        mac::DisposeHandle(definition);
        return mac::resNotFound;
    }
    header.tableNumber = 0;
    structure::WriteDefinitionsHeader(definition, header);
    // The sub-table handles take the place of the relation words in
    // memory; a stored value there is never a handle of ours.
    int16_t error = 0;
    // After an error the remaining sub-table fields are still visited, so that their stored words
    // become 0. Otherwise the DisposeTableDefinition below would take those words for handles.
    ForEachField(definition, [&](int16_t, FieldDefinition& field) {
        if (!IsSubtable(field)) return false;
        SetSubtableDefinitions(field, 0);
        if (error != 0) return true;
        Handle sub = 0;
        // In a sub-table field the attributes word is the id of the sub-table's definition, not a
        // set of flags. This is why the passes over attributes in this code turn aside at
        // sub-tables first.
        error = LoadDefinitionAt(&sub, int16_t(field.attributes), depth + 1);
        SetSubtableDefinitions(field, sub);
        return true;
    });
    if (error != 0) {
        DisposeTableDefinition(definition);
        return error;
    }
    *out = definition;
    return 0;
}

// The field a path of sub-table field numbers ends on, from a table's
// definition; false when the path breaks.
bool FollowPath(Handle definition, const int16_t* path, int16_t depth, int16_t field, Handle* owner) {
    // With path {3, 1}, depth 2 and field 2, field 3 of the table and field 1 of that sub-table
    // must both be sub-tables, and the owner is the inner definition, which must have a field 2.
    // On failure the owner is left untouched.
    Handle current = definition;
    for (int16_t step = 0; step < depth; ++step) {
        FieldDefinition sub{};
        if (!structure::ReadFieldDefinition(current, path[step], &sub) || !IsSubtable(sub)) return false;
        current = SubtableDefinitionsOf(sub);
        if (current == 0) return false;
    }
    if (field < 1 || field > structure::DefinitionsFieldCount(current)) return false;
    *owner = current;
    return true;
}

void MarkTargetsIn(Handle definition) {
    // The target may lie in the very definition being visited, for a table related to itself. The
    // mark is therefore written straight to the owner and the visit returns false: writing the
    // visited copy back could undo a mark just set.
    ForEachField(definition, [](int16_t, FieldDefinition& field) {
        if (IsSubtable(field)) {
            MarkTargetsIn(SubtableDefinitionsOf(field));
            return false;
        }
        if (field.relatedField == 0 || field.relatedTable == 0) return false;
        // The clamp keeps a stored depth from taking the walk past four steps of the relation
        // path.
        const int16_t depth = std::clamp<int16_t>(field.relationDepth, 0, 4);
        Handle owner = 0;
        if (!FollowPath(structure::TableDefinitions(field.relatedTable), field.relationPath, depth, field.relatedField,
                        &owner))
            return false;
        FieldDefinition target{};
        structure::ReadFieldDefinition(owner, field.relatedField, &target);
        target.attributes |= kFieldRelationTarget;
        structure::WriteFieldDefinition(owner, field.relatedField, target);
        return false;
    });
}

// A definition's bytes as stored: sub-table ids, never our handles.
std::vector<uint8_t> StoredDefinitionBytes(Handle definition) {
    const int32_t size = mac::GetHandleSize(definition);
    // The handles are cleared in this copy only; the loaded definition keeps its sub-tables and
    // stays usable after the write.
    std::vector<uint8_t> bytes(mac::HandleData(definition), mac::HandleData(definition) + size);
    const int16_t n = structure::DefinitionsFieldCount(definition);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        std::memcpy(&field, bytes.data() + FieldDefinitionOffset(f), sizeof field);
        if (IsSubtable(field)) {
            SetSubtableDefinitions(field, 0);
            std::memcpy(bytes.data() + FieldDefinitionOffset(f), &field, sizeof field);
        }
    }
    return bytes;
}

void WriteDefinitionBack(int16_t table) {
    TableListEntry entry{};
    if (!structure::GetTableListEntry(table, &entry)) return;
    const Handle definition = structure::TableDefinitions(table);
    std::vector<uint8_t> bytes = StoredDefinitionBytes(definition);
    TableDefinition header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    // The stored form carries no table number, the same state in which LoadDefinitionAt leaves a
    // header.
    header.tableNumber = 0;
    std::memcpy(bytes.data(), &header, sizeof header);
    openfolders::WriteSetting(structure::kDefinitionsType, entry.definitionsId, bytes);
}

void WriteSubtableBack(Handle definition, int16_t id);

// A sub-table's definition written under its own id, recursively.
void WriteSubtablesOf(Handle definition) {
    // The sub-table's id comes from the field that holds it, so the writing follows the same tree
    // as the loading.
    ForEachField(definition, [](int16_t, FieldDefinition& field) {
        if (IsSubtable(field) && SubtableDefinitionsOf(field) != 0)
            WriteSubtableBack(SubtableDefinitionsOf(field), int16_t(field.attributes));
        return false;
    });
}

void WriteSubtableBack(Handle definition, int16_t id) {
    const std::vector<uint8_t> bytes = StoredDefinitionBytes(definition);
    openfolders::WriteSetting(structure::kDefinitionsType, id, bytes);
    WriteSubtablesOf(definition);
}

bool Indexed(const FieldDefinition& field) { return (field.attributes & kFieldIndexed) != 0; }
bool ToBuild(const FieldDefinition& field) { return (field.attributes & kFieldIndexToBuild) != 0; }
// Recognises a number that InvertIndexNumbers turned over and no descriptor has claimed since.
// Number 4 becomes 0xFFFB, which is -5 as a signed word; a match puts a positive number back. The
// mark for no index is told apart by its own test.
bool Unmatched(const FieldDefinition& field) {
    return int16_t(field.indexNumber) < 0 && field.indexNumber != kNoIndexNumber;
}

// Every indexed field still unmatched gets the build mark; whether any did.
bool MarkMissingIndexes(Handle definition) {
    bool changed = false;
    ForEachField(definition, [&](int16_t, FieldDefinition& field) {
        if (IsSubtable(field)) {
            // The recursive call stands first so that it runs even when changed is already true;
            // the other way round, the short circuit would leave later sub-tables unmarked.
            changed = MarkMissingIndexes(SubtableDefinitionsOf(field)) || changed;
            return false;
        }
        // An indexed field that names no index at all has none either.
        if (!Indexed(field) || ToBuild(field) || !(Unmatched(field) || field.indexNumber == kNoIndexNumber))
            return false;
        field.attributes |= kFieldIndexToBuild;
        field.indexNumber = kNoIndexNumber;
        changed = true;
        return true;
    });
    return changed;
}

void BuildMarkedIndexes(Handle definition, IndexFieldPath path, int16_t depth) {
    // Goes down the tree with a path that says where a field is: word 0 is the field, word 1 the
    // table, word 2 the depth, and the words from 3 on are the sub-table fields passed through.
    // For field 2 of the sub-table at field 6 of table 4 the words begin 2, 4, 1, 6.
    ForEachField(definition, [&](int16_t f, FieldDefinition& field) {
        if (IsSubtable(field)) {
            // Paths go five sub-tables deep at most, the same bound ScanIndexDescriptors puts on a
            // descriptor's depth.
            if (depth < 5) {
                IndexFieldPath inner = path;
                inner.words[3 + depth] = f;
                inner.words[2] = int16_t(depth + 1);
                BuildMarkedIndexes(SubtableDefinitionsOf(field), inner, int16_t(depth + 1));
            }
            return false;
        }
        // The build mark is only read here, not cleared, and a marked field of a type that cannot
        // be indexed starts no build.
        if (!Indexed(field) || !ToBuild(field) || !IndexableFieldType(field.type)) return false;
        IndexFieldPath target = path;
        target.words[0] = f;
        // The hook takes the place of the queue: a field's build goes to one or the other, never
        // both.
        if (LoadStore().hooks.buildIndex) {
            LoadStore().hooks.buildIndex(target);
        } else {
            IndexRequest request;
            request.path = target;
            QueueIndexRequest(request);
        }
        return false;
    });
}

Handle LoadedDirectory() { return GetDataFileHooks().tableDirectory ? GetDataFileHooks().tableDirectory() : 0; }

int16_t DirectoryWord(int32_t offset) {
    const Handle directory = LoadedDirectory();
    // Without a loaded directory, or with one shorter than its header, the answer is 0, which a
    // caller cannot tell from a stored 0.
    if (!directory || mac::GetHandleSize(directory) < kTableDirectoryHeaderSize) return 0;
    int16_t v = 0;
    std::memcpy(&v, mac::HandleData(directory) + offset, 2);
    return v;
}

void SetDirectoryWord(int32_t offset, int16_t v) {
    const Handle directory = LoadedDirectory();
    if (directory && mac::GetHandleSize(directory) >= kTableDirectoryHeaderSize)
        std::memcpy(mac::HandleData(directory) + offset, &v, 2);
}

// The comparison the engine builds indexes with now: the structure's sort
// order word.
int16_t CurrentIndexStamp() { return ReadResourceWord(datafile::kSortOrderType, -3, 0); }

bool Converting() { return LoadStore().hooks.converting && LoadStore().hooks.converting(); }

// The comparison the indexes were last reconciled under ('cmps' -1) and
// the one the structure asks for now ('cmps' -2).
constexpr mac::ResType kComparisonType = mac::FourCharCode("cmps");

bool ComparisonChanged() {
    // The hook's answer replaces the comparison of the settings. Without it, a structure that
    // lacks 'cmps' -2 asks for nothing and so counts as unchanged.
    if (LoadStore().hooks.comparisonChanged) return LoadStore().hooks.comparisonChanged();
    return openfolders::HasSetting(kComparisonType, -2) &&
           openfolders::ReadSettingWord(kComparisonType, -1, 0) != openfolders::ReadSettingWord(kComparisonType, -2, 0);
}

}  // namespace

void SetStructureLoadHooks(const StructureLoadHooks& hooks) { LoadStore().hooks = hooks; }

void SaveTableDefinitions(int16_t table) {
    if (structure::TableDefinitions(table) == 0) return;
    WriteDefinitionBack(table);
    WriteSubtablesOf(structure::TableDefinitions(table));
}
const StructureLoadHooks& GetStructureLoadHooks() { return LoadStore().hooks; }

void WriteTableDefinitionBack(int16_t table) {
    // The table's definition must be loaded; SaveTableDefinitions is the form that tests this
    // first.
    WriteDefinitionBack(table);
    WriteSubtablesOf(structure::TableDefinitions(table));
}

// Frees the sub-tables before the definition that holds their handles. It may only be given a
// definition whose sub-table words are handles or 0, as LoadDefinitionAt leaves them.
void DisposeTableDefinition(Handle definition) {
    if (definition == 0) return;
    ForEachField(definition, [](int16_t, FieldDefinition& field) {
        if (IsSubtable(field)) {
            DisposeTableDefinition(SubtableDefinitionsOf(field));
            SetSubtableDefinitions(field, 0);
            return true;
        }
        return false;
    });
    mac::DisposeHandle(definition);
}

int16_t LoadTableDefinition(Handle* out, int16_t id) {
    const int16_t error = LoadDefinitionAt(out, id, 0);
    if (error != 0) ReportLoadError(kDefinitionsActionCode, error);
    return error;
}

void ClearRelationMarks(Handle definition) {
    ForEachField(definition, [](int16_t, FieldDefinition& field) {
        // A sub-table's attributes are its definition id, and clearing a bit there would point the
        // field at another definition.
        if (IsSubtable(field)) {
            ClearRelationMarks(SubtableDefinitionsOf(field));
            return false;
        }
        if ((field.attributes & kFieldRelationTarget) == 0) return false;
        field.attributes &= uint16_t(~kFieldRelationTarget);
        return true;
    });
}

void MarkRelationTargets(Handle definition) { MarkTargetsIn(definition); }

void MarkAllRelationTargets() {
    const int16_t tables = structure::RuntimeTableCount();
    // All marks are cleared before the first is set. In a single pass, clearing table 2 would wipe
    // out the marks that the relations of table 1 had just put there.
    for (int16_t t = 1; t <= tables; ++t) ClearRelationMarks(structure::TableDefinitions(t));
    for (int16_t t = 1; t <= tables; ++t) MarkRelationTargets(structure::TableDefinitions(t));
}

int16_t LoadProjectMethodNames() {
    LoadState& s = LoadStore();
    if (s.methodNames) mac::DisposeHandle(s.methodNames);
    s.methodNames = 0;
    s.methodCount = 0;
    int16_t error = 0;
    PseudoResError = 0;
    if (const Handle names = SettingHandle(kMethodNamesType, 0)) {
        s.methodNames = names;
        // An incomplete entry at the end is not counted, and the count stops at what an int16_t
        // holds.
        s.methodCount = int16_t(std::min<int32_t>(mac::GetHandleSize(names) / kMethodNameEntrySize, INT16_MAX));
    } else {
        error = LayerError(mac::resNotFound);
        ReportLoadError(kMethodNamesActionCode, error);
    }
    // The hook is called even when the names are missing, because indexes made earlier would still
    // refer to the list freed above.
    if (s.hooks.buildMethodIndexes) s.hooks.buildMethodIndexes(true);
    return error;
}

Handle ProjectMethodNames() { return LoadStore().methodNames; }
int16_t ProjectMethodCount() { return LoadStore().methodCount; }

int16_t LoadTableDefinitions() {
    LoadState& s = LoadStore();
    // A second load starts from nothing: the definitions, list and names of the one before are
    // freed first.
    UnloadTableDefinitions();
    s.tableList = SettingHandle(structure::kTableListType, 0);
    if (s.tableList == 0) {
        ReportLoadError(kDefinitionsActionCode, LayerError(mac::resNotFound));
        return LayerError(mac::resNotFound);
    }
    structure::SetTableList(s.tableList);
    const int16_t tables = structure::TableCount();
    if (!structure::MakeTableRuntimeArray(tables)) return mac::memFullErr;
    // Every definition is read: in a few reads rather than one a table.
    if (CPseudoResFile* file = StructureFile()) file->PreloadType(structure::kDefinitionsType);
    for (int16_t t = 1; t <= tables; ++t) {
        TableListEntry entry{};
        structure::GetTableListEntry(t, &entry);
        Handle definition = 0;
        // The tables loaded so far stay in the runtime array, where the next
        // UnloadTableDefinitions finds and frees them.
        if (const int16_t error = LoadTableDefinition(&definition, entry.definitionsId); error != 0) return error;
        TableRuntimeEntry* runtime = structure::RuntimeEntry(t);
        runtime->definitions = definition;
        StructureChanged();
        runtime->selectionValues[0] = kNewTableFirstLimit;
        runtime->selectionValues[1] = kNewTableStep;
        runtime->selectionValues[2] = kNewTableSecondLimit;
        if (Converting()) {
            // A converted structure keeps only the engine's mark and the
            // flag beside it of its older flag words.
            ForEachField(definition, [](int16_t, FieldDefinition& field) {
                if (field.type == uint8_t(FieldType::picture) || IsSubtable(field)) return false;
                field.origin = uint16_t(kFieldCreatedByEngine | (field.origin & 0x2000));
                return true;
            });
        }
    }
    // Relations can point at any table, later ones included, so marking waits until every
    // definition is loaded.
    MarkAllRelationTargets();
    // A missing list of method names fails the whole load, and LoadStructure then stops before it
    // touches the data file.
    return LoadProjectMethodNames();
}

void UnloadTableDefinitions() {
    LoadState& s = LoadStore();
    const int16_t tables = structure::RuntimeTableCount();
    for (int16_t t = 1; t <= tables; ++t) {
        DisposeTableDefinition(structure::TableDefinitions(t));
        structure::SetTableDefinitions(t, 0);
    }
    structure::SetTableRuntimeArray(0);
    // The engine's table list is let go only if it is the one owned here, and before the handle is
    // freed, so that it does not point at freed memory.
    if (structure::TableList() == s.tableList) structure::SetTableList(0);
    if (s.tableList) mac::DisposeHandle(s.tableList);
    const bool hadNames = s.methodNames != 0;
    if (s.methodNames) mac::DisposeHandle(s.methodNames);
    const StructureLoadHooks hooks = s.hooks;
    s = LoadState{};
    s.hooks = hooks;
    // The language's indexes hold positions in the list just freed.
    if (hadNames && hooks.buildMethodIndexes) hooks.buildMethodIndexes(false);
}

void InvertIndexNumbers(Handle definition) {
    // First step of matching: turning a number over sets it aside as unconfirmed while keeping its
    // value. Number 3 becomes 0xFFFC, and ScanIndexDescriptors puts 3 back when descriptor 3 still
    // leads to the field. Fields without a number or waiting for a build have nothing to confirm.
    ForEachField(definition, [](int16_t, FieldDefinition& field) {
        if (IsSubtable(field)) {
            InvertIndexNumbers(SubtableDefinitionsOf(field));
            return false;
        }
        if (!Indexed(field) || ToBuild(field) || field.indexNumber == kNoIndexNumber) return false;
        field.indexNumber = uint16_t(~field.indexNumber);
        return true;
    });
}

void ScanIndexDescriptors(std::vector<bool>* used, bool rebuildAll) {
    const int16_t count = IndexCount();
    const int16_t tables = structure::RuntimeTableCount();
    // Descriptors and tables are numbered from 1, so both lists have an unused place 0.
    used->assign(size_t(count) + 1, false);
    std::vector<bool> changed(size_t(tables) + 1, false);
    for (int16_t i = 1; i <= count; ++i) {
        const IndexEntry* e = GetIndexEntry(i);
        // A descriptor already deleted counts as used, which keeps ReconcileIndexes from deleting
        // it a second time.
        if (e->keyType == kDeletedIndexType) {
            (*used)[size_t(i)] = true;
            continue;
        }
        const IndexFieldPath& path = e->path;
        const int16_t table = path.Table();
        // With rebuildAll no live descriptor is matched. All of them become orphans, and
        // MarkMissingIndexes then marks the indexed fields for building.
        if (table < 1 || table > tables || rebuildAll) continue;
        const int16_t depth = path.Depth();
        if (depth < 0 || depth > 5) continue;
        Handle owner = 0;
        if (!FollowPath(structure::TableDefinitions(table), &path.words[3], depth, path.Field(), &owner)) continue;
        FieldDefinition field{};
        structure::ReadFieldDefinition(owner, path.Field(), &field);
        // An index whose keys are of another type than the field now has cannot serve it: the
        // descriptor stays unused and the field is left to be marked.
        if (field.type != e->keyType || !Indexed(field)) continue;
        if (ToBuild(field)) {
            // A build that did not finish leaves its descriptor with part of
            // the keys: the index is built again, never taken as it is.
            if (field.indexNumber != kNoIndexNumber) {
                field.indexNumber = kNoIndexNumber;
                structure::WriteFieldDefinition(owner, path.Field(), field);
                changed[size_t(table)] = true;
            }
            continue;
        }
        (*used)[size_t(i)] = true;
        // A number confirmed as it was costs no write: if the field held 5, it now holds ~5, and
        // descriptor 5 leaves the table unchanged. If descriptor 7 leads to it instead, the field
        // takes 7 and the table is written back.
        if (field.indexNumber != uint16_t(~uint16_t(i)) || ToBuild(field)) changed[size_t(table)] = true;
        field.attributes &= uint16_t(~kFieldIndexToBuild);
        field.indexNumber = uint16_t(i);
        structure::WriteFieldDefinition(owner, path.Field(), field);
    }
    for (int16_t t = 1; t <= tables; ++t) {
        // This has to follow the whole descriptor loop, since a number is known to be unmatched
        // only when no descriptor is left to claim it.
        if (MarkMissingIndexes(structure::TableDefinitions(t))) changed[size_t(t)] = true;
        if (changed[size_t(t)]) {
            WriteDefinitionBack(t);
            WriteSubtablesOf(structure::TableDefinitions(t));
        }
    }
}

int16_t ReconcileIndexes(bool deleteOrphans, bool rebuildAll) {
    const int16_t tables = structure::RuntimeTableCount();
    // The order of the steps matters: numbers are turned over, matched against the descriptors,
    // orphans deleted, and only then are builds started. The scan writes the build marks back
    // before any index is deleted, and a deletion after the builds could hit a new descriptor that
    // the used list does not know.
    for (int16_t t = 1; t <= tables; ++t) InvertIndexNumbers(structure::TableDefinitions(t));
    std::vector<bool> used;
    ScanIndexDescriptors(&used, rebuildAll);
    if (deleteOrphans)
        for (int16_t i = 1; i < int16_t(used.size()); ++i)
            if (!used[size_t(i)]) DeleteIndex(i);
    for (int16_t t = 1; t <= tables; ++t) {
        IndexFieldPath path;
        path.words[1] = t;
        BuildMarkedIndexes(structure::TableDefinitions(t), path, 0);
    }
    return 0;
}

int16_t SyncDataFileWithStructure(bool rebuildAll) {
    const int16_t tables = structure::RuntimeTableCount();
    // A negative count ends the loop at once. Tables the data file has beyond those of the
    // structure are left alone.
    while (DataFileTableCount() >= 0 && DataFileTableCount() < tables)
        if (const int16_t error = AddDataFileTable(); error != 0) return error;
    // The directory as the file holds it (each added table wrote it): an
    // open that changes nothing in it writes and syncs nothing.
    const Handle directory = LoadedDirectory();
    std::vector<uint8_t> stored;
    if (directory)
        stored.assign(mac::HandleData(directory), mac::HandleData(directory) + mac::GetHandleSize(directory));
    const int16_t error = ReconcileIndexes(true, rebuildAll);
    if (LoadedDirectory()) {
        // The stamp is set before the comparison below, so a changed sort order alone is enough to
        // have the directory saved.
        SetDirectoryWord(kIndexStampOffset, CurrentIndexStamp());
        const Handle now = LoadedDirectory();
        // A different handle counts as a change even when the bytes agree, since the copy was
        // taken from the earlier one.
        const bool unchanged = now == directory && size_t(mac::GetHandleSize(now)) == stored.size() &&
                               std::equal(stored.begin(), stored.end(), mac::HandleData(now));
        if (!unchanged) {
            SaveTableDirectory();
            if (TheDataFile().currentDataFile > 0) mac::FlushFile(TheDataFile().currentDataFile);
        }
    }
    return error;
}

int16_t LoadStructure(bool rebuildAll) {
    if (const int16_t error = LoadTableDefinitions(); error != 0) return error;
    const int16_t error = SyncDataFileWithStructure(rebuildAll);
    // The indexes now follow the comparison the structure asks for.
    if (error == 0 && openfolders::HasSetting(kComparisonType, -2))
        openfolders::WriteSettingWord(kComparisonType, -1, openfolders::ReadSettingWord(kComparisonType, -2, 0));
    return error;
}

int16_t AskIndexRebuild() {
    const StructureLoadHooks& hooks = LoadStore().hooks;
    const bool comparisonChanged = ComparisonChanged();
    // The presence of 'BROM' 128 in the structure settles the matter of the stamp: a difference
    // then raises no question. A changed comparison still does.
    const bool stampDiffers =
        DirectoryWord(kIndexStampOffset) != CurrentIndexStamp() && !openfolders::HasSetting(kIndexDecisionType, 128);
    if (!comparisonChanged && !stampDiffers) return kKeepIndexes;
    const auto updateStamp = [] {
        SetDirectoryWord(kIndexStampOffset, CurrentIndexStamp());
        if (LoadedDirectory()) SaveTableDirectory();
    };
    // With no indexes there is nothing to rebuild, so the new stamp is recorded and nobody is
    // asked.
    if (DirectoryWord(kIndexCountOffset) == 0 && IndexCount() == 0) {
        updateStamp();
        return kKeepIndexes;
    }
    // A conversion does not stop for a question; its indexes are all built again.
    if (Converting()) return kRebuildAllIndexes;
    bool optionKey = false;
    if (!hooks.runIndexDialog) {
        syslog(LOG_WARNING,
               "The data file's indexes were built under other comparison settings; the database is not opened until "
               "they are rebuilt");
        return kIndexQuestionCancelled;
    }
    const bool accepted = hooks.runIndexDialog(&optionKey);
    // The option key outranks the button pressed. The indexes stay as they are and the stamp is
    // made to agree, so the stamp alone does not raise the question at the next opening.
    if (optionKey) {
        updateStamp();
        return kKeepIndexes;
    }
    return accepted ? kRebuildAllIndexes : kIndexQuestionCancelled;
}

int16_t AddTable(TableBox box) {
    const int16_t file = StructurePseudoFile() > 0 ? StructurePseudoFile() : PseudoCurResFile();
    const int16_t number = int16_t(structure::TableCount() + 1);
    if (number > kMaxTables) return int16_t(-kNoTableRoom);
    uint8_t base[256];
    GetResourceString(base, kNewTableNameList, kNewTableNameItem);
    std::string name(reinterpret_cast<const char*>(base + 1), base[0]);
    name += std::to_string(number);
    // The Pascal string below has 32 bytes, one of them the length. With the base name "Table" and
    // seven tables present, the new one is "Table8".
    if (name.size() > 31) name.resize(31);
    uint8_t pname[32] = {uint8_t(name.size())};
    std::memcpy(pname + 1, name.data(), name.size());
    // A box without height or width stands for no box given, and a default place is used.
    if (box.top == box.bottom || box.left == box.right) {
        const int16_t row =
            structure::BoxMetrics().fieldLineHeight > 0 ? structure::BoxMetrics().fieldLineHeight : kDefaultRowHeight;
        box = TableBox{20, 30, int16_t(9 * row + 22), 90};
    }
    int16_t made = 0;
    if (const int16_t error = structure::CreateTableDefinition(file, pname, false, true, box.left, box.top, &made);
        error != 0)
        return int16_t(-error);
    // The table list the engine holds is ours: read again with the new entry.
    LoadState& s = LoadStore();
    const Handle list = SettingHandle(structure::kTableListType, 0);
    if (list == 0) return int16_t(-LayerError(mac::resNotFound));
    TableListEntry entry{};
    // CreateTableDefinition numbers the table it made, and that number finds the entry in the list
    // just read. The current user's number, or 1 without the hook, goes into both this copy and
    // the stored list.
    std::memcpy(&entry, mac::HandleData(list) + TableListEntryOffset(made), sizeof entry);
    const int16_t user = s.hooks.currentUser ? s.hooks.currentUser() : int16_t(1);
    entry.setting = user;
    std::memcpy(mac::HandleData(list) + TableListEntryOffset(made), &entry, sizeof entry);
    std::vector<uint8_t> bytes(mac::HandleData(list), mac::HandleData(list) + mac::GetHandleSize(list));
    openfolders::WriteSetting(structure::kTableListType, 0, bytes);
    // The engine gets the new list before the old one is freed, so it is never left holding a
    // disposed handle.
    if (structure::TableList() == s.tableList) structure::SetTableList(list);
    if (s.tableList) mac::DisposeHandle(s.tableList);
    s.tableList = list;
    Handle definition = 0;
    if (const int16_t error = LoadDefinitionAt(&definition, entry.definitionsId, 0); error != 0) return int16_t(-error);
    // The runtime array grows by one entry set up as at opening.
    const Handle runtime = structure::TableRuntimeArray();
    // Entries are numbered from 1 and place 0 is kept, so table 8 needs room for 9 entries and is
    // written at 8 times the entry size. Growing the handle may move the array: a pointer from
    // RuntimeEntry taken earlier must not be used afterwards.
    const int32_t size = int32_t(sizeof(TableRuntimeEntry)) * (made + 1);
    if (runtime == 0 || (mac::SetHandleSize(runtime, size), mac::GetHandleSize(runtime) != size)) {
        // The definition is not in the runtime array yet, so UnloadTableDefinitions would not find
        // it and it has to be freed here.
        DisposeTableDefinition(definition);
        return int16_t(-mac::memFullErr);
    }
    TableRuntimeEntry fresh{};
    fresh.definitions = definition;
    fresh.cachedRecordCount = -1;
    fresh.selectionValues[0] = kNewTableFirstLimit;
    fresh.selectionValues[1] = kNewTableStep;
    fresh.selectionValues[2] = kNewTableSecondLimit;
    std::memcpy(mac::HandleData(runtime) + sizeof fresh * size_t(made), &fresh, sizeof fresh);
    // Announced once the entry is in place, so that the hooks that follow already find the new
    // table's definition.
    StructureChanged();
    if (s.hooks.addTableContexts) s.hooks.addTableContexts(made);
    if (s.hooks.journalStructure) s.hooks.journalStructure();
    PseudoUpdateResFile(file);
    return made;
}

}  // namespace opening
