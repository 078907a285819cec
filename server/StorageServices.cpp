// The storage layers' services from the subsystems above them (see
// StorageServices.h).
#include "server/StorageServices.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "backup/journal/BackupProcess.h"
#include "backup/log/LogFile.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/core/Alerts.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/query/AutomaticRelationsPaths.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/sort/SortCore.h"
#include "engine/sort/SortSelections.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/values/PackedValues.h"

namespace shell {

namespace {

// The string list of the refused sort's alert: message 4 inside a
// transaction, 3 outside.
constexpr int16_t kSortRefusedList = 160;
constexpr int16_t kSortRefusedInTransaction = 4;
constexpr int16_t kSortRefused = 3;
// A sort level's value that compares equal to every other.
constexpr uint8_t kNoSortValue = 5;

// The data file's space, the indexes and the record tables report through
// the engine's error reporters; a validation's replay writes with the
// smaller margin.
void InstallErrorReports() {
    DataFileSpaceHooks space = GetDataFileSpaceHooks();
    space.writingValidatedTransaction = transactions::TransactionValidating;
    space.reportDatabaseError = [](int16_t action, int16_t error) { ReportDatabaseError(action, error, 0, -1, false); };
    SetDataFileSpaceHooks(space);
    IndexHooks index = GetIndexHooks();
    index.reportError = [](int16_t category, int16_t error, int16_t which) {
        ReportIndexError(category, error, which != 0);
    };
    SetIndexHooks(index);
    RecordTableHooks tables = GetRecordTableHooks();
    tables.reportDatabaseError = [](int16_t action, int16_t error, int16_t table, int32_t number) {
        ReportDatabaseError(action, error, table, number, false);
    };
    tables.reportRecordIOError = [](int16_t action, int16_t error) { ReportActionError(action, error); };
    SetRecordTableHooks(tables);
    RecordStorageHooks storage = GetRecordStorageHooks();
    storage.reportActionError = [](int16_t action, int16_t code) { ReportActionError(action, code); };
    SetRecordStorageHooks(storage);
}

void ResetErrorReports() {
    DataFileSpaceHooks space = GetDataFileSpaceHooks();
    space.writingValidatedTransaction = nullptr;
    space.reportDatabaseError = nullptr;
    SetDataFileSpaceHooks(space);
    // The index layer keeps an entry given none: its own put back.
    IndexHooks index = GetIndexHooks();
    index.reportError = DefaultIndexHooks().reportError;
    SetIndexHooks(index);
    RecordTableHooks tables = GetRecordTableHooks();
    tables.reportDatabaseError = nullptr;
    tables.reportRecordIOError = nullptr;
    SetRecordTableHooks(tables);
    RecordStorageHooks storage = GetRecordStorageHooks();
    storage.reportActionError = nullptr;
    SetRecordStorageHooks(storage);
}

// A table whose index marks were cleared has its definitions written back;
// the backup's log and freeze reach the record store.
void InstallStructureAndBackup() {
    IndexStopHooks stop = GetIndexStopHooks();
    stop.definitionsChanged = opening::WriteTableDefinitionBack;
    SetIndexStopHooks(stop);
    RecordStoreHooks store;
    store.logEnabled = backup::IsLogFileOpen;
    store.dataFileBusy = backup::IsDatabaseFrozen;
    SetRecordStoreHooks(store);
}

void ResetStructureAndBackup() {
    IndexStopHooks stop = GetIndexStopHooks();
    stop.definitionsChanged = nullptr;
    SetIndexStopHooks(stop);
    // The store keeps an entry given none: its own put back.
    RecordStoreHooks store;
    store.logEnabled = DefaultRecordStoreHooks().logEnabled;
    store.dataFileBusy = DefaultRecordStoreHooks().dataFileBusy;
    SetRecordStoreHooks(store);
}

// --- the field and array transfer lists

static_assert(kCritScopeLocal == lang::kScopeLocal && kCritScopeProcess == lang::kScopeProcess &&
              kCritScopeInterprocess == lang::kScopeInterprocess);

lang::VariableRef LanguageRef(const CritVariableRef& ref) {
    lang::VariableRef out;
    static_assert(sizeof out.name == sizeof ref.name);
    std::memcpy(out.name, ref.name, sizeof out.name);
    out.index = ref.index;
    out.secondIndex = ref.secondIndex;
    out.scope = ref.scope;
    out.frameKey = ref.frameKey;
    return out;
}

// The reference as the language left it (an element index on a variable
// that is no array renames the variable).
void TakeBack(const lang::VariableRef& from, CritVariableRef& ref) {
    std::memcpy(ref.name, from.name, sizeof ref.name);
    ref.index = from.index;
    ref.secondIndex = from.secondIndex;
}

// A variable that does not exist reads as undefined; a declared array
// still undefined keeps its kind and counts as one.
bool GetListVariable(CritVariableRef& ref, lang::LangValue& out) {
    lang::VariableRef variable = LanguageRef(ref);
    lang::GetVariableByRef(variable, out);
    TakeBack(variable, ref);
    return out.Kind() != lang::kKindUndefined || lang::IsArrayKind(out.U8(lang::kOffUndefinedArrayKind));
}

bool SetListVariable(CritVariableRef& ref, lang::LangValue& value) {
    lang::VariableRef variable = LanguageRef(ref);
    const bool written = lang::SetVariableByRef(variable, value);
    TakeBack(variable, ref);
    return written;
}

// The values travel in the packed form, without byte swapping.
int16_t ReadListValue(const uint8_t* bytes, int32_t size, int32_t* used, lang::LangValue& out) {
    PackedMemoryChannel channel(std::span<const uint8_t>(bytes, size_t(std::max(size, 0))), false);
    const uint16_t error = BufferTempGetValue(channel, out);
    *used = std::max(size, 0) - channel.Remaining();
    return int16_t(error);
}

void WriteListValue(const lang::LangValue& value, std::vector<uint8_t>& out) {
    PackedMemoryChannel channel(false);
    BufferTempPutValue(channel, value);
    const std::vector<uint8_t>& bytes = channel.Output();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Table t's bit in a 32-byte table mask (counted from the last byte).
bool MaskCleared(const uint8_t mask[32], int16_t t) { return (mask[31 - t / 8] & (1u << (t % 8))) == 0; }
void ClearMask(uint8_t mask[32], int16_t t) { mask[31 - t / 8] &= uint8_t(~(1u << (t % 8))); }

// The tables on the relation paths from table to each table already
// cleared are cleared as well.
void ClearRelatedTables(int16_t table, uint8_t mask[32]) {
    const int16_t last = std::min<int16_t>(structure::TableCount(), 255);
    std::vector<int16_t> cleared;
    for (int16_t t = 1; t <= last; ++t)
        if (t != table && MaskCleared(mask, t)) cleared.push_back(t);
    for (const int16_t target : cleared) {
        FieldDescriptorArray path;
        path.keepSorted = false;
        if (!RelationPathExists(table, target, &path)) continue;
        for (const uint32_t descriptor : path.items) {
            const int16_t t = DescriptorTable(descriptor);
            if (t >= 0 && t <= 255) ClearMask(mask, t);
        }
    }
}

void InstallTransferLists() {
    CritArrayHooks hooks;
    hooks.getVariable = GetListVariable;
    hooks.setVariable = SetListVariable;
    hooks.compiledMode = lang::CompiledCodeLoaded;
    hooks.readValue = ReadListValue;
    hooks.writeValue = WriteListValue;
    hooks.clearRelatedTables = ClearRelatedTables;
    hooks.raiseRuntimeError = lang::RaiseErrorInCommand;
    hooks.runtimeErrorPending = [] { return lang::PendingRuntimeError() != 0; };
    SetCritArrayHooks(hooks);
}

// --- sorting

// A formula level's value: the formula (a handle in the criterion's last
// four bytes) run for the table's current record; texts and strings sort
// as alpha values of at most 80 characters, a boolean as 1 or 0, a result
// of any other kind compares equal.
bool SortFormulaValue(int16_t table, const SortCriterion& criterion, IndexKeyRecord* out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&criterion);
    const Handle formula = Handle(mac::LoadLE32(bytes + offsetof(SortCriterion, field)));
    lang::LangValue result;
    result.MakeUndefined();
    lang::RunCodeAlone(formula, false, &result, table);
    out->type = kNoSortValue;
    switch (result.Kind()) {
        case lang::kKindAlpha:
        case lang::kKindText:
        case lang::kKindString:
            lang::GetValueString80(result, out->alpha);
            out->type = 0;
            break;
        case lang::kKindReal:
            out->real = result.Real(lang::kOffPayload);
            out->type = lang::kKindReal;
            break;
        case lang::kKindDate:
            out->date[0] = result.I16(lang::kOffDateDay);
            out->date[1] = result.I16(lang::kOffDateMonth);
            out->date[2] = result.I16(lang::kOffDateYear);
            out->type = lang::kKindDate;
            break;
        case lang::kKindBoolean:
            out->integer = result.U8(lang::kOffPayload) != 0 ? 1 : 0;
            out->type = lang::kKindBoolean;
            break;
        case lang::kKindInteger:
            out->integer = result.I16(lang::kOffPayload);
            out->type = lang::kKindInteger;
            break;
        case lang::kKindLongint:
            out->integer = result.I32(lang::kOffPayload);
            out->type = lang::kKindLongint;
            break;
        case lang::kKindTime:
            out->integer = result.U32(lang::kOffPayload);
            out->type = lang::kKindTime;
            break;
        case lang::kKindInt64: {
            int64_t number = 0;
            std::memcpy(&number, result.bytes + lang::kOffPayload, sizeof number);
            out->integer = number;
            out->type = lang::kKindInt64;
            break;
        }
        default: break;
    }
    lang::ClearValue(result);
    return lang::PendingRuntimeError() == 0;
}

void InstallSorting() {
    SortFormulaHooks formulas;
    formulas.evaluate = SortFormulaValue;
    SetSortFormulaHooks(formulas);
    SortSelectionHooks selections;
    selections.refused = [](bool inTransaction) {
        ShowAlertStrings(kSortRefusedList, inTransaction ? kSortRefusedInTransaction : kSortRefused, 0, 0);
    };
    SetSortSelectionHooks(selections);
}

void ResetSorting() {
    SetSortFormulaHooks(SortFormulaHooks());
    SetSortSelectionHooks(SortSelectionHooks());
}

}  // namespace

void InstallStorageServices() {
    InstallErrorReports();
    InstallStructureAndBackup();
    InstallTransferLists();
    InstallSorting();
}

void ResetStorageServices() {
    ResetSorting();
    ResetCritArrayHooks();
    ResetStructureAndBackup();
    ResetErrorReports();
}

}  // namespace shell
