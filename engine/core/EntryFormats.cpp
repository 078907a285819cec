// Entry-format records: a new default one, and disposing of one that holds
// only the defaults.
#include "engine/core/EntryFormats.h"

#include <cstring>

#include "toolbox/system/memory/CheckedMemory.h"

// Fills a new 71-byte handle block from the record's member defaults, and frees such a block again
// while its compared fields still hold those defaults.
Handle NewEntryFormatRecord() {
    Handle h = NewHandleChecked(int32_t(sizeof(EntryFormatRecord)));
    if (!h) return 0;
    const EntryFormatRecord defaults;
    std::memcpy(mac::HandleData(h), &defaults, sizeof defaults);
    return h;
}

void DisposeEntryFormatIfDefault(Handle* record) {
    // A block shorter than 71 bytes is kept as it is, because the copy below reads a whole record.
    if (!record || !*record || mac::GetHandleSize(*record) < int32_t(sizeof(EntryFormatRecord))) return;
    EntryFormatRecord r;
    std::memcpy(&r, mac::HandleData(*record), sizeof r);
    const EntryFormatRecord d;
    // Bytes 3, 35 and 69 do not count.
    const bool isDefault = r.word0 == d.word0 && r.byte2 == d.byte2 && r.word4 == d.word4 && r.byte6 == d.byte6 &&
                           r.byte7 == d.byte7 && r.word8 == d.word8 && r.byte10 == d.byte10 && r.byte22 == d.byte22 &&
                           r.byte34 == d.byte34 && r.text36[0] == 0 && r.byte68 == d.byte68 && r.length70 == 0;
    // One differing field keeps both the block and the caller's handle.
    if (!isDefault || r.byte34 == 0) return;
    DisposeHandleChecked(*record);
    *record = 0;
}
