// Tympanometry against the fake engine: the tympanogram area's record and
// commands, the processed record-set store and its stored form, and GSI 33
// and TympStar series (records built here from the instruments' wire
// layout) answered, stored as record sets and written into the record's
// auto-entry fields; the graph drawn from them, read back as pixels, and
// the devices' graph settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/tonemap/TympGraph.h"
#include "plugins/tonemap/TympRecordSets.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_tymp_tests {

using namespace tonemap_tests;

constexpr int16_t kTympEvent = 69, kMenuEvent = 15, kInitMenu = 16, kInterpret = 33, kBind = 68,
                  kSelectDevice = 92, kErrors = 89, kSetDisplayType = 70, kGetDisplayType = 71,
                  kRelate = 79, kErase = 80, kProcessedTypes = 82, kSetPrefBit = 153, kGetAllPrefs = 155;
constexpr const char* kDiagnosticR = "GSI33_TympStar__Tympanogram_Diagnostic___R";

std::string WithChecksum(std::string body) {
    unsigned sum = 0;
    for (const unsigned char c : body) sum += c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return body + hex + "\r\n";
}

// A first record: start, kind, sequence, and the summary at the device's
// offset (4 on the GSI 33, 212 on the TympStar; a TympStar diagnostic
// summary one character further on).
struct FirstRecord {
    char start = ':', kind = '1';
    std::string type = "00";
    char ear = 'R';
    std::string probe = "00", volume = "001200", compliance = "000750", pressure = "-050", gradient = "085";
    char gradientKind = '1', peakGroup = '1';
    std::string reflexes;  // the screening reflex block at T + 50
    std::string Text() const {
        const size_t t = start == ':' ? 4 : 212;
        const size_t x = start == '|' && type == "00" ? 1 : 0;
        std::string r(t + 60, ' ');
        r[0] = start;
        r[1] = kind;
        r.replace(2, 2, "01");
        r.replace(t, 2, type);
        r[t + 3] = ear;
        r.replace(x + t + 4, 2, probe);
        r[x + t + 11] = gradientKind;
        r.replace(x + t + 12, 6, volume);
        r[x + t + 18] = peakGroup;
        const size_t p = x + t;
        r.replace(p + 36, 6, compliance);
        r.replace(p + 42, 4, pressure);
        r.replace(p + 47, 3, gradient);
        if (!reflexes.empty()) r.replace(t + 50, reflexes.size(), reflexes);
        return WithChecksum(r);
    }
};

// A continuation ('2') or end ('3') record: counts of three lines, then
// each point as x and y in four hexadecimal digits.
std::string PointsRecord(char start, char kind, const std::string& sequence, const std::vector<int> counts,
                         const std::vector<std::pair<int, int>>& points) {
    std::string r = std::string(1, start) + kind + sequence + " ";
    char digits[16];
    for (const int c : counts) {
        std::snprintf(digits, sizeof digits, "%03d", c);
        r += digits;
    }
    for (const auto& [x, y] : points) {
        std::snprintf(digits, sizeof digits, "%04X%04X", unsigned(x) & 0xFFFF, unsigned(y) & 0xFFFF);
        r += digits;
    }
    return WithChecksum(r);
}

// The stored form read back: its names and its sets, each as it is stored.
struct StoredForm {
    std::string names;
    std::vector<int32_t> offsets;
    std::string data;
    static uint32_t Be(const std::vector<uint8_t>& b, size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
        return v;
    }
    explicit StoredForm(const std::vector<uint8_t>& b) {
        const size_t n = Be(b, 0, 2);
        names.assign(b.begin() + 2, b.begin() + 2 + std::ptrdiff_t(n));
        const size_t c = Be(b, 2 + n, 2);
        for (size_t i = 0; i < c; ++i) offsets.push_back(int32_t(Be(b, 4 + n + 4 * i, 4)));
        const size_t l = Be(b, 4 + n + 4 * c, 4);
        data.assign(b.begin() + std::ptrdiff_t(8 + n + 4 * c), b.begin() + std::ptrdiff_t(8 + n + 4 * c + l));
    }
};

std::string Be16(int v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }

class Tympanometry : public TonemapTest {
protected:
    void SetUp() override {
        TonemapTest::SetUp();
        audiogram = NewAudioArea(audioCall);
        tymp = NewTympArea(tympCall);
        ASSERT_NE(tymp, 0);
        menuCall.event = {};
        menuCall.event.event = eAE_Init;
        PluginMain(kMenuEvent, menuCall.Params());
        menu = menuCall.reference;
        Call init;
        init.Long(menu).Blob({}).Text("GSI 33").Short(2).Long(audiogram).Long(tymp);
        Run(kInitMenu, init);
        PA_Variable text = PA_CreateVariable(q7plugin::eVK_Text, 0);
        FakeEngine::Get().SetVariable("vPacket", text);
        Call bind;
        bind.Text("SendToPort").Text("vPacket");
        Run(kBind, bind);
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
        for (AreaCall* a : {&tympCall, &otherCall}) {
            if (a->reference == 0) continue;
            a->event = {};
            a->event.event = eAE_Deinit;
            PluginMain(kTympEvent, a->Params());
        }
        Event(audioCall, eAE_Deinit);
        TonemapTest::TearDown();
    }
    int32_t NewTympArea(AreaCall& area) {
        area.event = {};
        area.event.event = eAE_Init;
        PluginMain(kTympEvent, area.Params());
        return area.reference;
    }
    int32_t Feed(const std::string& chunk) {
        Call c;
        c.Long(menu).Text(chunk);
        Run(kInterpret, c);
        return c.LongResult();
    }
    void Select(const std::string& device) {
        Call c;
        c.Long(menu).Text(device);
        Run(kSelectDevice, c);
    }
    std::string Errors() {
        Call c;
        c.EmptyResult();
        Run(kErrors, c);
        return c.TextResult();
    }
    std::vector<uint8_t> Blob() { return FakeEngine::Get().Bytes(FieldOf(kTympanogram, "TympanogramRecordInfoBlob").handle); }
    std::string Types(int32_t area) {
        Call c;
        c.Long(area).EmptyResult();
        Run(kProcessedTypes, c);
        return c.TextResult();
    }
    void SetDisplay(int32_t area, const std::string& type) {
        Call c;
        c.Long(area).Text(type);
        Run(kSetDisplayType, c);
    }

