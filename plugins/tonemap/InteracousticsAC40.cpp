// The Interacoustics AC40 download (see InteracousticsAC40.h).
#include "plugins/tonemap/InteracousticsAC40.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SerialCapture.h"

namespace tonemap {

namespace ac40 {

// Runs a download from the audiometer as a chain of request and reply, then turns the collected
// bytes into audiogram values. IntAcous_AC40_InitiateFullSetRequest asks for the first header of a
// set, and repeated calls of IntAcous_AC40_CheckAndDispatchRecord check the receive buffer,
// collect the awaited reply and ask for the next header, or handle the time-out when no complete
// reply is there. After the last header a pure-tone set is read by AllRecords_PureTone. Progress
// is kept in the AudioMenuData record: set kind, header index, retry flag, send time and the
// growing handle of replies.
constexpr const char* kPureToneHeaders[] = {"GTF100", "GTF105", "GTF200", "GTF205", "GTLB00", "GTLB05", "GTLP00",
                                            "GTLP01", "GTLP05", "GTRB00", "GTRB05", "GTRP00", "GTRP01", "GTRP05"};
constexpr const char* kSpeechHeaders[] = {"GSF100", "GSF200", "GSFF00", "GSLB00", "GSLP00",
                                          "GSLP01", "GSLR00", "GSRB00", "GSRP00", "GSRP01"};
constexpr size_t kHeaderLength = 6, kMaxHeader = 9;
// Room for the 12 standard frequencies and the 8 special ones not already among them, 8000 being
// in both lists. A new frequency in either table needs a larger value here.
constexpr size_t kGroupSlots = 20;
constexpr int32_t kSpecFrequencies_IntAcous_AC40[] = {8000, 9000, 10000, 11200, 12500, 14000, 16000, 18000, 20000};
constexpr int32_t kStandardFrequencies[kSlots] = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000};

// The order of the list is the order of asking, and requestedHeaderIndex is a position in it. The
// empty list for any other kind is how callers recognise that no download is under way.
std::vector<std::string> Headers(uint8_t kind) {
    if (kind == ePureToneSet) return {std::begin(kPureToneHeaders), std::end(kPureToneHeaders)};
    if (kind == eSpeechSet) return {std::begin(kSpeechHeaders), std::end(kSpeechHeaders)};
    return {};
}

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from shortening or stretching the
    // time-out.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Send(AudioMenuData& m, const std::string& header) {
    const std::string packet = IntAcous_AC40_RequestRecord(header);
    // Stamped on every send, so the retry gets a full time-out of its own.
    m.requestSentAtMs = NowMs();
    SendPacket_ViaSerialPortCallback({reinterpret_cast<const uint8_t*>(packet.data()), packet.size()});
}

// A new header is asked for with its one retry still to come.
void Request(AudioMenuData& m, const std::string& header) {
    m.requestRetried = 0;
    Send(m, header);
}

// No reply yet: once the time-out has passed the header is asked again,
// and after a second silence the download is given up.
void CheckTimeOut(AudioMenuData& m) {
    const std::vector<std::string> list = Headers(m.requestedSetKind);
    if (list.empty() || m.requestedHeaderIndex < 0 || size_t(m.requestedHeaderIndex) >= list.size()) return;
    // A negative time-out counts as 0, which makes the request overdue at the next check.
    if (NowMs() - m.requestSentAtMs < int64_t(std::max<int32_t>(m.requestTimeOutMs, 0))) return;
    const std::string& header = list[size_t(m.requestedHeaderIndex)];
    if (m.requestRetried == 0) {
        m.requestRetried = 1;
        Send(m, header);
        return;
    }
    SerialDeviceError_Add(("The Interacoustics AC40 did not answer the request for \"" + header +
                           "\": the download was stopped.")
                              .c_str());
    Clear_RequestedRecordTypeInfo_AudioMenu(m);
}

// The collected replies as bytes.
std::string CollectedSet(const AudioMenuData& m) {
    if (m.requestedSet == 0 || m.requestedSetSize <= 0) return {};
    const char* at = PA_LockHandle(m.requestedSet);
    std::string bytes = at ? std::string(at, size_t(m.requestedSetSize)) : std::string();
    PA_UnlockHandle(m.requestedSet);
    return bytes;
}

// Appends one reply to the set. With 40 bytes held and a span of 25, the handle grows to 65 and
// the copy starts at offset 40. The stored size is raised only after the copy, so after a failure
// it still describes just the bytes written earlier.
bool Collect(AudioMenuData& m, const std::string& span) {
    const int32_t size = m.requestedSetSize + int32_t(span.size());
    if (m.requestedSet == 0) {
        m.requestedSet = PA_NewHandle(size);
        m.requestedSetSize = 0;
        if (m.requestedSet == 0) return false;
    } else if (!PA_SetHandleSize(m.requestedSet, size)) {
        return false;
    }
    char* at = PA_LockHandle(m.requestedSet);
    if (at == nullptr) return false;
    std::memcpy(at + m.requestedSetSize, span.data(), span.size());
    PA_UnlockHandle(m.requestedSet);
    m.requestedSetSize = size;
    return true;
}

