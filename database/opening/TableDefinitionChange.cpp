// A table's definitions replaced under a live data file (see
// TableDefinitionChange.h). Everything that can fail happens on a work
// copy; the swap is a resize of the loaded block and one copy, with no
// yield in between, so that no other process ever sees half of it.
#include "database/opening/TableDefinitionChange.h"

#include <cstring>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexingProcess.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace opening {

namespace {

constexpr uint16_t kIndexBits = kFieldIndexed | kFieldIndexToBuild;

// What a change does to the indexes, done only once the change is in.
struct IndexWork {
    std::vector<IndexRequest> deletions;
    std::vector<int16_t> builds;    // fields whose index is built anew
    std::vector<int16_t> cancels;   // fields whose waiting build no longer applies
    std::vector<Handle> newSubtables;  // loaded for new sub-table fields; freed on failure
};

IndexFieldPath FieldPath(int16_t table, int16_t field) {
    IndexFieldPath path;
    path.words[0] = field;
    path.words[1] = table;
    return path;
}

bool IsSubtableField(const FieldDefinition& field) { return field.type == uint8_t(FieldType::subtable); }

// A field record of the block a structure can hold: a known type, a name
// that fits, a relation within the structure.
bool IsSoundField(const FieldDefinition& field, int16_t tables) {
    if (!IsKnownFieldType(field.type) || field.name[0] > 31) return false;
    if (IsSubtableField(field)) return true;
    if (field.relatedTable < 0 || field.relatedTable > tables || field.relatedField < 0) return false;
    return field.relationDepth >= 0 && field.relationDepth <= 4;
}

// The index state of a field that is not a sub-table: kept when it stays
// indexed under the same type, else started over.
void PlanIndex(const FieldDefinition* former, FieldDefinition* now, int16_t field, IndexWork* work) {
    const bool wanted = (now->attributes & kFieldIndexed) != 0 && IndexableFieldType(now->type);
    now->attributes = uint16_t(now->attributes & ~kIndexBits);
    now->indexNumber = kNoIndexNumber;
    if (former != nullptr && (former->attributes & kFieldIndexed) != 0) {
        if (wanted && former->type == now->type) {
            now->attributes = uint16_t(now->attributes | (former->attributes & kIndexBits));
            now->indexNumber = former->indexNumber;
            return;
        }
        // Its keys are of the former type, or no longer wanted.
        work->cancels.push_back(field);
        if (former->indexNumber != kNoIndexNumber) {
            IndexRequest deletion;
            deletion.kind = kDeleteIndexRequest;
            deletion.index = int16_t(former->indexNumber);
            work->deletions.push_back(deletion);
        }
    }
    if (!wanted) return;
    now->attributes = uint16_t(now->attributes | kIndexBits);
    work->builds.push_back(field);
}

void FreeNewSubtables(IndexWork* work) {
    for (const Handle sub : work->newSubtables) DisposeTableDefinition(sub);
    work->newSubtables.clear();
}

// The block made the loaded form: sub-tables linked, index state planned,
// header kept where the engine owns it, layout computed. 0 or the error.
int16_t Prepare(Handle loaded, Handle work, IndexWork* plan) {
    const int16_t tables = structure::TableCount();
    const int16_t count = structure::DefinitionsFieldCount(work);
    const int16_t formerCount = structure::DefinitionsFieldCount(loaded);
    if (count < formerCount) return structure::kBadFieldError;
    for (int16_t f = 1; f <= count; ++f) {
        FieldDefinition now{}, former{};
        structure::ReadFieldDefinition(work, f, &now);
        if (!IsSoundField(now, tables)) return structure::kBadFieldError;
        const bool existed = f <= formerCount && structure::ReadFieldDefinition(loaded, f, &former);
        if (IsSubtableField(now) || (existed && IsSubtableField(former))) {
            // Sub-records are held inside their records: a sub-table field
            // stays one, of the same sub-table.
            if (existed && (now.type != former.type || now.attributes != former.attributes))
                return structure::kBadFieldError;
            Handle sub = existed ? SubtableDefinitionsOf(former) : Handle(0);
            if (!existed) {
                if (LoadTableDefinition(&sub, int16_t(now.attributes)) != 0 || sub == 0)
                    return structure::kBadSubtableFieldError;
                plan->newSubtables.push_back(sub);
            }
            SetSubtableDefinitions(now, sub);
        } else {
            PlanIndex(existed ? &former : nullptr, &now, f, plan);
        }
        structure::WriteFieldDefinition(work, f, now);
    }
    TableDefinition header{}, formerHeader{};
    structure::ReadDefinitionsHeader(work, &header);
    structure::ReadDefinitionsHeader(loaded, &formerHeader);
    header.tableInfoId = formerHeader.tableInfoId;
    header.tableNumber = formerHeader.tableNumber;
    header.keptValue = formerHeader.keptValue;
    header.hasOutsideData = 0;
    header.hasSubtables = 0;
    structure::WriteDefinitionsHeader(work, header);
    structure::ComputeEmptyRecordLayout(work);
    return 0;
}

void QueueIndexWork(int16_t table, const IndexWork& plan) {
    for (const int16_t f : plan.cancels) CancelWaitingIndexBuilds(FieldPath(table, f));
    for (IndexRequest deletion : plan.deletions) QueueIndexRequest(deletion);
    for (const int16_t f : plan.builds) {
        IndexRequest build;
        build.path = FieldPath(table, f);
        bool waiting = false;
        for (const IndexRequest& r : IndexRequests())
            waiting = waiting || (r.kind == kCreateIndexRequest && SameFieldPath(r.path, build.path));
        if (!waiting) QueueIndexRequest(build);
    }
}

}  // namespace

