// Handles, pointer blocks, the memory error and fault injection of the toolbox layer,
// and freed blocks left poisoned under the sanitizer.
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Sanitizers.h"
#if defined(Q7_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

// Under the sanitizer no storage is kept for reuse: a freed small block's
// bytes are poisoned, so that a read after the free is reported.
TEST(Handles, UnderTheSanitizerAFreedSmallBlockStaysPoisoned) {
#if defined(Q7_ADDRESS_SANITIZER)
    for (int32_t size : {1, 16, 200}) {
        Handle h = mac::NewHandle(size);
        ASSERT_NE(h, 0u);
        const uint8_t* bytes = mac::HandleData(h);
        mac::DisposeHandle(h);
        EXPECT_TRUE(__asan_address_is_poisoned(bytes)) << size;
    }
#else
    GTEST_SKIP() << "not a sanitizer build";
#endif
}

TEST(Handles, ZeroByteHandleIsValidAndSizesAreExact) {
    Handle h = mac::NewHandle(0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::MemError(), mac::noErr);
    EXPECT_TRUE(mac::IsValidHandle(h));
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    for (int32_t size : {1, 7, 100, 3, 4096, 0}) {
        mac::SetHandleSize(h, size);
        EXPECT_EQ(mac::MemError(), mac::noErr);
        EXPECT_EQ(mac::GetHandleSize(h), size);
    }
    mac::DisposeHandle(h);
    EXPECT_FALSE(mac::IsValidHandle(h));
}

TEST(Handles, ContentSurvivesGrowthAndCompaction) {
    // A small block grows within its storage, then beyond it.
    Handle small = mac::NewHandle(2);
    std::memcpy(mac::HandleData(small), "01", 2);
    for (int32_t size : {3, 16, 40}) mac::SetHandleSize(small, size);
    EXPECT_EQ(mac::GetHandleSize(small), 40);
    EXPECT_EQ(std::memcmp(mac::HandleData(small), "01", 2), 0);
    mac::DisposeHandle(small);
    Handle h = mac::NewHandleClear(16);
    EXPECT_EQ(mac::HandleData(h)[15], 0);
    std::memcpy(mac::HandleData(h), "0123456789abcdef", 16);
    for (int32_t size = 17; size < 20000; size += 13) mac::SetHandleSize(h, size);
    mac::CompactMemory();
    EXPECT_EQ(std::memcmp(mac::HandleData(h), "0123456789abcdef", 16), 0);
    mac::DisposeHandle(h);
}

TEST(Handles, UnlockedBlocksMoveLockedOnesDoNot) {
    Handle h = mac::NewHandle(32);
    uint8_t* before = mac::HandleData(h);
    mac::CompactMemory();
    EXPECT_NE(mac::HandleData(h), before);

    mac::HLock(h);
    EXPECT_EQ(mac::HGetState(h) & mac::kHandleLocked, mac::kHandleLocked);
    uint8_t* locked = mac::HandleData(h);
    mac::CompactMemory();
    EXPECT_EQ(mac::HandleData(h), locked);
    // Growing a locked block past its room would move it, so it is refused.
    mac::SetHandleSize(h, 1 << 20);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::GetHandleSize(h), 32);

    int8_t state = mac::HGetState(h);
    mac::HUnlock(h);
    EXPECT_EQ(mac::HGetState(h) & mac::kHandleLocked, 0);
    mac::HSetState(h, state);
    EXPECT_EQ(mac::HGetState(h), state);
    mac::DisposeHandle(h);
}

// Whether the mapping that holds `p` is advised onto huge pages ("hg"
// among its flags in the process's own map).
bool AdvisedOntoHugePages(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                if (flag == "hg") return true;
            return false;
        }
    }
    return false;
}

