// Project-method calls, formula results and the small engine calls of the
// object layer, against a recording engine that runs methods of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/objects/VEngineCallback.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"

namespace {

using namespace recording_engine;

// Checks the request numbers and block fields the callback wrappers send, by running them against
// a recorder and reading back its list of sent requests. A call by method name goes through a
// lookup, then a run request carrying a result record and the parameters, and the answer comes
// back as a value the test deletes. Tests set up canned answers by request number, call the
// wrapper, then read the list by position, so clearing the list restarts the positions.
class VEngineCallbackTest : public RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        // "Sum" answers the sum of its longint parameters.
        Method sum;
        sum.id = 17;
        // Record 0 is the result and the parameters follow from 1, so the array holds count + 1
        // records. Parameters of another kind add nothing, and a call without parameters answers
        // 0.
        sum.run = [](lang::LangValue* records, int32_t count) {
            int32_t total = 0;
            for (int32_t i = 1; i <= count; ++i)
                if (records[i].Kind() == lang::kKindLongint) total += records[i].I32(lang::kOffPayload);
            records[0].SetKind(lang::kKindLongint);
            records[0].SetI32(lang::kOffPayload, total);
        };
        Recorder().methods["Sum"] = sum;
    }
    // Reduces the list to its request numbers, so that one comparison covers order, count and the
    // absence of extra requests.
    std::vector<int16_t> Requests() {
        std::vector<int16_t> out;
        for (const Sent& s : SentRequests()) out.push_back(s.request);
        return out;
    }
};

TEST_F(VEngineCallbackTest, ACallWithoutParametersSendsOneRecordAndLooksUpOnce) {
    VEngineCallback call(VStr<31>("Sum"));
    int32_t handles = mac::LiveHandleCount();
    VValue* result = call.CallFunction({nullptr});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetLong(-1), 0);
    delete result;
    EXPECT_EQ(Requests(), (std::vector<int16_t>{-117, -118, 410}));
    EXPECT_EQ(test_support::PascalText(SentRequests()[0].block.name), "Sum");
    // This reference points into the request list and must not be used once the list is cleared
    // below.
    const Sent& run = SentRequests()[1];
    EXPECT_EQ(+run.block.param1, 17);
    // param2 counts parameters only, while the buffer also carries the result record: zero
    // parameters still mean one record of 260 bytes.
    EXPECT_EQ(+run.block.param2, 0);
    EXPECT_EQ(run.pointed.size(), 260u);
    // These bytes were copied before the method ran, because Sum then changes the kind of record 0
    // to longint.
    EXPECT_EQ(run.pointed[0], lang::kKindUndefined);
    EXPECT_EQ(call.GetMethodID(), 17u);
    SentRequests().clear();
    call.Call({nullptr});
    // The number 17 from the first lookup is kept, so this call goes straight to the run request.
    EXPECT_EQ(Requests(), (std::vector<int16_t>{-118, 410}));
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST_F(VEngineCallbackTest, ParametersGoInOrderAndEveryRecordIsCleared) {
    VEngineCallback call(VStr<31>("Sum"));
    VLong a(2), b(40);
    // Adds 2 + 40 + 2. The same value object may be passed twice, and the last 40 does not count.
    VValue* result = call.CallFunction({&a, &b, &a, nullptr, &b});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetLong(-1), 44);  // the list ends at the null
    delete result;
    const Sent& run = SentRequests()[1];
    EXPECT_EQ(+run.block.param2, 3);
    // Three parameters plus the result make four records, and the clearing count must match,
    // result included.
    EXPECT_EQ(run.pointed.size(), 4u * 260u);
    EXPECT_EQ(Recorder().clearedRecords, 4);
}

