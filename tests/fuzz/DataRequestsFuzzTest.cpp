// Random data requests on an open database never crash the server: the
// structure, record, selection, search, sort, index and array codes, from a
// logged-in process, with data whose words are mostly small numbers, so
// that tables, fields, positions and counts are often real and the
// handlers reach past their checks.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <span>

#include "engine/records/RecordAddressTables.h"
#include "tests/fuzz/RequestReaderFuzz.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace {

// The codes of the structure, record, selection, search, sort, index and
// array requests.
constexpr int16_t kDataCodes[] = {
    24,  30,  42,  43,  45,  33,  32,  168, 169, 63,  117, 201, 163, 34,  41,  50,  99,  65,  60,  61,
    2,   3,   89,  4,   54,  55,  8,   9,   10,  53,  135, 136, 137, 125, 5,   6,   7,   22,  17,  18,
    49,  21,  23,  37,  19,  20,  131, 39,  40,  16,  114, 142, 52,  64,  141, 95,  96,  123, 35,  97,
    79,  36,  122, 124, 93,  94,  166, 91,  92,  38,  48,  47,  115, 51,  99,  23,  17};

// The codes of the users, processes, semaphores and registered clients.
constexpr int16_t kUserCodes[] = {14, 15, 46, 69, 72, 73, 74, 75, 76, 77, 78, 80, 81, 82, 144, 173, 174, 175, 176, 177, 179};

std::vector<uint8_t> RandomRequest(std::mt19937& random, std::span<const int16_t> codes = kDataCodes) {
    std::vector<uint8_t> data(random() % 140);
    for (size_t at = 0; at + 1 < data.size(); at += 2) {
        const bool small = random() % 4 != 0;
        const int16_t word = small ? int16_t(int32_t(random() % 16) - 2) : int16_t(random());
        data[at] = uint8_t(word);
        data[at + 1] = uint8_t(uint16_t(word) >> 8);
    }
    if (data.size() % 2 != 0) data.back() = uint8_t(random());
    const int16_t code = codes[random() % codes.size()];
    std::vector<uint8_t> input(7 + data.size());
    input[0] = 1;  // logged in, no link key
    input[1] = uint8_t(code);
    input[2] = uint8_t(uint16_t(code) >> 8);
    for (int k = 0; k < 4; ++k) input[size_t(3 + k)] = uint8_t(uint32_t(data.size()) >> (8 * k));
    std::copy(data.begin(), data.end(), input.begin() + 7);
    return input;
}

// Stores count patients through 55, numbered 0 on.
void AddPatients(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Logged in; code 55, 9 bytes: table 1, field 8 of type 9, the number.
        std::vector<uint8_t> input = {1, 55, 0, 9, 0, 0, 0, 1, 0, 8, 0, 9};
        for (int k = 0; k < 4; ++k) input.push_back(uint8_t(uint32_t(i) >> (8 * k)));
        request_fuzz::FeedRequest(input.data(), input.size());
    }
}

TEST(DataRequestsFuzzTest, RandomDataRequestsOnAnOpenDatabaseNeverCrashTheServer) {
    TempFolder folder("data-requests-fuzz");
    const std::string structure = served_clinic::MakeServedClinic(folder.Path());
    ASSERT_FALSE(structure.empty());
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    {
        ProcessHarness harness;
        bool done = false;
        harness.Launch([&] {
            std::mt19937 random(20261218);
            // A few records to work on first, and again now and then, since
            // the requests delete them.
            AddPatients(12);
            EXPECT_EQ(CountTableRecords(served_clinic::kPatients), 12);
            for (int i = 0; i < 20000; ++i) {
                if (i % 1000 == 999) AddPatients(4);
                const std::vector<uint8_t> input = RandomRequest(random);
                request_fuzz::FeedRequest(input.data(), input.size());
            }
            done = true;
        });
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 2000000));
    }
    served_clinic::CloseServedClinic();
}

// Random user, group, semaphore and registration requests never crash the
// server either.
TEST(DataRequestsFuzzTest, RandomUserAndRegistrationRequestsNeverCrashTheServer) {
    TempFolder folder("user-requests-fuzz");
    const std::string structure = served_clinic::MakeServedClinic(folder.Path());
    ASSERT_FALSE(structure.empty());
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    {
        ProcessHarness harness;
        bool done = false;
        harness.Launch([&] {
            std::mt19937 random(20261219);
            for (int i = 0; i < 5000; ++i) {
                const std::vector<uint8_t> input = RandomRequest(random, kUserCodes);
                request_fuzz::FeedRequest(input.data(), input.size());
            }
            done = true;
        });
        // Rounds that poll: a hash's end is a descriptor the scheduler waits on.
        for (int32_t round = 0; round < 50000000 && !done; ++round) RunSchedulerRound(true);
        ASSERT_TRUE(done);
    }
    served_clinic::CloseServedClinic();
}

}  // namespace