    AreaCall audioCall, tympCall, otherCall, menuCall;
    int32_t audiogram = 0, tymp = 0, menu = 0;
    std::vector<std::string> packets;
};

TEST_F(Tympanometry, AGsi33DiagnosticSeriesIsAcknowledgedStoredAsItsSetAndWrittenIntoTheFields) {
    FirstRecord first;
    first.kind = '8';
    const std::string summary = first.Text();
    const std::string second = PointsRecord(':', '2', "02", {2, 1, 0}, {{-100, 50}, {0, 750}, {100, 60}});
    const std::string third = PointsRecord(':', '2', "03", {1, 0, 0}, {{200, 10}});
    EXPECT_EQ(Feed(summary), 0);
    EXPECT_EQ(Feed(second), 0);
    EXPECT_EQ(Feed(second), 0);  // a repeat is answered and not kept twice
    EXPECT_EQ(Feed(third), 0);
    EXPECT_EQ(Feed(PointsRecord(':', '3', "04", {0, 0, 0}, {})), 3);
    EXPECT_EQ(packets, std::vector<std::string>(5, ":22\r\n"));
    EXPECT_EQ(Errors(), std::string("[-") + kDiagnosticR + "-] was received (select a display).\r");

    const StoredForm stored(Blob());
    EXPECT_EQ(stored.names, std::string("\r") + kDiagnosticR + "\r");
    EXPECT_EQ(stored.offsets, (std::vector<int32_t>{0, -1, -1, -1, -1, -1, -1, -1}));
    const std::string points = Be16(-100) + Be16(50) + Be16(0) + Be16(750) + Be16(100) + Be16(60) + Be16(200) + Be16(10);
    EXPECT_EQ(stored.data, "<Summary>" + summary + "</Summary><LineInfo>" + Be16(3) + Be16(1) + Be16(0) +
                               "</LineInfo><Graph_XY>" + points + "</Graph_XY>");
    EXPECT_EQ(TextOf(kTympanogram, "Tympanogram_TypesSaved"), std::string(kDiagnosticR) + "\r");
    EXPECT_EQ(FieldOf(kTympanogram, "ProbeToneTymp_R").longValue, 226);
    EXPECT_DOUBLE_EQ(FieldOf(kTympanogram, "EarCanalVolume_R").real, 1.2);
    EXPECT_DOUBLE_EQ(FieldOf(kTympanogram, "PeakCompliance_R").real, 0.75);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakPressure_R").longValue, -50);
    EXPECT_EQ(FieldOf(kTympanogram, "Gradient_R").longValue, 85);
    EXPECT_EQ(TextOf(kTympanogram, "GradientKind_R"), "TW");
    EXPECT_EQ(FieldOf(kTympanogram, "ProbeToneTymp_L").longValue, 0);
    EXPECT_EQ(Types(tymp), std::string(kDiagnosticR) + "\r");
}

TEST_F(Tympanometry, ATympStarScreeningJoinsTheStoredSetsAndWritesItsEarsFieldsAndReflexes) {
    FirstRecord diagnostic;
    ASSERT_EQ(Feed(diagnostic.Text()), 3);
    SetDisplay(tymp, "GSI33_TympStar__Tympanogram_Screening___B");
    Select("GSI TympStar");
    FirstRecord screening;
    screening.start = '|';
    screening.type = "01";
    screening.ear = 'L';
    screening.compliance = "------";
    screening.pressure = "----";
    screening.gradient = "---";
    screening.gradientKind = '2';
    screening.reflexes = "110 32";  // ipsilateral, 1000 and 500 Hz: present, absent
    packets.clear();
    EXPECT_EQ(Feed(screening.Text()), 3);
    EXPECT_EQ(packets, std::vector<std::string>{"|1200\r\n"});
    EXPECT_EQ(Errors(), "");  // a display shows it
    const std::string screeningL = "GSI33_TympStar__Tympanogram_Screening___L";
    EXPECT_EQ(TextOf(kTympanogram, "Tympanogram_TypesSaved"), std::string(kDiagnosticR) + "\r" + screeningL + "\r");
    const StoredForm stored(Blob());
    EXPECT_EQ(stored.offsets[0], 0);
    EXPECT_GT(stored.offsets[1], 0);
    EXPECT_EQ(stored.offsets[2], -1);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakCompliance_L").real, -500.0);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakPressure_L").longValue, -500);
    EXPECT_EQ(FieldOf(kTympanogram, "Gradient_L").longValue, -32767);
    EXPECT_EQ(TextOf(kTympanogram, "GradientKind_L"), "R");
    EXPECT_EQ(FieldOf(kTympanogram, "ProbeToneTymp_R").longValue, 226);  // the right ear's stay
    // Left ear, ipsilateral: group 3; 1000 Hz is the third stimulus, 500 Hz the second.
    fake_engine::FakeTable& t = FakeEngine::Get().Tables()[kTympanogram - 1];
    size_t first = 0;
    while (t.fields[first].name != "AcReflex_Stim_R_Contra_0250") ++first;
    EXPECT_EQ(t.fields[first + 3 * 6 + 2].longValue, 300);
    EXPECT_NE(t.fields[first + 3 * 6 + 1].longValue, 300);
    EXPECT_NE(t.fields[first + 3 * 6 + 1].longValue, 0);
    EXPECT_EQ(t.fields[first + 1 * 6 + 2].longValue, 0);
}

