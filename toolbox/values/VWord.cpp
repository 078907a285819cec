// Copies of the 16-bit integer values; their conversions are VNumberInMem's.
#include "toolbox/values/VWord.h"

VValue* VWordInMem::Clone() const { return new VWord(Load()); }
