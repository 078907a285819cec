// The structure's choice lists (see ChoiceLists.h).
#include "language/commands/lists/ChoiceLists.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "database/open/ChoiceListResources.h"
#include "database/open/SettingResources.h"
#include "database/structure/StructureState.h"
#include "forms/objects/HListOperations.h"
#include "language/commands/support/ChoiceListDirectory.h"
#include "language/values/NameComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace lists {

namespace {

// Keeps a structure's named choice lists in two places that must agree: a setting resource holding
// the list's bytes, and a fixed-size entry (name and id) in the open structure's directory handle.
// The directory functions find, add, rename and remove entries, raising the directory's stamp when
// they change it. The stored-form functions turn a hierarchical list into bytes and back: a header
// block, then the item tree as a flat run of marker words and item blocks. Older 34-byte entries
// are converted by going through such a list, and a small set of ids records which lists are open
// in the editor.
static_assert(kChoiceListDirectoryHeader == structure::kChoiceListsHeaderSize);
static_assert(kChoiceListEntrySize == structure::kChoiceListsEntrySize);

constexpr uint8_t kModifiable = 1;
constexpr uint8_t kHeaderMarker = 255;

#pragma pack(push, 1)
// The fields add up to 32 + 4 + 1 + 1 + 2 + 4 = 44 bytes. The block goes to and from the buffer as
// raw bytes with only a size and a code, so a moved field changes the stored format.
struct HeaderBlock {
    uint8_t name[32];
    uint32_t displayValue;
    uint8_t marker;
    uint8_t modifiable;
    uint16_t shortValue;
    uint32_t reserved;
};
// The fields add up to 50 bytes, a size that holds only because of the packing: with natural
// alignment the 32-bit reference would round the struct up to 52.
struct ItemBlock {
    uint32_t reference;
    uint16_t id;
    uint8_t expanded;
    uint8_t enterable;
    uint8_t text[36];
    uint8_t hasSubList;
    uint8_t longTextFollows;
    uint8_t zero[4];
};
#pragma pack(pop)
// These checks stop the build when a field moves. Lists already stored would otherwise be read
// with their values in the wrong places.
static_assert(sizeof(HeaderBlock) == kHeaderBlockSize);
static_assert(offsetof(HeaderBlock, displayValue) == 32 && offsetof(HeaderBlock, modifiable) == 37);
static_assert(offsetof(HeaderBlock, shortValue) == 38 && offsetof(HeaderBlock, reserved) == 40);
static_assert(sizeof(ItemBlock) == kItemBlockSize);
static_assert(offsetof(ItemBlock, text) == 8 && offsetof(ItemBlock, hasSubList) == 44);

// One of these two words stands before each item and at the end of each level. The reader takes
// any other value as a damaged list.
constexpr uint16_t kItemFollows = 1;
constexpr uint16_t kLevelEnds = 0;

// The set is made on first use and lives as long as the program. It is keyed by list id alone.
std::set<int16_t>& ListsInEditor() {
    static std::set<int16_t> ids;
    return ids;
}

// A Pascal string of at most max characters.
void ToPascal(const std::string& text, size_t max, uint8_t* out) {
    // The length is cut to max and to 255, so it fits the length byte: 300 characters with a max
    // of 31 store 31. The caller must give room for max + 1 bytes. What follows the text is left
    // alone, so callers that store a fixed-size field clear it first.
    out[0] = uint8_t(std::min({text.size(), max, size_t(255)}));
    std::memcpy(out + 1, text.data(), out[0]);
}

// The bounds come from ChoiceListCount, which reads the open structure's directory, so the handle
// passed in must be that same directory. The pointer goes straight into the handle's data and must
// be taken again after the handle is resized.
uint8_t* EntryAt(Handle directory, int16_t entry) {
    if (directory == 0 || entry < 1 || entry > ChoiceListCount()) return nullptr;
    return mac::HandleData(directory) + kChoiceListDirectoryHeader + (entry - 1) * kChoiceListEntrySize;
}

// The directory begins with a 16-bit count, and the 32-bit stamp follows at offset 2. It is copied
// out and back because that offset is not aligned for a 32-bit access.
void RaiseStamp(Handle directory) {
    uint8_t* data = mac::HandleData(directory);
    uint32_t stamp = 0;
    std::memcpy(&stamp, data + 2, 4);
    ++stamp;
    std::memcpy(data + 2, &stamp, 4);
}

}  // namespace