// Large blocks, however they come to be large, are advised onto huge pages
// (scans across large pictures cost a page a row otherwise).
TEST(Handles, LargeBlocksAreAdvisedOntoHugePages) {
    constexpr int32_t kLarge = 24 << 20;
    Handle made = mac::NewHandle(kLarge);
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(AdvisedOntoHugePages(mac::HandleData(made) + kLarge / 2));
    Handle grown = mac::NewHandle(1 << 20);
    ASSERT_NE(grown, 0u);
    mac::SetHandleSize(grown, kLarge);
    ASSERT_EQ(mac::GetHandleSize(grown), kLarge);
    EXPECT_TRUE(AdvisedOntoHugePages(mac::HandleData(grown) + kLarge / 2));
    Handle remade = mac::NewHandle(16);
    mac::ReallocateHandle(remade, kLarge);
    ASSERT_EQ(mac::GetHandleSize(remade), kLarge);
    EXPECT_TRUE(AdvisedOntoHugePages(mac::HandleData(remade) + kLarge / 2));
    for (const Handle h : {made, grown, remade}) mac::DisposeHandle(h);
}

TEST(HandleLock, LocksForItsScopeAndKeepsACallersLock) {
    Handle h = mac::NewHandle(16);
    {
        mac::HandleLock lock(h);
        EXPECT_NE(mac::HGetState(h) & mac::kHandleLocked, 0);
        EXPECT_EQ(lock.Data(), mac::HandleData(h));
    }
    EXPECT_EQ(mac::HGetState(h) & mac::kHandleLocked, 0);
    mac::HLock(h);
    { mac::HandleLock lock(h); }
    EXPECT_NE(mac::HGetState(h) & mac::kHandleLocked, 0) << "the caller's lock stays";
    mac::DisposeHandle(h);
    mac::HandleLock none(0), stale(h);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(stale.Data(), nullptr);
}

TEST(Handles, BadHandlesAreErrorsNotCrashes) {
    Handle h = mac::NewHandle(8);
    mac::DisposeHandle(h);
    mac::DisposeHandle(h);
    EXPECT_EQ(mac::MemError(), mac::memWZErr);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
    EXPECT_EQ(mac::HandleData(h), nullptr);
    // A later handle may reuse the slot but never the id.
    Handle again = mac::NewHandle(8);
    EXPECT_NE(again, h);
    EXPECT_FALSE(mac::IsValidHandle(h));
    // A live slot's index under any other top byte, and slot 0 under any,
    // answer none.
    for (uint32_t top : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu}) {
        const Handle other = (top << 24) | (again & 0x00FFFFFFu);
        if (other != again) {
            EXPECT_FALSE(mac::IsValidHandle(other)) << top;
        }
        EXPECT_FALSE(mac::IsValidHandle(top << 24)) << top;
    }
    mac::DisposeHandle(again);
    mac::DisposeHandle(0);
    EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
    EXPECT_EQ(mac::NewHandle(-1), 0u);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
}

// The inlined look-ups follow the table when it moves to grow, and an id
// past its end answers none with the error set.
TEST(Handles, LookUpsFollowTheTableAsItGrows) {
    Handle first = mac::NewHandle(4);
    mac::HandleData(first)[0] = 0x5A;
    std::vector<Handle> many;
    for (int32_t i = 0; i < 20000; ++i) many.push_back(mac::NewHandle(i % 7));
    EXPECT_EQ(mac::HandleData(first)[0], 0x5A);
    EXPECT_EQ(mac::GetHandleSize(first), 4);
    for (size_t i = 0; i < many.size(); i += 997) EXPECT_EQ(mac::GetHandleSize(many[i]), int32_t(i % 7));
    EXPECT_EQ(mac::MemError(), mac::noErr);
    const Handle past = (many.back() & 0xFF000000u) | 0x00FFFFFEu;
    EXPECT_EQ(mac::GetHandleSize(past), 0);
    EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
    EXPECT_EQ(mac::HandleData(past), nullptr);
    EXPECT_FALSE(mac::IsEmptyHandle(past));
    for (Handle h : many) mac::DisposeHandle(h);
    mac::DisposeHandle(first);
}

TEST(Handles, ASlotReusedAnyNumberOfTimesNeverSetsTheTopBit) {
    // The cache zone tells its own handles by that bit.
    Handle first = mac::NewHandle(4);
    Handle previous = first;
    for (int i = 0; i < 300; ++i) {
        mac::DisposeHandle(previous);
        previous = mac::NewHandle(4);
        ASSERT_EQ(previous & 0x80000000u, 0u) << i;
        ASSERT_NE(previous, 0u);
    }
    EXPECT_FALSE(mac::IsValidHandle(first));
    mac::DisposeHandle(previous);
}

