// Tests of tokenized code: every kind appended and read back, the sizes each
// kind occupies, blocks that are empty, compiled, truncated or damaged (they
// end early and are never read past), the parser's growing append, the
// previous version's layout and the stored byte order of the tokens.
#include "language/tokens/TokenizedCode.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/TokenByteOrder.h"
#include "tests/support/LangValues.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/LangValueLayout.h"

namespace lang {
namespace {

using test_values::PStr;
using test_values::StringOf;

using Bytes = std::vector<uint8_t>;

// This reads the header field as it is stored. CodeUsedBytes, in contrast, cuts the count to the
// block and gives 0 for compiled code.
int16_t Used(CodeHandle h) {
    int16_t v;
    std::memcpy(&v, mac::HandleData(h) + kCodeOffUsed, 2);
    return v;
}
// Storing the count directly lets a test claim more or fewer bytes than the block holds.
void SetUsed(CodeHandle h, int16_t used) { std::memcpy(mac::HandleData(h) + kCodeOffUsed, &used, 2); }
// The capacity is unsigned. It is set while a block grows by steps and goes back to 0 when
// FinishGrowingCode is called.
uint16_t Capacity(CodeHandle h) {
    uint16_t v;
    std::memcpy(&v, mac::HandleData(h) + kCodeOffCapacity, 2);
    return v;
}

// A block holding exactly these token bytes, with `used` set to their count
// unless given.
CodeHandle Block(const Bytes& tokens, int32_t used = -2) {
    // The block has no spare room after its tokens, so a reader that goes past them leaves the
    // allocation. The rest of the header is zero.
    CodeHandle h = mac::NewHandleClear(int32_t(kCodeHeaderSize + tokens.size()));
    if (!tokens.empty()) std::memcpy(mac::HandleData(h) + kCodeHeaderSize, tokens.data(), tokens.size());
    // -2 means that no count was given, because 0 and kCompiledCodeUsed are values that tests need
    // to store. A given count may exceed the block, such as 400 over six bytes.
    SetUsed(h, int16_t(used == -2 ? int32_t(tokens.size()) : used));
    return h;
}

// Disposes of the handle when the scope ends, which includes the early return of a failed ASSERT.
// It cannot be copied, since two owners would dispose of the same handle twice.
class HandleOwner {
public:
    explicit HandleOwner(CodeHandle h) : fHandle(h) {}
    ~HandleOwner() {
        if (fHandle != 0) mac::DisposeHandle(fHandle);
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    CodeHandle get() const { return fHandle; }

private:
    CodeHandle fHandle;
};

const int16_t kSubFields[] = {7, 8, 9};

// The size is the number of bytes the token takes in the code, not that of a CodeToken in memory.
struct SizeCase {
    const char* what;
    CodeToken token;
    int32_t size;
};

std::vector<SizeCase> EveryKind() {
    static const PStr name31(std::string(31, 'n')), text81(std::string(81, 't')), empty(""), abc("abc");
    // Sizes are rounded up to an even number. A name takes 2 bytes, a length byte and its
    // characters: 31 characters give 34, and an empty name gives 3, rounded to 4. Texts start two
    // bytes later, so 81 characters give 4 + 1 + 81 = 86. A field takes 8 bytes plus 2 for each
    // level, 14 at depth 3, and a real 4 plus its ten stored bytes.
    std::vector<SizeCase> cases = {
        {"operator", MakeOperatorToken(kOpLessOrEqual), 4},
        {"command", MakeCommandToken(412), 4},
        {"text constant of 81", MakeTextConstant(text81.p()), 86},
        {"empty text constant", MakeTextConstant(empty.p()), 6},
        {"real constant", MakeRealConstant(-1234.5678e-3), 14},
        {"date constant", MakeDateConstant(15, 12, 2026), 10},
        {"long constant", MakeLongConstant(-70000), 8},
        {"time constant", MakeTimeConstant(86399), 8},
        {"8-byte constant", MakeInt64Constant(INT64_MIN + 3), 12},
        {"field depth 0", MakeFieldToken(3, 2, 0, nullptr), 8},
        {"field depth 3", MakeFieldToken(3, 2, 3, kSubFields), 14},
        {"parameter", MakeParameterToken(kIndirectParameter), 4},
        {"process variable of 31", MakeNameToken(tkProcessVariable, name31.p()), 34},
        {"method call", MakeNameToken(tkMethodCall, abc.p()), 6},
        {"plug-in command", MakeEncodedReferenceToken(tkPluginCommand, 11000, 4, 2), 10},
        {"constant name", MakeEncodedReferenceToken(tkConstantName, 15001, 9), 8},
        {"comment", MakeTextToken(tkComment, abc.p()), 8},
        {"local variable", MakeNameToken(tkLocalVariable, empty.p()), 4},
        {"unresolved of 81", MakeTextToken(tkUnresolved, text81.p()), 86},
        {"interprocess variable", MakeNameToken(tkInterprocessVariable, abc.p()), 6},
    };
    // These kinds have no payload. tkEnd must stay last: a stored end token reads like the end of
    // the code, but unlike it moves the offset by its two bytes.
    for (uint8_t kind : {tkOpenParen, tkCloseParen,  tkSeparator,    tkAssign,       tkByName, tkWhile,
                         tkEndWhile,  tkIf,          tkElse,         tkEndIf,        tkCaseOf, tkCaseBranch,
                         tkEndCase,   tkOpenElement, tkCloseElement, tkPointer,      tkFor,    tkEndFor,
                         tkRepeat,    tkUntil,       tkOpenCharRef,  tkCloseCharRef, tkEnd})
        cases.push_back({"keyword or mark", MakeKindToken(kind), 2});
    return cases;
}

// The bytes a reader must give back for a token: everything its size
// covers (the real as a double).
void ExpectSameToken(const CodeToken& written, const CodeToken& read, int32_t size, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(read.Kind(), written.Kind());
    // A real is held as a double in the token but stored in ten bytes in the code, so the written
    // size does not describe the bytes in memory and the values are compared instead.
    if (written.Kind() == tkConstant && written.Byte(kTokOffValueKind) == kKindReal) {
        EXPECT_EQ(read.Byte(kTokOffValueKind), kKindReal);
        EXPECT_EQ(read.Real(), written.Real());
        return;
    }
    // Byte 0, the kind, is checked above and byte 1 is left out; the comparison covers the payload
    // from byte 2 to the token's size.
    EXPECT_EQ(0, std::memcmp(read.bytes + 2, written.bytes + 2, size_t(size - 2)));
}

TEST(TokenizedCode, EveryKindAppendsAtItsSizeAndReadsBack) {
    HandleOwner code(NewCodeHandle());
    ASSERT_NE(code.get(), 0u);
    const std::vector<SizeCase> cases = EveryKind();
    int32_t total = 0;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The size is asked for before the append, and the growth of the used count must then
        // agree with it.
        EXPECT_EQ(AppendedTokenSize(c.token), c.size);
        ASSERT_EQ(AppendCodeToken(code.get(), c.token), 0);
        total += c.size;
        EXPECT_EQ(Used(code.get()), total);
        // The slack covers the header as well as the spare room, which is why no header size is
        // added here.
        EXPECT_EQ(mac::GetHandleSize(code.get()), total + kCodeAppendSlack);
        EXPECT_EQ(LastToolboxError(), 0);
    }
    // Both readers walk the same code with an offset each, so a difference in their steps shows at
    // the token where it occurs.
    int16_t offset = 0, peekOffset = 0;
    int32_t expected = 0;
    for (const SizeCase& c : cases) {
        CodeToken read;
        ReadCodeToken(code.get(), read, offset);
        ExpectSameToken(c.token, read, c.size, c.what);
        const uint8_t* peeked = PeekCodeToken(code.get(), peekOffset);
        EXPECT_EQ(peeked[0], c.token.Kind());
        expected += c.size;
        EXPECT_EQ(offset, expected);
        EXPECT_EQ(peekOffset, expected);
    }
    // Past the end: the end token, and the offset stays.
    CodeToken read = MakeOperatorToken(1);
    // The token was filled with an operator beforehand, so an end token afterwards proves that the
    // reader wrote it.
    ReadCodeToken(code.get(), read, offset);
    EXPECT_EQ(read.Kind(), tkEnd);
    EXPECT_EQ(offset, expected);
    EXPECT_EQ(PeekCodeToken(code.get(), peekOffset)[0], tkEnd);
    EXPECT_EQ(peekOffset, expected);
    // Reading leaves the block's lock state as it was.
    EXPECT_EQ(mac::HGetState(code.get()) & 0x80, 0);
}

TEST(TokenizedCode, RecordsHoldTheirPayloads) {
    int16_t owner = 0, index = 0, position = 0;
    EXPECT_TRUE(
        DecodeEncodedReference(MakeEncodedReferenceToken(tkPluginCommand, 11000, 4, 2), &owner, &index, &position));
    EXPECT_EQ(owner, 11000);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(position, 2);
    EXPECT_TRUE(DecodeEncodedReference(MakeEncodedReferenceToken(tkConstantName, 15001, 9), &owner, &index, &position));
    // A constant name has no position, unlike a plug-in command, and reports -1 in its place.
    EXPECT_EQ(position, -1);
    // A plug-in command stored by name is not an encoded reference. The refusal also accepts null
    // for all three results.
    EXPECT_FALSE(DecodeEncodedReference(MakeNameToken(tkPluginCommand, PStr("Plain").p()), nullptr, nullptr, nullptr));
    // Names and texts are cut to what their kinds hold; depth to 5.
    EXPECT_EQ(MakeNameToken(tkMethodCall, PStr(std::string(40, 'm')).p()).Byte(kTokOffName), kMaxTokenName);
    EXPECT_EQ(MakeTextToken(tkComment, PStr(std::string(200, 'c')).p()).Byte(kTokOffText), kMaxTokenText);
    const int16_t deep[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(MakeFieldToken(1, 1, 8, deep).Word(kTokOffDepth), kMaxFieldDepth);
    const CodeToken date = MakeDateConstant(1, 2, 3);
    // The day, month and year are consecutive words from kTokOffValue, so the year is found 4
    // bytes in.
    EXPECT_EQ(date.Word(kTokOffValue + 4), 3);
}

TEST(TokenizedCode, EmptyAndCompiledBlocksReadAsOneEndToken) {
    for (int16_t used : {int16_t(0), kCompiledCodeUsed}) {
        SCOPED_TRACE(used);
        // The block does hold a complete command token, so the end has to come from the used count
        // and not from the bytes.
        HandleOwner code(Block({tkCommand, 0, 1, 0}, used));
        CodeToken t = MakeCommandToken(5);
        int16_t offset = 0;
        ReadCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), tkEnd);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(PeekCodeToken(code.get(), offset)[0], tkEnd);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(CodeUsedBytes(code.get()), 0);
    }
    // No block at all, a block too small for its header, a negative offset.
    CodeToken t;
    int16_t offset = 0;
    ReadCodeToken(0, t, offset);
    EXPECT_EQ(t.Kind(), tkEnd);
    // Five bytes cannot hold the header, so the reader must check the block's size before it looks
    // at the used count.
    HandleOwner tiny(mac::NewHandleClear(5));
    ReadCodeToken(tiny.get(), t, offset);
    EXPECT_EQ(t.Kind(), tkEnd);
    HandleOwner code(Block({tkAssign, 0}));
    // A negative offset is left as it is and not moved to the start, even though the block has a
    // token there.
    offset = -4;
    ReadCodeToken(code.get(), t, offset);
    EXPECT_EQ(t.Kind(), tkEnd);
    EXPECT_EQ(offset, -4);
}

TEST(TokenizedCode, InvalidKindsReadAsEndAndStepTwoBytes) {
    for (uint8_t kind : {uint8_t(tkNeverWritten), uint8_t(37), uint8_t(255)}) {
        SCOPED_TRACE(int(kind));
        // The valid token behind the invalid kind shows that the walk can go on. An end token
        // alone therefore does not tell whether the code is finished; the offset tells that it
        // moved.
        HandleOwner code(Block({kind, 0, tkAssign, 0}));
        CodeToken t;
        int16_t offset = 0;
        ReadCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), tkEnd);
        EXPECT_EQ(offset, 2);
        ReadCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), tkAssign);
        offset = 0;
        EXPECT_EQ(PeekCodeToken(code.get(), offset)[0], tkEnd);
        EXPECT_EQ(offset, 2);
    }
    // An invalid kind in the last byte steps to the end, not beyond it.
    HandleOwner code(Block({tkAssign, 0, 200}));
    CodeToken t;
    // One byte is left at offset 2, so the usual step of two would give 4 and is cut to 3.
    int16_t offset = 2;
    ReadCodeToken(code.get(), t, offset);
    EXPECT_EQ(offset, 3);
}

