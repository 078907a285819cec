// The runtime on hand-made compiled code in a structure file: load and the
// jump table, the segment map, segment fixups and purge, process blocks and
// the variable lookups and stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "language/compiled/ArrayElementAccess.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledMode.h"
#include "language/compiled/CompiledSegments.h"
#include "language/compiled/CompiledVariables.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableBinding.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/language/compiled/CompiledFixture.h"
#include "tests/support/LangValues.h"

namespace {

using namespace compiled;
using namespace compiled_test;
using lang::test_values::P;

// Capacity declared for the string array AB in the interprocess table. The type lookup answers it,
// and a value reset to undefined must still carry it.
constexpr uint16_t kStringArrayDeclared = 20;

// Fills byte i with i * 7 + 1 modulo 256: 1, 8, 15 and so on. As 7 is odd, no value repeats within
// 256 bytes, so a fixup applied at the wrong place changes bytes that a comparison will notice.
Bytes CodeBytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

// Shared ground for the tests that load a structure file. SetUp makes an empty file, a test fills
// it through Build or with its own Add calls, and Select(kSelLoad) then lays out the header area,
// variables and jump table from it. Process variables exist only after Select(kSelNewProcess).
// Whatever a test leaves loaded is unloaded before the file goes.
class RuntimeTest : public CompiledTest {
protected:
    // Writes header, variable tables, optional segment map and two code segments, then reopens the
    // file; loading is left to the caller. The two variable counts in fields are overwritten to
    // match the tables below, so a caller can vary only the other header fields.
    void Build(HeaderFields fields = HeaderFields{}, bool withMap = true) {
        fields.processVars = 2;
        fields.interprocessVars = 5;
        fFile->Add(kTypeMX86, 0, Header(fields));
        // Interprocess offsets count from the header address and are negative here: A starts 400
        // bytes below it. A is a prefix of AB, so a lookup that compares too few characters would
        // confuse them.
        fFile->Add(kTypeVART, 0,
                   Vart({{"A", -400, 9},
                         {"AB", -300, 21, true, kStringArrayDeclared},
                         {"B", -200, 24, false, 10},
                         {"L", -100, 16},
                         {"PTR", -50, 23}}));
        // Process variable offsets count from the start of each process block, so P is at block +
        // 40.
        fFile->Add(kTypeVART, 1, Vart({{"P", 40, 1}, {"Q", 80, 2, false}}));
        if (withMap) {
            // Segment 1 is 'MX86' 7, 2 is 2, 3 is 9 (missing).
            const int16_t map[] = {7, 2, 9};
            // The map is a bare run of 16-bit method numbers without a count. Position gives the
            // segment, starting at 1, so the 9 at index 2 makes method 9 segment 3.
            Bytes m(sizeof map);
            std::memcpy(m.data(), map, sizeof map);
            fFile->Add(kTypeCRCM, 0, m);
        }
        fFile->Add(kTypeMX86, 7, fSegment7);
        // Stored with the marker of a segment that is already fixed, so the loader must not add a
        // base to it.
        fFile->Add(kTypeMX86, 2, Segment(CodeBytes(40), {0, 10}, kMarkerFixed));
        fFile->Reopen();
    }
    // Address of an interprocess variable by name. The process block argument is 0 because this
    // scope needs none. The answer holds for the present load only, so ask again after a new one.
    CompiledAddress Interprocess(const char* name) { return FindNamedVariable(P(name).data(), true, 0); }

    void SetUp() override {
        CompiledTest::SetUp();
        fFile.emplace();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test before its own unload. Unloading here, while the
        // structure file is still open, keeps one failing test from spoiling the next.
        if (CodeLoaded()) Select(kSelUnload);
        fFile.reset();
        CompiledTest::TearDown();
    }

    // Segment 1's stored bytes, not yet fixed. The words to fix start one byte after each offset,
    // at 3, 10 and 21, so no two of them overlap.
    Bytes fSegment7 = Segment(CodeBytes(32), {2, 9, 20});
    std::optional<CompiledStructure> fFile;
};

// After a load the first kRoutineCount slots point to the runtime's routines and are held with use
// count 1. The slots after them belong to the code segments, segment n having slot kRoutineCount +
// n - 1.
TEST_F(RuntimeTest, LoadFillsTheJumpTable) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_TRUE(CodeLoaded());
    // The language layer keeps its own answer to whether code is loaded; load and unload must
    // change both together.
    EXPECT_TRUE(lang::CompiledCodeLoaded());
    for (uint32_t i = 0; i < kRoutineCount; ++i) {
        EXPECT_EQ(SlotUseCount(i), 1) << i;
        EXPECT_EQ(SlotAddress(i), RoutineId(i)) << i;
    }
    // Segments are loaded on demand: until then each of the three slots holds the lazy stub and a
    // use count of 0.
    for (uint32_t i = kRoutineCount; i < kRoutineCount + 3; ++i) {
        EXPECT_EQ(SlotUseCount(i), 0);
        EXPECT_EQ(SlotAddress(i), LazyStubId());
    }
    // Every address slot holds a registry id or a compiled address.
    const uint8_t* header = AreaBytes(HeaderAddress(), kHeaderSize);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(LoadU32(header + kHdrInterface), EngineInterfaceId());
    // The header holds addresses into its own area. The first jump table slot has its address at
    // header + 64 and its flag word 4 bytes later, at header + 68.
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
    // The map alone answers this. Method 9 gets segment 3 although the file holds no 'MX86' 9;
    // that shows only when the segment is loaded.
    EXPECT_EQ(MethodToSegment(9), 3);
    EXPECT_EQ(MethodToSegment(5), 5);  // not in the map: its own segment
    Select(kSelUnload);
}

TEST_F(RuntimeTest, WithoutAMapMethodNIsSegmentN) {
    Build(HeaderFields{}, false);
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(MethodToSegment(2), 2);
    // Slot kRoutineCount + 1 is segment 2. With the map it would be looked up there; without it,
    // the segment number is the resource number.
    EXPECT_NE(LoadCodeSegment(kRoutineCount + 1), 0u);  // 'MX86' 2
    Select(kSelUnload);
}

// Each case spoils one header field and leaves the rest at their defaults, so the refusal can be
// put down to that field. A refused load must also give back every handle it had taken.
TEST_F(RuntimeTest, HeadersThatDoNotFitAreRefusedLeavingNothing) {
    struct Case {
        const char* what;
        HeaderFields fields;
    };
    HeaderFields routines46;
    routines46.routines = 46;
    HeaderFields headerPastArea;
    headerPastArea.headerOffset = 1000;
    HeaderFields blockTooSmall;
    blockTooSmall.processBlockSize = 70;
    HeaderFields residentBeyond;
    residentBeyond.resident = 4;
    for (const Case& c : {Case{"46 routines", routines46}, Case{"header past the area", headerPastArea},
                          Case{"process block too small", blockTooSmall}, Case{"resident", residentBeyond}}) {
        // Each case gets a structure file of its own, opened over the fixture's empty one and
        // closed at the end of the pass.
        CompiledStructure file;
        file.Add(kTypeMX86, 0, Header(c.fields));
        file.Add(kTypeVART, 0, Vart({}));
        file.Reopen();
        // The resource file's own copies are not the runtime's.
        PseudoGetResource(kTypeMX86, 0, true);
        PseudoGetResource(kTypeVART, 0, true);
        // Counted once both resources have been read in, so that a later difference can come only
        // from the load.
        const int32_t handles = mac::LiveHandleCount();
        EXPECT_EQ(Select(kSelLoad), -1) << c.what;
        EXPECT_FALSE(CodeLoaded()) << c.what;
        EXPECT_EQ(mac::LiveHandleCount(), handles) << c.what;
    }
}

