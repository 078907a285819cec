// The runtime on hand-made compiled code in a structure file: load and the
// jump table, the segment map, segment fixups and purge, process blocks and
// the variable lookups and stores.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledSegments.h"
#include "language/compiled/CompiledVariables.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "tests/language/compiled/CompiledFixture.h"
#include "tests/support/LangValues.h"

namespace {

using namespace compiled;
using namespace compiled_test;
using lang::test_values::P;

constexpr uint16_t kStringArraySpec = 20;

Bytes CodeBytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

class RuntimeTest : public CompiledTest {
protected:
    void Build(HeaderSpec spec = HeaderSpec{}, bool withMap = true) {
        spec.processVars = 2;
        spec.interprocessVars = 3;
        fFile->Add(kTypeMX86, 0, Header(spec));
        fFile->Add(kTypeVART, 0,
                   Vart({{"A", -400, 9}, {"AB", -300, 21, true, kStringArraySpec}, {"B", -200, 24, false, 10}}));
        fFile->Add(kTypeVART, 1, Vart({{"P", 40, 1}, {"Q", 80, 2, false}}));
        if (withMap) {
            // Segment 1 is 'MX86' 7, 2 is 2, 3 is 9 (missing).
            const int16_t map[] = {7, 2, 9};
            Bytes m(sizeof map);
            std::memcpy(m.data(), map, sizeof map);
            fFile->Add(kTypeCRCM, 0, m);
        }
        fFile->Add(kTypeMX86, 7, fSegment7);
        fFile->Add(kTypeMX86, 2, Segment(CodeBytes(40), {0, 10}, kMarkerFixed));
        fFile->Reopen();
    }
    CompiledAddress Interprocess(const char* name) { return FindNamedVariable(P(name).data(), true, 0); }

    void SetUp() override {
        CompiledTest::SetUp();
        fFile.emplace();
    }
    void TearDown() override {
        if (CodeLoaded()) Select(kSelUnload);
        fFile.reset();
        CompiledTest::TearDown();
    }

    Bytes fSegment7 = Segment(CodeBytes(32), {2, 9, 20});
    std::optional<CompiledStructure> fFile;
};

TEST_F(RuntimeTest, LoadFillsTheJumpTable) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_TRUE(CodeLoaded());
    EXPECT_TRUE(lang::CompiledCodeLoaded());
    for (uint32_t i = 0; i < kRoutineCount; ++i) {
        EXPECT_EQ(SlotUseCount(i), 1) << i;
        EXPECT_EQ(SlotAddress(i), RoutineId(i)) << i;
    }
    for (uint32_t i = kRoutineCount; i < kRoutineCount + 3; ++i) {
        EXPECT_EQ(SlotUseCount(i), 0);
        EXPECT_EQ(SlotAddress(i), LazyStubId());
    }
    // Every address slot holds a registry id or a compiled address.
    const uint8_t* header = AreaBytes(HeaderAddress(), kHeaderSize);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(LoadU32(header + kHdrInterface), EngineInterfaceId());
    EXPECT_EQ(LoadU32(header + kHdrFirstAddressSlot), HeaderAddress() + 64);
    EXPECT_EQ(LoadU32(header + kHdrFirstFlagWord), HeaderAddress() + 68);
    Select(kSelUnload);
    EXPECT_FALSE(CodeLoaded());
    EXPECT_FALSE(lang::CompiledCodeLoaded());
}

TEST_F(RuntimeTest, SegmentMapNamesTheSegmentOfAMethod) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(MethodToSegment(7), 1);
    EXPECT_EQ(MethodToSegment(9), 3);
    EXPECT_EQ(MethodToSegment(5), 5);  // not in the map: its own segment
    Select(kSelUnload);
}

TEST_F(RuntimeTest, WithoutAMapMethodNIsSegmentN) {
    Build(HeaderSpec{}, false);
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(MethodToSegment(2), 2);
    EXPECT_NE(LoadCodeSegment(kRoutineCount + 1), 0u);  // 'MX86' 2
    Select(kSelUnload);
}

