// References to variables: whole variables and elements, the indexed-name
// fallback with error 52, ownership of what a read hands out, the typed
// writers, conversion on assignment and the pointer front ends.
#include "language/values/VariableRefs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/process/ProcessRecords.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"

namespace lang {
namespace {

using test_values::Longint;
using test_values::P;
using test_values::PString;
using test_values::Text;
using test_values::TextOf;

// Runs references against a bare process record: tests store and inspect values through Put and
// Peek, while the calls under test go through a VariableRef. A call may rewrite its reference, as
// when an index is joined to the name, so a test that needs the original name and index builds a
// new one. Errors stay pending until TakeError reads and clears them. The fixture sets up local,
// process and interprocess variables for each test and compares the number of live handles at the
// end, so ownership mistakes that leave a handle behind fail the test.
VariableRef Ref(const std::string& name, int32_t index = -1, int32_t second = -1, uint8_t scope = kScopeLocal) {
    VariableRef ref;
    ref.name[0] = uint8_t(name.size());
    std::memcpy(ref.name + 1, name.data(), name.size());
    ref.index = index;
    ref.secondIndex = second;
    ref.scope = scope;
    return ref;
}

std::string NameOf(const VariableRef& ref) {
    return std::string(reinterpret_cast<const char*>(ref.name + 1), ref.name[0]);
}

// The runtime state is global and points at record_, so each test attaches its own record and
// takes it off again before the fixture is destroyed.
class VariableRefs : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before any variables exist, so that TearDown can expect exactly this number
        // again.
        baseline_ = mac::LiveHandleCount();
        ResetRuntimeState();
        SetRunningMethodRef(1);
        ClearPendingRuntimeError();
        ASSERT_TRUE(StartInterprocessVariables());
        SetProcessVariablesOf(&record_, VQ7Variables::Create());
        SetLocalVariablesOf(&record_, VQ7Variables::Create());
        SetCurrentProcessRecord(&record_);
    }
    void TearDown() override {
        // The variables have to go before the handle count is compared, because the values they
        // hold still own handles.
        ProcessVariablesOf(&record_)->Release();
        LocalVariablesOf(&record_)->Release();
        SetCurrentProcessRecord(nullptr);
        CloseInterprocessVariables(true);
        ClearPendingRuntimeError();
        ResetRuntimeState();
        EXPECT_EQ(mac::LiveHandleCount(), baseline_);
    }

    // Tests don't clear a value after putting it: its handles belong to the variable from then on
    // and go when the variables are released. A failed assertion here leaves only this helper, and
    // the test goes on.
    void Put(const std::string& name, LangValue v, uint8_t scope = kScopeLocal) {
        ASSERT_TRUE(SetVariable(scope, P(name).data(), &v, 0));
    }
    // A shallow copy: it still belongs to the variable.
    LangValue Peek(const std::string& name, uint8_t scope = kScopeLocal) {
        // Starts undefined, so a lookup that writes nothing still reads as kKindUndefined.
        LangValue v = UndefinedValue();
        GetVariable(scope, P(name).data(), &v, 0);
        return v;
    }
    // A longint array variable holding 10, 20, 30 in elements 1 to 3.
    void PutLongArray(const std::string& name) {
        LangValue a = UndefinedValue();
        ASSERT_TRUE(ResizeArrayValue(a, 9, 3, false, 0, false));
        for (int32_t i = 1; i <= 3; ++i) SetArrayElementAt(a, i, -1, Longint(10 * i));
        Put(name, a);
    }
    // Clearing along with the read keeps one error from being taken for the result of a later
    // call.
    int16_t TakeError() {
        const int16_t e = PendingRuntimeError();
        ClearPendingRuntimeError();
        return e;
    }

    taskuser record_;
    int32_t baseline_ = 0;
};

