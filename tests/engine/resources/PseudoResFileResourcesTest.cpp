// Single resources of a pseudo resource file: adding, replacing, rewriting
// and removing, names, protected (obfuscated) data, handle states, purging,
// loading switched off and claims by processes.
#include <map>
#include <random>
#include <utility>

#include "platform/toolbox/Memory.h"
#include "tests/engine/resources/PseudoResFileTestSupport.h"
#include "toolbox/containers/VLongArray.h"
#include "toolbox/containers/VWordArray.h"

using namespace pseudo;
using namespace pseudotest;

namespace {

// Fixture for tests on one file: each test starts with a newly created file open in fFile, and
// whatever fFile holds at the end is closed without a write-back. A test that closes the file
// itself must set fFile to a new file or to nullptr, as Reopen and the last test do.
class PseudoResFileResourcesTest : public PseudoFileTest {
protected:
    void SetUp() override {
        PseudoFileTest::SetUp();
        // Taken before the file is created, so handles the file makes for itself also count as
        // left over if they outlive its closing.
        fBaseline = mac::LiveHandleCount();
        fFile = CreatePseudo(fPath);
        ASSERT_NE(fFile, nullptr);
    }
    void TearDown() override {
        if (fFile != nullptr) fFile->CloseResFile(false);
        PseudoFileTest::TearDown();
    }
    // Writes back, closes and reopens the file.
    void Reopen() {
        // Handles fetched before this belong to the closed file, so tests copy the bytes they want
        // to compare first and fetch the resource again afterwards.
        fFile->CloseResFile(true);
        fFile = OpenPseudo(fPath, false, false);
        ASSERT_NE(fFile, nullptr) << PseudoResError;
    }
    // Answers a snapshot of the map entry, so values taken before and after a call can be
    // compared. A missing entry is reported by EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    PseudoMapEntry Entry(uint32_t type, int16_t id) {
        int16_t t, e;
        PseudoMapEntry entry;
        EXPECT_TRUE(fFile->FindEntry(type, id, &t, &e, true));
        fFile->GetEntry(t, e, &entry);
        return entry;
    }
    // Builds a length-prefixed string without a closing zero: "First" becomes 6 bytes, a 5 and
    // then the five letters. The length has to fit in one byte.
    static Bytes Name(const char* s) {
        size_t n = std::strlen(s);
        Bytes b(n + 1);
        b[0] = uint8_t(n);
        std::memcpy(b.data() + 1, s, n);
        return b;
    }

    CPseudoResFile* fFile = nullptr;
    int32_t fBaseline = 0;
};

TEST_F(PseudoResFileResourcesTest, AddReplaceChangeAndRemove) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(50, 2)), kTEST, 2, 0));
    // Replacing keeps the entry in its place.
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(300, 3)), kTEST, 1, 0));
    // The list belongs to the caller, who deletes it. ID 1 is still at index 0 although it was
    // added again after ID 2.
    VWordArray* ids = fFile->GetIDsOfType(kTEST);
    EXPECT_EQ(ids->GetWord(0), 1);
    delete ids;
    EXPECT_EQ(fFile->GetResourceSize(kTEST, 1), 300);
    Reopen();
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 1, false)), Pattern(300, 3));

    // A change within the same block count keeps the offset until the update.
    Handle h = fFile->Get1Resource(kTEST, 2, false);
    uint32_t before = Entry(kTEST, 2).offset;
    // Shrinks the data from 50 to 40 bytes through the file's own handle. The map learns of it
    // only by the ChangedResource call that follows.
    mac::SetHandleSize(h, 40);
    ASSERT_TRUE(fFile->ChangedResource(h, 0, 0));
    EXPECT_EQ(Entry(kTEST, 2).offset, before);
    EXPECT_NE(Entry(kTEST, 2).attributes & kAttrChanged, 0);
    // Copied now because Reopen closes the file that owns h. The same bytes serve again below to
    // show that a removal leaves the data alone.
    Bytes changed = HandleBytes(h);
    Reopen();
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 2, false)), changed);

    // Removing gives the handle back intact.
    h = fFile->Get1Resource(kTEST, 2, false);
    // Removal passes the handle to the caller, which is why the test disposes it. A second removal
    // finds no entry and answers kErrNotOwned, not the kErrNotFound that a failed Get1Resource
    // gives.
    ASSERT_TRUE(fFile->RemoveResourceByHandle(h));
    EXPECT_EQ(HandleBytes(h), changed);
    mac::DisposeHandle(h);
    EXPECT_FALSE(fFile->RemoveResource(kTEST, 2, true));
    EXPECT_EQ(PseudoResError, kErrNotOwned);
    Reopen();
    EXPECT_EQ(fFile->Count1Resources(kTEST, true), 1);
    EXPECT_TRUE(fFile->VerifyFreeMap(nullptr, 0));
}