TEST(TokenizedCode, DamagedOrTruncatedTokensEndTheWalk) {
    struct Case {
        const char* what;
        Bytes tokens;
        int32_t used;
    };
    // Words are spelled low byte first in these arrays, so 6, 0 is depth 6 and 0xFF, 0xFF is -1.
    // Each entry is either beyond what its kind may hold or ends before its payload does.
    const Case cases[] = {
        {"name longer than 31", {tkMethodCall, 0, 40, 'a', 'b'}, -2},
        {"text constant longer than 81", {tkConstant, 0, kKindAlpha, 0, 200, 'x'}, -2},
        {"comment longer than 81", {tkComment, 0, 0, 0, 82}, -2},
        {"field depth 6", {tkField, 0, 1, 0, 1, 0, 6, 0}, -2},
        {"negative field depth", {tkField, 0, 1, 0, 1, 0, 0xFF, 0xFF}, -2},
        {"unknown constant kind", {tkConstant, 0, 7, 0, 1, 2, 3, 4}, -2},
        {"real cut short", {tkConstant, 0, kKindReal, 0, 0x3F, 0xFF, 0x80, 0}, -2},
        {"name cut short", {tkLocalVariable, 0, 5, 'a', 'b'}, -2},
        {"command cut short", {tkCommand, 0}, 1},
        {"field header cut short", {tkField, 0, 1, 0, 1}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid token in front shows that reading works up to the damage and that the reader
        // stops there, not at the start of the block.
        Bytes tokens = {tkAssign, 0};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        // A given count is relative to the case's own bytes, hence the 2 for the leading token.
        // The short command uses 1, so the code ends at 3, inside the command's two-byte head.
        const int32_t used = c.used == -2 ? int32_t(tokens.size()) : 2 + c.used;
        HandleOwner code(Block(tokens, used));
        CodeToken t;
        int16_t offset = 0;
        ReadCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), tkAssign);
        ReadCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), tkEnd);
        // Damage sends the offset to the end of the code, unlike an invalid kind, which steps two
        // bytes. With no reliable length there is no next token to find, so a later read must also
        // give the end.
        EXPECT_EQ(offset, used);
        int16_t peekOffset = 2;
        EXPECT_EQ(PeekCodeToken(code.get(), peekOffset)[0], tkEnd);
        EXPECT_EQ(peekOffset, used);
    }
    // A `used` beyond the block is cut to the block.
    HandleOwner code(Block({tkAssign, 0, tkMethodCall, 0, 9, 'a'}, 400));
    EXPECT_EQ(CodeUsedBytes(code.get()), 6);
    CodeToken t;
    int16_t offset = 2;
    ReadCodeToken(code.get(), t, offset);
    EXPECT_EQ(t.Kind(), tkEnd);
    EXPECT_EQ(offset, 6);
}

