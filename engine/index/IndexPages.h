// Index pages: the B-tree pages of an index in the cache zone (block kind
// 7), their stored form in the data file, and the operations that get,
// create, write, free and change them. Every call works on the index under
// the running process's access (IndexAccess.h); while the private switch is
// raised they work on the transaction's private pages instead.
//
// In memory: a 24-byte header, an offset table (alpha pages only: its own
// size, then one word an entry), then the entries; each entry is a record
// number, a child page and the key. Stored: entry bytes, key count and first
// child (8 bytes), the entries, then one offset word a key, in the data
// file's byte order, in 512-byte blocks.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kIndexPageHeaderSize = 24;
inline constexpr int32_t kIndexPageBlock = 512;
inline constexpr int32_t kStoredIndexPageHeader = 8;
inline constexpr int16_t kMaxPageKeys = 256;
inline constexpr int32_t kMaxAlphaKey = 80;
inline constexpr uint16_t kUnlistedPagePriority = 65535;
inline constexpr uint8_t kPageFreed = 0x01;
inline constexpr uint8_t kPageHeld = 0x02;

// Header offsets (the cache's page table reads the priority at 0 and the
// dirty byte at 13).
inline constexpr int32_t kPagePriority = 0;
inline constexpr int32_t kPageAddress = 2;
inline constexpr int32_t kPageStoredSize = 6;
inline constexpr int32_t kPagePacked = 8;
inline constexpr int32_t kPageChildWidth = 9;
inline constexpr int32_t kPageUseCount = 10;
inline constexpr int32_t kPageKeyType = 12;
inline constexpr int32_t kPageDirty = 13;
inline constexpr int32_t kPageChanged = 14;
inline constexpr int32_t kPageFlags = 15;
inline constexpr int32_t kPageEntryBytes = 16;
inline constexpr int32_t kPageKeyCount = 18;
inline constexpr int32_t kPageFirstChild = 20;

// One entry in and out of a page, and a typed key value to find.
struct IndexKeyRecord {
    int32_t record = -1;
    int32_t child = -1;
    uint8_t type = 0;
    double real = 0;
    int64_t integer = 0;                   // boolean, integer, long, time and 8-byte keys
    int16_t date[3] = {};                  // day, month, year
    uint8_t alpha[kMaxAlphaKey + 1] = {};  // length byte and characters
};

// The value as a page of this key type stores it (the type, a text cut
// to the longest key, a short or long integer's width), so that
// comparisons agree with stored keys.
IndexKeyRecord IndexKeyAsStored(const IndexKeyRecord& v, uint8_t keyType);

// Keys of boolean, integer, long, time and 8-byte fields: an entry's
// integer holds them.
inline bool IsIntegerIndexKey(uint8_t keyType) {
    return keyType == 6 || keyType == 8 || keyType == 9 || keyType == 11 || keyType == 25;
}

// The integer of the entry at entry, of an integer key type, as the page
// decodes it.
inline int64_t IntegerKeyOf(const uint8_t* entry, uint8_t keyType) {
    const uint8_t* key = entry + 8;
    switch (keyType) {
        case 6:
        case 8: return int16_t(mac::LoadLE16(key));
        case 9:
        case 11: return int32_t(mac::LoadLE32(key));
        default: {
            int64_t v;
            std::memcpy(&v, key, 8);
            return v;
        }
    }
}

// Bytes of an entry of this key type (alpha: of this key length).
int32_t IndexEntryBytes(uint8_t keyType, int32_t alphaLength);
// IndexEntryBytes of a key type whose entries are all of one size, 0 for any other.
inline int32_t FixedEntryBytes(uint8_t keyType) {
    switch (keyType) {
        case 1: return 18;
        case 4: return 14;
        case 6:
        case 8: return 10;
        case 9:
        case 11: return 12;
        case 25: return 16;
        default: return 0;
    }
}

