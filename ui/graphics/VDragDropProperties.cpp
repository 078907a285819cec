// The drag-and-drop properties' record and its flavour list.
#include "ui/graphics/VDragDropProperties.h"

#include <algorithm>
#include <cstring>

#include "toolbox/strings/VUniString.h"

namespace {

// Keeps drag kinds, margins and a list of named flavours in one memory handle: a header, then the
// entries. The size of a record with n entries is also the offset of entry n + 1, which the
// indexing, growing and removing code relies on. Indexes run from 1, and 0 means not found. Adding
// looks the name up first, then grows the record if needed; lookups and the acceptance test go
// through the same name search. Pointers into the record last only until the handle is replaced or
// moved.
constexpr int32_t RecordSize(int32_t entries) {
    return int32_t(sizeof(DragPropertiesRecord)) + entries * int32_t(sizeof(DragFlavourEntry));
}

// Gives a record independent of the source, with no spare capacity, or 0 when the source is null,
// shorter than a header, or memory runs out.
Handle CopyRecord(Handle record) {
    if (!record) return 0;
    const mac::HandleBytes from = mac::BytesOfHandle(record);
    if (!from.data || from.size < RecordSize(0)) return 0;
    DragPropertiesRecord header;
    std::memcpy(&header, from.data, sizeof header);
    const int32_t count = std::max<int32_t>(header.count, 0);
    // A record that claims more entries than it holds is cut to them.
    const int32_t kept = std::min<int32_t>(count, (from.size - RecordSize(0)) / int32_t(sizeof(DragFlavourEntry)));
    Handle copy = mac::NewHandleClear(RecordSize(kept));
    if (!copy) return 0;
    uint8_t* to = mac::HandleData(copy);
    // The source address is fetched again, as the allocation may have moved the block.
    std::memcpy(to, mac::HandleData(record), size_t(RecordSize(kept)));
    header.capacity = int16_t(kept);
    header.count = int16_t(kept);
    std::memcpy(to, &header, sizeof header);
    return copy;
}

// Rebuilds the stored name as a length-prefixed string. The length is capped at the field's size,
// so a larger one in a record cannot read past the name.
bool SameName(const DragFlavourEntry& entry, const VString& name) {
    uint16_t units[kDragFlavourNameUnits + 1];
    units[0] = std::min<uint16_t>(entry.nameLength, kDragFlavourNameUnits);
    std::memcpy(units + 1, entry.name, size_t(units[0]) * 2);
    VStr<kDragFlavourNameUnits> stored;
    stored.FromUniPString(units);
    // A flavour's name holds no wildcard.
    return stored.CompareNoWildcard(name, false) == 0;
}

}  // namespace

// Starts with room for one flavour and a count of 0. If the allocation fails there is no record:
// getters then give zeros and setters do nothing.
VDragDropProperties::VDragDropProperties() {
    fRecord = mac::NewHandleClear(RecordSize(1));
    if (!fRecord) return;
    DragPropertiesRecord* h = Header();
    h->version = 1;
    h->capacity = 1;
}

VDragDropProperties::VDragDropProperties(const VDragDropProperties& other) : VObject(), fRecord(CopyRecord(other.fRecord)) {}

// With adopt the object takes the handle over and disposes of it in the end; without it the caller
// keeps the handle and the object holds a copy.
VDragDropProperties::VDragDropProperties(Handle record, bool adopt) : fRecord(adopt ? record : CopyRecord(record)) {}

VDragDropProperties::~VDragDropProperties() {
    if (fRecord) mac::DisposeHandle(fRecord);
}

// Passing the object's own handle must do nothing, or it would be disposed of before being copied.
// The caller keeps ownership of the record passed.
void VDragDropProperties::SetRecord(Handle record) {
    if (record == fRecord) return;
    if (fRecord) mac::DisposeHandle(fRecord);
    fRecord = CopyRecord(record);
}

