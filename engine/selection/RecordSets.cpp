// Named sets and their lists.
#include "engine/selection/RecordSets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/Selections.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Keeps sets of records as bit tables under names, each in one handle: a header with link, name,
// table, bit count and saved record, then the bits, with bit n for record n. The sets hang in
// linked lists, one for each process and one shared by all. Records of a running transaction lie
// in a companion set of the same name in another list, which the same lookup, insert and delete
// calls reach while a CompanionScope lives. Headers are read as copies and must be written back.
// The operations create, change, count and combine sets, and turn them into selections.
struct NamedSetState {
    Handle interprocess = 0;
    uint8_t prefix[256] = {2, '<', '>'};
    bool companionSwitch = false;
};
// Built at the first call, so the default prefix is in place for whichever code asks first.
NamedSetState& NamedSetsState() {
    static NamedSetState state;
    return state;
}

// The head of the list a name selects (null when the process has none).
Handle* SetListFor(const uint8_t* name) {
    // The switch is tested before the name. The companion of an interprocess set therefore lies in
    // the running process's own list as well.
    if (NamedSetsState().companionSwitch) {
        ProcessRecordLists* l = CurrentProcessLists();
        return l ? &l->companionSets : nullptr;
    }
    if (IsInterprocessName(name)) return &NamedSetsState().interprocess;
    ProcessRecordLists* l = CurrentProcessLists();
    return l ? &l->namedSets : nullptr;
}

Handle SetNextOfSet(Handle set) { return Handle(ReadSetHeader(set).next); }
void SetSetNext(Handle set, Handle next) {
    NamedSetHeader h = ReadSetHeader(set);
    h.next = uint32_t(next);
    WriteSetHeader(set, h);
}

// The caller must have expanded the other name already. The stored name is expanded at each
// comparison, so a changed prefix applies to existing sets too.
bool SetSameName(Handle set, const uint8_t* expanded) {
    uint8_t own[256];
    ExpandSetName(ReadSetHeader(set).name, own);
    return CompareRecordNames(own, expanded) == 0;
}

// Tells what the handle has room for, which can differ from the header's bit count; readers take
// the smaller. Ten bytes after the header give 80 bits.
int32_t SetHeldBits(Handle set) { return std::max<int32_t>(0, GetCacheHandleSize(set) - kNamedSetHeaderSize) * 8; }

// Grows the set to the bits given, every new bit clear, the count raised.
bool GrowNamedSetTo(Handle set, int32_t bits) {
    NamedSetHeader h = ReadSetHeader(set);
    // Sets only grow here, so a smaller request changes nothing and succeeds.
    if (h.bitCount >= bits) return true;
    const int32_t oldCount = std::max(int32_t(h.bitCount), 0);
    if (!SizeNamedSet(set, bits)) return false;
    uint8_t* p = SetBits(set);
    // Sizing clears only the bytes it adds, so the old last byte may still hold stray bits past
    // the old count. Growing from 10 bits to 100 clears bits 10 to 15 here.
    for (int32_t b = oldCount; b < std::min(bits, (oldCount + 7) / 8 * 8); ++b) ClearBit(p, b);
    h = ReadSetHeader(set);
    h.bitCount = bits;
    WriteSetHeader(set, h);
    return true;
}

// A record of -1, meaning none, is never a member. Both the header's count and the handle's real
// size are tested, so no bit outside the block is read.
bool SetMemberOf(Handle set, int32_t record) {
    const NamedSetHeader h = ReadSetHeader(set);
    if (record < 0 || record >= h.bitCount || record >= SetHeldBits(set)) return false;
    return TestBit(SetBits(set), record);
}

// The record a membership change or test means: the table's current
// record, else the one at the current position; -1 when there is none.
int32_t SetRecordOfTable(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return -1;
    // When no record is loaded, the record at the current position is taken instead.
    if (e->loaded && e->currentRecord >= 0) return e->currentRecord;
    return GetSelectedRecordNumber(e->currentPosition, table);
}

