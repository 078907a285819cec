// Adding file kinds to a file filter, over the engine's arrays.
#include "engine/core/FileFilterKinds.h"

#include <gtest/gtest.h>

#include "engine/objects/EngineArrays.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/system/VSystem.h"

namespace {

// Registered by SetUp for every test here, while kUnknown is left unregistered; the two tests turn
// on that difference.
constexpr uint32_t kKnown = 0x54455854;    // 'TEXT'
constexpr uint32_t kUnknown = 0x5A5A5A5A;  // 'ZZZZ'

class FileFilterKinds : public ::testing::Test {
protected:
    // Keeps the array factory that was active before, so that TearDown can put it back for later
    // tests.
    void SetUp() override {
        fPrevious = InstallEngineArrays();
        VSystem* system = CreateSystem(nullptr);
        ASSERT_NE(system, nullptr);
        system->RegisterFileKind(kKnown, kKnown, 0x54585400);
    }
    void TearDown() override {
        DisposeSystem();
        InstallLangArrayFactory(fPrevious);
    }
    const LangArrayFactory* fPrevious = nullptr;
};

}  // namespace

// An unregistered kind adds neither type nor creator, yet becomes the main type of a filter that
// had none.
TEST_F(FileFilterKinds, UnknownKindOnlyBecomesTheDefault) {
    VFileFilter filter;
    AddFileKind(filter, int32_t(kUnknown), 7);
    EXPECT_EQ(filter.GetTypeCount(), 0);
    EXPECT_EQ(filter.GetCreators()->GetCount(), 0);
    EXPECT_EQ(filter.GetMainType(), kUnknown);
}

TEST_F(FileFilterKinds, KnownKindsAppendTwiceAndKeepTheDefault) {
    VFileFilter filter;
    filter.SetMainType(kUnknown);
    // The same kind twice gives two entries, counted from 1, each with its own creator; the main
    // type set beforehand stays.
    AddFileKind(filter, int32_t(kKnown), 1);
    AddFileKind(filter, int32_t(kKnown), 2);
    ASSERT_EQ(filter.GetTypeCount(), 2);
    EXPECT_EQ(filter.GetType(1), kKnown);
    EXPECT_EQ(filter.GetType(2), kKnown);
    EXPECT_EQ(filter.GetCreator(1), 1);
    EXPECT_EQ(filter.GetCreator(2), 2);
    EXPECT_EQ(filter.GetMainType(), kUnknown);
    // The cast succeeds only if the filter's list is an engine array.
    EXPECT_NE(dynamic_cast<EngineLongArray*>(filter.GetTypes()), nullptr);
}