// The map's lookup index against a plain model: many resources of a few
// types added, replaced and removed in a seeded order (types emptied and
// made again on the way), every id looked up after each step, and again
// after the file is written back and opened.
TEST_F(PseudoResFileResourcesTest, LookupIndexFollowsEveryChangeOfTheMap) {
    constexpr uint32_t kTypes[] = {kTEST, 0x41414141, 0x42424242};
    // Maps type and ID to the byte value that fills the resource, so one byte of loaded data is
    // enough to tell which add it came from.
    std::map<std::pair<uint32_t, int16_t>, uint8_t> model;
    // A fixed seed gives the same sequence of steps on each run, so a failure can be repeated.
    std::mt19937 random(34);
    // Compares the file with the model for IDs -3 to 40 in all three types, 132 lookups a pass,
    // absent ones included. With byHandle set it also loads each resource and checks that a search
    // by handle leads to the same type and entry index as the search by ID.
    auto checkAll = [&](const char* when, bool byHandle) {
        for (const uint32_t type : kTypes) {
            for (int16_t id = -3; id <= 40; ++id) {
                int16_t t = 0, e = 0;
                const auto it = model.find({type, id});
                const bool found = fFile->FindEntry(type, id, &t, &e, true);
                ASSERT_EQ(found, it != model.end()) << when << " type " << type << " id " << id;
                if (!found) continue;
                PseudoMapEntry entry;
                ASSERT_TRUE(fFile->GetEntry(t, e, &entry));
                EXPECT_EQ(entry.id, id);
                if (!byHandle) continue;
                Handle h = fFile->Get1Resource(type, id, true);
                ASSERT_NE(h, 0u);
                EXPECT_EQ(mac::HandleData(h)[0], it->second) << when;
                int16_t ht = 0, he = 0;
                ASSERT_TRUE(fFile->FindEntryByHandle(h, &ht, &he)) << when;
                EXPECT_EQ(std::pair(ht, he), std::pair(t, e)) << when;
            }
        }
    };
    for (int step = 0; step < 600; ++step) {
        const uint32_t type = kTypes[random() % 3];
        // The remainder is 0 to 43, so IDs run from -3 to 40, the range checkAll covers. The cast
        // to int comes before the subtraction because unsigned arithmetic would wrap below zero.
        const auto id = int16_t(int(random() % 44) - 3);
        // Removals come as often as adds, so types empty out and come back.
        if (random() % 2 == 0) {
            const auto value = uint8_t(random());
            const Bytes bytes(4, value);
            // An add for a pair already in the map replaces its data, just as the assignment to
            // the model does, so both sides stay equal without a separate case.
            ASSERT_TRUE(fFile->AddResourceData(bytes.data(), 4, type, id, 0));
            model[{type, id}] = value;
        } else {
            // Removing an absent resource is part of the test: erase answers 0 then, and
            // RemoveResource has to answer false.
            const bool there = model.erase({type, id}) == 1;
            EXPECT_EQ(fFile->RemoveResource(type, id, true), there);
        }
        // The full comparison runs on steps 0, 50 and so on up to 550, 12 passes in all, and once
        // more after the loop.
        if (step % 50 == 0) {
            // An ASSERT inside the lambda leaves only the lambda. The wrapper turns such a failure
            // into the end of the test.
            ASSERT_NO_FATAL_FAILURE(checkAll("while changing", false));
        }
    }
    ASSERT_NO_FATAL_FAILURE(checkAll("after the changes", false));
    Reopen();
    ASSERT_NO_FATAL_FAILURE(checkAll("opened again", true));
    // A detached handle is no longer the file's.
    const auto kept = *model.begin();
    const Handle detached = fFile->Get1Resource(kept.first.first, kept.first.second, true);
    // Detaching leaves the entry in the map but cuts its link to the handle, so the search by
    // handle must fail and the test has to dispose the handle.
    ASSERT_TRUE(fFile->DetachResource(detached));
    int16_t dt = 0, de = 0;
    EXPECT_FALSE(fFile->FindEntryByHandle(detached, &dt, &de));
    mac::DisposeHandle(detached);
    // A few thousand entries of one type: each found in its place.
    for (int16_t id = 100; id < 3100; ++id) ASSERT_TRUE(fFile->AddResourceData(&id, 2, kTEST, id, 0)) << id;
    // Removes 3099, 3092 and so on down to 103, 429 entries spread over the whole list, so the
    // entries that remain have to be found at shifted positions.
    for (int16_t id = 3099; id >= 100; id -= 7) ASSERT_TRUE(fFile->RemoveResource(kTEST, id, true));
    for (int16_t id = 100; id < 3100; ++id) {
        int16_t t = 0, e = 0;
        // Same rule as the removal loop: 3092 is 7 below 3099 and gone, 3098 is 1 below and still
        // there.
        const bool removed = (3099 - id) % 7 == 0;
        ASSERT_EQ(fFile->FindEntry(kTEST, id, &t, &e, true), !removed) << id;
        if (removed) continue;
        EXPECT_EQ(fFile->GetResourceSize(kTEST, id), 2);
    }
}

