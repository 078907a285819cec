// The client library writes the wire's forms on its own, without the
// server's headers: its extended reals and four-character codes must be
// the server's, bit for bit, or an independent client reads other values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/toolbox/FourCharCode.h"
#include "tests/support/ClientRequests.h"
#include "toolbox/streams/ExtendedReal.h"

namespace client_wire_forms {

TEST(ClientWireForms, ExtendedRealsAreTheServersBothWays) {
    const double values[] = {0.0,   -0.0, 1.0, -2.5, 3.141592653589793, 1e300, -1e-300, 4.9e-324,
                             1e-310, std::numeric_limits<double>::infinity(), 123456789.125};
    for (double v : values) {
        uint8_t mine[10], server[10];
        test_client::PutExtended(mine, v);
        DoubleToExtended80(&v, server);
        EXPECT_EQ(std::memcmp(mine, server, 10), 0) << v;
        double back = 0;
        Extended80ToDouble(mine, &back);
        EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << v;
        const double read = test_client::GetExtended(server);
        EXPECT_EQ(std::memcmp(&read, &v, 8), 0) << v;
    }
}

TEST(ClientWireForms, AFourCharacterCodeTravelsAsTheServersHostOrderNumber) {
    const std::vector<uint8_t> data = test_client::RequestData().Code(test_client::FourCC("Look"));
    EXPECT_EQ(data, std::vector<uint8_t>({0x6B, 0x6F, 0x6F, 0x4C}));
    uint32_t host = 0;
    std::memcpy(&host, data.data(), 4);
    EXPECT_EQ(host, mac::FourCharCode("Look"));
}

TEST(ClientWireForms, AReadPastTheReplyAnswersZerosAndSaysSo) {
    const std::vector<uint8_t> bytes = {1, 0, 2};
    test_client::ReplyData r(bytes);
    EXPECT_EQ(r.Word(), 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.Long(), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Byte(), 0);
}

}  // namespace client_wire_forms