TEST_F(VEngineCallbackTest, AnUnknownMethodCallsNothingAndIsLookedUpAgain) {
    VEngineCallback call(VStr<31>("Nope"));
    EXPECT_EQ(call.CallFunction({nullptr}), nullptr);
    call.Call({nullptr});
    // A failed lookup is not remembered: both calls ask with -117, and neither -118 nor 410
    // follows.
    EXPECT_EQ(Requests(), (std::vector<int16_t>{-117, -117}));
}

TEST_F(VEngineCallbackTest, RenamingLooksUpAgainAndACopyKeepsTheNumber) {
    VEngineCallback call(VStr<31>("Sum"));
    call.Call({nullptr});
    VEngineCallback copy;
    copy = call;
    SentRequests().clear();
    copy.Call({nullptr});
    // A run request at the front means the assignment carried the found number over together with
    // the name.
    EXPECT_EQ(Requests().front(), -118);
    // Setting a name resets the number to 0 even when the text is the same, so the next call has
    // to look it up.
    call.SetName(VStr<31>("Sum"));
    EXPECT_EQ(call.GetMethodID(), 0u);
    SentRequests().clear();
    call.Call({nullptr});
    EXPECT_EQ(Requests().front(), -117);
}

TEST_F(VEngineCallbackTest, FormulaResultsComeBackAsValues) {
    Recorder().functionResult = 123;
    int32_t handles = mac::LiveHandleCount();
    VValue* v = VEngineCallback::EvaluateFormulaText(VStr<40>("100+23"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetLong(-1), 123);
    delete v;
    EXPECT_EQ(Requests(), (std::vector<int16_t>{-31, 410}));
    const Sent& eval = SentRequests()[0];
    // The formula travels as bare characters, without a Pascal length byte in front.
    EXPECT_EQ(std::string(eval.pointed.begin(), eval.pointed.end()), "100+23");
    EXPECT_EQ(mac::LiveHandleCount(), handles);

    // A result the bridge cannot convert is a null empty value, not null.
    Recorder().answers[-31] = [](EngineBlock& b) {
        if (auto* result = mac::PointerFromId<lang::LangValue>(uint32_t(b.param1))) result->SetKind(99);
    };
    v = VEngineCallback::EvaluateFormulaText(VStr<40>("x"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetValueKind(), kValueKindEmpty);
    EXPECT_TRUE(v->IsNull(-1));
    delete v;

    // The override has to go first, so that the recorder's own answer to -31 can report the error.
    Recorder().answers.erase(-31);
    Recorder().functionError = 18;
    SentRequests().clear();
    EXPECT_EQ(VEngineCallback::EvaluateFormulaText(VStr<40>("1+")), nullptr);
    // A failed evaluation gives null and no 410, unlike the unconvertible result above, which
    // still gave an object to delete.
    EXPECT_EQ(Requests(), (std::vector<int16_t>{-31}));
}

TEST_F(VEngineCallbackTest, ResourceVariablesAreNamedBeforeTheColon) {
    TempFolder folder{"resvariable"};
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Q7.RSR");
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    ASSERT_GT(ref, 0);
    // The position in the list picks the variable: item 1 serves the flag and item 4 the number
    // set below.
    std::vector<uint8_t> list = test_support::StringListBytes({"vFlag", "x", "y", "vPatient:the current patient"});
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(list.data(), &h, int32_t(list.size())), mac::noErr);
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(h, mac::FourCharCode("STR#"), 3, noName);
    Recorder().answers[-56] = [ref](EngineBlock& b) { b.tableNumber = ref; };
    // Refreshing comes after the answer is in place, so that the engine state picks up this file's
    // reference number.
    Engine().Refresh();
    EXPECT_TRUE(VEngineCallback::SetResourceVariable4(VLong(3)));
    ASSERT_FALSE(SentRequests().empty());
    EXPECT_EQ(SentRequests().back().request, -20);
    EXPECT_EQ(test_support::PascalText(SentRequests().back().block.name), "vPatient");
    EXPECT_TRUE(VEngineCallback::SetResourceFlag1(true));
    EXPECT_EQ(test_support::PascalText(SentRequests().back().block.name), "vFlag");
    // Undone in this order so that the engine state has let go of the reference number before the
    // file is closed.
    Recorder().answers.erase(-56);
    Engine().Refresh();
    mac::CloseResourceFile(ref);
}

TEST_F(VEngineCallbackTest, RequestTextReadsTheAnswerBuffer) {
    Recorder().answers[-407] = [](EngineBlock& b) {
        uint8_t* buffer = mac::PointerFromId<uint8_t>(uint32_t(b.param2));
        const uint8_t* prompt = mac::PointerFromId<uint8_t>(uint32_t(b.param1));
        // ASSERT inside a lambda leaves only the lambda; the test would go on and fail at the
        // unchanged answer.
        ASSERT_TRUE(buffer && prompt);
        EXPECT_EQ(PascalToString(prompt, 256), "Name?");
        // The buffer arrives holding the current answer, so the string argument is both input and
        // output.
        EXPECT_EQ(PascalToString(buffer, 256), "Ann");
        StringToPascal(buffer, "Bea", 255);
        b.manyToOne = 1;
    };
    VStr<80> answer("Ann");
    EXPECT_TRUE(VEngineCallback::RequestText(VStr<20>("Name?"), answer, nullptr, nullptr, true));
    EXPECT_EQ(answer.CompareToCString("Bea", kCharSetMac, true), 0);
}

TEST_F(VEngineCallbackTest, PlainWrappersSendTheirFields) {
    // The list is not cleared in this test, so an index below holds only while the earlier
    // wrappers send exactly the requests expected of them.
    VStr<80> text("keep");
    VEngineCallback::GetEngineText(48, text);
    EXPECT_EQ(SentRequests()[0].request, -505);
    EXPECT_EQ(+SentRequests()[0].block.param1, 48);
    // Answers 99.5 only when param1 arrives as 3, so the sum checks that field as well as the way
    // back through realValue.
    Recorder().answers[-510] = [](EngineBlock& b) { b.realValue = b.param1 == 3 ? 99.5 : 0; };
    EXPECT_EQ(VEngineCallback::GetFieldSum(2, 3), 99.5);
    EXPECT_EQ(SentRequests()[1].block.tableNumber, 2);
    EXPECT_EQ(SentRequests()[1].block.fieldNumber, 3);
    VEngineCallback::ToggleToolBar();
    EXPECT_EQ(SentRequests()[2].request, -179);
    EXPECT_EQ(+SentRequests()[2].block.param1, 2);
    lang::LangValue record;
    record.MakeUndefined();
    EXPECT_FALSE(VEngineCallback::SetVariableValue(record, VStr<10>("$x"), kScopeFromName, false));
    // Still three: the $x name is refused without a request.
    EXPECT_EQ(SentRequests().size(), 3u);
    EXPECT_TRUE(VEngineCallback::SetVariableValue(record, VStr<10>("<>x"), kScopeFromName, true));
    EXPECT_EQ(SentRequests()[3].request, -126);
    EXPECT_EQ(SentRequests()[3].block.disposeOldValue, 1);
    // Four different numbers show where the arguments land: 5 in handle, 8 in param1, 6 in param2
    // and 7 in param3. The <> prefix is cut from the name that is sent.
    VEngineCallback::InstallVariableChangeNotifier(5, 6, 7, 8, VStr<10>("<>v"), kScopeFromName);
    const EngineBlock& n = SentRequests()[4].block;
    EXPECT_EQ(SentRequests()[4].request, 500);
    EXPECT_EQ(+n.handle, 5u);
    EXPECT_EQ(+n.param1, 8);
    EXPECT_EQ(+n.param2, 6);
    EXPECT_EQ(+n.param3, 7);
    EXPECT_EQ(n.manyToOne, 2);
    EXPECT_EQ(test_support::PascalText(n.name), "v");
}

}  // namespace