// A variable offset is checked against the size of its area at load time, before anything could
// write through it. Offset 2000 is counted from the header address.
TEST_F(RuntimeTest, VariablesOutsideTheirAreaRefuseTheLoad) {
    fFile->Add(kTypeMX86, 0, Header(HeaderFields{.interprocessVars = 1}));
    fFile->Add(kTypeVART, 0, Vart({{"A", 2000, 9}}));  // past the area's end
    fFile->Reopen();
    PseudoGetResource(kTypeMX86, 0, true);
    PseudoGetResource(kTypeVART, 0, true);
    const int32_t handles = mac::LiveHandleCount();
    EXPECT_EQ(Select(kSelLoad), -1);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

// Fixing makes the code depend on a base, and undoing takes that same base out again. The pair
// must restore every byte, marker included, because a purged segment goes back to its resource
// copy.
TEST(SegmentFixups, ApplyAndUndoAreExactInverses) {
    const Bytes stored = Segment(CodeBytes(32), {2, 9, 20});
    Bytes b = stored;
    // An uneven base with different bytes, so a word written in the wrong byte order or at the
    // wrong offset gives a wrong sum.
    const uint32_t base = 0x00ABCDEF;
    ASSERT_TRUE(ApplyFixups(b, base));
    // A segment ends in four bytes: a 16-bit marker and a 16-bit count of fixups. Fixing changes
    // the marker and leaves the count.
    EXPECT_EQ(LoadU16(b.data() + b.size() - 4), kMarkerFixed);
    EXPECT_EQ(LoadU16(b.data() + b.size() - 2), 3);
    // The little-endian word at o + 1 gains base + o - 1. For o = 9 the word at byte 10 gains
    // 0x00ABCDEF + 8 = 0x00ABCDF7.
    for (const uint32_t o : {2u, 9u, 20u}) EXPECT_EQ(GetLE32(b, o + 1), GetLE32(stored, o + 1) + base + o - 1) << o;
    // Already fixed: not fixed again.
    const Bytes fixed = b;
    // The marker is what prevents a second addition of the base; the call answers false and
    // touches nothing.
    EXPECT_FALSE(ApplyFixups(b, base));
    EXPECT_EQ(b, fixed);
    // Undo needs the base used for fixing. Another one would leave every fixed word off by the
    // difference.
    ASSERT_TRUE(UndoFixups(b, base));
    EXPECT_EQ(b, stored);
}

TEST(SegmentFixups, AnOffsetOutsideTheCodeRefusesTheSegmentUnchanged) {
    // 32 bytes of code: the last fixable word starts at o + 1 = 28.
    for (const uint32_t bad : {28u, 0xFFFFFFFFu}) {
        // Offset 28 would need bytes 29 to 32, one past the code. For 0xFFFFFFFF, o + 1 wraps to 0
        // in 32 bits, so a test on the sum alone would accept it. The valid offset 2 stands first,
        // so a refusal that comes after fixing it would show as a changed byte.
        const Bytes stored = Segment(CodeBytes(32), {2, bad});
        Bytes b = stored;
        EXPECT_FALSE(ApplyFixups(b, 100)) << bad;
        EXPECT_EQ(b, stored);
    }
    // The largest offset that fits: its word takes bytes 28 to 31, the last four of the code.
    Bytes edge = Segment(CodeBytes(32), {27});
    EXPECT_TRUE(ApplyFixups(edge, 100));
    // A count larger than the segment.
    Bytes tiny = {0xFE, 0xFD, 0x40, 0x00};
    // The count says 0x40 = 64 offsets, yet the four bytes are just the marker and the count. The
    // count must be checked against the segment's size before any offset is read.
    EXPECT_FALSE(ApplyFixups(tiny, 1));
}

// The base of a loaded segment is the id of its own block, so the fixed bytes differ from load to
// load. Purge must therefore undo them with that same id.
TEST_F(RuntimeTest, LoadedSegmentIsFixedByItsBlockIdAndPurgeRestoresIt) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    // First segment slot: segment 1, which the map sends to 'MX86' 7.
    const Handle h = LoadCodeSegment(kRoutineCount);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SlotAddress(kRoutineCount), uint32_t(h));
    // The use count is raised only while the segment is being loaded. At 0 again, it may be
    // purged.
    EXPECT_EQ(SlotUseCount(kRoutineCount), 0);
    // Repeats the fixing on the stored bytes with the handle's id as base, to compare the whole
    // segment and not just the fixed words.
    Bytes expected = fSegment7;
    ASSERT_TRUE(ApplyFixups(expected, uint32_t(h)));
    EXPECT_EQ(test_support::HandleBytes(h), expected);
    // Zero asks for a full purge, which takes resident segments as well; kPartialPurge would spare
    // them.
    CallBlock().nameOrPointer = 0;
    Select(kSelPurge);
    EXPECT_EQ(SlotAddress(kRoutineCount), LazyStubId());
    // Reads the resource again after the purge. Were the fixed bytes left behind, their marker
    // would make the next load accept them with the old block's id still inside.
    const Handle again = PseudoGetResource(kTypeMX86, 7, true);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(test_support::HandleBytes(again), fSegment7);
    Select(kSelUnload);
}

// Two separate reasons keep a segment in memory: being resident, which counts in a partial purge
// only, and a raised use count, which counts in a full one too.
TEST_F(RuntimeTest, PurgeKeepsResidentAndBusySegments) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_NE(LoadCodeSegment(kRoutineCount), 0u);
    const Handle second = LoadCodeSegment(kRoutineCount + 1);
    ASSERT_NE(second, 0u);
    // With the default header, segment 1 is resident and segment 2 is not, so this purge may take
    // only the second.
    CallBlock().nameOrPointer = kPartialPurge;
    Select(kSelPurge);
    EXPECT_NE(SlotAddress(kRoutineCount), LazyStubId());  // resident
    EXPECT_EQ(SlotAddress(kRoutineCount + 1), LazyStubId());
    // A segment being loaded (raised use count) is never purged.
    SetSlotUseCount(kRoutineCount, 1);
    // A full purge would take segment 1 in spite of its being resident, so only the use count set
    // above can keep it here.
    CallBlock().nameOrPointer = 0;
    Select(kSelPurge);
    EXPECT_NE(SlotAddress(kRoutineCount), LazyStubId());
    // Puts back the count that a finished load leaves, so the unload meets the normal state.
    SetSlotUseCount(kRoutineCount, 0);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, ASegmentAlreadyFixedIsUsedAsItIs) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    // The same bytes as Build stores for 'MX86' 2. Had the loader added its base, the words at 1
    // and 11 would differ.
    const Bytes stored = Segment(CodeBytes(40), {0, 10}, kMarkerFixed);
    const Handle h = LoadCodeSegment(kRoutineCount + 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(test_support::HandleBytes(h), stored);
    Select(kSelUnload);
}

