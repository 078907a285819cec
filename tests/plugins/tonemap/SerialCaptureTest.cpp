// Serial capture against the fake engine: the audio menu area's record and
// options, the capture buffer fed in every way an instrument's bytes can
// arrive, GSI framing and checksums, the GSI 16 and GSI 61 short records
// (built here from their wire layout), the GSI 61 and Arrow long records,
// the GSI 38 audiometer record, the Interacoustics AC40 download, and
// answers to the instrument through the bound host method.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/InteracousticsAC40.h"
#include "plugins/tonemap/Masking.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_serial_tests {

using namespace tonemap_tests;
using tonemap_host::FieldNumber;

constexpr int16_t kMenuEvent = 15, kInitMenu = 16, kInterpret = 33, kBind = 68, kSelectDevice = 92,
                  kSetErase = 108, kSetSfU = 109, kGetErase = 111, kGetSfU = 112, kGetNextWR = 116,
                  kGetWordRecEntry = 135, kManualFlag = 149, kDeviceList = 22, kErrors = 89;
constexpr const char* kGsi16 = "GSI 16 \\GSI 61";
// A field no one wrote, as the fake engine's new record holds it.
constexpr int32_t kUntouched = 0;

std::string WithChecksum(std::string body) {
    unsigned sum = 0;
    for (const unsigned char c : body) sum += c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return body + hex + "\r\n";
}

// A short record: type '1' (44 characters) or '5' (49).
struct ShortRecord {
    char type = '1', kind = '0', signal1 = '1', signal2 = '0', outputs = '5', ears = '2', noiseGate = '1';
    std::string level1 = "0350", level2 = "0000", frequency = "01000";
    std::string correct = "000", presented = "000";
    std::string Text() const {
        std::string r(type == '1' ? 40 : 45, '0');
        r[0] = ':';
        r[1] = type;
        r[2] = kind;
        r[3] = signal1;
        r[9] = signal2;
        r[10] = outputs;
        r[11] = ears;
        r[14] = noiseGate;
        r.replace(19, 4, level1);
        r[23] = '1';
        r.replace(24, 4, level2);
        r[28] = '1';
        r.replace(29, 5, frequency);
        if (type == '5') {
            r.replace(39, 3, correct);
            r.replace(42, 3, presented);
        }
        return WithChecksum(r);
    }
};

// A long record of type "6": both ear blocks hold "no value" everywhere
// but where a test puts a level code (left block first).
struct LongRecord {
    std::string left = Block(), right = Block();
    static std::string Block() {
        std::string b;
        while (b.size() < 814) b += "8000";
        b.resize(814);
        b.replace(422, 4, "8000");
        b.replace(426, 4, "8000");
        b.replace(432, 4, "0000");
        return b;
    }
    LongRecord& Right(size_t at, const std::string& code) { return Put(right, at, code); }
    LongRecord& Left(size_t at, const std::string& code) { return Put(left, at, code); }
    LongRecord& Put(std::string& block, size_t at, const std::string& code) {
        block.replace(at, code.size(), code);
        return *this;
    }
    std::string Text() const { return WithChecksum(":6" + left + right); }
};