// Random blocks: every walk ends, and each token read lies inside the block.
TEST(TokenizedCode, RandomBlocksAreWalkedSafely) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 400; ++round) {
        Bytes tokens(random() % 120);
        for (uint8_t& b : tokens) {
            // Mostly small bytes, so that kinds and lengths are often plausible.
            b = uint8_t(random() % 4 == 0 ? random() : random() % 40);
        }
        // The count is drawn apart from the contents, so it may fall short of the block's tokens
        // or go past them.
        HandleOwner code(Block(tokens, int32_t(random() % 140)));
        // This is the count already cut to the block, which makes it the bound that no offset may
        // pass.
        const int16_t used = CodeUsedBytes(code.get());
        // The three rounds use the copying reader, the peeking reader and the reader of the
        // previous layout on the same bytes.
        for (int reader = 0; reader < 3; ++reader) {
            int16_t offset = 0;
            // A step that moves goes forward at least one byte, so used + 1 steps are enough to
            // reach a point where the offset stands still.
            for (int steps = 0; steps <= used; ++steps) {
                const int16_t before = offset;
                uint8_t kind = tkEnd;
                CodeToken t;
                if (reader == 0) {
                    ReadCodeToken(code.get(), t, offset);
                    kind = t.Kind();
                } else if (reader == 1) {
                    kind = PeekCodeToken(code.get(), offset)[0];
                } else {
                    ReadOldCodeToken(code.get(), t, offset);
                    kind = t.Kind();
                }
                ASSERT_GE(offset, before);
                ASSERT_LE(offset, used);
                // A real token must move the offset, or a caller's loop would never finish. End
                // tokens are exempt, since they may leave it where it is.
                if (kind != tkEnd) {
                    ASSERT_GT(offset, before);
                    // StoredTokenSize describes the present layout, so it cannot be compared with
                    // the steps of the old reader.
                    if (reader != 2) {
                        ASSERT_EQ(
                            StoredTokenSize(mac::HandleData(code.get()) + kCodeHeaderSize + before, used - before),
                            offset - before);
                    }
                }
                // The walk stops on an offset that stands still and not on tkEnd, because an
                // invalid kind also reads as an end and yet has bytes after it.
                if (offset == before) break;
            }
        }
    }
}

