// The engine block's layout, the binding's life and its one request path,
// and the split of variable names into scope and bare name.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/PascalStrings.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

// The block is packed more tightly than natural alignment would give: the name's 256 bytes run
// from 10 to 266, and the four-byte handle follows there although 266 is not a multiple of 4. A
// new, resized or reordered field shifts everything after it and breaks these numbers.
TEST(EngineBlockLayout, FieldsSitAtThePluginOffsets) {
    // The measured position goes in offset, the required one in want.
    struct Expected {
        size_t offset;
        size_t want;
    };
    const Expected cases[] = {
        {offsetof(EngineBlock, name), 10},         {offsetof(EngineBlock, handle), 266},
        {offsetof(EngineBlock, error), 270},       {offsetof(EngineBlock, param1), 272},
        {offsetof(EngineBlock, param2), 276},      {offsetof(EngineBlock, param3), 280},
        {offsetof(EngineBlock, param4), 284},      {offsetof(EngineBlock, realValue), 288},
        {offsetof(EngineBlock, longValue), 304},   {offsetof(EngineBlock, shortValue), 308},
        {offsetof(EngineBlock, stringValue), 310}, {offsetof(EngineBlock, valueLength), 392},
        {offsetof(EngineBlock, valueHandle), 394},
    };
    for (const Expected& c : cases) EXPECT_EQ(c.offset, c.want);
    EXPECT_EQ(sizeof(EngineBlock), 400u);
    EXPECT_EQ(sizeof(EngineFrame), 452u);
}

// The frame is declared without an initialiser, so the zeros must come from the type itself.
// Reading it byte by byte covers the gaps between fields too, and a failure prints the first byte
// that isn't zero.
TEST(EngineBlockLayout, AFrameStartsZeroed) {
    EngineFrame frame;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&frame);
    for (size_t i = 0; i < sizeof frame; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// Numbers lie low byte first: 0x11223344 puts 0x44 at 266 and 0x11 at 269. The last check rebuilds
// 911 from two bytes, 143 + 3 * 256.
TEST(EngineBlockLayout, FieldsWriteTheirBytesInPlace) {
    EngineFrame frame;
    frame.block.handle = 0x11223344;
    frame.block.valueHandle = 0x55667788;
    frame.block.param4 = 911;
    const uint8_t* b = frame.block.Bytes();
    EXPECT_EQ(b[266], 0x44);
    EXPECT_EQ(b[269], 0x11);
    EXPECT_EQ(b[394], 0x88);
    EXPECT_EQ(b[397], 0x55);
    EXPECT_EQ(b[284] | (b[285] << 8), 911);
}

// The scope is what the caller passes in, the result is the scope handed back, and bare is the
// name expected in the output.
struct ParseCase {
    std::vector<uint8_t> name;
    int16_t scope;
    std::string bare;
    int16_t result;
};

// Builds a length-prefixed string in a full 256-byte buffer, whatever its length, with zeros after
// the text. The length must fit its one byte, so 255 characters is the limit.
std::vector<uint8_t> PascalOf(std::initializer_list<uint8_t> chars) {
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(chars.size());
    size_t i = 1;
    for (uint8_t c : chars) p[i++] = c;
    return p;
}

// With scope 10 the prefix decides: "<>" or character 215 gives 2, "$" gives 0, and no prefix
// gives 1, with the prefix removed from the name. A lone "<" is no prefix and stays in the name.
// Other scopes come back unchanged with the name whole, so "$x" with scope 0 keeps its "$".
TEST(ParseVariableName, ReadsTheScopePrefixOnlyForScopeTen) {
    const ParseCase cases[] = {
        {PascalOf({'<', '>', 'x'}), 10, "x", 2},
        {PascalOf({215, 'x'}), 10, "x", 2},
        {PascalOf({'$', 'x'}), 10, "x", 0},
        {PascalOf({'<'}), 10, "<", 1},
        {PascalOf({}), 10, "", 1},
        {PascalOf({'v', 'a', 'r'}), 10, "var", 1},
        {PascalOf({'$', 'x'}), 0, "$x", 0},
        {PascalOf({'<', '>', 'x'}), 1, "<>x", 1},
    };
    for (const ParseCase& c : cases) {
        uint8_t out[256] = {};
        int16_t scope = ParseVariableName(out, c.name.data(), c.scope);
        EXPECT_EQ(scope, c.result) << c.bare;
        EXPECT_EQ(test_support::PascalText(out), c.bare);
    }
}

// Output and input are the same buffer here: "ab" moves from bytes 3 and 4 down to 1 and 2 while
// the length drops from 4 to 2. The copy must cope with that overlap.
TEST(ParseVariableName, MayWriteOverItsInput) {
    std::vector<uint8_t> name = PascalOf({'<', '>', 'a', 'b'});
    EXPECT_EQ(ParseVariableName(name.data(), name.data(), 10), 2);
    EXPECT_EQ(test_support::PascalText(name.data()), "ab");
}

// The callback is a plain function with no context argument, so its log has to be reachable
// globally. It outlives a test, which is why the test that reads it clears it first.
std::vector<int16_t>& SentRequests() {
    static std::vector<int16_t> sent;
    return sent;
}

// Answers every request with error 0 and leaves the other fields as they came, so binding can
// proceed without a real engine.
void RecordOnly(int16_t request, EngineBlock* block) {
    SentRequests().push_back(request);
    block->error = 0;
}

TEST(EngineBinding, BindsOnceAndUnbindsOnce) {
    // The binding is global to the process, so this test starts by checking that none is left
    // over, and ends unbound for the tests that follow.
    SentRequests().clear();
    EXPECT_FALSE(IsEngineLayerBound());
    BindEngineLayer(&RecordOnly, 1033);
    ASSERT_TRUE(IsEngineLayerBound());
    EXPECT_EQ(GetEngineCallback(), &RecordOnly);
    ASSERT_NE(GetLayerEngine(), nullptr);
    EXPECT_NE(GetLayerMemoryMgr(), nullptr);
    // The engine object reads the engine's state when it is made.
    ASSERT_FALSE(SentRequests().empty());
    EXPECT_EQ(SentRequests().front(), -56);
    UnbindEngineLayer();
    EXPECT_FALSE(IsEngineLayerBound());
    EXPECT_EQ(GetLayerEngine(), nullptr);
    EXPECT_EQ(GetEngineCallback(), nullptr);
    // With nothing bound, a further unbinding changes nothing.
    UnbindEngineLayer();
    EXPECT_FALSE(IsEngineLayerBound());
}

// Depends on no engine being bound at this point. The refusal is reported in the block's error
// field, which starts at zero in a new frame.
TEST(EngineBinding, ARequestWithoutAnEngineIsRefused) {
    EngineFrame frame;
    SendEngineRequest(-91, frame.block);
    EXPECT_EQ(frame.block.error, kRequestRefused);
}

TEST(EngineBinding, VirtualMarkerIs911OrZero) {
    EXPECT_EQ(VirtualMarker(true), 911);
    EXPECT_EQ(VirtualMarker(false), 0);
}

}  // namespace

