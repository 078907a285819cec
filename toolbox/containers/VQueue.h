// A FIFO of owned objects chained through small link records. Whatever is
// still queued when the queue is cleared or destroyed is deleted.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// One link of the chain; the item is not owned by the link.
class VObjectLink : public VObject {
public:
    // Chains the new link after previous when one is given.
    VObjectLink(VObject* item, VObjectLink* previous);
    VObjectLink(const VObjectLink&) = delete;
    VObjectLink& operator=(const VObjectLink&) = delete;

    VObject* GetItem() const { return fItem; }
    VObjectLink* GetNext() const { return fNext; }

private:
    VObject* fItem;
    VObjectLink* fNext = nullptr;
};

class VQueue : public VObject {
public:
    VQueue() = default;
    VQueue(const VQueue&) = delete;
    VQueue& operator=(const VQueue&) = delete;
    ~VQueue() override;

    // Appends at the tail. False when no link could be allocated: the item
    // is then not queued and still the caller's.
    bool Push(VObject* item);
    // The head item, now the caller's; null when empty.
    VObject* Pop();
    // Deletes every queued item.
    void Clear();

    int32_t GetCount() const { return fCount; }

private:
    VObjectLink* fHead = nullptr;
    VObjectLink* fTail = nullptr;
    int32_t fCount = 0;
};
