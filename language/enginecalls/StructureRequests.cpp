// The structure requests: a new table (349), a new field (350) and a new
// relation (351) in the structure that a resource file holds, and the
// arrangement of its table boxes (352).
#include "database/structure/StructureArrangement.h"
#include "database/structure/TableDefinitions.h"
#include "language/enginecalls/EngineCallFamilies.h"

namespace {

void CreateTableRequest(EngineBlock& b) {
    int16_t number = 0;
    b.error = structure::CreateTableDefinition(b.tableNumber, b.name, b.manyToOne != 0, b.oneToMany != 0,
                                               int16_t(b.param1), int16_t(b.param2), &number);
    b.tableNumber = number;
}

void CreateFieldRequest(EngineBlock& b) {
    int16_t number = 0;
    b.error = structure::AddFieldDefinition(b.tableNumber, b.name, int16_t(b.param1), int16_t(b.param2),
                                            uint8_t(b.fieldNumber), int16_t(b.param3), uint16_t(b.param4), &number);
    b.fieldNumber = number;
}

void CreateRelationRequest(EngineBlock& b) {
    b.error = structure::SetFieldRelation(b.tableNumber, int16_t(b.param1), int16_t(b.param2), int16_t(b.param3),
                                          int16_t(b.param4));
}

}  // namespace

bool RunStructureRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 349: CreateTableRequest(b); return true;
        case 350: CreateFieldRequest(b); return true;
        case 351: CreateRelationRequest(b); return true;
        case 352: b.error = structure::ArrangeStructure(b.tableNumber); return true;
        default: return false;
    }
}