TEST_F(Tympanometry, DamagedOrImpossibleRecordsAreRefusedAndNothingStoredChanges) {
    FirstRecord first;
    ASSERT_EQ(Feed(first.Text()), 3);
    const std::vector<uint8_t> before = Blob();
    packets.clear();
    std::string spoiled = first.Text();
    spoiled[6] = spoiled[6] == 'x' ? 'y' : 'x';
    EXPECT_EQ(Feed(spoiled), 0);
    EXPECT_EQ(Errors(), "GSI audiometric/tympanogram record checksum incorrect.\r");
    // A line without its carriage return is refused with its message.
    std::string cut = first.Text();
    cut.erase(cut.size() - 2, 1);
    EXPECT_EQ(Feed(cut), 0);
    EXPECT_EQ(Errors(), "GSI audiometric/tympanogram record missing carriage return.\r");
    // A first record, then a continuation that states more points than it
    // carries, an end with no first record, a type above 11, an unknown kind.
    FirstRecord open;
    open.kind = '8';
    EXPECT_EQ(Feed(open.Text()), 0);
    EXPECT_EQ(Feed(PointsRecord(':', '2', "02", {5, 0, 0}, {{1, 2}})), 0);
    EXPECT_EQ(Errors(), "GSI tympanogram record holds more points than it carries.\r");
    FirstRecord unsupported;
    unsupported.type = "12";
    EXPECT_EQ(Feed(unsupported.Text()), 0);
    EXPECT_EQ(Errors(), "An unsupported GSI 33 record type was detected.\r");
    EXPECT_EQ(Feed(WithChecksum(":9010000")), 0);
    EXPECT_EQ(packets,
              (std::vector<std::string>{":23\r\n", ":23\r\n", ":22\r\n", ":23\r\n", ":23\r\n", ":23\r\n"}));
    EXPECT_EQ(Blob(), before);
}

TEST_F(Tympanometry, ADamagedStoredFormIsReportedAndNeverOverwritten) {
    // A names list longer than the whole field.
    const std::vector<uint8_t> damaged = {0x40, 0x00, 13, 'x', 13, 0, 8};
    std::vector<uint8_t> bytes = damaged;
    bytes.resize(30, 0xFF);
    FieldOf(kTympanogram, "TympanogramRecordInfoBlob").handle = FakeEngine::Get().NewHandle(bytes);
    FirstRecord first;
    EXPECT_EQ(Feed(first.Text()), 0);
    EXPECT_EQ(packets, std::vector<std::string>{":23\r\n"});
    EXPECT_NE(Errors().find("damaged"), std::string::npos);
    EXPECT_EQ(Blob(), bytes);
    // An offset past the data is as damaged as a cut names list.
    tonemap::TympAreaData probe{};
    tonemap::InitTympInternalData(probe, 0, false);
    std::vector<uint8_t> offsetPast = tonemap::StoredRecordTypeInfo(probe);
    ASSERT_EQ(offsetPast.size(), 40u);
    offsetPast[4] = 0x7F;  // offset 0 far beyond the empty data
    FieldOf(kTympanogram, "TympanogramRecordInfoBlob").handle = FakeEngine::Get().NewHandle(offsetPast);
    tonemap::TympAreaLock area(tymp);
    EXPECT_FALSE(tonemap::Download_CompleteRecordTypeInfo_TympArea(*area));
    EXPECT_FALSE(tonemap::Upload_CompleteRecordTypeInfo_TympArea(*area));
    EXPECT_EQ(Blob(), offsetPast);
}

TEST_F(Tympanometry, TheStoreKeepsEightSetsMovesTheRestDownAndReadsBackWhatItWrote) {
    using tonemap::AddProcessedTympRecordSet;
    auto bytes = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    tonemap::TympAreaLock area(tymp);
    ASSERT_TRUE(area);
    tonemap::LoadRecordTypeInfoIfNeeded(*area);
    const std::string sets[3] = {"<Summary>a</Summary>", "<Summary>bb</Summary>", "<Summary>ccc</Summary>"};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddProcessedTympRecordSet(*area, "D__T___" + std::to_string(i), bytes(sets[i])));
    ASSERT_TRUE(tonemap::RemoveProcessedTympRecordSet(*area, "D__T___1"));
    EXPECT_EQ(area->setOffsets[0], 0);
    EXPECT_EQ(area->setOffsets[1], int32_t(sets[0].size()));
    EXPECT_EQ(area->setOffsets[2], -1);
    std::string summary;
    ASSERT_TRUE(tonemap::ExtractProcessedTympRecordSet_SummaryRecordOnly(*area, "D__T___2", &summary));
    EXPECT_EQ(summary, "ccc");
    for (int i = 3; i < 9; ++i) ASSERT_TRUE(AddProcessedTympRecordSet(*area, "D__T___" + std::to_string(i), bytes(sets[0])));
    EXPECT_FALSE(AddProcessedTympRecordSet(*area, "D__T___9", bytes(sets[0])));
    EXPECT_NE(Errors().find("The max number of record types has been loaded.  You need to remove an old one."),
              std::string::npos);
    EXPECT_TRUE(AddProcessedTympRecordSet(*area, "D__T___0", bytes(sets[1])));  // a stored name is replaced
    ASSERT_TRUE(tonemap::Upload_CompleteRecordTypeInfo_TympArea(*area));
    const std::vector<std::string> names = tonemap::ProcessedTympRecordSetNames(*area);
    const std::vector<uint8_t> written = Blob();
    ASSERT_TRUE(tonemap::Download_CompleteRecordTypeInfo_TympArea(*area));
    EXPECT_EQ(tonemap::ProcessedTympRecordSetNames(*area), names);
    EXPECT_EQ(tonemap::StoredRecordTypeInfo(*area), written);
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.back(), "D__T___0");
}

