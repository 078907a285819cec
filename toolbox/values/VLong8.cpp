// Copies of the 64-bit integer values; their conversions are VNumberInMem's.
#include "toolbox/values/VLong8.h"

VValue* VLong8InMem::Clone() const { return new VLong8(Load()); }