int16_t ChoiceListCount() {
    const Handle directory = structure::ChoiceListDirectory();
    if (directory == 0) return 0;
    const int32_t size = mac::GetHandleSize(directory);
    if (size < kChoiceListDirectoryHeader) return 0;
    int16_t count = 0;
    std::memcpy(&count, mac::HandleData(directory), 2);
    // The stored count is trusted only as far as the handle's size bears it out: a count of 10 in
    // a handle with room for 7 whole entries gives 7, and a negative count gives 0. Loops and
    // EntryAt rely on this to stay inside the data.
    return int16_t(std::clamp<int32_t>(count, 0, (size - kChoiceListDirectoryHeader) / kChoiceListEntrySize));
}

// Either output may be null when the caller wants only the other. The length byte is capped at 31
// before the name is copied, so a damaged entry cannot yield a longer name.
bool ChoiceListNameAndId(int16_t entry, std::string* name, int16_t* id) {
    const uint8_t* at = EntryAt(structure::ChoiceListDirectory(), entry);
    if (at == nullptr) return false;
    if (name) name->assign(reinterpret_cast<const char*>(at + 1), std::min<uint8_t>(at[0], kChoiceListNameLength));
    if (id) std::memcpy(id, at + kChoiceListIdOffset, 2);
    return true;
}

int16_t FindChoiceListByName(const std::string& name) {
    uint8_t wanted[256];
    // The wanted name is cut just as stored names are, so a 40-character name finds the list
    // stored under its first 31 characters.
    ToPascal(name, kChoiceListNameLength, wanted);
    const Handle directory = structure::ChoiceListDirectory();
    for (int16_t entry = 1; entry <= ChoiceListCount(); ++entry) {
        uint8_t held[256] = {};
        const uint8_t* at = EntryAt(directory, entry);
        held[0] = std::min<uint8_t>(at[0], kChoiceListNameLength);
        std::memcpy(held + 1, at + 1, held[0]);
        // The first match in directory order wins when two entries carry equal names.
        if (lang::CompareNames(held, wanted) == 0) return entry;
    }
    return 0;
}

int16_t ChoiceListIdByName(const std::string& name) {
    int16_t id = -1;
    const int16_t entry = FindChoiceListByName(name);
    // -1 can serve as the "none" answer because AddListOfType replaces an id of -1 before it
    // stores a list.
    if (entry == 0 || !ChoiceListNameAndId(entry, nullptr, &id)) return -1;
    return id;
}

int16_t ChoiceListEntryOfId(int16_t id) { return ChoiceListEntryById(structure::ChoiceListDirectory(), id); }

bool GetChoiceList(std::string* name, int16_t* id, std::vector<uint8_t>* bytes) {
    // A name that is given but empty counts as no name: the id then decides, and the name is
    // filled in from the directory. An id without an entry leaves the name empty, yet its resource
    // is still looked for.
    if (name != nullptr && !name->empty()) {
        const int16_t found = ChoiceListIdByName(*name);
        if (found == -1) return false;
        *id = found;
    } else {
        const int16_t entry = ChoiceListEntryOfId(*id);
        if (name != nullptr) {
            name->clear();
            if (entry != 0) ChoiceListNameAndId(entry, name, nullptr);
        }
    }
    return openfolders::ReadSetting(kChoiceListResource, *id, bytes);
}

