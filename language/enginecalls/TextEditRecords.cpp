// The least text-edit record of request 116 (see TextEditRecords.h).
#include "language/enginecalls/TextEditRecords.h"

#include <cstring>

Handle NewTextEditRecord(Handle text) {
    const Handle record = mac::NewHandleClear(int32_t(sizeof(TextEditRecord)));
    if (!record) {
        if (text) mac::DisposeHandle(text);
        return 0;
    }
    TextEditRecord r{};
    // In the order top, left, bottom, right: a box 40 high and 45 wide.
    const int16_t rect[4] = {10, 5, 50, 50};
    std::memcpy(r.viewRect, rect, sizeof rect);
    std::memcpy(r.destRect, rect, sizeof rect);
    r.font = kMethodEditorFont;
    r.size = kMethodEditorSize;
    // Taken once, in bytes; resizing the text handle later does not update it.
    r.textLength = text ? mac::GetHandleSize(text) : 0;
    r.text = text;
    std::memcpy(mac::HandleData(record), &r, sizeof r);
    return record;
}

bool ReadTextEditRecord(Handle record, TextEditRecord* out) {
    // A valid handle of exactly 28 bytes counts as a record; on false, out is left untouched.
    if (!mac::IsValidHandle(record) || mac::GetHandleSize(record) != int32_t(sizeof(TextEditRecord))) return false;
    std::memcpy(out, mac::HandleData(record), sizeof *out);
    return true;
}

void DisposeTextEditRecord(Handle record) {
    TextEditRecord r{};
    // The copy keeps the text handle at hand; a handle that fails the size check is left
    // undisposed.
    if (!ReadTextEditRecord(record, &r)) return;
    if (r.text) mac::DisposeHandle(r.text);
    mac::DisposeHandle(record);
}