class SerialCapture : public TonemapTest {
protected:
    void SetUp() override {
        TonemapTest::SetUp();
        audiogram = NewAudioArea(audioCall);
        menuCall.event = {};
        menuCall.event.event = eAE_Init;
        PluginMain(kMenuEvent, menuCall.Params());
        menu = menuCall.reference;
        ASSERT_NE(menu, 0);
        Call init;
        init.Long(menu).Blob({}).Text(kGsi16).Short(1).Long(audiogram);
        Run(kInitMenu, init);
        FakeEngine::Get().Override(30, [this](q7plugin::EngineBlock&) {
            const PA_Variable v = FakeEngine::Get().Variable("vPacket");
            std::string bytes(size_t(PA_GetTextVariable(v, nullptr)), '\0');
            PA_GetTextVariable(v, bytes.data());
            packets.push_back(bytes);
            return true;
        });
    }
    void TearDown() override {
        menuCall.event = {};
        menuCall.event.event = eAE_Deinit;
        PluginMain(kMenuEvent, menuCall.Params());
        Event(audioCall, eAE_Deinit);
        TonemapTest::TearDown();
    }
    int32_t Feed(const std::string& chunk) {
        Call c;
        c.Long(menu).Text(chunk);
        Run(kInterpret, c);
        return c.LongResult();
    }
    int32_t Command(int16_t number, int32_t value = 0, bool withValue = false) {
        Call c;
        c.Long(menu);
        if (withValue) c.Short(int16_t(value));
        Run(number, c);
        return c.LongResult();
    }
    void Select(const std::string& device) {
        Call c;
        c.Long(menu).Text(device);
        Run(kSelectDevice, c);
    }
    void BindPacketMethod() {
        PA_Variable text = PA_CreateVariable(q7plugin::eVK_Text, 0);
        FakeEngine::Get().SetVariable("vPacket", text);
        Call c;
        c.Text("SendToPort").Text("vPacket");
        Run(kBind, c);
    }
    std::string Errors() {
        Call c;
        c.EmptyResult();
        Run(kErrors, c);
        return c.TextResult();
    }
    int32_t Stored(const std::string& field) { return FieldOf(kAudiogram, field).longValue; }
    int16_t Masking(const std::string& field) {
        return tonemap::GetInfoBlobFieldLevel(FieldNumber(tonemap_host::AudiogramTable(), field), kAudiogram,
                                              FieldNumber(tonemap_host::AudiogramTable(), "MaskInfoBlob"));
    }

    AreaCall audioCall, menuCall;
    int32_t audiogram = 0, menu = 0;
    std::vector<std::string> packets;
};

TEST_F(SerialCapture, ANewMenuRecordHasItsInitialOptionsAndTheOptionCommandsSetThem) {
    EXPECT_EQ(Command(kGetNextWR), 1);
    EXPECT_EQ(Command(kGetErase), 0);
    EXPECT_EQ(Command(kGetWordRecEntry), 1);
    Command(kSetSfU, 256, true);  // only the low byte counts
    EXPECT_EQ(Command(kGetSfU), 0);
    Command(kSetErase, 1, true);
    EXPECT_EQ(Command(kGetErase), 1);
    Select("Interacoustics AC40");
    EXPECT_EQ(Command(kManualFlag), 1);
    Select(kGsi16);
    EXPECT_EQ(Command(kManualFlag), 0);
    // A null area: the getters answer 0, word-recognition entry 1.
    Call null;
    null.Long(0);
    Run(kGetWordRecEntry, null);
    EXPECT_EQ(null.LongResult(), 1);
    Call list;
    list.EmptyResult();
    Run(kDeviceList, list);
    EXPECT_EQ(list.TextResult(),
              "GSI 16 \\GSI 61\rGSI 38 \\GSI 39 (A)\rGSI Arrow\rGSI 33\rGSI 38 \\GSI 39 (T)\rGSI TympStar\r"
              "Interacoustics AC40\r");
}