// Takes free slots out of the bits, so a set does not select slots whose record is gone. A free
// slot's address leads to the next one: -6 means slot 5, and 0 gives -1, which ends the walk.
void SetFreeChainMembersOff(uint8_t* bits, int32_t count, int16_t table) {
    int32_t slot = TableFreeHead(table);
    // The step limit ends the walk even if the chain runs in a circle, since there cannot be more
    // free slots than slots.
    for (int32_t steps = 0; slot >= 0 && slot < kFreeChainEnd && steps <= count; ++steps) {
        if (slot < count) ClearBit(bits, slot);
        int32_t size = 0;
        int32_t address = GetRecordAddress(slot, table, &size);
        if (address >= 1) break;  // not a free slot: the chain is damaged, stop
        slot = -address - 1;
    }
}

}  // namespace

CompanionScope::CompanionScope() { NamedSetsState().companionSwitch = true; }
// The switch goes off, whatever it was before. Scopes must not nest, or the inner one's end would
// send the rest of the outer one to the ordinary lists.
CompanionScope::~CompanionScope() { NamedSetsState().companionSwitch = false; }

// The prefix is copied with its length byte, so the caller's string need not live on. An empty
// prefix makes no name interprocess.
void SetInterprocessPrefix(const uint8_t* prefix) {
    std::memcpy(NamedSetsState().prefix, prefix, size_t(prefix[0]) + 1);
}

// Turns the short spelling into the long one. With the prefix <>, a lozenge followed by abc, four
// characters, becomes <>abc with length 5. A lozenge alone is copied unchanged.
void ExpandSetName(const uint8_t* name, uint8_t* out) {
    if (name[0] >= 2 && name[1] == kLozenge) {
        const uint8_t* prefix = NamedSetsState().prefix;
        // The rest is cut so that the result fits the 255 characters its length byte can tell.
        const int32_t rest = std::min<int32_t>(name[0] - 1, 255 - prefix[0]);
        std::memcpy(out + 1, prefix + 1, prefix[0]);
        std::memcpy(out + 1 + prefix[0], name + 2, size_t(rest));
        out[0] = uint8_t(prefix[0] + rest);
        return;
    }
    std::memcpy(out, name, size_t(name[0]) + 1);
}

// The name is expanded first, so both spellings give the same answer. Without the length test an
// empty prefix would match every name.
bool IsInterprocessName(const uint8_t* name) {
    uint8_t e[256];
    ExpandSetName(name, e);
    const uint8_t* p = NamedSetsState().prefix;
    return p[0] > 0 && e[0] >= p[0] && std::memcmp(e + 1, p + 1, p[0]) == 0;
}

// A null or too small handle gives a header of zeros, so a walk along next ends there.
NamedSetHeader ReadSetHeader(Handle set) {
    NamedSetHeader h{};
    if (set && GetCacheHandleSize(set) >= kNamedSetHeaderSize) std::memcpy(&h, CacheHandleData(set), sizeof h);
    return h;
}
// Does nothing for a null or too small handle.
void WriteSetHeader(Handle set, const NamedSetHeader& h) {
    if (set && GetCacheHandleSize(set) >= kNamedSetHeaderSize) std::memcpy(CacheHandleData(set), &h, sizeof h);
}
// The pointer leads into a relocatable handle. Take it again after any call that resizes the set,
// as GrowNamedSetTo does.
uint8_t* SetBits(Handle set) { return CacheHandleData(set) + kNamedSetHeaderSize; }

// Fits the handle to the count given, and so may also shrink it. The header's bit count is
// untouched, and callers must set it after success. Added bytes are cleared, because the resize
// leaves them undefined.
bool SizeNamedSet(Handle set, int32_t count) {
    const int32_t old = GetCacheHandleSize(set);
    const int32_t wanted = kNamedSetHeaderSize + BitTableBytes(count);
    if (wanted == old) return true;
    mac::SetHandleSize(set, wanted);
    if (mac::MemError() != 0 || GetCacheHandleSize(set) != wanted) return false;
    if (wanted > old) std::memset(CacheHandleData(set) + old, 0, size_t(wanted - old));
    return true;
}

// Looks only in the list chosen by the name and the companion switch. The answer 0 does not tell a
// missing set from a missing list.
Handle FindNamedSet(const uint8_t* name) {
    Handle* head = SetListFor(name);
    if (!head) return 0;
    uint8_t expanded[256];
    ExpandSetName(name, expanded);
    for (Handle s = *head; s; s = SetNextOfSet(s)) {
        if (SetSameName(s, expanded)) return s;
    }
    return 0;
}