TEST(Handles, CopiesAndAppends) {
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand("abc", &h, 3), mac::noErr);
    ASSERT_EQ(mac::PtrAndHand("de", h, 2), mac::noErr);
    Handle copy = h;
    ASSERT_EQ(mac::HandToHand(&copy), mac::noErr);
    EXPECT_NE(copy, h);
    ASSERT_EQ(mac::GetHandleSize(copy), 5);
    EXPECT_EQ(std::memcmp(mac::HandleData(copy), "abcde", 5), 0);
    mac::DisposeHandle(h);
    mac::DisposeHandle(copy);
}

TEST(FaultInjection, NthAllocationFailsOnce) {
    int32_t live = mac::LiveHandleCount();
    {
        mac::ScopedAllocationFailure fail(2);
        Handle first = mac::NewHandle(4);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(mac::NewHandle(4), 0u);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
        Handle third = mac::NewHandle(4);
        EXPECT_NE(third, 0u);
        mac::DisposeHandle(first);
        mac::DisposeHandle(third);
    }
    {
        Handle h = mac::NewHandle(4);
        mac::ScopedAllocationFailure fail(1);
        mac::SetHandleSize(h, 400);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
        EXPECT_EQ(mac::GetHandleSize(h), 4);
        mac::DisposeHandle(h);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(mac::NewPtr(10), nullptr);
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST(PointerBlocks, SizeClearAndDispose) {
    int32_t live = mac::LivePtrCount();
    Ptr p = mac::NewPtrClear(24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mac::GetPtrSize(p), 24);
    EXPECT_EQ(static_cast<uint8_t*>(p)[23], 0);
    EXPECT_EQ(mac::LivePtrCount(), live + 1);
    mac::DisposePtr(p);
    EXPECT_EQ(mac::LivePtrCount(), live);
}

TEST(ByteOrder, SwapsAndUnalignedAccess) {
    EXPECT_EQ(mac::SwapU16(0x0102), 0x0201);
    EXPECT_EQ(mac::SwapU32(0x01020304u), 0x04030201u);
    EXPECT_EQ(mac::SwapU64(0x0102030405060708ull), 0x0807060504030201ull);
    uint8_t buf[7] = {};
    mac::StoreBE32(buf + 1, 0x01020304u);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(mac::LoadBE32(buf + 1), 0x01020304u);
    EXPECT_EQ(mac::LoadLE32(buf + 1), 0x04030201u);
    uint16_t units[2] = {0x0102, 0x0304};
    mac::SwapU16Array(units, 2);
    EXPECT_EQ(units[0], 0x0201);
    EXPECT_EQ(units[1], 0x0403);
}

TEST(ByteOrder, OrderChosenWhenReadAndEightByteFields) {
    uint8_t buf[9] = {};
    for (bool big : {false, true}) {
        mac::Store32(buf + 1, 0x01020304u, big);
        EXPECT_EQ(buf[1], big ? 1 : 4);
        EXPECT_EQ(mac::Load32(buf + 1, big), 0x01020304u);
        EXPECT_EQ(mac::Load32(buf + 1, !big), 0x04030201u);
        mac::Store16(buf + 1, 0x0102, big);
        EXPECT_EQ(buf[1], big ? 1 : 2);
        EXPECT_EQ(mac::Load16(buf + 1, big), 0x0102);
    }
    mac::StoreBE64(buf + 1, 0x0102030405060708ull);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[8], 8);
    EXPECT_EQ(mac::LoadBE64(buf + 1), 0x0102030405060708ull);
}

TEST(ObjectRegistry, IdsResolveUntilUnregistered) {
    int a = 0, b = 0;
    uint32_t ia = mac::RegisterPointer(&a);
    uint32_t ib = mac::RegisterPointer(&b);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(mac::PointerFromId<int>(ia), &a);
    EXPECT_EQ(mac::RegisterPointer<int>(nullptr), 0u);
    mac::UnregisterPointer(ia);
    EXPECT_EQ(mac::PointerFromId<int>(ia), nullptr);
    uint32_t reused = mac::RegisterPointer(&a);
    EXPECT_NE(reused, ia);  // a stale id never names the new object
    EXPECT_EQ(mac::PointerFromId<int>(ia), nullptr);
    mac::UnregisterPointer(reused);
    mac::UnregisterPointer(ib);
    EXPECT_EQ(mac::PointerFromId<int>(0), nullptr);
}

int32_t RegisteredRoutine(int32_t x) { return x + 1; }

TEST(ObjectRegistry, ALookupOfAnotherTypeAnswersNull) {
    int number = 0;
    const uint8_t bytes[4] = {};
    const mac::PointerId numberId = mac::RegisterPointer(&number);
    const mac::PointerId bytesId = mac::RegisterPointer(bytes);
    const mac::PointerId routineId = mac::RegisterPointer(&RegisteredRoutine);
    EXPECT_EQ(mac::PointerFromId<int>(numberId), &number);
    EXPECT_EQ(mac::PointerFromId<const int>(numberId), &number);  // const is the same type
    EXPECT_EQ(mac::PointerFromId<uint32_t>(numberId), nullptr);
    EXPECT_EQ(mac::PointerFromId<void>(numberId), nullptr);
    EXPECT_EQ(mac::PointerFromId<uint8_t>(bytesId), bytes);
    EXPECT_EQ(mac::PointerFromId<int>(bytesId), nullptr);
    EXPECT_EQ(mac::PointerFromId<int32_t(int32_t)>(routineId), &RegisteredRoutine);
    EXPECT_EQ(mac::PointerFromId<void(int32_t)>(routineId), nullptr);
    for (mac::PointerId id : {numberId, bytesId, routineId}) mac::UnregisterPointer(id);
}

TEST(DebugMessage, HookReceivesThePascalText) {
    std::string seen;
    auto old = mac::SetDebugMessageHook([&](std::string_view t) { seen = t; });
    const uint8_t text[] = {5, 'h', 'e', 'l', 'l', 'o'};
    mac::ShowDebugMessage(text);
    mac::SetDebugMessageHook(old);
    EXPECT_EQ(seen, "hello");
}

}  // namespace