// Segment 3 is in the map but its resource is not in the file. The failure is reported as a
// pending runtime error, and the slot must be left as before the attempt: lazy stub, use count 0.
TEST_F(RuntimeTest, AMissingSegmentIsARuntimeErrorOfTheProcess) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(LoadCodeSegment(kRoutineCount + 2), 0u);  // 'MX86' 9 absent
    // Runtime errors of compiled code are numbered down from kCompiledErrorBase, and the pending
    // error holds the stored form of that number.
    EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kCompiledErrorBase - kErrSegmentMissing));
    EXPECT_EQ(SlotAddress(kRoutineCount + 2), LazyStubId());
    EXPECT_EQ(SlotUseCount(kRoutineCount + 2), 0);
    Select(kSelUnload);
}

// Loading compiled code gives access to its variables and tables, but each way of running it
// answers -1 and leaves an error pending.
TEST_F(RuntimeTest, RunningCompiledCodeIsRefused) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    for (const int16_t selector : {kSelRunMethod, kSelRunWithParameters, kSelCallAtFrame}) {
        // Cleared on each pass, so the error found below comes from this selector and not from the
        // one before.
        lang::ClearPendingRuntimeError();
        CallBlock().resultWord = 0;
        EXPECT_EQ(Select(selector), -1) << selector;
        EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kCompiledErrorBase - kErrCompiledNotRun));
    }
    // Room for a Pascal string: one length byte and up to 255 characters.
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
        // The cast makes the negative offset wrap: adding 2^32 - 400 in 32 bits gives the address
        // 400 bytes below the header.
        EXPECT_EQ(CallBlock().value, HeaderAddress() + uint32_t(c.offset)) << c.name;
    }
    // Each absent name tries a different near miss: the empty name, another case, the same length
    // as AB with a different last letter, AB with a letter added, and a name past B.
    for (const char* absent : {"", "a", "AC", "ABC", "C"}) {
        auto name = P(absent);
        Select(kSelFindInterprocessVariable, name.data());
        EXPECT_EQ(CallBlock().value, 0u) << absent;
    }
    // Process variables need a process block.
    auto p = P("P");
    // With no process block there is no address to give, so even a declared process variable
    // answers 0.
    Select(kSelFindProcessVariable, p.data());
    EXPECT_EQ(CallBlock().value, 0u);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    Select(kSelFindProcessVariable, p.data());
    EXPECT_EQ(CallBlock().value, ProcessBlockOf(0) + 40);
    // The two tables are kept apart: a process lookup does not fall back to the interprocess
    // variables.
    auto a = P("A");
    Select(kSelFindProcessVariable, a.data());
    EXPECT_EQ(CallBlock().value, 0u);  // only in the interprocess table
    Select(kSelEndProcess);
    // Ending the process takes its block away, and addresses taken from it are no longer valid.
    EXPECT_EQ(ProcessBlockOf(0), 0u);
    Select(kSelUnload);
}

// The lookups the other way, from an address to what is declared there. They take their input in
// the call block and answer in it; the name goes to the caller's buffer.
TEST_F(RuntimeTest, AddressLookupsAnswerTypeWordAndName) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    const CompiledAddress block = ProcessBlockOf(0);
    CallBlock().value = Interprocess("AB");
    Select(kSelVariableType);
    // For a string array the type word is its declared capacity, not a kind.
    EXPECT_EQ(CallBlock().nameOrPointer, kStringArrayDeclared);
    CallBlock().value = HeaderAddress() + 5000;  // outside every area
    Select(kSelVariableType);
    // All bits set means no variable. Zero could not be told from a real type word so clearly.
    EXPECT_EQ(CallBlock().nameOrPointer, 0xFFFFFFFFu);
    struct Case {
        CompiledAddress address;
        const char* name;
        uint8_t scope;
    };
    // Only the start of a variable counts: block + 44 is 4 bytes into P and answers scope 255 with
    // an empty name, just like address 7. Scope 1 is process, 2 is interprocess.
    for (const Case& c :
         {Case{block + 40, "P", 1}, Case{Interprocess("B"), "B", 2}, Case{block + 44, "", 255}, Case{7, "", 255}}) {
        // Filled beforehand with length 9, so a lookup that finds nothing must write the empty
        // name itself to pass.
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
    // Builds an encoded reference: length 5, one code byte, then a 32-bit number in memory order.
    // The code says what the number is counted from.
    auto encoded = [](uint8_t code, uint32_t number) {
        lang::test_values::PString p{};
        p[0] = 5;
        p[1] = code;
        std::memcpy(p.data() + 2, &number, 4);
        return p;
    };
    // Code 1 holds an offset from the header, so -400 is A.
    EXPECT_EQ(ResolveCompiledVariable(encoded(1, uint32_t(-400)).data(), 2, 0), Interprocess("A"));
    // Code 3 holds the address itself and gives it back as it is; 1234 belongs to no variable
    // here.
    EXPECT_EQ(ResolveCompiledVariable(encoded(3, 1234).data(), 2, 0), 1234u);
    EXPECT_EQ(ResolveCompiledVariable(encoded(7, 40).data(), 1, 0), 0u);  // no process block
    // Code 7 counts from the process block passed in, and the sum is made without looking for a
    // live process: 0x5000 is just a number here.
    EXPECT_EQ(ResolveCompiledVariable(encoded(7, 40).data(), 1, 0x5000), 0x5000u + 40);
    EXPECT_EQ(ResolveCompiledVariable(P("").data(), 2, 0), 0u);
    Select(kSelUnload);
    EXPECT_EQ(ResolveCompiledVariable(P("A").data(), 2, 0), 0u);  // nothing loaded
}

