// The GSI 33 and GSI TympStar: a test comes as a series of records (a
// first record with the test's summary, continuation records with curve
// points, an end record), each answered by the plug-in; a finished series
// becomes a processed record set of the linked tympanogram area, stored in
// the "Tympanogram" record with its auto-entry fields.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/tonemap/TympGraph.h"
#include "plugins/tonemap/TympRecordFields.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace gsi_33 {

// Turns the serial records of one test into a stored record set.
// GSI_33_TympStar_CheckAndDispatchRecord takes complete records off the receive buffer, checks
// each and answers the device, while Take keeps the good ones in the accumulator of the linked
// area. A record of kind 1 is a whole test; kind 8 opens a series that kind 2 continues and kind 3
// ends. Completion leads to StoreSeries, which has BuildSet rewrite the series, saves the set and
// then refreshes the record's fields and the graphs.
constexpr const char* kMissingCR = "GSI audiometric/tympanogram record missing carriage return.";
constexpr const char* kBadChecksum = "GSI audiometric/tympanogram record checksum incorrect.";
constexpr const char* kBadPoints = "GSI tympanogram record holds more points than it carries.";
constexpr const char* kUnknownKind = "An unknown GSI 33/TympStar record kind was received.";
constexpr const char* kNoSummary = "A GSI 33/TympStar test ended without its first record.";
// Where the two-digit test type starts in a first record; the character 3 places further on goes
// into the set's name.
constexpr int32_t kSummaryOffsetGsi33 = 4, kSummaryOffsetTympStar = 212;
constexpr int32_t kLastType = 11;
// Three counts of 3 digits fill places 5 to 13, so the points begin at 14; a point is two numbers
// of 4 hex digits.
constexpr size_t kCountsAt = 5, kPointsAt = 14, kPointBytes = 8;
// The index is the test type as the device sends it.
constexpr const char* kTypeNames[kLastType + 1] = {"Tympanogram_Diagnostic",
                                                    "Tympanogram_Screening",
                                                    "Reflex_Threshold",
                                                    "",
                                                    "Eustacion_Tube_Function_Intact",
                                                    "Eustacion_Tube_Function_Perforated",
                                                    "Acoustic_Reflex_Decay",
                                                    "Acoustic_Reflex_Latency_Test",
                                                    "Acoustic_Reflex_Sensitization",
                                                    "Multiple_Frequency1",
                                                    "Multiple_Frequency2",
                                                    "Multiple_Frequency3"};

enum Answer { eRefuse, eAcknowledge, eStored };

void Send(char device, bool acknowledge) {
    const char* packet = device == '3' ? (acknowledge ? ":22\r\n" : ":23\r\n") : (acknowledge ? "|1200\r\n" : "|1210\r\n");
    SendPacket_ViaSerialPortCallback({reinterpret_cast<const uint8_t*>(packet), std::strlen(packet)});
    Tonemap_Yield();
}

// The flag is only ever cleared, so one flag can gather several calls; the caller sets it to true
// first. The number returned for non-digits means nothing without it.
int32_t Decimal(const std::string& r, size_t at, size_t n, bool* ok) {
    if (at + n > r.size()) {
        *ok = false;
        return 0;
    }
    for (size_t i = at; i < at + n; ++i) *ok = *ok && r[i] >= '0' && r[i] <= '9';
    return ConvertStringToLong_2(r.data() + at, int32_t(n));
}

// The record's three point counts, when its points lie inside it (before
// its checksum and line end).
bool PointCounts(const std::string& r, int32_t counts[3]) {
    bool ok = true;
    for (size_t i = 0; i < 3; ++i) counts[i] = Decimal(r, kCountsAt + 3 * i, 3, &ok);
    const size_t points = size_t(counts[0]) + size_t(counts[1]) + size_t(counts[2]);
    // The size is tested before 4 is taken off it, as the unsigned difference would wrap on a
    // shorter record. With counts 2, 0 and 0 the points end at 14 + 16 = 30, so the record needs
    // at least 34 bytes.
    return ok && r.size() >= 4 && kPointsAt + kPointBytes * points <= r.size() - 4;
}