// Puts the set at the head without looking for its name. Callers must have removed or ruled out an
// equal name first, or the new set would hide the older one.
void InsertNamedSet(Handle set) {
    Handle* head = SetListFor(ReadSetHeader(set).name);
    if (!head) return;
    SetSetNext(set, *head);
    *head = set;
}

Handle NewNamedSet(const uint8_t* name) {
    Handle set = mac::NewHandleClear(kNewNamedSetSize);
    if (!set) return 0;
    NamedSetHeader h{};
    // A saved record of -1 means none; UseNamedSet tests for it. A zero would mean record 0.
    h.savedRecord = -1;
    const uint8_t length = std::min<uint8_t>(name ? name[0] : 0, kMaxSetNameLength);
    h.name[0] = length;
    if (length) std::memcpy(h.name + 1, name + 1, length);
    WriteSetHeader(set, h);
    return set;
}

// A set that exists is returned with its members as they are, and only a new one is sure to be
// empty. Callers that need it empty go through PrepareNamedSet.
Handle FindOrCreateNamedSet(const uint8_t* name) {
    if (Handle s = FindNamedSet(name)) return s;
    Handle s = NewNamedSet(name);
    if (!s) {
        ReportRecordActionError(kSetMemoryAction, int16_t(mac::MemError() ? mac::MemError() : -108));
        return 0;
    }
    InsertNamedSet(s);
    return s;
}

void DeleteNamedSet(const uint8_t* name) {
    Handle* head = SetListFor(name);
    if (!head) return;
    uint8_t expanded[256];
    ExpandSetName(name, expanded);
    // The walk keeps the address of the link instead of the set before, so removing the first set
    // and a later one is the same store. The next link is read before the handle that holds it is
    // disposed.
    for (Handle* link = head; *link;) {
        const Handle s = *link;
        const Handle next = SetNextOfSet(s);
        if (SetSameName(s, expanded)) {
            *link = next;
            mac::DisposeHandle(s);
            return;
        }
        // The link lives in the set's first word.
        Handle* into = reinterpret_cast<Handle*>(CacheHandleData(s));
        link = into;
    }
}

