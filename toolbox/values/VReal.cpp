// Copies of the real values; their conversions are VNumberInMem's.
#include "toolbox/values/VReal.h"

VValue* VRealInMem::Clone() const { return new VReal(Load()); }