TEST(TokenizedCode, AppendRefusesWhatMayNotBeWritten) {
    // The bad tokens are made valid first and then changed field by field, because the Make
    // functions cut long names and deep paths themselves.
    CodeToken longName = MakeKindToken(tkMethodCall);
    longName.SetByte(kTokOffName, 40);
    CodeToken deepField = MakeFieldToken(1, 1, 0, nullptr);
    deepField.SetWord(kTokOffDepth, 6);
    CodeToken badConstant = MakeLongConstant(1);
    badConstant.SetByte(kTokOffValueKind, 7);
    const CodeToken refused[] = {
        MakeKindToken(tkNeverWritten), MakeKindToken(37), MakeOperatorToken(25), longName, deepField, badConstant};
    HandleOwner code(NewCodeHandle());
    for (const CodeToken& t : refused) {
        SCOPED_TRACE(int(t.Kind()));
        EXPECT_EQ(AppendCodeToken(code.get(), t), mac::paramErr);
        EXPECT_EQ(Used(code.get()), 0);
        // The last error is kept as an unsigned 16-bit value, so the negative code is cast before
        // the comparison.
        EXPECT_EQ(LastToolboxError(), uint16_t(mac::paramErr));
    }
    // Compiled code takes no tokens; neither does a block without its header.
    HandleOwner compiled(Block({}, kCompiledCodeUsed));
    EXPECT_EQ(AppendCodeToken(compiled.get(), MakeKindToken(tkAssign)), mac::paramErr);
    HandleOwner tiny(mac::NewHandleClear(4));
    EXPECT_EQ(AppendCodeToken(tiny.get(), MakeKindToken(tkAssign)), mac::paramErr);
    // Nor code that would pass 32,767 bytes.
    HandleOwner full(Block(Bytes(size_t(kMaxCodeBytes - 1), uint8_t(tkAssign))));
    SetUsed(full.get(), int16_t(kMaxCodeBytes - 1));
    EXPECT_EQ(AppendCodeToken(full.get(), MakeKindToken(tkAssign)), mac::paramErr);
    EXPECT_EQ(Used(full.get()), kMaxCodeBytes - 1);
}