namespace {
// Fills a found or made set for the table; false (the set deleted again)
// when it cannot be sized.
Handle PrepareNamedSet(const uint8_t* name, int16_t table, int32_t saved, int32_t bits) {
    Handle s = FindOrCreateNamedSet(name);
    if (!s) return 0;
    if (!SizeNamedSet(s, bits)) {
        DeleteNamedSet(name);
        return 0;
    }
    NamedSetHeader h = ReadSetHeader(s);
    h.savedRecord = saved;
    h.table = table;
    h.bitCount = bits;
    WriteSetHeader(s, h);
    // A set found under the name still has its old members, and sizing clears only added bytes, so
    // all bits are wiped here.
    std::memset(SetBits(s), 0, size_t(GetCacheHandleSize(s) - kNamedSetHeaderSize));
    return s;
}

// The companion of a name: the set of the running transaction's records
// (bit n for record 18,000,000 + n) kept beside the set of that name.
Handle FindCompanionSet(const uint8_t* name) {
    CompanionScope companion;
    return FindNamedSet(name);
}

// The companion found or made for the table, grown to the transaction's
// record count (new bits clear); 0 when memory runs out.
Handle CompanionSetFor(const uint8_t* name, int16_t table) {
    CompanionScope companion;
    Handle c = FindOrCreateNamedSet(name);
    if (!c) return 0;
    NamedSetHeader h = ReadSetHeader(c);
    h.table = table;
    WriteSetHeader(c, h);
    // The negated table number asks for the count of the transaction's records, so -3 stands for
    // those of table 3. When growing fails, the companion stays in its list though 0 is returned.
    return GrowNamedSetTo(c, TableBitCount(int16_t(-table))) ? c : Handle(0);
}

// A fresh, empty companion for the table (the transaction's record count).
Handle PrepareCompanionSet(const uint8_t* name, int16_t table, int32_t saved) {
    CompanionScope companion;
    return PrepareNamedSet(name, table, saved, TableBitCount(int16_t(-table)));
}

// Record 18,000,005 sets bit 5. Ordinary record numbers give a negative bit and are passed over,
// so callers may hand in every number of a selection. The companion is not grown here, so numbers
// past its count are dropped.
void SetTransactionBit(Handle companion, int32_t record) {
    const int32_t bit = record - kTransactionRecordBase;
    if (companion && bit >= 0 && bit < ReadSetHeader(companion).bitCount && bit < SetHeldBits(companion))
        SetBit(SetBits(companion), bit);
}

// r = a op b over the first bits bits; the bytes of a past them copied.
void CombineSetBitsInto(Handle r, Handle a, Handle b, int32_t bits, int16_t operation) {
    // Any operation other than 1 and 2 takes the members of b out of a.
    const bittable::Combine how = operation == 1   ? bittable::Combine::And
                                  : operation == 2 ? bittable::Combine::Or
                                                   : bittable::Combine::AndNot;
    const int32_t held = GetCacheHandleSize(a) - kNamedSetHeaderSize;
    bittable::CombineBitsInto(SetBits(r), SetBits(a), SetBits(b), bits, how);
    // With 20 bits, two whole bytes are combined, and everything from the third byte on is first
    // copied from a.
    const int32_t done = bits / 8;
    if (held > done) std::memcpy(SetBits(r) + done, SetBits(a) + done, size_t(held - done));
    if (bits % 8) {
        // The last byte's bits past the count stay a's.
        const uint8_t mask = uint8_t((1u << (bits % 8)) - 1);
        uint8_t* last = SetBits(r) + done;
        const uint8_t x = SetBits(a)[done], y = SetBits(b)[done];
        const uint8_t v = how == bittable::Combine::And  ? uint8_t(x & y)
                          : how == bittable::Combine::Or ? uint8_t(x | y)
                                                         : uint8_t(x & ~y);
        *last = uint8_t((x & ~mask) | (v & mask));
    }
}

// The result set of a combination: a block as large as the first set,
// holding its header under the result name. The existing set of that name
// is written over in place when it is neither operand (its link kept);
// otherwise a new block is made. *inserted: the block is already in its list.
Handle CombinationResult(Handle a, Handle b, const uint8_t* name, bool* inserted) {
    *inserted = false;
    const int32_t size = GetCacheHandleSize(a);
    Handle r = FindNamedSet(name);
    // An operand must not be overwritten while its bits are still being read, so combining a set
    // into itself gets a new block.
    if (r && r != a && r != b) {
        mac::SetHandleSize(r, size);
        if (mac::MemError() == 0 && GetCacheHandleSize(r) == size)
            *inserted = true;
        else
            r = 0;
    } else {
        r = 0;
    }
    if (!r) r = mac::NewHandle(size);
    if (!r) return 0;
    // Table, bit count and saved record are taken from the first set. Only the link and the name
    // differ.
    NamedSetHeader h = ReadSetHeader(a);
    h.next = *inserted ? ReadSetHeader(r).next : 0;
    const uint8_t length = std::min<uint8_t>(name[0], kMaxSetNameLength);
    std::memset(h.name, 0, sizeof h.name);
    h.name[0] = length;
    std::memcpy(h.name + 1, name + 1, length);
    WriteSetHeader(r, h);
    return r;
}

// Combines a and b (same table, grown to count bits) into the set of the
// result name; 0 or a memory error.
int16_t CombineInto(int16_t operation, Handle a, Handle b, const uint8_t* result, int32_t count, bool keepSaved) {
    bool inserted = false;
    Handle r = CombinationResult(a, b, result, &inserted);
    if (!r) return int16_t(mac::MemError() ? mac::MemError() : -108);
    NamedSetHeader h = ReadSetHeader(r);
    // Only bits that both sets really hold and count are combined, so neither block is read past
    // its end.
    const int32_t bits = std::min({SetHeldBits(a), SetHeldBits(b), count, h.bitCount, ReadSetHeader(b).bitCount});
    CombineSetBitsInto(r, a, b, bits, operation);
    if (!keepSaved) h.savedRecord = 0;
    WriteSetHeader(r, h);
    if (!inserted) {
        // This may dispose a or b, when the result carries an operand's name. It must therefore
        // follow the combining, and callers must not use either handle afterwards.
        DeleteNamedSet(result);
        InsertNamedSet(r);
    }
    return 0;
}
}  // namespace

