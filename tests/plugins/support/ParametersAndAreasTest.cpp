// Command parameters and results read and written in place, pictures in
// their engine form, and the area calls' events and replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/support/PluginMainForTests.h"

namespace plugin_parameter_tests {

using fake_engine::FakeEngine;
using q7plugin::AreaEventRecord;
using q7plugin::EngineBlock;

// Both the fake engine and the library's modes live on between tests, so the fixture sets them to
// a known start before each one and checks for addresses still registered after it.
class PluginParameters : public ::testing::Test {
protected:
    // Reset comes first because it gives the engine a new callback id, which Initialise then hands
    // to the library. The log is cleared last, so that the requests of the start-up itself don't
    // count in a test.
    void SetUp() override {
        FakeEngine::Get().Reset();
        FakeEngine::Get().Initialise();
        FakeEngine::Get().ClearLog();
        // A test may leave other modes behind, as the last one here does with PA_UseMacCharacters,
        // so the character set and string form are chosen anew each time.
        PA_UseAnsiCharacters();
        PA_UseCStrings();
        PA_ReturnNullTerminatedText(0);
    }
    // The check has to stand here: the Reset of the next SetUp forgets the addresses, and with
    // them one left registered.
    void TearDown() override { EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u); }
};

// The four bytes are copied out and not read through a cast, since a handle may lie at an odd or
// unaligned place, such as two bytes into a text parameter.
uint32_t HandleAt(const uint8_t* at) {
    uint32_t h = 0;
    std::memcpy(&h, at, 4);
    return h;
}

// Each result overwrites the one before it in the same 256 bytes, so each is checked before the
// next is returned.
TEST_F(PluginParameters, ResultsGoIntoTheirStorage) {
    plugin_tests::CommandCall call;
    PA_ReturnShort(call.Params(), -2);
    // The short fills four bytes with its sign carried up: -2 reads back as 0xFFFFFFFE, not as
    // 0x0000FFFE.
    EXPECT_EQ(HandleAt(call.result), 0xFFFFFFFEu);
    PA_ReturnDouble(call.Params(), 1.25);
    double d = 0;
    std::memcpy(&d, call.result, 8);
    EXPECT_EQ(d, 1.25);
    PA_ReturnString(call.Params(), "abc");
    // A string result is a length byte followed by its characters, here 3 and then abc.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(call.result + 1), call.result[0]), "abc");
    PA_ReturnDate(call.Params(), 3, 4, 2026);
    int16_t date[3];
    std::memcpy(date, call.result, 6);
    EXPECT_EQ(date[2], 2026);
    // A long string is cut to the 255 characters the storage holds.
    PA_ReturnString(call.Params(), std::string(300, 'y').c_str());
    // The length byte and 255 characters fill the 256 bytes exactly; a longer copy would run on
    // into the members after the storage.
    EXPECT_EQ(call.result[0], 255);
}

