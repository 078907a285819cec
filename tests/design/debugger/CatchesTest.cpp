// Catches: the list's element factory, catches made from typed text, their
// records in the stream (round trip, exact bytes, the other byte order,
// damaged input), the line tests and the stop test with its skip count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "design/debugger/ABreakManager.h"
#include "design/debugger/CatchDesc.h"
#include "design/debugger/ExpressionText.h"
#include "language/parser/ParserLookups.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VHandleStreamVIT.h"

namespace {

// Drives the debugger's catches from typed text through the stream and the line tests up to the
// manager that stops a method. Parser look-ups, expression evaluation, the saved store and the
// stop request are all replaced by small functions here, which share their state through globals
// and statics. Code is built from tokens into handles, and catches take over the handles they are
// given. The base fixture counts live handles before and after each test, so a handle lost
// anywhere in a test body makes it fail. The manager's fixture builds on that and disposes its own
// objects before the count is taken.
constexpr int16_t kAlertCommand = 41;
constexpr int16_t kBeepCommand = 151;

// Makes a Pascal string: the length in the first byte, then the characters, so at most 255 of
// them. A pointer into a temporary result, as in P("v").data(), lasts until the end of the full
// expression that uses it.
std::vector<uint8_t> P(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

std::string S(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Compares the lengths first, so the byte comparison stays within both strings. Case matters.
bool SameName(const uint8_t* a, const char* b) { return a[0] == std::strlen(b) && std::memcmp(a + 1, b, a[0]) == 0; }

// The parser's look-ups know two commands and one project method.
int16_t FindCommand(const uint8_t* name) {
    // Known names give their command number; 0 says that the name is no command.
    if (SameName(name, "ALERT")) return kAlertCommand;
    if (SameName(name, "BEEP")) return kBeepCommand;
    return 0;
}

bool FindMethod(const uint8_t* name, uint8_t, uint8_t* spelling) {
    if (!SameName(name, "DoWork")) return false;
    // Returns the name as the method's spelling, with its length byte, hence one byte more than
    // the length.
    std::memcpy(spelling, name, size_t(name[0]) + 1);
    return true;
}

// The caller gets a new handle and has to pass it on to an owner, which in these tests is a catch
// or a Lines object. A token that cannot be added fails the test without stopping it.
Handle CodeOf(std::initializer_list<lang::CodeToken> tokens) {
    Handle code = lang::NewCodeHandle();
    for (const lang::CodeToken& t : tokens) EXPECT_EQ(lang::AppendCodeToken(code, t), 0);
    return code;
}

// A block of line handles, as a running method's context holds them.
struct Lines {
    // Owns the line handles passed to it as well as the block. The block holds copies of the
    // handles at 4 bytes apiece, so both are freed together and a context from At must not outlive
    // this object.
    std::vector<Handle> lines;
    Handle block = 0;
    explicit Lines(std::initializer_list<Handle> code) : lines(code) {
        block = mac::NewHandle(int32_t(lines.size() * 4));
        for (size_t i = 0; i < lines.size(); ++i) std::memcpy(mac::HandleData(block) + i * 4, &lines[i], 4);
    }
    ~Lines() {
        for (Handle h : lines) mac::DisposeHandle(h);
        mac::DisposeHandle(block);
    }
    TraceCodeContext At(int16_t line) const {
        TraceCodeContext c;
        c.currentLine = line;
        c.lineCount = int16_t(lines.size());
        c.lines = block;
        return c;
    }
};

// The evaluation the interpreter would install: answers the value set here.
lang::LangValue gAnswer;
// Returned along with the value, so a test can combine an error with an answer that would
// otherwise count as true.
int32_t gAnswerError = 0;
int32_t gEvaluations = 0;
// Hands out a duplicate because the caller clears what it gets, while gAnswer must last for
// further calls. The count lets a test prove that nothing was evaluated.
int32_t Evaluate(const TraceCodeContext&, Handle, lang::LangValue* value) {
    ++gEvaluations;
    lang::DuplicateValue(gAnswer, *value);  // the caller frees its copy
    return gAnswerError;
}

class CatchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The look-ups are saved whole, just two are replaced, and the teardown puts the saved set
        // back.
        savedLookups_ = GetParserLookupHooks();
        ParserLookupHooks lookups = savedLookups_;
        lookups.findCommand = FindCommand;
        lookups.findMethod = FindMethod;
        SetParserLookupHooks(lookups);
        TraceHooks hooks;
        hooks.evaluateInFrame = Evaluate;
        SetTraceHooks(hooks);
        gAnswer.MakeUndefined();
        gAnswerError = 0;
        gEvaluations = 0;
        // Taken last, so that nothing the setup allocated counts against the test.
        handlesBefore_ = mac::LiveHandleCount();
    }
    void TearDown() override {
        SetParserLookupHooks(savedLookups_);
        SetTraceHooks(TraceHooks{});
        // Objects local to a test body are gone by now, so any difference is a leak or a handle
        // freed too often.
        EXPECT_EQ(mac::LiveHandleCount(), handlesBefore_);
    }

    // Wraps the result so that it is deleted with the pointer. Text that gives no catch yields
    // null.
    static std::unique_ptr<ACatchDesc> FromText(const std::string& text) {
        return std::unique_ptr<ACatchDesc>(
            NewCatchDescFromText(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
    }

    // The list's stream form as bytes, and a list read back from bytes.
    static std::vector<uint8_t> Write(ACatchDescArray& list) {
        // Streams into a new handle, copies its bytes out and frees it, so the result can be
        // compared and damaged at will.
        Handle h = 0;
        EXPECT_EQ(WriteStreamableToHandle(&list, &h), 0);
        std::vector<uint8_t> bytes(size_t(mac::GetHandleSize(h)));
        if (!bytes.empty()) std::memcpy(bytes.data(), mac::HandleData(h), bytes.size());
        mac::DisposeHandle(h);
        return bytes;
    }
    // Returns the reader's error instead of checking it, because many callers expect a refusal.
    // The temporary handle is freed either way.
    static int32_t Read(ACatchDescArray& list, const std::vector<uint8_t>& bytes) {
        Handle h = 0;
        EXPECT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
        int32_t err = ReadStreamableFromHandle(&list, h);
        mac::DisposeHandle(h);
        return err;
    }

    ParserLookupHooks savedLookups_;
    int32_t handlesBefore_ = 0;
};

TEST_F(CatchesTest, NewElementMakesAnEmptyCatchPerTag) {
    ACatchDescArray list;
    for (int32_t tag : {kCatchTagCommand, kCatchTagMethod, kCatchTagVariable, kCatchTagExpression}) {
        // The caller owns the new element, which is in no list yet.
        std::unique_ptr<VObject> element(list.NewElement(tag));
        auto* c = dynamic_cast<ACatchDesc*>(element.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetKindTag(), tag);
        EXPECT_FALSE(c->IsDisabled());
        EXPECT_EQ(c->GetCondition(), 0u);
    }
    std::unique_ptr<VObject> command(list.NewElement(kCatchTagCommand));
    EXPECT_EQ(static_cast<ACatchCommand*>(command.get())->GetCommand(), 0);
    std::unique_ptr<VObject> variable(list.NewElement(kCatchTagVariable));
    EXPECT_FALSE(static_cast<ACatchVariable*>(variable.get())->IsInterprocess());
    EXPECT_EQ(static_cast<ACatchVariable*>(variable.get())->GetName()[0], 0);
    // Tags that must give nothing. "comm" differs from the command tag in the case of its first
    // letter alone.
    for (int32_t tag : {0, int32_t(mac::FourCharCode("Brkp")), int32_t(mac::FourCharCode("comm")), -1})
        EXPECT_EQ(list.NewElement(tag), nullptr);
}

TEST_F(CatchesTest, TextOfOneTokenGivesACatchOfItsKind) {
    auto command = FromText("BEEP");
    ASSERT_NE(dynamic_cast<ACatchCommand*>(command.get()), nullptr);
    EXPECT_EQ(static_cast<ACatchCommand*>(command.get())->GetCommand(), kBeepCommand);

    auto method = FromText("DoWork");
    ASSERT_NE(dynamic_cast<ACatchMethod*>(method.get()), nullptr);
    EXPECT_EQ(S(static_cast<ACatchMethod*>(method.get())->GetName()), "DoWork");

    auto variable = FromText("vCount");
    auto* v = dynamic_cast<ACatchVariable*>(variable.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(S(v->GetName()), "vCount");
    EXPECT_FALSE(v->IsInterprocess());

    // The leading byte marks an interprocess variable. It sets the flag and is left out of the
    // stored name.
    auto shared = FromText(
        "\xD7"
        "vShared");  // the lozenge in the engine's set
    auto* ip = dynamic_cast<ACatchVariable*>(shared.get());
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(S(ip->GetName()), "vShared");
    EXPECT_TRUE(ip->IsInterprocess());
}

TEST_F(CatchesTest, TextOfSeveralTokensGivesAnExpressionThatOwnsTheCode) {
    const std::string text = "vCount > 3";
    auto expression = FromText(text);
    auto* e = dynamic_cast<ACatchExpression*>(expression.get());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetCode(), 0u);
    lang::CodeToken token;
    int16_t offset = 0;
    lang::ReadCodeToken(e->GetCode(), token, offset);
    EXPECT_EQ(token.Kind(), lang::tkProcessVariable);
    // Without a token renderer the catch shows the text it was typed as.
    uint8_t shown[256];
    e->GetDisplayText(shown, 256);
    EXPECT_EQ(S(shown), text);
    // The size includes the length byte, so 5 leaves room for four characters.
    e->GetDisplayText(shown, 5);
    EXPECT_EQ(S(shown), "vCou");
}

TEST_F(CatchesTest, TextGivingNoCatch) {
    EXPECT_EQ(FromText(""), nullptr);
    EXPECT_EQ(FromText("   "), nullptr);
    EXPECT_EQ(FromText("42"), nullptr);  // a constant
    EXPECT_EQ(FromText("("), nullptr);   // punctuation
}

TEST_F(CatchesTest, TextUnderMemoryShortageLeaksNothing) {
    // Each allocation of a run fails in turn (beyond the run's last one the
    // run succeeds); the leak check of TearDown covers every step.
    for (const char* text : {"vCount > 3", "BEEP"}) {
        bool lastMade = false;
        for (int32_t n = 1; n <= 40; ++n) {
            mac::ScopedAllocationFailure failure(n);
            // The catch is deleted at the end of the statement, so what is kept is whether it was
            // made. The last run decides: by n = 40 the failure must lie beyond the allocations
            // the text needs.
            lastMade = FromText(text) != nullptr;
        }
        EXPECT_TRUE(lastMade) << text;
    }
}

TEST_F(CatchesTest, NamesAreCutTo31Characters) {
    // 40 characters go in, and both kinds of name keep kTraceNameMax of them.
    auto longName = P(std::string(40, 'm'));
    ACatchMethod method(longName.data());
    EXPECT_EQ(method.GetName()[0], kTraceNameMax);
    ACatchVariable variable(longName.data(), true);
    EXPECT_EQ(variable.GetName()[0], kTraceNameMax);
}

TEST_F(CatchesTest, EveryKindSurvivesTheStream) {
    auto name = P("DoWork");
    auto vname = P("vShared");
    ACatchDescArray list;
    auto* command = new ACatchCommand(kAlertCommand);
    command->SetDisabled(true);
    // Set to 7 here, it comes back as 7 while the remaining skips come back as 0, so the running
    // countdown is not saved.
    command->SetSkipCount(7);
    // The catch takes over the code handle and frees it, so the test does not dispose it.
    command->SetCondition(CodeOf({lang::MakeNameToken(lang::tkProcessVariable, P("vOn").data())}));
    list.AddObject(command);
    list.AddObject(new ACatchMethod(name.data()));
    list.AddObject(new ACatchVariable(vname.data(), true));
    list.AddObject(
        new ACatchExpression(CodeOf({lang::MakeNameToken(lang::tkProcessVariable, P("v").data()),
                                     lang::MakeOperatorToken(lang::kOpGreater), lang::MakeLongConstant(3)})));
    list.AddObject(new ACatchExpression());  // no code: count 0

    std::vector<uint8_t> bytes = Write(list);
    ACatchDescArray back;
    ASSERT_EQ(Read(back, bytes), 0);
    ASSERT_EQ(back.GetCount(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(back.GetCatch(i)->GetKindTag(), list.GetCatch(i)->GetKindTag());

    auto* c = static_cast<ACatchCommand*>(back.GetCatch(0));
    EXPECT_EQ(c->GetCommand(), kAlertCommand);
    EXPECT_TRUE(c->IsDisabled());
    EXPECT_EQ(c->GetSkipCount(), 7);
    EXPECT_EQ(c->GetRemainingSkips(), 0);  // skips start again only when set
    EXPECT_EQ(c->GetReserved(), -1);
    ASSERT_NE(c->GetCondition(), 0u);
    EXPECT_EQ(mac::GetHandleSize(c->GetCondition()), mac::GetHandleSize(command->GetCondition()));
    EXPECT_EQ(S(static_cast<ACatchMethod*>(back.GetCatch(1))->GetName()), "DoWork");
    auto* v = static_cast<ACatchVariable*>(back.GetCatch(2));
    EXPECT_EQ(S(v->GetName()), "vShared");
    EXPECT_TRUE(v->IsInterprocess());
    auto* e = static_cast<ACatchExpression*>(back.GetCatch(3));
    ASSERT_NE(e->GetCode(), 0u);
    EXPECT_EQ(lang::CodeUsedBytes(e->GetCode()),
              lang::CodeUsedBytes(static_cast<ACatchExpression*>(list.GetCatch(3))->GetCode()));
    EXPECT_EQ(static_cast<ACatchExpression*>(back.GetCatch(4))->GetCode(), 0u);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(Write(back), bytes);
}

TEST_F(CatchesTest, RecordBytesOfACommandCatch) {
    ACatchDescArray list;
    list.AddObject(new ACatchCommand(kAlertCommand));
    // Numbers are little-endian here, which turns the tag 'Comm' round into "mmoC". The places of
    // the damaged-stream test follow from this layout: 4 + 4 + 4 bytes put the first tag at 12,
    // and 4 for the tag with 6 more put the condition count at 22.
    const std::vector<uint8_t> expected = {
        0,    0,    5,    0,           // stream header: order flag, pad, version
        0xFD, 0xFF, 0xFF, 0xFF,        // minus the list version, 3
        1,    0,    0,    0,           // count
        'm',  'm',  'o',  'C',         // 'Comm'
        0xFF, 0xFF, 0,    0,    0, 0,  // reserved -1, enabled, no skips
        0,    0,    0,    0,           // no condition
        41,   0,                       // the command
    };
    EXPECT_EQ(Write(list), expected);
}

TEST_F(CatchesTest, RecordsFromAHostOfTheOtherByteOrder) {
    // A command catch whose condition calls BEEP, all numbers big-endian.
    std::vector<uint8_t> code(lang::kCodeHeaderSize + 4 + lang::kCodeTrailerSize, 0);
    code[3] = 4;  // used, big-endian
    // The token begins here with its kind byte, and its command number fills bytes 18 and 19 with
    // the high byte first. The reader has to turn round the numbers inside the tokens too, not
    // just those of the record.
    code[16] = lang::tkCommand;
    code[18] = 0;
    code[19] = uint8_t(kBeepCommand);
    // The leading 1 says that the numbers are in the other order. After version, list version and
    // count come the tag, the reserved -1, disabled as 1, a skip count of 2 and the length of the
    // condition.
    std::vector<uint8_t> bytes = {1,   0,   0,   5,    0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 1, 'C',
                                  'o', 'm', 'm', 0xFF, 0xFF, 0,    1,    0,    2, 0, 0, 0, uint8_t(code.size())};
    bytes.insert(bytes.end(), code.begin(), code.end());
    // The command number closes the record, after the condition's bytes.
    bytes.insert(bytes.end(), {0, uint8_t(kAlertCommand)});
    ACatchDescArray list;
    ASSERT_EQ(Read(list, bytes), 0);
    ASSERT_EQ(list.GetCount(), 1);
    auto* c = static_cast<ACatchCommand*>(list.GetCatch(0));
    EXPECT_EQ(c->GetCommand(), kAlertCommand);
    EXPECT_TRUE(c->IsDisabled());
    EXPECT_EQ(c->GetSkipCount(), 2);
    ASSERT_NE(c->GetCondition(), 0u);
    // A used count left unturned would read as 0x04000000 instead of 4.
    EXPECT_EQ(lang::CodeUsedBytes(c->GetCondition()), 4);
    lang::CodeToken token;
    int16_t offset = 0;
    lang::ReadCodeToken(c->GetCondition(), token, offset);
    EXPECT_EQ(token.Kind(), lang::tkCommand);
    EXPECT_EQ(token.Word(lang::kTokOffCommand), kBeepCommand);
}

TEST_F(CatchesTest, DamagedStreamsAreRefusedAndChangeNothing) {
    auto name = P("DoWork");
    ACatchDescArray source;
    auto* command = new ACatchCommand(kAlertCommand);
    command->SetCondition(CodeOf({lang::MakeCommandToken(kBeepCommand)}));
    source.AddObject(command);
    source.AddObject(new ACatchMethod(name.data()));
    source.AddObject(new ACatchVariable(name.data(), false));
    source.AddObject(new ACatchExpression(CodeOf({lang::MakeLongConstant(1), lang::MakeLongConstant(2)})));
    const std::vector<uint8_t> good = Write(source);

    ACatchDescArray list;
    // The list starts with a catch of its own, so a failed read can be seen to leave it in place
    // rather than empty or half filled.
    list.AddObject(new ACatchCommand(kBeepCommand));
    // Every cut short of the whole record fails.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        // Cuts of every length from 0 up fall inside the header, the counts, the tags and the code
        // in turn, so each read of the stream has to check what is left.
        EXPECT_NE(Read(list, cut), 0) << n;
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(static_cast<ACatchCommand*>(list.GetCatch(0))->GetCommand(), kBeepCommand);
    }

    // Copies the good stream and overwrites some bytes from a given place on. The access is
    // checked, so a wrong place raises an exception instead of writing past the end.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> with) {
        std::vector<uint8_t> b = good;
        for (uint8_t byte : with) b.at(at++) = byte;
        return b;
    };
    // Four bytes each for header, list version and count come before the first tag. The tag takes
    // 4 more, and the reserved word, the state and the skip count take 2 each, which makes 10.
    const size_t firstTag = 12, conditionCount = firstTag + 10;
    const std::vector<std::vector<uint8_t>> damaged = {
        patched(4, {0xFE, 0xFF, 0xFF, 0xFF}),               // version 2 is too old
        patched(4, {3, 0, 0, 0}),                           // not a negated version
        patched(8, {0xFF, 0xFF, 0xFF, 0x7F}),               // a count the bytes cannot hold
        patched(firstTag, {'k', 'r', 'B', 'x'}),            // an unknown kind
        patched(conditionCount, {0xFF, 0xFF, 0xFF, 0x7F}),  // a condition beyond the data
        patched(conditionCount, {3, 0, 0, 0}),              // a condition smaller than a header
        patched(conditionCount + 4 + 2, {0xFF, 0x7F}),      // tokens beyond the block
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_NE(Read(list, damaged[i]), 0) << i;
        EXPECT_EQ(list.GetCount(), 1) << i;
    }
    // A name longer than a catch keeps.
    ACatchDescArray one;
    one.AddObject(new ACatchMethod(name.data()));
    std::vector<uint8_t> method = Write(one);
    // This catch has no condition, so tag, fixed part and a condition count of 0 take 4 + 6 + 4
    // bytes, and the name's length follows at 26.
    const size_t nameLength = firstTag + 4 + 10;
    method[nameLength] = 40;
    // Supplies all 40 characters after the two-byte length, so the read cannot fail for want of
    // data and has to refuse the length itself, which is above the limit of 31.
    method.resize(nameLength + 2 + 40, 'x');
    EXPECT_NE(Read(list, method), 0);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(CatchesTest, ReadingUnderMemoryShortageLeaksNothing) {
    ACatchDescArray source;
    auto* command = new ACatchCommand(kAlertCommand);
    command->SetCondition(CodeOf({lang::MakeCommandToken(kBeepCommand)}));
    source.AddObject(command);
    source.AddObject(new ACatchExpression(CodeOf({lang::MakeLongConstant(1), lang::MakeLongConstant(2)})));
    const std::vector<uint8_t> good = Write(source);
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(good.data(), &h, int32_t(good.size())), 0);
    bool succeeded = false;
    // The nth allocation of the read fails in run n, and the loop ends at the first success.
    // Twelve runs are the most the test allows the read to need.
    for (int32_t n = 1; n <= 12 && !succeeded; ++n) {
        ACatchDescArray list;
        int32_t err;
        {
            // Covers the read alone; the list is made before and checked after the failure has
            // ended.
            mac::ScopedAllocationFailure failure(n);
            err = ReadStreamableFromHandle(&list, h);
        }
        succeeded = err == 0;
        // Either both catches arrive or none. A first catch that was read in full must not stay
        // when the second one fails.
        EXPECT_EQ(list.GetCount(), succeeded ? 2 : 0);
    }
    EXPECT_TRUE(succeeded);
    mac::DisposeHandle(h);
}

TEST_F(CatchesTest, CommandAndMethodCatchesLookAtTheWholeCurrentLine) {
    auto name = P("DoWork");
    auto other = P("Other");
    Lines lines({CodeOf({lang::MakeCommandToken(kBeepCommand), lang::MakeCommandToken(kAlertCommand)}),
                 CodeOf({lang::MakeNameToken(lang::tkMethodCall, name.data())}),
                 CodeOf({lang::MakeNameToken(lang::tkProcessVariable, name.data()),
                         lang::MakeNameToken(lang::tkMethodCall, other.data())}),
                 lang::NewCodeHandle()});
    ACatchCommand alert(kAlertCommand);
    ACatchMethod method(name.data());
    ACatchVariable variable(name.data(), false);
    struct Case {
        int16_t line;
        bool command, method;
    } cases[] = {{1, true, false},  {2, false, true},  {3, false, false},
                 {4, false, false}, {5, false, false}, {0, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(alert.Matches(lines.At(c.line)), c.command) << c.line;
        EXPECT_EQ(method.Matches(lines.At(c.line)), c.method) << c.line;
        EXPECT_FALSE(variable.Matches(lines.At(c.line))) << c.line;
    }
}

TEST_F(CatchesTest, ExpressionCatchFiresOnTrueValues) {
    // Two constants stand in for an expression. Their content does not matter, because the
    // evaluation hook answers with gAnswer.
    ACatchExpression expression(CodeOf({lang::MakeLongConstant(1), lang::MakeLongConstant(2)}));
    Lines lines({lang::NewCodeHandle()});
    auto real = [](double d) {
        lang::LangValue v;
        v.MakeUndefined();
        v.SetKind(lang::kKindReal);
        v.SetReal(lang::kOffPayload, d);
        return v;
    };
    // Sets the kind separately from the number, so that one payload can be tried under several
    // kinds.
    auto word = [](uint8_t kind, int32_t n) {
        lang::LangValue v;
        v.MakeUndefined();
        v.SetKind(kind);
        v.SetI32(lang::kOffPayload, n);
        return v;
    };
    auto boolean = [](bool b) {
        lang::LangValue v;
        v.MakeUndefined();
        v.SetKind(lang::kKindBoolean);
        v.SetU8(lang::kOffPayload, b);
        return v;
    };
    auto string = [](const char* s) {
        lang::LangValue v;
        v.MakeUndefined();
        lang::SetValueToString(v, 80, P(s).data());
        return v;
    };
    auto text = [](const char* s) {
        lang::LangValue v;
        v.MakeUndefined();
        lang::SetValueToText(P(s).data(), v);
        return v;
    };
    // NaN fires because it is not equal to 0. Integer and date do not fire even with a payload of
    // 3, although the same 3 as a longint does: the kind is looked at before the value.
    struct Case {
        lang::LangValue value;
        bool fires;
    } cases[] = {
        {real(0.5), true},
        {real(0.0), false},
        {real(std::nan("")), true},
        {word(lang::kKindLongint, 3), true},
        {word(lang::kKindLongint, 0), false},
        {word(lang::kKindTime, 60), true},
        {word(lang::kKindInteger, 3), false},
        {word(lang::kKindDate, 3), false},
        {boolean(true), true},
        {boolean(false), false},
        {string("a"), true},
        {string(""), false},
        {text("abc"), true},
        {text(""), false},
    };
    for (Case& c : cases) {
        gAnswer = c.value;
        EXPECT_EQ(expression.Matches(lines.At(1)), c.fires) << int(c.value.Kind());
        // Frees what a string or text case holds, so the handle count still agrees in the
        // teardown.
        lang::ClearValue(c.value);
    }
    gAnswer = real(1.0);
    // The answer alone would fire, so this shows that an evaluation error takes precedence over
    // the value.
    gAnswerError = -1;
    EXPECT_FALSE(expression.Matches(lines.At(1)));
}

TEST_F(CatchesTest, StopTestTakesConditionThenSkips) {
    ACatchCommand c(kAlertCommand);
    Lines lines({lang::NewCodeHandle()});
    EXPECT_TRUE(c.ShouldStop(lines.At(1)));  // no condition: nothing evaluated
    EXPECT_EQ(gEvaluations, 0);

    // The catch takes over the condition and is evaluated through the hook from now on, so the
    // constant's own value plays no part.
    c.SetCondition(CodeOf({lang::MakeLongConstant(1)}));
    gAnswer.SetKind(lang::kKindBoolean);
    gAnswer.SetU8(lang::kOffPayload, 0);
    EXPECT_FALSE(c.ShouldStop(lines.At(1)));
    gAnswer.SetKind(lang::kKindLongint);  // not a boolean: counts as true
    EXPECT_TRUE(c.ShouldStop(lines.At(1)));
    gAnswerError = -1;
    EXPECT_FALSE(c.ShouldStop(lines.At(1)));
    gAnswerError = 0;

    // The condition holds from here on. Two stops are swallowed, the third goes through, and so
    // does the fourth: skips run down once and do not start again by themselves.
    c.SetSkipCount(2);
    EXPECT_FALSE(c.ShouldStop(lines.At(1)));
    EXPECT_FALSE(c.ShouldStop(lines.At(1)));
    EXPECT_TRUE(c.ShouldStop(lines.At(1)));
    EXPECT_TRUE(c.ShouldStop(lines.At(1)));
}

TEST_F(CatchesTest, TextsAndIcons) {
    auto name = P("vShared");
    uint8_t text[256];
    ACatchVariable plain(name.data(), false);
    plain.GetDisplayText(text, 256);
    EXPECT_EQ(S(text), "vShared");
    ACatchVariable shared(name.data(), true);
    shared.GetDisplayText(text, 256);
    // Checks the end alone, because an interprocess variable is shown with a marker before its
    // name.
    EXPECT_TRUE(S(text).ends_with("vShared"));
    shared.GetTitle(text, 256);
    EXPECT_TRUE(S(text).ends_with("vShared"));
    // 4 bytes leave three characters after the length byte.
    plain.GetDisplayText(text, 4);
    EXPECT_EQ(S(text), "vSh");

    // Number 0 is what a new command catch starts with; it is shown as empty text.
    ACatchCommand none(0);
    none.GetDisplayText(text, 256);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(none.GetIconID(), kTraceIconEnabled);
    none.SetDisabled(true);
    EXPECT_EQ(none.GetIconID(), kTraceIconDisabled);
    none.GetConditionText(text, 255);
    EXPECT_EQ(text[0], 0);
}

// The per-user store and the stop request the manager is given.
struct Store {
    // Static because the manager's hooks are plain functions, so nothing but statics can link them
    // to the test. The values carry over from test to test until the fixture clears them.
    static inline Handle stored = 0;
    static inline int16_t stopReason = 0;
    static inline ATraceDesc* stopped = nullptr;
    // Hands out the stored handle itself, not a copy, and 0 for other types.
    static Handle Get(int32_t type) { return type == kCatchListType ? stored : 0; }
    static void Put(int32_t type, Handle data) {
        ASSERT_EQ(type, kCatchListType);
        if (stored) mac::DisposeHandle(stored);
        stored = data;
        // Replaces the handle just assigned with a copy of it, so the store owns its block and the
        // caller keeps the one it passed.
        ASSERT_EQ(mac::HandToHand(&stored), 0);
    }
    static void Stop(int16_t reason, ATraceDesc* desc) {
        stopReason = reason;
        stopped = desc;
    }
};

class BreakManagerTest : public CatchesTest {
protected:
    // The base setup runs first, so its handle count is taken before the manager exists and the
    // manager's own handles are part of the leak check.
    void SetUp() override {
        CatchesTest::SetUp();
        Store::stored = 0;
        Store::stopped = nullptr;
        Store::stopReason = 0;
        SetBreakManagerHooks({Store::Get, Store::Put, Store::Stop});
        manager_ = CreateBreakManager();
    }
    // The manager goes first, and then the stored copy, which it does not own. The base teardown
    // has to come last because it compares the handle count.
    void TearDown() override {
        DisposeBreakManager();
        if (Store::stored) mac::DisposeHandle(Store::stored);
        Store::stored = 0;
        SetBreakManagerHooks({});
        // One test sets this global flag, and it must not reach the next one.
        lang::SetCompiledCodeLoaded(false);
        CatchesTest::TearDown();
    }
    ABreakManager* manager_ = nullptr;
};

TEST_F(BreakManagerTest, EditingByIdentifier) {
    ACatchCommand* first = manager_->AddCommandCatch(kAlertCommand);
    ACatchCommand* second = manager_->AddCommandCatch(kBeepCommand);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIdentifier(), 1u);
    EXPECT_EQ(second->GetIdentifier(), 2u);
    EXPECT_EQ(manager_->FindCatch(2), second);
    EXPECT_EQ(manager_->FindCatch(7), nullptr);

    manager_->ToggleCatchDisabled(1);
    EXPECT_TRUE(first->IsDisabled());
    manager_->ToggleCatchDisabled(7);  // nothing

    auto name = P("DoWork");
    auto* method = new ACatchMethod(name.data());
    // The list takes over the new catch, gives it the old one's identifier and lets the old one
    // go, so first must not be used after this line.
    ASSERT_TRUE(manager_->ReplaceCatch(1, method));
    EXPECT_EQ(method->GetIdentifier(), 1u);
    EXPECT_EQ(manager_->FindCatch(1), method);
    EXPECT_FALSE(manager_->ReplaceCatch(9, new ACatchMethod(name.data())));  // deleted, not leaked

    // The text is plain characters with a separate length, not a Pascal string. The length goes in
    // as typed and comes back as the length of the text shown.
    uint8_t text[256] = "vOn";
    int16_t length = 3;
    EXPECT_TRUE(manager_->SetCatchCondition(2, text, &length, 255));
    EXPECT_NE(second->GetCondition(), 0u);
    EXPECT_EQ(length, 3);  // shown as typed: no renderer
    // A length of 0 removes the condition and still counts as success, unlike an unknown
    // identifier.
    length = 0;
    EXPECT_TRUE(manager_->SetCatchCondition(2, text, &length, 255));
    EXPECT_EQ(second->GetCondition(), 0u);
    EXPECT_FALSE(manager_->SetCatchCondition(9, text, &length, 255));

    manager_->RemoveCatch(1);
    // An identifier that no catch has is ignored, so one catch is left.
    manager_->RemoveCatch(9);
    ASSERT_EQ(manager_->GetCatches().GetCount(), 1);
    EXPECT_EQ(manager_->GetCatches().GetCatch(0), second);
}

TEST_F(BreakManagerTest, SavedCatchesComeBackInOrderWithNewIdentifiers) {
    auto name = P("DoWork");
    manager_->AddCommandCatch(kAlertCommand);
    manager_->GetCatches().AddObject(new ACatchMethod(name.data()));
    manager_->GetCatches().AddObject(new ACatchVariable(name.data(), true));
    manager_->SaveCatches();
    ASSERT_NE(Store::stored, 0u);

    // Empties the manager, so what is in the list afterwards can only come from the store.
    manager_->ResetLists();
    manager_->LoadCatches();
    ACatchDescArray& list = manager_->GetCatches();
    ASSERT_EQ(list.GetCount(), 3);
    const int32_t tags[] = {kCatchTagCommand, kCatchTagMethod, kCatchTagVariable};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetCatch(i)->GetKindTag(), tags[i]);
        // Identifiers are not restored but given out again from 1 in list order, which is why the
        // catch added below gets 4.
        EXPECT_EQ(list.GetCatch(i)->GetIdentifier(), uint32_t(i + 1));
    }
    EXPECT_EQ(manager_->AddCommandCatch(1)->GetIdentifier(), 4u);

    // A damaged store, or compiled code, gives an empty list.
    mac::SetHandleSize(Store::stored, mac::GetHandleSize(Store::stored) - 1);
    manager_->LoadCatches();
    EXPECT_EQ(list.GetCount(), 0);
    manager_->SaveCatches();
    lang::SetCompiledCodeLoaded(true);
    manager_->LoadCatches();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BreakManagerTest, CheckCatchesStopsForTheLastMatchingEnabledCatch) {
    // One line that calls both commands, so two catches match at once and the test can see which
    // is reported.
    Lines lines({CodeOf({lang::MakeCommandToken(kBeepCommand), lang::MakeCommandToken(kAlertCommand)})});
    EXPECT_FALSE(manager_->CheckCatches(lines.At(1)));  // no catches
    ACatchCommand* alert = manager_->AddCommandCatch(kAlertCommand);
    ACatchCommand* beep = manager_->AddCommandCatch(kBeepCommand);
    // A command the line does not call. It is last in the list but does not match, so it must not
    // be the one reported.
    ACatchCommand* other = manager_->AddCommandCatch(kBeepCommand + 1);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(manager_->CheckCatches(lines.At(1)));
    EXPECT_EQ(Store::stopReason, kStopForCatch);
    // Both match, and the one added later wins. With it disabled, the earlier one is reported
    // instead.
    EXPECT_EQ(Store::stopped, beep);
    beep->SetDisabled(true);
    EXPECT_TRUE(manager_->CheckCatches(lines.At(1)));
    EXPECT_EQ(Store::stopped, alert);
    // A used-up skip means no stop at all in that check, and the count is spent by it, so the next
    // check stops.
    alert->SetSkipCount(1);
    EXPECT_FALSE(manager_->CheckCatches(lines.At(1)));  // the skip is used up
    EXPECT_TRUE(manager_->CheckCatches(lines.At(1)));
    Store::stopped = nullptr;
    EXPECT_FALSE(manager_->CheckCatches(lines.At(2)));  // after the last line
    EXPECT_EQ(Store::stopped, nullptr);
}

TEST_F(BreakManagerTest, IdentifiersComeFromTheManager) {
    // A list of its own, outside the manager, still has its catches numbered, from 1 on as the
    // manager has given out none in this test.
    ACatchDescArray list;
    list.AddObject(new ACatchCommand(1));
    list.AddObject(new ACatchMethod());
    EXPECT_EQ(list.GetCatch(0)->GetIdentifier(), 1u);
    EXPECT_EQ(list.GetCatch(1)->GetIdentifier(), 2u);
    // The answer is a position counting from 0, so identifier 2 is at 1; -1 says that no catch has
    // it.
    EXPECT_EQ(list.FindIdentifier(2), 1);
    EXPECT_EQ(list.FindIdentifier(9), -1);
}

}  // namespace
