// The device bridge's entry on its two models: with no equipment behind
// it, and the simulator an XML file this test writes describes (the right
// instrument, a wrong one, one that stays silent). The XML the bridge hands
// back is checked with xmllint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/CppWFuncsNative.h"

namespace {

constexpr int kConnect = 0, kVersion = 1, kRequest = 2, kCurrent = 3, kDeviceType = 4, kSerial = 6, kRelease = -1;
constexpr int kRightType = 1, kOtherType = 2;

// One operation's answer; "(none)" when the bridge left the text alone.
std::string Op(char** slot, int a, int command, int b) {
    char* out = nullptr;
    CallAndInstantiateWrapper(slot, a, command, b, &out);
    if (out == nullptr) return "(none)";
    std::string text = out;
    ReleaseBridgeText(out);
    return text;
}

class Bridge : public ::testing::Test {
protected:
    void TearDown() override {
        if (slot) Op(&slot, 0, kRelease, 0);
        unsetenv("Q7_IAC_SIMULATOR");
        std::filesystem::remove(file);
    }
    void Simulate(const std::string& instrument, const std::string& data) {
        std::ofstream(file) << "<IacSimulator version=\"1.0.2.0\">\n<Type number=\"1\" name=\"AT235\"/>\n"
                            << "<Type number=\"2\" name=\"Titan\"/>\n" << instrument << data << "</IacSimulator>\n";
        setenv("Q7_IAC_SIMULATOR", file.c_str(), 1);
    }
    char* slot = nullptr;
    std::string file = (std::filesystem::temp_directory_path() / ("q7-iac-" + std::to_string(::getpid()) + ".xml")).string();
};

TEST_F(Bridge, WithoutEquipmentEveryRequestAnswersNoConnection) {
    EXPECT_EQ(Op(&slot, kRightType, kRequest, 1), "(none)");  // no instance yet
    EXPECT_EQ(Op(&slot, kRightType, kConnect, 0), "(none)");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Op(&slot, kRightType, kRequest, 1), "err:No Connection");
    EXPECT_EQ(Op(&slot, 0, kSerial, 0), "");
    EXPECT_EQ(Op(&slot, 0, kRelease, 0), "(none)");
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Op(&slot, 0, kVersion, 0), "(none)");
    // A number that names no instance is not followed.
    char* stray = reinterpret_cast<char*>(0x12345);
    EXPECT_EQ(Op(&stray, 0, kVersion, 0), "(none)");
}

TEST_F(Bridge, TheSimulatedInstrumentAnswersItsResultsOrSaysWhyNot) {
    const std::string data = "<AudiogramData><Ear side=\"R\"><Tone f=\"1000\" dB=\"35\"/></Ear></AudiogramData>";
    Simulate("<Instrument type=\"1\" version=\"2.10\" serial=\"A1234\"/>\n", "<Data>" + data + "</Data>\n");
    Op(&slot, kRightType, kConnect, 0);
    EXPECT_EQ(Op(&slot, 0, kVersion, 0), "1.0.2.0");
    EXPECT_EQ(Op(&slot, 0, kDeviceType, 0), "AT235");
    EXPECT_EQ(Op(&slot, kOtherType, kRequest, 1), "err:Incorrect Device Connected");
    EXPECT_EQ(Op(&slot, kOtherType, kCurrent, 0), "");
    const std::string answer = Op(&slot, kRightType, kRequest, 5);
    EXPECT_EQ(answer, data);
    std::ofstream(file + ".out") << answer;
    EXPECT_EQ(std::system(("xmllint --noout '" + file + ".out'").c_str()), 0);
    std::filesystem::remove(file + ".out");
    EXPECT_EQ(Op(&slot, 0, kSerial, 0), "A1234");
}

TEST_F(Bridge, ASilentInstrumentTimesOutWithinItsTime) {
    Simulate("<Instrument type=\"1\"/>\n", "");
    Op(&slot, kRightType, kConnect, 0);
    int yields = 0;
    static int* counter = nullptr;
    counter = &yields;
    SetBridgeYield([] { ++*counter; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Op(&slot, kRightType, kRequest, 1), "err:Time out");
    const auto took = std::chrono::steady_clock::now() - start;
    SetBridgeYield(nullptr);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_GT(yields, 10);  // the caller's other work ran while it waited
}

}  // namespace
