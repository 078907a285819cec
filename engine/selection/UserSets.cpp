// The user sets of the tables.
#include "engine/selection/UserSets.h"

#include <algorithm>
#include <cstring>

#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"

namespace {

// A null handle, a negative number or one at or past the count simply answers false, so callers
// pass numbers straight through without a range check.
bool UserSetBit(Handle bits, int32_t count, int32_t n) {
    return bits && n >= 0 && n < count && TestBit(mac::HandleData(bits), n);
}

}  // namespace

VUserSet::VUserSet(int16_t table) : fTable(table) {}

VUserSet::~VUserSet() { Clear(); }

void VUserSet::Clear() {
    if (fBits) mac::DisposeHandle(fBits);
    if (fTransactionBits) mac::DisposeHandle(fTransactionBits);
    fBits = fTransactionBits = 0;
    fBitCount = fTransactionCount = 0;
    ++fChanges;
}

// Unlike Clear, this keeps both tables and their counts and only zeroes the bits, so later adds
// need no new storage.
void VUserSet::ClearAll() {
    if (fBits) std::memset(mac::HandleData(fBits), 0, size_t(mac::GetHandleSize(fBits)));
    if (fTransactionBits)
        std::memset(mac::HandleData(fTransactionBits), 0, size_t(mac::GetHandleSize(fTransactionBits)));
    ++fChanges;
}

bool VUserSet::Contains(int32_t record) const {
    // The two number ranges share one parameter: record 18,000,005 is looked up as bit 5 of the
    // transaction's table, while 5 is bit 5 of the ordinary one.
    if (record >= kTransactionRecordBase) {
        return UserSetBit(fTransactionBits, fTransactionCount, record - kTransactionRecordBase);
    }
    return UserSetBit(fBits, fBitCount, record);
}

int32_t VUserSet::NextMember(int32_t from, bool withTransaction) const {
    if (from < kTransactionRecordBase) {
        const int32_t found = fBits ? bittable::NextMember(mac::HandleData(fBits), from, fBitCount) : -1;
        // The search goes on into the transaction's table, from its bit 0, only when the ordinary
        // table has no further member and a transaction is running.
        if (found >= 0 || !withTransaction || !InTransaction() || !fTransactionBits) return found;
        const int32_t t = bittable::NextMember(mac::HandleData(fTransactionBits), 0, fTransactionCount);
        return t >= 0 ? t + kTransactionRecordBase : -1;
    }
    if (!fTransactionBits) return -1;
    const int32_t t =
        bittable::NextMember(mac::HandleData(fTransactionBits), from - kTransactionRecordBase, fTransactionCount);
    return t >= 0 ? t + kTransactionRecordBase : -1;
}

// A record whose table cannot grow for lack of memory is left out silently; the change counter
// moves on regardless, which costs at most a recount.
void VUserSet::Add(int32_t record) {
    ++fChanges;
    if (record < 0) return;
    if (record >= kTransactionRecordBase) {
        const int32_t n = record - kTransactionRecordBase;
        if (GrowBitTable(fTransactionBits, fTransactionCount, n + 1)) SetBit(mac::HandleData(fTransactionBits), n);
        return;
    }
    if (GrowBitTable(fBits, fBitCount, record + 1)) SetBit(mac::HandleData(fBits), record);
}

void VUserSet::Remove(int32_t record) {
    ++fChanges;
    if (record >= kTransactionRecordBase) {
        const int32_t n = record - kTransactionRecordBase;
        // A number past the table's end is not a member, so nothing is grown to clear it.
        if (n < fTransactionCount && fTransactionBits) ClearBit(mac::HandleData(fTransactionBits), n);
    } else if (record >= 0 && record < fBitCount && fBits) {
        ClearBit(mac::HandleData(fBits), record);
    }
}

int32_t VUserSet::AddRange(int32_t record, int32_t position) {
    TableSelectionEntry* e = TableEntryOf(fTable);
    if (!e || e->recordCount == 0) return 0;
    EnsureStorage();
    int32_t at = 0;
    for (int32_t p = 0; p < e->recordCount; ++p) {
        if (GetSelectedRecordNumber(p, fTable) == record) {
            at = p;
            break;
        }
    }
    // A record at position 7 with position 3 given adds positions 3 to 7 and answers 3; the upper
    // end is held to the last selected position.
    const int32_t low = std::min(at, position), high = std::min(std::max(at, position), e->recordCount - 1);
    for (int32_t p = std::max(low, 0); p <= high; ++p) Add(GetSelectedRecordNumber(p, fTable));
    return low;
}

int32_t VUserSet::Count() {
    // Any method that alters members must advance fChanges, or the old count is answered.
    // fCountedAt starts at 0xFFFFFFFF and fChanges at 0, so the first call really counts.
    if (fCountedAt == fChanges) return fCachedCount;
    int32_t n = fBits ? bittable::Count(mac::HandleData(fBits), fBitCount) : 0;
    if (InTransaction() && fTransactionBits) n += bittable::Count(mac::HandleData(fTransactionBits), fTransactionCount);
    fCachedCount = n;
    fCountedAt = fChanges;
    return n;
}

