// Tests of the BLOB commands on BLOB variables of a process: numbers in both
// byte orders at offsets and appended, reads outside the BLOB, sizes with
// zeroed growth, and variables stored in and read back from a BLOB, also
// from a big-endian writer and from damaged data.
#include "language/commands/BlobCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/process/ProcessRecords.h"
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

class BlobCommandsTest : public test_values::ProcessVariablesTest {
protected:
    void TearDown() override {
        for (const char* name : {"b", "o", "v", "w"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        ProcessVariablesTest::TearDown();
    }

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
    Bytes BlobBytes() {
        const LangValue v = Load("b");
        EXPECT_EQ(v.Kind(), kKindBlob);
        const Handle block = v.HandleAt(kOffBlockHandle);
        if (!block) return {};
        const uint8_t* data = mac::HandleData(block);
        EXPECT_EQ(v.U32(kOffBlockSize), uint32_t(mac::GetHandleSize(block)));
        return Bytes(data, data + mac::GetHandleSize(block));
    }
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
    static LangValue Star() {
        LangValue d = UndefinedValue();
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetU8(kOffFlags, 1);
        d.SetU16(kOffPayload, 3);
        return d;
    }
    int32_t Run(int16_t number, std::initializer_list<LangValue> arguments) {
        ValueCall call(number, arguments, kKindLongint);
        // The designators own nothing: keep ValueCall from clearing them.
        for (const CommandBodyEntry& b : BlobCommandBodies())
            if (b.number == number) call.Run(b.body);
        for (int32_t i = 1; i <= int32_t(arguments.size()); ++i) call.Argument(i).MakeUndefined();
        return call.Long();
    }
    int16_t OK() const { return ProcessStatusWord(fRecord.get()); }
};

TEST_F(BlobCommandsTest, NumbersInBothOrders) {
    StoreBlob({});
    Run(550, {Longint(258), Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes(), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(OK(), 1);
    StoreBlob({9, 9, 9});
    Run(548, {Longint(1), Designator("b"), Star()});
    EXPECT_EQ(BlobBytes(), (Bytes{9, 9, 9, 1, 0}));
    StoreBlob({0xFF, 0xFF});
    EXPECT_EQ(Run(549, {Designator("b")}), -1);
    StoreBlob({0, 0, 1, 2});
    EXPECT_EQ(Run(551, {Designator("b"), Longint(1)}), 258);
    Run(552, {Real(1.5), Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes().size(), 10u);
    Run(552, {Real(1.5), Designator("b"), Longint(2)});
    const Bytes reversed = BlobBytes();
    double back = 0;
    Bytes native(reversed.rbegin(), reversed.rend());
    std::memcpy(&back, native.data(), 8);
    EXPECT_EQ(back, 1.5);
}

TEST_F(BlobCommandsTest, OffsetsGrowWithZerosAndAdvance) {
    StoreBlob({1, 2, 3, 4});
    Store("o", Longint(10));
    Run(550, {Longint(-1), Designator("b"), Longint(0), Designator("o")});
    EXPECT_EQ(BlobBytes(), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Load("o").I32(kOffPayload), 14);
    Store("o", Longint(-1));
    Run(550, {Longint(5), Designator("b"), Longint(0), Designator("o")});
    EXPECT_EQ(gActionReport.action, kActionWriteBlob);
    EXPECT_EQ(gActionReport.error, kErrOffsetOutsideBlob);
}

TEST_F(BlobCommandsTest, ReadsOutsideTheBlobFail) {
    StoreBlob({1, 2, 3, 4});
    Store("o", Longint(2));
    EXPECT_EQ(Run(551, {Designator("b"), Longint(0), Designator("o")}), 0);
    EXPECT_EQ(gActionReport.action, kActionReadBlob);
    EXPECT_EQ(gActionReport.error, kErrOffsetOutsideBlob);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(Load("o").I32(kOffPayload), 2);
    EXPECT_EQ(Run(549, {Designator("b"), Longint(0), Designator("o")}), 0x0403);
    EXPECT_EQ(Load("o").I32(kOffPayload), 4);
}

TEST_F(BlobCommandsTest, SizesAndZeroedGrowth) {
    StoreBlob({7, 7});
    EXPECT_EQ(Run(605, {Designator("b")}), 2);
    Run(606, {Designator("b"), Longint(5)});
    EXPECT_EQ(BlobBytes(), (Bytes{7, 7, 0, 0, 0}));
    Run(606, {Designator("b"), Longint(6), Longint(0x1AB)});
    EXPECT_EQ(BlobBytes(), (Bytes{7, 7, 0, 0, 0, 0xAB}));
    Run(606, {Designator("b"), Longint(1)});
    EXPECT_EQ(BlobBytes(), (Bytes{7}));
    EXPECT_EQ(OK(), 1);
    Store("v", Longint(3));
    EXPECT_EQ(Run(605, {Designator("v")}), 0);
}

TEST_F(BlobCommandsTest, VariablesRoundTripAndBigEndianTags) {
    StoreBlob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Store("v", Longint(0x01020304));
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
    std::reverse(swapped.begin() + 5, swapped.begin() + 9);
    EXPECT_EQ(Bytes(swapped.begin(), swapped.begin() + 4), (Bytes{0x42, 0x4C, 0x56, 0x52}));
    StoreBlob(swapped);
    Store("w", Longint(0));
    Store("o", Longint(0));
    Run(533, {Designator("b"), Designator("w"), Designator("o")});
    EXPECT_EQ(Load("w").I32(kOffPayload), 0x01020304);
    EXPECT_EQ(Load("o").I32(kOffPayload), 9);
}

TEST_F(BlobCommandsTest, DamagedDataLeavesTheVariable) {
    LangValue text = UndefinedValue();
    text.SetKind(kKindText);
    text.SetU16(kOffTextLength, 100);
    text.SetHandleAt(kOffTextHandle, mac::NewHandleClear(100));
    Store("v", text);
    StoreBlob({});
    Run(532, {Designator("v"), Designator("b")});
    Bytes stored = BlobBytes();
    Store("w", Longint(77));
    for (const size_t cut : {size_t(0), size_t(3), size_t(4), size_t(6), stored.size() - 1}) {
        StoreBlob(Bytes(stored.begin(), stored.begin() + cut));
        Run(533, {Designator("b"), Designator("w")});
        EXPECT_EQ(OK(), 0) << cut;
        EXPECT_EQ(Load("w").I32(kOffPayload), 77) << cut;
    }
    EXPECT_EQ(PendingRuntimeError(), 0);
}

// Whole documents into and out of BLOBs, in a real folder.
class BlobDocumentsTest : public BlobCommandsTest {
protected:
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
    os::FailWritesAfter(0);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(gActionReport.action, kActionWriteDocument);
    EXPECT_EQ(ReadWholeFile(path), "the old content");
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
        f.seekp(int64_t(mac::kMaxBlockSize) + 1);
        f.put('x');
    }
    StoreBlob({1});
    Run(525, {StringValue(255, path), Designator("b")});
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(gActionReport.error, mac::memFullErr);
    EXPECT_EQ(BlobBytes(), (Bytes{1}));
}

}  // namespace
}  // namespace lang