TEST_F(PseudoResFileResourcesTest, LookupsOfAbsentThingsAnswerTheirErrors) {
    EXPECT_EQ(fFile->Get1Resource(kTEST, 1, true), 0u);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    EXPECT_EQ(fFile->GetResourceSize(kTEST, 1), -1);
    EXPECT_EQ(fFile->GetIndType(1), 0x3F3F3F3Fu);
    int16_t id = 0;
    uint32_t type = 0;
    Handle stray = mac::NewHandle(4);
    // A handle the file does not know gives false and also overwrites both outputs with fixed
    // values. The zeros set above show that they were written.
    EXPECT_FALSE(fFile->GetResInfo(stray, &id, &type));
    EXPECT_EQ(type, 0x21212121u);
    EXPECT_EQ(id, -10000);
    EXPECT_FALSE(fFile->ChangedResource(stray, 0, 0));
    EXPECT_EQ(PseudoResError, kErrNotOwned);
    mac::DisposeHandle(stray);
    for (int i = 0; i < 50; ++i) {
        int16_t unique = fFile->Unique1ID(kTEST);
        EXPECT_GT(unique, 0);
        // Each ID is taken before the next one is asked for, so Unique1ID works against a growing
        // set. A handle of 0 adds an entry without data.
        ASSERT_TRUE(fFile->AddResource(0, kTEST, unique, 0));
    }
}

TEST_F(PseudoResFileResourcesTest, ChangedMarkWithoutDataIsDroppedAtUpdate) {
    ASSERT_TRUE(fFile->AddResource(0, kTEST, 1, 0));
    // The second add meets an existing entry and marks it changed, though there is still no data
    // to write.
    ASSERT_TRUE(fFile->AddResource(0, kTEST, 1, 0));
    EXPECT_NE(Entry(kTEST, 1).attributes & kAttrChanged, 0);
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_EQ(Entry(kTEST, 1).attributes & kAttrChanged, 0);
    EXPECT_EQ(Entry(kTEST, 1).length, 0u);
    // An entry without data answers -8, while a resource that is not in the map answers -1.
    EXPECT_EQ(fFile->GetResourceSize(kTEST, 1), -8);
}