TEST(Handles, EmptyHandlesHoldNoDataUntilReallocated) {
    Handle h = mac::NewEmptyHandle();
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mac::IsEmptyHandle(h));
    EXPECT_EQ(mac::HandleData(h), nullptr);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    mac::CompactMemory();  // must not give an empty handle storage
    EXPECT_TRUE(mac::IsEmptyHandle(h));
    mac::ReallocateHandle(h, 8);
    ASSERT_EQ(mac::MemError(), mac::noErr);
    EXPECT_FALSE(mac::IsEmptyHandle(h));
    EXPECT_EQ(mac::GetHandleSize(h), 8);
    mac::HLock(h);
    mac::EmptyHandle(h);  // locked data stays
    EXPECT_EQ(mac::MemError(), mac::memLockedErr);
    EXPECT_EQ(mac::GetHandleSize(h), 8);
    mac::HUnlock(h);
    mac::EmptyHandle(h);
    EXPECT_TRUE(mac::IsEmptyHandle(h));
    {
        mac::ScopedAllocationFailure fail(1);
        mac::ReallocateHandle(h, 4);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
        EXPECT_TRUE(mac::IsEmptyHandle(h));
    }
    mac::SetHandleSize(h, 3);  // growing an empty handle gives it storage
    EXPECT_EQ(mac::GetHandleSize(h), 3);
    EXPECT_NE(mac::HandleData(h), nullptr);
    mac::DisposeHandle(h);
}