// A page's fields and entries, copied out of its block and back.
struct IndexPageContents {
    int32_t firstChild = -1;
    std::vector<IndexKeyRecord> entries;
};
bool DecodeIndexPage(Handle page, IndexPageContents* out);
// A page's entries read where its block lies, one at a time, the page checked
// as DecodeIndexPage checks it (Open is false for a page it refuses): for the
// searches, which read a few of a page's keys. Good while the page is loaded.
class IndexPageView {
public:
    bool Open(Handle page);
    // Open on the page's block as a look-up just gave it.
    bool Open(Handle page, const mac::HandleBytes& block);
    // Open of a found block, a page of fixed-size entries checked here: a search
    // opens every page it visits.
    bool OpenFound(Handle page, const mac::HandleBytes& block) {
        const int32_t fixed = block.size >= kIndexPageHeaderSize ? FixedEntryBytes(block.data[kPageKeyType]) : 0;
        if (fixed == 0) return Open(page, block);
        return OpenFixed(page, block, fixed);
    }
    // OpenFound of a page of keyType, whose entries are fixed (its FixedEntryBytes, not 0)
    // bytes long, without the type's size looked up: false for a page of another type as
    // for one OpenFound refuses, for OpenFound to tell apart.
    bool OpenFoundOf(Handle page, const mac::HandleBytes& block, uint8_t keyType, int32_t fixed) {
        assert(fixed != 0 && fixed == FixedEntryBytes(keyType));
        return block.size >= kIndexPageHeaderSize && block.data[kPageKeyType] == keyType &&
               OpenFixed(page, block, fixed);
    }
    int32_t Count() const { return fCount; }
    int32_t FirstChild() const { return fFirstChild; }
    uint8_t KeyType() const { return fKeyType; }
    // Entry k (from 0) as DecodeIndexPage gives it, and the child after it.
    void Entry(int32_t k, IndexKeyRecord* out) const;
    int32_t ChildAfter(int32_t k) const;
    // Entry k's integer as Entry gives it, read alone; for a page of an
    // integer key type (IsIntegerIndexKey).
    int64_t IntegerKey(int32_t k) const;
    // The block where it lies until a call that can move it, and entry k's
    // bytes in it: the record and the child (little-endian, at 0 and 4), then
    // the key as stored (a text key's length byte and characters, whole in
    // the entry as Open checked).
    const uint8_t* Block() const;
    const uint8_t* EntryIn(const uint8_t* block, int32_t k) const {
        return block + fArea + (fFixedSize != 0 ? k * fFixedSize : OffsetIn(block, k));
    }
    // A page of fixed-size entries: the first, the others following it
    // FixedSize() bytes apart, where the block lies until it moves.
    const uint8_t* FixedEntries() const;
    const uint8_t* FixedEntriesIn(const uint8_t* block) const { return block + fArea; }
    Handle Page() const { return fPage; }
    int32_t FixedSize() const { return fFixedSize; }

private:
    bool OpenFixed(Handle page, const mac::HandleBytes& block, int32_t fixed) {
        fPage = page;
        fKeyType = block.data[kPageKeyType];
        fCount = int16_t(mac::LoadLE16(block.data + kPageKeyCount));
        fEntryBytes = int16_t(mac::LoadLE16(block.data + kPageEntryBytes));
        fArea = kIndexPageHeaderSize;
        fFirstChild = int32_t(mac::LoadLE32(block.data + kPageFirstChild));
        fFixedSize = fixed;
        return fCount >= 0 && fCount <= kMaxPageKeys && fEntryBytes >= 0 && fArea + fEntryBytes <= block.size &&
               fCount * fFixedSize == fEntryBytes;
    }
    int32_t OffsetOf(int32_t k) const;
    static int32_t OffsetIn(const uint8_t* block, int32_t k) {
        return mac::LoadLE16(block + kIndexPageHeaderSize + 2 * (k + 1));
    }
    Handle fPage = 0;
    uint8_t fKeyType = 0;
    int32_t fCount = 0;
    int32_t fFirstChild = -1;
    int32_t fArea = 0;
    int32_t fEntryBytes = 0;
    int32_t fFixedSize = 0;  // 0: a text page, its offsets in its table
};
// Rebuilds the block (offsets, sizes), sets changed; false without memory.
bool EncodeIndexPage(Handle page, const IndexPageContents& contents);

