// Queue links: push at the tail, pop at the head.
#include "toolbox/containers/VQueue.h"

#include <new>

VObjectLink::VObjectLink(VObject* item, VObjectLink* previous) : fItem(item) {
    if (previous) previous->fNext = this;
}

VQueue::~VQueue() { Clear(); }

bool VQueue::Push(VObject* item) {
    auto* link = new (std::nothrow) VObjectLink(item, fTail);
    if (!link) return false;
    if (!fHead) fHead = link;
    fTail = link;
    ++fCount;
    return true;
}

VObject* VQueue::Pop() {
    VObjectLink* link = fHead;
    if (!link) return nullptr;
    fHead = link->GetNext();
    if (!fHead) fTail = nullptr;
    VObject* item = link->GetItem();
    delete link;
    --fCount;
    return item;
}

void VQueue::Clear() {
    while (fHead) delete Pop();
    fCount = 0;
}
