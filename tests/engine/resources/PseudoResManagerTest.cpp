// The pseudo resource manager: the chain and the current file, references,
// client identities, routing and errors of the entry points, claims.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceChangeCounters.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace pseudo;

// Runs the manager's entry points on real files in a scratch folder and checks both their answers
// and the global PseudoResError. The fixture starts the manager before a test and shuts it down
// after, so a test begins with an empty chain. A created file goes to the front of the chain and
// becomes the current one, so data added without naming a file lands in the file made last. The
// claim test at the end also plays two processes through hooks and a few globals.
constexpr uint32_t kTypeTest = 0x54455354;  // 'TEST'
constexpr uint32_t kOnly = 0x4F4E4C59;      // 'ONLY'
constexpr uint32_t kTestCreator = 0x51373737;
constexpr uint32_t kFileType = 0x51374253;

class PseudoResManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here leaves SetUp at once; googletest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
    }

    void TearDown() override {
        // The claim test installs hooks with expectations of their own, so an empty set goes back
        // before anything else runs.
        SetPseudoProcessHooks({});
        ShutdownPseudoResManager();
    }

    // Answers the new file's reference, which is above 0 on success.
    int16_t Create(const std::string& name) {
        return PseudoCreateResFileAt(fFolder.Join(name).c_str(), kFileType, kTestCreator);
    }

    // Static, so that the captureless lambdas in the table of neutral values can call it without a
    // fixture object. The length is the string's own, with no closing null: "from A" is stored as
    // 6 bytes.
    static bool AddBytes(uint32_t type, int16_t id, const std::string& bytes) {
        return PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0);
    }

    // Destroyed with the fixture, after TearDown, so the manager is shut down while the folder
    // still exists.
    TempFolder fFolder{"pseudomgr"};
};

TEST_F(PseudoResManagerTest, ChainSearchesOlderFilesCurrentFileOnlyItself) {
    const int16_t a = Create("A.Q7B");
    ASSERT_GT(a, 0);
    ASSERT_TRUE(AddBytes(kOnly, 1, "from A"));
    ASSERT_TRUE(AddBytes(kTypeTest, 1, "A's test"));
    const int16_t b = Create("B.Q7B");
    ASSERT_GT(b, 0);
    ASSERT_TRUE(AddBytes(kTypeTest, 1, "B's test"));
    EXPECT_EQ(PseudoCurResFile(), b);

    Handle fromA = PseudoGetResource(kOnly, 1, false);
    ASSERT_NE(fromA, 0u);
    EXPECT_EQ(PseudoResError, 0);
    // The data has no closing null, so the string is built with an explicit length of 6.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(fromA)), 6), "from A");
    EXPECT_EQ(PseudoHomeResFile(fromA), a);
    // B is current and holds no such resource. The chain search just above found it in A, but this
    // call does not look past the current file.
    EXPECT_EQ(PseudoGet1Resource(kOnly, 1), 0u);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    // The newer file hides the older one's resource of the same type and id.
    Handle test = PseudoGetResource(kTypeTest, 1, false);
    ASSERT_NE(test, 0u);
    EXPECT_EQ(PseudoHomeResFile(test), b);
    // The size lookup follows the chain too: B is current, yet A's 6 bytes are found. A missing id
    // gives 0.
    EXPECT_EQ(PseudoGetResourceSize(kOnly, 1), 6);
    EXPECT_EQ(PseudoGetResourceSize(kOnly, 2), 0);

    int16_t id = 0;
    uint32_t type = 0;
    EXPECT_TRUE(PseudoGetResInfo(fromA, &id, &type));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(type, kOnly);

    // Closing the newest file makes the next older one current, so the one-file lookup that failed
    // above now succeeds.
    PseudoCloseResFile(b, false);
    EXPECT_EQ(PseudoCurResFile(), a);
    EXPECT_NE(PseudoGet1Resource(kOnly, 1), 0u);
}