int16_t ChangeTableDefinitions(int16_t table, std::span<const uint8_t> block) {
    const Handle loaded = table >= 1 && table <= structure::TableCount() ? structure::TableDefinitions(table) : 0;
    if (loaded == 0) return structure::kBadTableError;
    if (block.size() < size_t(kTableDefinitionHeaderSize)) return structure::kBadFieldError;
    int16_t count = 0;
    std::memcpy(&count, block.data(), sizeof count);
    if (count < 0 || count > kMaxFieldsPerTable || block.size() != size_t(TableDefinitionSize(count)))
        return structure::kBadFieldError;
    if (IndexBuildRunningFor(table)) return structure::kHeldExclusivelyError;

    const Handle work = NewHandleChecked(int32_t(block.size()));
    if (work == 0) return int16_t(mac::memFullErr);
    std::memcpy(mac::HandleData(work), block.data(), block.size());
    IndexWork plan;
    if (const int16_t error = Prepare(loaded, work, &plan); error != 0) {
        FreeNewSubtables(&plan);
        mac::DisposeHandle(work);
        return error;
    }
    // The swap: the loaded block keeps its address for all who hold it.
    SetHandleSizeChecked(loaded, mac::GetHandleSize(work));
    if (mac::MemError() != mac::noErr || mac::GetHandleSize(loaded) != mac::GetHandleSize(work)) {
        const int16_t error = mac::MemError() != mac::noErr ? int16_t(mac::MemError()) : int16_t(mac::memFullErr);
        FreeNewSubtables(&plan);
        mac::DisposeHandle(work);
        return error;
    }
    std::memcpy(mac::HandleData(loaded), mac::HandleData(work), size_t(mac::GetHandleSize(work)));
    mac::DisposeHandle(work);
    StructureChanged();

    MarkAllRelationTargets();
    SaveTableDefinitions(table);
    if (const int16_t file = StructurePseudoFile(); file > 0) PseudoUpdateResFile(file);
    if (const auto journal = GetStructureLoadHooks().journalStructure) journal();
    QueueIndexWork(table, plan);
    return 0;
}

int16_t TableOfDefinitionsId(int16_t id) {
    for (int16_t t = 1; t <= structure::TableCount(); ++t) {
        TableListEntry entry{};
        if (structure::GetTableListEntry(t, &entry) && entry.definitionsId == id) return t;
    }
    return 0;
}

namespace {

bool HoldsSubtable(Handle definitions, int16_t id, int32_t depth) {
    if (definitions == 0 || depth > 8) return false;
    const int16_t n = structure::DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        if (!structure::ReadFieldDefinition(definitions, f, &field) || !IsSubtableField(field)) continue;
        if (int16_t(field.attributes) == id || HoldsSubtable(SubtableDefinitionsOf(field), id, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool IsLoadedSubtableDefinitions(int16_t id) {
    for (int16_t t = 1; t <= structure::RuntimeTableCount(); ++t)
        if (HoldsSubtable(structure::TableDefinitions(t), id, 0)) return true;
    return false;
}

}  // namespace opening