TEST(TokenizedCode, AppendWithoutMemoryLeavesCodeUnchanged) {
    HandleOwner code(NewCodeHandle());
    ASSERT_EQ(AppendCodeToken(code.get(), MakeCommandToken(3)), 0);
    const int32_t sizeBefore = mac::GetHandleSize(code.get());
    {
        // The inner block ends the forced failure, so the append after it can succeed again.
        mac::ScopedAllocationFailure failure(1);
        EXPECT_EQ(AppendCodeToken(code.get(), MakeTextConstant(PStr(std::string(60, 'x')).p())), mac::memFullErr);
    }
    EXPECT_EQ(LastToolboxError(), uint16_t(mac::memFullErr));
    // 4 is the size of the one command token appended before the failure.
    EXPECT_EQ(Used(code.get()), 4);
    EXPECT_EQ(mac::GetHandleSize(code.get()), sizeBefore);
    ASSERT_EQ(AppendCodeToken(code.get(), MakeKindToken(tkEnd)), 0);
    // A successful append clears the error left by the failed one, so the value always describes
    // the latest append here.
    EXPECT_EQ(LastToolboxError(), 0);
}

TEST(TokenizedCode, GrowingAppendStepsByKilobytesAndDropsWhatCannotGrow) {
    HandleOwner code(NewGrowingCodeHandle());
    ASSERT_NE(code.get(), 0u);
    EXPECT_EQ(Capacity(code.get()), kCodeGrowStep);
    const CodeToken text = MakeTextConstant(PStr(std::string(81, 'g')).p());
    int32_t appended = 0;
    // The loop fills the first step of capacity without forcing it to grow. 86 is the size of a
    // text constant of 81 characters, and the slack must fit as well.
    while (appended + 86 + kCodeAppendSlack <= kCodeGrowStep) {
        AppendCodeTokenGrowing(code.get(), text);
        appended += 86;
    }
    EXPECT_EQ(Used(code.get()), appended);
    EXPECT_EQ(Capacity(code.get()), kCodeGrowStep);
    {
        mac::ScopedAllocationFailure failure(1);
        // This token would need a larger block. The growing append returns no error, so a lost
        // token shows only in the unchanged used count.
        AppendCodeTokenGrowing(code.get(), text);
    }
    EXPECT_EQ(Used(code.get()), appended);
    EXPECT_EQ(Capacity(code.get()), kCodeGrowStep);
    // The same token goes in once memory is available, and the capacity rises by one whole step
    // and not by the token's size.
    AppendCodeTokenGrowing(code.get(), text);
    EXPECT_EQ(Used(code.get()), appended + 86);
    EXPECT_EQ(Capacity(code.get()), 2 * kCodeGrowStep);
    FinishGrowingCode(code.get());
    EXPECT_EQ(Capacity(code.get()), 0);
    // Finishing gives back the unused capacity and leaves the size that a code built with
    // AppendCodeToken has.
    EXPECT_EQ(mac::GetHandleSize(code.get()), appended + 86 + kCodeAppendSlack);
    // Growth stops at 32,767 bytes of tokens, without a failure.
    HandleOwner big(NewGrowingCodeHandle());
    // 400 tokens of 86 bytes would be 34,400, well past the limit, so the later appends must be
    // dropped.
    for (int i = 0; i < 400; ++i) AppendCodeTokenGrowing(big.get(), text);
    EXPECT_LE(Used(big.get()), kMaxCodeBytes);
    // Together the two bounds fix the result: 381 tokens are 32,766 bytes and fit, while 380 would
    // be 32,680 and fail this check.
    EXPECT_GT(Used(big.get()), kMaxCodeBytes - 86);
    // With 1,024 bytes unavailable the block starts at 24.
    mac::ScopedAllocationFailure failure(1);
    // The first allocation fails and the second, smaller one succeeds, so the caller still gets a
    // block that it can append to.
    HandleOwner small(NewGrowingCodeHandle());
    ASSERT_NE(small.get(), 0u);
    EXPECT_EQ(Capacity(small.get()), kSmallCodeBlockSize);
}