namespace {

// The directory names lists by id alone, so an id is taken by a list of
// either kind.
bool ListIdInUse(int16_t id) {
    return openfolders::HasSetting(kChoiceListResource, id) || openfolders::HasSetting(kEnumerationListResource, id);
}

// An id no list of either kind has; 0 when none is found.
int16_t FreeListId(uint32_t type) {
    // The suggestion is asked for one resource type only, so it is checked against both kinds
    // before use. Otherwise the ids from 1 to 32766 are tried in turn, and the bound ends the loop
    // before the 16-bit id could overflow.
    const int16_t unique = openfolders::UniqueSettingId(type);
    if (unique > 0 && !ListIdInUse(unique)) return unique;
    for (int16_t id = 1; id > 0 && id < INT16_MAX; ++id)
        if (!ListIdInUse(id)) return id;
    return 0;
}

// A list of either kind: its resource and its directory entry.
// takesOverOlder: the list replaces the older list of its id, which is
// about to go, so that one does not count as taking the id.
int16_t AddListOfType(uint32_t type, const std::vector<uint8_t>& bytes, const std::string& name, int16_t* id,
                      int16_t* entry, bool takesOverOlder = false) {
    Handle directory = structure::ChoiceListDirectory();
    if (directory == 0) {
        if (const int16_t error = openfolders::LoadChoiceListDirectory(); error != 0) return error;
        directory = structure::ChoiceListDirectory();
    }
    // When an older list is being taken over, its own 'ENQ7' resource still holds the id, so only
    // a 'List' resource counts as a clash. The new list can then keep the old id.
    const bool taken = takesOverOlder ? openfolders::HasSetting(kChoiceListResource, *id) : ListIdInUse(*id);
    if (*id == 0 || *id == -1 || taken) *id = FreeListId(type);
    if (*id == 0) return -1;
    const int16_t count = ChoiceListCount();
    // One more entry would turn the 16-bit count negative, so a full directory is refused like a
    // lack of memory.
    if (count == INT16_MAX) return mac::memFullErr;
    const int32_t size = kChoiceListDirectoryHeader + (count + 1) * kChoiceListEntrySize;
    // The directory grows before the resource is written, so running out of memory here leaves no
    // resource without an entry. SetHandleSize gives no answer that is used; the size is read back
    // to learn whether it worked.
    mac::SetHandleSize(directory, size);
    if (mac::GetHandleSize(directory) != size) return mac::memFullErr;
    if (const int16_t error = openfolders::WriteSetting(type, *id, bytes); error != 0) {
        // The count word has not been touched yet, so shrinking the handle puts the directory back
        // as it was.
        mac::SetHandleSize(directory, size - kChoiceListEntrySize);
        return error;
    }
    openfolders::WriteSettingName(type, *id, name.substr(0, kChoiceListNameLength));
    // The address is worked out only now because the resize may have moved the data. The count is
    // raised after the entry is filled in, so it never covers an unwritten entry.
    uint8_t* at = mac::HandleData(directory) + kChoiceListDirectoryHeader + count * kChoiceListEntrySize;
    std::memset(at, 0, kChoiceListEntrySize);
    ToPascal(name, kChoiceListNameLength, at);
    std::memcpy(at + kChoiceListIdOffset, id, 2);
    const int16_t grown = int16_t(count + 1);
    std::memcpy(mac::HandleData(directory), &grown, 2);
    RaiseStamp(directory);
    *entry = grown;
    return 0;
}

}  // namespace

int16_t AddChoiceList(const std::vector<uint8_t>& bytes, const std::string& name, int16_t* id, int16_t* entry) {
    return AddListOfType(kChoiceListResource, bytes, name, id, entry);
}

int16_t AddEnumerationList(const std::vector<uint8_t>& bytes, const std::string& name, int16_t* id, int16_t* entry) {
    return AddListOfType(kEnumerationListResource, bytes, name, id, entry);
}

int16_t RenameChoiceList(const std::string& name, int16_t entry) {
    const Handle directory = structure::ChoiceListDirectory();
    uint8_t* at = EntryAt(directory, entry);
    if (at == nullptr) return -1;
    int16_t id = 0;
    std::memcpy(&id, at + kChoiceListIdOffset, 2);
    // The name field is cleared up to the id, so a shorter name leaves no characters of the old
    // one behind it. The id itself stays in place.
    std::memset(at, 0, kChoiceListIdOffset);
    ToPascal(name, 30, at);
    RaiseStamp(directory);
    // The resource's name is taken back from the entry just written, so both carry the same cut
    // text.
    return openfolders::WriteSettingName(kChoiceListResource, id, std::string(reinterpret_cast<char*>(at + 1), at[0]));
}

