// Menu-bar sets over the structure's resources, reached through the upper
// layer's services.
#include "toolbox/upper/MenuBarSets.h"

#include <algorithm>
#include <cstring>

#include "toolbox/intl/PascalStrings.h"
#include "toolbox/upper/UpperLayerServices.h"

namespace upper {
namespace {

// Keeps the menu-bar sets by number in two parallel handles and builds new sets from the program's
// bars. NewMenuBarSet grows both handles, adds a blank set as a resource, records its id and
// handle, then has FillMenuBarSet put in the bars, each matched by name to a bar of the structure
// or added to it. The functions share the single state behind State(). Its highest number bounds
// what the lookups answer, so it is raised only once a set has been recorded.
struct MenuBarSetState {
    Handle table = 0;   // 6 bytes a set: id (16 bits), handle (32 bits)
    Handle idList = 0;  // count, then ids
    int16_t highest = 0;
};

MenuBarSetState& State() {
    static MenuBarSetState state;
    return state;
}

// A read beyond the handle's end gives 0, which callers cannot tell from a stored 0.
int16_t ReadWord(Handle h, int32_t offset) {
    if (h == 0 || mac::GetHandleSize(h) < offset + 2) return 0;
    int16_t v;
    std::memcpy(&v, mac::HandleData(h) + offset, 2);
    return v;
}

// A word that does not fit is dropped without notice, so the handle must be grown before it is
// written.
void WriteWord(Handle h, int32_t offset, int16_t v) {
    if (h != 0 && mac::GetHandleSize(h) >= offset + 2) std::memcpy(mac::HandleData(h) + offset, &v, 2);
}

// In a 6-byte entry this value starts at offset 2, so it may lie off a 4-byte boundary; memcpy
// copes with that.
void WriteLong(Handle h, int32_t offset, int32_t v) {
    if (h != 0 && mac::GetHandleSize(h) >= offset + 4) std::memcpy(mac::HandleData(h) + offset, &v, 4);
}

// A handle of at least size bytes, new bytes zeroed; false when it could not grow.
bool GrowTo(Handle* h, int32_t size) {
    if (*h == 0) {
        *h = mac::NewHandleClear(size);
        return *h != 0;
    }
    const int32_t old = mac::GetHandleSize(*h);
    // Never shrinks: a larger handle is left as it is and still counts as success.
    if (old >= size) return true;
    mac::SetHandleSize(*h, size);
    if (mac::MemError() != 0 || mac::GetHandleSize(*h) != size) return false;
    // Only the added bytes are cleared; those below old keep their entries.
    std::memset(mac::HandleData(*h) + old, 0, size_t(size - old));
    return true;
}

// A bar's name, ":" references resolved.
void ResolvedName(uint8_t* name) {
    // The length is tested first because name[1] means nothing in an empty string.
    if (name[0] > 0 && name[1] == ':')
        if (const auto& s = GetUpperLayerServices(); s.resolveStringRef) s.resolveStringRef(name);
}

// The name of a 'MENQ' bar: a count, then a Pascal string.
void BarName(Handle bar, uint8_t* out) {
    out[0] = 0;
    const int32_t size = bar ? mac::GetHandleSize(bar) : 0;
    if (size < 3) return;
    const uint8_t* p = mac::HandleData(bar);
    // The length is cut to the bytes really present: a 10-byte handle whose length byte says 20
    // gives 7 characters.
    const uint8_t length = std::min<uint8_t>(p[2], uint8_t(std::min<int32_t>(size - 3, 255)));
    out[0] = length;
    std::memcpy(out + 1, p + 3, length);
    ResolvedName(out);
}

// Lengths are compared first, which keeps memcmp within both strings. Upper and lower case differ.
bool SameNames(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The structure's bar named like this one, from the last; -1 when none.
int16_t FindStructureBar(const uint8_t* name) {
    const auto& s = GetUpperLayerServices();
    if (!s.structureCount || !s.structureResourceAt || !s.resourceId) return -1;
    for (int16_t k = s.structureCount(kMenuBarType); k >= 1; --k) {
        const Handle bar = s.structureResourceAt(kMenuBarType, k);
        uint8_t other[256];
        BarName(bar, other);
        int16_t id = 0;
        if (bar && SameNames(name, other) && s.resourceId(bar, &id)) return id;
    }
    return -1;
}

// The id under which the program's bar stands in the structure: the same-named
// one, else a copy added now; -1 when it could not be added.
int16_t StructureBarFor(Handle programBar) {
    // Takes over programBar: each failure and a same-named find dispose of it, while a successful
    // add leaves it to the structure. The caller must not use the handle afterwards.
    const auto& s = GetUpperLayerServices();
    uint8_t name[256];
    BarName(programBar, name);
    const int16_t found = FindStructureBar(name);
    if (found >= 0) {
        mac::DisposeHandle(programBar);
        return found;
    }
    if (!s.uniqueId || !s.addResource) {
        mac::DisposeHandle(programBar);
        return -1;
    }
    const int16_t id = s.uniqueId(kMenuBarType);
    if (s.addResource(programBar, kMenuBarType, id) != 0) {
        mac::DisposeHandle(programBar);
        return -1;
    }
    if (s.writeResource) s.writeResource(programBar, false);
    return id;
}

}  // namespace

Handle NewMenuBarSet(int16_t setNumber) {
    MenuBarSetState& st = State();
    const auto& s = GetUpperLayerServices();
    if (setNumber < 1 || !s.uniqueId || !s.addResource) return 0;
    // The tables grow before the resource is made, so running out of memory here leaves nothing
    // added to the structure.
    if (setNumber > st.highest || st.table == 0 || st.idList == 0) {
        Handle table = st.table, ids = st.idList;
        const bool grown =
            GrowTo(&table, kMenuBarSetEntrySize * int32_t(setNumber)) && GrowTo(&ids, 2 * int32_t(setNumber) + 2);
        // Stored back even after a failure, since the first handle may have been created before
        // the second one failed and would otherwise be lost. The highest number stays as it was,
        // so the next call tries to grow again.
        st.table = table;
        st.idList = ids;
        if (!grown) return 0;
    }
    Handle set = mac::NewHandleClear(kMenuBarSetHeaderSize);
    if (set == 0) return 0;
    const int16_t id = s.uniqueId(kMenuBarSetType);
    // Until the add succeeds the set belongs to this function, which must dispose of it;
    // afterwards it is the structure's.
    if (s.addResource(set, kMenuBarSetType, id) != 0) {
        mac::DisposeHandle(set);
        return 0;
    }
    // Set 3 has its id at byte 12 of the table and its handle at byte 14, and its id again at byte
    // 6 of the id list, behind the count.
    const int32_t at = kMenuBarSetEntrySize * (int32_t(setNumber) - 1);
    WriteWord(st.table, at, id);
    WriteLong(st.table, at + 2, int32_t(set));
    WriteWord(st.idList, 2 * int32_t(setNumber), id);
    // The count only rises, so making a lower-numbered set does not cut the list short. Numbers
    // skipped on the way keep id 0.
    if (setNumber > ReadWord(st.idList, 0)) WriteWord(st.idList, 0, setNumber);
    if (s.writeResource) s.writeResource(st.idList, true);
    if (s.flushDatabaseVolumes) s.flushDatabaseVolumes();
    st.highest = std::max(st.highest, setNumber);
    FillMenuBarSet(set);
    return set;
}

void FillMenuBarSet(Handle set) {
    const auto& s = GetUpperLayerServices();
    if (set == 0 || ReadWord(set, 0) > 0) return;
    // Cut back to the bare header and zeroed, so no remains of earlier entries survive.
    mac::SetHandleSize(set, kMenuBarSetHeaderSize);
    if (mac::GetHandleSize(set) != kMenuBarSetHeaderSize) return;
    std::memset(mac::HandleData(set), 0, kMenuBarSetHeaderSize);
    WriteWord(set, 4, 1);
    int16_t entries = 0;
    for (int16_t programId = kFirstDefaultMenuBar; programId <= kLastDefaultMenuBar; ++programId) {
        const Handle bar = s.programResource ? s.programResource(kMenuBarType, programId) : 0;
        if (bar == 0) continue;
        const int16_t id = StructureBarFor(bar);
        // A bar that could not be placed is passed over without advancing entries, so the list has
        // no gaps.
        if (id < 0) continue;
        // The set's last 6 bytes stay unused: entry k lies at 12 + 6k.
        const int32_t at = 12 + kMenuBarSetEntrySize * entries;
        Handle grown = set;
        // The first bar is written at 12 and needs 24 bytes, the third at 24 and needs 36. The
        // handle itself does not change, because GrowTo replaces only a null one; set therefore
        // stays valid.
        if (!GrowTo(&grown, at + kMenuBarSetEntrySize + kMenuBarSetEntrySize)) break;
        WriteWord(set, at, id);
        WriteLong(set, at + 2, 0);
        ++entries;
    }
    // Written after the loop, so the count covers exactly the entries stored, even when growing
    // failed midway.
    WriteWord(set, 0, entries);
    if (s.writeResource) s.writeResource(set, true);
    if (s.flushDatabaseVolumes) s.flushDatabaseVolumes();
}

void CreateDefaultMenuBarSet() {
    const auto& s = GetUpperLayerServices();
    // The program's resources hold no 'MEGA', so preparing them acts on nothing.
    const Handle set = NewMenuBarSet(1);
    if (set == 0) return;
    // Without getString the item stays empty and the set is named just "1".
    uint8_t item[256] = {0};
    if (s.getString) s.getString(item, kMenuBarSetNameList, 1);
    uint8_t name[256];
    ConcatPStringList(name, 32, {item, '1'});
    int16_t id = 0;
    if (s.resourceId && s.resourceId(set, &id) && s.setResourceName) s.setResourceName(kMenuBarSetType, id, name);
}

// A number below the highest that was never created also answers 0, because its entry was zeroed
// when the table grew.
Handle MenuBarSetHandle(int16_t n) {
    if (n < 1 || n > State().highest) return 0;
    int32_t v = 0;
    if (mac::GetHandleSize(State().table) >= kMenuBarSetEntrySize * n)
        std::memcpy(&v, mac::HandleData(State().table) + kMenuBarSetEntrySize * (n - 1) + 2, 4);
    return Handle(v);
}

int16_t MenuBarSetResourceId(int16_t n) {
    if (n < 1 || n > State().highest) return 0;
    return ReadWord(State().table, kMenuBarSetEntrySize * (n - 1));
}

int16_t HighestMenuBarSet() { return State().highest; }
// The handle stays the state's own: ResetMenuBarSets disposes of it, and it is 0 until the tables
// are first grown.
Handle MenuBarSetIdList() { return State().idList; }

// Disposes of the two tables only; the sets they point to are resources of the structure and are
// left alone.
void ResetMenuBarSets() {
    MenuBarSetState& st = State();
    if (st.table) mac::DisposeHandle(st.table);
    if (st.idList) mac::DisposeHandle(st.idList);
    st = MenuBarSetState{};
}

}  // namespace upper