// The keys of a bulk build, in key order, read where they lie: key p's
// record, and its value in integers (an integer or date key; a date as
// year x 10000 + month x 100 + day), else in a text slot of textWidth
// bytes (its length byte, then its characters; slot textOrder[p] when
// textOrder is given, else slot p), else as value gives it.
struct SortedKeyColumns {
    std::span<const int32_t> records;
    std::span<const int64_t> integers;
    std::span<const uint8_t> texts;
    int32_t textWidth = 0;
    std::span<const uint32_t> textOrder;
    const uint8_t* TextAt(size_t p) const {
        return texts.data() + (textOrder.empty() ? p : textOrder[p]) * size_t(textWidth);
    }
    const std::function<IndexKeyRecord(size_t position, uint8_t keyType)>* value = nullptr;
    // Key p as an entry of a page of keyType takes it (no child).
    IndexKeyRecord KeyAt(size_t p, uint8_t keyType) const;
};
// An entry of a page a build lays out: the key at position, and its child.
struct BuiltIndexEntry {
    int32_t position;
    int32_t child;
};
// EncodeIndexPage of the page holding these entries, the same bytes, each
// key written from where it lies rather than through a key record.
bool EncodeBuiltIndexPage(Handle page, int32_t firstChild, std::span<const BuiltIndexEntry> entries,
                          const SortedKeyColumns& keys);

// A full page's split with the key inserted at 0-based position at: the
// first half entries stay, the one after them is *up (its child not yet
// set) and the rest go to right, a new page, each block as EncodeIndexPage
// makes it. IndexPageSplitsInPlace says whether the page's entries lie one
// after another as this layer lays them (and are not reals, which decoding
// would round): otherwise the split decodes the page.
// SplitIndexPageInPlace answers false without memory.
bool IndexPageSplitsInPlace(Handle page, int32_t half);
bool SplitIndexPageInPlace(Handle page, int32_t at, const IndexKeyRecord& key, int32_t half, Handle right,
                           IndexKeyRecord* up);

// Two sibling pages and the separator between them (its child already the
// right page's first child) dealt out again on their blocks' bytes, as a
// rebalance does: the left page keeps the first leftKeeps of the entries
// in order; with all of them kept the pages are merged into the left one
// (the right one left as it was), otherwise the next entry goes up in
// *lifted and the rest make the right page, whose first child becomes the
// lifted entry's. Pages whose entries cannot be moved as bytes (laid out
// otherwise than this layer lays them, or reals, which decoding would
// round) are left to the decoding way; without memory neither page changes.
enum class IndexPageMove : uint8_t { kMoved, kNotMovable, kNoMemory };
IndexPageMove RedistributeIndexPagesInPlace(Handle left, Handle right, const IndexKeyRecord& separator,
                                            int32_t leftKeeps, IndexKeyRecord* lifted);

int16_t IndexPageKeyCount(Handle page);
int32_t IndexPageFirstChild(Handle page);

void LoadIndexPage(int32_t page, Handle* out);
// LoadIndexPage and the page opened into view for a search that only reads
// it, a page found in the cache on the block its look-up checked. False on
// an error (a damaged page reported and let go); *out, when set, is still
// to be released.
bool LoadIndexPageToRead(int32_t page, Handle* out, IndexPageView* view);
// PeekIndexPageToRead's way (IndexPagePeek.h) for a page the cache does not hold as it
// stands (found 0, or packed, unlisted or too short for its head; block as the look-up
// gave it): held as LoadIndexPageToRead holds it, which deals with each.
bool PeekIndexPageHeld(int32_t page, Handle found, mac::HandleBytes block, Handle* held, IndexPageView* view,
                       const uint8_t** where);