TEST_F(PseudoResManagerTest, ByIdOperationsGoToTheFileHoldingTheResource) {
    const int16_t a = Create("A.Q7B");
    ASSERT_TRUE(PseudoAddResourceData("abc", 3, kOnly, 1, 777));
    ASSERT_TRUE(PseudoAddResourceData("def", 3, kOnly, 2, 0));
    // B stays empty and current, so the answers below can come only from A.
    Create("B.Q7B");
    EXPECT_EQ(PseudoGetResourceStamp(kOnly, 1, true), 777u);
    uint32_t stamp = 0;
    Handle copy = PseudoGetResourceCopy(kOnly, 1, &stamp);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(stamp, 777u);
    EXPECT_EQ(std::memcmp(mac::HandleData(copy), "abc", 3), 0);
    // The copy belongs to the caller, unlike the handles from PseudoGetResource, which these tests
    // leave alone.
    mac::DisposeHandle(copy);

    EXPECT_TRUE(PseudoRemoveResourceById(kOnly, 1, true));
    EXPECT_EQ(PseudoGetResource(kOnly, 1, true), 0u);
    EXPECT_TRUE(PseudoDropResource(kOnly, 2));
    EXPECT_FALSE(PseudoDropResource(kOnly, 2));
    EXPECT_EQ(PseudoResError, kErrNotFound);
    // The count covers the current file alone. With B still current it would be 0 whether or not
    // A's two resources were gone.
    PseudoUseResFile(a);
    EXPECT_EQ(PseudoCount1Resources(kOnly, true), 0);
}

TEST_F(PseudoResManagerTest, ClosingAnOlderFileKeepsTheCurrentOne) {
    const int16_t a = Create("A.Q7B");
    const int16_t b = Create("B.Q7B");
    PseudoUseResFile(a);
    EXPECT_EQ(PseudoCurResFile(), a);
    // B is made current again so that A is closed while it is not the current file.
    PseudoUseResFile(b);
    PseudoCloseResFile(a, true);
    EXPECT_EQ(PseudoCurResFile(), b);
    // A closed reference finds nothing, and the failed lookup itself sets the error checked next.
    EXPECT_EQ(FindPseudoFileByRef(a), nullptr);
    EXPECT_EQ(PseudoResError, kErrNoFile);
    // Closing the last file leaves none.
    PseudoCloseResFile(b, true);
    EXPECT_EQ(PseudoCurResFile(), 0);
    EXPECT_EQ(PseudoResError, kErrNoFile);
}

TEST_F(PseudoResManagerTest, WithoutFilesEntryPointsAnswerNeutralValues) {
    // The call is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char* name;
        bool (*call)();
        int16_t error;
    };
    const Case cases[] = {
        {"GetResource", [] { return PseudoGetResource(kTypeTest, 1, true) == 0; }, kErrNotFound},
        {"Get1Resource", [] { return PseudoGet1Resource(kTypeTest, 1) == 0; }, kErrNoFile},
        {"Count1Resources", [] { return PseudoCount1Resources(kTypeTest, true) == 0; }, kErrNotOwned},
        {"Unique1ID", [] { return PseudoUnique1ID(kTypeTest) == 0; }, kErrNotOwned},
        {"Count1Types", [] { return PseudoCount1Types() == 0; }, kErrNoFile},
        {"GetResourceSize", [] { return PseudoGetResourceSize(kTypeTest, 1) == 0; }, kErrNoFile},
        {"AddResourceData", [] { return !AddBytes(kTypeTest, 1, "x"); }, kErrNoFile},
        {"GetResourceCopy", [] { return PseudoGetResourceCopy(kTypeTest, 1, nullptr) == 0; }, kErrNotPseudoFile},
        {"GetResourceStamp", [] { return PseudoGetResourceStamp(kTypeTest, 1, true) == 0; }, kErrNotOwned},
        {"UpdateResFile", [] { return !PseudoUpdateResFile(9); }, kErrNoFile},
        {"BuildResourceIndex", [] { return PseudoBuildResourceIndex(9) == 0; }, kErrNotOwned},
        {"WriteResource", [] { return !PseudoWriteResource(12345); }, kErrNotOwned},
        {"GetResInfo",
         [] {
             // Both outputs start at 0 and must be filled even on failure, with the constants that
             // mean no information.
             int16_t id = 0;
             uint32_t type = 0;
             return !PseudoGetResInfo(12345, &id, &type) && id == kNoResInfoId && type == kNoResInfoType;
         },
         kErrNotFound},
        {"IsPseudoResource", [] { return !PseudoIsPseudoResource(12345); }, 0},
        {"VerifyFreeMap", [] { return !PseudoVerifyFreeMap(nullptr, 0); }, kErrNoFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value shows that the call writes the error itself. IsPseudoResource, for
        // example, must turn the 99 into 0.
        PseudoResError = 99;
        EXPECT_TRUE(c.call());
        EXPECT_EQ(PseudoResError, c.error);
    }
    EXPECT_EQ(PseudoGet1IndType(1), kUnknownResType);
    PseudoCloseResFile(9, true);
    EXPECT_EQ(PseudoResError, kErrNoFile);
}