TEST_F(RuntimeTest, HeadersThatDoNotFitAreRefusedLeavingNothing) {
    struct Case {
        const char* what;
        HeaderSpec spec;
    };
    HeaderSpec routines46;
    routines46.routines = 46;
    HeaderSpec headerPastArea;
    headerPastArea.headerOffset = 1000;
    HeaderSpec blockTooSmall;
    blockTooSmall.processBlockSize = 70;
    HeaderSpec residentBeyond;
    residentBeyond.resident = 4;
    for (const Case& c : {Case{"46 routines", routines46}, Case{"header past the area", headerPastArea},
                          Case{"process block too small", blockTooSmall}, Case{"resident", residentBeyond}}) {
        CompiledStructure file;
        file.Add(kTypeMX86, 0, Header(c.spec));
        file.Add(kTypeVART, 0, Vart({}));
        file.Reopen();
        // The resource file's own copies are not the runtime's.
        PseudoGetResource(kTypeMX86, 0, true);
        PseudoGetResource(kTypeVART, 0, true);
        const int32_t handles = mac::LiveHandleCount();
        EXPECT_EQ(Select(kSelLoad), -1) << c.what;
        EXPECT_FALSE(CodeLoaded()) << c.what;
        EXPECT_EQ(mac::LiveHandleCount(), handles) << c.what;
    }
}