TEST(TokenizedCode, PeekPointsIntoTheBlockAndRealsIntoRotatingSlots) {
    HandleOwner code(NewCodeHandle());
    ASSERT_EQ(AppendCodeToken(code.get(), MakeCommandToken(9)), 0);
    // Seventeen reals are one more than the slots, so the last one has to reuse the first slot.
    for (int i = 0; i < 17; ++i) ASSERT_EQ(AppendCodeToken(code.get(), MakeRealConstant(i + 0.5)), 0);
    int16_t offset = 0;
    // For a token that needs no conversion the result points straight into the block, so it holds
    // only while the block is neither moved nor disposed of.
    EXPECT_EQ(PeekCodeToken(code.get(), offset), mac::HandleData(code.get()) + kCodeHeaderSize);
    const uint8_t* slots[17];
    for (int i = 0; i < 17; ++i) {
        slots[i] = PeekCodeToken(code.get(), offset);
        double value;
        // The value is read right after the peek, because a later real may take over the slot.
        // Copying the bytes avoids relying on the alignment of the address.
        std::memcpy(&value, slots[i] + kTokOffValue, 8);
        EXPECT_EQ(value, i + 0.5);
    }
    EXPECT_EQ(slots[16], slots[0]);
    EXPECT_NE(slots[15], slots[0]);
}

TEST(TokenizedCode, StoredOrderSwapsNumbersButNotRealsOrNames) {
    HandleOwner code(NewCodeHandle());
    // The two bytes of each number differ, so a swap that was left out cannot pass unnoticed as it
    // would with 0x0101.
    const CodeToken tokens[] = {MakeFieldToken(0x0102, 0x0304, 3, kSubFields), MakeRealConstant(3.25),
                                MakeNameToken(tkMethodCall, PStr("Go").p()), MakeLongConstant(0x01020304),
                                MakeEncodedReferenceToken(tkPluginCommand, 0x0A0B, 0x0C0D, 0x0E0F)};
    for (const CodeToken& t : tokens) ASSERT_EQ(AppendCodeToken(code.get(), t), 0);
    const int16_t used = Used(code.get());
    uint8_t* area = mac::HandleData(code.get()) + kCodeHeaderSize;
    // A copy is kept because the swaps below work in place on the block's own bytes.
    const Bytes machine(area, area + used);
    // SwapTokens returns false when it succeeds.
    ASSERT_FALSE(SwapTokens(kToStoredOrder, used, std::span<uint8_t>(area, size_t(used))));
    // Field: the three header words and the three sub-field words.
    for (int word = 0; word < 6; ++word) {
        EXPECT_EQ(area[2 + 2 * word], machine[3 + 2 * word]);
        EXPECT_EQ(area[3 + 2 * word], machine[2 + 2 * word]);
    }
    // The real's ten bytes stay as they are.
    EXPECT_EQ(0, std::memcmp(area + 14 + 4, machine.data() + 14 + 4, kStoredRealSize));
    ASSERT_FALSE(SwapTokens(kToMachineOrder, used, std::span<uint8_t>(area, size_t(used))));
    // Swapping there and back must restore every byte, the names and reals included.
    EXPECT_EQ(Bytes(area, area + used), machine);
    CodeToken t;
    int16_t offset = 0;
    // The first read only steps over the field so that the second lands on the real.
    ReadCodeToken(code.get(), t, offset);
    ReadCodeToken(code.get(), t, offset);
    EXPECT_EQ(t.Real(), 3.25);
}