TEST_F(PseudoResManagerTest, ReferencesWrapTo1AndNeverAnswer0) {
    // The counter holds the next reference to give out. 32767 is the largest int16_t, so the file
    // after it gets 1; 0 is skipped because it means no file.
    gPseudoFileRefCounter = 32767;
    EXPECT_EQ(Create("A.Q7B"), 32767);
    EXPECT_EQ(Create("B.Q7B"), 1);
    EXPECT_EQ(Create("C.Q7B"), 2);
    EXPECT_EQ(FindPseudoFileByRef(0), nullptr);
}

TEST_F(PseudoResManagerTest, ClientsSeeOpaqueIdentities) {
    const int16_t a = Create("A.Q7B");
    const int16_t b = Create("B.Q7B");
    CPseudoResFile* fileA = FindPseudoFileByRef(a);
    SetStructureFile(fileA);
    EXPECT_EQ(fileA->GetRoleTag(), kRoleStructure);

    Handle list = ListOpenPseudoFiles();
    ASSERT_NE(list, 0u);
    // The list is a 2-byte count followed by packed records: identity (4 bytes), role (4),
    // reference (2), name length (1) and the name. B's record takes 4 + 4 + 2 + 1 + 5 = 16 bytes
    // from offset 2, so A's starts at 18 and its role lies at 22. Fields may be unaligned, hence
    // the memcpy calls.
    const uint8_t* p = mac::HandleData(list);
    uint16_t count = 0;
    std::memcpy(&count, p, 2);
    ASSERT_EQ(count, 2);
    // Newest first: B, then A with its role.
    uint32_t identityB = 0, identityA = 0, role = 0;
    int16_t reference = 0;
    std::memcpy(&identityB, p + 2, 4);
    std::memcpy(&reference, p + 10, 2);
    EXPECT_EQ(reference, b);
    ASSERT_EQ(p[12], 5);
    EXPECT_EQ(std::memcmp(p + 13, "B.Q7B", 5), 0);
    std::memcpy(&identityA, p + 18, 4);
    std::memcpy(&role, p + 22, 4);
    EXPECT_EQ(role, kRoleStructure);
    mac::DisposeHandle(list);

    EXPECT_NE(identityA, identityB);
    // An identity must not be the low half of the object's address, and that address must not pass
    // as an identity either.
    EXPECT_NE(uintptr_t(identityA), uintptr_t(fileA) & 0xFFFFFFFFu);
    EXPECT_TRUE(IsPseudoFileObject(identityA));
    EXPECT_EQ(PseudoFileFromIdentity(identityA), fileA);
    EXPECT_FALSE(IsPseudoFileObject(0));
    EXPECT_FALSE(IsPseudoFileObject(uint32_t(uintptr_t(fileA))));

    // Closing the file ends its identity and also clears the structure role it held.
    PseudoCloseResFile(a, false);
    EXPECT_FALSE(IsPseudoFileObject(identityA));
    EXPECT_EQ(StructureFile(), nullptr);
}