TEST_F(PluginParameters, ParametersAreReadAndWrittenInPlace) {
    plugin_tests::CommandCall call;
    // Day, month and year, two bytes each.
    int16_t date[3] = {1, 2, 1999};
    uint8_t text[6] = {};
    // The engine's form: a length of 3, then the characters. 0x8E is the e acute of the Mac set,
    // which is 0xE9 in the ANSI set.
    uint8_t string[256] = {3, 'a', 'b', 0x8E};
    // Parameters are numbered from 1, so slot 0 is parameter 1.
    call.slots[0] = date;
    call.slots[1] = string;
    call.slots[2] = text;
    int16_t year = 0, untouched = 77;
    // Null outputs are passed over, so a caller may ask for the year alone.
    PA_GetDateParameter(call.Params(), 1, nullptr, nullptr, &year);
    EXPECT_EQ(year, 1999);
    EXPECT_EQ(untouched, 77);
    char out[256];
    PA_GetStringParameter(call.Params(), 2, out);
    EXPECT_STREQ(out, "ab\xE9");
    PA_SetStringParameter(call.Params(), 2, "xyz\xE9");
    // The string grows in place from three characters to four, and its last one goes back from
    // 0xE9 to 0x8E.
    EXPECT_EQ(string[0], 4);
    EXPECT_EQ(string[4], 0x8E);
    PA_SetTextParameter(call.Params(), 3, "hello", 5);
    // The text's handle stands two bytes into its six-byte storage and holds the five characters
    // with no terminator.
    EXPECT_EQ(FakeEngine::Get().Bytes(HandleAt(text + 2)), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    PA_DisposeHandle(HandleAt(text + 2));
}

TEST_F(PluginParameters, BlobSettersFreeWhatTheyReplaceOnly) {
    plugin_tests::CommandCall call;
    uint32_t blob = FakeEngine::Get().NewHandle({1, 2, 3});
    // The slot points at the variable itself, so the setters below change blob.
    call.slots[0] = &blob;
    PA_SetBlobHandleParameter(call.Params(), 1, blob);  // the same handle: nothing freed
    EXPECT_TRUE(FakeEngine::Get().IsHandle(blob));
    uint8_t bytes[3] = {};
    // A null buffer asks for the size only; the second call, with room given, copies the bytes.
    EXPECT_EQ(PA_GetBlobParameter(call.Params(), 1, nullptr), 3);
    EXPECT_EQ(PA_GetBlobParameter(call.Params(), 1, bytes), 3);
    EXPECT_EQ(bytes[2], 3);
    // Kept aside, because the setter writes the new handle over blob.
    const uint32_t old = blob;
    // Null data makes the parameter empty whatever the length says: the 10 is not used to read
    // anything, the old handle is freed and 0 takes its place.
    PA_SetBlobParameter(call.Params(), 1, nullptr, 10);
    EXPECT_FALSE(FakeEngine::Get().IsHandle(old));
    EXPECT_EQ(blob, 0u);
    // An empty parameter reads 0 and sends nothing.
    FakeEngine::Get().ClearLog();
    EXPECT_EQ(PA_GetBlobParameter(call.Params(), 1, bytes), 0);
    EXPECT_TRUE(FakeEngine::Get().Log().empty());
}

TEST_F(PluginParameters, AVariableParameterFreesItsOldTextEvenWithoutClearing) {
    plugin_tests::CommandCall call;
    PA_Variable target{};
    PA_SetTextVariable(&target, "old", 3);
    // In a text variable the handle lies four bytes into the record.
    const uint32_t oldText = HandleAt(reinterpret_cast<uint8_t*>(&target) + 4);
    call.slots[0] = &target;
    PA_Variable given{};
    PA_SetTextVariable(&given, "new", 3);
    // The last argument asks for no clearing, yet the text that the new value replaces is freed,
    // as nothing else would hold its handle any more.
    PA_SetVariableParameter(call.Params(), 1, given, 0);
    EXPECT_FALSE(FakeEngine::Get().IsHandle(oldText));
    char out[4] = {};
    EXPECT_EQ(PA_GetTextVariable(target, out), 3);
    EXPECT_STREQ(out, "new");
    PA_ClearVariable(&target);
    EXPECT_EQ(target.kind, 5);
}

TEST_F(PluginParameters, APointerParameterInCompiledCodeOfAnotherKindIsNull) {
    plugin_tests::CommandCall call;
    PA_Variable value{};
    value.kind = 9;
    call.slots[0] = &value;
    // In interpreted mode the answer is the address of the parameter's own record, whatever its
    // kind.
    EXPECT_EQ(PA_GetPointerParameter(call.Params(), 1), reinterpret_cast<PA_PointerRecord*>(&value));
    FakeEngine::Get().SetCompiled(true);
    // In compiled mode the kind is looked at first, and a record of kind 9 gives null without
    // setting an error.
    EXPECT_EQ(PA_GetPointerParameter(call.Params(), 1), nullptr);
    EXPECT_EQ(PA_GetLastError(), 0);
}

TEST_F(PluginParameters, PicturesCarryTheirSixBytesOfInformation) {
    const std::vector<uint8_t> bytes(100, 7);
    plugin_tests::CommandCall call;
    PA_ReturnPicture(call.Params(), bytes.data(), 100, PA_PictureInfo{0x01020304, 0x0506});
    const uint32_t h = HandleAt(call.result);
    const std::vector<uint8_t> stored = FakeEngine::Get().Bytes(h);
    ASSERT_EQ(stored.size(), 106u);
    // The information follows the picture with its low bytes first: 0x01020304 is stored as 4, 3,
    // 2, 1 and 0x0506 as 6, 5.
    EXPECT_EQ((std::vector<uint8_t>(stored.end() - 6, stored.end())), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5}));
    // The result just written now serves as the parameter, which makes this a round trip.
    call.slots[0] = call.result;
    PA_PictureInfo info{};
    // The size answered leaves out the information: 106 - 6 = 100.
    EXPECT_EQ(PA_GetPictureParameter(call.Params(), 1, nullptr, &info), 100);
    EXPECT_EQ(info.first, 0x01020304u);
    // A handle of six bytes: no picture bytes, the information read.
    const uint32_t six = FakeEngine::Get().NewHandle({9, 0, 0, 0, 1, 0});
    std::memcpy(call.result, &six, 4);
    EXPECT_EQ(PA_GetPictureParameter(call.Params(), 1, nullptr, &info), 0);
    EXPECT_EQ(info.first, 9u);
    // A handle the plug-in made is grown in place.
    const PA_Handle mine = PA_NewHandle(10);
    PA_ReturnPictureHandle(call.Params(), mine, PA_PictureInfo{1, 2});
    EXPECT_EQ(HandleAt(call.result), mine);
    // 10 bytes and the 6 of information.
    EXPECT_EQ(FakeEngine::Get().Bytes(mine).size(), 16u);
    // A field number out of range: 0 and 4003.
    EXPECT_EQ(PA_GetPictureHandleField(1, 99, &info), 0u);
    EXPECT_EQ(PA_GetLastError(), 4003);
    EXPECT_EQ(PA_PictureEditor("t", bytes.data(), 100), 0);
    for (uint32_t made : {h, six, mine}) PA_DisposeHandle(made);
}