TEST_F(PseudoResFileResourcesTest, IndexedGetsAndListings) {
    // Added out of numeric order on purpose: indexed calls count from 1 in the order of adding, so
    // index 2 is ID 10 and index 3 is ID 20, also after the file is reopened.
    for (int16_t id : {30, 10, 20}) ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(8, uint8_t(id))), kTEST, id, 0));
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(8, 1)), kDATA, 1, 0));
    EXPECT_EQ(fFile->CountTypes(), 2);
    EXPECT_EQ(fFile->GetIndType(2), kDATA);
    EXPECT_EQ(fFile->FindTypeIndex(kDATA), 2);
    Reopen();
    EXPECT_EQ(HandleBytes(fFile->Get1IndResource(kTEST, 2, true)), Pattern(8, 10));
    EXPECT_EQ(fFile->Get1IndResource(kTEST, 4, true), 0u);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    uint16_t attributes = 0;
    int16_t id = 0;
    fFile->GetIndResAttrs(&attributes, kTEST, 3, &id);
    EXPECT_EQ(id, 20);
    // The failed get above left kErrNotFound here, so this also shows that a successful call
    // clears the error.
    EXPECT_EQ(PseudoResError, 0);
    fFile->GetIndResAttrs(&attributes, kTEST, 9, &id);
    // An index past the end gives kErrNotPseudoFile in this call, unlike Get1IndResource, which
    // gives kErrNotFound.
    EXPECT_EQ(PseudoResError, kErrNotPseudoFile);
    VLongArray* types = fFile->GetTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->GetCount(), 2);
    delete types;
}

TEST_F(PseudoResFileResourcesTest, AddResourceDataWritesAtOnce) {
    const Bytes data = Pattern(70, 4);
    ASSERT_TRUE(fFile->AddResourceData(data.data(), int32_t(data.size()), kDATA, 3, 1234));
    EXPECT_EQ(fFile->GetLoadedHandle(kDATA, 3), 0u) << "the data is not kept in memory";
    uint32_t stamp = 0;
    // The copy is a separate handle that the caller disposes. The stamp comes back through the
    // last argument, as it was given when the data was added.
    Handle copy = fFile->GetResourceCopy(kDATA, 3, &stamp);
    EXPECT_EQ(HandleBytes(copy), data);
    EXPECT_EQ(stamp, 1234u);
    mac::DisposeHandle(copy);
    // The handle's own bytes may replace its resource; the caller keeps it.
    Handle h = fFile->Get1Resource(kDATA, 3, false);
    mac::SetHandleSize(h, 20);
    // Source and target are the same resource here: h is the handle the file has loaded for it.
    // The call must store the 20 bytes without disposing the handle it reads from.
    ASSERT_TRUE(fFile->AddResourceFromHandle(h, kDATA, 3, 0));
    ASSERT_TRUE(mac::IsValidHandle(h));
    Bytes expected = HandleBytes(h);
    mac::DisposeHandle(h);
    Reopen();
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kDATA, 3, false)), expected);
}

TEST_F(PseudoResFileResourcesTest, NamesLiveInTheNameTable) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 1, 0));
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 2, 0));
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(10, 1)), kDATA, 9, 0));
    EXPECT_FALSE(fFile->SetResName(kTEST, 77, Name("none").data()));
    EXPECT_EQ(PseudoResError, kErrNotFound);
    ASSERT_TRUE(fFile->SetResName(kTEST, 1, Name("First").data()));
    // The three sizes fit a table of 4 bytes, plus 8 for each type and 34 for each name: 4 + 8 +
    // 34 = 46 for the first name, 34 more for a second of the same type, and 42 for the first name
    // of a new type. The length of a name makes no difference.
    EXPECT_EQ(fFile->GetResourceSize(kNameTableType, kNameTableId), 46);
    ASSERT_TRUE(fFile->SetResName(kTEST, 2, Name("Second").data()));
    EXPECT_EQ(fFile->GetResourceSize(kNameTableType, kNameTableId), 46 + 34);
    ASSERT_TRUE(fFile->SetResName(kDATA, 9, Name("A name longer than thirty-one characters").data()));
    EXPECT_EQ(fFile->GetResourceSize(kNameTableType, kNameTableId), 46 + 34 + 42);
    Reopen();
    // Room for the length byte and 31 characters, the longest name that is stored. The long name
    // above comes back cut to that.
    uint8_t name[32];
    ASSERT_TRUE(fFile->GetResName(kTEST, 2, name));
    EXPECT_EQ(Bytes(name, name + name[0] + 1), Name("Second"));
    ASSERT_TRUE(fFile->GetResName(kDATA, 9, name));
    EXPECT_EQ(name[0], 31);
    // With the last argument false, case is ignored, so "first" finds "First". A result of 0 means
    // that no resource has the name.
    EXPECT_EQ(fFile->GetIDByName(kTEST, Name("first").data(), false), 1);
    EXPECT_EQ(fFile->GetIDByName(kTEST, Name("third").data(), false), 0);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    Handle names = fFile->GetNamesOfType(kTEST);
    // Two names of 32 bytes each, every one in a slot of fixed size. The first byte is the length
    // of "First".
    ASSERT_EQ(mac::GetHandleSize(names), 64);
    EXPECT_EQ(mac::HandleData(names)[0], 5);
    mac::DisposeHandle(names);
    // Removing a resource deletes its name record.
    ASSERT_TRUE(fFile->RemoveResource(kTEST, 1, true));
    // One record of 34 bytes is gone from 122, leaving 88. The record of the type stays because ID
    // 2 still has a name in it.
    EXPECT_EQ(fFile->GetResourceSize(kNameTableType, kNameTableId), 46 + 42);
    EXPECT_EQ(fFile->GetIDByName(kTEST, Name("First").data(), true), 0);
    EXPECT_EQ(fFile->GetIDByName(kTEST, Name("Second").data(), true), 2);
}