TEST_F(Tympanometry, NamesSplitIntoTheirPartsAndTheAreaCommandsKeepTheirState) {
    using tonemap::Extract_ProcessedRecordName_Subpart;
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart(kDiagnosticR, 1), "GSI33_TympStar");
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart(kDiagnosticR, 2), "Tympanogram_Diagnostic");
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart(kDiagnosticR, 3), "R");
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart(kDiagnosticR, 4), "GSI33_TympStar__Tympanogram_Diagnostic");
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart("__Tympanogram___R", 1), "");
    EXPECT_EQ(Extract_ProcessedRecordName_Subpart("NoMarks", 2), "");
    // Every base name a device can produce, GSI 33's unused type left out.
    Call available;
    available.EmptyResult();
    Run(81, available);
    EXPECT_EQ(available.TextResult(),
              "GSI33_TympStar__Tympanogram_Diagnostic\rGSI33_TympStar__Tympanogram_Screening\r"
              "GSI33_TympStar__Reflex_Threshold\rGSI33_TympStar__Eustacion_Tube_Function_Intact\r"
              "GSI33_TympStar__Eustacion_Tube_Function_Perforated\rGSI33_TympStar__Acoustic_Reflex_Decay\r"
              "GSI33_TympStar__Acoustic_Reflex_Latency_Test\rGSI33_TympStar__Acoustic_Reflex_Sensitization\r"
              "GSI33_TympStar__Multiple_Frequency1\rGSI33_TympStar__Multiple_Frequency2\r"
              "GSI33_TympStar__Multiple_Frequency3\rGSI38_GSI39__Tympanogram_Screening\r"
              "OtoSuiteAstera__Tympanogram_Diagnostic\rInteracoustics__Tympanogram_Diagnostic\r");
    SetDisplay(tymp, std::string(170, 'n'));
    Call get;
    get.Long(tymp).EmptyResult();
    Run(kGetDisplayType, get);
    EXPECT_EQ(get.TextResult(), std::string(160, 'n'));
    // Two areas related, both their own accumulators: the first listed
    // becomes the group's; a preference bit set with the group flag
    // reaches the other.
    const int32_t other = NewTympArea(otherCall);
    Call relate;
    relate.Short(2).Long(other).Long(tymp);
    Run(kRelate, relate);
    EXPECT_EQ(tonemap::RelatedTympArea_WithAccumulator(tymp), other);
    Call bit;
    bit.Long(tymp).Long(0).Long(1).Short(1).Short(0);
    Run(kSetPrefBit, bit);
    EXPECT_EQ(bit.LongResult(), 0);
    Call prefs;
    prefs.Long(other);
    Run(kGetAllPrefs, prefs);
    EXPECT_EQ(prefs.LongResult(), 128);
    // A set captured into the group and erased through an area that shows
    // it leaves the store.
    FirstRecord first;
    ASSERT_EQ(Feed(first.Text()), 3);
    EXPECT_EQ(Types(tymp), std::string(kDiagnosticR) + "\r");
    SetDisplay(tymp, kDiagnosticR);
    Call erase;
    erase.Long(tymp).Long(0);
    Run(kErase, erase);
    EXPECT_EQ(TextOf(kTympanogram, "Tympanogram_TypesSaved"), "");
    EXPECT_EQ(alerts, std::vector<std::string>{"Remember to update any associated auto-entry fields."});
    // A torn-down accumulator leaves its group and the part to the area
    // left.
    otherCall.event = {};
    otherCall.event.event = eAE_Deinit;
    PluginMain(kTympEvent, otherCall.Params());
    otherCall.reference = 0;
    EXPECT_EQ(tonemap::RelatedTympArea_WithAccumulator(tymp), tymp);
    tonemap::TympAreaLock area(tymp);
    EXPECT_EQ(area->relatedCount, 1);
    EXPECT_EQ(area->relatedAreas[0], tymp);
}

// A GSI 38 ("x", 420 characters) or GSI 39 ("z", 1838) tympanometer
// record: side, volume, peak compliance and pressure, gradient in hex, the
// point count and segments or points, and the reflex entries.
struct TympanometerRecord {
    char type = 'x';
    std::string side = "02", volume = "0040", compliance = "0030", pressure = "FFCE", gradient = "0064";
    std::string count = "04", a = "FF", b = "FF";
    std::vector<std::string> samples = {"10", "20", "30", "20", "10"};
    std::vector<std::string> reflexes;
    std::string Text() const {
        std::string r(type == 'x' ? 416 : 1834, '0');
        r[0] = ':';
        r[1] = type;
        r.replace(10, 2, side);
        r.replace(12, 4, volume);
        r.replace(16, 4, compliance);
        r.replace(20, 4, pressure);
        r.replace(24, 4, gradient);
        r.replace(28, 2, count);
        if (type == 'x') {
            r.replace(30, 2, a);
            r.replace(32, 2, b);
            for (size_t i = 0; i < samples.size(); ++i) r.replace(34 + 2 * i, 2, samples[i]);
        }
        const size_t reflexAt = type == 'x' ? 212 : 1632;
        char n[3];
        std::snprintf(n, sizeof n, "%02X", unsigned(reflexes.size()));
        r.replace(reflexAt, 2, n);
        for (size_t k = 0; k < reflexes.size(); ++k) r.replace(reflexAt + 4 + 50 * k, 2, reflexes[k]);
        return WithChecksum(r);
    }
};

