// The GSI 38 and GSI 39 records: the audiometer record with one ear's air
// thresholds, and the tympanometer records, each stored as a screening
// record set of the linked tympanogram area with its fields.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/tonemap/TympGraph.h"
#include "plugins/tonemap/TympRecordFields.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace gsi_38 {

// Decodes a complete GSI 38/39 line from the capture buffer and stores its contents. Both dispatch
// functions copy the line, then test its start, type and the CR LF at that type's fixed length;
// the decoders behind them index the copy at fixed offsets without bounds tests, so that check has
// to come first. An audiometer record writes one ear's air thresholds to the first linked
// audiogram area. A tympanometer record becomes points, then a named record set in the
// accumulating area, and the fields and graphs are then updated by that name.
constexpr size_t kAudiometerLength = 60, kGsi38TympLength = 420, kGsi39TympLength = 1838;
// The eleven four-digit levels occupy 12 through 55, followed by two checksum digits at 56, CR at
// 58 and LF at 59, which makes up the length of 60.
constexpr size_t kSide = 10, kFirstLevel = 12;
constexpr int16_t kSlotsRead = 11;
constexpr int16_t kRightAir = 0, kLeftAir = 20;
constexpr uint32_t kRightBit = 2, kLeftBit = 1;
constexpr const char* kBadSide = "GSI 38 audiometry rec has invalid 'side' information.";
constexpr const char* kBadPointCount = "GSI 38/39 tympanometry rec has a point count that does not fit the record.";
// In the GSI 39 record 200 compliances of four digits fill 30 through 829 and the pressures start
// at 830, so a larger kMostGsi39Points would read pressures as compliances.
constexpr size_t kCount = 28, kGsi38Samples = 34, kGsi38Reflexes = 212, kGsi39Compliances = 30, kGsi39Pressures = 830;
constexpr int32_t kMostGsi39Points = 200;
// The GSI 38 record is read for samples only, so its pressures are counted down from 200 in steps
// of 3.
constexpr int16_t kFirstPressure = 200, kPressureStep = 3;

// A default Level means no value; InterpretHL returns it for every code outside its two ranges.
struct Level {
    int16_t level = kEmptyLevel;
    int16_t noResponse = 0;
};

// "8000" none; half-decibel steps, no response 250 above.
Level InterpretHL(const std::string& r, size_t at) {
    if (r.compare(at, 4, "8000") == 0) return {};
    const int32_t v = ConvertHexToSignedNum(r.data() + at, 4, true);
    // Code 90 gives 45 dB. The division drops a half toward zero, so 15 gives 7 and -5 gives -2.
    if (v >= -20 && v <= 200) return {int16_t(v / 2), 0};
    // Code 350 gives 50 dB with the no-response mark; 201 to 229 belong to neither range and count
    // as empty.
    if (v >= 230 && v <= 450) return {int16_t((v - 250) / 2), 1};
    return {};
}

// 1 right, 2 left, 0 when not exactly one side is set.
int16_t Side(const std::string& r) {
    const uint32_t side = ConvertHexToUnsignedNum(r.data() + kSide, 2, true);
    const bool right = (side & kRightBit) != 0, left = (side & kLeftBit) != 0;
    // Equal flags mean both or neither are set, so a side field of 3 is refused just like 0.
    return right == left ? int16_t(0) : right ? int16_t(1) : int16_t(2);
}

// The lock lasts only for the copy, so decoding works on bytes that later reception can't change.
// n is the index of the line feed, hence n + 1 characters, cut to what the buffer holds.
std::string CopyRecord(AudioMenuData& m, size_t n) {
    ReceivedLock buffer(m);
    const size_t size = std::min(buffer.Bytes().size(), n + 1);
    return std::string(reinterpret_cast<const char*>(buffer.Bytes().data()), size);
}

// The size test comes first and keeps both index reads inside the string.
bool EndsAt(const std::string& r, size_t length) {
    return r.size() >= length && r[length - 2] == '\r' && r[length - 1] == '\n';
}

// n stops before the line feed, so one is added to make the count comparable with the expected
// length in the message.
void ReportIncomplete(const char* message, size_t n) {
    const std::string text = message + std::to_string(n + 1);
    SerialDeviceError_Add(text.c_str());
}

