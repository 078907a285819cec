// What every resource file shares: adding a memory block, and the string
// resources ('STR ', 'STR#', ":id,index" references, string lists copied
// into and out of language text arrays). Every walk of a string list is
// bounded by the size of the resource's data.
#include "toolbox/resources/VResourceFile.h"

#include <cstring>

#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/LangArrays.h"

namespace {

// The items of a 'STR#' image that lie wholly inside it: the count at the
// start (host order, as resources are held in memory), then Pascal strings.
class StringListReader {
public:
    // Null data or fewer than 2 bytes leaves the count 0, so Item then answers null for every
    // index. A negative stored count is treated as 0 too.
    StringListReader(const uint8_t* data, uint32_t size) : fData(data), fSize(size) {
        if (data && size >= 2) {
            // Copied with memcpy because the data need not be aligned for an int16_t.
            int16_t count;
            std::memcpy(&count, data, 2);
            fCount = count > 0 ? count : 0;
            fPos = 2;
        }
    }
    int32_t Count() const { return fCount; }
    // The next item, or null when it does not lie wholly inside the data.
    const uint8_t* Next() {
        // Must come before the length test: with fPos below fSize, the subtraction fSize - fPos
        // cannot wrap.
        if (fPos >= fSize) return nullptr;
        const uint8_t* item = fData + fPos;
        // The length byte counts as part of the item, so an empty string still takes 1 byte. With
        // 6 bytes of data holding a 2-character string at position 2, length is 3 and fits the 4
        // bytes left; a length byte of 5 at position 5 would need 6 with 1 left, and the walk
        // ends.
        const uint32_t length = uint32_t(item[0]) + 1;
        if (length > fSize - fPos) return nullptr;
        fPos += length;
        return item;
    }
    // Item index (1-based) or null.
    const uint8_t* Item(int32_t index) {
        if (index < 1 || index > fCount) return nullptr;
        const uint8_t* item = nullptr;
        // Items vary in length, so the only way to item index is to step over those before it. The
        // walk starts at fPos, so this needs a reader on which Next has not been called yet.
        for (int32_t k = 1; k <= index; ++k) {
            item = Next();
            if (!item) return nullptr;
        }
        return item;
    }

private:
    const uint8_t* fData;
    uint32_t fSize;
    uint32_t fPos = 0;
    int32_t fCount = 0;
};

}  // namespace

VResourceFile::~VResourceFile() = default;

int16_t VResourceFile::AddHandle(Handle* block, uint32_t type, int16_t id, const VString* name) {
    if (!block) return kNoResID;
    if (*block == 0) return kNoResID;
    VMemoryMgr* mm = DefaultMemoryMgr();
    const void* data = mm->LockBlock(*block);
    const uint32_t size = mm->GetBlockSize(*block);
    // An empty block may lock to a null address and still be a valid resource of size 0; null
    // counts as a failure only when there are bytes to add.
    const int16_t r = data || size == 0 ? AddData(type, id, name, data, size) : kNoResID;
    mm->UnlockBlock(*block);
    // Runs whether or not AddData succeeded, and only after it has finished reading the locked
    // bytes.
    mm->DisposeBlock(*block);
    *block = 0;
    return r;
}

void VResourceFile::BeginUse() {}

void VResourceFile::EndUse() {}

ResourceConverter VResourceFile::SetConverter(ResourceConverter proc) {
    ResourceConverter previous = fConverter;
    fConverter = proc;
    return previous;
}

// A single 'STR ' is fetched and released on each call. A 'STR#' handle is kept in the cache
// instead, so reading several items of one list in a row looks the resource up once.
void VResourceFile::GetIndString(VString& out, int16_t id, int16_t index) {
    out.Clear();
    if (index <= 0) {
        ResHandle h = GetByID(kResTypeString, id, nullptr);
        if (!h) return;
        const auto* data = static_cast<const uint8_t*>(Lock(h));
        const uint32_t size = data ? GetSize(h) : 0;
        // The strict comparison leaves room for the length byte: a length of 4 needs a size of at
        // least 5. Anything shorter leaves out empty.
        if (size >= 1 && uint32_t(data[0]) < size) out.FromPString(data);
        Unlock(h);
        Release(h);
        return;
    }
    if (id != fStrListCacheID) {
        // A missing list is remembered as missing too, until the cache is reset.
        fStrListCacheID = id;
        // kNoResID is also the id of a reset cache, so it is never looked up as a list; it yields
        // no handle here and an empty string below.
        fStrListCache = id == kNoResID ? kNoResHandle : GetByID(kResTypeStringList, id, nullptr);
    }
    const ResHandle h = fStrListCache;
    if (!h) return;
    const auto* data = static_cast<const uint8_t*>(Lock(h));
    if (data) {
        StringListReader list(data, GetSize(h));
        if (const uint8_t* item = list.Item(index)) out.FromPString(item);
    }
    // Unlocked but not released, because fStrListCache still refers to the handle.
    Unlock(h);
}

void VResourceFile::GetIndStringByName(VString& out, const VString& listName, int16_t index) {
    if (index > 0)
        GetIndString(out, GetIDByName(kResTypeStringList, listName), index);
    else
        GetIndString(out, GetIDByName(kResTypeString, listName), 0);
}