DragPropertiesRecord* VDragDropProperties::Header() const {
    if (!fRecord) return nullptr;
    const mac::HandleBytes b = mac::BytesOfHandle(fRecord);
    return b.data && b.size >= RecordSize(0) ? reinterpret_cast<DragPropertiesRecord*>(b.data) : nullptr;
}

int32_t VDragDropProperties::Count() const {
    const DragPropertiesRecord* h = Header();
    return h ? std::max<int32_t>(h->count, 0) : 0;
}

// Entry 1 starts at RecordSize(0), right after the header. The pointer must not be kept across
// AddFlavour or a removal.
DragFlavourEntry* VDragDropProperties::Entry(int32_t index) const {
    if (index < 1 || index > Count()) return nullptr;
    return reinterpret_cast<DragFlavourEntry*>(mac::HandleData(fRecord) + RecordSize(index - 1));
}

void VDragDropProperties::AddKinds(uint32_t mask) { SetKinds(GetKinds() | mask); }
void VDragDropProperties::RemoveKinds(uint32_t mask) { SetKinds(GetKinds() & ~mask); }

void VDragDropProperties::SetKinds(uint32_t kinds) {
    if (DragPropertiesRecord* h = Header()) h->kinds = kinds;
}

uint32_t VDragDropProperties::GetKinds() const {
    const DragPropertiesRecord* h = Header();
    return h ? h->kinds : 0;
}

void VDragDropProperties::SetMargins(int32_t a, int32_t b, int32_t c, int32_t d) {
    DragPropertiesRecord* h = Header();
    if (!h) return;
    const int32_t m[4] = {a, b, c, d};
    std::memcpy(h->margins, m, sizeof m);
}

// Any of the four pointers may be null; without a record the margins read as 0.
void VDragDropProperties::GetMargins(int32_t* a, int32_t* b, int32_t* c, int32_t* d) const {
    int32_t m[4] = {0, 0, 0, 0};
    if (const DragPropertiesRecord* h = Header()) std::memcpy(m, h->margins, sizeof m);
    if (a) *a = m[0];
    if (b) *b = m[1];
    if (c) *c = m[2];
    if (d) *d = m[3];
}

int32_t VDragDropProperties::FindFlavour(const VString& name) const {
    // Names are kept to their first 32 units, and so looked for.
    uint16_t units[kDragFlavourNameUnits + 1];
    name.ToUniPString(units, kDragFlavourNameUnits);
    VStr<kDragFlavourNameUnits> kept;
    kept.FromUniPString(units);
    for (int32_t i = 1; i <= Count(); ++i)
        if (SameName(*Entry(i), kept)) return i;
    return 0;
}

// Grows to exactly n entries by building a new record and swapping it in. On failure the old
// record is untouched.
bool VDragDropProperties::Reserve(int32_t n) {
    DragPropertiesRecord* h = Header();
    if (!h) return false;
    if (n <= h->capacity) return true;
    // The header keeps the capacity in 16 bits.
    if (n > INT16_MAX) return false;
    Handle grown = mac::NewHandleClear(RecordSize(n));
    if (!grown) return false;
    h = Header();  // the allocation may have moved it
    // Copies the header and the entries in use: growing from 2 to 3 copies two, and the third
    // stays cleared.
    std::memcpy(mac::HandleData(grown), h, size_t(RecordSize(std::min<int32_t>(Count(), n - 1))));
    // Set after the copy, which brought the old capacity along with the header.
    reinterpret_cast<DragPropertiesRecord*>(mac::HandleData(grown))->capacity = int16_t(n);
    mac::DisposeHandle(fRecord);
    fRecord = grown;
    return true;
}

// A known name only gains roles: a false argument does not take one away. For a new name, false
// means that the record could not grow.
bool VDragDropProperties::AddFlavour(bool source, bool target, const VString& name) {
    if (const int32_t at = FindFlavour(name)) {
        DragFlavourEntry* e = Entry(at);
        e->source = uint8_t(e->source || source);
        e->target = uint8_t(e->target || target);
        return true;
    }
    if (!Header() || !Reserve(Count() + 1)) return false;
    // The count goes up first, because Entry refuses an index above it.
    Header()->count = int16_t(Count() + 1);
    DragFlavourEntry* e = Entry(Count());
    std::memset(e, 0, sizeof *e);
    uint16_t units[kDragFlavourNameUnits + 1];
    name.ToUniPString(units, kDragFlavourNameUnits);
    e->nameLength = units[0];
    std::memcpy(e->name, units + 1, size_t(units[0]) * 2);
    e->source = source;
    e->target = target;
    return true;
}