uint8_t AudiometerPureTone(AudioMenuData& m, const std::string& r) {
    if (m.linkedAudiogramCount < 1) return kNoAreaToReceive;
    const int32_t id = m.linkedAudiogramAreas[0];
    {
        // Only tests that the area can be locked, so that a missing area is reported as such
        // before the record's side is judged.
        AudioAreaLock area(id);
        if (!area) return kNoAreaToReceive;
    }
    const int16_t side = Side(r);
    if (side == 0) {
        SerialDeviceError_Add(kBadSide);
        return eNothingStored;
    }
    const int16_t type = side == 1 ? kRightAir : kLeftAir;
    {
        AudioAreaLock area(id);
        if (!area) return kNoAreaToReceive;
        area->lastErasedMaskedField = -1;
        area->lastPTAverageModified = 0;
        area->lastUpdatedField = 0;
    }
    // Erasing waits until area and side are accepted, so a refused record leaves the old
    // thresholds alone. Slots 0 to 10 of this ear's air type are passed, the same ones the loop
    // fills.
    if (m.eraseBeforeLongRecord) Reinit_GroupedPureToneFields(id, type, 0, kSlotsRead - 1);
    for (int16_t slot = 0; slot < kSlotsRead; ++slot) {
        // Slot 0 is read at 12 and slot 10 at 52. Empty levels are handed on too, not skipped.
        const Level l = InterpretHL(r, kFirstLevel + 4 * size_t(slot));
        Downloaded_ItemUpdate_PureTone(m, type, slot, l.level, kEmptyLevel, l.noResponse);
    }
    AudioAreaLock area(id);
    if (area) UpdateAudioAreaDrawing(*area);
    return eAudiogramUpdated;
}

// The record's tympanogram as points (pressure in daPa, compliance in
// thousandths of ml); false when its counts do not fit the record.
bool TympPoints(const std::string& r, std::vector<std::pair<int16_t, int16_t>>* points) {
    // One code step is 15.625 thousandths of a ml: code 64 gives 1000, and the two-digit maximum
    // of 255 gives 3984.
    auto y = [](int32_t code) { return int16_t(std::lround(code * 15.625)); };
    if (r[1] == 'z') {
        int32_t n = int32_t(ConvertHexToUnsignedNum(r.data() + kCount, 2, true));
        if (n > kMostGsi39Points) n = -1;
        for (int32_t i = 0; i < n; ++i)
            points->push_back({int16_t(ConvertHexToSignedNum(r.data() + kGsi39Pressures + 4 * size_t(i), 4, true)),
                               y(ConvertHexToSignedNum(r.data() + kGsi39Compliances + 4 * size_t(i), 4, true))});
        return true;
    }
    // n is the index of the last sample, not the number of samples, since 0 through n are all
    // read. The marks a and b bound the finely sampled stretch, and a negative one counts as
    // absent.
    const int32_t n = ConvertHexToSignedNum(r.data() + kCount, 2, true);
    const int32_t a = ConvertHexToSignedNum(r.data() + kCount + 2, 2, true);
    const int32_t b = ConvertHexToSignedNum(r.data() + kCount + 4, 2, true);
    // A negative n yields no points but still counts as accepted, so the record is stored with an
    // empty graph. It also has to be caught before n is converted to an unsigned size below.
    if (n < 0) return true;
    // Every sample read lies before the reflex block.
    if (kGsi38Samples + 2 * size_t(n) + 2 > kGsi38Reflexes || a > n || b > n || (a >= 0 && b >= 0 && b < a))
        return false;
    auto sample = [&](int32_t i) { return int32_t(ConvertHexToUnsignedNum(r.data() + kGsi38Samples + 2 * size_t(i), 2, true)); };
    int16_t pressure = kFirstPressure;
    int32_t previous = sample(0);
    points->push_back({pressure, y(previous)});
    auto step = [&](int32_t value) {
        pressure = int16_t(pressure - kPressureStep);
        points->push_back({pressure, y(value)});
    };
    auto coarse = [&](int32_t i) {
        // The three points between samples are interpolated in whole codes, and the fourth is the
        // sample itself, so rounding never carries over. From 10 to 20, d is 2 and the points are
        // 12, 14, 16 and 20.
        const int32_t v = sample(i), d = (v - previous) / 4;
        for (int k = 1; k <= 3; ++k) step(previous + k * d);
        step(v);
        previous = v;
    };
    // Samples up to s and after e are 12 daPa apart and yield four points each; those between are
    // 3 apart and yield one. With n = 20, a = 5 and b = 10 that makes 1 + 20 + 5 + 40 = 66 points.
    // Without a everything is coarse, and without b the fine stretch runs to n.
    const int32_t s = a >= 0 ? a : n, e = a >= 0 ? (b >= 0 ? b : n) : n;
    for (int32_t i = 1; i <= s; ++i) coarse(i);
    for (int32_t i = s + 1; i <= e; ++i) {
        // previous must follow the fine samples as well, or the first coarse step after them would
        // interpolate from an old value.
        previous = sample(i);
        step(previous);
    }
    for (int32_t i = e + 1; i <= n; ++i) coarse(i);
    return true;
}