int16_t DeleteChoiceList(int16_t entry) {
    const Handle directory = structure::ChoiceListDirectory();
    uint8_t* at = EntryAt(directory, entry);
    if (at == nullptr) return -1;
    int16_t id = 0;
    // The id must be read before the move below overwrites this entry.
    std::memcpy(&id, at + kChoiceListIdOffset, 2);
    openfolders::RemoveSetting(kChoiceListResource, id);
    const int16_t count = ChoiceListCount();
    uint8_t* data = mac::HandleData(directory);
    // Later entries close the gap: with 5 entries, deleting entry 2 moves 3 of them, and the
    // former 3 to 5 become 2 to 4. Entry numbers a caller has kept are therefore stale afterwards.
    // Deleting the last entry moves nothing.
    const int32_t after = (count - entry) * kChoiceListEntrySize;
    std::memmove(at, at + kChoiceListEntrySize, size_t(after));
    const int16_t shrunk = int16_t(count - 1);
    std::memcpy(data, &shrunk, 2);
    RaiseStamp(directory);
    // The handle shrinks last, once the entries to be kept have moved down out of the part that is
    // cut off.
    mac::SetHandleSize(directory, kChoiceListDirectoryHeader + shrunk * kChoiceListEntrySize);
    return 0;
}

uint16_t WriteChoiceListHeader(BufferTempRec* buffer, const HListRecord* list) {
    // The name and reserved fields stay zero in the stored header; the list's name lives in the
    // directory and on the resource.
    HeaderBlock header{};
    header.displayValue = uint32_t(list->listValue);
    header.marker = kHeaderMarker;
    header.modifiable = list->editable ? kModifiable : 0;
    header.shortValue = uint16_t(list->listShortValue);
    return BufferTempPutBytesConverted(buffer, &header, kHeaderBlockSize, kHeaderBlockCode);
}

uint16_t ReadChoiceListHeader(BufferTempRec* buffer, HListRecord* list, bool withFlags) {
    HeaderBlock header{};
    // The list is changed only after the whole block has been read. With withFlags false, its
    // editable flag keeps the value it had.
    if (const uint16_t error = BufferTempGetBytesConverted(buffer, &header, kHeaderBlockSize, kHeaderBlockCode))
        return error;
    list->listValue = int32_t(header.displayValue);
    list->listShortValue = int16_t(header.shortValue);
    if (withFlags) list->editable = header.modifiable == kModifiable ? 1 : 0;
    return 0;
}

uint16_t WriteChoiceListItems(BufferTempRec* buffer, HListRecord* list) {
    // The tree is walked depth first without recursion. The stack holds, for each open sub-list,
    // the item to go on with once it ends. Item A with child a1, followed by B, is written as 1 A,
    // 1 a1, 0, 1 B, 0; an empty list is a single 0.
    std::vector<Handle> pending;
    Handle item = list->firstItem;
    while (true) {
        if (item == 0) {
            BufferTempPutWord(buffer, kLevelEnds);
            if (pending.empty()) break;
            item = pending.back();
            pending.pop_back();
            continue;
        }
        const HListItem fields = ReadHListItem(item);
        uint8_t text[256];
        GetHListItemText(item, text);
        const Handle child = HListChildren(item);
        ItemBlock block{};
        block.reference = fields.reference;
        block.id = fields.param;
        block.expanded = fields.expanded;
        block.enterable = fields.textEditable;
        block.hasSubList = child != 0 ? 1 : 0;
        // A text of 31 characters still fits the block with its length byte. One of 32 leaves the
        // block's text zero and follows as a string of its own.
        block.longTextFollows = text[0] > kItemBlockTextLength ? 1 : 0;
        if (!block.longTextFollows) std::memcpy(block.text, text, size_t(text[0]) + 1);
        BufferTempPutWord(buffer, kItemFollows);
        BufferTempPutBytesConverted(buffer, &block, kItemBlockSize, kItemBlockCode);
        if (block.longTextFollows) BufferTempPutPString(buffer, text);
        // The put calls leave their failures in the buffer, so one test per item is enough. The
        // final return covers the closing words.
        if (buffer->error != 0) return buffer->error;
        if (child != 0) {
            // The next item is pushed even when it is 0. Popping that 0 later writes the word that
            // ends the owner's level, which the reader needs to stay in step.
            pending.push_back(fields.next);
            item = child;
        } else {
            item = fields.next;
        }
    }
    return buffer->error;
}

