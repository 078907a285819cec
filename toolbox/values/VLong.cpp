// Copies of the 32-bit integer values; their conversions are VNumberInMem's.
#include "toolbox/values/VLong.h"

VValue* VLongInMem::Clone() const { return new VLong(Load()); }