TEST_F(PseudoResFileResourcesTest, DamagedNameTableIsNeverReadOutside) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 1, 0));
    // By the sizes seen in the test above, 12 bytes hold the 4 at the start and one type record,
    // so both counts point past the end of the data.
    Bytes bad(12, 0);
    bad[0] = 3;     // three type records
    bad[8] = 0xFF;  // and a huge name count
    ASSERT_TRUE(fFile->AddResource(MakeHandle(bad), kNameTableType, kNameTableId, 0));
    uint8_t name[32];
    // A resource without a readable name is no error: the call succeeds and gives an empty name.
    EXPECT_TRUE(fFile->GetResName(kTEST, 1, name));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(fFile->GetIDByName(kTEST, Name("x").data(), true), 0);
}

TEST_F(PseudoResFileResourcesTest, ProtectedDataIsHiddenAndStoredObfuscated) {
    const Bytes clear = Pattern(64, 11);
    ASSERT_TRUE(fFile->AddResource(MakeHandle(clear), kTEST, 5, 0));
    Handle h = fFile->Get1Resource(kTEST, 5, false);
    // State 7 protects the resource with the first scheme. In the loop below, 6 switches to the
    // second scheme and 8 takes the protection off.
    ASSERT_TRUE(fFile->SetHandleState(h, 7));
    bool second = true;
    EXPECT_TRUE(fFile->IsResourceProtected(h, &second));
    EXPECT_FALSE(second);
    Reopen();
    // The last argument decides whether protected resources are seen: with false the resource
    // looks absent and is not counted, with true it is found and unscrambled.
    EXPECT_EQ(fFile->Get1Resource(kTEST, 5, false), 0u);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    EXPECT_EQ(fFile->Count1Resources(kTEST, false), 0);
    uint32_t stamp;
    // GetResourceCopy hands out the bytes as they are stored, without unscrambling, so it shows
    // what is really in the file.
    Handle stored = fFile->GetResourceCopy(kTEST, 5, &stamp);
    EXPECT_NE(HandleBytes(stored), clear) << "stored scrambled";
    mac::DisposeHandle(stored);
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 5, true)), clear);
    // The second scheme and unprotecting rewrite the data in their form.
    for (int16_t op : {6, 8}) {
        ASSERT_TRUE(fFile->SetHandleState(fFile->Get1Resource(kTEST, 5, true), op));
        Reopen();
        EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 5, true)), clear) << op;
    }
    stored = fFile->GetResourceCopy(kTEST, 5, &stamp);
    EXPECT_EQ(HandleBytes(stored), clear);
    mac::DisposeHandle(stored);
}

