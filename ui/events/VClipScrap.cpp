// The clipboard's entries.
#include "ui/events/VClipScrap.h"

// Keeps copies of clipboard data in handles it owns, at most one entry per type. Put copies data
// in and Get copies it out, so callers never hold the scrap's own handles.
VClipScrap::~VClipScrap() { Clear(); }

void VClipScrap::Clear() {
    for (Entry& e : fEntries) mac::DisposeHandle(e.data);
    fEntries.clear();
}

const VClipScrap::Entry* VClipScrap::Find(uint32_t type) const {
    for (const Entry& e : fEntries)
        if (e.type == type) return &e;
    return nullptr;
}

bool VClipScrap::Put(uint32_t type, const void* data, int32_t size) {
    Handle copy = 0;
    // The copy is made before any entry is touched, so a failure leaves the old data in place.
    if (size < 0 || mac::PtrToHand(data, &copy, size) != mac::noErr) return false;
    for (Entry& e : fEntries) {
        if (e.type != type) continue;
        mac::DisposeHandle(e.data);
        e.data = copy;
        return true;
    }
    fEntries.push_back(Entry{type, copy});
    return true;
}

bool VClipScrap::Has(uint32_t type) const { return Find(type) != nullptr; }

Handle VClipScrap::Get(uint32_t type) const {
    const Entry* e = Find(type);
    if (!e) return 0;
    Handle copy = e->data;
    // HandToHand replaces the variable with a new handle, which the caller then owns; the entry
    // keeps its own.
    return mac::HandToHand(&copy) == mac::noErr ? copy : 0;
}

int32_t VClipScrap::GetSize(uint32_t type) const {
    const Entry* e = Find(type);
    return e ? mac::GetHandleSize(e->data) : 0;
}