// One data group's values by frequency slot.
struct Group {
    std::array<int32_t, kGroupSlots> frequency{}, threshold{}, uncomfortable{}, masking{};
    Group() {
        std::copy(std::begin(kStandardFrequencies), std::end(kStandardFrequencies), frequency.begin());
        size_t k = kSlots;
        // Adds the special frequencies behind the standard ones and skips those already present,
        // so each frequency has exactly one slot: 8000 keeps its standard slot and 9000 takes slot
        // 12.
        for (const int32_t f : kSpecFrequencies_IntAcous_AC40)
            if (std::find(frequency.begin(), frequency.begin() + std::ptrdiff_t(k), f) ==
                frequency.begin() + std::ptrdiff_t(k))
                frequency[k++] = f;
        threshold.fill(kEmptyLevel);
        uncomfortable.fill(kEmptyLevel);
        masking.fill(kEmptyLevel);
    }
    int Slot(int32_t f) const {
        const auto it = std::find(frequency.begin(), frequency.end(), f);
        return it == frequency.end() ? -1 : int(it - frequency.begin());
    }
};

// The members of the reply of the header in the set, as texts.
std::vector<std::string> Members(const std::string& set, const std::string& header) {
    // The SOH in front of the name keeps the search from matching the same letters inside a
    // reply's data.
    const std::string mark = std::string(1, char(kSOH)) + header;
    const size_t at = set.find(mark);
    if (at == std::string::npos) return {};
    const size_t end = set.find(char(kEOT), at);
    const std::string body = set.substr(at + mark.size(), end == std::string::npos ? std::string::npos
                                                                                   : end - at - mark.size());
    std::vector<std::string> members;
    size_t from = body.find(char(kUS));
    while (from != std::string::npos) {
        // A member counts only when a separator stands on both sides, so text before the first US
        // or after the last one is dropped.
        const size_t next = body.find(char(kUS), from + 1);
        if (next == std::string::npos) break;
        members.push_back(body.substr(from + 1, next - from - 1));
        from = next;
    }
    // Members are read as frequency and value pairs, so an odd last one is cut: 1000, 40, 2000
    // keeps only 1000 and 40.
    members.resize(members.size() & ~size_t(1));
    return members;
}

// Merges up to three replies into one group by changing the header's last character: for GTLP00 it
// reads GTLP00 for thresholds, GTLP01 for uncomfortable levels and GTLP05 for masking. The result
// is false when none of them held a known frequency.
bool InterpretHLGrp(const std::string& set, std::string header, Group* g) {
    if (header.size() != kHeaderLength) return false;
    bool any = false;
    // The order matters: a threshold clears the masking of its slot, so the masking reply has to
    // be read after it.
    for (const char reading : {'0', '1', '5'}) {
        header.back() = reading;
        const std::vector<std::string> members = Members(set, header);
        for (size_t i = 0; i + 1 < members.size(); i += 2) {
            const int32_t f = ConvertStringToLong_2(members[i].data(), int32_t(members[i].size()));
            const int32_t v = ConvertStringToLong_2(members[i + 1].data(), int32_t(members[i + 1].size()));
            const int slot = g->Slot(f);
            // A frequency outside the group's table is skipped without affecting the rest of the
            // reply.
            if (slot < 0) continue;
            any = true;
            if (reading == '0') {
                g->threshold[size_t(slot)] = v;
                g->masking[size_t(slot)] = kEmptyLevel;
            } else if (reading == '1') {
                g->uncomfortable[size_t(slot)] = v;
            } else {
                g->masking[size_t(slot)] = v;
            }
        }
    }
    return any;
}

// A free-field type as the icon-select area's choices enter it, when the
// sound-field option asks for it.
int16_t Substituted(const AudioMenuData& m, int32_t icons, int16_t type) {
    // Both flags are passed as 1, so the comfort and tinnitus cases of the substitution can apply
    // to downloaded values.
    if (m.substituteSoundField == 0 || !IsASndFld_PureToneType_1(type, eEitherMasking)) return type;
    return IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons, type, 1, 1);
}