TEST_F(VariableRefs, AnIndexOnAPlainVariableReadsTheIndexedName) {
    Put("count", Longint(1));
    Put("count3", Longint(33));
    for (bool compatible : {false, true}) {
        SetIndexedNameCompatibility(compatible);
        // Built anew in each pass, because the read turns it into a reference to the whole
        // variable "count3". Both modes find the value 33; only the error differs.
        VariableRef ref = Ref("count", 3);
        LangValue v = UndefinedValue();
        GetVariableByRef(ref, v);
        EXPECT_EQ(TakeError(), compatible ? 0 : kErrNotAnArray);
        EXPECT_EQ(v.I32(kOffPayload), 33);
        EXPECT_EQ(NameOf(ref), "count3");
        EXPECT_EQ(ref.index, kWholeVariable);
        EXPECT_EQ(GetPendingReference().index, kWholeVariable);
        ReleaseValueFromRef(ref, v);
    }
    // Writers go to the indexed name once, never to "count33".
    VariableRef ref = Ref("count", 3);
    // The fallback writes "count3" and leaves "count" alone. Joining the index a second time would
    // have created "count33".
    SetVariableByRefToNumber(ref, 7);
    EXPECT_EQ(Peek("count3").I32(kOffPayload), 7);
    EXPECT_EQ(Peek("count33").Kind(), kKindUndefined);
    EXPECT_EQ(Peek("count").I32(kOffPayload), 1);

    // A long name keeps at most 31 characters.
    const std::string longName(30, 'n');
    // 30 letters and "45" would make 32 characters, so the last digit is cut and the name ends in
    // "4".
    Put(longName, Longint(0));
    VariableRef longRef = Ref(longName, 45);
    LangValue v = UndefinedValue();
    GetVariableByRef(longRef, v);
    EXPECT_EQ(NameOf(longRef), longName + "4");
}

TEST_F(VariableRefs, ElementsReadAsOwnedCopiesAndWriteBack) {
    PutLongArray("list");
    // Element 0 can be read without an error although the array was sized for elements 1 to 3.
    VariableRef zero = Ref("list", 0);
    LangValue v = UndefinedValue();
    GetVariableByRef(zero, v);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(v.Kind(), kKindLongint);
    VariableRef two = Ref("list", 2);
    EXPECT_EQ(GetVariableByRefAsLong(two), 20);

    VariableRef second = Ref("list", 2);
    LangValue n = Longint(99);
    SetVariableByRef(second, n);
    VariableRef again = Ref("list", 2);
    EXPECT_EQ(GetVariableByRefAsLong(again), 99);
    // One past the last element: the read replaces the longint still in v with an undefined value
    // and leaves an error.
    VariableRef beyond = Ref("list", 4);
    GetVariableByRef(beyond, v);
    EXPECT_EQ(v.Kind(), kKindUndefined);
    EXPECT_EQ(TakeError(), kErrIndexOutOfRange);

    // Text elements: the copy is the reader's, the element keeps its own.
    LangValue texts = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 2, false, 0, false));
    Put("names", texts);
    VariableRef name1 = Ref("names", 1);
    SetVariableByRefToText(name1, P("Ada").data());
    LangValue copy = UndefinedValue();
    GetVariableByRef(name1, copy);
    EXPECT_EQ(TextOf(copy), "Ada");
    // The copy owns exactly one handle, so releasing it must lower the count by one. The element's
    // own text is not touched by that, and the reference can be used for further writes and reads.
    const int32_t live = mac::LiveHandleCount();
    ReleaseValueFromRef(name1, copy);
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
    EXPECT_EQ(copy.Kind(), kKindUndefined);
    SetVariableByRefToText(name1, P("Grace").data());
    GetVariableByRef(name1, copy);
    EXPECT_EQ(TextOf(copy), "Grace");
    ReleaseValueFromRef(name1, copy);
}

TEST_F(VariableRefs, ReleasingAWholeVariableKeepsItsStorage) {
    Put("t", Text("kept"));
    VariableRef ref = Ref("t");
    LangValue v = UndefinedValue();
    GetVariableByRef(ref, v);
    // Here v shares the variable's handle, unlike a copy read from a text element. Releasing must
    // only reset v; freeing the handle would leave "t" with dead storage.
    const int32_t live = mac::LiveHandleCount();
    ReleaseValueFromRef(ref, v);
    EXPECT_EQ(v.Kind(), kKindUndefined);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    EXPECT_EQ(TextOf(Peek("t")), "kept");
}

