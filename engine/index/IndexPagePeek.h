// The opening of an index page for a read that neither yields nor moves a
// block until it is done with the page or holds it: inlined into the descent
// to one key, which opens a page at every level of every find.
#pragma once

#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
#include "engine/records/RecordCaches.h"

// LoadIndexPageToRead, but a page the cache holds as it stands is opened where
// it lies without being held (*held 0), the marks left as a load and its
// release leave them; any other is held as LoadIndexPageToRead holds it (*held
// set, to be released). *block: where the page lies. False on an error, as
// LoadIndexPageToRead. A peeked page held later has its use count raised, as a
// load raises it. a: the running process's access (CurrentIndexAccess), found
// once a descent; a page of keyType, whose entries are fixed bytes long, is
// opened without its type's size looked up.
[[gnu::always_inline]] inline bool PeekIndexPageToRead(const IndexAccessState& a, int32_t page, uint8_t keyType,
                                                       int32_t fixed, Handle* held, IndexPageView* view,
                                                       const uint8_t** block) {
    if (a.privateSwitch || ChangeJournalActive()) [[unlikely]] {
        if (!LoadIndexPageToRead(page, held, view)) return false;
        *block = CacheHandleData(*held);
        return true;
    }
    ClearIndexIOError();
    *held = 0;
    mac::HandleBytes found;
    const Handle h = FindCachedIndexPageBlock(page, a.index, a.noPriority == 0, &found);
    uint8_t* d = found.data;
    if (h == 0 || found.size < kIndexPageHeaderSize || d[kPagePacked] == 1 ||
        mac::LoadLE16(d + kPagePriority) == kUnlistedPagePriority) [[unlikely]]
        return PeekIndexPageHeld(page, h, found, held, view, block);
    d[kPageChanged] = 0;
    d[kPageFlags] &= uint8_t(~kPageHeld);
    if (!view->OpenFoundOf(h, found, keyType, fixed) && !view->OpenFound(h, found)) [[unlikely]] {
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    *block = d;
    return true;
}
