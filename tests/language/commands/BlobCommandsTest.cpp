// Tests of the BLOB commands on BLOB variables of a process: numbers in both
// byte orders at offsets and appended, reads outside the BLOB, sizes with
// zeroed growth, and variables stored in and read back from a BLOB, also
// from a big-endian writer and from damaged data; texts and reals in their
// layouts, byte ranges inserted, deleted and copied, and the header of a
// compressed BLOB.
#include "language/commands/BlobCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/commands/support/BlobContainer.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/Files.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {
namespace {

using namespace test_values;
using Bytes = std::vector<uint8_t>;

// Fixture for the tests below: "b" holds the BLOB under test, "o" an offset that commands read and
// move on, and "v" and "w" values stored, read back or copied to. Run calls a command's body
// directly on these variables, and BlobBytes then shows what the command left in "b".
class BlobCommandsTest : public test_values::ProcessVariablesTest {
protected:
    // Each value is cleared before its slot is overwritten with an undefined one, because
    // overwriting first would lose the handle inside it. The base class tears the process down
    // last, since Load and Store still need its variables.
    void TearDown() override {
        for (const char* name : {"b", "o", "v", "w"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        ProcessVariablesTest::TearDown();
    }

    // The previous value of "b" is cleared first, so tests may call this repeatedly in a loop. The
    // new block then belongs to the variable. Empty input makes a BLOB of size 0 with a null
    // handle, not a block of length zero.
    void StoreBlob(const Bytes& bytes) {
        LangValue old = Load("b");
        ClearValue(old);
        LangValue v = UndefinedValue();
        v.SetKind(kKindBlob);
        v.SetU32(kOffBlockSize, uint32_t(bytes.size()));
        Handle block = 0;
        if (!bytes.empty()) {
            block = mac::NewHandle(int32_t(bytes.size()));
            std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
        }
        v.SetHandleAt(kOffBlockHandle, block);
        Store("b", v);
    }
    // The bytes come from the block itself, and the size field is compared with the block's
    // length, so each content check also proves that a command kept the two in step. A null handle
    // reads as an empty BLOB.
    Bytes BlobBytes() {
        const LangValue v = Load("b");
        EXPECT_EQ(v.Kind(), kKindBlob);
        const Handle block = v.HandleAt(kOffBlockHandle);
        if (!block) return {};
        const uint8_t* data = mac::HandleData(block);
        EXPECT_EQ(v.U32(kOffBlockSize), uint32_t(mac::GetHandleSize(block)));
        return Bytes(data, data + mac::GetHandleSize(block));
    }
    // Builds an argument that names a local variable, so a command can write to the variable and
    // not just read a value. The name is stored as a length byte followed by its characters, and
    // element -1 goes with a plain variable. The bytes are zeroed first so that nothing undefined
    // remains around the fields set here.
    static LangValue Designator(const char* name) {
        LangValue d = UndefinedValue();
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetKind(1);
        d.SetU8(kOffFlags, 1);
        d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
        d.SetI32(kOffPtrElement, -1);
        d.SetU8(kOffPtrScope, kScopeLocal);
        return d;
    }
    // The "*" argument, which makes a write append at the end of the BLOB. It is marked by its
    // flag and payload alone; its kind stays zero from the memset.
    static LangValue Star() {
        LangValue d = UndefinedValue();
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetU8(kOffFlags, 1);
        d.SetU16(kOffPayload, 3);
        return d;
    }
    // Finds the body by command number and runs it with a long integer result, which callers
    // ignore for commands that are run only for their effect on the variables.
    int32_t Run(int16_t number, std::initializer_list<LangValue> arguments) {
        ValueCall call(number, arguments, kKindLongint);
        // The designators own nothing: keep ValueCall from clearing them.
        for (const CommandBodyEntry& b : BlobCommandBodies())
            if (b.number == number) call.Run(b.body);
        // Arguments count from 1. They are made undefined only after the body has run, as it still
        // needs them.
        for (int32_t i = 1; i <= int32_t(arguments.size()); ++i) call.Argument(i).MakeUndefined();
        return call.Long();
    }
    int16_t OK() const { return ProcessStatusWord(fRecord.get()); }
};

TEST_F(BlobCommandsTest, NumbersInBothOrders) {
    StoreBlob({});
    // Order 1 puts the most significant byte first: 258 is 0x00000102 and becomes 0, 0, 1, 2.
    Run(550, {Longint(258), Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes(), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(OK(), 1);
    StoreBlob({9, 9, 9});
    // With no order given the low byte comes first, so the 16-bit 1 is appended as 1, 0.
    Run(548, {Longint(1), Designator("b"), Star()});
    EXPECT_EQ(BlobBytes(), (Bytes{9, 9, 9, 1, 0}));
    StoreBlob({0xFF, 0xFF});
    // Sixteen bits are read with their sign: FF FF answers -1, not 65535.
    EXPECT_EQ(Run(549, {Designator("b")}), -1);
    StoreBlob({0, 0, 1, 2});
    EXPECT_EQ(Run(551, {Designator("b"), Longint(1)}), 258);
    // Without an offset a write replaces the whole content: the four bytes there before are gone
    // and just the 10-byte layout of the real remains.
    Run(552, {Real(1.5), Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes().size(), 10u);
    Run(552, {Real(1.5), Designator("b"), Longint(2)});
    const Bytes reversed = BlobBytes();
    double back = 0;
    // Layout 2 is the 8-byte real with its high byte first. Turning the bytes round gives a
    // little-endian host's own double, so 1.5 must come back exactly.
    Bytes native(reversed.rbegin(), reversed.rend());
    std::memcpy(&back, native.data(), 8);
    EXPECT_EQ(back, 1.5);
}

TEST_F(BlobCommandsTest, OffsetsGrowWithZerosAndAdvance) {
    StoreBlob({1, 2, 3, 4});
    Store("o", Longint(10));
    // The offset 10 lies six bytes past the four present. Bytes 4 to 9 become zeros, the number
    // fills 10 to 13, and "o" moves to 14, ready for the next write.
    Run(550, {Longint(-1), Designator("b"), Longint(0), Designator("o")});
    EXPECT_EQ(BlobBytes(), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Load("o").I32(kOffPayload), 14);
    Store("o", Longint(-1));
    // A write may start beyond the end but not before the beginning, so -1 is reported as an
    // action error.
    Run(550, {Longint(5), Designator("b"), Longint(0), Designator("o")});
    EXPECT_EQ(gActionReport.action, kActionWriteBlob);
    EXPECT_EQ(gActionReport.error, kErrOffsetOutsideBlob);
}

TEST_F(BlobCommandsTest, ReadsOutsideTheBlobFail) {
    StoreBlob({1, 2, 3, 4});
    Store("o", Longint(2));
    // Four bytes from offset 2 would need bytes 2 to 5, and the BLOB ends at 3. The read answers 0
    // and leaves the offset where it was, so a caller can tell that nothing was consumed.
    EXPECT_EQ(Run(551, {Designator("b"), Longint(0), Designator("o")}), 0);
    EXPECT_EQ(gActionReport.action, kActionReadBlob);
    EXPECT_EQ(gActionReport.error, kErrOffsetOutsideBlob);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(Load("o").I32(kOffPayload), 2);
    // Two bytes from the same offset just fit: 3 and 4, low byte first, give 0x0403, and the
    // offset ends at the BLOB's size.
    EXPECT_EQ(Run(549, {Designator("b"), Longint(0), Designator("o")}), 0x0403);
    EXPECT_EQ(Load("o").I32(kOffPayload), 4);
}

TEST_F(BlobCommandsTest, SizesAndZeroedGrowth) {
    StoreBlob({7, 7});
    EXPECT_EQ(Run(605, {Designator("b")}), 2);
    Run(606, {Designator("b"), Longint(5)});
    EXPECT_EQ(BlobBytes(), (Bytes{7, 7, 0, 0, 0}));
    // Only the low byte of the filler counts, 0xAB of 0x1AB, and it goes only into the byte added;
    // the zeros from the earlier growth stay.
    Run(606, {Designator("b"), Longint(6), Longint(0x1AB)});
    EXPECT_EQ(BlobBytes(), (Bytes{7, 7, 0, 0, 0, 0xAB}));
    Run(606, {Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes(), (Bytes{7}));
    EXPECT_EQ(OK(), 1);
    // A variable that holds no BLOB has size 0.
    Store("v", Longint(3));
    EXPECT_EQ(Run(605, {Designator("v")}), 0);
}

TEST_F(BlobCommandsTest, VariablesRoundTripAndBigEndianTags) {
    StoreBlob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Store("v", Longint(0x01020304));
    // Stored without an offset, the value takes the place of all 16 bytes. It needs nine: four of
    // tag, one single byte, and four for the long integer.
    Run(532, {Designator("v"), Designator("b")});
    const Bytes stored = BlobBytes();
    ASSERT_GE(stored.size(), 5u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0x52, 0x56, 0x4C, 0x42}));
    EXPECT_EQ(stored.size(), 9u);  // the old bytes after the value are gone
    Store("w", Longint(0));
    Run(533, {Designator("b"), Designator("w")});
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(Load("w").I32(kOffPayload), 0x01020304);
    // A big-endian writer: tag and numbers reversed.
    Bytes swapped = stored;
    std::reverse(swapped.begin(), swapped.begin() + 4);
    // Byte 4 is left alone, since a single byte has no order; the tag and the number are reversed
    // separately.
    std::reverse(swapped.begin() + 5, swapped.begin() + 9);
    EXPECT_EQ(Bytes(swapped.begin(), swapped.begin() + 4), (Bytes{0x42, 0x4C, 0x56, 0x52}));
    StoreBlob(swapped);
    // "w" is reset because it still holds the expected number from the first read, which would
    // hide a second read that did nothing.
    Store("w", Longint(0));
    Store("o", Longint(0));
    // Given an offset, the read also moves it past the value, here over all nine bytes.
    Run(533, {Designator("b"), Designator("w"), Designator("o")});
    EXPECT_EQ(Load("w").I32(kOffPayload), 0x01020304);
    EXPECT_EQ(Load("o").I32(kOffPayload), 9);
}

TEST_F(BlobCommandsTest, DamagedDataLeavesTheVariable) {
    LangValue text = UndefinedValue();
    text.SetKind(kKindText);
    text.SetU16(kOffTextLength, 100);
    // The block belongs to "v" once stored and is freed with that variable in TearDown.
    text.SetHandleAt(kOffTextHandle, mac::NewHandleClear(100));
    Store("v", text);
    StoreBlob({});
    Run(532, {Designator("v"), Designator("b")});
    Bytes stored = BlobBytes();
    Store("w", Longint(77));
    // The cuts leave nothing at all, part of the tag, the tag alone, a piece of what follows it,
    // and everything but the last byte. Each must be noticed before "w" is touched, so its 77
    // survives.
    for (const size_t cut : {size_t(0), size_t(3), size_t(4), size_t(6), stored.size() - 1}) {
        StoreBlob(Bytes(stored.begin(), stored.begin() + cut));
        Run(533, {Designator("b"), Designator("w")});
        EXPECT_EQ(OK(), 0) << cut;
        EXPECT_EQ(Load("w").I32(kOffPayload), 77) << cut;
    }
    // Damaged data shows in the OK status alone; it leaves no run-time error pending.
    EXPECT_EQ(PendingRuntimeError(), 0);
}

// Whole documents into and out of BLOBs, in a real folder.
class BlobDocumentsTest : public BlobCommandsTest {
protected:
    // Runs even when an assertion ended a test early. Failing writes are switched off so that they
    // do not carry over into later tests, and the folder gets back the mode in which its owner can
    // delete from it.
    void TearDown() override {
        os::FailWritesAfter(0);
        chmod(fFolder.Path().c_str(), 0700);
        BlobCommandsTest::TearDown();
    }
    TempFolder fFolder{"blobdocs"};
};

TEST_F(BlobDocumentsTest, ADocumentGoesIntoABlobAndBack) {
    ASSERT_TRUE(fFolder.Ok());
    const std::string path = fFolder.Join("in.bin");
    // The length 7 has to be given: the text begins with a zero byte, and a string built from the
    // bare literal would be empty.
    WriteWholeFile(path, std::string("\x00\x01\xFFtail", 7));
    Run(525, {StringValue(255, path), Designator("b")});
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(BlobBytes(), (Bytes{0, 1, 0xFF, 't', 'a', 'i', 'l'}));

    const std::string out = fFolder.Join("out.bin");
    Run(526, {StringValue(255, out), Designator("b")});
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(ReadWholeFile(out), std::string("\x00\x01\xFFtail", 7));
    uint32_t type = 0, creator = 0;
    bool stored = false;
    // The document's type is checked only where the file system could store it; elsewhere the test
    // passes without it.
    if (mac::GetFileTypeAndCreator(out.c_str(), &type, &creator, &stored) == 0 && stored) {
        EXPECT_EQ(type, 0x424C4F42u);
    }
    // Written again, shorter: the document holds the BLOB alone.
    StoreBlob({5});
    Run(526, {StringValue(255, out), Designator("b")});
    EXPECT_EQ(ReadWholeFile(out), std::string("\x05"));
    // An empty document makes an empty BLOB.
    WriteWholeFile(path, "");
    Run(525, {StringValue(255, path), Designator("b")});
    EXPECT_EQ(OK(), 1);
    EXPECT_TRUE(BlobBytes().empty());
    // Nothing is left beside the documents.
    EXPECT_EQ(ReadFolderTree(fFolder.Path()).size(), 2u);
}

TEST_F(BlobDocumentsTest, FailuresReportTheActionAndKeepWhatWasThere) {
    ASSERT_TRUE(fFolder.Ok());
    StoreBlob({1, 2, 3});
    // An empty path, a missing document and a missing folder all report -43, and the action tells
    // whether reading or writing failed.
    const struct {
        std::string path;
        int16_t command;
        int16_t action;
        int16_t error;
    } cases[] = {
        {"", 525, kActionReadDocument, -43},
        {"", 526, kActionWriteDocument, -43},
        {fFolder.Join("missing"), 525, kActionReadDocument, -43},
        {fFolder.Join("no/such/folder"), 526, kActionWriteDocument, -43},
    };
    for (const auto& c : cases) {
        // The report is emptied for each case, otherwise one left by the case before could satisfy
        // the checks.
        gActionReport = {};
        Run(c.command, {StringValue(255, c.path), Designator("b")});
        EXPECT_EQ(OK(), 0) << c.path;
        EXPECT_EQ(gActionReport.action, c.action) << c.path;
        EXPECT_EQ(gActionReport.error, c.error) << c.path;
        EXPECT_EQ(BlobBytes(), (Bytes{1, 2, 3})) << c.path;
    }
    // A read-only document is not replaced.
    const std::string locked = fFolder.Join("locked");
    WriteWholeFile(locked, "old");
    chmod(locked.c_str(), 0400);
    gActionReport = {};
    Run(526, {StringValue(255, locked), Designator("b")});
    // Root ignores the permission bits and would replace the document, so these checks hold for
    // other users only.
    if (geteuid() != 0) {
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(gActionReport.action, kActionWriteDocument);
        EXPECT_EQ(ReadWholeFile(locked), "old");
        // ... but reads alike.
        Run(525, {StringValue(255, locked), Designator("b")});
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(BlobBytes(), (Bytes{'o', 'l', 'd'}));
    }
}

TEST_F(BlobDocumentsTest, AWriteFailingMidwayLeavesTheOldDocumentWhole) {
    ASSERT_TRUE(fFolder.Ok());
    const std::string path = fFolder.Join("doc");
    WriteWholeFile(path, "the old content");
    StoreBlob(Bytes(100000, 0xAB));
    os::FailWritesAfter(1);
    gActionReport = {};
    Run(526, {StringValue(255, path), Designator("b")});
    // Switched off before anything is checked, since the same command must succeed further down.
    os::FailWritesAfter(0);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(gActionReport.action, kActionWriteDocument);
    EXPECT_EQ(ReadWholeFile(path), "the old content");
    // Only the old document is in the folder: the failed write leaves no partial file beside it.
    EXPECT_EQ(ReadFolderTree(fFolder.Path()).size(), 1u);
    Run(526, {StringValue(255, path), Designator("b")});
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(ReadWholeFile(path).size(), 100000u);
}

TEST_F(BlobDocumentsTest, ADocumentLargerThanABlockIsRefused) {
    ASSERT_TRUE(fFolder.Ok());
    const std::string path = fFolder.Join("huge");
    {
        std::ofstream f(path, std::ios::binary);
        // Seeking past the limit and putting one byte makes a file of kMaxBlockSize + 2 bytes
        // without writing all those before it. The 64-bit cast keeps the position from
        // overflowing. The inner scope closes the stream, so the full length is on disk before the
        // command looks at it.
        f.seekp(int64_t(mac::kMaxBlockSize) + 1);
        f.put('x');
    }
    StoreBlob({1});
    // The refusal comes as a memory error, and the BLOB keeps its old byte.
    Run(525, {StringValue(255, path), Designator("b")});
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(gActionReport.error, mac::memFullErr);
    EXPECT_EQ(BlobBytes(), (Bytes{1}));
}

}  // namespace
}  // namespace lang

namespace lang {
namespace {

using namespace test_values;
using Bytes = std::vector<uint8_t>;

// Texts, reals and byte ranges in BLOBs, and what a BLOB's header says.
class BlobContentTest : public BlobCommandsTest {
protected:
    // Runs a body with a result of the kind; text arguments are the call's.
    LangValue RunFor(uint8_t kind, int16_t number, std::initializer_list<LangValue> arguments) {
        ValueCall call(number, arguments, kind);
        for (const CommandBodyEntry& b : BlobCommandBodies())
            if (b.number == number) call.Run(b.body);
        // Only flagged arguments, the designators and "*", are made undefined here. Unlike in Run,
        // texts are left to the call, which owns their blocks.
        for (int32_t i = 1; i <= int32_t(arguments.size()); ++i)
            if (call.Argument(i).Flags() != 0) call.Argument(i).MakeUndefined();
        LangValue result = call.Result();
        // The text is copied out while the call still exists, because the returned value alone is
        // no lasting copy of it.
        if (kind == kKindText) fText = call.Text();
        return result;
    }
    std::string RunText(int16_t number, std::initializer_list<LangValue> arguments) {
        RunFor(kKindText, number, arguments);
        return fText;
    }
    double RunReal(int16_t number, std::initializer_list<LangValue> arguments) {
        return RunFor(kKindReal, number, arguments).Real(kOffPayload);
    }
    int32_t Offset() { return Load("o").I32(kOffPayload); }
    std::string fText;
};

TEST_F(BlobContentTest, TextsAreWrittenInEachLayout) {
    // Layout 0 ends the text with a zero byte, 1 puts one length byte before it, 2 puts two with
    // the high one first, and 7 writes the characters alone. An empty text in layout 0 still
    // writes its zero.
    const struct {
        int32_t layout;
        std::string text;
        Bytes expected;
    } cases[] = {
        {0, "AB", {0x41, 0x42, 0}},
        {1, "AB", {2, 0x41, 0x42}},
        {2, "AB", {0, 2, 0x41, 0x42}},
        {7, "AB", {0x41, 0x42}},
        {0, "", {0}},
    };
    for (const auto& c : cases) {
        StoreBlob({9});
        RunText(554, {Text(c.text), Designator("b"), Longint(c.layout)});
        EXPECT_EQ(BlobBytes(), c.expected) << c.layout;
        EXPECT_EQ(OK(), 1);
    }
    StoreBlob({});
    // One length byte can count to 255, so 300 characters are cut to 255 and the BLOB has 256
    // bytes.
    RunText(554, {Text(std::string(300, 'x')), Designator("b"), Longint(1)});
    const Bytes written = BlobBytes();
    ASSERT_EQ(written.size(), 256u);
    EXPECT_EQ(written[0], 255);
    // Appended with "*", and at an offset that then moves past the text.
    StoreBlob({1});
    RunText(554, {Text("C"), Designator("b"), Longint(0), Star()});
    EXPECT_EQ(BlobBytes(), (Bytes{1, 0x43, 0}));
    Store("o", Longint(2));
    // The write at 2 replaces the old terminator with the length byte and grows the BLOB for the
    // rest, 2 + 1 + 2 = 5, which is also the new offset.
    RunText(554, {Text("DE"), Designator("b"), Longint(1), Designator("o")});
    EXPECT_EQ(BlobBytes(), (Bytes{1, 0x43, 2, 0x44, 0x45}));
    EXPECT_EQ(Offset(), 5);
}

TEST_F(BlobContentTest, TextsAreReadInEachLayoutWithinTheBlob) {
    // A length larger than what is left is cut to the bytes present: 9 with one byte behind it
    // gives "A". Length bytes FF FF give an empty text and are still passed over, while a BLOB too
    // short for both length bytes, or the layout 5, leaves the offset unmoved. In layout 0 the
    // offset passes the zero, or stops at the BLOB's end if there is none.
    const struct {
        Bytes blob;
        int32_t layout, offset;
        std::string expected;
        int32_t after;
    } cases[] = {
        {{0x41, 0x42, 0, 0x43}, 0, 0, "AB", 3},
        {{0x41, 0x42, 0, 0x43}, 0, 3, "C", 4},
        {{0x41, 0x42}, 0, 2, "", 2},
        {{3, 0x41, 0x42, 0x43, 0x44}, 1, 0, "ABC", 4},
        {{9, 0x41}, 1, 0, "A", 2},
        {{0, 10, 0x78, 0x79}, 2, 0, "xy", 4},
        {{0xFF, 0xFF, 0x78}, 2, 0, "", 2},
        {{0}, 2, 0, "", 0},
        {{0x41, 0x42, 0x43}, 3, 1, "BC", 3},
        {{0x41, 0x42, 0x43}, 5, 1, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout << " at " << c.offset);
        StoreBlob(c.blob);
        Store("o", Longint(c.offset));
        EXPECT_EQ(RunText(555, {Designator("b"), Longint(c.layout), Designator("o")}), c.expected);
        EXPECT_EQ(Offset(), c.after);
        EXPECT_EQ(OK(), 1);
    }
    StoreBlob({0x41, 0x42, 0x43, 0x44});
    Store("o", Longint(1));
    // The fourth argument limits the count: two characters from offset 1, though three are left.
    EXPECT_EQ(RunText(555, {Designator("b"), Longint(3), Designator("o"), Longint(2)}), "BC");
    EXPECT_EQ(Offset(), 3);
    // An offset equal to the size is still allowed, as the table above shows with 2 in a two-byte
    // BLOB; 5 in four bytes is outside.
    for (const int32_t outside : {-1, 5}) {
        Store("o", Longint(outside));
        EXPECT_EQ(RunText(555, {Designator("b"), Longint(0), Designator("o")}), "");
        EXPECT_EQ(OK(), 0);
    }
}

TEST_F(BlobContentTest, RealsComeBackInEachLayout) {
    for (const int32_t layout : {0, 1, 2}) {
        StoreBlob({});
        // -1234.5625 has an exact binary form, its fraction being 9/16, so each layout must return
        // it without rounding.
        Run(552, {Real(-1234.5625), Designator("b"), Longint(layout)});
        EXPECT_EQ(RunReal(553, {Designator("b"), Longint(layout)}), -1234.5625) << layout;
        EXPECT_EQ(OK(), 1);
    }
    StoreBlob({1, 2, 3});
    EXPECT_EQ(RunReal(553, {Designator("b")}), 0);
    EXPECT_EQ(gActionReport.error, kErrOffsetOutsideBlob);
}

TEST_F(BlobContentTest, ByteRangesAreInsertedDeletedAndCopied) {
    // An insert beyond the end fills the gap with the filler too, unlike a number written there:
    // offset 6 and count 2 after four bytes add four times 0xFF. A deletion reaching past the end
    // stops there, but an offset past the end, a negative offset or a count of zero or less is
    // refused.
    const struct {
        int16_t command;
        Bytes blob;
        int32_t offset, count, fill;
        Bytes expected;
        int16_t ok;
    } cases[] = {
        {559, {1, 2, 3, 4}, 6, 2, 0x1FF, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {559, {1, 2, 3, 4}, 1, 2, 7, {1, 7, 7, 2, 3, 4}, 1},
        {559, {1, 2}, 0, 0, 7, {1, 2}, 0},
        {559, {1, 2}, -1, 1, 7, {1, 2}, 0},
        {560, {1, 2, 3, 4}, 1, 2, 0, {1, 4}, 1},
        {560, {1, 2, 3, 4}, 2, 100, 0, {1, 2}, 1},
        {560, {1, 2, 3, 4}, 5, 1, 0, {1, 2, 3, 4}, 0},
        {560, {1, 2, 3, 4}, 0, -3, 0, {1, 2, 3, 4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " " << c.offset << " " << c.count);
        StoreBlob(c.blob);
        if (c.command == 559)
            Run(559, {Designator("b"), Longint(c.offset), Longint(c.count), Longint(c.fill)});
        else
            Run(560, {Designator("b"), Longint(c.offset), Longint(c.count)});
        EXPECT_EQ(BlobBytes(), c.expected);
        EXPECT_EQ(OK(), c.ok);
    }
    // Copies: the destination grows with zeros up to its offset; a source
    // too short, a negative offset or a count that overflows change nothing.
    StoreBlob({1, 2, 3, 4});
    Store("w", UndefinedValue());
    // Two bytes from offset 1 go to offset 3 of an undefined variable, which becomes a BLOB with
    // three zeros in front.
    Run(558, {Designator("b"), Designator("w"), Longint(1), Longint(3), Longint(2)});
    LangValue w = Load("w");
    ASSERT_EQ(w.Kind(), kKindBlob);
    const Handle block = w.HandleAt(kOffBlockHandle);
    EXPECT_EQ(Bytes(mac::HandleData(block), mac::HandleData(block) + mac::GetHandleSize(block)),
              (Bytes{0, 0, 0, 2, 3}));
    EXPECT_EQ(OK(), 1);
    // The first case needs bytes 3 and 4 where the last is 3; in the last case the end, 0x7FFFFFFF
    // + 2, does not fit in 32 signed bits.
    for (const auto& [from, to, count] : {std::tuple{3, 0, 2}, {-1, 0, 1}, {0, -1, 1}, {0, 0x7FFFFFFF, 2}}) {
        Run(558, {Designator("b"), Designator("b"), Longint(from), Longint(to), Longint(count)});
        EXPECT_EQ(BlobBytes(), (Bytes{1, 2, 3, 4}));
    }
    // Within one BLOB, overlapping.
    Run(558, {Designator("b"), Designator("b"), Longint(0), Longint(1), Longint(3)});
    EXPECT_EQ(BlobBytes(), (Bytes{1, 1, 2, 3}));
}

TEST_F(BlobContentTest, PropertiesReadTheContainerHeaderOfLargerBlobs) {
    // Twenty bytes that merely start like a container header count as uncompressed, with codec 0
    // and both sizes 20.
    Bytes small = {'D', 'a', 'R', 'u', 'L', 'Z', 'S', 'S', 0, 0, 1, 0};
    small.resize(20, 0);
    StoreBlob(small);
    // -9 is none of the expected answers, so an output the command failed to set would show.
    for (const char* name : {"o", "v", "w"}) Store(name, Longint(-9));
    Run(536, {Designator("b"), Designator("o"), Designator("v"), Designator("w")});
    EXPECT_EQ(Offset(), 0);
    EXPECT_EQ(Load("v").I32(kOffPayload), 20);
    EXPECT_EQ(Load("w").I32(kOffPayload), 20);
    for (const BlobCodec codec : {BlobCodec::kCompact, BlobCodec::kFast}) {
        Bytes packed(5000, 'a');
        // Packs the bytes in place, so packed.size() is the stored size from here on, while the
        // header must still answer the original 5000.
        ASSERT_EQ(CompressBlobBytes(packed, codec), 0);
        StoreBlob(packed);
        Run(536, {Designator("b"), Designator("o"), Designator("v"), Designator("w")});
        EXPECT_EQ(Offset(), int32_t(codec));
        EXPECT_EQ(Load("v").I32(kOffPayload), 5000);
        EXPECT_EQ(Load("w").I32(kOffPayload), int32_t(packed.size()));
    }
}

}  // namespace
}  // namespace lang