TEST_F(VariableRefs, TypedWritersAndTheTargetsKind) {
    struct Case {
        const char* name;
        LangValue start;
        uint8_t kind;
    };
    // A number written to an undefined or text variable makes it a real, while a longint keeps its
    // kind.
    Case cases[] = {{"u", UndefinedValue(), kKindReal}, {"x", Text("old"), kKindReal}, {"l", Longint(1), kKindLongint}};
    for (Case& c : cases) {
        // The undefined case is not stored, so the writer has to create that variable itself.
        if (c.start.Kind() != kKindUndefined) Put(c.name, c.start);
        VariableRef ref = Ref(c.name);
        SetVariableByRefToNumber(ref, 12);
        const LangValue v = Peek(c.name);
        EXPECT_EQ(v.Kind(), c.kind) << c.name;
        // The payload is read by the expected kind, since the bytes of a real read as an integer
        // would not give 12.
        EXPECT_EQ(c.kind == kKindReal ? v.Real(kOffPayload) : v.I32(kOffPayload), 12) << c.name;
    }

    LangValue s = UndefinedValue();
    // A string value with a maximum length of 4, which later writes keep: "ABCDEFG" is cut to
    // "ABCD" and "qwerty" to "qwer".
    SetValueToString(s, 4, P("").data());
    Put("code", s);
    VariableRef code = Ref("code");
    SetVariableByRefToText(code, P("ABCDEFG").data());
    EXPECT_EQ(Peek("code").Kind(), kKindString);
    EXPECT_EQ(TextOf(Peek("code")), "ABCD");
    const Handle h = mac::NewHandle(6);
    std::memcpy(mac::HandleData(h), "qwerty", 6);
    // The writer copies the text and h stays with the caller, which is why it can be written twice
    // and is disposed of here at the end.
    SetVariableByRefToTextHandle(code, h);
    EXPECT_EQ(TextOf(Peek("code")), "qwer");
    VariableRef body = Ref("body");
    SetVariableByRefToTextHandle(body, h);
    EXPECT_EQ(TextOf(Peek("body")), "qwerty");
    EXPECT_NE(Peek("body").HandleAt(kOffTextHandle), h);
    // A zero handle stores an empty text, not an undefined value.
    SetVariableByRefToTextHandle(body, 0);
    EXPECT_EQ(Peek("body").Kind(), kKindText);
    EXPECT_EQ(Peek("body").U16(kOffTextLength), 0);
    mac::DisposeHandle(h);

    VariableRef when = Ref("when", -1, -1, kScopeProcess);
    SetVariableByRefToDate(when, 2, 3, 2024);
    EXPECT_EQ(Peek("when", kScopeProcess).U16(kOffDateYear), 2024);
    // Each typed write replaces the kind the variable had: date, time, boolean, then real.
    SetVariableByRefToTime(when, 90);
    EXPECT_EQ(Peek("when", kScopeProcess).Kind(), kKindTime);
    // Any nonzero number would do for true; 5 is stored as 1.
    SetVariableByRefToBoolean(when, 5);
    EXPECT_EQ(GetVariableByRefAsLong(when), 1);
    SetVariableByRefToReal(when, 2.6);
    EXPECT_EQ(GetVariableByRefAsLong(when), 3);

    // A typed writer on an element of a text array.
    LangValue texts = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(texts, 2, 1, false, 0, false));
    Put("texts", texts);
    VariableRef element = Ref("texts", 1);
    // An element can't change its kind as a whole variable can: the text array refuses the number
    // with an error, and the same reference then accepts text.
    SetVariableByRefToNumber(element, 3);
    EXPECT_EQ(TakeError(), kErrWrongElementKind);
    SetVariableByRefToText(element, P("one").data());
    EXPECT_EQ(TakeError(), 0);
    LangValue one = UndefinedValue();
    GetVariableByRef(element, one);
    EXPECT_EQ(TextOf(one), "one");
    ReleaseValueFromRef(element, one);
}

TEST_F(VariableRefs, WritersMayBeGivenTheVariablesOwnStorage) {
    Put("t", Text("same"));
    // The handle still belongs to the variable. A writer that freed the old text before copying
    // the new would read from a freed handle here.
    const Handle own = Peek("t").HandleAt(kOffTextHandle);
    VariableRef ref = Ref("t");
    SetVariableByRefToTextHandle(ref, own);
    EXPECT_EQ(TextOf(Peek("t")), "same");

    // The indexed name is written as a whole variable too.
    Put("n", Longint(0));
    VariableRef indexed = Ref("n", 2);
    LangValue text = Text("two");
    // The text is not cleared afterwards, because its handle now belongs to "n2".
    SetVariableByRef(indexed, text);
    EXPECT_EQ(TakeError(), kErrNotAnArray);
    EXPECT_EQ(TextOf(Peek("n2")), "two");
    EXPECT_EQ(NameOf(indexed), "n2");
}

