// The plug-in's request and page filters as the web process meets them:
// installed by the engine call that sets them, found by their registry
// ids, acting only on a contextual request served for a context process,
// and what they answer taken only when it is there and bounded, then
// given back to the release routine.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/WebSlots.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "web/WebCharset.h"
#include "web/WebFilters.h"
#include "web/WebProcess.h"
#include "web/WebResponse.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace {

using namespace web;

// What the filters saw and answer, and what was released.
struct FilterLog {
    std::vector<std::string> seen;
    std::string answer;
    bool answerNull = false;
    std::optional<int32_t> answerLength;  // none: the answer's own length
    std::vector<int32_t> released;
};
FilterLog gLog;
std::string gSent;

void Filter(const uint8_t* data, int32_t length, uint8_t** newData, int32_t* newLength) {
    gLog.seen.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
    if (gLog.answerNull) return;
    *newData = reinterpret_cast<uint8_t*>(gLog.answer.data());
    *newLength = gLog.answerLength.value_or(int32_t(gLog.answer.size()));
}

void Release(uint8_t* data, int32_t length) {
    EXPECT_EQ(data, reinterpret_cast<uint8_t*>(gLog.answer.data()));
    gLog.released.push_back(length);
}

class WebFilters : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWebServer();
        ResetWebSettings();
        ResetEngineInfoRequests();
        WebServerHooks h;
        h.send = [](int16_t, uint32_t, const uint8_t* data, int32_t length) -> int32_t {
            gSent.append(reinterpret_cast<const char*>(data), size_t(length));
            return 0;
        };
        SetWebServerHooks(h);
        gLog = FilterLog{};
        gSent.clear();
        filter = mac::RegisterPointer<WebFilterRoutine>(&Filter);
        release = mac::RegisterPointer<WebReleaseRoutine>(&Release);
        p.connection.connection = 1;
    }
    void TearDown() override {
        mac::UnregisterPointer(filter);
        mac::UnregisterPointer(release);
        ResetEngineInfoRequests();
        ResetWebCharset();
        ResetWebServer();
    }
    // The engine call a plug-in makes: request filter, page filter,
    // release routine and flag word.
    static void SetFilters(uint32_t request, uint32_t page, uint32_t free, int32_t flags) {
        EngineBlock b;
        std::memset(&b, 0, sizeof b);
        b.param1 = int32_t(request);
        b.param2 = int32_t(page);
        b.param3 = int32_t(free);
        b.param4 = flags;
        ASSERT_TRUE(RunEngineInfoRequest(171, b));
    }
    void Contextual() {
        p.noContextMode = 0;
        p.targetProcess = 5;
    }
    std::string Send(const std::string& response) {
        p.response = response;
        gSent.clear();
        SendResponseBuffer(p);
        return gSent;
    }
    WebProcessState p;
    uint32_t filter = 0, release = 0;
};

TEST_F(WebFilters, APageFilterRewritesOnlyAContextualAnswer) {
    SetFilters(0, filter, release, 0);
    gLog.answer = "rewritten";
    // Served in the web process's own context, or for no context process:
    // the filter is not called.
    EXPECT_EQ(Send("page"), "page");
    p.noContextMode = 0;
    EXPECT_EQ(Send("page"), "page");
    EXPECT_TRUE(gLog.seen.empty());

    Contextual();
    EXPECT_EQ(Send("page"), "rewritten");
    ASSERT_EQ(gLog.seen.size(), 1u);
    EXPECT_EQ(gLog.seen[0], "page");
    EXPECT_EQ(gLog.released, std::vector<int32_t>{9});
}

TEST_F(WebFilters, AnAnswerMissingOrOutOfBoundsLeavesThePageAsBuilt) {
    Contextual();
    SetFilters(0, filter, release, 0);
    gLog.answerNull = true;
    EXPECT_EQ(Send("page"), "page");
    EXPECT_TRUE(gLog.released.empty());  // nothing to give back

    gLog = FilterLog{};
    gLog.answer = "x";
    for (const int32_t length : {0, -4, kMaxFilteredBytes + 1}) {
        gLog.answerLength = length;
        EXPECT_EQ(Send("page"), "page") << length;
    }
    // Refused or not, what the filter answered goes back to it.
    EXPECT_EQ(gLog.released, (std::vector<int32_t>{0, -4, kMaxFilteredBytes + 1}));

    // Ids that name no routine of the kind do nothing; a release of the
    // wrong kind is not called.
    gLog = FilterLog{};
    gLog.answer = "rewritten";
    SetFilters(0, release, release, 0);
    EXPECT_EQ(Send("page"), "page");
    SetFilters(0, 0x7FFF1234u, 0, 0);
    EXPECT_EQ(Send("page"), "page");
    SetFilters(0, filter, filter, 0);
    EXPECT_EQ(Send("page"), "rewritten");
    EXPECT_TRUE(gLog.released.empty());
}

TEST_F(WebFilters, TheFlagWordHandsThePageOverBeforeItsConversion) {
    const std::string engineText = "caf\x8E";  // the engine's e acute
    WebCharset().isoOutgoing[0x8E] = 0xE9;
    const std::string webText = ConvertToWebCharset(engineText);
    ASSERT_NE(webText, engineText);
    Contextual();
    gLog.answer = engineText;
    // Without the flag the filter sees the converted page, and its own
    // bytes go out as they are.
    SetFilters(0, filter, release, 0);
    EXPECT_EQ(Send(engineText), engineText);
    // With it the filter sees the engine's text, converted afterwards.
    SetFilters(0, filter, release, 1);
    EXPECT_EQ(Send(engineText), webText);
    EXPECT_EQ(gLog.seen, (std::vector<std::string>{webText, engineText}));
}

TEST_F(WebFilters, TheRequestFilterReplacesAContextualRequest) {
    SetFilters(filter, 0, release, 0);
    gLog.answer = "GET /other HTTP/1.0\r\n\r\n";
    p.rawRequest = "GET /page HTTP/1.0\r\n\r\n";
    ApplyRequestFilter(p);
    EXPECT_EQ(p.rawRequest, "GET /page HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(gLog.seen.empty());

    Contextual();
    ApplyRequestFilter(p);
    EXPECT_EQ(p.rawRequest, "GET /other HTTP/1.0\r\n\r\n");
    EXPECT_EQ(gLog.released.size(), 1u);
    // A filter that answers nothing leaves the request as received.
    gLog.answerNull = true;
    ApplyRequestFilter(p);
    EXPECT_EQ(p.rawRequest, "GET /other HTTP/1.0\r\n\r\n");
}

}  // namespace