// Every variable has a change counter. Mode 1 counts each store, mode 0 only one that changes the
// value or the display flag. A null flag pointer leaves the flag alone.
TEST_F(RuntimeTest, StoresCountChangesByMode) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const CompiledAddress a = Interprocess("A");
    // Reads the counter by name, with a null value pointer since only the count is wanted. Reading
    // does not raise it, or the exact sums below would fail.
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
    // The value is equal and the mode is 0, so the count rises only because the flag goes from off
    // to on.
    StoreCompiledValue(a, &v, 0, &on, nullptr);  // only the display flag
    EXPECT_EQ(counter(), start + 3);
    lang::LangValue read = lang::UndefinedValue();
    bool flag = false;
    ASSERT_TRUE(GetCompiledVariable(2, P("A").data(), 0, &read, &flag, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(read.Kind(), lang::kKindLongint);
    // A value's payload starts at byte 2, after the kind byte and the one following it.
    EXPECT_EQ(read.I32(2), 5);
    // A different type leaves the variable unchanged.
    lang::LangValue real = lang::test_values::Real(2.5);
    StoreCompiledValue(a, &real, 1, nullptr, nullptr);
    ASSERT_TRUE(GetCompiledVariable(2, P("A").data(), 0, &read, nullptr, nullptr));
    // StoreCompiledValue does not convert: the real 2.5 is dropped and the longint 5 stays.
    // Conversions belong to AccessArrayElement.
    EXPECT_EQ(read.I32(2), 5);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, AStringVariableKeepsItsCapacity) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    lang::LangValue s = lang::UndefinedValue();
    // The incoming value has a capacity of 200; the variable must cut the text to its own 10 and
    // not take over the larger capacity.
    lang::SetValueToString(s, 200, P("a text much longer than ten").data());
    ASSERT_TRUE(SetCompiledVariableByName(2, P("B").data(), 0, s, nullptr, nullptr));
    lang::LangValue read = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("B").data(), 0, &read, nullptr, nullptr));
    // In a string value bytes 2 and 3 hold the capacity, byte 4 the length, and the characters
    // start at byte 5. The first 10 characters of the text are "a text muc".
    EXPECT_EQ(read.U16(2), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.bytes + 5), read.bytes[4]), "a text muc");
    Select(kSelUnload);
}

// A declared array that has not been created reads as undefined but remembers its array kind in
// byte 2 and its capacity at byte 4. Storing undefined must return to this form and not wipe it,
// or the array could not be created again.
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
    // Taken after the array's block was created, so that block is part of the count.
    const int32_t handles = mac::LiveHandleCount();
    // The store takes over the block of created and makes no copy, as the count one lower after
    // the next store shows. So created must not be cleared afterwards.
    StoreCompiledValue(ab, &created, 1, nullptr, nullptr);
    lang::LangValue undefined = lang::UndefinedValue();
    StoreCompiledValue(ab, &undefined, 1, nullptr, nullptr);
    EXPECT_EQ(mac::LiveHandleCount(), handles - 1);
    lang::LangValue after = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("AB").data(), 0, &after, nullptr, nullptr));
    EXPECT_EQ(after.Kind(), lang::kKindUndefined);
    EXPECT_EQ(after.bytes[2], lang::kKindStringArray);
    EXPECT_EQ(after.U16(4), kStringArrayDeclared);
    Select(kSelUnload);
}

// The general variable functions of the language layer, called without a context, must find
// compiled variables as long as code is loaded and stop finding them after the unload.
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

// The default header has no range checking, so no method name is kept: the answer is an empty name
// and number 0, even with a live process.
TEST_F(RuntimeTest, CurrentMethodNeedsRangeCheckedCode) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    // Filled with a three-letter name, so the routine has to write the empty answer.
    uint8_t name[256] = {3, 'x', 'y', 'z'};
    Select(kSelCurrentMethod, name);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(CallBlock().value, 0u);
    Select(kSelCodeFlags);
    EXPECT_EQ(CallBlock().value, 30u);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, VariablesOverTheRuntimesOwnFieldsAreRefused) {
    // Over the header and its jump table.
    fFile->Add(kTypeMX86, 0, Header(HeaderFields{.processVars = 1, .interprocessVars = 1}));
    // Offset 8 falls inside the header, whose jump table starts at 64. A store to this variable
    // would overwrite the runtime's own data.
    fFile->Add(kTypeVART, 0, Vart({{"A", 8, 9}}));
    fFile->Add(kTypeVART, 1, Vart({{"P", 4, 9}}));  // over the block's fields
    fFile->Reopen();
    // The interprocess table alone is enough to refuse the load.
    EXPECT_EQ(Select(kSelLoad), -1);
    CompiledStructure other;
    other.Add(kTypeMX86, 0, Header(HeaderFields{.processVars = 1, .interprocessVars = 1}));
    other.Add(kTypeVART, 0, Vart({{"A", -100, 9}}));
    other.Add(kTypeVART, 1, Vart({{"P", 4, 9}}));
    other.Reopen();
    // Here A is well placed and only P is wrong. Load succeeds, because process variables are
    // checked against the block's fields when a process is made.
    ASSERT_EQ(Select(kSelLoad), 0);
    EXPECT_EQ(Select(kSelNewProcess), -1);
    // The refused process leaves no block registered.
    EXPECT_EQ(ProcessBlockOf(0), 0u);
    // Unloaded here because other closes at the end of the test, before TearDown runs.
    Select(kSelUnload);
}

TEST_F(RuntimeTest, ASegmentLoadedTwiceIsFixedOnce) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const Handle h = LoadCodeSegment(kRoutineCount);
    ASSERT_NE(h, 0u);
    const Bytes once = test_support::HandleBytes(h);
    // The second request answers the same handle. Another fix would add the block's id twice to
    // each word.
    EXPECT_EQ(LoadCodeSegment(kRoutineCount), h);
    EXPECT_EQ(test_support::HandleBytes(h), once);
    // A segment stored fixed is given back as it is.
    const Handle stored = LoadCodeSegment(kRoutineCount + 1);
    const Bytes before = test_support::HandleBytes(stored);
    CallBlock().nameOrPointer = 0;
    Select(kSelPurge);
    // Purge may undo only fixups that the loader made. This segment came fixed from the file, so
    // taking a base out of it would spoil its words.
    EXPECT_EQ(test_support::HandleBytes(stored), before);
    Select(kSelUnload);
}

// The interface block needs no loaded code. From offset 4 it holds 32-bit ids, with zeros at 60
// and 64, through which compiled code reaches the engine's data and routines.
TEST_F(RuntimeTest, TheInterfaceBlockHoldsRegistryIds) {
    const uint8_t* block = EngineInterface();
    EXPECT_EQ(LoadU16(block), 1);
    EXPECT_EQ(LoadU32(block + 60), 0u);
    EXPECT_EQ(LoadU32(block + 64), 0u);
    std::vector<uint32_t> ids;
    for (int32_t at = 4; at < kInterfaceSize; at += 4)
        if (at != 60 && at != 64) ids.push_back(LoadU32(block + at));
    // Sorting puts equal ids side by side for adjacent_find and the smallest first, so one check
    // of front() shows that no id is 0.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_NE(ids.front(), 0u);
    // The call block's fields are reached through their ids.
    EXPECT_EQ(mac::PointerFromId<uint16_t>(LoadU32(block + 108)), &CallBlock().methodNumber);
    EXPECT_EQ(mac::PointerFromId<double>(LoadU32(block + 152)), &CallBlock().precision);
    EXPECT_EQ(mac::PointerFromId<uint32_t>(LoadU32(block + 164)), &CallBlock().processBlock);
}