// Ownership of the table passes to the caller, and the set goes on with a zeroed one of the same
// size.
Handle VUserSet::TakeBits(int32_t* count) {
    const Handle bits = fBits;
    *count = fBitCount;
    // The field must be null before the resize, so that it allocates a new table instead of
    // resizing the one handed out.
    fBits = 0;
    fBitCount = 0;
    ResizeBitTable(fBits, fBitCount, *count);
    ++fChanges;
    return bits;
}

// The set owns the handle from here on and disposes it later; count must describe that handle.
// Adopting the handle already held must not free it, hence the comparison.
void VUserSet::AdoptBits(Handle bits, int32_t count) {
    if (fBits && fBits != bits) mac::DisposeHandle(fBits);
    fBits = bits;
    fBitCount = count;
    ++fChanges;
}

void VUserSet::DropTransactionBits() {
    if (fTransactionBits) mac::DisposeHandle(fTransactionBits);
    fTransactionBits = 0;
    fTransactionCount = 0;
    ++fChanges;
}

void VUserSet::FitToTable() {
    if (fBits) ResizeBitTable(fBits, fBitCount, TableBitCount(fTable));
    if (InTransaction()) {
        // The transaction's records are sized under the negated table number.
        if (fTransactionBits) ResizeBitTable(fTransactionBits, fTransactionCount, TableBitCount(int16_t(-fTable)));
    } else if (fTransactionBits) {
        DropTransactionBits();
    }
}

void VUserSet::EnsureStorage() {
    // FitToTable skips null tables, so empty ones are made first for it to size.
    if (!fBits) ResizeBitTable(fBits, fBitCount, 0);
    if (InTransaction() && !fTransactionBits) ResizeBitTable(fTransactionBits, fTransactionCount, 0);
    FitToTable();
}

void VUserSet::SaveToNamedSet(Handle set, bool transactionPart) const {
    const Handle bits = transactionPart ? fTransactionBits : fBits;
    const int32_t count = transactionPart ? fTransactionCount : fBitCount;
    mac::SetHandleSize(set, (count + 7) / 8 + kNewNamedSetSize);
    if (mac::MemError() != 0) return;
    NamedSetHeader h = ReadSetHeader(set);
    h.table = fTable;
    h.bitCount = count;
    WriteSetHeader(set, h);
    std::memset(SetBits(set), 0, size_t((count + 7) / 8 + 2));
    if (bits) std::memcpy(SetBits(set), mac::HandleData(bits), size_t((count + 7) / 8));
}

void VUserSet::SaveAs(const uint8_t* name) {
    Handle set = FindOrCreateNamedSet(name);
    if (!set) return;
    SaveToNamedSet(set, false);
    if (InTransaction()) {
        // While this scope lives, the same name is looked up again, and the set found receives the
        // transaction's bits.
        CompanionScope companion;
        if (Handle c = FindOrCreateNamedSet(name)) SaveToNamedSet(c, true);
    }
}

bool VUserSet::ResizeBitTable(Handle& bits, int32_t& count, int32_t newCount) {
    newCount = std::max(newCount, 0);
    const int32_t bytes = (newCount + 7) / 8;
    if (!bits) {
        bits = mac::NewHandleClear(bytes);
        if (!bits) return false;
        count = newCount;
        return true;
    }
    const int32_t held = mac::GetHandleSize(bits);
    if (newCount > count) {
        if (bytes != held) {
            mac::SetHandleSize(bits, bytes);
            if (mac::MemError() != 0) return false;
        }
        uint8_t* p = mac::HandleData(bits);
        const int32_t from = (count + 7) / 8;
        if (bytes > from) std::memset(p + from, 0, size_t(bytes - from));
        // Shrinking within a byte leaves old bits behind, which would come back as members.
        // Growing from 10 to 20 zeroes the third byte above and clears bits 10 to 15 here.
        for (int32_t b = count; b < std::min(newCount, (count + 7) / 8 * 8); ++b) ClearBit(p, b);
        count = newCount;
        return true;
    }
    // From 16 bits to 10 both need 2 bytes, so only the count changes.
    if (bytes == held) {
        count = newCount;
        return true;
    }
    mac::SetHandleSize(bits, bytes);
    count = newCount;
    return mac::MemError() == 0;
}

bool VUserSet::GrowBitTable(Handle& bits, int32_t& count, int32_t needed) {
    if (needed <= count && bits) return true;
    // A need of 240 gives 256, and 241 gives 512, so adding records one by one seldom resizes. If
    // that much memory is refused, the exact size is tried.
    if (ResizeBitTable(bits, count, (needed + 271) / 256 * 256)) return true;
    return ResizeBitTable(bits, count, needed);
}