TEST_F(PseudoResFileResourcesTest, ModuleKeyReplacesTheStampKey) {
    // Static so that the hook can count without a capture. Its address also serves below as a
    // module manager that is not null; the hook ignores that argument.
    static int calls = 0;
    PseudoResHooks hooks;
    hooks.moduleKey = [](ModuleMgr*, uint32_t, int16_t) {
        ++calls;
        return uint32_t(0x01020304);
    };
    SetPseudoResHooks(hooks);
    fFile->SetModuleManager(reinterpret_cast<ModuleMgr*>(&calls));
    const Bytes clear = Pattern(40, 2);
    ASSERT_TRUE(fFile->AddResource(MakeHandle(clear), kTEST, 8, 0));
    ASSERT_TRUE(fFile->SetHandleState(fFile->Get1Resource(kTEST, 8, false), 7));
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_GT(calls, 0);
    fFile->CloseResFile(false);
    // The newly opened file has no module manager, although the hook is still installed. The wrong
    // key raises no error, it only gives other bytes.
    fFile = OpenPseudo(fPath, false, false);
    ASSERT_NE(fFile, nullptr);
    // Without the module key the stamp key is used: other bytes.
    EXPECT_NE(HandleBytes(fFile->Get1Resource(kTEST, 8, true)), clear);
    fFile->CloseResFile(false);
    // Opened again so that the data is read from the file once more, this time with the manager
    // set before the first load.
    fFile = OpenPseudo(fPath, false, false);
    fFile->SetModuleManager(reinterpret_cast<ModuleMgr*>(&calls));
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 8, true)), clear);
}

TEST_F(PseudoResFileResourcesTest, PurgeEmptiesHandlesAndKeepsThem) {
    const Bytes data = Pattern(500, 6);
    ASSERT_TRUE(fFile->AddResource(MakeHandle(data), kTEST, 1, 0));
    ASSERT_TRUE(fFile->AddResource(MakeHandle(data), kTEST, 2, 0));
    Reopen();
    Handle held = fFile->Get1Resource(kTEST, 1, false);
    Handle changed = fFile->Get1Resource(kTEST, 2, false);
    EXPECT_EQ(fFile->PurgeHandles(0), 0) << "a resource in use is not purgeable";
    ASSERT_TRUE(fFile->MakePurgeable(held));
    ASSERT_TRUE(fFile->MakePurgeable(changed));
    // The purgeable mark is already set when the change is reported, so the changed state alone
    // has to protect the data. Of the two handles of 500 bytes, only one is emptied.
    ASSERT_TRUE(fFile->ChangedResource(changed, 0, 0));
    EXPECT_EQ(fFile->PurgeHandles(0), 500);
    EXPECT_TRUE(mac::IsValidHandle(held)) << "the holder's handle stays valid";
    EXPECT_TRUE(mac::IsEmptyHandle(held));
    EXPECT_FALSE(mac::IsEmptyHandle(changed)) << "changed data is never purged";
    // A get after a purge fills the same handle again, so a holder's copy of the handle goes on
    // working.
    EXPECT_EQ(fFile->Get1Resource(kTEST, 1, false), held);
    EXPECT_EQ(HandleBytes(held), data);
    // Locked handles stay too.
    ASSERT_TRUE(fFile->MakePurgeable(held));
    ASSERT_TRUE(fFile->LockResource(held));
    EXPECT_EQ(fFile->PurgeHandles(0), 0);
    ASSERT_TRUE(fFile->UnlockResource(held));
}

TEST_F(PseudoResFileResourcesTest, LoadingSwitchedOffGivesEmptyHandles) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(30, 1)), kTEST, 1, 0));
    Reopen();
    PseudoResLoad = 0;
    Handle h = fFile->Get1Resource(kTEST, 1, false);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mac::IsEmptyHandle(h));
    PseudoResLoad = 1;
    // With loading on again, the get fills the empty handle given out before instead of making a
    // new one.
    EXPECT_EQ(fFile->Get1Resource(kTEST, 1, false), h);
    EXPECT_EQ(HandleBytes(h), Pattern(30, 1));
}