// An abort request is kept for the process it names. RunCommandForCompiled answers false until
// there is one, then true, with kResultAbort as the result word, telling the caller to leave.
TEST_F(RuntimeTest, AbortRequestsReachTheCommandRoutines) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    EXPECT_FALSE(RunCommandForCompiled(1, {}, nullptr, false));
    RequestCompiledAbort(1);  // no such live process: nothing
    EXPECT_FALSE(RunCommandForCompiled(1, {}, nullptr, false));
    // This selector aims at the current process, unlike the call above with process 1.
    Select(kSelRequestAbort);
    EXPECT_TRUE(RunCommandForCompiled(1, {}, nullptr, false));
    EXPECT_EQ(CallBlock().resultWord, kResultAbort);
    Select(kSelUnload);
}

// With range checking on, the process block holds the running method's name and number. Three
// readers must agree on them: the selector, the error presenter's place function and the error
// hook.
TEST_F(RuntimeTest, TheRunningMethodIsNamedForErrors) {
    HeaderFields checked;
    checked.flags = kRangeCheckingFlag;
    Build(checked);
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    const CompiledAddress block = ProcessBlockOf(0);
    // The name lies in the block, its length byte carrying the flag bit.
    uint8_t* name = AreaBytes(block + 120, 8);
    ASSERT_NE(name, nullptr);
    // 0x84 is the flag bit 0x80 with length 4, followed by four letters: five bytes. The hex
    // escape ends at M, which is no hex digit.
    std::memcpy(name, "\x84Main", 5);
    uint8_t* fields = AreaBytes(block, kProcessBlockFieldsSize);
    StoreU32(fields + kPbMethodName, block + 120);
    // Only the low 16 bits are the method number: 0x10007 must read as 7.
    StoreU32(fields + kPbMethodNumber, 0x10007);
    uint8_t answer[256] = {};
    Select(kSelCurrentMethod, answer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 1), answer[0]), "Main");
    EXPECT_EQ(CallBlock().value, 7u);
    uint8_t place[32] = {};
    int32_t number = 0;
    ASSERT_NE(lang::GetRuntimeErrorPresenter().compiledPlace, nullptr);
    EXPECT_TRUE(lang::GetRuntimeErrorPresenter().compiledPlace(place, &number));
    EXPECT_EQ(number, 7);
    // Static, because the hook is a plain function pointer and its lambda can capture nothing.
    static std::string shown;
    SetCompiledErrorHooks({nullptr, [](int16_t, const uint8_t* method, int32_t n, const uint8_t*) {
                               shown = std::string(reinterpret_cast<const char*>(method + 1), method[0]) + "#" +
                                       std::to_string(n);
                           }});
    RaiseCompiledError(kErrNilPointer);
    EXPECT_EQ(shown, "Main#7");
    // The flag bit is masked in the copy handed out, not in the block.
    EXPECT_EQ(name[0], 0x84);  // the stored name keeps its flag
    Select(kSelCodeFlags);
    EXPECT_EQ(CallBlock().value, 30u | kRangeCheckingFlag);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, PrecisionChangesReachTheComparisons) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const double a = 1.0, b = 1.3;
    // At the starting precision a difference of 0.3 counts, and 1.0 is less than 1.3.
    EXPECT_EQ(CompareReals(&a, &b), -1);
    // With 0.5 the difference of 0.3 lies within the precision, so the two compare equal. The
    // selector makes the runtime take over the new value from the call block.
    CallBlock().precision = 0.5;
    Select(kSelPrecisionChanged);
    EXPECT_EQ(CompareReals(&a, &b), 0);
    double stored = 0;
    // The header area keeps its own copy, 12 bytes below the header. It is read with memcpy
    // because that address need not be aligned for a double.
    std::memcpy(&stored, AreaBytes(HeaderAddress() - 12, 8), 8);
    EXPECT_EQ(stored, 0.5);
    Select(kSelUnload);
}

// Binding rewrites a name in place into an encoded reference with the variable's address, so later
// uses skip the lookup. A name that cannot be bound must stay as it was.
TEST_F(RuntimeTest, NamesBindToCompiledVariables) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    auto name = P("B");
    ASSERT_TRUE(BindRecordVariableName(name.data(), true));
    // The bound form has length 5, code 3 and the address in bytes 2 to 5. The old characters move
    // behind it, from byte 6, and can still be shown.
    EXPECT_EQ(name[0], 5);
    EXPECT_EQ(name[1], 3);
    uint32_t address = 0;
    std::memcpy(&address, name.data() + 2, 4);
    EXPECT_EQ(address, Interprocess("B"));
    EXPECT_EQ(name[6], 'B');
    auto unknown = P("Nope");
    EXPECT_FALSE(BindRecordVariableName(unknown.data(), true));
    EXPECT_EQ(unknown, P("Nope"));
    // The value layer's binding and display names go through the runtime.
    lang::VariableRef source, target;
    // Two bytes are the whole Pascal string: length 1 and the letter A.
    std::memcpy(source.name, P("A").data(), 2);
    lang::BindVariableToken(source, target, true);
    uint8_t code = 0;
    uint32_t number = 0;
    ASSERT_TRUE(lang::IsBoundForm(target.name, &code, &number));
    EXPECT_EQ(number, Interprocess("A"));
    uint8_t shown[81] = {};
    // The way back: from the bound address to the name to show.
    lang::GetVariableDisplayName(target.name, shown);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(shown + 1), shown[0]), "A");
    // Form objects: kind 11 and unknown names keep their names.
    auto first = P("A"), eleventh = P("AB"), missing = P("Z");
    // The objects hold pointers to the names, so binding changes the arrays themselves. The answer
    // counts the names bound, here only the first.
    FormVariableObject objects[] = {{first.data(), true, 1}, {eleventh.data(), true, 11}, {missing.data(), true, 1}};
    EXPECT_EQ(BindFormObjectVariables(objects), 1);
    EXPECT_EQ(first[0], 5);
    EXPECT_EQ(eleventh, P("AB"));
    EXPECT_EQ(missing, P("Z"));
    Select(kSelUnload);
    auto later = P("B");
    EXPECT_FALSE(BindRecordVariableName(later.data(), true));
}