// ---- areas ------------------------------------------------------------------

struct AreaCall {
    // All zero but for the event code, so a reply that leaves a field alone shows as 0.
    AreaEventRecord event{};
    int16_t rect[4] = {10, 20, 110, 220};
    uint8_t name[32] = {5, 'G', 'r', 'a', 'p', 'h'};
    int32_t reference = 0;
    // The order the area functions rely on: event, rectangle, name, reference. The pointers lead
    // into this same object, so a copy of an AreaCall would still point at the first one.
    void* pointers[4] = {&event, rect, name, &reference};
    q7plugin::PluginBlock block{pointers, nullptr, nullptr};
    explicit AreaCall(int16_t code) { event.event = code; }
    PA_PluginParameters Params() { return &block; }
};

TEST_F(PluginParameters, CheckedAreaFunctionsRefuseOtherEvents) {
    AreaCall update(eAE_Update);
    // Values other than 0, to show that a refused call clears its outputs.
    int16_t x = 5, y = 5;
    PA_GetClick(update.Params(), &x, &y);
    EXPECT_EQ(PA_GetLastError(), 4005);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    AreaCall down(eAE_MouseDown);
    down.event.h = 30;
    down.event.v = 40;
    PA_GetClick(down.Params(), &x, &y);
    EXPECT_EQ(PA_GetLastError(), 0);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // The answers, each at its own event.
    struct Case {
        int16_t event;
        // A plain function pointer takes both the library's own functions and lambdas without
        // captures.
        void (*reply)(PA_PluginParameters);
        int32_t message;
        int16_t answer;
    };
    // Some replies go into the answer and others into the message. Refusing a selection sends 103,
    // while accepting it leaves both at 0.
    const Case cases[] = {
        {eAE_AllowDrop, [](PA_PluginParameters p) { PA_AllowDrop(p, true); }, 0, 0x4F4B},
        {eAE_AllowDrop, [](PA_PluginParameters p) { PA_AllowDrop(p, false); }, 0, 0x4E4F},
        {eAE_Select, [](PA_PluginParameters p) { PA_AcceptSelect(p, false); }, 103, 0},
        {eAE_Select, [](PA_PluginParameters p) { PA_AcceptSelect(p, true); }, 0, 0},
        {eAE_WebPublish, [](PA_PluginParameters p) { PA_PublishWebPicture(p, false); }, 0, 2},
        {eAE_Idle, PA_CallPluginAreaMethod, 301, 0},
        {eAE_Update, PA_DontTakeEvent, 112, 0},
    };
    for (const Case& c : cases) {
        AreaCall call(c.event);
        c.reply(call.Params());
        // The unary plus passes a copy of the value, so the macro binds no reference to the
        // record's field.
        EXPECT_EQ(+call.event.message, c.message) << c.event;
        EXPECT_EQ(+call.event.answer, c.answer) << c.event;
    }
    // The method call that is accepted at an idle event is refused at this one and leaves the
    // message alone.
    AreaCall up(eAE_MouseUp);
    PA_CallPluginAreaMethod(up.Params());
    EXPECT_EQ(PA_GetLastError(), 4005);
    EXPECT_EQ(+up.event.message, 0);
    // A null properties block at 600: answer 0, nothing read.
    AreaCall advanced(eAE_EditAdvancedProperties);
    PA_SetAdvancedProperties(advanced.Params(), 1, 2);
    EXPECT_EQ(+advanced.event.answer, 0);
}

