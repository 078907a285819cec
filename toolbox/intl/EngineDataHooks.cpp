// The installed table of engine services, and the structure's counts read
// through it.
#include "toolbox/intl/EngineDataHooks.h"

namespace {

EngineDataHooks& Hooks() {
    static EngineDataHooks hooks;
    return hooks;
}

}  // namespace

void SetEngineDataHooks(const EngineDataHooks& hooks) { Hooks() = hooks; }
const EngineDataHooks& GetEngineDataHooks() { return Hooks(); }

int16_t StructureTableCount() { return Hooks().structureTableCount ? Hooks().structureTableCount() : 0; }

int16_t StructureFieldCount(int16_t table) {
    return Hooks().structureFieldCount ? Hooks().structureFieldCount(table) : 0;
}