// LoadIndexPage for a page searched on the way down a tree and changed
// only when a split below reaches it: a page from the cache is not named
// to the change under way (*owed set) until KeepIndexPageBeforeChange,
// which must come before its first change while it is still held. That
// keeps its copy for putting back at once; false when memory is out
// (nothing changed).
void LoadIndexPageToSearch(int32_t page, Handle* out, bool* owed);
bool KeepIndexPageBeforeChange(Handle h, int32_t page);
void ReleaseIndexPage(Handle* page);
// A new page of the current index; its block holds bytes of entries
// without growing.
void NewIndexPage(int32_t* number, Handle* out, int32_t bytes = kIndexPageBlock);
void WriteIndexPage(int32_t number, Handle page);
// Gives the page's blocks back and marks it freed (private pages leave
// the private table).
void FreeIndexPage(int32_t number, Handle page);
// Frees the page, takes it out of the cache (or the private table), puts
// its number on the free chain and releases it.
void RetireIndexPage(int32_t number, Handle* page);
// Writes the page at its address in the data file.
OSErr WriteIndexPageToDisk(Handle page);
// Writes every dirty page of an index and clears their marks (the flush's
// step for index pages).
OSErr WriteChangedIndexPages(int16_t index);

// The stored form: parses one page's bytes (as read from the data file)
// into a new block, or answers the error (-10501 a bad count, -10504 a
// damaged page). The block is not entered anywhere.
int16_t ParseStoredIndexPage(std::span<const uint8_t> bytes, uint8_t keyType, int16_t capacity, bool native,
                             Handle* out);
std::vector<uint8_t> StoredIndexPageBytes(Handle page, bool native);
// The same bytes where room(size) puts them (null: none can be had), every
// byte of the room written; false for a damaged page or no room. The
// common case copies the page once.
bool StoredIndexPageBytesInto(Handle page, bool native, const std::function<uint8_t*(size_t)>& room);
// The same form of a page that is regular in a native file (its entries
// lie in the block one after another in key order, as they are stored) in
// three parts, its entries where they lie: room(head size, entries, tail
// size) answers where the head and the tail go, each then written.
// False, room not asked, for any other page.
using IndexPageAroundEntries =
    std::function<std::pair<uint8_t*, uint8_t*>(size_t headSize, std::span<const uint8_t> entries, size_t tailSize)>;
bool StoredIndexPageAroundEntries(Handle page, bool native, const IndexPageAroundEntries& room);

// The packed form of idle pages (cache only). Packing needs the purge
// setting, an unpinned, clean page of 1 to 256 keys of a packable type;
// it answers the bytes saved. Unpacking a page that is not packed is true.
int32_t PackIndexPage(Handle page);
bool UnpackIndexPage(Handle page);
bool IsIndexPagePacked(Handle page);
// The index-page purge setting, which also allows packing (on at start).
void SetIndexPagePurgeSetting(bool on);
bool IndexPagePurgeSetting();
// The cache purge's steps (installed by StartIndexes). A shared page goes
// when it can be read back from the data file as it is: clean, unchanged,
// nobody's (use count 0, not held by a rebalance, not locked or being
// resized) and not kept by the change under way; its priority at most
// bound. Answers the zone bytes released, stopping once wanted are.
// Nothing goes while the setting is off. Private pages of transactions
// are not in the shared cache and go to their files instead. A walk that
// went through every page sets *lowestLeft to the lowest priority of the
// pages it kept for their priority alone (kNoPageLeftForAHigherBound when
// none): until a page changes, a bound below it frees nothing. Else 0.
inline constexpr int32_t kNoPageLeftForAHigherBound = 0x10000;
int32_t PurgeIndexPages(int16_t bound, int32_t wanted, int32_t* lowestLeft = nullptr);
// The ageing after every purge: the priority of each page nobody holds
// loses 1 and stays within 1..10 (0, a page just read, stays).
void AgeIndexPages();

// Where a page's parts lie in its block, as a search read them.
struct IndexPageLayout {
    uint8_t keyType = 0;
    int32_t count = 0;
    int32_t entryBytes = 0;
    int32_t table = 0;  // offset table bytes (alpha pages), else 0
    int32_t Area() const { return kIndexPageHeaderSize + table; }
};