TEST_F(VariableRefs, EncodedCompiledNamesChooseTheirScope) {
    SetCompiledCodeLoaded(true);
    struct Case {
        uint8_t code;
        uint8_t scope;
    };
    for (const Case& c : {Case{1, kScopeInterprocess}, Case{3, kScopeProcess}}) {
        VariableRef ref;
        // A length byte of 5, the code, then the number 9 in four bytes, low byte first.
        const uint8_t encoded[6] = {5, c.code, 9, 0, 0, 0};
        std::memcpy(ref.name, encoded, sizeof encoded);
        // The reference says local, but the code in the name wins, so the local lookup below must
        // find nothing.
        ref.scope = kScopeLocal;
        // The code doubles as the stored value, so each case can be told apart when read back.
        SetVariableByRefToNumber(ref, c.code);
        LangValue v = UndefinedValue();
        GetVariable(c.scope, encoded, &v, 0);
        EXPECT_EQ(v.Real(kOffPayload), c.code) << int(c.code);
        GetVariable(kScopeLocal, encoded, &v, 0);
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
}

TEST_F(VariableRefs, RowsOfTwoDimensionalArrays) {
    LangValue grid = UndefinedValue();
    SetCompiledCodeLoaded(true);
    // The wanted array kind is noted in the still undefined value, where the resize picks it up.
    // The compiled-code flag is raised only for this step.
    grid.SetU8(kOffUndefinedArrayKind, kKindArray2D);
    ASSERT_TRUE(ResizeArrayValue(grid, 5, 2, false, 0, false));
    SetCompiledCodeLoaded(false);
    LangValue row = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(row, 9, 2, false, 0, false));
    // The row is not copied: grid takes over its block, as the handle comparison further down
    // shows, so row must not be cleared here.
    SetArrayElementAt(grid, 1, -1, row);
    Put("grid", grid);

    // Row 1, element 2 of that row.
    VariableRef cell = Ref("grid", 1, 2);
    SetVariableByRefToNumber(cell, 5);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(GetVariableByRefAsLong(cell), 5);

    // A whole row through a reference without second index: handed out shared.
    VariableRef wholeRow = Ref("grid", 1);
    LangValue shared = UndefinedValue();
    GetVariableByRef(wholeRow, shared);
    EXPECT_EQ(shared.Kind(), kKindLongintArray);
    EXPECT_EQ(shared.HandleAt(kOffArrayBlock), row.HandleAt(kOffArrayBlock));
    // Lets go of the shared row without freeing it; the cell is read again afterwards and still
    // holds 5.
    ReleaseValueFromRef(wholeRow, shared);
    // A scalar written there: 52, the row stays.
    LangValue n = Longint(1);
    SetVariableByRef(wholeRow, n);
    EXPECT_EQ(TakeError(), kErrNotAnArray);
    EXPECT_EQ(GetVariableByRefAsLong(cell), 5);

    // The row reset as a result array is rebuilt without freeing it twice.
    uint8_t pointer[kPointerRecordSize] = {};
    pointer[kOffPtrKind] = 1;
    // Five bytes: the length byte and the four letters.
    std::memcpy(pointer + kOffPtrName, P("grid").data(), 5);
    const int32_t index = 1;
    std::memcpy(pointer + kOffPtrElement, &index, 4);
    LangValue work = UndefinedValue();
    // Replaces the longint row 1 by an empty text array. The old row's block has to be freed
    // exactly once, or the handle count at the end would be off.
    ResetTextArrayByPointer(std::span<const uint8_t, kPointerRecordSize>(pointer), work);
    VariableRef after = Ref("grid", 1);
    GetVariableByRef(after, shared);
    EXPECT_EQ(shared.Kind(), kKindTextArray);
    EXPECT_EQ(shared.I32(kOffArrayCount), 0);
    ReleaseValueFromRef(after, shared);
}

