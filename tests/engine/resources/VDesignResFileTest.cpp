// The design resource file against a recording callback: what it sends
// without a file (nothing), and what an owned one sends when it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/resources/VDesignResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Holds the block by value, so a test can still read a request after the block handed to the
// callback has gone.
struct SentRequest {
    int16_t request;
    EngineBlock block;
};

std::vector<SentRequest>& Sent() {
    static std::vector<SentRequest> sent;
    return sent;
}

// Answers 347 with no structure file and 342 with files 5 and 6.
void RecordingEngine(int16_t request, EngineBlock* block) {
    // Copied before the answers are written, so the record shows what was sent and not the reply.
    // That is why a tableNumber of 5 in the later -348 and -343 requests proves that the file
    // passed on the number it got from -342.
    Sent().push_back({request, *block});
    block->error = 0;
    if (request == -347) {
        block->tableNumber = -1;
        block->fieldNumber = -1;
    } else if (request == -342) {
        block->tableNumber = 5;
        block->fieldNumber = 6;
    }
}

class DesignResFileRecorded : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is static and outlives a test; left full, it would upset the size checks, which
        // count requests from zero.
        Sent().clear();
        SetEngineCallback(&RecordingEngine);
    }
    void TearDown() override { SetEngineCallback(nullptr); }
};

TEST_F(DesignResFileRecorded, WithoutAFileNothingIsSent) {
    VDesignResFile file;
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].request, -347);
    // Drops the constructor's own -347, so the empty list checked at the end speaks for the calls
    // from here on.
    Sent().clear();
    const uint8_t data[4] = {1, 2, 3, 4};
    VStr<31> name("x");
    const uint32_t type = mac::FourCharCode("TEST");
    EXPECT_EQ(file.AddData(type, -1, &name, data, sizeof data), -1);
    EXPECT_EQ(file.Update(), 401);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Exists(type, 1));
    EXPECT_EQ(file.GetByID(type, 1, nullptr), 0u);
    EXPECT_EQ(file.Count(type), 0);
    EXPECT_EQ(file.GetTypes(), nullptr);
    EXPECT_FALSE(file.RemoveByID(type, 1));
    EXPECT_EQ(file.GetUniqueID(type), 0);
    EXPECT_EQ(file.GetTimeStampByID(type, 1), 0u);
    file.BeginUse();
    file.EndUse();  // an empty stack: nothing
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DesignResFileRecorded, AnOwnedFileClosesWithItsChangesWritten) {
    {
        VDesignResFile file("/nowhere/Clinic.Q7B");
        ASSERT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Sent()[0].request, -342);
        EXPECT_NE(+Sent()[0].block.handle, 0u);  // the path, by registry id
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetFileRef(), 5);
        EXPECT_EQ(file.GetToolboxRef(), 6);
        Sent().clear();
        EXPECT_EQ(file.Update(), 0);
        ASSERT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Sent()[0].request, -348);
        EXPECT_EQ(+Sent()[0].block.tableNumber, 5);
        Sent().clear();
    }
    // Update's request was cleared inside the block, so the single one left was sent by the
    // destructor, while the callback was still installed.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].request, -343);
    EXPECT_EQ(+Sent()[0].block.tableNumber, 5);
    EXPECT_EQ(+Sent()[0].block.param1, 1);
}

TEST_F(DesignResFileRecorded, AddingLetsTheEnginePickTheIdAndNamesTheResourceInShortForm) {
    VDesignResFile file("/nowhere/Clinic.Q7B");
    Sent().clear();
    const uint8_t data[3] = {9, 8, 7};
    VStr<255> name;
    name.FromCString(std::string(100, 'n').c_str(), kCharSetAnsi);
    file.AddData(mac::FourCharCode("TEST"), -1, &name, data, sizeof data);
    ASSERT_EQ(Sent().size(), 1u);
    // Refers into the recorded vector: no call that sends a request may come before its last use,
    // since a push_back could move the elements.
    const EngineBlock& b = Sent()[0].block;
    EXPECT_EQ(Sent()[0].request, -310);
    EXPECT_EQ(b.manyToOne, 1);
    EXPECT_EQ(uint32_t(+b.param1), mac::FourCharCode("TEST"));
    // The name given has 100 characters and VStr<255> has room for them, so a length byte of 80
    // shows the cut made while adding.
    EXPECT_EQ(b.name[0], 80);
    EXPECT_NE(+b.handle, 0u);
    mac::DisposeHandle(b.handle);  // the recording engine keeps nothing
}

}  // namespace