TEST_F(SerialCapture, TheMenusGoIntoTheMenuBarWhereTheDeviceIsChosenAndLeaveItWithTheirArea) {
    const int32_t redraws = ptoolbox::MenuBarRedraws();
    Run(17, Call().Long(menu));
    std::vector<std::pair<int16_t, bool>> bar;
    for (const ptoolbox::BarMenu& b : ptoolbox::MenuBarMenus()) bar.push_back({b.id, b.hierarchical});
    EXPECT_EQ(bar, (std::vector<std::pair<int16_t, bool>>{
                       {200, false}, {201, true}, {202, true}, {203, true}, {211, false}, {212, true}, {213, true}, {214, true}}));
    EXPECT_EQ(ptoolbox::MenuBarRedraws(), redraws + 1);
    // The operator picks the device in the bar; the choice goes to the area.
    const int32_t ac40 = ptoolbox::MenuChoiceOfItem("Interacoustics AC40");
    EXPECT_EQ(ac40, 213 * 65536 + 7);
    Call choose;
    choose.Long(menu).Long(ac40);
    Run(18, choose);
    EXPECT_EQ(choose.LongResult(), 1);
    EXPECT_EQ(Command(kManualFlag), 1);
    // The short form leaves nothing to calculate or set; a second insert
    // does not put a menu in twice.
    Run(90, Call().Long(menu));
    EXPECT_EQ(ptoolbox::MenuBarMenus().size(), 8u);
    EXPECT_EQ(ptoolbox::MenuChoiceOfItem("AMA hearing handicap"), 0);
    EXPECT_EQ(ptoolbox::MenuChoiceOfItem("Erase before a full record"), 0);
    EXPECT_NE(ptoolbox::MenuChoiceOfItem("GSI 33"), 0);
    // No area: reported, and the bar is redrawn as it is.
    Run(114, Call().Long(0));
    EXPECT_EQ(ptoolbox::MenuBarRedraws(), redraws + 3);
    // The area's menus leave the bar with it.
    menuCall.event = {};
    menuCall.event.event = eAE_Deinit;
    PluginMain(kMenuEvent, menuCall.Params());
    EXPECT_TRUE(ptoolbox::MenuBarMenus().empty());
    EXPECT_EQ(ptoolbox::MenuChoiceOfItem("Interacoustics AC40"), 0);
}

TEST_F(SerialCapture, MenuChoicesPickTheDeviceTurnOptionsOverAndSetDrawingBits) {
    const auto choose = [&](int32_t menuId, int32_t item) {
        Call c;
        c.Long(menu).Long(menuId * 65536 + item);
        Run(18, c);
        return c.LongResult();
    };
    EXPECT_EQ(choose(213, 7), 1);  // "Interacoustics AC40"
    EXPECT_EQ(Command(kManualFlag), 1);
    EXPECT_EQ(choose(214, 1), 1);  // the sound-field option on, then off again
    EXPECT_EQ(Command(kGetSfU), 1);
    choose(214, 1);
    EXPECT_EQ(Command(kGetSfU), 0);
    EXPECT_EQ(choose(999, 1), 0);  // no menu of this area
    // "Right ear" (bit 6) is on by default: the choice turns it off.
    const auto option = [&](int32_t bit) {
        Call c;
        c.Long(audiogram).Long(bit);
        Run(5, c);
        return c.LongResult();
    };
    ASSERT_EQ(option(6), 1);
    EXPECT_EQ(choose(202, 3), 1);
    EXPECT_EQ(option(6), 0);
    choose(202, 3);
    EXPECT_EQ(option(6), 1);
    // "Calculations": the AMA calculation runs on the bound audiogram (its
    // fields all 0 here); the second item is not built.
    alerts.clear();
    EXPECT_EQ(choose(212, 1), 1);
    EXPECT_EQ(alerts,
              std::vector<std::string>{"The AMA handicap is:  0%. The value has been placed in the comments."});
    Call lists[3];
    for (Call& c : lists) c.EmptyResult();
    Run(23, lists[0]);
    Run(84, lists[1]);
    Run(36, lists[2]);
    EXPECT_EQ(lists[0].TextResult(), "Lines\rShow\rBackgrounds\r");
    EXPECT_EQ(lists[1].TextResult(), "Drawing\rSpecial\r");
    EXPECT_EQ(lists[2].TextResult().rfind("Join air values = 0\r", 0), 0u);
}

TEST_F(SerialCapture, AGsi16ThresholdIsStoredAtItsSlotAndFedByteByByteAnswersOnlyAtTheEnd) {
    const std::string record = ShortRecord{}.Text();
    ASSERT_EQ(record.size(), 44u);
    for (size_t i = 0; i + 1 < record.size(); ++i) ASSERT_EQ(Feed(record.substr(i, 1)), 0) << i;
    EXPECT_EQ(Feed(record.substr(record.size() - 1)), 1);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), 35);
    EXPECT_EQ(Errors(), "");
}

