// The structure library wired in by the start-up sequence: the engine
// utilities see its tables, request 346 writes its first resources, and
// the reset takes both back.
#include <gtest/gtest.h>

#include <cstring>

#include "database/structure/StructureState.h"
#include "engine/core/TableContexts.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "platform/toolbox/Memory.h"
#include "server/SystemStart.h"

TEST(StructureWiring, EngineUtilitiesSeeTheStructureUntilReset) {
    ASSERT_TRUE(StartSystem());
    EXPECT_NE(GetEngineCallHooks().createStructureResources, nullptr);
    const Handle list = mac::NewHandleClear(TableListSize(2));
    const int16_t two = 2;
    std::memcpy(mac::HandleData(list), &two, 2);
    structure::SetTableList(list);
    ASSERT_TRUE(structure::MakeTableRuntimeArray(2));
    const Handle defs = mac::NewHandleClear(TableDefinitionSize(0));
    structure::SetTableDefinitions(2, defs);
    EXPECT_EQ(GetTableContextHooks().tableCount(), 2);
    EXPECT_EQ(GetTableContextHooks().tableDefinitions(2), defs);
    ResetSystem();
    EXPECT_EQ(GetEngineCallHooks().createStructureResources, nullptr);
    EXPECT_EQ(GetTableContextHooks().tableCount(), 0);
    EXPECT_EQ(structure::TableList(), Handle(0));
    mac::DisposeHandle(list);
    mac::DisposeHandle(defs);
}
