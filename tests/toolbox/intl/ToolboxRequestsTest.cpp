// Tests of the toolbox request registry: the real-array requests are answered
// from toolbox start, handlers can be installed and removed, and the fields
// travel in and out.
#include "toolbox/intl/ToolboxRequests.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sends requests through ExecuteToolboxRequest, which hands one ToolboxRequestFields to the
// handler registered under a number and returns false when there is none. Handlers write their
// results over the fields they read, so the handle one call leaves behind is the input of the
// next. The registry is reached through free functions and outlives a test, so a replaced handler
// has to be put back.
TEST(ToolboxRequests, RealArrayRequestsAnsweredFromStart) {
    const int32_t live = mac::LiveHandleCount();
    const double values[3] = {1.0, 2.0, -3.5};
    Handle doubles = 0;
    ASSERT_EQ(mac::PtrToHand(values, &doubles, sizeof values), 0);

    ToolboxRequestFields fields;
    fields.handle = doubles;
    // A nonzero start value proves that the handler itself clears the error.
    fields.error = 99;
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestExtendedRealsFromDoubles, fields));
    EXPECT_EQ(fields.error, 0);
    // The conversion leaves its input handle alive, so the caller disposes of both.
    ASSERT_NE(fields.handle, doubles);
    // Three values at 10 bytes each; as doubles they take 3 * 8 = 24.
    EXPECT_EQ(mac::GetHandleSize(fields.handle), 30);
    const Handle extended = fields.handle;

    ASSERT_TRUE(ExecuteToolboxRequest(kRequestDoublesFromExtendedReals, fields));
    EXPECT_EQ(fields.error, 0);
    ASSERT_EQ(mac::GetHandleSize(fields.handle), 24);
    EXPECT_EQ(std::memcmp(mac::HandleData(fields.handle), values, sizeof values), 0);

    mac::DisposeHandle(fields.handle);
    mac::DisposeHandle(extended);

    // A null handle: no change, no error; a memory failure: the error, same handle.
    fields = ToolboxRequestFields{};
    fields.error = 5;
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestExtendedRealsFromDoubles, fields));
    EXPECT_EQ(fields.error, 0);
    EXPECT_EQ(fields.handle, 0u);

    fields.handle = doubles;
    {
        mac::ScopedAllocationFailure fail(1);
        ASSERT_TRUE(ExecuteToolboxRequest(kRequestExtendedRealsFromDoubles, fields));
    }
    EXPECT_EQ(fields.error, mac::memFullErr);
    EXPECT_EQ(fields.handle, doubles);
    mac::DisposeHandle(doubles);
    // Equal counts show that the failed request leaked no handle either.
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

int16_t gSeenRequest = 0;

void EchoParam(int16_t request, ToolboxRequestFields& fields) {
    gSeenRequest = request;
    fields.error = int16_t(fields.param1);
}

TEST(ToolboxRequests, HandlersAreInstalledReplacedAndRemoved) {
    ToolboxRequestFields fields;
    // The 7 must survive, since an unanswered request leaves the error untouched.
    fields.error = 7;
    EXPECT_FALSE(ExecuteToolboxRequest(595, fields));
    EXPECT_EQ(fields.error, 7);
    EXPECT_EQ(FindToolboxRequest(595), nullptr);

    EXPECT_EQ(RegisterToolboxRequest(595, EchoParam), nullptr);
    fields.param1 = 12;
    ASSERT_TRUE(ExecuteToolboxRequest(595, fields));
    EXPECT_EQ(gSeenRequest, 595);
    EXPECT_EQ(fields.error, 12);

    // Registering null removes the handler and returns the one it displaced.
    EXPECT_EQ(RegisterToolboxRequest(595, nullptr), EchoParam);
    EXPECT_FALSE(ExecuteToolboxRequest(595, fields));

    // A toolbox handler can be replaced and put back.
    ToolboxRequestHandler original = RegisterToolboxRequest(kRequestExtendedRealsFromDoubles, EchoParam);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(FindToolboxRequest(kRequestExtendedRealsFromDoubles), EchoParam);
    EXPECT_EQ(RegisterToolboxRequest(kRequestExtendedRealsFromDoubles, original), EchoParam);
}

}  // namespace