// The bytes go out in the machine's own order, which the later memcpy into the line table uses as
// well.
void PutInt16(std::string& out, int16_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The set made from the series: the first record as its summary, the line
// table, every continuation record's points as they were sent.
std::string BuildSet(const std::string& records, char start) {
    std::string set;
    int32_t lines[3] = {};
    size_t tableAt = std::string::npos;
    size_t at = 0;
    while (at < records.size()) {
        size_t end = records.find('\n', at);
        end = end == std::string::npos ? records.size() : end + 1;
        const std::string r = records.substr(at, end - at);
        at = end;
        if (r.size() < 2 || r[0] != start) continue;
        if (r[1] == '1' || r[1] == '8') {
            if (tableAt != std::string::npos) continue;
            set += "<Summary>" + r + "</Summary><LineInfo>";
            // The table's place is kept as an offset, since the string may move in memory as it
            // grows. Three zeros hold the room until the line totals are known at the end.
            tableAt = set.size();
            for (int i = 0; i < 3; ++i) PutInt16(set, 0);
            set += "</LineInfo><Graph_XY>";
            continue;
        }
        int32_t counts[3];
        // Points sent before a summary are passed over, as are records whose counts do not fit.
        if (tableAt == std::string::npos || !PointCounts(r, counts)) continue;
        const int32_t points = counts[0] + counts[1] + counts[2];
        for (int32_t k = 0; k < points; ++k) {
            const char* p = r.data() + kPointsAt + kPointBytes * size_t(k);
            PutInt16(set, int16_t(ConvertHexToSignedNum(p, 4, true)));
            PutInt16(set, int16_t(ConvertHexToSignedNum(p + 4, 4, true)));
        }
        for (int i = 0; i < 3; ++i) lines[i] += counts[i];
    }
    if (tableAt == std::string::npos) return {};
    for (int i = 0; i < 3; ++i) {
        // These are totals over all records: counts of 30 and then 12 for a line give 42. The
        // clamp keeps a long series from wrapping in 16 bits.
        const int16_t v = int16_t(std::clamp<int32_t>(lines[i], 0, INT16_MAX));
        std::memcpy(set.data() + tableAt + 2 * size_t(i), &v, sizeof v);
    }
    return set + "</Graph_XY>";
}

// The finished series stored as a set of the accumulator and in the
// record; false when it could not be.
bool StoreSeries(AudioMenuData& m, int32_t accumulator, char device, char start) {
    std::string name, records;
    uint8_t type = kNoAccumRecordType;
    {
        TympAreaLock acc(accumulator);
        records = AccumulatedRecords(*acc);
        type = acc->accumRecordType;
        // Emptied before a check can fail, so a refused series does not run into the next one.
        acc->accumLength = 0;
    }
    if (type > kLastType) {
        SerialDeviceError_Add(device == '3' ? "An unsupported GSI 33 record type was detected."
                                            : "An unsupported GSI TympStar record type was detected.");
        return false;
    }
    const size_t t = size_t(device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33);
    const std::string set = BuildSet(records, start);
    // The second test keeps records[t + 3] below in range: the series must be longer than 7 bytes
    // for the GSI 33 and longer than 215 for the TympStar.
    if (set.empty() || records.size() <= t + 3) {
        SerialDeviceError_Add(kNoSummary);
        return false;
    }
    name = CreateProcessedRecordSetName_1("GSI33_TympStar", kTypeNames[type], records[t + 3]);
    // The record's sets are read first, so a new set joins them instead of
    // replacing them all.
    if (!WritableOrNoted(TympanogramTable())) return false;
    {
        TympAreaLock acc(accumulator);
        LoadRecordTypeInfoIfNeeded(*acc);
        if (!AddProcessedTympRecordSet(*acc, name, {reinterpret_cast<const uint8_t*>(set.data()), set.size()}))
            return false;
        if (!Upload_CompleteRecordTypeInfo_TympArea(*acc)) {
            // When the record cannot be written the new set is taken out again, so the area does
            // not keep a set that was not stored.
            RemoveProcessedTympRecordSet(*acc, name);
            return false;
        }
    }
    const int32_t target = m.linkedAudiogramCount >= 1 ? m.linkedAudiogramAreas[0] : 0;
    GSI_33_TympStar_Update_AssociatedTympRecordFields(accumulator, name, target);
    // A false answer is noted only for the two tympanogram tests. The set is stored by now, so the
    // note does not change the result.
    if (!Update_RelatedTympAreaGraphs(accumulator, name) &&
        (name.find("Tympanogram_Diagnostic") != std::string::npos ||
         name.find("Tympanogram_Screening") != std::string::npos))
        SerialDeviceError_Add(("[-" + name + "-] was received (select a display).").c_str());
    return true;
}

// One checked record: kept in the series; the series stored when it is
// complete.
Answer Take(AudioMenuData& m, const std::string& r, char device, char start) {
    const int32_t accumulator = RelatedTympArea_WithAccumulator(m.linkedTympArea);
    if (accumulator == 0) return eRefuse;
    const size_t t = size_t(device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33);
    bool ok = true;
    const uint8_t mark = uint8_t(Decimal(r, 2, 2, &ok));
    const char kind = r[1];
    bool complete = false;
    {
        // The lock ends with this block, before StoreSeries takes its own on the same area.
        TympAreaLock acc(accumulator);
        switch (kind) {
            case '1':
            case '8': {
                bool typeOk = true;
                const int32_t type = Decimal(r, t, 2, &typeOk);
                acc->accumLastMark = mark;
                acc->accumRecordType = typeOk ? uint8_t(std::min(type, 255)) : kNoAccumRecordType;
                if (!AccumulateTympRecordSet(*acc, {reinterpret_cast<const uint8_t*>(r.data()), r.size()}, true))
                    return eRefuse;
                complete = kind == '1';
                break;
            }
            case '2':
            case '3': {
                int32_t counts[3];
                if (kind == '2' && !PointCounts(r, counts)) {
                    SerialDeviceError_Add(kBadPoints);
                    return eRefuse;
                }
                // StoreSeries empties the accumulator, so this also refuses a continuation or end
                // record that comes after its series was stored.
                if (acc->accumLength == 0) {
                    SerialDeviceError_Add(kNoSummary);
                    return eRefuse;
                }
                // A continuation with the mark of the record before it counts as a repeat: it is
                // acknowledged but not kept twice. Marks 01, 02, 02, 03 leave one record for each
                // of 01, 02 and 03.
                if (kind == '2' && mark != acc->accumLastMark) {
                    acc->accumLastMark = mark;
                    if (!AccumulateTympRecordSet(*acc, {reinterpret_cast<const uint8_t*>(r.data()), r.size()}, false))
                        return eRefuse;
                }
                complete = kind == '3';
                break;
            }
            default: SerialDeviceError_Add(kUnknownKind); return eRefuse;
        }
    }
    if (!complete) return eAcknowledge;
    return StoreSeries(m, accumulator, device, start) ? eStored : eRefuse;
}

}  // namespace gsi_33