int16_t CreateSetFromSelection(const uint8_t* name, int16_t table, int32_t position) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return kNoSuchSet;
    // The record at the position is kept so that UseNamedSet can return to it. A position past the
    // end keeps none.
    const int32_t saved = position < e->recordCount ? GetSelectedRecordNumber(position, table) : -1;
    // Held bits must be written out before the selection's bit table is copied below.
    if (!WriteHeldSelectionBits(table)) return int16_t(mac::MemError() ? mac::MemError() : -108);
    const int32_t bits = TableBitCount(table);
    Handle s = PrepareNamedSet(name, table, saved, bits);
    if (!s) return int16_t(mac::MemError() ? mac::MemError() : -108);
    uint8_t* p = SetBits(s);
    if (e->bitTable) {
        const int32_t n = std::min<int32_t>(RecordBlockSize(e->selection), GetCacheHandleSize(s) - kNamedSetHeaderSize);
        // The copy is limited by the selection's block, the set's room and the table's bits. For
        // 20 bits at most three bytes are copied, and the mask 0x0F then drops what lies past bit
        // 19.
        std::memcpy(p, CacheHandleData(e->selection), size_t(std::min(n, (bits + 7) / 8)));
        if (bits % 8) p[bits / 8] &= uint8_t((1u << (bits % 8)) - 1);
    } else {
        for (int32_t i = 0; i < e->recordCount; ++i) {
            const int32_t r = GetSelectedRecordNumber(i, table);
            // Numbers outside the table's bits are skipped; those of transaction records go to the
            // companion below.
            if (r >= 0 && r < bits) SetBit(p, r);
        }
    }
    if (InTransaction()) {
        // The companion is made even when it stays empty, so that members left from an earlier set
        // of this name do not come back.
        Handle c = PrepareCompanionSet(name, table, saved);
        if (!c) return int16_t(mac::MemError() ? mac::MemError() : -108);
        if (!e->bitTable) {
            for (int32_t i = 0; i < e->recordCount; ++i) SetTransactionBit(c, GetSelectedRecordNumber(i, table));
        }
    }
    return 0;
}

// Within a transaction the companion is emptied too, and the call succeeds only when both could be
// made.
int16_t CreateEmptySet(const uint8_t* name, int16_t table) {
    const bool made = PrepareNamedSet(name, table, 0, TableBitCount(table)) &&
                      (!InTransaction() || PrepareCompanionSet(name, table, 0));
    return made ? 0 : int16_t(mac::MemError() ? mac::MemError() : -108);
}

void CreateSetFromRecordNumbers(int16_t table, const uint8_t* name, int32_t count, const int32_t* numbers) {
    static const uint8_t kEmpty[1] = {0};
    // A null name and an empty one differ: null makes a set with an empty name, while an empty
    // name makes nothing.
    if (name && name[0] == 0) return;
    const int32_t bits = TableBitCount(table);
    Handle s = PrepareNamedSet(name ? name : kEmpty, table, -1, bits);
    if (!s) return;
    uint8_t* p = SetBits(s);
    // Counts the numbers that belong to transaction records. The second pass is skipped when there
    // are none, and otherwise ends at the last of them.
    int32_t own = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (numbers[i] >= kTransactionRecordBase) ++own;
        if (numbers[i] >= 0 && numbers[i] < bits) SetBit(p, numbers[i]);
    }
    if (own == 0 || !InTransaction()) return;
    Handle c = PrepareCompanionSet(name ? name : kEmpty, table, -1);
    for (int32_t i = 0; c && i < count && own > 0; ++i) {
        if (numbers[i] < kTransactionRecordBase) continue;
        SetTransactionBit(c, numbers[i]);
        --own;
    }
}