TEST_F(RuntimeTest, VariablesOutsideTheirAreaRefuseTheLoad) {
    fFile->Add(kTypeMX86, 0, Header(HeaderSpec{.interprocessVars = 1}));
    fFile->Add(kTypeVART, 0, Vart({{"A", 2000, 9}}));  // past the area's end
    fFile->Reopen();
    PseudoGetResource(kTypeMX86, 0, true);
    PseudoGetResource(kTypeVART, 0, true);
    const int32_t handles = mac::LiveHandleCount();
    EXPECT_EQ(Select(kSelLoad), -1);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(SegmentFixups, ApplyAndUndoAreExactInverses) {
    const Bytes stored = Segment(CodeBytes(32), {2, 9, 20});
    Bytes b = stored;
    const uint32_t base = 0x00ABCDEF;
    ASSERT_TRUE(ApplyFixups(b, base));
    EXPECT_EQ(LoadU16(b.data() + b.size() - 4), kMarkerFixed);
    EXPECT_EQ(LoadU16(b.data() + b.size() - 2), 3);
    for (const uint32_t o : {2u, 9u, 20u}) EXPECT_EQ(GetLE32(b, o + 1), GetLE32(stored, o + 1) + base + o - 1) << o;
    // Already fixed: not fixed again.
    const Bytes fixed = b;
    EXPECT_FALSE(ApplyFixups(b, base));
    EXPECT_EQ(b, fixed);
    ASSERT_TRUE(UndoFixups(b, base));
    EXPECT_EQ(b, stored);
}

TEST(SegmentFixups, AnOffsetOutsideTheCodeRefusesTheSegmentUnchanged) {
    // 32 bytes of code: the last fixable word starts at o + 1 = 28.
    for (const uint32_t bad : {28u, 0xFFFFFFFFu}) {
        const Bytes stored = Segment(CodeBytes(32), {2, bad});
        Bytes b = stored;
        EXPECT_FALSE(ApplyFixups(b, 100)) << bad;
        EXPECT_EQ(b, stored);
    }
    Bytes edge = Segment(CodeBytes(32), {27});
    EXPECT_TRUE(ApplyFixups(edge, 100));
    // A count larger than the segment.
    Bytes tiny = {0xFE, 0xFD, 0x40, 0x00};
    EXPECT_FALSE(ApplyFixups(tiny, 1));
}

TEST_F(RuntimeTest, LoadedSegmentIsFixedByItsBlockIdAndPurgeRestoresIt) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const Handle h = LoadCodeSegment(kRoutineCount);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SlotAddress(kRoutineCount), uint32_t(h));
    EXPECT_EQ(SlotUseCount(kRoutineCount), 0);
    Bytes expected = fSegment7;
    ASSERT_TRUE(ApplyFixups(expected, uint32_t(h)));
    EXPECT_EQ(test_support::HandleBytes(h), expected);
    CallBlock().nameOrPointer = 0;
    Select(kSelPurge);
    EXPECT_EQ(SlotAddress(kRoutineCount), LazyStubId());
    const Handle again = PseudoGetResource(kTypeMX86, 7, true);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(test_support::HandleBytes(again), fSegment7);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, PurgeKeepsResidentAndBusySegments) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_NE(LoadCodeSegment(kRoutineCount), 0u);
    const Handle second = LoadCodeSegment(kRoutineCount + 1);
    ASSERT_NE(second, 0u);
    CallBlock().nameOrPointer = kPartialPurge;
    Select(kSelPurge);
    EXPECT_NE(SlotAddress(kRoutineCount), LazyStubId());  // resident
    EXPECT_EQ(SlotAddress(kRoutineCount + 1), LazyStubId());
    // A segment being loaded (raised use count) is never purged.
    SetSlotUseCount(kRoutineCount, 1);
    CallBlock().nameOrPointer = 0;
    Select(kSelPurge);
    EXPECT_NE(SlotAddress(kRoutineCount), LazyStubId());
    SetSlotUseCount(kRoutineCount, 0);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, ASegmentAlreadyFixedIsUsedAsItIs) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const Bytes stored = Segment(CodeBytes(40), {0, 10}, kMarkerFixed);
    const Handle h = LoadCodeSegment(kRoutineCount + 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(test_support::HandleBytes(h), stored);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, AMissingSegmentIsARuntimeErrorOfTheProcess) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(LoadCodeSegment(kRoutineCount + 2), 0u);  // 'MX86' 9 absent
    EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kCompiledErrorBase - kErrSegmentMissing));
    EXPECT_EQ(SlotAddress(kRoutineCount + 2), LazyStubId());
    EXPECT_EQ(SlotUseCount(kRoutineCount + 2), 0);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, RunningCompiledCodeIsRefused) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    for (const int16_t selector : {kSelRunMethod, kSelRunWithParameters, kSelCallAtFrame}) {
        lang::ClearPendingRuntimeError();
        CallBlock().resultWord = 0;
        EXPECT_EQ(Select(selector), -1) << selector;
        EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kCompiledErrorBase - kErrCompiledNotRun));
    }
    uint8_t message[256];
    CompiledErrorMessage(kErrCompiledNotRun, message);
    EXPECT_NE(std::string(reinterpret_cast<char*>(message + 1), message[0]).find("does not run on this server"),
              std::string::npos);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, NameLookupsAreBytewiseAndAnEmptyNameFindsNothing) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    struct Case {
        const char* name;
        int32_t offset;
    };
    for (const Case& c : {Case{"A", -400}, Case{"AB", -300}, Case{"B", -200}}) {
        auto name = P(c.name);
        Select(kSelFindInterprocessVariable, name.data());
        EXPECT_EQ(CallBlock().value, HeaderAddress() + uint32_t(c.offset)) << c.name;
    }
    for (const char* absent : {"", "a", "AC", "ABC", "C"}) {
        auto name = P(absent);
        Select(kSelFindInterprocessVariable, name.data());
        EXPECT_EQ(CallBlock().value, 0u) << absent;
    }
    // Process variables need a process block.
    auto p = P("P");
    Select(kSelFindProcessVariable, p.data());
    EXPECT_EQ(CallBlock().value, 0u);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    Select(kSelFindProcessVariable, p.data());
    EXPECT_EQ(CallBlock().value, ProcessBlockOf(0) + 40);
    auto a = P("A");
    Select(kSelFindProcessVariable, a.data());
    EXPECT_EQ(CallBlock().value, 0u);  // only in the interprocess table
    Select(kSelEndProcess);
    EXPECT_EQ(ProcessBlockOf(0), 0u);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, AddressLookupsAnswerTypeWordAndName) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    const CompiledAddress block = ProcessBlockOf(0);
    CallBlock().value = Interprocess("AB");
    Select(kSelVariableType);
    EXPECT_EQ(CallBlock().nameOrPointer, kStringArraySpec);
    CallBlock().value = HeaderAddress() + 5000;  // outside every area
    Select(kSelVariableType);
    EXPECT_EQ(CallBlock().nameOrPointer, 0xFFFFFFFFu);
    struct Case {
        CompiledAddress address;
        const char* name;
        uint8_t scope;
    };
    for (const Case& c :
         {Case{block + 40, "P", 1}, Case{Interprocess("B"), "B", 2}, Case{block + 44, "", 255}, Case{7, "", 255}}) {
        uint8_t name[256] = {9, 'x'};
        CallBlock().value = c.address;
        Select(kSelVariableName, name);
        EXPECT_EQ(CallBlock().foundScope, c.scope) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.name);
    }
    auto ab = P("AB");
    Select(kSelHashName, ab.data());
    EXPECT_EQ(CallBlock().value, 1304u);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, EncodedReferencesResolveByTheirCode) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    auto encoded = [](uint8_t code, uint32_t number) {
        lang::test_values::PString p{};
        p[0] = 5;
        p[1] = code;
        std::memcpy(p.data() + 2, &number, 4);
        return p;
    };
    EXPECT_EQ(ResolveCompiledVariable(encoded(1, uint32_t(-400)).data(), 2, 0), Interprocess("A"));
    EXPECT_EQ(ResolveCompiledVariable(encoded(3, 1234).data(), 2, 0), 1234u);
    EXPECT_EQ(ResolveCompiledVariable(encoded(7, 40).data(), 1, 0), 0u);  // no process block
    EXPECT_EQ(ResolveCompiledVariable(encoded(7, 40).data(), 1, 0x5000), 0x5000u + 40);
    EXPECT_EQ(ResolveCompiledVariable(P("").data(), 2, 0), 0u);
    Select(kSelUnload);
    EXPECT_EQ(ResolveCompiledVariable(P("A").data(), 2, 0), 0u);  // nothing loaded
}