// Writes the collected set into the first linked audiogram and returns 0 when there is none or it
// has no live record. The audiogram is locked only briefly at the start and the end; what the
// loops need, the icon area's id and the special frequencies, is copied out first, so the lock is
// not held during the erase, the updates and the yields.
uint8_t AllRecords_PureTone(AudioMenuData& m) {
    if (m.linkedAudiogramCount < 1) return 0;
    const int32_t id = m.linkedAudiogramAreas[0];
    int16_t special[kSlots] = {};
    int32_t icons = 0;
    {
        AudioAreaLock area(id);
        if (!area) return 0;
        icons = area->iconSelectArea;
        area->lastErasedMaskedField = -1;
        area->lastPTAverageModified = 0;
        area->lastUpdatedField = 0;
        std::copy(std::begin(area->specFrequencies), std::end(area->specFrequencies), special);
    }
    if (m.eraseBeforeLongRecord) Reinit_AllPureToneAssocFields(id);
    const std::string set = CollectedSet(m);
    struct Kind {
        const char* left;
        const char* right;
        int16_t unmasked[2], masked[2], specUnmasked[2], specMasked[2];  // left, right
        bool special;
    };
    // One row for each pair of headers, with types indexed by ear, 0 for left and 1 for right. The
    // -1 entries are never used, because that row has special set to false. The third row has the
    // same types for both ears, so there only the header differs.
    const Kind kinds[] = {{"GTLP00", "GTRP00", {20, 0}, {21, 1}, {34, 14}, {35, 15}, true},
                          {"GTLB00", "GTRB00", {22, 2}, {23, 3}, {-1, -1}, {-1, -1}, false},
                          {"GTF200", "GTF100", {36, 16}, {36, 16}, {37, 18}, {37, 18}, true}};
    constexpr int16_t kUncomfortable[2] = {26, 6};
    for (int ear = 0; ear < 2; ++ear) {
        for (const Kind& k : kinds) {
            Group g;
            if (!InterpretHLGrp(set, ear == 0 ? k.left : k.right, &g)) continue;
            // The first kSlots entries of a group are the standard frequencies, so here the slot
            // number is also the position on the audiogram.
            for (int16_t slot = 0; slot < kSlots; ++slot) {
                if (slot == 0 || slot == 10) Tonemap_Yield();
                const size_t s = size_t(slot);
                if (g.threshold[s] != kEmptyLevel) {
                    // A masking value selects the masked type: a left GTLP00 threshold is entered
                    // as 20 without masking and as 21 with it.
                    const bool masked = g.masking[s] != kEmptyLevel;
                    Downloaded_ItemUpdate_PureTone(m, Substituted(m, icons, masked ? k.masked[ear] : k.unmasked[ear]), slot,
                                                   int16_t(g.threshold[s]), masked ? int16_t(g.masking[s]) : kEmptyLevel,
                                                   0);
                }
                if (g.uncomfortable[s] != kEmptyLevel)
                    Downloaded_ItemUpdate_PureTone(m, kUncomfortable[ear], slot, int16_t(g.uncomfortable[s]),
                                                   kEmptyLevel, 0);
            }
            if (!k.special) continue;
            for (const int32_t f : kSpecFrequencies_IntAcous_AC40) {
                // A special frequency is stored at its position in the audiogram's own list, not
                // at its group slot. If 9000 is fourth in that list it goes to position 3,
                // although the group holds it in slot 12. Frequencies the audiogram does not list
                // are left out.
                const int16_t* at = std::find(special, special + kSlots, f);
                const int slot = g.Slot(f);
                if (at == special + kSlots || slot < 0 || g.threshold[size_t(slot)] == kEmptyLevel) continue;
                const bool masked = g.masking[size_t(slot)] != kEmptyLevel;
                Downloaded_ItemUpdate_PureTone(m, Substituted(m, icons, masked ? k.specMasked[ear] : k.specUnmasked[ear]),
                                               int16_t(at - special), int16_t(g.threshold[size_t(slot)]),
                                               masked ? int16_t(g.masking[size_t(slot)]) : kEmptyLevel, 0);
            }
        }
    }
    // The record is looked up again because the first lock has ended, and the redraw is skipped if
    // the area is no longer live.
    AudioAreaLock area(id);
    if (area) UpdateAudioAreaDrawing(*area);
    return eAudiogramUpdated;
}

