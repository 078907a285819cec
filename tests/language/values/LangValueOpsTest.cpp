// Tests of the language value operations: what ClearValue frees for every
// owning kind, shallow and deep copies (and the deep copy's failures, which
// must leave nothing half-owned), assignment in place, conversions, the text
// accessors, record sizes and equality, dates moved by days.
#include "language/values/LangValueOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/DateTimeText.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/PascalStrings.h"

namespace {

using test_support::Pascal;
using test_support::PascalText;
using test_support::TextHandle;
using namespace lang;

// The length comes from the block itself, not from a value's length field, so a block resized
// wrongly shows up in the comparison. A null handle reads as the empty string.
std::string HandleText(Handle h) {
    if (h == 0) return "";
    return std::string(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
}

// Handles are stored as four bytes at offsets such as 2 or 14, so they go through memcpy instead
// of an aligned write. The block's address is looked up after the argument handle has been
// allocated, and is not kept.
void PutHandle(Handle block, int32_t offset, Handle h) { std::memcpy(mac::HandleData(block) + offset, &h, 4); }
Handle HandleIn(Handle block, int32_t offset) {
    Handle h = 0;
    std::memcpy(&h, mac::HandleData(block) + offset, 4);
    return h;
}

// An empty string gives length 0 with a null handle instead of an empty block. The length field
// has 16 bits, so 65536 bytes would be recorded as 0. The caller frees the result with ClearValue.
LangValue MakeText(const std::string& s) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    v.SetU16(kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(kOffTextHandle, s.empty() ? 0 : TextHandle(s));
    return v;
}

LangValue MakeBlockValue(uint8_t kind, const std::string& s) {
    LangValue v = UndefinedValue();
    v.SetKind(kind);
    v.SetU32(kOffBlockSize, uint32_t(s.size()));
    v.SetHandleAt(kOffBlockHandle, TextHandle(s));
    return v;
}

LangValue MakePointer() {
    LangValue v = UndefinedValue();
    v.SetKind(kKindPointer);
    v.SetHandleAt(2, TextHandle(std::string(kPointerRecordSize, '\x01')));
    return v;
}

// blockSize must leave room for element zero as well as for count elements: 3 longints need 4 * 4
// = 16 bytes. The block starts zeroed, so a handle slot that is not filled holds null.
LangValue MakeArray(uint8_t kind, int32_t count, int32_t blockSize) {
    LangValue v = UndefinedValue();
    v.SetKind(kind);
    v.SetI32(kOffArrayCount, count);
    v.SetHandleAt(kOffArrayBlock, mac::NewHandleClear(blockSize));
    v.SetI16(kOffArrayCurrent, 1);
    return v;
}

// Arrays whose elements hold handles: every element but the last gets one.
LangValue MakeHandleArray(uint8_t kind, int32_t count) {
    // With count 3 the block has four slots, 0 to 3. The loop fills 0, 1 and 2, and slot 3 keeps
    // the null from the cleared block, so a clear or a copy meets both owned and null elements.
    const int32_t size = ArrayElementSize(kind);
    LangValue v = MakeArray(kind, count, (count + 1) * size);
    // A text element is a 2-byte length followed by its handle, 6 bytes together, so the handle of
    // element 1 is at 6 * 1 + 2 = 8. Picture and BLOB elements start with the handle.
    const int32_t offset = kind == kKindTextArray ? 2 : 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string text = "element " + std::to_string(i);
        const Handle h = TextHandle(text);
        PutHandle(v.HandleAt(kOffArrayBlock), size * i + offset, h);
        if (kind == kKindTextArray) {
            const uint16_t n = uint16_t(text.size());
            std::memcpy(mac::HandleData(v.HandleAt(kOffArrayBlock)) + size * i, &n, 2);
        }
    }
    return v;
}

// Element zero is a row too, so rows = 2 makes three. Each row owns a block and two texts, which
// gives 3 * 3 + 1 = 10 handles with the outer block.
LangValue MakeArray2D(int32_t rows) {
    LangValue v = MakeArray(kKindArray2D, rows, (rows + 1) * kValueHeadSize);
    for (int32_t i = 0; i <= rows; ++i) {
        // row is not cleared: copying its head into the block hands over its handles, and clearing
        // it here would leave the block with freed ones.
        const LangValue row = MakeHandleArray(kKindTextArray, 2);
        std::memcpy(mac::HandleData(v.HandleAt(kOffArrayBlock)) + kValueHeadSize * i, row.bytes, kValueHeadSize);
    }
    return v;
}

// A kind 3 value with an owned block: two listed handles and the two fixed ones.
LangValue MakeOwnedReference() {
    // The 16-bit number at offset 2 tells how many handles are listed from offset 52 on, four
    // bytes apart. The two at 500 and 504 stand outside that list, and the block ends right after
    // them. With the block itself the value owns five handles.
    LangValue v = UndefinedValue();
    v.SetKind(kKindReference);
    const Handle block = mac::NewHandleClear(508);
    const int16_t n = 2;
    std::memcpy(mac::HandleData(block) + 2, &n, 2);
    PutHandle(block, 52, TextHandle("a"));
    PutHandle(block, 56, TextHandle("b"));
    PutHandle(block, 500, TextHandle("c"));
    PutHandle(block, 504, TextHandle("d"));
    v.SetHandleAt(2, block);
    return v;
}

struct Builder {
    const char* name;
    std::function<LangValue()> make;
};

// The owned reference block is not in this list, because duplicating it shares the block, while
// the copy tests expect kinds whose copy has handles of its own. The clear test adds it
// separately.
const std::vector<Builder>& OwningKinds() {
    // The block sizes include element zero: 3 reals take 4 * 8 = 32 bytes, 2 times take 3 * 4 =
    // 12, and 2 strings take a 2-byte header and 3 slots of 12, 38 together.
    static const std::vector<Builder> kinds = {
        {"text", [] { return MakeText("hello"); }},
        {"picture", [] { return MakeBlockValue(kKindPicture, "pict"); }},
        {"blob", [] { return MakeBlockValue(kKindBlob, "blob bytes"); }},
        {"pointer", [] { return MakePointer(); }},
        {"real array", [] { return MakeArray(kKindRealArray, 3, 32); }},
        {"longint array", [] { return MakeArray(kKindLongintArray, 3, 16); }},
        {"boolean array", [] { return MakeArray(kKindBooleanArray, 20, int32_t(BooleanBlockSize(20))); }},
        {"string array", [] { return MakeArray(kKindStringArray, 2, 2 + 3 * 12); }},
        {"time array", [] { return MakeArray(kKindTimeArray, 2, 12); }},
        {"8-byte array", [] { return MakeArray(kKindInt64Array, 2, 24); }},
        {"text array", [] { return MakeHandleArray(kKindTextArray, 3); }},
        {"picture array", [] { return MakeHandleArray(kKindPictureArray, 3); }},
        {"blob array", [] { return MakeHandleArray(kKindBlobArray, 3); }},
        {"two-dimensional array", [] { return MakeArray2D(2); }},
    };
    return kinds;
}

TEST(LangValueOps, ClearValueFreesWhatEveryOwningKindHolds) {
    std::vector<Builder> kinds = OwningKinds();
    kinds.push_back({"owned reference block", [] { return MakeOwnedReference(); }});
    for (const Builder& b : kinds) {
        const int32_t before = mac::LiveHandleCount();
        LangValue v = b.make();
        // If a builder allocated nothing, the leak check after ClearValue would pass without
        // proving anything.
        EXPECT_GT(mac::LiveHandleCount(), before) << b.name;
        ClearValue(v);
        EXPECT_EQ(mac::LiveHandleCount(), before) << b.name;
        EXPECT_EQ(v.Kind(), kKindUndefined) << b.name;
        EXPECT_EQ(v.U8(kOffUndefinedArrayKind), kKindUndefined) << b.name;
        ClearValue(v);  // twice is harmless
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
    // An undefined value keeps its declared array kind.
    LangValue declared = UndefinedValue();
    declared.SetU8(kOffUndefinedArrayKind, kKindTextArray);
    ClearValue(declared);
    EXPECT_EQ(declared.U8(kOffUndefinedArrayKind), kKindTextArray);
    // A scalar leaves nothing that reads as a declared array.
    LangValue number = UndefinedValue();
    // The longint's payload holds the number of an array kind, so a clear that changed just the
    // kind byte could leave bytes that read as a declared real array.
    SetValueToLongint(number, kKindRealArray);
    ClearValue(number);
    EXPECT_EQ(number.U8(kOffUndefinedArrayKind), kKindUndefined);
}

TEST(LangValueOps, ClearValueWalksOnlyWhatTheBlockHolds) {
    // A field-reference node owns nothing, even where its numbers read as
    // a live handle.
    const Handle live = TextHandle("live");
    LangValue node = UndefinedValue();
    node.SetKind(kKindReference);
    node.SetU8(kOffFlags, 1);
    node.SetHandleAt(2, live);
    ClearValue(node);
    EXPECT_TRUE(mac::IsValidHandle(live));
    mac::DisposeHandle(live);

    // A copy of an owned block shares it without owning it: one free.
    const int32_t beforeOwned = mac::LiveHandleCount();
    LangValue owned = MakeOwnedReference(), copy = UndefinedValue();
    DuplicateValue(owned, copy);
    EXPECT_EQ(copy.HandleAt(2), owned.HandleAt(2));
    // The copy is cleared first. If ClearValue took it for the owner, the block would be gone at
    // the next check, and clearing owned would free it a second time.
    ClearValue(copy);
    EXPECT_TRUE(mac::IsValidHandle(owned.HandleAt(2)));
    ClearValue(owned);
    EXPECT_EQ(mac::LiveHandleCount(), beforeOwned);

    const int32_t before = mac::LiveHandleCount();
    // The block really has three slots of 6 bytes, 18 in all, two of them with a text. The walk
    // must stop at the block's end, since a loop that trusted the count would read handles from
    // memory far outside it. The two texts and the block must still be freed.
    LangValue v = MakeHandleArray(kKindTextArray, 2);
    v.SetI32(kOffArrayCount, 1000000);  // damaged count
    ClearValue(v);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST(LangValueOps, ShallowCopiesShareAndDuplicatesOwn) {
    // text lives until the end of the test, so the count taken below includes it. shallow holds
    // the same handle and is not cleared, since that would free the text twice.
    LangValue text = MakeText("hello");
    LangValue shallow = UndefinedValue();
    CopyValueShallow(text, shallow);
    EXPECT_EQ(shallow.HandleAt(kOffTextHandle), text.HandleAt(kOffTextHandle));

    const int32_t before = mac::LiveHandleCount();
    for (const Builder& b : OwningKinds()) {
        LangValue source = b.make();
        // The target owns a text of its own, so the count can return to its start only if
        // DuplicateValue frees the old contents.
        LangValue copy = MakeText("old target");  // freed by the copy
        DuplicateValue(source, copy);
        ASSERT_EQ(copy.Kind(), source.Kind()) << b.name;
        if (IsArrayKind(source.Kind())) {
            EXPECT_NE(copy.HandleAt(kOffArrayBlock), source.HandleAt(kOffArrayBlock)) << b.name;
            EXPECT_EQ(copy.I32(kOffArrayCount), source.I32(kOffArrayCount));
            EXPECT_EQ(copy.I16(kOffArrayCurrent), source.I16(kOffArrayCurrent));
        }
        // Clearing both sides shows separate ownership: a handle shared by source and copy would
        // be disposed of twice, and one that neither side freed would stay in the count.
        ClearValue(source);
        ClearValue(copy);
        EXPECT_EQ(mac::LiveHandleCount(), before) << b.name;
    }

    // The elements of a copied text array are copies with the same bytes.
    LangValue texts = MakeHandleArray(kKindTextArray, 2);
    LangValue copy = UndefinedValue();
    DuplicateValue(texts, copy);
    // Offset 2 is the handle of element zero, behind its 2-byte length. The check at 2 * 6 + 2 =
    // 14 reads element 2, the slot that MakeHandleArray left null.
    const Handle a = HandleIn(texts.HandleAt(kOffArrayBlock), 2);
    const Handle b = HandleIn(copy.HandleAt(kOffArrayBlock), 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(HandleText(a), HandleText(b));
    EXPECT_EQ(HandleIn(copy.HandleAt(kOffArrayBlock), 2 * 6 + 2), Handle(0));  // null stays null
    ClearValue(texts);
    ClearValue(copy);
    ClearValue(text);
}

TEST(LangValueOps, AFailedDuplicateLeavesTheTargetUndefinedAndOwningNothing) {
    for (const Builder& b : OwningKinds()) {
        bool succeeded = false;
        // Each round lets a later allocation fail, first the first, then the second, until the
        // copy gets through. This visits the stages at which a copy can be half built. The limit
        // of 40 ends the loop for a kind that never succeeds, which the check after it reports.
        for (int32_t n = 1; !succeeded && n < 40; ++n) {
            LangValue source = b.make();
            const int32_t before = mac::LiveHandleCount();
            LangValue copy = UndefinedValue();
            {
                mac::ScopedAllocationFailure fail(n);
                DuplicateValue(source, copy);
            }
            succeeded = copy.Kind() == source.Kind();
            if (!succeeded) {
                EXPECT_EQ(copy.Kind(), kKindUndefined) << b.name << " " << n;
                EXPECT_EQ(mac::LiveHandleCount(), before) << b.name << " " << n;
            }
            ClearValue(copy);
            ClearValue(source);
        }
        EXPECT_TRUE(succeeded) << b.name;
    }
}

TEST(LangValueOps, DuplicateEdgeCases) {
    LangValue empty = UndefinedValue();
    empty.SetKind(kKindText);
    empty.SetU16(kOffTextLength, 4);  // a length with no handle
    LangValue copy = UndefinedValue();
    DuplicateValue(empty, copy);
    EXPECT_EQ(copy.Kind(), kKindText);
    EXPECT_EQ(copy.U16(kOffTextLength), 4);
    EXPECT_EQ(copy.HandleAt(kOffTextHandle), Handle(0));

    // A declared array kind travels only with compiled code.
    LangValue declared = UndefinedValue();
    declared.SetU8(kOffUndefinedArrayKind, kKindLongintArray);
    declared.SetI16(kOffUndefinedElementSize, 12);
    DuplicateValue(declared, copy);
    EXPECT_EQ(copy.U8(kOffUndefinedArrayKind), kKindUndefined);
    SetCompiledCodeLoaded(true);
    DuplicateValue(declared, copy);
    EXPECT_EQ(copy.U8(kOffUndefinedArrayKind), kKindLongintArray);
    EXPECT_EQ(copy.I16(kOffUndefinedElementSize), 12);
    ResetRuntimeState();

    // Copying a value onto itself, or a shallow copy of it onto it, keeps it.
    const int32_t before = mac::LiveHandleCount();
    LangValue text = MakeText("self");
    DuplicateValue(text, text);
    EXPECT_EQ(HandleText(text.HandleAt(kOffTextHandle)), "self");
    LangValue shared = UndefinedValue();
    CopyValueShallow(text, shared);
    // shared and text are two values with one handle, so comparing the values' addresses would not
    // reveal the overlap: the contents must be copied before the old handle is freed. Afterwards
    // shared holds a dead handle, which is compared as a number and not followed.
    DuplicateValue(shared, text);
    EXPECT_EQ(HandleText(text.HandleAt(kOffTextHandle)), "self");
    EXPECT_NE(text.HandleAt(kOffTextHandle), shared.HandleAt(kOffTextHandle));
    ClearValue(text);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST(LangValueOps, AssignInPlaceNeedsTheSameKindAndStorage) {
    LangValue a = UndefinedValue(), b = UndefinedValue();
    SetValueToLongint(a, 7);
    SetValueToReal(b, 1.0);
    EXPECT_FALSE(AssignValueInPlace(a, b));
    SetValueToLongint(b, 1);
    EXPECT_TRUE(AssignValueInPlace(a, b));
    EXPECT_EQ(b.I32(2), 7);

    LangValue i1 = UndefinedValue(), i2 = UndefinedValue();
    i1.SetKind(kKindInteger);
    i2.SetKind(kKindInteger);
    EXPECT_FALSE(AssignValueInPlace(i1, i2));  // integers never assign in place

    LangValue longAlpha = UndefinedValue(), alpha = UndefinedValue();
    std::memcpy(longAlpha.bytes + 2, Pascal(std::string(100, 'q')).data(), 101);
    longAlpha.SetKind(kKindAlpha);
    alpha.SetKind(kKindAlpha);
    EXPECT_TRUE(AssignValueInPlace(longAlpha, alpha));
    EXPECT_EQ(alpha.U8(2), 81);

    LangValue from = MakeText("new text"), to = MakeText("old");
    // The target keeps its own handle and the block is resized, here from 3 to 8 bytes, so a
    // handle number saved before the assignment is still good afterwards.
    const Handle kept = to.HandleAt(kOffTextHandle);
    EXPECT_TRUE(AssignValueInPlace(from, to));
    EXPECT_EQ(to.HandleAt(kOffTextHandle), kept);
    EXPECT_EQ(HandleText(kept), "new text");
    EXPECT_EQ(to.U16(kOffTextLength), 8);
    ClearValue(from);
    ClearValue(to);

    LangValue arr = MakeArray(kKindLongintArray, 3, 16), same = UndefinedValue(),
              other = MakeArray(kKindLongintArray, 3, 16);
    // same shares arr's block, so the assignment is accepted and carries over the current element,
    // 2 here. other has the same kind, count and block size but a block of its own, and is
    // refused. same is not cleared, as arr frees the block.
    CopyValueShallow(arr, same);
    arr.SetI16(kOffArrayCurrent, 2);
    EXPECT_TRUE(AssignValueInPlace(arr, same));
    EXPECT_EQ(same.I16(kOffArrayCurrent), 2);
    EXPECT_FALSE(AssignValueInPlace(arr, other));
    ClearValue(arr);
    ClearValue(other);

    // The declared string sizes must match too: 10 into 10 is copied, 10 into 20 is refused,
    // though "abc" would fit in either.
    LangValue s10 = UndefinedValue(), t10 = UndefinedValue(), t20 = UndefinedValue();
    SetValueToString(s10, 10, Pascal("abc").data());
    SetValueToString(t10, 10, Pascal("").data());
    SetValueToString(t20, 20, Pascal("").data());
    EXPECT_TRUE(AssignValueInPlace(s10, t10));
    EXPECT_EQ(PascalText(t10.bytes + kOffStringText), "abc");
    EXPECT_FALSE(AssignValueInPlace(s10, t20));
}

// A handle copy that runs out of memory fails the assignment, and the
// target keeps what it had: its old handle, length or size.
TEST(LangValueOps, AssignInPlaceFailsWhenTheHandleCopyFails) {
    const int32_t before = mac::LiveHandleCount();
    struct Case {
        const char* name;
        uint8_t kind;
        int32_t sizeOffset, handleOffset;
    };
    for (const Case& c :
         {Case{"text", kKindText, kOffTextLength, kOffTextHandle},
          Case{"picture", kKindPicture, kOffBlockSize, kOffBlockHandle},
          Case{"BLOB", kKindBlob, kOffBlockSize, kOffBlockHandle}, Case{"pointer", kKindPointer, -1, kOffPayload}}) {
        SCOPED_TRACE(c.name);
        LangValue from = UndefinedValue(), to = UndefinedValue();
        from.SetKind(c.kind);
        to.SetKind(c.kind);
        // The source has 15 bytes and the target 3, so the target's block has to grow and the
        // assignment depends on getting memory.
        from.SetHandleAt(c.handleOffset, TextHandle("a longer source"));
        to.SetHandleAt(c.handleOffset, TextHandle("old"));
        if (c.sizeOffset == kOffTextLength) {
            from.SetU16(c.sizeOffset, 15);
            to.SetU16(c.sizeOffset, 3);
        } else if (c.sizeOffset > 0) {
            from.SetU32(c.sizeOffset, 15);
            to.SetU32(c.sizeOffset, 3);
        }
        const Handle kept = to.HandleAt(c.handleOffset);
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_FALSE(AssignValueInPlace(from, to));
        }
        EXPECT_EQ(to.HandleAt(c.handleOffset), kept);
        EXPECT_EQ(HandleText(kept), "old");
        if (c.sizeOffset == kOffTextLength) {
            EXPECT_EQ(to.U16(c.sizeOffset), 3);
        } else if (c.sizeOffset > 0) {
            EXPECT_EQ(to.U32(c.sizeOffset), 3u);
        }
        // With memory the same assignment goes through.
        EXPECT_TRUE(AssignValueInPlace(from, to));
        EXPECT_EQ(HandleText(to.HandleAt(c.handleOffset)), "a longer source");
        ClearValue(from);
        ClearValue(to);
    }
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST(LangValueOps, ConversionsIntoTheTargetsKind) {
    auto withKind = [](uint8_t kind) {
        LangValue v = UndefinedValue();
        v.SetKind(kind);
        return v;
    };
    // Strings, alphas and texts.
    LangValue twelve = MakeText("abcdefghijkl");
    LangValue s = UndefinedValue();
    // The string target's capacity decides the cut: 12 characters into 10 leaves "abcdefghij". The
    // result is still 1, so a cut does not count as a failure.
    SetValueToString(s, 10, Pascal("").data());
    EXPECT_EQ(ConvertValueToType(twelve, s, false), 1);
    EXPECT_EQ(PascalText(s.bytes + kOffStringText), "abcdefghij");
    ClearValue(twelve);

    LangValue longText = MakeText(std::string(100, 't'));
    LangValue longAlpha = UndefinedValue();
    std::memcpy(longAlpha.bytes + 2, Pascal(std::string(100, 'a')).data(), 101);
    longAlpha.SetKind(kKindAlpha);
    LangValue alpha = withKind(kKindAlpha);
    EXPECT_EQ(ConvertValueToType(longAlpha, alpha, false), 1);
    // The two routes into an alpha cut at different lengths: 81 characters from another alpha, 80
    // from a text.
    EXPECT_EQ(alpha.U8(2), 81);
    EXPECT_EQ(ConvertValueToType(longText, alpha, false), 1);
    EXPECT_EQ(alpha.U8(2), 80);
    LangValue text = MakeText("old");
    EXPECT_EQ(ConvertValueToType(longAlpha, text, false), 1);
    EXPECT_EQ(text.Kind(), kKindText);
    EXPECT_EQ(text.U16(kOffTextLength), 100);
    ClearValue(text);
    ClearValue(longText);

    // Numbers: rounding in the current direction, low bits kept.
    LangValue real = UndefinedValue(), longint = withKind(kKindLongint), integer = withKind(kKindInteger);
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Rounding halves up would
    // give 3 for the first.
    SetValueToReal(real, 2.5);
    EXPECT_EQ(ConvertValueToType(real, longint, false), 1);
    EXPECT_EQ(longint.I32(2), 2);
    SetValueToReal(real, 3.5);
    ConvertValueToType(real, longint, false);
    EXPECT_EQ(longint.I32(2), 4);
    SetValueToLongint(longint, 70000);
    EXPECT_EQ(ConvertValueToType(longint, integer, false), 1);
    // 70000 is 65536 + 4464, so the low 16 bits give 4464. The overflow is not reported: the
    // conversion still returns 1.
    EXPECT_EQ(integer.I16(2), int16_t(70000 & 0xFFFF));

    // Booleans and numbers convert into each other only with convertMode.
    LangValue boolean = UndefinedValue();
    SetValueToBoolean(boolean, true);
    SetValueToReal(real, 9.0);
    EXPECT_EQ(ConvertValueToType(boolean, real, false), 0);
    EXPECT_EQ(real.Real(2), 9.0);
    EXPECT_EQ(ConvertValueToType(boolean, real, true), 1);
    EXPECT_EQ(real.Real(2), 1.0);
    // 0.4 becomes false, so being nonzero is not enough for a real to become true.
    SetValueToReal(real, 0.4);
    EXPECT_EQ(ConvertValueToType(real, boolean, true), 1);
    EXPECT_EQ(boolean.U8(2), 0);

    // 8-byte integers.
    LangValue big = withKind(kKindInt64);
    // A negative number checks the sign extension into the upper four bytes; with those bytes zero
    // it would read back as 4294967291.
    SetValueToLongint(longint, -5);
    EXPECT_EQ(ConvertValueToType(longint, big, false), 1);
    int64_t n = 0;
    std::memcpy(&n, big.bytes + 2, 8);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(ConvertValueToType(big, real, false), 1);
    EXPECT_EQ(real.Real(2), -5.0);

    // Other kinds convert only from their own kind; a refusal changes nothing.
    LangValue date = withKind(kKindDate), otherDate = withKind(kKindDate);
    otherDate.SetU16(kOffDateYear, 2026);
    SetValueToLongint(longint, 3);
    EXPECT_EQ(ConvertValueToType(longint, date, false), 0);
    EXPECT_EQ(date.Kind(), kKindDate);
    EXPECT_EQ(ConvertValueToType(otherDate, date, false), 1);
    EXPECT_EQ(date.U16(kOffDateYear), 2026);
    LangValue picture = withKind(kKindPicture);
    EXPECT_EQ(ConvertValueToType(date, picture, false), 0);
}

TEST(LangValueOps, TextAccessorsAndSetValueToText) {
    LangValue s = UndefinedValue();
    SetValueToString(s, 5, Pascal("").data());
    // The value is already a string, so it stays one and its capacity cuts the text: 8 characters
    // become 5. An undefined value, as t below, becomes a text instead.
    SetValueToText(Pascal("abcdefgh").data(), s);
    EXPECT_EQ(s.Kind(), kKindString);
    EXPECT_EQ(PascalText(s.bytes + kOffStringText), "abcde");

    LangValue t = UndefinedValue();
    SetValueToText(Pascal("some text").data(), t);
    EXPECT_EQ(t.Kind(), kKindText);
    EXPECT_EQ(HandleText(t.HandleAt(kOffTextHandle)), "some text");
    uint8_t out80[81], out255[256];
    EXPECT_TRUE(GetValueString255(t, out255));
    EXPECT_EQ(PascalText(out255), "some text");
    // The returned handle is a fresh copy that the caller owns, hence the dispose below; the value
    // keeps its own.
    const Handle copy = GetValueTextHandle(t);
    EXPECT_NE(copy, t.HandleAt(kOffTextHandle));
    EXPECT_EQ(HandleText(copy), "some text");
    mac::DisposeHandle(copy);
    ClearValue(t);

    {
        // The failed call must leave a well-formed empty text, length 0 with a null handle, and
        // not the length 4 of "lost" without its characters.
        mac::ScopedAllocationFailure fail(1);
        SetValueToText(Pascal("lost").data(), t);
    }
    EXPECT_EQ(t.Kind(), kKindText);
    EXPECT_EQ(t.U16(kOffTextLength), 0);
    EXPECT_EQ(t.HandleAt(kOffTextHandle), Handle(0));

    LangValue alpha = UndefinedValue();
    std::memcpy(alpha.bytes + 2, Pascal(std::string(200, 'z')).data(), 201);
    alpha.SetKind(kKindAlpha);
    EXPECT_TRUE(GetValueString80(alpha, out80));
    EXPECT_EQ(out80[0], 80);
    EXPECT_TRUE(GetValueString255(alpha, out255));
    EXPECT_EQ(out255[0], 200);
    LangValue number = UndefinedValue();
    SetValueToLongint(number, 1);
    EXPECT_FALSE(GetValueString255(number, out255));
    EXPECT_EQ(out255[0], 0);
    EXPECT_EQ(GetValueTextHandle(number), Handle(0));
    SetValueToString(s, 5, Pascal("").data());
    EXPECT_EQ(GetValueTextHandle(s), Handle(0));
}

TEST(LangValueOps, CopyHandleContentsCreatesResizesAndFrees) {
    Handle target = 0;
    const Handle source = TextHandle("abc");
    EXPECT_TRUE(CopyHandleContents(&target, source));
    EXPECT_EQ(HandleText(target), "abc");
    // Source and target are the same handle here. The call must report success and leave the
    // contents alone, which the later comparison with "abc" confirms.
    EXPECT_TRUE(CopyHandleContents(&target, target));
    const Handle longer = TextHandle("abcdefgh");
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(CopyHandleContents(&target, longer));
    }
    EXPECT_EQ(HandleText(target), "abc");
    // A null source frees the target and sets it to 0, so target needs no dispose at the end.
    EXPECT_TRUE(CopyHandleContents(&target, 0));
    EXPECT_EQ(target, Handle(0));
    mac::DisposeHandle(source);
    mac::DisposeHandle(longer);
}

TEST(LangValueOps, RecordSizesAndEquality) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindAlpha);
    // The sizes build on 40, the result for an undefined value: the empty alpha adds 1, the
    // longint 4, and each of the four array kinds tried adds 10.
    v.SetU8(2, 0);
    EXPECT_EQ(VariableRecordSize(v), 41);
    SetValueToLongint(v, 1);
    EXPECT_EQ(VariableRecordSize(v), 44);
    for (uint8_t kind : {kKindArray2D, kKindTextArray, kKindBlobArray, kKindTimeArray}) {
        v.SetKind(kind);
        EXPECT_EQ(VariableRecordSize(v), 50);
    }
    SetValueToString(v, 80, Pascal("abc").data());
    EXPECT_EQ(VariableRecordSize(v), 46);
    v.MakeUndefined();
    EXPECT_EQ(VariableRecordSize(v), 40);

    LangValue a = MakeText("same"), b = MakeText("same");
    // Two texts with the same characters in separate handles count as different, so ValuesDiffer
    // cannot serve as a comparison of texts.
    EXPECT_TRUE(ValuesDiffer(a, b));
    ClearValue(a);
    ClearValue(b);
    SetValueToReal(a, 1.0);
    SetValueToReal(b, 1.0);
    EXPECT_FALSE(ValuesDiffer(a, b));
    SetValueToLongint(b, 1);
    EXPECT_TRUE(ValuesDiffer(a, b));
    SetValueToString(a, 10, Pascal("x").data());
    SetValueToString(b, 20, Pascal("x").data());
    EXPECT_FALSE(ValuesDiffer(a, b));
}

}  // namespace

namespace lang {
namespace {

// A date moved by whole days lands where its day number moved as far lands: dates of
// every month and of none, days before, inside and past their month, years at the ends of
// the valid range and beyond it, moves within the month, to its edges and out of it.
TEST(LangValueOps, MovingADateByDaysLandsWhereItsDayNumberDoes) {
    // 18 years, 14 months, 10 days, 12 distances and both directions make 60480 moves. Months 0
    // and 13 and days such as -3 and 200 are no calendar dates; they hold MoveDateByDays to the
    // result of the day-number route on such input too.
    for (const int16_t year : {-5, 0, 1, 2, 99, 100, 400, 1582, 1900, 1904, 2000, 2023, 2024, 2100, 9999, 21999,
                               22000, 22001}) {
        for (int16_t month = 0; month <= 13; ++month) {
            for (const int16_t day : {-3, 0, 1, 15, 28, 29, 30, 31, 32, 200}) {
                for (const double days : {-400.0, -31.0, -29.0, -1.0, 0.0, 0.6, 1.0, 2.0, 27.0, 30.0, 31.0, 366.0}) {
                    for (const bool subtract : {false, true}) {
                        LangValue date = UndefinedValue();
                        date.SetKind(kKindDate);
                        date.SetI16(kOffDateDay, day);
                        date.SetI16(kOffDateMonth, month);
                        date.SetI16(kOffDateYear, year);
                        LangValue moved = date;
                        MoveDateByDays(date, days, subtract, moved);
                        DateRecord d{day, month, year};
                        // A date counts as null when day, month and year are all zero; 0/0/2000
                        // still goes through its day number.
                        if (day != 0 || month != 0 || year != 0) {  // a null date stays null
                            double number = 0;
                            DateToDayNumber(&d, &number);
                            // The distance is rounded to whole days, so 0.6 counts as 1: 28/2/2024
                            // then moves to 29/2/2024, and 28/2/2023 to 1/3/2023.
                            const double whole = std::round(days);
                            number = subtract ? number - whole : number + whole;
                            DayNumberToDate(&number, &d);
                        }
                        EXPECT_EQ(moved.I16(kOffDateDay), d.day) << day << "/" << month << "/" << year << " " << days;
                        EXPECT_EQ(moved.I16(kOffDateMonth), d.month) << day << "/" << month << "/" << year;
                        EXPECT_EQ(moved.I16(kOffDateYear), d.year) << day << "/" << month << "/" << year;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lang