int16_t ChangeSetMembership(const uint8_t* name, int16_t table, bool add) {
    const int32_t record = SetRecordOfTable(table);
    // With no record to add or remove, the set is left alone and the call counts as a success.
    if (record < 0) return 0;
    Handle s = FindNamedSet(name);
    if (!s) return kNoSuchSet;
    // A set of another table is left unchanged, without an error.
    if (ReadSetHeader(s).table != table) return 0;
    if (record >= kTransactionRecordBase) {
        if (!InTransaction()) return 0;
        Handle c = CompanionSetFor(name, table);
        const int32_t bit = record - kTransactionRecordBase;
        // The companion may be older than the record, so it grows to reach the bit: record
        // 18,000,040 needs 41 bits.
        if (!c || !GrowNamedSetTo(c, bit + 1)) return int16_t(mac::MemError() ? mac::MemError() : -108);
        SetBitValue(SetBits(c), bit, add);
        return 0;
    }
    // The set may have been made when the table was smaller. With 100 slots and record 120 it
    // grows to 121 bits, so the bit written next lies inside the block.
    if (!GrowNamedSetTo(s, std::max(TableBitCount(table), record + 1))) return int16_t(mac::MemError());
    SetBitValue(SetBits(s), record, add);
    return 0;
}

bool IsRecordInNamedSet(const uint8_t* name, int32_t record) {
    Handle s = FindNamedSet(name);
    if (!s) {
        SetLastToolboxError(kNoSuchSet);
        return false;
    }
    // Here -1 asks about the record at the current position of the set's own table.
    if (record == -1) {
        const int16_t table = ReadSetHeader(s).table;
        TableSelectionEntry* e = TableEntryOf(table);
        if (!e) return false;
        record = GetSelectedRecordNumber(e->currentPosition, table);
    }
    if (record >= kTransactionRecordBase) {
        // Outside a transaction no transaction record is a member, whatever a companion may still
        // hold.
        const Handle c = InTransaction() ? FindCompanionSet(name) : Handle(0);
        return c != 0 && SetMemberOf(c, record - kTransactionRecordBase);
    }
    return SetMemberOf(s, record);
}

int32_t CountNamedSet(const uint8_t* name) {
    Handle s = FindNamedSet(name);
    if (!s) return 0;
    const NamedSetHeader h = ReadSetHeader(s);
    // The table's present count is a limit too, so members past its end are not counted.
    const int32_t bits = std::min({h.bitCount, TableBitCount(h.table), SetHeldBits(s)});
    int32_t count = bittable::Count(SetBits(s), bits);
    if (const Handle c = InTransaction() ? FindCompanionSet(name) : Handle(0)) {
        const int32_t own = std::min({ReadSetHeader(c).bitCount, TableBitCount(int16_t(-h.table)), SetHeldBits(c)});
        count += bittable::Count(SetBits(c), own);
    }
    return count;
}

// A missing set gives table 0.
int16_t GetNamedSetTable(const uint8_t* name) {
    Handle s = FindNamedSet(name);
    return s ? ReadSetHeader(s).table : 0;
}

int16_t UseNamedSet(const uint8_t* name, int16_t* table, int32_t* position) {
    *table = 0;
    Handle s = FindNamedSet(name);
    if (!s) return kNoSuchSet;
    const NamedSetHeader h = ReadSetHeader(s);
    *table = h.table;
    *position = 0;
    const int32_t slots = TableBitCount(h.table);
    // The selection is made from a working copy, so the set keeps its members, including those
    // taken out below.
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    if (!bits || !ResizeBitTable(bits, slots)) {
        DisposeRecordBlock(bits);
        return 0;
    }
    uint8_t* p = CacheHandleData(bits);
    std::memset(p, 0, size_t(RecordBlockSize(bits)));
    const int32_t copy = std::min({slots, h.bitCount, SetHeldBits(s)});
    std::memcpy(p, SetBits(s), size_t((copy + 7) / 8));
    // Whole bytes were copied, so bits past the count may have come along. With 13 bits two bytes
    // are copied, and bits 13 to 15 are cleared here.
    for (int32_t b = copy; b < (copy + 7) / 8 * 8; ++b) ClearBit(p, b);
    // Records may have been deleted since the set was made, and their bits would select free
    // slots.
    SetFreeChainMembersOff(p, slots, h.table);
    SelectionFromSet(bits, int16_t(h.table + kTransactionTableOffset));
    DisposeRecordBlock(bits);
    if (const Handle c = InTransaction() ? FindCompanionSet(name) : Handle(0)) {
        // The transaction's own members follow, as a bit table of their own.
        const int32_t own = std::min({ReadSetHeader(c).bitCount, SetHeldBits(c)});
        Handle members = NewRecordBlock(0, kSelectionBlockKind);
        if (members && ResizeBitTable(members, own)) {
            std::memcpy(CacheHandleData(members), SetBits(c), size_t((own + 7) / 8));
            AppendTransactionRecords(members, h.table);
        }
        if (members) DisposeRecordBlock(members);
    }
    TableSelectionEntry* e = TableEntryOf(h.table);
    if (!e) return 0;
    // The saved record is looked up in the new selection, as its position there can differ. If it
    // is no longer selected, or none was saved, the position stays 0.
    if (h.savedRecord != -1) {
        for (int32_t i = 0; i < e->recordCount; ++i) {
            if (GetSelectedRecordNumber(i, h.table) == h.savedRecord) {
                *position = i;
                break;
            }
        }
    }
    e->currentPosition = *position;
    return 0;
}

