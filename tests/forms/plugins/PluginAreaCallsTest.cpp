// Plug-in area calls: the activation pairs reach the package once per
// change, action 0 initialises with a private long of 0, the package's
// answer travels back in the engine's area event, and an area without a
// command gets 4444 and no call.
#include "forms/plugins/PluginAreaCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "database/packages/PackageTable.h"
#include "engine/core/PluginWindows.h"
#include "forms/plugins/PackageCalls.h"
#include "platform/toolbox/Memory.h"

namespace {

// Sends events to a plug-in area through forms::CallPluginArea and records what reaches the
// package. SetUp registers AreaEntry as the package's entry, adds one command for it and builds a
// marked area record with a private long of 77. Send puts an event into the global gAreaEvent;
// AreaEntry notes the event code and private long it receives, then changes message, long and
// answer. The tests read those changes back from gAreaEvent, the area record and the return value.
struct Seen {
    uint16_t what;
    int32_t privateLong;
};
std::vector<Seen> gSeen;

void AreaEntry(int32_t, void* params, void**, int32_t* answer) {
    // The parameters arrive as an array of pointers: entry 0 is the event and entry 3 the private
    // long, so writes go through to the caller's side.
    void** p = static_cast<void**>(params);
    auto* event = static_cast<mac::EventRecord*>(p[0]);
    auto* privateLong = static_cast<int32_t*>(p[3]);
    gSeen.push_back({event->what, *privateLong});
    event->message = 301;
    *privateLong += 1;
    *answer = 5;
}

class PluginAreaCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        packages::ResetPackageTable();
        gSeen.clear();
        const uint8_t name[] =
            "\x04"
            "Area";
        uint8_t reference[262] = {};
        const int16_t index = packages::AddPackage(name, reference, -1, 15001, 0, 0, 0, 3, 0xFFFFFFFF,
                                                   packages::RegisterPackageEntry(AreaEntry), 0, 2, 0);
        ASSERT_EQ(index, 1);
        packages::GetPackage(index)->enabled = 1;
        const uint8_t declaration[] =
            "\x04"
            "Area";
        packages::AddPluginCommand(1, 1, 1, declaration);
        ASSERT_EQ(packages::PluginCommandCount(), 1);
        fRecord = mac::NewHandleClear(sizeof(PluginAreaRecord));
        PluginAreaRecord area;
        area.marker = forms::kMarkedCommand;
        area.areaNumber = 1;
        area.privateReference = 77;
        std::memcpy(mac::HandleData(fRecord), &area, sizeof area);
    }
    void TearDown() override {
        mac::DisposeHandle(fRecord);
        packages::ResetPackageTable();
    }
    PluginAreaRecord Area() const {
        PluginAreaRecord area;
        std::memcpy(&area, mac::HandleData(fRecord), sizeof area);
        return area;
    }
    int32_t Send(uint16_t what, int16_t action = 1) {
        gAreaEvent = mac::EventRecord{};
        gAreaEvent.what = what;
        return forms::CallPluginArea(fRecord, action);
    }

    Handle fRecord = 0;
};

TEST_F(PluginAreaCallsTest, InitialisingCallsWithZeroAndTheAnswerComesBack) {
    // Action 0 arrives as event 16 and action 2 as 17, although what is 0 in both. The private
    // long starts at 0, AreaEntry adds 1, and the second call receives that 1.
    EXPECT_EQ(Send(0, 0), 5);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].what, 16);
    EXPECT_EQ(gSeen[0].privateLong, 0);  // not the 77 the record held
    EXPECT_EQ(uint32_t(Area().privateReference), 1u);
    EXPECT_EQ(uint32_t(gAreaEvent.message), 301u);
    EXPECT_EQ(Send(0, 2), 5);
    EXPECT_EQ(gSeen.back().what, 17);
    EXPECT_EQ(gSeen.back().privateLong, 1);
}

TEST_F(PluginAreaCallsTest, EachActivationPairReachesThePackageOncePerChange) {
    // The repeated 21, 22 and 40 are swallowed, so nine events make six calls. The last of the
    // first pair was 21, which leaves states[0] at 1; 41 leaves states[1] at 0. Event 30 belongs
    // to neither pair and passes.
    const uint16_t events[] = {21, 21, 22, 22, 21, 40, 40, 41, 30};
    for (const uint16_t what : events) Send(what);
    std::vector<uint16_t> whats;
    for (const Seen& s : gSeen) whats.push_back(s.what);
    EXPECT_EQ(whats, (std::vector<uint16_t>{21, 22, 21, 40, 41, 30}));
    EXPECT_EQ(int(Area().states[0]), 1);
    EXPECT_EQ(int(Area().states[1]), 0);
}

TEST_F(PluginAreaCallsTest, AnAreaWithoutACommandGets4444AndNoCall) {
    PluginAreaRecord area = Area();
    area.marker = 0;
    std::memcpy(mac::HandleData(fRecord), &area, sizeof area);
    EXPECT_EQ(Send(30), -1);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(uint32_t(gAreaEvent.message), forms::kNoAreaCommand);
    EXPECT_EQ(uint32_t(Area().privateReference), 77u);
}

}  // namespace
