// The backend's IPP client: the request it sends, the options it takes
// from an answer (ours only, string values, a name carried over to its
// additional values), and the answers it refuses (a failed status, a cut
// answer, a scheduler on another host).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/papyrel/backend/QueueOptions.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace queue_options_tests {

struct Answer {
    std::vector<uint8_t> bytes;
    explicit Answer(uint16_t status) { bytes = {2, 0, uint8_t(status >> 8), uint8_t(status), 0, 0, 0, 1, 0x04}; }
    Answer& Add(uint8_t tag, const std::string& name, const std::string& value) {
        bytes.push_back(tag);
        bytes.push_back(uint8_t(name.size() >> 8));
        bytes.push_back(uint8_t(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(uint8_t(value.size() >> 8));
        bytes.push_back(uint8_t(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    Answer& End() {
        bytes.push_back(0x03);
        return *this;
    }
};

TEST(BackendQueueOptions, OnlyOurStringAttributesBecomeOptions) {
    Answer a(0x0000);
    a.Add(0x42, "q7pyr-folder-default", "/srv/out/")
        .Add(0x42, "q7pyr-name-default", "Report")
        .Add(0x42, "", "second value of the name")  // an additional value keeps the first
        .Add(0x21, "q7pyr-copies-default", std::string("\0\0\0\1", 4))  // an integer is not ours
        .Add(0x42, "printer-name", "0_TollanPYR_PYR")
        .Add(0x42, "q7pyr--default", "empty key")
        .End();
    q7pyr::OptionMap options;
    ASSERT_TRUE(q7pyr::ParseQueueOptions(a.bytes, &options));
    EXPECT_EQ(options, (q7pyr::OptionMap{{"folder", "/srv/out/"}, {"name", "Report"}}));
}

TEST(BackendQueueOptions, AFailedOrCutAnswerGivesNothing) {
    q7pyr::OptionMap options = {{"stale", "x"}};
    Answer failed(0x0406);  // not found
    failed.Add(0x42, "q7pyr-folder-default", "/srv/out/").End();
    EXPECT_FALSE(q7pyr::ParseQueueOptions(failed.bytes, &options));
    EXPECT_TRUE(options.empty());
    Answer whole(0x0000);
    whole.Add(0x42, "q7pyr-folder-default", "/srv/out/").End();
    for (size_t cut = 0; cut + 1 < whole.bytes.size(); ++cut) {
        const std::vector<uint8_t> part(whole.bytes.begin(), whole.bytes.begin() + long(cut));
        EXPECT_FALSE(q7pyr::ParseQueueOptions(part, &options)) << cut;
    }
}

TEST(BackendQueueOptions, TheRequestNamesTheQueueAndOnlyALocalSchedulerIsAsked) {
    const std::vector<uint8_t> request = q7pyr::PrinterAttributesRequest("0_TollanPYR_PYR");
    ASSERT_GE(request.size(), 9u);
    EXPECT_EQ(request[2], 0x00);
    EXPECT_EQ(request[3], 0x0B);  // Get-Printer-Attributes
    const std::string text(request.begin(), request.end());
    EXPECT_NE(text.find("ipp://localhost/printers/0_TollanPYR_PYR"), std::string::npos);
    EXPECT_EQ(request.back(), 0x03);
    q7pyr::OptionMap options;
    for (const char* server : {"printhost.example:631", "10.0.0.1", "/nonexistent/cups.sock", "localhost:0"})
        EXPECT_FALSE(q7pyr::ReadQueueOptions(server, "0_TollanPYR_PYR", &options)) << server;
}

}  // namespace queue_options_tests
