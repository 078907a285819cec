// The GSI 38 and GSI 39 records: the audiometer record with one ear's air
// thresholds, and the tympanometer records, which go to a linked
// tympanogram area.
#include <algorithm>
#include <string>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SerialCapture.h"

namespace tonemap {

namespace gsi_38 {

constexpr size_t kAudiometerLength = 60, kGsi38TympLength = 420, kGsi39TympLength = 1838;
constexpr size_t kSide = 10, kFirstLevel = 12;
constexpr int16_t kSlotsRead = 11;
constexpr int16_t kRightAir = 0, kLeftAir = 20;
constexpr uint32_t kRightBit = 2, kLeftBit = 1;
constexpr const char* kBadSide = "GSI 38 audiometry rec has invalid 'side' information.";

struct Level {
    int16_t level = kEmptyLevel;
    int16_t noResponse = 0;
};

// "8000" none; half-decibel steps, no response 250 above.
Level InterpretHL(const std::string& r, size_t at) {
    if (r.compare(at, 4, "8000") == 0) return {};
    const int32_t v = ConvertHexToSignedNum(r.data() + at, 4, true);
    if (v >= -20 && v <= 200) return {int16_t(v / 2), 0};
    if (v >= 230 && v <= 450) return {int16_t((v - 250) / 2), 1};
    return {};
}

// 1 right, 2 left, 0 when not exactly one side is set.
int16_t Side(const std::string& r) {
    const uint32_t side = ConvertHexToUnsignedNum(r.data() + kSide, 2, true);
    const bool right = (side & kRightBit) != 0, left = (side & kLeftBit) != 0;
    return right == left ? int16_t(0) : right ? int16_t(1) : int16_t(2);
}

std::string CopyRecord(AudioMenuData& m, size_t n) {
    ReceivedLock buffer(m);
    const size_t size = std::min(buffer.Bytes().size(), n + 1);
    return std::string(reinterpret_cast<const char*>(buffer.Bytes().data()), size);
}

bool EndsAt(const std::string& r, size_t length) {
    return r.size() >= length && r[length - 2] == '\r' && r[length - 1] == '\n';
}

void ReportIncomplete(const char* message, size_t n) {
    const std::string text = message + std::to_string(n + 1);
    SerialDeviceError_Add(text.c_str());
}

uint8_t AudiometerPureTone(AudioMenuData& m, const std::string& r) {
    if (m.linkedAudiogramCount < 1) return kNoAreaToReceive;
    const int32_t id = m.linkedAudiogramAreas[0];
    {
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
    if (m.eraseBeforeLongRecord) Reinit_GroupedPureToneFields(id, type, 0, kSlotsRead - 1);
    for (int16_t slot = 0; slot < kSlotsRead; ++slot) {
        const Level l = InterpretHL(r, kFirstLevel + 4 * size_t(slot));
        Downloaded_ItemUpdate_PureTone(m, type, slot, l.level, kEmptyLevel, l.noResponse);
    }
    AudioAreaLock area(id);
    if (area) UpdateAudioAreaDrawing(*area);
    return eAudiogramUpdated;
}

}  // namespace gsi_38

uint8_t GSI_38_39_Audiometer_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_38;
    const std::string r = CopyRecord(m, n);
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
    const bool complete = !r.empty() && r[0] == char(kGsiStart) &&
                          ((type == 'z' && EndsAt(r, kGsi39TympLength)) || (type == 'x' && EndsAt(r, kGsi38TympLength)));
    if (!complete) {
        ReportIncomplete(type == 'x'   ? "Received incomplete GSI 38/39 tympanometry rec. Chars expected/received: 420/"
                         : type == 'z' ? "Received incomplete GSI 39 tympanometry rec. Chars expected/received: 1838/"
                                       : "Received incomplete GSI 38/39 tympanometry rec. Chars received: ",
                         n);
        return eNothingStored;
    }
    // The tympanogram area keeps no record in this build, so no area can
    // receive the set: the record stays on the instrument.
    if (AreaRecord(m.linkedTympArea, eTympanogramArea) == 0) return kNoAreaToReceive;
    if (Side(r) == 0) {
        SerialDeviceError_Add(kBadSide);
        return eNothingStored;
    }
    return kNoAreaToReceive;
}

}  // namespace tonemap