// A reply at the start of the buffer: its length up to EOT in e.
bool CheckForCompleteRecord(AudioMenuData& m, size_t* e) {
    ReceivedLock buffer(m);
    std::span<uint8_t> bytes = buffer.Bytes();
    const auto stx = std::find(bytes.begin(), bytes.end(), kSTX);
    // Without an STX no reply can have begun, so the bytes are discarded and the next reply starts
    // in an empty buffer.
    if (stx == bytes.end()) {
        m.receiveCount = 0;
        return false;
    }
    buffer.Drop(size_t(stx - bytes.begin()));
    // Fetched again because Drop has changed what the buffer holds.
    bytes = buffer.Bytes();
    const auto eot = std::find(bytes.begin(), bytes.end(), kEOT);
    size_t end = size_t(eot - bytes.begin());
    // The last STX before the EOT starts the reply.
    size_t start = 0;
    // A later STX means the earlier reply was broken off. In STX a b STX c EOT the start is 3 and
    // the EOT at 5, so after the drop the reply begins at 0 and e is 2.
    for (size_t i = 0; i < end && i < bytes.size(); ++i)
        if (bytes[i] == kSTX) start = i;
    if (eot == bytes.end()) {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == kSTX) start = i;
    }
    buffer.Drop(start);
    // The unfinished reply stays in the buffer, and a later call continues from it.
    if (eot == bytes.end()) return false;
    end -= start;
    *e = end;
    return end > 0;
}

}  // namespace ac40

// For GTLP00 this gives 18 bytes: STX, rt, US, sr, US, SI, SOH, the six header characters, US, US,
// EOT.
std::string IntAcous_AC40_RequestRecord(const std::string& header) {
    std::string p;
    p += char(kSTX);
    p += "rt";
    p += char(kUS);
    p += "sr";
    p += char(kUS);
    p += char(kSI);
    p += char(kSOH);
    p += header;
    p += char(kUS);
    p += char(kUS);
    p += char(kEOT);
    return p;
}

void IntAcous_AC40_InitiateFullSetRequest(AudioMenuData& m, int32_t kind) {
    // Comes first so that nothing of an earlier request is carried over; the fields for the new
    // one are set after it.
    Clear_RequestedRecordTypeInfo_AudioMenu(m);
    m.requestedHeaderIndex = 0;
    m.receiveCount = 0;
    // An unknown kind ends here with the old request cleared and nothing sent.
    if (kind != ePureToneSet && kind != eSpeechSet) return;
    m.requestedSetKind = uint8_t(kind);
    ac40::Request(m, ac40::Headers(m.requestedSetKind).front());
}

// Meant to be called repeatedly: it handles at most one reply per call and returns 0 until the
// reply to the last header completes the set.
uint8_t IntAcous_AC40_CheckAndDispatchRecord(AudioMenuData& m) {
    using namespace ac40;
    size_t e = 0;
    if (!CheckForCompleteRecord(m, &e)) {
        CheckTimeOut(m);
        return 0;
    }
    std::string header, span;
    {
        ReceivedLock buffer(m);
        const std::span<const uint8_t> bytes = buffer.Bytes();
        if (e >= 1 && e < bytes.size() && bytes[0] == kSTX) {
            const auto begin = bytes.begin(), end = bytes.begin() + std::ptrdiff_t(e);
            const auto soh = std::find(begin, end, kSOH);
            if (soh != end && soh != begin) {
                const auto us = std::find(soh + 1, end, kUS);
                if (us != end) {
                    header.assign(soh + 1, us);
                    if (header.size() > kMaxHeader) header.resize(kMaxHeader);
                    // The span runs from SOH through EOT. Members needs both: SOH to find the
                    // reply in the joined set, and EOT to know where it ends.
                    span.assign(soh, end + 1);
                }
            }
        }
    }
    // Header and span are copies, so the buffer can be emptied here. This also discards whatever
    // followed the EOT.
    m.receiveCount = 0;
    const std::vector<std::string> list = Headers(m.requestedSetKind);
    if (header.empty() || list.empty() || m.requestedHeaderIndex < 0 ||
        size_t(m.requestedHeaderIndex) >= list.size())
        return 0;
    const auto listed = std::find(list.begin(), list.end(), header);
    if (listed != list.end()) {
        // Only the reply to the header just asked for moves the download
        // on: a repeated or stray reply would hide a missing group.
        if (header != list[size_t(m.requestedHeaderIndex)]) return 0;
        if (!Collect(m, span)) {
            SerialDeviceError_Add("The instrument's reply could not be kept: not enough memory.");
            Clear_RequestedRecordTypeInfo_AudioMenu(m);
            return 0;
        }
    }
    // A reply whose header is not in the list also reaches this step, with nothing added to the
    // set.
    ++m.requestedHeaderIndex;
    // The pure-tone list has 14 headers, so the reply to index 13 raises the index to 14 and
    // completes the set.
    if (size_t(m.requestedHeaderIndex) >= list.size()) {
        const uint8_t result = m.requestedSetKind == ePureToneSet ? AllRecords_PureTone(m) : uint8_t(eAudiogramUpdated);
        // Has to follow AllRecords_PureTone, which still reads the collected set from the menu
        // record.
        Clear_RequestedRecordTypeInfo_AudioMenu(m);
        return result;
    }
    Request(m, list[size_t(m.requestedHeaderIndex)]);
    return 0;
}

}  // namespace tonemap
