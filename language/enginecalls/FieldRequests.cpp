// The structure requests answered so far: the count of tables (9).
#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/EngineCallFamilies.h"

bool RunFieldRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 9: b.param1 = structure::TableCount(); return true;
        default: return false;
    }
}