TEST_F(PseudoResManagerTest, ASecondWriterIsRefused) {
    const std::string path = fFolder.Join("A.Q7B");
    const int16_t a = Create("A.Q7B");
    ASSERT_GT(a, 0);
    // A refused writer gets 0, while a path that cannot be reached gets -1 at the end of this
    // test. Callers must treat both as failure.
    EXPECT_EQ(PseudoOpenResFileAt(path.c_str()), 0);
    // The file layer knows this process's writer; the lock stops any other.
    EXPECT_TRUE(PseudoResError == mac::opWrErr || PseudoResError == kErrFileBusy) << PseudoResError;
    EXPECT_EQ(PseudoCurResFile(), a);

    // Once the writer is gone the file opens again.
    PseudoCloseResFile(a, true);
    const int16_t again = PseudoOpenResFileAt(path.c_str());
    EXPECT_GT(again, 0);
    EXPECT_EQ(PseudoResError, 0);
    EXPECT_EQ(PseudoOpenResFileAt("/no/such/folder/x.Q7B"), -1);
}

TEST_F(PseudoResManagerTest, RegisteredFileOutsideTheChainIsNeverMadeCurrent) {
    const int16_t a = Create("A.Q7B");
    mac::FSSpec fileSpec;
    // The file does not exist, so fnfErr is expected; the spec is filled in all the same and used
    // below.
    ASSERT_EQ(mac::GetToolboxSpecFromPath(fFolder.Join("Alt.Q7A").c_str(), &fileSpec), mac::fnfErr);
    auto* outside = new CPseudoResFile(fileSpec, true);
    // The constructor alone registers the object, without any open and without a place in the
    // chain.
    ASSERT_EQ(FindPseudoFileByRef(outside->GetFileRef()), outside);
    // Kept in a local because it is still needed after the object is deleted.
    const int16_t outsideRef = outside->GetFileRef();
    PseudoUseResFile(outsideRef);
    EXPECT_EQ(PseudoCurResFile(), a);
    delete outside;
    PseudoUseResFile(outsideRef);
    EXPECT_EQ(PseudoResError, kErrNoFile);
    EXPECT_EQ(PseudoCurResFile(), a);
}

TEST_F(PseudoResManagerTest, ByHandleOperationsReachTheOwner) {
    Create("A.Q7B");
    Handle data = mac::NewHandle(4);
    std::memcpy(mac::HandleData(data), "abcd", 4);
    ASSERT_TRUE(PseudoAddResource(data, kTypeTest, 5));
    const int16_t b = Create("B.Q7B");
    // The owner is found among all files, not only the current one.
    EXPECT_TRUE(PseudoProtectResource(data, true));
    // Starts false, so the true below must have come from the call.
    bool second = false;
    EXPECT_TRUE(PseudoGetProtection(data, &second));
    EXPECT_TRUE(second);
    EXPECT_TRUE(PseudoUnprotectResource(data));
    EXPECT_FALSE(PseudoIsResourceProtected(data));
    EXPECT_TRUE(PseudoIsPseudoResource(data));
    EXPECT_NE(PseudoHomeResFile(data), b);

    const int16_t before = GetResourceChangeCount(kTypeTest, 5);
    EXPECT_TRUE(PseudoWriteResource(data));
    // One write raises the count for this type and id by exactly one.
    EXPECT_EQ(GetResourceChangeCount(kTypeTest, 5), before + 1);

    int16_t reference = 0, typeIndex = 0, entryIndex = 0;
    EXPECT_NE(PseudoFindOwner(data, &reference, &typeIndex, &entryIndex), nullptr);
    // Both indexes count from 1: this is the first entry of the first type in A.
    EXPECT_EQ(typeIndex, 1);
    EXPECT_EQ(entryIndex, 1);
    EXPECT_TRUE(PseudoRemoveResource(data));
    // Removal leaves the handle alive but without an owner, so the test disposes of it.
    EXPECT_EQ(PseudoHomeResFile(data), 0);
    mac::DisposeHandle(data);
}

