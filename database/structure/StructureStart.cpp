// The structure library's start and reset (see StructureStart.h).
#include "database/structure/StructureStart.h"

#include "database/structure/ComparisonSettings.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/SchedulerParameters.h"
#include "engine/core/TableContexts.h"
#include "engine/records/RecordAddressTables.h"

namespace structure {

namespace {

// Connects the open structure to the engine by putting its look-up functions into the engine's
// hook records, and disconnects it again. The start reads the table-context and record-table hooks
// before changing them, so entries set by others stay. The reset clears such an entry only while
// it still points at the function installed here.
int16_t HookTableCount() { return TableCount(); }
// The reloaded table list replaces the one held.
void InstallReloadedTableList(Handle tableList) { SetTableList(tableList); }

}  // namespace

void StartDatabaseStructure() {
    TableContextHooks hooks = GetTableContextHooks();
    hooks.tableCount = &HookTableCount;
    // The look-up itself, not a call through another: every record command asks it.
    hooks.tableDefinitions = &TableDefinitions;
    SetTableContextHooks(hooks);
    SetTableListInstaller(&InstallReloadedTableList);
    // Made new instead of read first, so field-list hooks set earlier are replaced as a whole.
    FieldListHooks fieldLists;
    fieldLists.tableDefinitions = &TableDefinitions;
    SetFieldListHooks(fieldLists);
    InstallSchedulerStructureResources();
    MeasureInterfaceFonts();
    RecordTableHooks tables = GetRecordTableHooks();
    tables.runtimeEntry = &RuntimeEntry;
    SetRecordTableHooks(tables);
}

void ResetDatabaseStructure() {
    TableContextHooks hooks = GetTableContextHooks();
    if (hooks.tableCount == &HookTableCount) hooks.tableCount = nullptr;
    if (hooks.tableDefinitions == &TableDefinitions) hooks.tableDefinitions = nullptr;
    SetTableContextHooks(hooks);
    SetTableListInstaller(nullptr);
    SetFieldListHooks(FieldListHooks());
    RecordTableHooks tables = GetRecordTableHooks();
    if (tables.runtimeEntry == &RuntimeEntry) tables.runtimeEntry = nullptr;
    SetRecordTableHooks(tables);
    // The look-ups have been withdrawn by now, so the engine does not come through them while the
    // arrays are freed.
    ClearStructureState();
    ResetComparisonSettings();
    ResetDatabaseParameters();
    SetNewDatabaseHooks(NewDatabaseHooks());
}

}  // namespace structure