TEST_F(RuntimeTest, PointerRoutinesDesignateVariablesByAddress) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    lang::LangValue pa = lang::UndefinedValue(), pa2 = lang::UndefinedValue(), pb = lang::UndefinedValue();
    MakePointer(0x0102, Interprocess("A"), &pa);
    MakePointer(0x0102, Interprocess("A"), &pa2);
    MakePointer(0x0102, Interprocess("B"), &pb);
    // Two pointers made separately to one variable are equal: what they designate is compared, not
    // their handles. The answer is 0 for equal and 1 for different, with no order.
    EXPECT_EQ(ComparePointers(&pa, &pa2), 0);
    EXPECT_EQ(ComparePointers(&pa, &pb), 1);
    lang::LangValue nil = lang::UndefinedValue();
    // A nil pointer is a value of pointer kind whose handle is 0. It equals another nil and
    // nothing else.
    nil.SetKind(lang::kKindPointer);
    EXPECT_EQ(ComparePointers(&nil, &nil), 0);
    EXPECT_EQ(ComparePointers(&nil, &pa), 1);
    lang::LangValue copy = lang::UndefinedValue();
    CopyPointer(&pb, &copy);
    EXPECT_EQ(ComparePointers(&copy, &pb), 0);
    // Copying nil over a filled pointer leaves handle 0, so copy needs no clearing at the end.
    CopyPointer(&nil, &copy);
    EXPECT_EQ(copy.HandleAt(2), 0u);
    // Clearing through a pointer zeroes a longint and counts the change.
    lang::LangValue five = lang::test_values::Longint(5);
    StoreCompiledValue(Interprocess("A"), &five, 1, nullptr, nullptr);
    uint32_t before = 0, after = 0;
    GetCompiledVariable(2, P("A").data(), 0, nullptr, nullptr, &before);
    // Takes the pointer's record, not the value holding it, hence the step through the handle.
    ClearVariableByPointer(mac::HandleData(pa.HandleAt(2)));
    lang::LangValue read = lang::UndefinedValue();
    GetCompiledVariable(2, P("A").data(), 0, &read, nullptr, &after);
    EXPECT_EQ(read.I32(2), 0);
    EXPECT_EQ(after, before + 1);
    for (lang::LangValue* v : {&pa, &pa2, &pb}) ClearRoutineValue(v);
    Select(kSelUnload);
}

// Follows three users of the dispatcher hook: the stack check, a frame's clean-up and clean-up
// with damaged descriptors. The frame is laid out by hand inside the process block.
TEST_F(RuntimeTest, CommandsForCompiledCodeGoThroughTheDispatcher) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    static std::vector<std::pair<int16_t, int32_t>> calls;
    calls.clear();
    RoutineHooks hooks;
    // Notes each command with its first argument. The count is tested first, as a command may come
    // without arguments.
    hooks.dispatchCommand = [](int16_t command, lang::LangValue* const* arguments, int16_t count, lang::LangValue*) {
        calls.push_back({command, count > 0 ? arguments[0]->I32(2) : 0});
        if (command == -89) lang::SetPendingRuntimeError(5);  // the clean-up restores the pending error
    };
    // So little free stack that the check has to act.
    hooks.freeStack = [] { return int32_t(100); };
    SetRoutineHooks(hooks);
    // The stack check runs 2061 with -10000 and leaves the method.
    EXPECT_TRUE(CheckStack(0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2061);
    EXPECT_EQ(calls[0].second, -10000);
    EXPECT_EQ(LoadU32(AreaBytes(ProcessBlockOf(0), kProcessBlockFieldsSize) + kPbStackThreshold), kStackThreshold);
    // A frame's clean-up: handles freed, defined values cleared by 89.
    const CompiledAddress frame = ProcessBlockOf(0) + 100;
    const Handle local = mac::NewHandle(4);
    // Offsets in a descriptor count from the frame: the handle is at 0, the values are at 8 and
    // 20.
    StoreU32(AreaBytes(frame, 4), uint32_t(local));
    AreaBytes(frame + 8, 1)[0] = lang::kKindLongint;
    // An undefined value needs no clearing, which is why only one call is expected below.
    AreaBytes(frame + 20, 1)[0] = lang::kKindUndefined;
    // Layout: a 16-bit count of handles, their 32-bit offsets, a 16-bit count of values, their
    // offsets. With one handle and two values that is 2 + 4 + 2 + 8 = 16 bytes.
    Bytes descriptor(2 + 4 + 2 + 8);
    StoreU16(descriptor.data(), 1);
    StoreU32(descriptor.data() + 2, 0);
    StoreU16(descriptor.data() + 6, 2);
    StoreU32(descriptor.data() + 8, 8);
    StoreU32(descriptor.data() + 12, 20);
    calls.clear();
    const int32_t handles = mac::LiveHandleCount();
    CleanUpFrame(frame, descriptor);
    EXPECT_EQ(mac::LiveHandleCount(), handles - 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, -89);
    // The hook set error 5 during the clearing. Nothing was pending before the clean-up, so
    // nothing may be pending after it.
    EXPECT_EQ(lang::PendingRuntimeError(), 0);
    // A descriptor cut short stops without reading past it.
    CleanUpFrame(frame, std::span<const uint8_t>(descriptor).first(5));
    // Cut inside the value offsets: the slots read are cleared and the
    // pending error is put back; a slot outside every area and a null
    // handle are skipped.
    AreaBytes(frame + 8, 1)[0] = lang::kKindLongint;
    // Moves the handle's offset far outside every area. The first 14 bytes still hold the value
    // offset 8 whole, but only half of the 20.
    StoreU32(descriptor.data() + 2, 0x7FFFFFF0u);
    // An error already pending must survive the clean-up, although the hook sets another
    // meanwhile.
    lang::SetPendingRuntimeError(7);
    calls.clear();
    CleanUpFrame(frame, std::span<const uint8_t>(descriptor).first(14));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(lang::PendingRuntimeError(), 7);
    lang::ClearPendingRuntimeError();
    // No handles and one value, whose slot lies outside every area: it must be skipped with no
    // command run.
    Bytes outside(2 + 2 + 4);
    StoreU16(outside.data(), 0);
    StoreU16(outside.data() + 2, 1);
    StoreU32(outside.data() + 4, 0x7FFFFFF0u);
    calls.clear();
    CleanUpFrame(frame, outside);
    EXPECT_TRUE(calls.empty());
    Select(kSelUnload);
}

// A failed check leaves two traces: the pending error and the abort flag in the process block,
// which makes compiled code stop.
TEST_F(RuntimeTest, ChecksAbortWithTheirErrors) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    struct Case {
        void (*check)();
        int16_t code;
    };
    for (const Case& c :
         {Case{[] { CheckArrayIndex(3, 2, 16); }, kErrIndexRange},
          Case{[] { CheckArrayIndex(0, 2, lang::kKindUndefined); }, kErrIndexRange},
          Case{[] { CheckUnsigned(3, 2); }, kErrCheckFailed}, Case{[] { CheckUnsigned(0, 0); }, kErrCheckFailed}}) {
        // Both traces are cleared on each pass, so every check has to set them itself.
        lang::ClearPendingRuntimeError();
        AreaBytes(ProcessBlockOf(0) + kPbAbortFlag, 1)[0] = 0;
        c.check();
        EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(int16_t(kCompiledErrorBase - c.code)));
        EXPECT_EQ(AreaBytes(ProcessBlockOf(0) + kPbAbortFlag, 1)[0], 1);
    }
    lang::ClearPendingRuntimeError();
    // The upper bound is included for an index: 2 of 2 passes and 3 of 2 fails. CheckUnsigned lets
    // 1 against 2 pass but refuses 0 against 0, so being equal is not enough there.
    CheckArrayIndex(2, 2, 16);
    CheckUnsigned(1, 2);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);
    Select(kSelUnload);
}