TEST_F(PseudoResFileResourcesTest, DetachedHandlesBelongToTheCaller) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(30, 1)), kTEST, 1, 0));
    Reopen();
    Handle h = fFile->Get1Resource(kTEST, 1, false);
    ASSERT_TRUE(fFile->DetachResource(h));
    EXPECT_EQ(fFile->GetLoadedHandle(kTEST, 1), 0u);
    // The entry is still in the map, so the data is loaded a second time into a handle of its own.
    // That one stays with the file, while h is the caller's to dispose.
    Handle again = fFile->Get1Resource(kTEST, 1, false);
    EXPECT_NE(again, h);
    EXPECT_EQ(HandleBytes(again), HandleBytes(h));
    mac::DisposeHandle(h);
}

// Stands for the ID of the running process. It is at namespace scope so the hook can read it
// without a capture, and 0 is what GetHolder answers for an unclaimed resource.
uint16_t gProcess = 0;

TEST_F(PseudoResFileResourcesTest, ClaimedResourceRefusesOtherWriters) {
    PseudoResHooks hooks;
    hooks.currentProcess = [] { return gProcess; };
    SetPseudoResHooks(hooks);
    ASSERT_TRUE(fFile->AddResourceData("abcdefgh", 8, kTEST, 1, 77));
    gProcess = 5;
    bool busy = true;
    Handle h = fFile->GetAndClaim(kTEST, 1, &busy, true);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(busy);
    EXPECT_EQ(fFile->GetHolder(kTEST, 1), 5);
    gProcess = 7;
    // Another process still gets the same handle. The claim shows only in the busy flag and in the
    // refusal of its changes.
    EXPECT_EQ(fFile->GetAndClaim(kTEST, 1, &busy, true), h);
    EXPECT_TRUE(busy);
    // Grows the data from 8 to 200 bytes, so the refused change is one that would alter the entry.
    // The stamp of 77 and the clear changed mark show that the entry was left alone.
    mac::SetHandleSize(h, 200);
    EXPECT_FALSE(fFile->ChangedResource(h, 0, 0));
    EXPECT_EQ(PseudoResError, kErrResourceBusy);
    EXPECT_EQ(Entry(kTEST, 1).stamp, 77u) << "nothing half done";
    EXPECT_EQ(Entry(kTEST, 1).attributes & kAttrChanged, 0);
    // Answers true even for a process that does not hold the claim, so success does not mean that
    // the claim is gone. GetHolder tells.
    EXPECT_TRUE(fFile->ReleaseClaim(kTEST, 1));
    EXPECT_EQ(fFile->GetHolder(kTEST, 1), 5) << "only the holder releases";
    gProcess = 5;
    EXPECT_TRUE(fFile->ChangedResource(h, 0, 0));
    EXPECT_TRUE(fFile->ReleaseClaim(kTEST, 1));
    EXPECT_EQ(fFile->GetHolder(kTEST, 1), 0);
    gProcess = 0;
}

TEST_F(PseudoResFileResourcesTest, MemoryFailuresWhileAddingLeaveAConsistentMap) {
    for (int32_t n = 1; n < 12; ++n) {
        // Made before the failure is armed, so that only allocations inside AddResource can fail.
        // A different n is used on each pass, and it also serves as the ID and the pattern.
        Handle h = MakeHandle(Pattern(100, uint8_t(n)));
        bool added;
        {
            mac::ScopedAllocationFailure fail(n);
            added = fFile->AddResource(h, kTEST, int16_t(n), 0);
        }
        // The file takes the handle only when the add succeeds. After a failure it is still the
        // caller's, and keeping it would upset the count at the end.
        if (!added) mac::DisposeHandle(h);
    }
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_TRUE(fFile->VerifyFreeMap(nullptr, 0));
    Reopen();
    EXPECT_TRUE(fFile->VerifyFreeMap(nullptr, 0));
    for (int16_t id = 1; id < 12; ++id) {
        Handle h = fFile->Get1Resource(kTEST, id, true);
        // An ID whose add failed may be missing, and that is accepted. One that is present must
        // have its complete data.
        if (h != 0) {
            EXPECT_EQ(HandleBytes(h), Pattern(100, uint8_t(id))) << id;
        }
    }
    fFile->CloseResFile(false);
    // Keeps TearDown from closing the file a second time. It had to be closed here, since the
    // handle count can only return to the baseline once the file has let go of its own handles.
    fFile = nullptr;
    EXPECT_EQ(mac::LiveHandleCount(), fBaseline);
}

}  // namespace