TEST_F(PluginParameters, TheAreasNameRectAndReferenceTravelWithTheCall) {
    AreaCall call(eAE_Init);
    char name[32];
    PA_GetAreaName(call.Params(), name);
    EXPECT_STREQ(name, "Graph");
    EXPECT_EQ(PA_GetAreaRect(call.Params()).right, 220);
    PA_SetAreaReference(call.Params(), 707320);
    // The reference is written through the fourth pointer into the caller's own variable.
    EXPECT_EQ(call.reference, 707320);
    EXPECT_EQ(PA_GetAreaReference(call.Params()), 707320);
    PA_DragAndDropInfo info{};
    // With byte 76 at 0 the kind is -1; with 3 there it is 1.
    EXPECT_EQ(PA_GetDragAndDropKind(info), -1);
    info.bytes[76] = 3;
    EXPECT_EQ(PA_GetDragAndDropKind(info), 1);
}

TEST_F(PluginParameters, GotoAreaStripsTheInterprocessPrefixOfLongerNames) {
    struct Case {
        const char* name;
        std::string sent;
        int32_t interprocess;
    };
    // The prefix is one byte, 0xD7, or the two characters of <>. A name that is nothing but <>
    // stays whole, as no name would be left after the cut.
    const Case cases[] = {{"<>x", "x", 1}, {"<>", "<>", 0}, {"\xD7y", "y", 1}, {"plain", "plain", 0}};
    for (const Case& c : cases) {
        FakeEngine::Get().ClearLog();
        // With the Mac set chosen, 0xD7 already is the engine's own character.
        PA_UseMacCharacters();
        PA_GotoArea(c.name);
        // The name is put in the engine's form first (424).
        ASSERT_EQ(FakeEngine::Get().Requests(), (std::vector<int16_t>{-424, -306}));
        // Entry 0 is the conversion and entry 1 the area request. The reference into the log holds
        // only until the next request or ClearLog.
        const EngineBlock& b = FakeEngine::Get().Log()[1].before;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.name + 1), b.name[0]), c.sent) << c.name;
        EXPECT_EQ(+b.param1, c.interprocess) << c.name;
    }
}

}  // namespace plugin_parameter_tests