TEST_F(SerialCapture, AMaskedThresholdTakesTheOtherChannelsLevelAsItsMasking) {
    ShortRecord r;
    r.signal2 = '2';
    r.level2 = "0650";
    EXPECT_EQ(Feed(r.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AMR_01000"), 35);
    EXPECT_EQ(Masking("PureTone_AMR_01000"), 65);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
}

TEST_F(SerialCapture, DamagedRecordsStoreNothingAndSayWhy) {
    std::string bad = ShortRecord{}.Text();
    bad[40] = bad[40] == 'F' ? 'E' : 'F';
    EXPECT_EQ(Feed(bad), 0);
    EXPECT_EQ(Errors(), "GSI audiometric record checksum incorrect.\r");
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
    struct Case {
        ShortRecord record;
        const char* message;
    };
    ShortRecord sisi, unknown, bothOff;
    sisi.kind = '2';
    unknown.kind = '9';
    bothOff.ears = '0';
    for (const Case& c : {Case{sisi, "SISI downloads are not available\r"},
                          Case{unknown, "Unrecognized download request\r"}, Case{bothOff, ""}}) {
        EXPECT_EQ(Feed(c.record.Text()), 0);
        EXPECT_EQ(Errors(), c.message);
    }
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
    EXPECT_EQ(Stored("PureTone_AUL_01000"), kUntouched);
}

TEST_F(SerialCapture, TheFrameSkipsNoiseCutRecordsAndLineFeedsWithoutCarriageReturns) {
    ShortRecord left;
    left.ears = '1';  // channel 1 to the left ear
    left.level1 = "0400";
    ShortRecord two;
    two.frequency = "02000";
    two.level1 = "0200";
    // Noise, a record cut by a new start, a too short line, a line ending
    // without CR (reported), then two whole records: both are read and the
    // answer is the last one's.
    std::string noCR = ShortRecord{}.Text();
    noCR.erase(noCR.size() - 2, 1);
    const std::string chunk = "\x7f noise :15abc" + std::string(":1xx\n") + noCR + left.Text() + two.Text();
    EXPECT_EQ(Feed(chunk), 1);
    EXPECT_EQ(Errors(), "GSI audiometric record missing carriage return.\r");
    EXPECT_EQ(Stored("PureTone_AUL_01000"), 40);
    EXPECT_EQ(Stored("PureTone_AUR_02000"), 20);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
    // A record whose line feed never came is lost to the next record.
    ShortRecord noLF;
    noLF.frequency = "03000";
    std::string cut = noLF.Text();
    cut.pop_back();
    ShortRecord after;
    after.frequency = "06000";
    EXPECT_EQ(Feed(cut), 0);
    EXPECT_EQ(Feed(after.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AUR_03000"), kUntouched);
    EXPECT_EQ(Stored("PureTone_AUR_06000"), 35);
    // A bad record beside a good one: the good one is still read.
    std::string bad = ShortRecord{}.Text();
    bad[41] = bad[41] == '0' ? '1' : '0';
    ShortRecord good;
    good.frequency = "04000";
    EXPECT_EQ(Feed(bad + good.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AUR_04000"), 35);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
}

TEST_F(SerialCapture, ChunksOfAnySizeAreTakenAndNoDeviceMeansOneMessage) {
    const std::string big(40000, 'q');
    EXPECT_EQ(Feed(big + ShortRecord{}.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), 35);
    // A chunk longer than its slot's 16-bit length states is still taken whole.
    ShortRecord far;
    far.frequency = "02000";
    EXPECT_EQ(Feed(std::string(70000, 'q') + far.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AUR_02000"), 35);
    // Over 3071 characters held are dropped before the next chunk.
    EXPECT_EQ(Feed(":" + std::string(3100, '1')), 0);
    ShortRecord r;
    r.frequency = "00500";
    EXPECT_EQ(Feed(r.Text()), 1);
    EXPECT_EQ(Stored("PureTone_AUR_00500"), 35);
    Select("");
    EXPECT_EQ(Feed(ShortRecord{}.Text()), 0);
    EXPECT_EQ(Errors(), "You need to select a serial device from the Special menu\r");
    EXPECT_EQ(Feed(ShortRecord{}.Text()), 0);
    EXPECT_EQ(Errors(), "");
}

TEST_F(SerialCapture, SoundFieldSpeechAndUnlistedFrequenciesGoWhereTheCodesSay) {
    ShortRecord both;  // sound field, both ears at one level: unaided sound field
    both.outputs = '2';
    both.ears = '5';
    EXPECT_EQ(Feed(both.Text()), 1);
    EXPECT_EQ(Stored("PureTone_SfU_01000"), 35);
    ShortRecord odd;
    odd.frequency = "01234";
    EXPECT_EQ(Feed(odd.Text()), 1);
    EXPECT_EQ(Errors(), "");
    ShortRecord cut;
    cut.type = '5';
    std::string body = cut.Text().substr(0, 45);
    body.erase(20, 3);
    EXPECT_EQ(Feed(WithChecksum(body)), 0);
    EXPECT_EQ(Errors(), "Received incomplete GSI 61 short rec. Chars expected/received: 49/46\r");
}

// A GSI 38 audiometer record: the side byte and eleven air levels.
std::string Gsi38Audiometry(const std::string& side, const std::vector<std::string>& levels) {
    std::string r = ":y00000000" + side;
    for (size_t i = 0; i < 11; ++i) r += i < levels.size() ? levels[i] : "8000";
    return WithChecksum(r);
}

TEST_F(SerialCapture, AGsi38AudiometerRecordIsStoredAndAcknowledgedOrRefused) {
    BindPacketMethod();
    Select("GSI 38 \\GSI 39 (A)");
    const std::string record = Gsi38Audiometry("02", {"00C8", "01C2", "00E5"});
    ASSERT_EQ(record.size(), 60u);
    EXPECT_EQ(Feed(record), 2);
    EXPECT_EQ(packets, (std::vector<std::string>{"\x06", "\x06"}));
    EXPECT_EQ(Stored("PureTone_AUR_00125"), 100);
    EXPECT_EQ(Stored("PureTone_AUR_00250"), -100);  // 100 dB, no response
    EXPECT_EQ(Stored("PureTone_AUR_00500"), kUntouched);
    packets.clear();
    for (const char* side : {"03", "00"}) {
        EXPECT_EQ(Feed(Gsi38Audiometry(side, {"0050"})), 0);
        EXPECT_EQ(Errors(), "GSI 38 audiometry rec has invalid 'side' information.\r");
    }
    EXPECT_EQ(packets, (std::vector<std::string>{"\x0f", "\x0f", "\x0f", "\x0f"}));
    EXPECT_EQ(Stored("PureTone_AUR_00125"), 100);
    EXPECT_EQ(Stored("PureTone_AUL_00125"), kUntouched);
    // A tympanogram with no tympanogram area to take it is refused too.
    packets.clear();
    EXPECT_EQ(Feed(WithChecksum(":x00000000" + std::string(404, '0'))), 0);
    EXPECT_EQ(packets, (std::vector<std::string>{"\x0f", "\x0f"}));
    // A record whose carriage return is missing is refused once, with its message.
    packets.clear();
    std::string cut = Gsi38Audiometry("01", {"0050"});
    cut.erase(cut.size() - 2, 1);
    EXPECT_EQ(Feed(cut), 0);
    EXPECT_EQ(Errors(), "GSI audiometric/tympanogram record missing carriage return.\r");
    EXPECT_EQ(packets, (std::vector<std::string>{"\x0f"}));
    EXPECT_EQ(Stored("PureTone_AUL_00125"), kUntouched);
}

TEST_F(SerialCapture, Gsi38RecordsAreAnsweredThroughTheBoundMethod) {
    BindPacketMethod();
    Select("GSI 38 \\GSI 39 (A)");
    std::string bad = WithChecksum(":y" + std::string(53, '0'));
    bad[55] = bad[55] == '0' ? '1' : '0';
    EXPECT_EQ(Feed(bad), 0);
    EXPECT_EQ(packets, std::vector<std::string>{"\x0f"});
    EXPECT_EQ(Errors(), "GSI audiometric/tympanogram record checksum incorrect.\r");
    // A variable that is no text leaves the path unbound.
    FakeEngine::Get().SetVariable("vPacket", PA_CreateVariable(q7plugin::eVK_Longint, 0));
    Call c;
    c.Text("SendToPort").Text("vPacket");
    Run(kBind, c);
    packets.clear();
    EXPECT_EQ(Feed(bad), 0);
    EXPECT_TRUE(packets.empty());
}

TEST_F(SerialCapture, AGsi61LongRecordStoresEveryLevelItCarriesInHalfDecibelSteps) {
    Select(kGsi16);
    LongRecord r;
    r.Right(20 * 1, "0028").Right(20 * 2, "FFEC").Right(20 * 3, "0118");  // air at 250, 500, 750 Hz
    r.Right(20 * 5, "0050").Right(20 * 5 + 4, "003C");                    // masked air at 1500 Hz
    r.Left(20 * 6, "00A0").Left(20 * 6 + 8, "0014");                      // left air and bone at 2000 Hz
    ASSERT_EQ(r.Text().size(), 1634u);
    EXPECT_EQ(Feed(r.Text()), 2);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Stored("PureTone_AUR_00250"), 20);
    EXPECT_EQ(Stored("PureTone_AUR_00500"), -10);
    EXPECT_EQ(Stored("PureTone_AUR_00750"), -190);  // -10 dB, no response
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
    EXPECT_EQ(Stored("PureTone_AMR_01500"), 40);
    EXPECT_EQ(Masking("PureTone_AMR_01500"), 30);
    EXPECT_EQ(Stored("PureTone_AUL_02000"), 80);
    EXPECT_EQ(Stored("PureTone_BUL_02000"), 10);
    // Cut short: refused with the count received, nothing more stored.
    std::string cut = r.Text().substr(0, 1000);
    cut.resize(997);
    EXPECT_EQ(Feed(WithChecksum(cut)), 0);
    EXPECT_EQ(Errors(), "Received incomplete GSI 61 long rec. Chars expected/received: 1634/1001\r");
}

TEST_F(SerialCapture, AnArrowNoResponseAtTheLowestLevelStandsForTheSlotsMaximum) {
    Select("GSI Arrow");
    LongRecord r;
    r.Left(8, "0104").Left(20 * 2 + 8, "0104");  // bone, no response at -20 dB, at 125 and 500 Hz
    r.Right(20 * 4, "0046").Right(20 * 4 + 4, "0050");  // air at 1000 Hz, unmasked 35 and masked 40
    EXPECT_EQ(Feed(r.Text()), 2);
    EXPECT_EQ(Stored("PureTone_BUL_00125"), kUntouched);
    EXPECT_EQ(Stored("PureTone_BUL_00500"), -65);
    EXPECT_EQ(Stored("PureTone_AMR_01000"), 40);
    EXPECT_EQ(Masking("PureTone_AMR_01000"), -32767);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
}

std::string IntAcousRequest(const std::string& header) { return tonemap::IntAcous_AC40_RequestRecord(header); }

// An AC40 reply: STX, SOH, the header, each member followed by US, EOT.
std::string Ac40Reply(const std::string& header, const std::vector<std::string>& members) {
    std::string r = "\x02\x01" + header + "\x1f";
    for (const std::string& m : members) r += m + "\x1f";
    return r + "\x04";
}

TEST_F(SerialCapture, TheAc40IsAskedForEachGroupInTurnAndItsSetIsStoredAtTheEnd) {
    BindPacketMethod();
    Select("Interacoustics AC40");
    Call start;
    start.Long(menu).Long(1);
    Run(148, start);
    const std::string first = "\x02rt\x1fsr\x1f\x0f\x01GTF100\x1f\x1f\x04";
    ASSERT_EQ(packets, std::vector<std::string>{first});
    const std::vector<std::string> headers = {"GTF100", "GTF105", "GTF200", "GTF205", "GTLB00", "GTLB05", "GTLP00",
                                              "GTLP01", "GTLP05", "GTRB00", "GTRB05", "GTRP00", "GTRP01", "GTRP05"};
    for (size_t i = 0; i + 1 < headers.size(); ++i) {
        std::vector<std::string> members;
        if (headers[i] == "GTRP00") members = {"1000", "35", "2000", "40", "4000"};  // the odd member is dropped
        if (headers[i] == "GTLP00") members = {"500", "50", "11200", "60"};
        if (headers[i] == "GTLP05") members = {"500", "70"};
        // A repeated earlier reply neither advances nor counts.
        if (i == 3) {
            EXPECT_EQ(Feed(Ac40Reply(headers[1], {"1000", "90"})), 0);
        }
        EXPECT_EQ(Feed("noise" + Ac40Reply(headers[i], members)), 0) << headers[i];
        ASSERT_EQ(packets.size(), i + 2);
        EXPECT_EQ(packets.back(), IntAcousRequest(headers[i + 1]));
    }
    EXPECT_EQ(Stored("PureTone_AUR_01000"), kUntouched);
    EXPECT_EQ(Feed(Ac40Reply("GTRP05", {})), 2);
    EXPECT_EQ(Stored("PureTone_AUR_01000"), 35);
    EXPECT_EQ(Stored("PureTone_AUR_02000"), 40);
    EXPECT_EQ(Stored("PureTone_AUR_04000"), kUntouched);
    EXPECT_EQ(Stored("PureTone_AML_00500"), 50);
    EXPECT_EQ(Masking("PureTone_AML_00500"), 70);
    // The request state is cleared: another reply is not taken.
    EXPECT_EQ(Feed(Ac40Reply("GTF100", {"1000", "20"})), 0);
    EXPECT_EQ(packets.size(), headers.size());
}

TEST_F(SerialCapture, AnUnansweredAc40RequestIsAskedOnceMoreAfterItsTimeOutThenGivenUp) {
    BindPacketMethod();
    Select("Interacoustics AC40");
    auto timeOut = [this](int32_t ms) {
        tonemap::AudioMenuLock m(menu);
        ASSERT_TRUE(m);
        m->requestTimeOutMs = ms;
    };
    {
        tonemap::AudioMenuLock m(menu);
        EXPECT_EQ(m->requestTimeOutMs, tonemap::kDefaultRequestTimeOutMs);
    }
    Call start;
    start.Long(menu).Long(1);
    Run(148, start);
    ASSERT_EQ(packets.size(), 1u);
    // Before the time-out neither silence nor noise asks again.
    timeOut(3600 * 1000);
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(Feed("noise"), 0);
    EXPECT_EQ(packets.size(), 1u);
    timeOut(0);
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(packets, (std::vector<std::string>{IntAcousRequest("GTF100"), IntAcousRequest("GTF100")}));
    EXPECT_EQ(Errors(), "");
    // The retried header's reply moves on, and the next header has its
    // own retry.
    EXPECT_EQ(Feed(Ac40Reply("GTF100", {})), 0);
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(packets, (std::vector<std::string>{IntAcousRequest("GTF100"), IntAcousRequest("GTF100"),
                                                 IntAcousRequest("GTF105"), IntAcousRequest("GTF105")}));
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(Errors(), "The Interacoustics AC40 did not answer the request for \"GTF105\": the download was stopped.\r");
    // Given up: a late reply is not taken and nothing more is asked.
    EXPECT_EQ(Feed(Ac40Reply("GTF105", {})), 0);
    EXPECT_EQ(Feed(""), 0);
    EXPECT_EQ(packets.size(), 4u);
    EXPECT_EQ(Errors(), "");
}

TEST_F(SerialCapture, AnAc40SpeechSetRunsThroughItsHeadersAndStoresNothing) {
    BindPacketMethod();
    Select("Interacoustics AC40");
    Call start;
    start.Long(menu).Long(2);
    Run(148, start);
    const std::vector<std::string> headers = {"GSF100", "GSF200", "GSFF00", "GSLB00", "GSLP00",
                                              "GSLP01", "GSLR00", "GSRB00", "GSRP00", "GSRP01"};
    for (size_t i = 0; i + 1 < headers.size(); ++i) {
        // The device refuses a header it does not know: the download goes on.
        EXPECT_EQ(Feed(Ac40Reply(i == 2 ? "INVALID COMMAND" : headers[i], {})), 0);
    }
    EXPECT_EQ(Feed(Ac40Reply(headers.back(), {})), 2);
    EXPECT_EQ(packets.size(), headers.size());
    // Any other device cannot be asked.
    Select(kGsi16);
    Run(148, start);
    EXPECT_EQ(packets.size(), headers.size());
}

// The palette's buttons lie where its layout text puts them: a grid of
// 20 x 16 buttons 2 apart from (4, 4), the right ear's column first.
struct Click {
    int16_t x, y;
};
constexpr Click kAidedButton{36, 84}, kComfortButton{14, 102}, kNoResponseButton{14, 143};

TEST_F(SerialCapture, TheIconSelectChoicesDecideWhatADownloadedSoundFieldValueIsEnteredAs) {
    AreaCall icons;
    icons.event = {};
    icons.event.event = eAE_Init;
    PluginMain(19, icons.Params());
    ASSERT_NE(icons.reference, 0);
    icons.event = {};
    icons.event.event = eAE_Update;
    PluginMain(19, icons.Params());
    Call link;
    link.Long(audiogram).Long(0).Long(0).Long(icons.reference);
    Run(2, link);
    auto click = [&](Click at) {
        icons.event = {};
        icons.event.event = eAE_MouseDown;
        icons.event.h = at.x;
        icons.event.v = at.y;
        PluginMain(19, icons.Params());
    };
    auto choice = [&] {
        tonemap::IconSelectLock a(icons.reference);
        return std::pair{a->selectedGroup, a->noResponseToggle};
    };
    click(kNoResponseButton);
    EXPECT_EQ(choice(), (std::pair<int16_t, int16_t>{-1, 1}));
    click(kComfortButton);  // a comfort level takes no no-response
    EXPECT_EQ(choice(), (std::pair<int16_t, int16_t>{5, 0}));
    click({26, 84});  // the button's very edge is outside it
    EXPECT_EQ(choice().first, 5);
    click(kAidedButton);
    EXPECT_EQ(choice().first, 11);

    BindPacketMethod();
    Select("Interacoustics AC40");
    auto download = [&](const std::vector<std::string>& members) {
        Call start;
        start.Long(menu).Long(1);
        Run(148, start);
        const std::vector<std::string> headers = {"GTF100", "GTF105", "GTF200", "GTF205", "GTLB00",
                                                  "GTLB05", "GTLP00", "GTLP01", "GTLP05", "GTRB00",
                                                  "GTRB05", "GTRP00", "GTRP01", "GTRP05"};
        int32_t result = 0;
        for (const std::string& h : headers) result = Feed(Ac40Reply(h, h == "GTF100" ? members : std::vector<std::string>{}));
        return result;
    };
    Command(kSetSfU, 1, true);
    ASSERT_EQ(download({"1000", "30"}), 2);
    EXPECT_EQ(Stored("PureTone_SfAR_01000"), 30);  // aided, right: the aided pop-up's first kind
    EXPECT_EQ(Stored("PureTone_SfR_01000"), kUntouched);
    Command(kSetSfU, 0, true);
    ASSERT_EQ(download({"2000", "40"}), 2);
    EXPECT_EQ(Stored("PureTone_SfR_02000"), 40);

    // The substitutions by choice, the pop-up choices set as a menu would.
    using tonemap::IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType;
    {
        tonemap::IconSelectLock a(icons.reference);
        a->selectedGroup = 4;
        a->unaidedChoice = 4;  // "T-B"
    }
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 16, 1, 0), 19);
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 16, 1, 1), 16);
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 18, 1, 0), 18);  // a twin keeps "T-B" out
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 0, 1, 0), 0);    // no sound field
    {
        tonemap::IconSelectLock a(icons.reference);
        a->selectedGroup = 11;
        a->aidedChoice = 16;  // out of range: the first kind
    }
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 36, 1, 0), 24);
    {
        tonemap::IconSelectLock a(icons.reference);
        a->selectedGroup = 13;
    }
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 6, 1, 0), 26);
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 6, 0, 0), 6);
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(0, 16, 1, 0), 16);
    icons.event = {};
    icons.event.event = eAE_Deinit;
    PluginMain(19, icons.Params());
    EXPECT_EQ(IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons.reference, 6, 1, 0), 6);
}

}  // namespace tonemap_serial_tests
