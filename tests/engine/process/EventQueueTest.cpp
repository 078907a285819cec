// The reference-counted events, the per-process queue and its iterator:
// links holding references, removal at the head, in the middle and at the
// tail, masks, and deletion at the last reference.
#include <gtest/gtest.h>

#include <vector>

#include "engine/process/ProcessEvents.h"

namespace {

mac::EventRecord MakeRecord(uint16_t what, uint32_t message = 0) {
    mac::EventRecord r;
    r.what = what;
    r.message = message;
    return r;
}

// Counts its deletions and the count its destructor reads.
struct CountedEvent : VQ7Event {
    // The two counters belong to the test and must outlive the event, since the destructor writes
    // through the pointers.
    CountedEvent(uint16_t what, int* deletions, int32_t* lastCount)
        : VQ7Event(MakeRecord(what)), deletions_(deletions), lastCount_(lastCount) {}
    // Reports outward because the object cannot be asked once it is gone.
    ~CountedEvent() override {
        ++*deletions_;
        *lastCount_ = References();
    }
    bool Perform() override {
        ++performs;
        return true;
    }
    int performs = 0;
    int* deletions_;
    int32_t* lastCount_;
};

// Follows the links without taking references, so the queue must not change during the walk.
std::vector<uint32_t> Messages(const VQ7EventQueue& queue) {
    std::vector<uint32_t> out;
    for (VQ7Event* e = queue.GetFirst(); e; e = e->GetNext()) out.push_back(uint32_t(e->Record().message));
    return out;
}

TEST(VQ7Event, CountsSerialsAndLastRelease) {
    int deletions = 0;
    int32_t lastCount = -1;
    auto* event = new CountedEvent(1, &deletions, &lastCount);
    // A new event starts with one reference, which belongs to its creator.
    EXPECT_EQ(event->References(), 1);
    EXPECT_EQ(event->AddRef(), 2);
    EXPECT_EQ(event->Release(), 1);
    EXPECT_FALSE(event->WasPerformed());
    EXPECT_TRUE(event->PerformOnce());
    EXPECT_TRUE(event->WasPerformed());
    EXPECT_EQ(event->Release(), 0);
    EXPECT_EQ(deletions, 1);
    // The destructor still reads 1 although Release returns 0: the last release deletes the event
    // without first lowering the stored count.
    EXPECT_EQ(lastCount, 1);
    EXPECT_EQ(AddRefEvent(nullptr), 0);
    EXPECT_EQ(ReleaseEvent(nullptr), 0);

    VQ7Event a(MakeRecord(3, 97));
    VQ7Event b;
    // A copy takes over the record but is an event of its own, with the next serial number and a
    // count of 1. The numbers follow the order of construction, so these three declarations must
    // stay in this order.
    const VQ7Event copy(a);
    EXPECT_EQ(b.SerialNumber(), a.SerialNumber() + 1);
    EXPECT_EQ(copy.SerialNumber(), b.SerialNumber() + 1);
    EXPECT_EQ(uint32_t(copy.Record().message), 97u);
    EXPECT_EQ(copy.References(), 1);
    EXPECT_EQ(b.Record().what, 0);
    EXPECT_FALSE(a.PerformOnce());  // the base does nothing
}

TEST(VQ7Event, SetNextHoldsAReference) {
    VQ7Event* a = VQ7Event::New(MakeRecord(1));
    VQ7Event* b = VQ7Event::New(MakeRecord(2));
    a->SetNext(b);
    EXPECT_EQ(b->References(), 2);
    // Replacing a link releases the event it held, so the count of b goes 1, 2, 1, then 2 again
    // with the next SetNext.
    a->SetNext(nullptr);
    EXPECT_EQ(b->References(), 1);
    a->SetNext(b);
    // Deleting a drops its link on b.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->References(), 1);
    b->Release();
}

TEST(VQ7EventQueue, RemovalsThroughTheIterator) {
    VQ7EventQueue queue;
    EXPECT_EQ(queue.RemoveFirst(), nullptr);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(VQ7EventIterator(queue, 0xFFFF).Current(), nullptr);

    VQ7Event* events[3];
    for (uint32_t i = 0; i < 3; ++i) {
        events[i] = VQ7Event::New(MakeRecord(1, 'A' + i));
        queue.Append(events[i]);
        // The count went from 1 to 2 in Append and now returns to 1, leaving the queue as sole
        // owner. The pointers in the array stay usable only while the queue, or a later caller,
        // holds that reference.
        events[i]->Release();  // the poster's reference
    }
    // A null event is ignored: the count stays at 3.
    queue.Append(nullptr);
    ASSERT_EQ(queue.Count(), 3);

    VQ7EventIterator it(queue, 0xFFFF);
    it.Next();
    ASSERT_EQ(it.Current(), events[1]);
    // Taking out B links A directly to C. The one reference left on B passes to the caller, who
    // must release it, and its own link is cleared so that it no longer holds C.
    VQ7Event* removed = it.RemoveCurrent();
    EXPECT_EQ(removed->References(), 1);
    EXPECT_EQ(removed->GetNext(), nullptr);
    removed->Release();
    EXPECT_EQ(Messages(queue), (std::vector<uint32_t>{'A', 'C'}));
    EXPECT_EQ(queue.GetLast(), events[2]);
    EXPECT_EQ(queue.Count(), 2);
    it.Next();
    ASSERT_EQ(it.Current(), events[2]);
    it.RemoveCurrent()->Release();
    // With C gone from the tail, the last pointer has to step back to A, or the next Append would
    // link behind a deleted event.
    EXPECT_EQ(queue.GetLast(), events[0]);

    // Removing the head: one reference for the caller, and Next starts again
    // at the new head.
    VQ7Event* d = VQ7Event::New(MakeRecord(1, 'D'));
    queue.Append(d);
    d->Release();
    VQ7EventIterator head(queue, 0xFFFF);
    VQ7Event* first = head.RemoveCurrent();
    EXPECT_EQ(first, events[0]);
    EXPECT_EQ(first->References(), 1);
    EXPECT_EQ(d->References(), 1);  // the queue's head reference moved to it
    first->Release();
    EXPECT_EQ(head.Current(), nullptr);
    head.Next();
    EXPECT_EQ(head.Current(), d);
    head.Next();
    EXPECT_EQ(head.Current(), nullptr);
    head.Next();  // past the end: nothing more
    EXPECT_EQ(head.Current(), nullptr);
    EXPECT_EQ(Messages(queue), (std::vector<uint32_t>{'D'}));
}

TEST(VQ7EventIterator, Masks) {
    VQ7EventQueue queue;
    for (uint16_t what : {1, 23, 3, 38, 23}) {
        VQ7Event* e = VQ7Event::New(MakeRecord(what, what));
        queue.Append(e);
        e->Release();
    }
    // Walks the queue under one mask and lists the kinds that pass.
    const auto kinds = [&](uint16_t mask) {
        std::vector<uint16_t> out;
        for (VQ7EventIterator it(queue, mask); it.Current(); it.Next()) out.push_back(it.Current()->What());
        return out;
    };
    // Kind 3 is chosen by bit 3, 0x0008, but kind 23 has no bit of its own number in a 16-bit mask
    // and uses bit 10, 0x0400.
    EXPECT_EQ(kinds(0x0400), (std::vector<uint16_t>{23, 23}));
    EXPECT_EQ(kinds(0xFFFF), (std::vector<uint16_t>{1, 23, 3, 38, 23}));
    EXPECT_EQ(kinds(0x0008), (std::vector<uint16_t>{3}));
    EXPECT_EQ(kinds(0xFFFE), (std::vector<uint16_t>{1, 23, 3, 23}));  // 38 only with every event

    // Removing every kind-23 event while walking keeps the others in order.
    for (VQ7EventIterator it(queue, 0x0400); it.Current(); it.Next()) it.RemoveCurrent()->Release();
    EXPECT_EQ(Messages(queue), (std::vector<uint32_t>{1, 3, 38}));
    // The second event of kind 23 was the tail, so the last pointer must have moved back to 38.
    EXPECT_EQ(queue.GetLast()->What(), 38);
}

TEST(VQ7EventQueue, ClearReleasesEveryLinkOnce) {
    int deletions = 0;
    int32_t lastCount = 0;
    {
        VQ7EventQueue queue;
        for (int i = 0; i < 4; ++i) {
            auto* e = new CountedEvent(1, &deletions, &lastCount);
            queue.Append(e);
            e->Release();
        }
        VQ7Event* kept = queue.GetFirst();
        kept->AddRef();
        queue.Clear();
        // The head survives through the extra reference. The other three go only if Clear also
        // cuts the head's link, which would otherwise keep the rest of the chain alive.
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(kept->Release(), 0);
        EXPECT_EQ(deletions, 4);
        // The queue can be used again after Clear. This fifth event is left in it on purpose, and
        // the queue's destructor deletes it at the end of the block.
        auto* last = new CountedEvent(1, &deletions, &lastCount);
        queue.Append(last);
        last->Release();
    }
    EXPECT_EQ(deletions, 5);
    EXPECT_EQ(lastCount, 1);
}

}  // namespace