TEST(TokenizedCode, PreviousLayoutUsesFixedNameSlots) {
    struct Case {
        const char* what;
        Bytes token;
        int16_t advance;
        uint8_t kind;
    };
    // A variable's slot, length byte included, takes 6 bytes for short names and 12 for long ones,
    // which with the two-byte head gives steps of 8 and 14. A method always takes 18, however
    // short its name. A field takes 8 + 2 * 7 = 22 at depth 7.
    const Case cases[] = {
        {"short variable", {tkProcessVariable, 0, 3, 'a', 'b', 'c', 0, 0}, 8, tkProcessVariable},
        {"long variable",
         {tkLocalVariable, 0, 9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0},
         14,
         tkLocalVariable},
        {"method", {tkMethodCall, 0, 4, 'M', 'e', 't', 'h', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 18, tkMethodCall},
        {"field of depth 7", {tkField, 0, 1, 0, 2, 0, 7, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}, 22, tkField},
        {"constant name did not exist", {tkConstantName, 0, 1, 'k'}, 2, tkEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandleOwner code(Block(c.token));
        CodeToken t;
        int16_t offset = 0;
        ReadOldCodeToken(code.get(), t, offset);
        EXPECT_EQ(t.Kind(), c.kind);
        EXPECT_EQ(offset, c.advance);
        // The step above covers all seven levels although the token keeps only five; stepping by
        // the cut depth would land inside the path.
        if (c.kind == tkField) {
            EXPECT_EQ(t.Word(kTokOffDepth), kMaxFieldDepth);
        }
    }
    // A length byte claiming more than the slot holds is cut to the slot.
    HandleOwner code(Block({tkProcessVariable, 0, 30, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'}));
    CodeToken t;
    int16_t offset = 0;
    ReadOldCodeToken(code.get(), t, offset);
    // The slot's 12 bytes are the length and eleven characters, so the claimed 30 becomes 11.
    EXPECT_EQ(StringOf(t.PString(kTokOffName)), "abcdefghijk");
}

// A token area of the previous layout: mostly plausible old tokens (some of
// them not writable now), now and then a byte of junk.
Bytes RandomOldTokens(std::mt19937& random) {
    Bytes area;
    const int tokens = int(random() % 24);
    for (int i = 0; i < tokens; ++i) {
        Bytes t;
        // Cases 0 to 7 are drawn by number and the default takes the remaining value, 8.
        switch (random() % 9) {
            case 0: t = {tkOperator, 0, uint8_t(random() % 30), 0}; break;
            // Lengths run from 0 to 13. Up to 5 fits the short slot, 2 + 1 + 5 = 8 bytes, and
            // longer names get 14. Lengths 12 and 13 claim more than the eleven characters that
            // the slot holds.
            case 1: t = {tkProcessVariable, 0, uint8_t(random() % 14)}; t.resize(t[2] < 6 ? 8 : 14, 'v'); break;
            case 2: t = {tkMethodCall, 0, uint8_t(random() % 20)}; t.resize(18, 'm'); break;
            // Depths run from 0 to 7 and the size follows the depth: (7 + 4) * 2 = 22. Depths 6
            // and 7 are valid only in the old layout.
            case 3: t = {tkField, 0, 3, 0, 1, 0, uint8_t(random() % 8), 0}; t.resize(size_t((t[6] + 4) * 2), 1); break;
            case 4: {
                t = {tkConstant, 0, kKindReal, 0};
                for (int b = 0; b < kStoredRealSize; ++b) t.push_back(uint8_t(random()));
                break;
            }
            // The length byte and the text are rounded up to an even number: length 3 gives 4 + 2
            // * 2 = 8. Lengths reach 89, beyond the 81 that a text may have.
            case 5: t = {tkComment, 0, 0, 0, uint8_t(random() % 90)}; t.resize(size_t(4 + 2 * ((t[4] + 2) / 2)), 'c'); break;
            case 6: t = {uint8_t(random() % 40), uint8_t(random())}; break;
            case 7: t = {tkConstant, 0, kKindLongint, 0, 1, 2, 3, 4}; break;
            default: t = {tkAssign, 0}; break;
        }
        area.insert(area.end(), t.begin(), t.end());
    }
    // About a third of the areas are cut at a random place, often inside a token. The remainder is
    // smaller than the size, so the cut always removes something and may leave nothing.
    if (random() % 3 == 0 && !area.empty()) area.resize(random() % area.size());
    return area;
}

// The whole-area conversion makes what ReadOldCodeToken and AppendCodeToken
// make a token at a time, fails where an append would, and the old size is
// the reader's step wherever it reads a token.
TEST(TokenizedCode, OldAreasConvertAsATokenAtATime) {
    std::mt19937 random(20261216);
    // The room equals the largest code allowed, so in the rounds below a refusal is not caused by
    // a small buffer.
    Bytes out(static_cast<size_t>(kMaxCodeBytes));
    int failures = 0, converted = 0;
    for (int round = 0; round < 3000; ++round) {
        const Bytes area = RandomOldTokens(random);
        SCOPED_TRACE(round);
        HandleOwner old(Block(area));
        HandleOwner line(NewCodeHandle());
        bool appendFailed = false;
        int16_t offset = 0;
        for (;;) {
            const int16_t before = offset;
            CodeToken t;
            ReadOldCodeToken(old.get(), t, offset);
            // The size is taken from the raw bytes at the place where the reader started, so it
            // has to agree with the reader's step without sharing its offset.
            const int32_t size = OldCodeTokenSize(area.data() + before, int32_t(area.size()) - before);
            if (t.Kind() == tkEnd) {
                // Reading an end has two causes. A stored end token has a size, so its byte must
                // be tkEnd; at damage, an invalid kind or the end of the area the size is
                // negative.
                if (size >= 0) {
                    ASSERT_EQ(area[size_t(before)], tkEnd);
                }
                break;
            }
            ASSERT_EQ(size, offset - before);
            // Some old tokens can be read but not written now, such as an operator number of 25 or
            // more. The comparison stops at the first of them.
            if (AppendCodeToken(line.get(), t) != 0) {
                appendFailed = true;
                break;
            }
        }
        const int32_t written = ConvertOldCodeTokens(area, out);
        // When one token cannot be appended the whole conversion reports -1, and the tokens before
        // it are not compared.
        if (appendFailed) {
            ++failures;
            EXPECT_EQ(written, -1);
            continue;
        }
        ++converted;
        ASSERT_EQ(written, Used(line.get()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + written),
                  Bytes(mac::HandleData(line.get()) + kCodeHeaderSize, mac::HandleData(line.get()) + kCodeHeaderSize + written));
    }
    // These counts guard the generator: if a change made nearly all areas fail or nearly all
    // convert, one of the two outcomes would no longer be tested.
    EXPECT_GT(failures, 20);
    EXPECT_GT(converted, 1000);
    // Code that would pass the room given is refused.
    EXPECT_EQ(ConvertOldCodeTokens(Bytes{tkAssign, 0, tkAssign, 0}, std::span<uint8_t>(out.data(), 3)), -1);
    EXPECT_EQ(ConvertOldCodeTokens(Bytes{tkAssign, 0, tkAssign, 0}, std::span<uint8_t>(out.data(), 4)), 4);
}

TEST(TokenizedCode, NamesSortThreeWays) {
    // The result is exactly -1, 0 or 1 and not just a sign, so callers may compare it with these
    // values.
    EXPECT_EQ(CompareNamesForSort(PStr("Alpha").p(), PStr("Beta").p()), -1);
    EXPECT_EQ(CompareNamesForSort(PStr("Beta").p(), PStr("Alpha").p()), 1);
    EXPECT_EQ(CompareNamesForSort(PStr("Same").p(), PStr("Same").p()), 0);
}

// ---------------------------------------------------------------- converted reals

TEST(ConvertedReals, SlotsRotateThroughSixteen) {
    uint8_t token[kRealConstantTokenSize] = {tkConstant, 0, kKindReal, 0};
    const CodeToken* slots[17];
    for (int i = 0; i < 17; ++i) {
        const double value = i * 1.25;
        // The value is put into the token in its ten-byte stored form, as it would lie in a code.
        // Multiples of 1.25 this small are exact in both forms, so equality can be tested.
        DoubleToExtended80(&value, token + kTokOffValue);
        slots[i] = ConvertTokenReal(token);
        EXPECT_EQ(slots[i]->Kind(), tkConstant);
        // Checked inside the loop, because the seventeenth conversion overwrites the first slot.
        EXPECT_EQ(slots[i]->Real(), value);
    }
    EXPECT_EQ(slots[16], slots[0]);
    // Slot 0 now holds the last value, 20, while slot 1 still has its own. A caller may therefore
    // keep a converted real through fifteen further conversions, but not through the sixteenth.
    EXPECT_EQ(slots[0]->Real(), 16 * 1.25);
    EXPECT_EQ(slots[1]->Real(), 1.25);
}

}  // namespace
}  // namespace lang