// Writes the two bytes in the machine's own order, so the set holds binary data, zero bytes
// included, and has to be handled by size.
void PutInt16(std::string& out, int16_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// A tympanometer record made a processed record set of the linked area.
uint8_t TympCheckAndProcess(AudioMenuData& m, const std::string& r) {
    const int32_t accumulator = RelatedTympArea_WithAccumulator(m.linkedTympArea);
    if (accumulator == 0) return kNoAreaToReceive;
    const int16_t side = Side(r);
    if (side == 0) {
        SerialDeviceError_Add(kBadSide);
        return eNothingStored;
    }
    std::vector<std::pair<int16_t, int16_t>> points;
    // Decoding finishes before the area is touched, so a record with bad counts changes nothing
    // there.
    if (!TympPoints(r, &points)) {
        SerialDeviceError_Add(kBadPointCount);
        return eNothingStored;
    }
    // The set grows with the record: no fixed block to overflow.
    std::string set = "<Summary>" + r + "</Summary><LineInfo>";
    // The point count leads the line info and has to agree with the number of pressure and
    // compliance pairs in Graph_XY.
    PutInt16(set, int16_t(std::min<size_t>(points.size(), INT16_MAX)));
    PutInt16(set, 0);
    PutInt16(set, 0);
    set += "</LineInfo><Graph_XY>";
    for (const auto& [x, v] : points) {
        PutInt16(set, x);
        PutInt16(set, v);
    }
    set += "</Graph_XY>";
    const std::string name = CreateProcessedRecordSetName_1("GSI38_GSI39", "Tympanogram_Screening", side == 1 ? 'R' : 'L');
    if (!WritableOrNoted(TympanogramTable())) return eNothingStored;
    {
        TympAreaLock acc(accumulator);
        AccumulateTympRecordSet(*acc, {reinterpret_cast<const uint8_t*>(r.data()), r.size()}, true);
        acc->accumRecordType = 1;
        acc->accumLength = 0;
        LoadRecordTypeInfoIfNeeded(*acc);
        if (!AddProcessedTympRecordSet(*acc, name, {reinterpret_cast<const uint8_t*>(set.data()), set.size()}))
            return eNothingStored;
        // If the upload fails, the set just added is removed again by name, so the area doesn't
        // keep a set that was reported as not stored.
        if (!Upload_CompleteRecordTypeInfo_TympArea(*acc)) {
            RemoveProcessedTympRecordSet(*acc, name);
            return eNothingStored;
        }
    }
    // Runs after the area lock's scope has ended and finds the set by its name; 0 stands for no
    // linked audiogram.
    GSI_38_39_Update_AssociatedTympRecordFields(accumulator, name,
                                                m.linkedAudiogramCount >= 1 ? m.linkedAudiogramAreas[0] : 0);
    // A missing display doesn't undo the storing: the user gets a message and the result is still
    // eTympRecordSetStored.
    if (!Update_RelatedTympAreaGraphs(accumulator, name))
        SerialDeviceError_Add(("[-" + name + "-] was received (select a display).").c_str());
    return eTympRecordSetStored;
}

}  // namespace gsi_38

uint8_t GSI_38_39_Audiometer_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_38;
    const std::string r = CopyRecord(m, n);
    // The size test must stay first, since the next two conditions read characters 0 and 1.
    if (r.size() < 2 || r[0] != char(kGsiStart) || r[1] != 'y' || !EndsAt(r, kAudiometerLength)) {
        ReportIncomplete(r.size() > 1 && r[1] == 'y'
                             ? "Received incomplete GSI 38 audiometry rec. Chars expected/received: 60/"
                             : "Received incomplete GSI 38 audiometry rec. Chars received: ",
                         n);
        return eNothingStored;
    }
    return AudiometerPureTone(m, r);
}

uint8_t GSI_38_39_Tympanometer_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_38;
    const std::string r = CopyRecord(m, n);
    const char type = r.size() > 1 ? r[1] : 0;
    // Each type is tied to its own length. TympPoints later chooses its layout from the type
    // character alone and relies on this pairing.
    const bool complete = !r.empty() && r[0] == char(kGsiStart) &&
                          ((type == 'z' && EndsAt(r, kGsi39TympLength)) || (type == 'x' && EndsAt(r, kGsi38TympLength)));
    if (!complete) {
        ReportIncomplete(type == 'x'   ? "Received incomplete GSI 38/39 tympanometry rec. Chars expected/received: 420/"
                         : type == 'z' ? "Received incomplete GSI 39 tympanometry rec. Chars expected/received: 1838/"
                                       : "Received incomplete GSI 38/39 tympanometry rec. Chars received: ",
                         n);
        return eNothingStored;
    }
    return TympCheckAndProcess(m, r);
}

}  // namespace tonemap
