// Process kinds and names over the process records.
#include "server/ProcessKinds.h"

#include <algorithm>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/values/NameComparison.h"

namespace shell {

void SetProcessKind(int16_t process, int32_t kind) {
    // The number is tested first, so zero or a negative one never reaches the lookups.
    if (process < 1 || !IsProcessAlive(process)) return;
    if (taskuser* record = GetProcessRecordByNumber(process)) record->kind = kind;
}

int16_t FindProcessByName(const uint8_t* name) {
    if (name == nullptr) return 0;
    // A length byte and at most 31 characters: a name of 40 is compared by its first 31.
    uint8_t wanted[32] = {};
    wanted[0] = std::min<uint8_t>(name[0], 31);
    std::copy(name + 1, name + 1 + wanted[0], wanted + 1);
    // Counting down lets the highest number win when several live processes share the name.
    for (int16_t n = GetProcessCount(); n >= 1; --n) {
        if (!IsProcessAlive(n)) continue;
        const taskuser* record = GetProcessRecordByNumber(n);
        if (record && lang::CompareNames(record->name, wanted) == 0) return n;
    }
    return 0;
}

}  // namespace shell