int16_t CombineNamedSets(int16_t operation, const uint8_t* first, const uint8_t* second, const uint8_t* result) {
    Handle a = FindNamedSet(first);
    Handle b = FindNamedSet(second);
    if (!a || !b) return kNoSuchSet;
    const int16_t table = ReadSetHeader(a).table;
    if (ReadSetHeader(b).table != table) return kSetsOfOtherTables;
    const bool transaction = InTransaction();
    // Both companions are found or made before any set changes, so a shortage of memory at this
    // step leaves the result untouched.
    Handle ca = transaction ? CompanionSetFor(first, table) : Handle(0);
    Handle cb = transaction ? CompanionSetFor(second, table) : Handle(0);
    if (transaction && (!ca || !cb)) return int16_t(mac::MemError() ? mac::MemError() : -108);
    const int32_t slots = TableBitCount(table);
    // Both sets are grown to the table's present size, so that records added since they were made
    // count as non-members and the result covers them.
    if (!GrowNamedSetTo(a, slots) || !GrowNamedSetTo(b, slots)) return int16_t(mac::MemError());
    // The first set's saved record stays when it is a member of the result
    // or a transaction runs.
    const int32_t saved = ReadSetHeader(a).savedRecord;
    // The combination may dispose the first set when the result has its name. The saved record was
    // therefore read before, and the result is looked up again by name after.
    if (const int16_t error = CombineInto(operation, a, b, result, slots, true); error != 0) return error;
    Handle r = FindNamedSet(result);
    if (r && !transaction && !SetMemberOf(r, saved)) {
        NamedSetHeader h = ReadSetHeader(r);
        h.savedRecord = 0;
        WriteSetHeader(r, h);
    }
    if (!transaction) return 0;
    // From here on the result name means the companion list. The operands' companions are already
    // held as handles and need no lookup.
    CompanionScope companion;
    return CombineInto(operation, ca, cb, result, TableBitCount(int16_t(-table)), false);
}

int16_t CopyNamedSet(const uint8_t* source, const uint8_t* destination) {
    Handle s = FindNamedSet(source);
    if (!s) return kNoSuchSet;
    Handle copy = s;
    // HandToHand puts a new handle with the same contents into the variable, so s still names the
    // source.
    if (mac::HandToHand(&copy) != 0 || !copy) return int16_t(mac::MemError() ? mac::MemError() : -108);
    NamedSetHeader h = ReadSetHeader(copy);
    std::memset(h.name, 0, sizeof h.name);
    h.name[0] = std::min<uint8_t>(destination[0], kMaxSetNameLength);
    std::memcpy(h.name + 1, destination + 1, h.name[0]);
    WriteSetHeader(copy, h);
    // The copy exists before the destination is deleted, so copying a set onto its own name works.
    DeleteNamedSet(destination);
    InsertNamedSet(copy);
    if (!InTransaction()) return 0;
    CompanionScope companion;
    Handle c = FindNamedSet(source);
    if (!c) return 0;
    Handle twin = c;
    if (mac::HandToHand(&twin) != 0 || !twin) return int16_t(mac::MemError() ? mac::MemError() : -108);
    NamedSetHeader t = ReadSetHeader(twin);
    std::memcpy(t.name, h.name, sizeof t.name);
    WriteSetHeader(twin, t);
    DeleteNamedSet(destination);
    InsertNamedSet(twin);
    return 0;
}