int16_t Int16At(const std::string& s, size_t at) {
    int16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST_F(Tympanometry, AGsi38TympanogramIsAcknowledgedStoredWithItsCurveFieldsAndReflexes) {
    Select("GSI 38 \\GSI 39 (T)");
    TympanometerRecord record;
    // A contralateral present reflex at 1000 Hz, level code 1: 105 dB.
    record.reflexes = {"55"};
    EXPECT_EQ(Feed(record.Text()), 3);
    EXPECT_EQ(packets, (std::vector<std::string>{"\x06", "\x06"}));
    const std::string name = "GSI38_GSI39__Tympanogram_Screening___R";
    EXPECT_EQ(TextOf(kTympanogram, "Tympanogram_TypesSaved"), name + "\r");
    std::string set;
    {
        tonemap::TympAreaLock area(tymp);
        ASSERT_TRUE(tonemap::ExtractProcessedTympRecordSet(*area, name, &set));
    }
    const size_t table = set.find("<LineInfo>") + 10, points = set.find("<Graph_XY>") + 10;
    EXPECT_EQ(Int16At(set, table), 17);
    EXPECT_EQ(set.find("</Graph_XY>") - points, 17u * 4u);
    // Four coarse samples, each three steps of a quarter and the sample:
    // from 200 daPa down to 152, the samples' compliances at every fourth.
    EXPECT_EQ(Int16At(set, points), 200);
    EXPECT_EQ(Int16At(set, points + 2), 250);  // 16 x 15.625
    EXPECT_EQ(Int16At(set, points + 4 * 4), 188);
    EXPECT_EQ(Int16At(set, points + 4 * 4 + 2), 500);
    EXPECT_EQ(Int16At(set, points + 4 * 16), 152);
    EXPECT_EQ(FieldOf(kTympanogram, "ProbeToneTymp_R").longValue, 226);
    EXPECT_DOUBLE_EQ(FieldOf(kTympanogram, "EarCanalVolume_R").real, 1.0);
    EXPECT_DOUBLE_EQ(FieldOf(kTympanogram, "PeakCompliance_R").real, 0.75);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakPressure_R").longValue, -25);
    EXPECT_EQ(FieldOf(kTympanogram, "Gradient_R").longValue, 100);
    fake_engine::FakeTable& t = FakeEngine::Get().Tables()[kTympanogram - 1];
    size_t first = 0;
    while (t.fields[first].name != "AcReflex_Stim_R_Contra_0250") ++first;
    EXPECT_EQ(t.fields[first + 2 * 6 + 2].longValue, 105);
    // The reflex was entered through the linked audiogram area, which shows it.
    {
        tonemap::AudioAreaLock shown(audiogram);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pendingPosition, 468 + 2 * 6 + 2);
    }

    // A GSI 39 record of the left ear with no curve and no compliance.
    TympanometerRecord gsi39;
    gsi39.type = 'z';
    gsi39.side = "01";
    gsi39.count = "F0";
    gsi39.compliance = "0000";
    packets.clear();
    EXPECT_EQ(Feed(gsi39.Text()), 3);
    EXPECT_EQ(FieldOf(kTympanogram, "ProbeToneTymp_L").longValue, 1000);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakCompliance_L").real, -500.0);
    EXPECT_EQ(FieldOf(kTympanogram, "PeakPressure_L").longValue, -500);
    {
        tonemap::TympAreaLock area(tymp);
        ASSERT_TRUE(tonemap::ExtractProcessedTympRecordSet(*area, "GSI38_GSI39__Tympanogram_Screening___L", &set));
    }
    EXPECT_EQ(Int16At(set, set.find("<LineInfo>") + 10), 0);
    EXPECT_EQ(set.find("</Graph_XY>"), set.find("<Graph_XY>") + 10);

    // Counts past the record's samples and a bad side are refused; what
    // is stored stays.
    const std::vector<uint8_t> before = Blob();
    TympanometerRecord tooMany;
    tooMany.count = "60";
    packets.clear();
    EXPECT_EQ(Feed(tooMany.Text()), 0);
    EXPECT_EQ(Errors(), "GSI 38/39 tympanometry rec has a point count that does not fit the record.\r");
    TympanometerRecord bothSides;
    bothSides.side = "03";
    EXPECT_EQ(Feed(bothSides.Text()), 0);
    EXPECT_EQ(Errors(), "GSI 38 audiometry rec has invalid 'side' information.\r");
    EXPECT_EQ(packets, (std::vector<std::string>{"\x0f", "\x0f", "\x0f", "\x0f"}));
    EXPECT_EQ(Blob(), before);
}

TEST_F(Tympanometry, AGsi38CurveWithSegmentsInterpolatesOnlyItsCoarseSamples) {
    Select("GSI 38 \\GSI 39 (T)");
    TympanometerRecord record;
    record.count = "07";
    record.a = "02";
    record.b = "05";
    record.samples = {"10", "14", "18", "19", "1A", "1B", "17", "13"};
    ASSERT_EQ(Feed(record.Text()), 3);
    std::string set;
    tonemap::TympAreaLock area(tymp);
    ASSERT_TRUE(tonemap::ExtractProcessedTympRecordSet(*area, "GSI38_GSI39__Tympanogram_Screening___R", &set));
    // 1 + 2 x 4 coarse + 3 fine + 2 x 4 coarse points, 3 daPa apart.
    const size_t points = set.find("<Graph_XY>") + 10;
    EXPECT_EQ(Int16At(set, set.find("<LineInfo>") + 10), 20);
    EXPECT_EQ(Int16At(set, points + 4 * 8), 200 - 8 * 3);
    EXPECT_EQ(Int16At(set, points + 4 * 8 + 2), 375);  // sample 2: 0x18 x 15.625
    EXPECT_EQ(Int16At(set, points + 4 * 9 + 2), 391);  // sample 3, one point
    EXPECT_EQ(Int16At(set, points + 4 * 19), 200 - 19 * 3);
}

// ---- the graph -------------------------------------------------------------------

constexpr int16_t kDraw = 75, kDrawWithType = 76, kAreaPicture = 77, kRecordPicture = 78, kRecordPictureSized = 88,
                  kRecordPictureColoured = 156;