TEST_F(RuntimeTest, StoresCountChangesByMode) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const CompiledAddress a = Interprocess("A");
    auto counter = [&] {
        uint32_t c = 0;
        bool flag = false;
        EXPECT_TRUE(GetCompiledVariable(2, P("A").data(), 0, nullptr, &flag, &c));
        return c;
    };
    const uint32_t start = counter();
    EXPECT_EQ(start, 1u);  // tracked: counted once at layout
    lang::LangValue v = lang::test_values::Longint(5);
    StoreCompiledValue(a, &v, 1, nullptr, nullptr);
    EXPECT_EQ(counter(), start + 1);
    StoreCompiledValue(a, &v, 0, nullptr, nullptr);  // equal, mode 0
    EXPECT_EQ(counter(), start + 1);
    StoreCompiledValue(a, &v, 1, nullptr, nullptr);  // mode 1 always
    EXPECT_EQ(counter(), start + 2);
    const bool on = true;
    StoreCompiledValue(a, &v, 0, &on, nullptr);  // only the display flag
    EXPECT_EQ(counter(), start + 3);
    lang::LangValue read = lang::UndefinedValue();
    bool flag = false;
    ASSERT_TRUE(GetCompiledVariable(2, P("A").data(), 0, &read, &flag, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(read.Kind(), lang::kKindLongint);
    EXPECT_EQ(read.I32(2), 5);
    // A different type leaves the variable unchanged.
    lang::LangValue real = lang::test_values::Real(2.5);
    StoreCompiledValue(a, &real, 1, nullptr, nullptr);
    ASSERT_TRUE(GetCompiledVariable(2, P("A").data(), 0, &read, nullptr, nullptr));
    EXPECT_EQ(read.I32(2), 5);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, AStringVariableKeepsItsCapacity) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    lang::LangValue s = lang::UndefinedValue();
    lang::SetValueToString(s, 200, P("a text much longer than ten").data());
    ASSERT_TRUE(SetCompiledVariableByName(2, P("B").data(), 0, s, nullptr, nullptr));
    lang::LangValue read = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("B").data(), 0, &read, nullptr, nullptr));
    EXPECT_EQ(read.U16(2), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.bytes + 5), read.bytes[4]), "a text muc");
    Select(kSelUnload);
}

TEST_F(RuntimeTest, UndefinedIntoAStringArrayKeepsItsDeclaredCapacity) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const CompiledAddress ab = Interprocess("AB");
    lang::LangValue declared = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("AB").data(), 0, &declared, nullptr, nullptr));
    EXPECT_EQ(declared.Kind(), lang::kKindUndefined);
    EXPECT_EQ(declared.bytes[2], lang::kKindStringArray);
    // Created, then made undefined: its block is freed, its capacity kept.
    lang::LangValue created = declared;
    ASSERT_TRUE(lang::MaterializeDeclaredArray(created));
    const int32_t handles = mac::LiveHandleCount();
    StoreCompiledValue(ab, &created, 1, nullptr, nullptr);
    lang::LangValue undefined = lang::UndefinedValue();
    StoreCompiledValue(ab, &undefined, 1, nullptr, nullptr);
    EXPECT_EQ(mac::LiveHandleCount(), handles - 1);
    lang::LangValue after = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("AB").data(), 0, &after, nullptr, nullptr));
    EXPECT_EQ(after.Kind(), lang::kKindUndefined);
    EXPECT_EQ(after.bytes[2], lang::kKindStringArray);
    EXPECT_EQ(after.U16(4), kStringArraySpec);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, TheVariableTablesReachCompiledVariablesWhileLoaded) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    lang::LangValue v = lang::test_values::Longint(42);
    EXPECT_TRUE(lang::SetVariableInContext(nullptr, 2, P("A").data(), &v, nullptr, nullptr));
    lang::LangValue read = lang::UndefinedValue();
    EXPECT_TRUE(lang::GetVariableInContext(nullptr, 2, P("A").data(), &read, nullptr, nullptr, nullptr));
    EXPECT_EQ(read.I32(2), 42);
    Select(kSelUnload);
    EXPECT_FALSE(lang::GetVariableInContext(nullptr, 2, P("A").data(), &read, nullptr, nullptr, nullptr));
}

TEST_F(RuntimeTest, CurrentMethodNeedsRangeCheckedCode) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    uint8_t name[256] = {3, 'x', 'y', 'z'};
    Select(kSelCurrentMethod, name);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(CallBlock().value, 0u);
    Select(kSelCodeFlags);
    EXPECT_EQ(CallBlock().value, 30u);
    Select(kSelUnload);
}

}  // namespace