uint16_t ReadChoiceListItems(BufferTempRec* buffer, HListRecord* list) {
    // One level being read: the item it belongs to and its chain so far.
    struct Level {
        Handle owner = 0;
        Handle first = 0;
        Handle last = 0;
    };
    // The stack starts with the top level, which has no owner. The list's own item fields are not
    // touched until that level ends, so a failure can drop the chains read so far and leave the
    // list as it was.
    std::vector<Level> levels(1);
    auto discard = [&] {
        // A level still on the stack is not yet hung on its owner, so its chain has to be disposed
        // separately.
        for (const Level& level : levels) DisposeHListItemsOf(list, level.first);
    };
    while (true) {
        uint16_t error = 0;
        const uint16_t word = BufferTempGetWord(buffer, &error);
        if (error != 0 || (word != kItemFollows && word != kLevelEnds)) {
            discard();
            return error != 0 ? error : uint16_t(kDamagedChoiceList);
        }
        if (word == kLevelEnds) {
            const Level done = levels.back();
            levels.pop_back();
            if (levels.empty()) {
                list->firstItem = done.first;
                list->lastItem = done.last;
                list->currentItem = done.first;
                list->dirty = 1;
                return 0;
            }
            // The finished chain becomes the owner's children. A sub-list that ends at once gives
            // the owner a first child of 0.
            HListItem owner = ReadHListItem(done.owner);
            owner.firstChild = done.first;
            WriteHListItem(done.owner, owner);
            continue;
        }
        ItemBlock block{};
        error = BufferTempGetBytesConverted(buffer, &block, kItemBlockSize, kItemBlockCode);
        uint8_t text[256] = {};
        if (error == 0 && block.longTextFollows)
            error = BufferTempGetPString(buffer, text);
        else
            std::memcpy(text, block.text, std::min<size_t>(block.text[0], sizeof block.text - 1) + 1);
        // The length byte is held to the 35 characters the block has room for, so a stored length
        // of 200 in a short item gives 35. The writer itself uses at most 31 there.
        text[0] = std::min<uint8_t>(text[0], block.longTextFollows ? 255 : sizeof block.text - 1);
        const Handle item = error == 0 ? HListNewItem(list, text, block.reference) : Handle(0);
        if (item == 0) {
            discard();
            return error != 0 ? error : uint16_t(mac::memFullErr);
        }
        HListItem fields = ReadHListItem(item);
        fields.param = block.id;
        fields.expanded = block.expanded ? 1 : 0;
        fields.textEditable = block.enterable;
        WriteHListItem(item, fields);
        Level& level = levels.back();
        if (level.first == 0) {
            level.first = item;
        } else {
            // Items are read and written as copies, so linking the new one means writing its
            // predecessor back with the changed next field.
            HListItem previous = ReadHListItem(level.last);
            previous.next = item;
            WriteHListItem(level.last, previous);
        }
        level.last = item;
        // This comes last because growing the vector may move its elements, after which the
        // reference named level would no longer be valid.
        if (block.hasSubList) levels.push_back(Level{item, 0, 0});
    }
}

int16_t ReadChoiceList(int16_t id, HListRecord* list, bool withFlags) {
    std::vector<uint8_t> bytes;
    if (!openfolders::ReadSetting(kChoiceListResource, id, &bytes)) return mac::resNotFound;
    // The list is emptied only once the resource is found, so a missing id leaves its contents
    // alone.
    HListClear(list);
    // An empty resource still gets a block of one byte, but the reader is told the true length of
    // 0, so the filler byte is not taken for data.
    const Handle block = mac::NewHandle(int32_t(std::max<size_t>(bytes.size(), 1)));
    if (block == 0) return mac::memFullErr;
    if (!bytes.empty()) std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
    BufferTempRec reader{};
    BufferTempInitOnHandleWithLength(&reader, 0, block, int32_t(bytes.size()));
    uint16_t error = ReadChoiceListHeader(&reader, list, withFlags);
    if (error == 0) error = ReadChoiceListItems(&reader, list);
    mac::DisposeHandle(block);
    // Errors travel as unsigned words in the buffer functions: the damaged-list code -1 is carried
    // as 65535 and becomes -1 again here.
    return int16_t(error);
}

uint16_t StoredFormOf(HListRecord* list, std::vector<uint8_t>* bytes) {
    bytes->clear();
    BufferTempRec writer{};
    BufferTempInit(&writer, 0, false);
    uint16_t error = WriteChoiceListHeader(&writer, list);
    if (error == 0) error = WriteChoiceListItems(&writer, list);
    if (error == 0) {
        const uint8_t* data = BufferTempLock(&writer);
        // The bytes are copied out before the buffer that owns them is disposed of.
        if (data != nullptr) bytes->assign(data, data + BufferTempGetLength(&writer));
    }
    BufferTempDispose(&writer);
    return error;
}

