// File kinds of file filters.
#include "engine/core/FileFilterKinds.h"

#include "toolbox/files/VFileFilter.h"

// The filter's own AddType holds exactly these rules (the toolbox's filter
// constructors need them too), so the engine's entry goes through it.
void AddFileKind(VFileFilter& filter, int32_t kind, int32_t companion) { filter.AddType(uint32_t(kind), companion); }