constexpr uint32_t kWhite = 0xFFFFFF, kBlackPixel = 0, kRedPixel = 0xFF0000, kBluePixel = 0x0000FF;

// A held picture (its header in host order) played into its frame.
media::Image PlayedPicture(std::vector<uint8_t> bytes) {
    media::Image image;
    if (bytes.size() < 10) return image;
    for (size_t i = 0; i < 10; i += 2) {
        uint16_t w;
        std::memcpy(&w, &bytes[i], 2);
        bytes[i] = uint8_t(w >> 8);
        bytes[i + 1] = uint8_t(w);
    }
    EXPECT_EQ(media::DecodePict(bytes, &image), 0);
    return image;
}
// A picture result, as the program shows it.
media::Image Played(const Call& c) {
    std::vector<uint8_t> bytes = FakeEngine::Get().Bytes(c.Handle(0));
    if (bytes.size() < 6) return {};
    bytes.resize(bytes.size() - 6);  // the engine's picture information
    return PlayedPicture(bytes);
}
uint32_t Rgb(const media::Image& image, int32_t h, int32_t v) { return image.At(h, v) & 0xFFFFFF; }

// A GSI 33 diagnostic series whose one line passes through the points;
// compliance is sent on top of the ear canal's volume (1.2 ml).
std::vector<std::string> DiagnosticSeries(char ear, const std::vector<std::pair<int, int>>& points) {
    FirstRecord first;
    first.kind = '8';
    first.ear = ear;
    std::vector<std::pair<int, int>> sent;
    for (const auto& [x, y] : points) sent.push_back({x, y + 1200});
    return {first.Text(), PointsRecord(':', '2', "02", {int(points.size()), 0, 0}, sent),
            PointsRecord(':', '3', "03", {0, 0, 0}, {})};
}

class TympanogramGraph : public Tympanometry {
protected:
    media::Image AreaPicture(int32_t area) {
        Call c;
        c.Long(area).EmptyResult();
        Run(kAreaPicture, c);
        return Played(c);
    }
    void FeedAll(const std::vector<std::string>& records) {
        for (const std::string& r : records) Feed(r);
    }
};

// The layout's numbers: graph 0's origin at (50, 190); pressure -400..200
// daPa over 240 pixels; compliance 0..1.5 ml over 160 pixels.
TEST_F(TympanogramGraph, AStoredCurveIsDrawnOverItsAxesAndTheNormalBoxOnlyWhenAsked) {
    // An area shows its empty graph from its first moment: background and axes.
    media::Image empty = AreaPicture(tymp);
    ASSERT_EQ(empty.width, 320);
    ASSERT_EQ(empty.height, 240);
    EXPECT_EQ(Rgb(empty, 0, 120), kBlackPixel);    // the border
    EXPECT_EQ(Rgb(empty, 170, 191), kBlackPixel);  // the pressure axis
    EXPECT_EQ(Rgb(empty, 90, 195), kBlackPixel);   // its tick at -300 daPa
    EXPECT_EQ(Rgb(empty, 70, 195), kWhite);
    EXPECT_EQ(Rgb(empty, 49, 100), kBlackPixel);   // the compliance axis
    EXPECT_EQ(Rgb(empty, 45, 70), kBlackPixel);    // its tick at 1.125 ml
    EXPECT_EQ(Rgb(empty, 45, 90), kWhite);
    EXPECT_EQ(Rgb(empty, 210, 110), kWhite);

    SetDisplay(tymp, kDiagnosticR);
    FeedAll(DiagnosticSeries('R', {{-200, 0}, {0, 750}, {100, 100}}));
    EXPECT_EQ(Errors(), "");  // shown, so no "select a display"
    const media::Image curve = AreaPicture(tymp);
    // (-200, 0) at (130, 190), (0, 0.75 ml) at (210, 110), (100, 0.1 ml) at (250, 179).
    for (const auto& [h, v] : std::vector<std::pair<int, int>>{{130, 190}, {170, 150}, {210, 110}, {250, 179}})
        EXPECT_EQ(Rgb(curve, h, v), kBlackPixel) << h << "," << v;
    EXPECT_EQ(Rgb(curve, 210, 100), kWhite);
    EXPECT_EQ(Rgb(curve, 200, 41), kWhite);  // no box yet

    // Bit 0 of the preferences asks for the 226 Hz box: -150..100 daPa,
    // 0.2..1.4 ml, drawn without offsets; it shows at the next redraw.
    Call bit;
    bit.Long(tymp).Long(0).Long(1).Short(0).Short(0);
    Run(kSetPrefBit, bit);
    EXPECT_EQ(Rgb(AreaPicture(tymp), 200, 41), kWhite);
    Call draw;
    draw.Long(tymp);
    Run(kDraw, draw);
    const media::Image boxed = AreaPicture(tymp);
    EXPECT_EQ(Rgb(boxed, 200, 41), kBlackPixel);   // its top
    EXPECT_EQ(Rgb(boxed, 150, 100), kBlackPixel);  // its left side
    EXPECT_EQ(Rgb(boxed, 210, 110), kBlackPixel);  // and the curve still
    // A display type that names no device leaves the picture as it was.
    Call other;
    other.Long(tymp).Text("Unknown__Tympanogram_Diagnostic___R");
    Run(kDrawWithType, other);
    EXPECT_EQ(Rgb(AreaPicture(tymp), 200, 41), kBlackPixel);
}

