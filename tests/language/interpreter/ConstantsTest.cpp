// Named constants: lists in a resource file loaded into the language's
// table, names parsed into their tokens and read by the evaluator.
#include "engine/core/ConstantLists.h"
#include "language/interpreter/Constants.h"
#include "language/parser/ParserLookups.h"
#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/TempFolder.h"

namespace interpreter_test {
namespace {

// Tests named constants from a list resource to a running method. The fixture hooks the constant
// lookup into the parser, and Load writes lists into a temporary resource file and then builds the
// table from them. Parsing turns a name into a token through that lookup, and the evaluator reads
// the value through the table, so Load has to come before a formula is parsed or run.
class Constants : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_TRUE(fFolder.Ok());
        // The current hooks are read first and only findConstant is replaced, so the other lookups
        // set before this stay installed.
        ParserLookupHooks lookups = GetParserLookupHooks();
        lookups.findConstant = FindConstantPayload;
        SetParserLookupHooks(lookups);
    }
    void TearDown() override {
        SetParserLookupHooks({});
        ResetInterpreter();
        // Zero means Load never opened a file. Closing happens here because fFolder is destroyed
        // only after TearDown.
        if (fFile > 0) mac::CloseResourceFile(fFile);
        InterpreterTest::TearDown();
    }
    // A resource file holding the lists, then the lists loaded.
    void Load(const std::vector<std::pair<int16_t, std::vector<std::string>>>& lists) {
        const std::string path = fFolder.Join("Constants.rsrc");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        ASSERT_GT(fFile, 0);
        for (const auto& [id, items] : lists) {
            // List layout: a two-byte count in native byte order, then each item as a length byte
            // and its characters. The one-item list "Floors:3" gives count 1, length 8 and eight
            // characters, 11 bytes in all. The length byte limits an item to 255 characters.
            std::string bytes(2, '\0');
            const auto count = int16_t(items.size());
            std::memcpy(bytes.data(), &count, 2);
            for (const std::string& item : items) bytes += char(item.size()) + item;
            Handle h = 0;
            ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), mac::noErr);
            const uint8_t noName[1] = {0};
            mac::AddResourceToFile(h, kConstantListType, id, noName);
            ASSERT_EQ(mac::ResError(), mac::noErr);
        }
        // Runs after the loop so that every list is already in the open file when the table is
        // built.
        LoadConstantLists();
        ASSERT_NE(LoadedConstants(), nullptr);
    }
    static std::string Text(const LangValue& v) {
        // Pascal string: the length in byte 0, then up to 255 characters.
        uint8_t text[256];
        if (!GetValueString255(v, text)) return "?";
        return std::string(reinterpret_cast<char*>(text + 1), text[0]);
    }

    TempFolder fFolder{"constants"};
    int16_t fFile = 0;
};

TEST_F(Constants, NamesInCodeReadTheirValues) {
    // Items read name:value with an optional kind letter. Without one, RoomCount and Floors come
    // out as longints; r gives a real.
    Load({{200, {"RoomCount:12", "Ratio:2.5:r", "Motto:Care first:s", "Greeting:Good morning:t"}},
          {15000, {"Floors:3"}}});
    fProcesses.Run([this] {
        struct Case {
            const char* formula;
            uint8_t kind;
            double number;
            const char* text;
        };
        const Case cases[] = {
            {"RoomCount", kKindLongint, 12, ""},      {"Ratio", kKindReal, 2.5, ""},
            {"RoomCount*Ratio+1", kKindReal, 31, ""}, {"Floors", kKindLongint, 3, ""},
            {"Motto", kKindString, 0, "Care first"},  {"Greeting+\"!\"", kKindAlpha, 0, "Good morning!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.formula);
            LangValue v = Evaluate(c.formula);
            EXPECT_EQ(PendingRuntimeError(), 0);
            if (c.kind == kKindLongint) {
                ASSERT_EQ(v.Kind(), kKindLongint);
                EXPECT_EQ(v.I32(kOffPayload), int32_t(c.number));
            } else if (c.kind == kKindReal) {
                ASSERT_EQ(v.Kind(), kKindReal);
                // Exact comparison works because 2.5 and 12*2.5+1 = 31 have exact binary forms.
                EXPECT_EQ(v.Real(kOffPayload), c.number);
            } else {
                // Other kinds are compared by their characters alone; the kind in those rows only
                // selects this branch.
                EXPECT_EQ(Text(v), c.text);
            }
            ClearValue(v);
        }
        // A text the method changes is its own: the constant keeps its value.
        RunMethodText("$t:=Greeting\n$t:=\"x\"+$t\nvGreeting:=$t");
        EXPECT_EQ(Text(Variable("vGreeting")), "xGood morning");
        LangValue again = Evaluate("Greeting");
        EXPECT_EQ(Text(again), "Good morning");
        ClearValue(again);
    });
}

TEST_F(Constants, ListsBelow15000AreReferredToByListAndItem) {
    // "Skipped" has no value yet still takes item number 1, which makes RoomCount item 2 of list
    // 200.
    Load({{200, {"Skipped", "RoomCount:12"}}, {15000, {"Floors:3"}}});
    struct Case {
        const char* name;
        bool encoded;
        int16_t owner, index;
    };
    const Case cases[] = {{"RoomCount", true, 200, 2}, {"Floors", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t payload[32] = {};
        // The extra byte is the length in front of the characters.
        std::memcpy(payload, *PName(c.name), std::strlen(c.name) + 1);
        // The lookup works on the payload in place: RoomCount becomes a list and item reference,
        // while Floors, from list 15000, keeps its name.
        ASSERT_TRUE(FindConstantPayload(payload));
        const CodeToken token = MakeNameToken(tkConstantName, payload);
        int16_t owner = 0, index = 0, position = 0;
        EXPECT_EQ(DecodeEncodedReference(token, &owner, &index, &position), c.encoded);
        if (c.encoded) {
            EXPECT_EQ(owner, c.owner);
            EXPECT_EQ(index, c.index);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(payload + 1), payload[0]), c.name);
        }
    }
    uint8_t unknown[32] = {};
    // Eight bytes: the length and the seven letters of "Nowhere".
    std::memcpy(unknown, *PName("Nowhere"), 8);
    EXPECT_FALSE(FindConstantPayload(unknown));
}

TEST_F(Constants, AConstantNoLoadedListDefinesRaises48) {
    Load({{200, {"RoomCount:12"}}});
    fProcesses.Run([] {
        // Parsed while the list was loaded, run after the database closed.
        const CodeHandle code = ParseLine("RoomCount+1");
        // The token was made while list 200 was loaded, so parsing succeeds and the missing table
        // is met only when the code runs.
        ReleaseConstantsTable();
        LangValue result;
        RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
        mac::DisposeHandle(code);
        EXPECT_EQ(PendingRuntimeError(), 48);
        ClearValue(result);
        // The expected error is cleared so that it does not stay pending in the process.
        ClearPendingRuntimeError();
    });
}

}  // namespace
}  // namespace interpreter_test