// Closes the gap and clears the freed slot: removing 2 of 4 moves entries 3 and 4 down and zeroes
// slot 4. The capacity stays, so the next AddFlavour needs no allocation.
void VDragDropProperties::RemoveFlavourAt(int32_t index) {
    if (index < 1 || index > Count()) return;
    const int32_t count = Count();
    uint8_t* base = mac::HandleData(fRecord);
    std::memmove(base + RecordSize(index - 1), base + RecordSize(index), size_t(RecordSize(count) - RecordSize(index)));
    std::memset(base + RecordSize(count - 1), 0, sizeof(DragFlavourEntry));
    Header()->count = int16_t(count - 1);
}

void VDragDropProperties::RemoveFlavour(bool source, bool target, const VString& name) {
    const int32_t at = FindFlavour(name);
    if (!at) return;
    DragFlavourEntry* e = Entry(at);
    if (source) e->source = 0;
    if (target) e->target = 0;
    // An entry left with neither role is dropped from the list.
    if (!e->source && !e->target) RemoveFlavourAt(at);
}

bool VDragDropProperties::IsSource(const VString& name) const {
    const int32_t at = FindFlavour(name);
    // Index 0 must be tested first, as Entry gives null for it.
    return at && Entry(at)->source;
}

bool VDragDropProperties::IsTarget(const VString& name) const {
    const int32_t at = FindFlavour(name);
    return at && Entry(at)->target;
}

int32_t VDragDropProperties::CountFlavours(bool sources, bool targets) const {
    int32_t n = 0;
    for (int32_t i = 1; i <= Count(); ++i) {
        const DragFlavourEntry* e = Entry(i);
        // A flavour that is both source and target counts once even when both are asked for.
        if ((sources && e->source) || (targets && e->target)) ++n;
    }
    return n;
}

void VDragDropProperties::RemoveAllSources() {
    // Runs from the end, since a removal shifts only the later entries, which have been handled
    // already.
    for (int32_t i = Count(); i >= 1; --i) {
        DragFlavourEntry* e = Entry(i);
        if (!e->source) continue;
        if (e->target)
            e->source = 0;
        else
            RemoveFlavourAt(i);
    }
}

void VDragDropProperties::RemoveAllTargets() {
    for (int32_t i = Count(); i >= 1; --i) {
        DragFlavourEntry* e = Entry(i);
        if (!e->target) continue;
        if (e->source)
            e->target = 0;
        else
            RemoveFlavourAt(i);
    }
}

void VDragDropProperties::GetFlavourName(int32_t index, VString& out) const {
    const DragFlavourEntry* e = Entry(index);
    if (!e) {
        out.Clear();
        return;
    }
    uint16_t units[kDragFlavourNameUnits + 1];
    units[0] = std::min<uint16_t>(e->nameLength, kDragFlavourNameUnits);
    std::memcpy(units + 1, e->name, size_t(units[0]) * 2);
    out.FromUniPString(units);
}

// Accepts when the two sides share at least one kind bit and one of this object's target flavours
// is a source flavour of the drag: kinds 6 against 4 share bit 4, against 1 nothing. The first
// matching name is enough.
bool VDragDropProperties::AcceptsDragOf(uint32_t dragKinds, const VDragDropProperties* drag) const {
    if ((GetKinds() & dragKinds) == 0 || !drag) return false;
    for (int32_t i = 1; i <= Count(); ++i) {
        if (!Entry(i)->target) continue;
        VStr<kDragFlavourNameUnits> name;
        GetFlavourName(i, name);
        if (drag->IsSource(name)) return true;
    }
    return false;
}
