// Index deletion and pending index changes (see IndexChanges.h).
#include "engine/index/IndexChanges.h"

#include "engine/index/IndexCreation.h"
#include "engine/index/IndexPages.h"
#include "engine/records/RecordCaches.h"

namespace {

struct ChangesState {
    std::vector<PendingIndexChange> pending;
    IndexWork work;
};

ChangesState& Changes() {
    static ChangesState state;
    return state;
}

// The path counts only while the kind is 3; after a build it stays in place but is stale.
bool BeingBuilt(const IndexFieldPath& path) {
    const IndexWork& w = Changes().work;
    return w.kind == kFieldPathKind && SameFieldPath(w.path, path);
}

}  // namespace

IndexWork& CurrentIndexWork() { return Changes().work; }

bool SameFieldPath(const IndexFieldPath& a, const IndexFieldPath& b) {
    if (a.Table() != b.Table() || a.Field() != b.Field()) return false;
    // Only a's depth counts, so the order of the arguments matters: a path of depth 0 as a matches
    // a deeper b with the same table and field, while the other way round b's further steps are
    // compared as well.
    const int32_t depth = a.Depth() < 0 ? 0 : (a.Depth() > 5 ? 5 : a.Depth());
    for (int32_t i = 0; i < depth; ++i)
        if (a.words[3 + i] != b.words[3 + i]) return false;
    return true;
}

void QueueIndexBuild(const IndexFieldPath& path, int16_t first, int16_t second, uint8_t third) {
    auto& pending = Changes().pending;
    // The newest entry for the path decides. After a deletion the build is appended behind it, so
    // the list keeps the order delete, then build.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (!SameFieldPath(it->path, path)) continue;
        if (it->state == kBuildRequested || it->state == 4) return;
        break;  // a deletion (or state 3) lets the request in
    }
    PendingIndexChange c;
    c.firstParameter = first;
    c.secondParameter = second;
    c.thirdParameter = third;
    c.path = path;
    c.state = kBuildRequested;
    pending.push_back(c);
}

void QueueIndexDeletion(int16_t index) {
    const IndexEntry* entry = GetIndexEntry(index);
    if (entry == nullptr) return;
    const IndexFieldPath path = entry->path;
    // Raised before the list is searched, because the search can return early; a BuildIndex still
    // sorting then skips its layout.
    if (BeingBuilt(path)) Changes().work.subjectChanged = true;
    auto& pending = Changes().pending;
    // Going backwards lets an entry be erased without skipping one. With a deletion followed by a
    // build request for the path, the request is erased, then the deletion is met and no second
    // one is added.
    for (size_t i = pending.size(); i-- > 0;) {
        if (!SameFieldPath(pending[i].path, path)) continue;
        if (pending[i].state == kBuildRequested) {
            pending.erase(pending.begin() + ptrdiff_t(i));
            continue;
        }
        if (pending[i].state == kIndexDeleted || pending[i].state == 3) return;
    }
    PendingIndexChange c;
    c.index = index;
    c.path = path;
    c.state = kIndexDeleted;
    pending.push_back(c);
}

void ResolveIndexBuild(const IndexFieldPath& path) {
    // Without a field build in progress nothing happens at all: queued requests for the path stay
    // in the list too.
    if (Changes().work.kind != kFieldPathKind) return;
    if (BeingBuilt(path)) Changes().work.subjectChanged = true;
    auto& pending = Changes().pending;
    for (size_t i = pending.size(); i-- > 0;)
        if (pending[i].state == kBuildRequested && SameFieldPath(pending[i].path, path))
            pending.erase(pending.begin() + ptrdiff_t(i));
}

void DeleteQueuedIndexes() {
    std::vector<PendingIndexChange> pending;
    // The list is emptied first, so anything queued during the deletions goes into a fresh list
    // instead of the one being walked. Build requests in the old list are dropped without being
    // carried out.
    pending.swap(Changes().pending);
    for (const PendingIndexChange& c : pending)
        if (c.state == kIndexDeleted) DeleteIndex(c.index);
}

const std::vector<PendingIndexChange>& PendingIndexChanges() { return Changes().pending; }

void DeleteIndex(int16_t index) {
    IndexEntry* entry = GetIndexEntry(index);
    if (entry == nullptr || entry->keyType == kDeletedIndexType) return;
    // Every page's blocks go back; the cached pages are dropped unwritten.
    const int32_t pages = entry->address.pageCount;
    // The page addresses must be looked up before DropIndexAddressMemory gives up the index's
    // address memory.
    for (int32_t p = 0; p < pages; ++p) {
        RemoveCachedIndexPage(p, index);
        int32_t size = 0;
        const int32_t address = GetIndexPageAddress(p, index, &size);
        // Pages without a positive address and size have no space to give back.
        if (address > 0 && size > 0) GetIndexHooks().freeSpace(address, size);
    }
    // The root block goes too (the blocks it lists stay with the file).
    const uint32_t rootBlock = entry->address.directoryAddress;
    DropIndexAddressMemory(index);
    entry = GetIndexEntry(index);
    if (int32_t(rootBlock) > 0 && rootBlock != 0xFFFFFFFFu && rootBlock != 0xFFFFFFFEu)
        GetIndexHooks().freeSpace(int32_t(rootBlock), kIndexRootBlockBytes);
    // rootBlock was copied earlier because this wipes the address.
    entry->address = IndexAddressEntry{};
    entry->address.directoryAddress = 0xFFFFFFFFu;
    // The flags make the next GatherIndexTable write the entry out as deleted. The slot itself
    // stays, for CreateIndexEntry to reuse.
    entry->flags |= kIndexToBeWritten;
    entry->keyType = kDeletedIndexType;
    entry->root = kNoIndexPage;
    entry->firstFree = kNoIndexPage;
    entry->dirtyPages.clear();
    entry->flags |= kIndexHeaderChanged;
}

void ResetIndexChanges() { Changes() = ChangesState{}; }
