// Crash safety of writing back: the writes of UpdateResFile are cut after
// each step in turn, as a crash would cut them, and the file must then open
// with either its old or its new contents and a sound free-space map.
#include <map>
#include <utility>

#include "tests/engine/resources/PseudoResFileTestSupport.h"

using namespace pseudo;
using namespace pseudotest;

namespace {

using Contents = std::map<std::pair<uint32_t, int16_t>, Bytes>;

Contents ReadContents(CPseudoResFile* f) {
    Contents c;
    for (int16_t t = 1; t <= f->CountTypes(); ++t) {
        uint32_t type = f->GetIndType(t);
        for (int16_t i = 1; i <= f->Count1Resources(type, true); ++i) {
            Handle h = f->Get1IndResource(type, i, true);
            int16_t id = 0;
            uint32_t resType = 0;
            f->GetResInfo(h, &id, &resType);
            c[{type, id}] = HandleBytes(h);
        }
    }
    return c;
}

class PseudoResFileCrashTest : public PseudoFileTest {
protected:
    // The old state: three resources, one protected, one named.
    void MakeOldFile() {
        CPseudoResFile* f = CreatePseudo(fPath);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
        ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(5000, 2)), kTEST, 2, 0));
        ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(64, 3)), kDATA, 3, 0));
        ASSERT_TRUE(f->SetHandleState(f->Get1Resource(kDATA, 3, true), 7));
        const uint8_t name[] = {3, 'o', 'n', 'e'};
        ASSERT_TRUE(f->SetResName(kTEST, 1, name));
        f->CloseResFile(true);
    }

    // Every kind of change: resize, same-size rewrite in place, removal, a
    // new resource that adds a page, a name, data written at once.
    static void ApplyChanges(CPseudoResFile* f) {
        Handle one = f->Get1Resource(kTEST, 1, true);
        mac::SetHandleSize(one, 200);
        std::memcpy(mac::HandleData(one), Pattern(200, 9).data(), 200);
        f->ChangedResource(one, 0, 0);
        Handle two = f->Get1Resource(kTEST, 2, true);
        mac::HandleData(two)[10] ^= 0xFF;
        f->ChangedResource(two, 0, 0);
        Handle removed = f->GetLoadedHandle(kDATA, 3);  // the caller's once removed
        if (f->RemoveResource(kDATA, 3, true) && removed != 0) mac::DisposeHandle(removed);
        f->AddResource(MakeHandle(Pattern(300000, 4)), kTEST, 4, 0);
        const uint8_t name[] = {3, 't', 'w', 'o'};
        f->SetResName(kTEST, 2, name);
        const Bytes five = Pattern(700, 5);
        f->AddResourceData(five.data(), int32_t(five.size()), kDATA, 5, 99);
    }
};

TEST_F(PseudoResFileCrashTest, UpdateCutAtAnyWriteLeavesOldOrNewContents) {
    MakeOldFile();
    const Bytes oldBytes = ReadFileBytes(fPath);
    CPseudoResFile* f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    const Contents oldContents = ReadContents(f);
    ApplyChanges(f);
    f->CloseResFile(true);
    f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    const Contents newContents = ReadContents(f);
    f->CloseResFile(false);
    ASSERT_NE(oldContents, newContents);

    bool sawOld = false, sawNew = false, finished = false;
    for (int32_t n = 0; !finished && n < 500; ++n) {
        WriteFileBytes(fPath, oldBytes);
        f = OpenPseudo(fPath, false, false);
        ASSERT_NE(f, nullptr);
        CutAfter gate(n);
        f->SetWriteGate(&gate);
        ApplyChanges(f);
        bool updated = f->UpdateResFile();
        finished = updated && !gate.WasCut();
        delete f;  // the crash: nothing more reaches the file

        CPseudoResFile* g = OpenPseudo(fPath, false, true);
        ASSERT_NE(g, nullptr) << "cut after " << n << " writes: " << PseudoResError;
        Contents now = ReadContents(g);
        EXPECT_TRUE(now == oldContents || now == newContents) << "cut after " << n << " writes";
        EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0)) << "cut after " << n << " writes";
        sawOld = sawOld || now == oldContents;
        sawNew = sawNew || now == newContents;
        // The reopened file goes on working.
        ASSERT_TRUE(g->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 99, 0));
        g->CloseResFile(true);
        g = OpenPseudo(fPath, true, false);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0)) << "cut after " << n << " writes, then updated";
        g->CloseResFile(false);
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(PseudoResFileCrashTest, CloseWithoutUpdateKeepsTheStoredState) {
    MakeOldFile();
    CPseudoResFile* f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    const Contents oldContents = ReadContents(f);
    ApplyChanges(f);
    f->CloseResFile(false);
    f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr) << PseudoResError;
    EXPECT_EQ(ReadContents(f), oldContents);
    EXPECT_TRUE(f->VerifyFreeMap(nullptr, 0));
    f->CloseResFile(false);
}

}  // namespace