TEST_F(VariableRefs, PointerRecordsAndFrontEnds) {
    uint8_t pointer[kPointerRecordSize] = {};
    pointer[kOffPtrKind] = 1;
    std::memcpy(pointer + kOffPtrName, P("items").data(), 6);
    const int32_t index = -1;
    std::memcpy(pointer + kOffPtrElement, &index, 4);
    pointer[kOffPtrScope] = kScopeProcess;
    // The frame key is carried into the reference only while no compiled code is loaded; with it
    // loaded, the same record gives 0.
    pointer[kOffPtrFrameKey] = 7;
    const std::span<const uint8_t, kPointerRecordSize> record(pointer);
    VariableRef ref;
    MakeVariableRef(record, ref);
    EXPECT_EQ(NameOf(ref), "items");
    EXPECT_EQ(ref.index, -1);
    EXPECT_EQ(ref.secondIndex, -1);
    EXPECT_EQ(ref.scope, kScopeProcess);
    EXPECT_EQ(ref.frameKey, 7u);
    SetCompiledCodeLoaded(true);
    MakeVariableRef(record, ref);
    EXPECT_EQ(ref.frameKey, 0u);
    SetCompiledCodeLoaded(false);

    LangValue work = UndefinedValue();
    // Starts as a text, so the reset has to free that text and change the kind, not merely empty
    // an array.
    Put("items", Text("not yet an array"), kScopeProcess);
    ResetTextArrayByPointer(record, work);
    EXPECT_EQ(Peek("items", kScopeProcess).Kind(), kKindTextArray);
    // The same work value serves again: the text array made before stays with the variable and is
    // freed when the longint array replaces it.
    ResetNumberArrayByPointer(record, work);
    EXPECT_EQ(Peek("items", kScopeProcess).Kind(), kKindLongintArray);
    EXPECT_EQ(Peek("items", kScopeProcess).I32(kOffArrayCount), 0);
}

TEST_F(VariableRefs, AssignmentConvertsToTheTargetsKind) {
    PutLongArray("list");
    VariableRef element = Ref("list", 1);
    LangValue real = UndefinedValue();
    SetValueToReal(real, 41.6);
    // 41.6 is rounded to 42 to fit the longint element; cutting it off would give 41.
    EXPECT_TRUE(AssignValueByRef(element, real, false));
    EXPECT_EQ(GetVariableByRefAsLong(element), 42);
    LangValue text = Text("7");
    EXPECT_FALSE(AssignValueByRef(element, text, false));
    EXPECT_EQ(GetVariableByRefAsLong(element), 42);
    // A refused assignment leaves the value with the caller, so its handle has to be freed here.
    ClearValue(text);

    Put("whole", Longint(0));
    VariableRef whole = Ref("whole");
    // The whole variable stays a longint and takes 42, where a plain store of the value would have
    // made it a real.
    EXPECT_TRUE(AssignValueByRef(whole, real, false));
    EXPECT_EQ(Peek("whole").Kind(), kKindLongint);
    EXPECT_EQ(Peek("whole").I32(kOffPayload), 42);
}

TEST_F(VariableRefs, PendingFieldsWithoutAProcessAndDisplayNames) {
    // With no current process record the pending reference must still be kept somewhere, and
    // reading it back shows that it is.
    SetCurrentProcessRecord(nullptr);
    SetPendingReference(PendingReference{kScopeProcess, 2, -1});
    EXPECT_EQ(GetPendingReference().index, 2);
    LangValue a = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(a, 9, 3, false, 0, false));
    // No index is passed: the element comes from the pending reference, so 8 goes into element 2
    // and is read back from there.
    SetArrayElement(a, Longint(8));
    LangValue out = UndefinedValue();
    GetPendingArrayElement(a, out);
    EXPECT_EQ(out.I32(kOffPayload), 8);
    ClearValue(a);
    SetPendingReference(PendingReference{});
    SetCurrentProcessRecord(&record_);

    // Room for a length byte and 80 characters.
    uint8_t shown[81] = {};
    const PString name = P("counter");
    GetVariableDisplayName(name.data(), shown);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown + 1), shown[0]), "counter");
    SetCompiledCodeLoaded(true);
    const uint8_t encoded[6] = {5, 7, 1, 0, 0, 0};
    // Spells code and number as one digit each, so code 7 with number 1 shows as "71".
    SetVariableNameHooks(VariableNameHooks{[](uint8_t code, uint32_t number, uint8_t* out) {
        out[0] = 2;
        out[1] = uint8_t('0' + code);
        out[2] = uint8_t('0' + number);
        return true;
    }});
    GetVariableDisplayName(encoded, shown);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown + 1), shown[0]), "71");
    // The hook would have answered "21" for code 2. The text still reads "71", so this code never
    // gets that far and the buffer is left as it was.
    const uint8_t unknown[6] = {5, 2, 1, 0, 0, 0};
    GetVariableDisplayName(unknown, shown);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown + 1), shown[0]), "71");
    // Takes the hook out again, since it would otherwise stay in force for later tests.
    SetVariableNameHooks(VariableNameHooks{});
}

}  // namespace
}  // namespace lang
