// Reading the choice-list directory by id, never past its handle.
#include "language/commands/support/ChoiceListDirectory.h"

#include <algorithm>
#include <cstring>

namespace {

// Entries the handle really holds, whatever its count says.
int16_t HeldEntries(Handle directory) {
    if (directory == 0 || !mac::IsValidHandle(directory)) return 0;
    const int32_t size = mac::GetHandleSize(directory);
    if (size < kChoiceListDirectoryHeader) return 0;
    int16_t count = 0;
    std::memcpy(&count, mac::HandleData(directory), 2);
    // A count of 100 in a 118-byte handle is cut to (118 - 6) / 34 = 3 entries, and a negative
    // count becomes 0, so EntryAt stays inside the handle for entries 1 to the result.
    const int32_t room = (size - kChoiceListDirectoryHeader) / kChoiceListEntrySize;
    return int16_t(std::clamp<int32_t>(count, 0, room));
}

const uint8_t* EntryAt(Handle directory, int16_t entry) {
    return mac::HandleData(directory) + kChoiceListDirectoryHeader + (entry - 1) * kChoiceListEntrySize;
}

}  // namespace

int16_t ChoiceListEntryById(Handle directory, int16_t id) {
    const int16_t held = HeldEntries(directory);
    for (int16_t entry = 1; entry <= held; ++entry) {
        int16_t entryId = 0;
        std::memcpy(&entryId, EntryAt(directory, entry) + kChoiceListIdOffset, 2);
        // When two entries carry the same id, the one stored first is answered.
        if (entryId == id) return entry;
    }
    return 0;
}

void ChoiceListName(Handle directory, int16_t entry, uint8_t* out) {
    out[0] = 0;
    if (entry < 1 || entry > HeldEntries(directory)) return;
    const uint8_t* name = EntryAt(directory, entry);
    // A stored length of 200 is cut to 31, since the name field is 32 bytes with its length byte.
    // The caller's buffer must have room for those 32 bytes.
    out[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(out + 1, name + 1, out[0]);
}