// Element access converts between the element's kind and the caller's value, where a plain store
// would refuse. The index entries point to their values, which must outlive the call.
TEST_F(RuntimeTest, ElementsAreReadAndWrittenWithConversions) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    const CompiledAddress l = Interprocess("L");
    lang::LangValue array = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(2, P("L").data(), 0, &array, nullptr, nullptr));
    ASSERT_TRUE(lang::MaterializeDeclaredArray(array));
    // A declared array has to be created before it can be resized; it gets three long elements
    // here.
    ASSERT_TRUE(lang::ResizeArrayValue(array, lang::kKindLongint, 3, true, 0, false));
    StoreCompiledValue(l, &array, 1, nullptr, nullptr);
    const lang::LangValue two = lang::test_values::Longint(2);
    const IndexEntry atTwo[] = {{&two}};
    lang::LangValue real = lang::test_values::Real(6.5);
    AccessArrayElement(1, &real, l, atTwo);  // rounded into the long element
    // On reading, the kind already in the receiver chooses the conversion: the long 7 comes back
    // as the real 7.0.
    lang::LangValue out = lang::test_values::Real(0);
    AccessArrayElement(kReadElement, &out, l, atTwo);
    EXPECT_EQ(out.Real(2), 7.0);
    lang::LangValue any = lang::UndefinedValue();
    // Kind 12 asks for no conversion: the receiver takes the element's own kind.
    any.SetKind(12);
    AccessArrayElement(kReadElement, &any, l, atTwo);
    EXPECT_EQ(any.Kind(), lang::kKindLongint);
    EXPECT_EQ(any.I32(2), 7);
    // A text does not fit a long element.
    lang::LangValue text = lang::test_values::Text("x");
    AccessArrayElement(1, &text, l, atTwo);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);  // a negative code is only shown
    // The refused text was not taken over, so its memory still belongs to the test.
    lang::ClearValue(text);
    // Outside the elements nothing is copied (unchecked code reports nothing).
    const lang::LangValue nine = lang::test_values::Longint(9);
    const IndexEntry atNine[] = {{&nine}};
    // The -1 would be lost if reading element 9 of 3 wrote anything to the receiver.
    lang::LangValue keep = lang::test_values::Longint(-1);
    AccessArrayElement(kReadElement, &keep, l, atNine);
    EXPECT_EQ(keep.I32(2), -1);
    // Through a pointer to the array.
    lang::LangValue pointer = lang::UndefinedValue();
    MakePointer(0x0102, l, &pointer);
    StoreCompiledValue(Interprocess("PTR"), &pointer, 1, nullptr, nullptr);
    // Entries are worked through in order: first follow the pointer in PTR to L, then take element
    // 2.
    const IndexEntry viaPointer[] = {kDereference, {&two}};
    lang::LangValue viaOut = lang::test_values::Longint(0);
    AccessArrayElement(kReadElement, &viaOut, Interprocess("PTR"), viaPointer);
    EXPECT_EQ(viaOut.I32(2), 7);
    // A whole variable without an index.
    AccessArrayElement(1, &real, Interprocess("A"), {});
    lang::LangValue a = lang::UndefinedValue();
    GetCompiledVariable(2, P("A").data(), 0, &a, nullptr, nullptr);
    // With no index the variable itself is the target, and the conversion still applies: 6.5
    // becomes 7.
    EXPECT_EQ(a.I32(2), 7);
    Select(kSelUnload);
}

// A pointer may designate a table field instead of a variable. Following it then goes to the
// fieldValue hook, which gets the field and table numbers and reads or writes the value.
TEST_F(RuntimeTest, AFieldPointerIsReadAndWrittenThroughTheFieldCommands) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    static struct Seen {
        int32_t calls = 0;
        bool write = false;
        uint16_t field = 0, table = 0;
        uint8_t kindOnEntry = 0;
        int32_t written = 0;
    } seen;
    // The static record outlives a run, so it is reset for repeated runs.
    seen = Seen{};
    RoutineHooks hooks;
    hooks.fieldValue = [](bool write, const lang::LangValue& node, lang::LangValue& value) {
        ++seen.calls;
        seen.write = write;
        seen.field = node.U16(2);
        seen.table = node.U16(4);
        seen.kindOnEntry = value.Kind();
        if (write)
            seen.written = value.I32(2);
        else
            value = lang::test_values::Longint(42);
        return true;
    };
    SetRoutineHooks(hooks);
    lang::LangValue field = lang::UndefinedValue();
    field.SetKind(lang::kKindPointer);
    const Handle record = mac::NewHandleClear(lang::kPointerRecordSize);
    // The record was cleared, so setting the low byte alone gives the 16-bit field number 4; the
    // table number at byte 4 works the same way.
    mac::HandleData(record)[2] = 4;  // field 4
    mac::HandleData(record)[4] = 2;  // of table 2
    field.SetHandleAt(2, record);
    StoreCompiledValue(Interprocess("PTR"), &field, 1, nullptr, nullptr);
    const IndexEntry deref[] = {kDereference};
    lang::LangValue out = lang::test_values::Real(1.5);
    AccessArrayElement(kReadElement, &out, Interprocess("PTR"), deref);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.write);
    EXPECT_EQ(seen.field, 4);
    EXPECT_EQ(seen.table, 2);
    EXPECT_EQ(seen.kindOnEntry, lang::kKindUndefined);  // the value is cleared first
    // The receiver was a real and is now a longint: it keeps what the hook gave, with no
    // conversion back.
    EXPECT_EQ(out.I32(2), 42);
    lang::LangValue in = lang::test_values::Longint(-7);
    AccessArrayElement(1, &in, Interprocess("PTR"), deref);
    EXPECT_TRUE(seen.write);
    EXPECT_EQ(seen.written, -7);
    // An index after a field is no element: nothing reaches the field.
    const lang::LangValue two = lang::test_values::Longint(2);
    const IndexEntry indexed[] = {kDereference, {&two}};
    AccessArrayElement(kReadElement, &out, Interprocess("PTR"), indexed);
    EXPECT_EQ(seen.calls, 2);
    Select(kSelUnload);
}