namespace {

std::vector<std::string>& AlertTexts() {
    static std::vector<std::string> texts;
    return texts;
}

// The error is cleared before the filter, so the other requests sent while binding succeed as
// well. The text arrives as a 32-bit id in param1, not as a pointer, and has to be turned back
// into one; an id that yields null is logged as a marker, so the comparison fails instead of the
// read crashing.
void RecordAlerts(int16_t request, EngineBlock* block) {
    block->error = 0;
    if (request != -249) return;
    const uint8_t* text = mac::PointerFromId<uint8_t>(uint32_t(block->param1));
    AlertTexts().push_back(text ? test_support::PascalText(text) : "<unknown id>");
}

TEST(EngineBinding, FillsTheToolboxRequestsItsEngineLeftEmpty) {
    AlertTexts().clear();
    // The copy taken before binding is the yardstick: the alert entry must be empty at first,
    // filled while bound and empty again afterwards, and the yield entry must end as it began.
    EngineCallbacks before = GetEngineCallbacks();
    ASSERT_EQ(before.alert, nullptr);
    BindEngineLayer(&RecordAlerts, 1033);
    EXPECT_NE(GetEngineCallbacks().alert, nullptr);
    // The call passes through the entry that binding filled and reaches RecordAlerts as request
    // -249 before it returns, so the text can be checked at once.
    EngineAlert(VStr<20>("Disk full"));
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Disk full"});
    UnbindEngineLayer();
    EXPECT_EQ(GetEngineCallbacks().alert, nullptr);
    EXPECT_EQ(GetEngineCallbacks().yield, before.yield);
}

}  // namespace

namespace {

std::string& StepLog() {
    static std::string log;
    return log;
}

// Each step appends one letter, capitals for starting and small letters for ending, so a single
// string shows both which steps ran and in what order. The ending order is not the starting order
// reversed: "T" starts last, yet "t" also ends last, and "o" has no starting partner.
TEST(EngineBinding, RunsTheInitialisersInOrderAndTheTerminatorsAtUnbinding) {
    StepLog().clear();
    ToolboxInitialisers t;
    t.initLooks = [] { StepLog() += "L"; };
    t.initSharedDrawingObjects = [] { StepLog() += "D"; };
    t.installMainWindowProc = [] { StepLog() += "W"; };
    t.initRichEdit = [] { StepLog() += "R"; };
    t.initMedia = [] { StepLog() += "M"; };
    t.initSharedTextEditor = [] { StepLog() += "T"; };
    t.exitMedia = [] { StepLog() += "m"; };
    t.disposeOffscreenWorld = [] { StepLog() += "o"; };
    t.releaseRichEdit = [] { StepLog() += "r"; };
    t.restoreMainWindowProc = [] { StepLog() += "w"; };
    t.disposeSharedDrawingObjects = [] { StepLog() += "d"; };
    t.disposeLooks = [] { StepLog() += "l"; };
    t.disposeSharedTextEditor = [] { StepLog() += "t"; };
    // The table must be set before binding, since binding is what runs the starting steps.
    SetToolboxInitialisers(t);
    BindEngineLayer(&RecordOnly, 1033);
    EXPECT_EQ(StepLog(), "LDWRMT");
    UnbindEngineLayer();
    EXPECT_EQ(StepLog(), "LDWRMTmorwdlt");
    // The log stays the same after a second unbinding, so no ending step runs twice.
    UnbindEngineLayer();
    EXPECT_EQ(StepLog(), "LDWRMTmorwdlt");
    // The table is global too; emptying it keeps later bindings from running these steps.
    SetToolboxInitialisers(ToolboxInitialisers());
}

}  // namespace