namespace {

// A grow zone that gives up one held block when asked.
struct SpareBlock {
    Handle spare = 0;
    int32_t calls = 0;
    int32_t asked = 0;
};
SpareBlock gSpare;

int32_t FreeSpare(int32_t needed) {
    ++gSpare.calls;
    gSpare.asked = needed;
    if (!gSpare.spare) return 0;
    int32_t n = mac::GetHandleSize(gSpare.spare);
    mac::DisposeHandle(gSpare.spare);
    gSpare.spare = 0;
    return n;
}

// Sets a budget of `room` bytes above what is in use now, and removes it
// and the grow zone at the end.
class ScopedBudget {
public:
    explicit ScopedBudget(int64_t room) { mac::SetMemoryBudget(int64_t(mac::kMaxBlockSize) - mac::FreeMem() + room); }
    ~ScopedBudget() {
        mac::SetGrowZone(nullptr);
        mac::SetMemoryBudget(-1);
    }
};

}  // namespace

TEST(MemoryBudget, FreeMemFollowsTheBudgetAndRefusesBeyondIt) {
    ScopedBudget budget(10000);
    EXPECT_EQ(mac::FreeMem(), 10000u);
    Handle h = mac::NewHandle(6000);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::FreeMem(), 4000u);
    EXPECT_EQ(mac::NewHandle(4001), 0u);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::NewPtr(4001), nullptr);
    mac::SetHandleSize(h, 10001);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::GetHandleSize(h), 6000);
    mac::SetHandleSize(h, 10000);  // exactly the budget: no room to spare is taken
    EXPECT_EQ(mac::MemError(), mac::noErr);
    EXPECT_EQ(mac::FreeMem(), 0u);
    mac::DisposeHandle(h);
}

TEST(MemoryBudget, GrowZoneIsAskedOnceAndTheAllocationRetried) {
    ScopedBudget budget(10000);
    gSpare = SpareBlock{};
    gSpare.spare = mac::NewHandle(6000);
    mac::SetGrowZone(FreeSpare);

    Handle big = mac::NewHandle(8000);  // fits only once the spare is gone
    EXPECT_NE(big, 0u);
    EXPECT_EQ(gSpare.calls, 1);
    EXPECT_EQ(gSpare.asked, 8000);
    EXPECT_EQ(gSpare.spare, 0u);

    EXPECT_EQ(mac::NewHandle(8000), 0u);  // nothing left to free
    EXPECT_EQ(gSpare.calls, 2);
    mac::SetHandleSize(big, 20000);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::GetHandleSize(big), 8000);
    EXPECT_EQ(gSpare.calls, 3);
    {
        mac::ScopedAllocationFailure fail(1);  // forced failures skip the grow zone
        EXPECT_EQ(mac::NewHandle(1), 0u);
    }
    EXPECT_EQ(gSpare.calls, 3);
    mac::DisposeHandle(big);
}

TEST(Handles, PurgeMarkTravelsWithTheState) {
    Handle h = mac::NewHandle(4);
    mac::HPurge(h);
    EXPECT_TRUE(mac::HGetState(h) & mac::kHandlePurgeable);
    mac::HNoPurge(h);
    EXPECT_FALSE(mac::HGetState(h) & mac::kHandlePurgeable);
    mac::HPurge(0);
    EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
    mac::DisposeHandle(h);
}

// Small blocks freed and made again (more of them than any storage kept
// for reuse): each has exactly its size, a cleared one reads zeros even
// where the storage held another block's bytes, growing keeps the content,
// and the budget counts each block's own size.
TEST(Handles, SmallBlocksMadeAgainAfterFreeingKeepSizesContentAndTheBudget) {
    for (const int32_t size : {0, 1, 15, 16, 17, 100, 255, 256, 257}) {
        SCOPED_TRACE(size);
        const int32_t liveBefore = mac::LiveHandleCount();
        std::vector<Handle> dirty;
        for (int32_t i = 0; i < 40; ++i) {
            dirty.push_back(mac::NewHandle(size));
            if (size > 0) std::memset(mac::HandleData(dirty.back()), 0xA5, size_t(size));
        }
        for (const Handle h : dirty) mac::DisposeHandle(h);
        ScopedBudget budget(100000);
        std::vector<Handle> again;
        for (int32_t i = 0; i < 40; ++i) {
            const uint32_t room = mac::FreeMem();
            const Handle h = mac::NewHandleClear(size);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(mac::FreeMem(), room - uint32_t(size));
            EXPECT_EQ(mac::GetHandleSize(h), size);
            for (int32_t b = 0; b < size; ++b) {
                ASSERT_EQ(mac::HandleData(h)[b], 0) << b;
            }
            for (const Handle old : dirty) {
                EXPECT_NE(h, old);
            }
            again.push_back(h);
        }
        for (size_t i = 0; i < again.size(); ++i) {
            if (size > 0) mac::HandleData(again[i])[0] = uint8_t(i);
            mac::SetHandleSize(again[i], size + 20);
            ASSERT_EQ(mac::MemError(), mac::noErr);
            if (size > 0) {
                EXPECT_EQ(mac::HandleData(again[i])[0], uint8_t(i));
            }
        }
        for (const Handle h : again) mac::DisposeHandle(h);
        EXPECT_EQ(mac::LiveHandleCount(), liveBefore);
    }
}