// Entry level (i from 1); the changes work on the block where it is.
// The header's counts agree with the block (what the entry calls rely on).
bool IndexPageWellFormed(Handle page);
// Entry i's record, child and key fields only (the rest of *out is left
// as it was): the reader of searches. False when it does not fit its page.
bool PeekIndexEntry(Handle page, int16_t i, IndexKeyRecord* out);
// Binary search for value (ties broken by record unless -1): *hi is the
// last entry below it (0: none), *found when an entry equals it exactly;
// *child (when asked) is child *hi. False on a page whose entries do not
// fit it.
bool SearchIndexPage(Handle page, const IndexKeyRecord& value, int32_t record, int32_t* hi, bool* found,
                     int32_t* child = nullptr, IndexPageLayout* layout = nullptr);
// The key inserted as entry i (from 1) of a page below its capacity and the
// page written back, as KeepIndexPageBeforeChange (when owed), then
// InsertIndexEntry and WriteIndexPage do it, for a page laid out as layout
// says: the layout its search read, nothing having changed the page since.
// The leaf's step of every key added. A page the change under way meets
// first here is kept, where it can be, by how to take the key out again
// rather than by a copy.
void InsertIndexEntryAndWrite(int32_t number, Handle page, int16_t i, const IndexKeyRecord& key,
                              const IndexPageLayout& layout, bool owed);
// The position (1-based) of the entry equal to value, record and all, among
// the entries after position after only: the next keys of a sorted removal,
// on a page just searched and in the processor's cache. False when none
// is, or the page does not hold together.
bool FindIndexEntryAfter(Handle page, const IndexKeyRecord& value, int32_t record, int32_t after, int32_t* at);
// The positions of keys one after another, each as FindIndexEntryAfter
// finds it (the key as the page stores it, see IndexKeyAsStored) after
// the one before, the first after position after, into positions: as
// many as the page holds so, up to the room there. The page's layout is
// read once for them all (a sorted removal takes ten or so a leaf).
int32_t FindIndexEntriesAfter(Handle page, std::span<const IndexKeyRecord> keys, int32_t after,
                              std::span<int16_t> positions);
// Child i: the first child for 0, else entry i's.
int32_t IndexPageChild(Handle page, int16_t i);
void GetIndexEntry(Handle page, int16_t i, IndexKeyRecord* out);
void PutIndexEntry(Handle page, int16_t i, const IndexKeyRecord& key);
void AppendIndexEntry(const IndexKeyRecord& key, Handle page);
void InsertIndexEntry(int16_t i, const IndexKeyRecord& key, Handle page);
void DeleteIndexEntry(Handle page, int16_t i);
// Entries at positions (1-based, ascending, each once) deleted in one pass
// over the page. With fit false the block keeps its size: a page about to
// be dealt out again with a sibling would only grow back.
void DeleteIndexEntries(Handle page, std::span<const int16_t> positions, bool fit);
void TruncateIndexPage(Handle page, int16_t i);

// True when the block holds a well-formed page whose keys are in order
// (also after *previous when given; *previous becomes the page's last key).
bool VerifyIndexPage(Handle page, int16_t index, IndexKeyRecord* previous);

// The private pages of the running process's transaction.
Handle GetTransactionIndexPage(int16_t index, int32_t page);
void RemoveTransactionIndexPage(int16_t index, int32_t page);
int32_t CountTransactionIndexPages(int16_t index);
// Drops every private page of the running process (validation or cancel).
void DisposeTransactionIndexPages();
// The same for any process (at its end).
void DisposeProcessIndexPages(uint16_t process);
// The purge's side of a process's transaction: its private pages not in
// use go to its transaction file through place (as its record images do);
// a slot keeps the place + 1 and the page is read back when next loaded.
// Answers the bytes released, stopping once wanted are.
using TransactionPagePlacer = int32_t (*)(uint16_t process, int16_t index, int32_t page, Handle block);
int32_t SetAsideTransactionIndexPages(uint16_t process, TransactionPagePlacer place, int32_t wanted);

void ResetIndexPages();