TEST_F(PseudoResManagerTest, CurrentFileListings) {
    Create("A.Q7B");
    ASSERT_TRUE(AddBytes(kTypeTest, 3, "x"));
    ASSERT_TRUE(AddBytes(kTypeTest, 4, "y"));
    ASSERT_TRUE(AddBytes(kOnly, 1, "z"));
    EXPECT_EQ(PseudoCount1Types(), 2);
    EXPECT_EQ(PseudoCount1Resources(kTypeTest, true), 2);
    int16_t count = 0;
    Handle ids = PseudoGetIDsOfTypeAsHandle(kTypeTest, &count);
    ASSERT_EQ(count, 2);
    int16_t first = 0;
    std::memcpy(&first, mac::HandleData(ids), 2);
    EXPECT_EQ(first, 3);
    mac::DisposeHandle(ids);
    // A type with no resources gives a null handle and resets the count, which still held 2.
    EXPECT_EQ(PseudoGetIDsOfTypeAsHandle(0x4E4F4E45, &count), 0u);
    EXPECT_EQ(count, 0);
    Handle types = PseudoGetTypesAsHandle();
    // Two types at 4 bytes each.
    ASSERT_EQ(mac::GetHandleSize(types), 8);
    mac::DisposeHandle(types);
    const int16_t unique = PseudoUnique1ID(kTypeTest);
    EXPECT_GE(unique, 1);
    EXPECT_NE(unique, 3);
    EXPECT_NE(unique, 4);
}

TEST_F(PseudoResManagerTest, PurgeBeforeInitialisationFreesNothing) {
    // The fixture has already started the manager, so it is shut down here to reach the state
    // before initialisation.
    ShutdownPseudoResManager();
    EXPECT_EQ(PseudoRecordTag(), 0);
    // Without the manager the whole request comes back; once it runs, the same request answers 0.
    EXPECT_EQ(PurgePseudoResources(1000), 1000);
    InitPseudoResManager();
    EXPECT_EQ(PseudoRecordTag(), kPseudoRecordTag);
    EXPECT_EQ(PurgePseudoResources(1000), 0);
}

// The hooks are plain functions, so they share their state with the test through these globals.
uint16_t gRunningProcess = 0;
int32_t gSleeps = 0;
uint32_t gSleptTicks = 0;

uint16_t Running() { return gRunningProcess; }

// The waiting process sleeps; meanwhile process 5 runs and, on its second
// turn, releases the claim.
void SleepAndLetFiveRun(uint16_t process, uint32_t ticks) {
    EXPECT_EQ(process, 7);
    gSleptTicks = ticks;
    if (++gSleeps == 2) {
        // The release acts for the running process, so 5 must be running during the call. Process
        // 7 is put back before returning, since the waiter then claims under that number.
        gRunningProcess = 5;
        EXPECT_TRUE(PseudoReleaseResourceClaim(kTypeTest, 1));
        gRunningProcess = 7;
    }
}

TEST_F(PseudoResManagerTest, WaitingForAClaimSleepsInStepsOf60Ticks) {
    Create("A.Q7B");
    ASSERT_TRUE(AddBytes(kTypeTest, 1, "claimed"));
    SetPseudoProcessHooks({Running, SleepAndLetFiveRun});
    gRunningProcess = 5;
    // Starts true to show that the call clears it when the claim succeeds.
    bool busy = true;
    Handle h = PseudoGetResourceAndClaim(kTypeTest, 1, &busy, true);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(busy);
    EXPECT_EQ(PseudoGetResourceHolder(kTypeTest, 1), 5);

    gRunningProcess = 7;
    // Process 5 holds the claim. After the first sleep it is still held, after the second it is
    // free, and 7 takes it: two sleeps in all.
    PseudoWaitAndClaimResource(h);
    EXPECT_EQ(gSleeps, 2);
    EXPECT_EQ(gSleptTicks, 60u);
    EXPECT_EQ(PseudoGetResourceHolder(kTypeTest, 1), 7);
    PseudoReleaseHandleClaim(h);
    // A holder of 0 means that nobody has the claim.
    EXPECT_EQ(PseudoGetResourceHolder(kTypeTest, 1), 0);
}

}  // namespace