// The one-look-up reading of a block and the inlined state calls answer
// none for every bad handle: none, freed, past the table, emptied.
TEST(Handles, BytesAndStateOfBadHandlesAnswerNone) {
    const Handle h = mac::NewHandle(12);
    const mac::HandleBytes bytes = mac::BytesOfHandle(h);
    EXPECT_EQ(bytes.data, mac::HandleData(h));
    EXPECT_EQ(bytes.size, 12);
    const Handle empty = mac::NewEmptyHandle();
    EXPECT_EQ(mac::BytesOfHandle(empty).data, nullptr);
    const Handle freed = mac::NewHandle(3);
    mac::DisposeHandle(freed);
    for (const Handle bad : {Handle(0), freed, Handle(0x00FFFFFEu)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(mac::BytesOfHandle(bad).data, nullptr);
        EXPECT_EQ(mac::BytesOfHandle(bad).size, 0);
        for (void (*call)(Handle) : {&mac::HLock, &mac::HUnlock, &mac::HPurge, &mac::HNoPurge}) {
            call(h);
            EXPECT_EQ(mac::MemError(), mac::noErr);
            call(bad);
            EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
        }
        EXPECT_EQ(mac::HGetState(bad), 0);
        mac::HSetState(bad, mac::kHandleLocked);
        EXPECT_EQ(mac::MemError(), mac::nilHandleErr);
        EXPECT_EQ(mac::HandleLock(bad).Data(), nullptr);
    }
    mac::DisposeHandle(empty);
    mac::DisposeHandle(h);
}

// Small blocks made from storage kept for reuse, with nothing armed: each has
// its exact size and a fresh id, its bytes are counted as any block's, and a
// budget or an armed failure still refuses one even while storage is kept.
TEST(Handles, SmallBlocksFromKeptStorageAreCountedAndStillRefused) {
    const int32_t liveBefore = mac::LiveHandleCount();
    std::vector<Handle> first;
    for (int32_t i = 0; i < 8; ++i) first.push_back(mac::NewHandle(40));
    for (const Handle h : first) mac::DisposeHandle(h);
    std::vector<Handle> again;
    for (int32_t i = 0; i < 8; ++i) {
        const Handle h = mac::NewHandle(40);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(mac::MemError(), mac::noErr);
        EXPECT_EQ(mac::GetHandleSize(h), 40);
        std::memset(mac::HandleData(h), i, 40);
        again.push_back(h);
    }
    for (const Handle old : first) EXPECT_FALSE(mac::IsValidHandle(old));
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(mac::HandleData(again[i])[39], uint8_t(i));
    {
        ScopedBudget budget(1000);
        mac::DisposeHandle(again.back());
        again.pop_back();
        EXPECT_EQ(mac::FreeMem(), 1040u);  // the block's own 40 bytes came back
    }
    {
        ScopedBudget tight(39);
        EXPECT_EQ(mac::NewHandle(40), 0u);  // storage is kept, the budget refuses
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(mac::NewHandle(40), 0u);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
    }
    for (const Handle h : again) mac::DisposeHandle(h);
    EXPECT_EQ(mac::LiveHandleCount(), liveBefore);
}