std::vector<std::string> Gsi33RecordTypeNames() {
    using namespace gsi_33;
    return std::vector<std::string>(std::begin(kTypeNames), std::end(kTypeNames));
}

uint8_t GSI_33_TympStar_CheckAndDispatchRecord(AudioMenuData& m, char device) {
    using namespace gsi_33;
    if (device != '3' && device != 'T') return eNothingStored;
    const uint8_t start = device == '3' ? kGsiStart : kTympStarStart;
    uint8_t result = eNothingStored;
    size_t n = 0;
    while (GSI_CheckForCompleteRecord(m, start, &n) == 1) {
        // The check works on the record while it is still in the buffer, so it has to come before
        // the drop.
        const int16_t check = GSI_VerifyCompleteRecord(m, n);
        std::string record;
        {
            ReceivedLock buffer(m);
            const std::span<uint8_t> bytes = buffer.Bytes();
            const size_t through = std::min(n + 1, bytes.size());
            record.assign(reinterpret_cast<const char*>(bytes.data()), through);
            // Good or bad, the record leaves the buffer, so a bad one cannot hold up the loop. The
            // copy lets the lock end before Take and Send run.
            buffer.Drop(through);
        }
        if (check != 1) {
            if (check == -1) SerialDeviceError_Add(kMissingCR);
            if (check == -2) SerialDeviceError_Add(kBadChecksum);
            Send(device, false);
            result = eNothingStored;
            continue;
        }
        const Answer answer = Take(m, record, device, char(start));
        Send(device, answer != eRefuse);
        // Each pass overwrites the result, so the answer describes the last record handled in this
        // call.
        result = answer == eStored ? uint8_t(eTympRecordSetStored) : uint8_t(eNothingStored);
    }
    return result;
}

}  // namespace tonemap