int16_t SaveChoiceList(int16_t id, HListRecord* list) {
    std::vector<uint8_t> bytes;
    // The whole list is converted before anything is written, so a failed conversion leaves the
    // stored list unchanged. The directory and its stamp are not touched, since neither name nor
    // id changes.
    if (const uint16_t error = StoredFormOf(list, &bytes); error != 0) return int16_t(error);
    if (const int16_t written = openfolders::WriteSetting(kChoiceListResource, id, bytes); written != 0) return written;
    if (const auto changed = structure::GetStructureHooks().resourceChanged) changed(kChoiceListResource, id);
    return 0;
}

namespace {

// The top level of the list as the older form's entries.
std::vector<uint8_t> OlderEntriesOf(HListRecord* list) {
    std::vector<uint8_t> entries;
    for (Handle item = list->firstItem; item != 0;) {
        const HListItem fields = ReadHListItem(item);
        uint8_t text[256];
        GetHListItemText(item, text);
        uint8_t entry[kOlderEntrySize] = {};
        // An entry has the reference in bytes 0 to 3, the length in byte 4 and up to 34 - 4 - 1 =
        // 29 characters after it. Unused bytes are zero.
        std::memcpy(entry, &fields.reference, 4);
        ToPascal(std::string(reinterpret_cast<const char*>(text + 1), text[0]),
                 kOlderEntrySize - kOlderTextOffset - 1, entry + kOlderTextOffset);
        entries.insert(entries.end(), entry, entry + kOlderEntrySize);
        item = fields.next;
    }
    return entries;
}

}  // namespace

bool StoreOlderChoiceList(int16_t id, const std::string& name, const std::vector<uint8_t>& entries) {
    if (id == 0 || id == -1 || openfolders::HasSetting(kChoiceListResource, id)) return false;
    // The bytes must divide into whole entries: 68 make two, 70 are refused. No entries at all is
    // accepted and gives an empty list.
    if (entries.size() % kOlderEntrySize != 0 || entries.size() / kOlderEntrySize > 32000) return false;
    HListRecord* list = NewHList(kChoiceListNameLength);
    if (list == nullptr) return false;
    bool whole = true;
    uint16_t number = 0;
    for (size_t at = 0; at < entries.size() && whole; at += kOlderEntrySize) {
        const uint8_t* entry = entries.data() + at;
        uint32_t reference = 0;
        std::memcpy(&reference, entry, 4);
        const uint8_t* text = entry + kOlderTextOffset;
        // A length above 29 would reach past its entry into the next one. The comparison further
        // down also refuses entries with anything but zeros after their text, because the rebuilt
        // entries are zero-filled.
        if (text[0] > kOlderEntrySize - kOlderTextOffset - 1) {
            whole = false;
            break;
        }
        const Handle item = HListNewItem(list, text, reference);
        if (item == 0) {
            whole = false;
            break;
        }
        HListItem fields = ReadHListItem(item);
        fields.param = ++number;
        WriteHListItem(item, fields);
        HListAppendToTop(list, item);
    }
    // Only a list that gives back the entries as they were replaces them.
    whole = whole && OlderEntriesOf(list) == entries;
    std::vector<uint8_t> bytes;
    whole = whole && StoredFormOf(list, &bytes) == 0;
    DeleteHList(list);
    int16_t kept = id, entry = 0;
    // The first check has ruled out 0, -1 and an id with a 'List' resource, so AddListOfType has
    // no reason to pick another id.
    return whole && AddListOfType(kChoiceListResource, bytes, name, &kept, &entry, true) == 0 && kept == id;
}

bool ReadOlderChoiceList(int16_t id, std::vector<uint8_t>* entries) {
    entries->clear();
    HListRecord* list = NewHList(255);
    if (list == nullptr) return false;
    // The flags are not asked for, as the older form has no place for them.
    const bool read = ReadChoiceList(id, list, false) == 0;
    if (read) *entries = OlderEntriesOf(list);
    DeleteHList(list);
    return read;
}

void SetChoiceListInEditor(int16_t id, bool open) {
    // This is a set and not a counter: marking a list open twice and closed once leaves it closed.
    if (open)
        ListsInEditor().insert(id);
    else
        ListsInEditor().erase(id);
}

bool IsChoiceListInEditor(int16_t id) { return ListsInEditor().count(id) != 0; }

}  // namespace lists