TEST_F(TympanogramGraph, BothEarsAreDrawnInTheirColoursAndTheRecordsPictureComesInAnySize) {
    SetDisplay(tymp, "GSI33_TympStar__Tympanogram_Diagnostic___B");
    // Each ear's line is level: the right at 0.5 ml, the left at 1 ml.
    FeedAll(DiagnosticSeries('R', {{-300, 500}, {100, 500}}));
    FeedAll(DiagnosticSeries('L', {{-300, 1000}, {100, 1000}}));
    const media::Image pair = AreaPicture(tymp);
    // Right red and three pixels deep (v 137 to 139), left blue and one (v 83).
    for (int v = 137; v <= 139; ++v) EXPECT_EQ(Rgb(pair, 150, v), kRedPixel) << v;
    EXPECT_EQ(Rgb(pair, 150, 140), kWhite);
    EXPECT_EQ(Rgb(pair, 150, 83), kBluePixel);
    EXPECT_EQ(Rgb(pair, 150, 84), kWhite);

    // The current record's pictures: full size, then redrawn into a frame.
    Call full;
    full.Text(kDiagnosticR).Long(0).EmptyResult();
    Run(kRecordPicture, full);
    const media::Image record = Played(full);
    ASSERT_EQ(record.width, 320);
    EXPECT_EQ(Rgb(record, 150, 137), kBlackPixel);  // one set: black
    Call sized;
    sized.Text("GSI33_TympStar__Tympanogram_Diagnostic___B").Long(0).Short(120).Short(160).EmptyResult();
    Run(kRecordPictureSized, sized);
    const media::Image half = Played(sized);
    ASSERT_EQ(half.width, 160);
    ASSERT_EQ(half.height, 120);
    EXPECT_EQ(Rgb(half, 75, 68), kRedPixel);
    EXPECT_EQ(Rgb(half, 75, 41), kBluePixel);
    // Colour mode 1 swaps the ears' colours; 6 draws both black.
    Call swapped;
    swapped.Text("GSI33_TympStar__Tympanogram_Diagnostic___B").Long(0).Short(240).Short(320).Short(1).EmptyResult();
    Run(kRecordPictureColoured, swapped);
    const media::Image blueRed = Played(swapped);
    EXPECT_EQ(Rgb(blueRed, 150, 137), kBluePixel);
    EXPECT_EQ(Rgb(blueRed, 150, 138), kWhite);
    for (int v = 83; v <= 85; ++v) EXPECT_EQ(Rgb(blueRed, 150, v), kRedPixel) << v;
    Call black;
    black.Text("GSI33_TympStar__Tympanogram_Diagnostic___B").Long(0).Short(240).Short(320).Short(6).EmptyResult();
    Run(kRecordPictureColoured, black);
    EXPECT_EQ(Rgb(Played(black), 150, 83), kBlackPixel);
    // A set the record does not hold draws the graph without a curve.
    Call missing;
    missing.Text("GSI33_TympStar__Tympanogram_Screening___R").Long(0).EmptyResult();
    Run(kRecordPicture, missing);
    const media::Image bare = Played(missing);
    ASSERT_EQ(bare.width, 320);
    EXPECT_EQ(Rgb(bare, 150, 137), kWhite);
}

TEST_F(TympanogramGraph, TheCurvesLinesAreDrawnOnlyWhenTheBlockHoldsThemAll) {
    tonemap::TympAreaData a{};
    tonemap::InitTympInternalData(a, 0, false);
    a.lineRange[0] = 0;
    a.lineRange[1] = 0;
    auto block = [](std::vector<int16_t> counts, std::vector<int16_t> points) {
        std::string b = "<LineInfo>";
        for (const int16_t c : counts) b.append(reinterpret_cast<const char*>(&c), 2);
        b += "</LineInfo><Graph_XY>";
        for (const int16_t p : points) b.append(reinterpret_cast<const char*>(&p), 2);
        return b + "</Graph_XY>";
    };
    struct Case {
        std::string block;
        bool drawn;
    };
    const Case cases[] = {
        {block({2, 0, 0}, {-400, 0, 200, 1500}), true},
        {block({3, 0, 0}, {-400, 0, 200, 1500}), false},  // fewer points than counted
        {block({-1, 2, 0}, {-400, 0, 200, 1500}), false},  // a negative count
        {block({2, 0, 0}, {}).substr(0, 27), false},       // no points section
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ptoolbox::OpenPicture(PA_Rect{0, 0, 240, 320}));
        tonemap::DrawTympLines(a, 0, c.block, ptoolbox::kRedColor, 0, 0);
        const PA_Handle h = ptoolbox::ClosePicture();
        const media::Image image = PlayedPicture(FakeEngine::Get().Bytes(h));
        ASSERT_EQ(image.width, 320);
        // From (50, 190) to (290, 30).
        EXPECT_EQ(Rgb(image, 170, 110) == kRedPixel, c.drawn) << c.block.size();
        PA_DisposeHandle(h);
    }
    tonemap::DeinitTympInternalData(a);
}

// The devices' graph settings: the compliance axis by the highest curve's
// scale (226 Hz axes start at 0, high-probe ones at -0.5 ml), and where
// each curve is placed.
struct GraphInfo {
    double complianceMin, complianceMax, pressureMin;
    int16_t background;
};

GraphInfo InfoOf(const std::string& type, const std::string* first, const std::string* second,
                 tonemap::TympAreaData* out = nullptr) {
    tonemap::TympAreaData a{};
    tonemap::InitTympInternalData(a, 0, false);
    tonemap::SetTympDisplayRecordType(a, type.data(), type.size());
    EXPECT_TRUE(tonemap::UpdateTympAreaGraphInfo(a, first, second));
    const GraphInfo info{a.graphs[0].yAxis.minValue, a.graphs[0].yAxis.maxValue, a.graphs[0].xAxis.minValue,
                         a.backgroundPictID};
    if (out) *out = a;
    tonemap::DeinitTympInternalData(a);
    return info;
}

