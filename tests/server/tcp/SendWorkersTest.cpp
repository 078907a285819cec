// The sender threads: bytes queued on a socket arrive whole and in order,
// a drain waits for them, and a socket whose peer is gone makes later sends
// fail.
#include "server/tcp/SendWorkers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(int fd, size_t want) {
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST(SendWorkersTest, QueuedBytesArriveInOrderAndADrainWaitsForThem) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::vector<uint8_t> sent;
    {
        tcp::SendQueue queue(pair[0]);
        ASSERT_TRUE(queue.Valid());
        // Far more than a socket buffer holds: the reader runs beside it.
        std::vector<uint8_t> got;
        std::thread reader([&] { got = ReadAll(pair[1], 2000 * 300); });
        for (int32_t i = 0; i < 2000; ++i) {
            std::vector<uint8_t> chunk(300);
            for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = uint8_t(i * 7 + k);
            int32_t r = 0;
            while ((r = queue.Send(chunk.data(), int32_t(chunk.size()))) == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(r, 0);
            sent.insert(sent.end(), chunk.begin(), chunk.end());
        }
        EXPECT_TRUE(queue.Drain(5000));
        reader.join();
        EXPECT_EQ(got, sent);
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(SendWorkersTest, ASocketWhosePeerIsGoneFailsLaterSends) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    tcp::SendQueue queue(pair[0]);
    close(pair[1]);
    const uint8_t bytes[64] = {};
    int32_t r = 0;
    for (int i = 0; i < 200 && r == 0; ++i) {
        r = queue.Send(bytes, sizeof bytes);
        queue.Drain(50);
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(queue.Failed());
    close(pair[0]);
}

}  // namespace