// Text that starts with a colon is a reference and is split into numbers here, then read by
// GetIndString. While parsing, out serves as scratch space; GetIndString clears it before filling
// in the result.
void VResourceFile::ResolveString(VString& out, const uint8_t* text) {
    const int32_t n = text ? text[0] : 0;
    // The length is tested first, so text[1] is read only when text is not null and has at least
    // one character.
    if (n < 1 || text[1] != ':') {
        out.FromPStringInCharSet(text ? text : reinterpret_cast<const uint8_t*>(""), GetCharSet());
        return;
    }
    const char* chars = reinterpret_cast<const char*>(text + 1);  // chars[0] is position 1
    int32_t comma = 0;
    // Positions are 1-based and position 1 is the colon, hence the start at 2 and the index pos -
    // 1.
    for (int32_t pos = 2; pos <= n; ++pos) {
        if (chars[pos - 1] == ',') {
            comma = pos;
            break;
        }
    }
    if (comma) {
        // For ":128,3" n is 6 and comma is 5: 3 characters from offset 1 give "128", and below, 1
        // character from offset 5 gives "3".
        out.SetFromChars(chars, 1, comma - 2, kCharSetMac, nullptr);
        const int16_t id = out.GetWord(-1);
        out.SetFromChars(chars, comma, n - comma, kCharSetMac, nullptr);
        const int16_t index = out.GetWord(-1);
        GetIndString(out, id, index);
    } else {
        out.SetFromChars(chars, 1, n - 1, kCharSetMac, nullptr);
        const int16_t id = out.GetWord(-1);
        GetIndString(out, id, 0);
    }
}

void VResourceFile::AppendStringList(int16_t id, LangTextArray& list) {
    // New items go after the existing ones; a missing list leaves the array as it was.
    const int32_t start = list.GetCount();
    ResHandle h = GetByID(kResTypeStringList, id, nullptr);
    if (!h) return;
    const auto* data = static_cast<const uint8_t*>(Lock(h));
    if (data) {
        const uint32_t size = GetSize(h);
        // Only the items that lie inside the data are taken.
        StringListReader counter(data, size);
        // A first pass finds how many items really fit, since the stored count may promise more.
        // The array is then sized once and a second reader fills it.
        int32_t n = 0;
        while (n < counter.Count() && counter.Next()) ++n;
        list.SetCount(start + n);
        StringListReader items(data, size);
        for (int32_t k = 1; k <= n; ++k) {
            const uint8_t* item = items.Next();
            auto* s = new VStr<255>;
            if (!s) continue;
            s->FromPString(item);
            list.SetElementObject(s, start + k);
        }
    }
    Unlock(h);
    Release(h);
    // GetByID may have answered the very handle that GetIndString keeps, and it has just been
    // released, so the cache must forget it.
    ResetStringCache();
}

void VResourceFile::GetStringList(int16_t id, LangTextArray& list) {
    list.SetCount(0);
    AppendStringList(id, list);
}

void VResourceFile::GetStringListByName(const VString& name, LangTextArray& list) {
    const int16_t id = GetIDByName(kResTypeStringList, name);
    if (id == kNoResID)
        list.SetCount(0);
    else
        GetStringList(id, list);
}

std::unique_ptr<LangTextArray> VResourceFile::NewStringList(int16_t id) {
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    if (!list) return nullptr;
    GetStringList(id, *list);
    if (list->GetCount() < 1) return nullptr;
    return list;
}

std::unique_ptr<LangTextArray> VResourceFile::NewStringListByName(const VString& name) {
    const int16_t id = GetIDByName(kResTypeStringList, name);
    if (id == kNoResID) return nullptr;
    return NewStringList(id);
}

int16_t VResourceFile::AddStringList(const LangTextArray& strings, int16_t id, const VString* name, uint32_t type) {
    VMemoryMgr* mm = DefaultMemoryMgr();
    // The cleared 2 bytes are already a complete empty list, so adding no strings still stores a
    // valid count of 0.
    Handle block = mm->NewClearedBlock(2, 0);
    if (!block) return kNoResID;
    uint32_t size = 2;
    int16_t count = 0;
    const int32_t total = strings.GetCount();
    // The stored count is a signed 16-bit number, so strings past 32767 are left out.
    for (int32_t i = 1; i <= total && count < INT16_MAX; ++i) {
        VStr<255> text;
        // A null element is written as an empty string, which keeps the later items at their own
        // index.
        if (const VString* element = strings.GetElementPointer(i)) text.CopyFrom(*element);
        uint8_t pascal[256];
        text.ToPString(pascal, 255, kCharSetMac);
        const uint32_t length = uint32_t(pascal[0]) + 1;
        // Resized while unlocked and locked again afterwards, since a resize may move the block;
        // no address is kept from one round to the next.
        if (!mm->SetBlockSize(block, size + length)) {
            mm->DisposeBlock(block);
            return kNoResID;
        }
        auto* data = static_cast<uint8_t*>(mm->LockBlock(block));
        std::memcpy(data + size, pascal, length);
        ++count;
        // The count is written again after each item, so it matches the items stored so far. For
        // "ab" and "" the block grows from 2 to 5 to 6 bytes and the count ends at 2.
        std::memcpy(data, &count, 2);
        mm->UnlockBlock(block);
        size += length;
    }
    // The old resource goes only once the new image is complete, so running out of memory while
    // building leaves it in place.
    if (id != kNoResID) RemoveByID(type, id);
    const void* data = mm->LockBlock(block);
    const int16_t r = AddData(type, id, name, data, size);
    mm->UnlockBlock(block);
    mm->DisposeBlock(block);
    return r;
}