// An Interacoustics summary: probe character, baseline and peak (thousandths
// of a ml), no-offset flag, probe tone and curve offset.
std::string InteracousticsSet(char probe, const std::string& baseline, const std::string& peak) {
    std::string summary(42, '0');
    summary[3] = probe;
    summary.replace(4, 8, baseline);
    summary.replace(20, 8, peak);
    summary.replace(28, 2, "01");
    summary.replace(30, 4, "1000");
    summary.replace(34, 8, "00000250");
    return "<Summary>" + summary + "</Summary>";
}

// A GSI 38 ("x") or 39 ("z") record's summary: volume and peak in 1/64 ml.
std::string Gsi38Set(char type, const std::string& volume, const std::string& peak) {
    std::string r(40, '0');
    r[0] = ':';
    r[1] = type;
    r.replace(12, 4, volume);
    r.replace(16, 4, peak);
    return "<Summary>" + r + "</Summary><LineInfo>xxxxxx</LineInfo>";
}

TEST_F(TympanogramGraph, TheScreeningFamiliesChooseTheScaleOfTheirHighestCurveAndPlaceEachCurve) {
    const std::string ia = "Interacoustics__Tympanogram_Diagnostic___R";
    struct Case {
        std::string name;
        std::string first, second;
        double min, max;
    };
    const std::string cat1 = InteracousticsSet('0', "00001000", "00004000");
    const std::string cat2 = InteracousticsSet('0', "00001000", "00004001");
    const std::string cat5 = InteracousticsSet('1', "00000000", "00010000");
    const Case cases[] = {
        {"3 ml lies in the first band", cat1, "", 0, 3000},
        {"just above 3 ml is the second", cat2, "", 0, 5000},
        {"the higher of two, with its probe", cat2, cat5, -500, 15000},
        {"a short set does not count", cat1, InteracousticsSet('1', "0", "99999999").substr(0, 40), 0, 3000},
        {"a GSI 38 peak of 2 ml", Gsi38Set('x', "0000", "0080"), "", 0, 3000},
        {"a GSI 39 adds its volume, high probe", Gsi38Set('z', "0040", "0080"), "", -500, 3000},
        {"no set at all", "", "", 0, 1500},
    };
    for (const Case& c : cases) {
        const bool gsi = c.first.find(":x") != std::string::npos || c.first.find(":z") != std::string::npos;
        const std::string type = gsi ? "GSI38_GSI39__Tympanogram_Screening___R" : ia;
        const GraphInfo info = InfoOf(type, c.first.empty() ? nullptr : &c.first,
                                      c.second.empty() ? nullptr : &c.second);
        EXPECT_EQ(info.complianceMin, c.min) << c.name;
        EXPECT_EQ(info.complianceMax, c.max) << c.name;
        EXPECT_EQ(info.background, 20200) << c.name;
    }
    // Interacoustics places each curve by its summary: baseline, no-offset
    // flag, probe tone and offset, and its first line.
    tonemap::TympAreaData a{};
    InfoOf(ia, &cat1, &cat5, &a);
    EXPECT_EQ(a.graphs[0].altYOffset[0], 1000);
    EXPECT_EQ(a.graphs[0].altYOffset[1], 0);
    EXPECT_EQ(a.graphs[0].yOffset[0], 250);
    EXPECT_EQ(a.graphs[0].noYOffset, 1);
    EXPECT_EQ(a.graphs[0].probeTone, 1000);
    EXPECT_EQ(a.lineRange[0], 0);
    EXPECT_EQ(a.lineRange[3], 0);
    EXPECT_EQ(a.lineRange[5], -1);  // graph 1 is never drawn
}

TEST_F(TympanogramGraph, TheGsi33ReadsItsScaleLineAndPeakGroupAndGivesOtherTestsTheirPlainGraph) {
    FirstRecord first;
    first.probe = "02";  // 1000 Hz
    first.peakGroup = '2';
    std::string record = first.Text();
    record[4 + 19] = '3';  // the scale digit
    record[4 + 34] = '1';  // the line digit: the wide pressure axis
    const std::string set = "<Summary>" + record + "</Summary><LineInfo>xxxxxx</LineInfo>";
    tonemap::TympAreaData a{};
    const GraphInfo info = InfoOf(kDiagnosticR, &set, nullptr, &a);
    EXPECT_EQ(info.complianceMin, -500);
    EXPECT_EQ(info.complianceMax, 7000);
    EXPECT_EQ(info.pressureMin, -600);
    EXPECT_EQ(a.graphs[0].altYOffset[0], 1200);
    EXPECT_EQ(a.lineRange[0], 1);
    EXPECT_EQ(a.lineRange[1], 1);
    // Points that happen to hold the bytes "L1" do not move the summary.
    const std::string withPoints = set + "<Graph_XY>L1xx</Graph_XY>";
    EXPECT_EQ(InfoOf(kDiagnosticR, &withPoints, nullptr).complianceMax, 7000);

    // Tests without a graph: the crossed-out graph when there is data, the
    // empty one when there is none; type 3 leaves the layout as it was.
    FirstRecord eustachian;
    eustachian.type = "04";
    const std::string tubeSet = "<Summary>" + eustachian.Text() + "</Summary><LineInfo>xxxxxx</LineInfo>";
    EXPECT_EQ(InfoOf("GSI33_TympStar__Eustacion_Tube_Function_Intact___R", &tubeSet, nullptr).background, 20251);
    EXPECT_EQ(InfoOf("GSI33_TympStar__Reflex_Threshold___R", nullptr, nullptr).background, 20250);
    FirstRecord none;
    none.type = "03";
    const std::string noneSet = "<Summary>" + none.Text() + "</Summary><LineInfo>xxxxxx</LineInfo>";
    const GraphInfo kept = InfoOf("GSI33_TympStar_____R", &noneSet, nullptr);
    EXPECT_EQ(kept.background, 20200);
    EXPECT_EQ(kept.complianceMax, 1500);
}

}  // namespace tonemap_tymp_tests
