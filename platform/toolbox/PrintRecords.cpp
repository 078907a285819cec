// The print record's calls of the layer: nothing is attached to a record,
// so they only check what they are given.
#include "platform/toolbox/PrintRecords.h"

#include <cassert>

namespace mac {

void FixUpPrintRecordAfterCopy([[maybe_unused]] Handle record) { assert(!record || IsValidHandle(record)); }

void ReleasePrintRecord([[maybe_unused]] Handle record) { assert(!record || IsValidHandle(record)); }

}  // namespace mac