// A command needs a description of its argument, not the value. A pointer to a variable becomes a
// kind 9 descriptor with the bound address and the index; a pointer to a field becomes a reference
// with field and table.
TEST_F(RuntimeTest, DereferencedPointersBecomeCommandArguments) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    lang::LangValue pointer = lang::UndefinedValue();
    MakePointer(0x0102, Interprocess("L"), &pointer);
    const lang::LangValue two = lang::test_values::Longint(2);
    const IndexEntry atTwo[] = {{&two}};
    lang::LangValue d = lang::UndefinedValue();
    DereferenceForCommand(0, &d, &pointer, atTwo);
    EXPECT_EQ(d.Kind(), 9);
    EXPECT_EQ(d.bytes[1], 1);
    uint8_t code = 0;
    uint32_t address = 0;
    ASSERT_TRUE(lang::IsBoundForm(d.bytes + 2, &code, &address));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(address, Interprocess("L"));
    // The element index is kept at byte 34, apart from the address, which stays that of the whole
    // array.
    EXPECT_EQ(d.I32(34), 2);
    EXPECT_EQ(d.bytes[38], lang::kScopeProcess);
    // A field pointer gives a field reference.
    lang::LangValue field = lang::UndefinedValue();
    field.SetKind(lang::kKindPointer);
    const Handle record = mac::NewHandleClear(lang::kPointerRecordSize);
    mac::HandleData(record)[2] = 4;  // field 4
    mac::HandleData(record)[4] = 2;  // of table 2
    field.SetHandleAt(2, record);
    DereferenceForCommand(0, &d, &field, {});
    EXPECT_EQ(d.Kind(), lang::kKindReference);
    EXPECT_EQ(d.U16(2), 4);
    EXPECT_EQ(d.U16(4), 2);
    // A nil pointer in unchecked code leaves the descriptor alone.
    lang::LangValue nil = lang::UndefinedValue();
    nil.SetKind(lang::kKindPointer);
    // Still holds the field reference from above, so any write to d would show.
    lang::LangValue untouched = d;
    DereferenceForCommand(0, &d, &nil, {});
    EXPECT_EQ(std::memcmp(d.bytes, untouched.bytes, 42), 0);
    ClearRoutineValue(&pointer);
    ClearRoutineValue(&field);
    Select(kSelUnload);
}

TEST_F(RuntimeTest, ADereferencedTwoDimensionalElementKeepsItsRow) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    // L becomes a two-dimensional array of three rows of long integers.
    uint8_t* head = AreaBytes(Interprocess("L"), lang::kValueHeadSize);
    ASSERT_NE(head, nullptr);
    // The head is changed by hand below. Its old bytes are needed to return the variable to a
    // state the runtime made itself.
    uint8_t saved[lang::kValueHeadSize];
    std::memcpy(saved, head, sizeof saved);
    // One head more than there are rows: row r is at index r, and index 0 comes before the first
    // row.
    const Handle rows = mac::NewHandleClear(4 * lang::kValueHeadSize);
    for (int r = 0; r < 4; ++r) mac::HandleData(rows)[r * lang::kValueHeadSize] = lang::kKindLongintArray;
    head[0] = lang::kKindArray2D;
    const int32_t three = 3;
    std::memcpy(head + lang::kOffArrayCount, &three, 4);
    std::memcpy(head + lang::kOffArrayBlock, &rows, 4);
    lang::LangValue pointer = lang::UndefinedValue();
    MakePointer(0x0102, Interprocess("L"), &pointer);
    const lang::LangValue one = lang::test_values::Longint(1), two = lang::test_values::Longint(2);
    const IndexEntry rowThenElement[] = {{&one}, {&two}};
    lang::LangValue d = lang::UndefinedValue();
    DereferenceForCommand(0, &d, &pointer, rowThenElement);
    EXPECT_EQ(d.Kind(), 9);
    // The row takes the place of the ordinary index; the element goes to a second field, which
    // counts only when the mark is set.
    EXPECT_EQ(d.I32(lang::kOffPtrElement), 1);
    EXPECT_EQ(d.bytes[lang::kOffRowElementMark], lang::kRowElementMark);
    EXPECT_EQ(d.I32(lang::kOffRowElement), 2);
    // The command bodies' reference reads both indexes.
    lang::VariableRef ref;
    lang::MakeVariableRef(std::span<const uint8_t, lang::kPointerRecordSize>(d.bytes, lang::kPointerRecordSize), ref);
    EXPECT_EQ(ref.index, 1);
    EXPECT_EQ(ref.secondIndex, 2);
    // A one-dimensional element carries no row.
    std::memcpy(head, saved, sizeof saved);
    // The descriptor d still carries the mark from the call above, so a single index must remove
    // it, not merely leave it unset.
    DereferenceForCommand(0, &d, &pointer, std::span<const IndexEntry>(rowThenElement, 1));
    EXPECT_NE(d.bytes[lang::kOffRowElementMark], lang::kRowElementMark);
    // Freed only after the saved head is back, so the variable no longer refers to this block when
    // the unload clears it.
    mac::DisposeHandle(rows);
    ClearRoutineValue(&pointer);
    Select(kSelUnload);
}

// A plugin gets pointers to bare payloads, without the kind in front. After the call a parameter
// may be copied to a receiver variable, converted to that variable's type.
TEST_F(RuntimeTest, PluginCallsPassPayloadsAndCopyBackIntoReceivers) {
    Build();
    ASSERT_EQ(Select(kSelLoad), 0);
    ASSERT_EQ(Select(kSelNewProcess), 0);
    lang::LangValue five = lang::test_values::Longint(5);
    StoreCompiledValue(Interprocess("A"), &five, 1, nullptr, nullptr);
    static struct Seen {
        int16_t plugin = 0, command = 0;
        size_t count = 0;
        std::string text;
    } seen;
    seen = Seen{};
    RoutineHooks hooks;
    hooks.pluginCommand = [](int16_t plugin, int16_t command, int32_t, std::span<void* const> parameters,
                             void* result) {
        seen.plugin = plugin;
        seen.command = command;
        seen.count = parameters.size();
        // Written through the parameter's pointer, to be found again in the receiver.
        int32_t changed = 99;
        std::memcpy(parameters[0], &changed, 4);  // a longint's payload
        const uint8_t* pascal = static_cast<const uint8_t*>(parameters[1]);
        seen.text.assign(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
        const int32_t yes = 1;
        std::memcpy(result, &yes, 4);
    };
    SetRoutineHooks(hooks);
    lang::LangValue text = lang::UndefinedValue();
    lang::SetValueToString(text, 10, P("hi").data());
    StoreCompiledValue(Interprocess("B"), &text, 1, nullptr, nullptr);
    uint8_t target[10] = {0, 0, 0, 0, 5, 2, 3, 0, 12, 0};
    // A gives the first parameter and P, at block + 40, receives it afterwards. B has receiver 0,
    // so nothing is copied back for it.
    const PluginParameter parameters[] = {{Interprocess("A"), ProcessBlockOf(0) + 40, 0}, {Interprocess("B"), 0, 0}};
    lang::LangValue result = lang::UndefinedValue();
    // The kind is set before the call, so the four bytes the plugin writes are taken as a boolean.
    result.SetKind(lang::kKindBoolean);
    CallPluginFromCompiled(target, &result, parameters);
    EXPECT_EQ(seen.plugin, 3);
    EXPECT_EQ(seen.command, 12);
    EXPECT_EQ(seen.count, 2u);
    EXPECT_EQ(seen.text, "hi");
    EXPECT_EQ(result.U16(2), 1);
    lang::LangValue p = lang::UndefinedValue();
    ASSERT_TRUE(GetCompiledVariable(1, P("P").data(), ProcessBlockOf(0), &p, nullptr, nullptr));
    EXPECT_EQ(p.Kind(), lang::kKindReal);
    // The plugin's longint 99 arrives as the real 99.0, because P is declared real.
    EXPECT_EQ(p.Real(2), 99.0);
    Select(kSelUnload);
}

}  // namespace