// The companion is removed as well, or a later set of this name could take over its members.
void ClearNamedSet(const uint8_t* name) {
    DeleteNamedSet(name);
    if (InTransaction()) {
        CompanionScope companion;
        DeleteNamedSet(name);
    }
}

void UpdateLockedSet(int16_t table, const int32_t* numbers, int32_t count) {
    static const uint8_t kLocked[] = "\x09LockedSet";
    // No locked records still leave a set behind, an empty one, so code that looks for LockedSet
    // finds it.
    if (count == 0) {
        ClearNamedSet(kLocked);
        if (CreateEmptySet(kLocked, table) != 0) ReportRecordActionError(kSetMemoryAction, -108);
        return;
    }
    RecordNumbersToSelection(table, kLocked, 2, count, numbers);
}

// Kind 2 makes a set, kind 1 a named selection, and kind 0 the table's current selection; any
// other kind does nothing. The name is not used for kind 0.
void RecordNumbersToSelection(int16_t table, const uint8_t* name, int32_t kind, int32_t count, const int32_t* numbers) {
    if (kind == 2) {
        CreateSetFromRecordNumbers(table, name, count, numbers);
    } else if (kind == 1) {
        MakeNamedSelectionFromNumbers(table, name, count, numbers);
    } else if (kind == 0) {
        // The selection is emptied and the record unloaded before the new size is set, so no old
        // number remains beside the new ones.
        ResizeSelection(table, 0);
        UnloadCurrentRecord(table);
        ResizeSelection(table, count);
        TableSelectionEntry* e = TableEntryOf(table);
        if (!e) return;
        // A failed resize shows only in the record count. The selection is then emptied, so it is
        // never left partly filled.
        if (e->recordCount != count) {
            ReportRecordActionError(84, -108);
            ResizeSelection(table, 0);
            return;
        }
        for (int32_t i = 0; i < count; ++i) SetSelectedRecordNumber(i, table, numbers[i]);
        e->currentPosition = 0;
    }
}

// Tests the header fields that later code relies on. The bit count must fit the block, so ten
// bytes of bits allow at most 80, and the name length must fit what name copies expect. The table
// must be an existing one.
bool IsValidClientNamedSet(Handle set) {
    if (!set || GetCacheHandleSize(set) < kNamedSetHeaderSize) return false;
    const NamedSetHeader h = ReadSetHeader(set);
    return h.bitCount >= 0 && h.bitCount <= SetHeldBits(set) && h.name[0] <= kMaxSetNameLength && h.table >= 1 &&
           h.table <= StateTableCount();
}

// On success the list owns the handle; on an error it stays with the caller.
int16_t AcceptClientNamedSet(Handle set) {
    if (!IsValidClientNamedSet(set)) return kBadClientSet;
    NamedSetHeader h = ReadSetHeader(set);
    // The incoming link has no meaning in this list and is dropped before the set is joined to it.
    h.next = 0;
    WriteSetHeader(set, h);
    DeleteNamedSet(h.name);
    InsertNamedSet(set);
    return 0;
}

// Goes by the argument alone and ignores the companion switch, unlike SetListFor.
Handle FirstNamedSetOfList(bool interprocess) {
    if (interprocess) return NamedSetsState().interprocess;
    ProcessRecordLists* l = CurrentProcessLists();
    return l ? l->namedSets : Handle(0);
}

Handle NextNamedSet(Handle set) { return set ? SetNextOfSet(set) : Handle(0); }

void DisposeSetList(Handle* head) {
    for (Handle s = *head; s;) {
        // The link is read first, as it goes away with the handle.
        const Handle next = SetNextOfSet(s);
        mac::DisposeHandle(s);
        s = next;
    }
    *head = 0;
}

void ResetRecordSets() {
    // The list must be emptied first, because the assignment below overwrites its head and the
    // sets could no longer be reached. That assignment also restores the default prefix and turns
    // the companion switch off.
    DisposeSetList(&NamedSetsState().interprocess);
    NamedSetsState() = NamedSetState{};
}
