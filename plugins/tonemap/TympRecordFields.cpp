// The tympanogram record's auto-entry fields (see TympRecordFields.h).
#include "plugins/tonemap/TympRecordFields.h"

#include <algorithm>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/HostFields.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/Reflexes.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace tymp_fields {

// Turns stored device summaries into field values of the tympanogram record. A full refresh takes
// the set names from the accumulator, empties the auto-entry fields, then runs the reader that
// matches each name's prefix. Both readers copy the summary inside a short lock on the accumulator
// and pick values out by character offset, some of them counted from the markers L1 and L2. Reflex
// levels and absent flags go through one function, shared with two plug-in commands, that tries an
// audiogram area before writing to the record directly. The reset and both readers leave a locked
// record alone.
constexpr int32_t kSummaryOffsetGsi33 = 4, kSummaryOffsetTympStar = 212;
// Stands in as the level of a screened reflex, because the screening branch reads only a result
// mark and no dB value.
constexpr int16_t kScreenedReflexLevel = 300;
// Marks a compliance or pressure the device reported as not measured; the reset uses kEmptyLevel
// for fields with no entry.
constexpr int32_t kNone = -500;
constexpr int16_t kTypeDiagnostic = 0, kTypeScreening = 1, kTypeReflexThreshold = 2, kTypeReflexDecay = 6;

// The summary's characters at [at, at + n), empty when they do not all
// lie inside it: a short summary is read as missing values, never past.
struct Summary {
    std::string text;
    std::string At(int64_t at, int64_t n) const {
        if (at < 0 || n < 0 || size_t(at + n) > text.size()) return {};
        return text.substr(size_t(at), size_t(n));
    }
    // Returns 0 outside the text, which equals none of the printable marks tested here, so a
    // missing character takes the "other" branch of each test.
    char Char(int64_t at) const {
        const std::string c = At(at, 1);
        return c.empty() ? 0 : c[0];
    }
    // A decimal field; false when it is missing or holds no digit.
    bool Number(int64_t at, int64_t n, int32_t* value) const {
        const std::string s = At(at, n);
        // The digit test separates a measured zero from no measurement: "000" gives 0, while "---"
        // or blanks return false and leave the caller's value untouched.
        if (s.empty() || s.find_first_of("0123456789") == std::string::npos) return false;
        *value = ConvertStringToLong_2(s.data(), int32_t(s.size()));
        return true;
    }
};

// Fits one value to whatever type the field was declared with. Integer and long fields drop the
// fraction, so 1.25 is stored as 1; other types are left unchanged.
void SetNumber(int16_t table, int16_t field, double value) {
    if (field <= 0) return;
    int32_t type = -1;
    int16_t length = 0;
    char indexed = 0;
    int32_t attributes = 0;
    PA_GetFieldProperties(table, field, &type, &length, &indexed, &attributes);
    switch (type) {
        case eFK_RealField: PA_SetRealField(table, field, value); break;
        case eFK_IntegerField: PA_SetIntegerField(table, field, int16_t(value)); break;
        case eFK_LongintField: PA_SetLongintField(table, field, int32_t(value)); break;
        default: break;
    }
}

// A mark other than R, or none at all, counts as left.
bool Right(const Summary& s, int32_t t) { return s.Char(t + 3) == 'R'; }

void TympanogramFields(const Summary& s, char device, int16_t type) {
    const int16_t table = TympanogramTable();
    // Start of the record inside the summary; the two-character type stands here and the ear three
    // characters on.
    const int32_t t = device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33;
    int32_t x = 0, p = 0;
    if (type == kTypeDiagnostic) {
        if (device == 'T') {
            x = 1;
        } else {
            const size_t l1 = s.text.find("L1");
            // For this device the diagnostic fields move with the L1 marker: found at 29 it gives
            // x = 0, at 35 it gives x = 6. A marker near the start makes x negative, and At then
            // returns empty for offsets below zero.
            x = l1 != std::string::npos && l1 >= 1 ? int32_t(l1) - 29 : 0;
        }
        // Selects which of three result groups, 25 characters apart, supplies compliance, pressure
        // and gradient. A '2' moves p on by 25; without a valid digit no field is written.
        const char group = s.Char(x + t + 18);
        if (group < '1' || group > '3') return;
        p = x + t + 25 * (group - '1');
    } else {
        p = x + t;
    }
    const bool right = Right(s, t);
    // The right ear's fields come first: four per ear from the probe tone on (tone, volume,
    // compliance, pressure) and two per ear from the gradient on (value, text).
    const int16_t s4 = right ? 0 : 4, s2 = right ? 0 : 2;
    const int16_t probe = int16_t(Field(kProbeToneTymp_R_FldNum) + s4);
    int32_t code = 0;
    if (!s.Number(x + t + 4, 2, &code)) code = 0;
    // Codes other than 1 and 2, and an unreadable code, fall back to 226.
    SetNumber(table, probe, code == 1 ? 678 : code == 2 ? 1000 : 226);
    int32_t volume = 0;
    // Thousandths become units, so "001250" is stored as 1.25. An unreadable number leaves the
    // field as it was, unlike the dashes below, which store kNone.
    if (s.Number(x + t + 12, 6, &volume)) SetNumber(table, int16_t(probe + 1), volume / 1000.0);
    int32_t compliance = 0;
    const std::string c = s.At(p + 36, 6);
    if (c == "------") SetNumber(table, int16_t(probe + 2), kNone);
    else if (s.Number(p + 36, 6, &compliance)) SetNumber(table, int16_t(probe + 2), compliance / 1000.0);
    int32_t pressure = 0;
    if (s.At(p + 42, 4) == "----") {
        SetNumber(table, int16_t(probe + 3), kNone);
    } else if (s.Number(p + 42, 4, &pressure)) {
        // The correction bytes are compared as raw values 0..3, as the
        // instrument's layout has them; printable digits make no change.
        const uint8_t by = uint8_t(s.Char(p + 35)), sign = uint8_t(s.Char(p + 46));
        const int32_t correction = by == 0 ? 1 : by == 1 || by == 2 ? 5 : by == 3 ? 25 : 0;
        // With a pressure of 100 and a correction byte of 1, a zero sign byte gives 95 and a
        // nonzero one gives 105.
        SetNumber(table, int16_t(probe + 3), sign == 0 ? pressure - correction : pressure + correction);
    }
    const int16_t gradient = int16_t(Field(kGradient_R_FldNum) + s2);
    int32_t g = 0;
    if (s.At(p + 47, 3) == "---") SetNumber(table, gradient, kEmptyLevel);
    else if (s.Number(p + 47, 3, &g)) SetNumber(table, gradient, g);
    const char kind = s.Char(x + t + 11);
    WriteText(table, int16_t(gradient + 1), kind == '1' ? "TW" : kind == '2' ? "R" : "");
    if (type != kTypeScreening) return;
    const char mode = s.Char(t + 50);
    if (mode < '1' || mode > '3') return;
    for (int i = 0; i < 2; ++i) {
        // Mode '3' is one frequency tested both ways, so both passes read the same frequency
        // character; the other modes have one character per pass. The results at t + 54 stay
        // separate in each mode.
        const char freq = s.Char(t + 51 + (i == 1 && mode == '3' ? 0 : i));
        if (freq < '0' || freq > '3') continue;
        const int16_t index = int16_t(freq - '0' + 1);
        // Mode '1' makes both passes ipsilateral, '2' makes both contralateral, and '3' takes
        // ipsilateral first and contralateral second.
        const bool ipsi = mode == '1' || (i == 0 && mode != '2');
        const int16_t group = ipsi ? (right ? 1 : 3) : (right ? 2 : 0);
        const char result = s.Char(t + 54 + i);
        if (result != '2' && result != '3') continue;
        // The index is group * 6 + slot: a right-ear contralateral result with frequency '1' gives
        // 2 * 6 + 2 = 14. Result '2' sets the absent flag, '3' clears it.
        ProcessReflex_dBorAbsentValue(0, int16_t(group * 6 + index), kScreenedReflexLevel, 1);
        ProcessReflex_dBorAbsentValue(0, int16_t(group * 6 + index), result == '2' ? 1 : 0, 0);
    }
}

void ReflexThresholds(const Summary& s, char device, int32_t target) {
    const int32_t t = device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33;
    const char ear = s.Char(t + 3);
    // The TympStar layout has 12 more characters between the marker and the stimulus, so later
    // offsets shift by the same amount.
    const int32_t y = device == 'T' ? 12 : 0;
    for (const char* marker : {"L1", "L2"}) {
        const size_t found = s.text.find(marker);
        if (found == std::string::npos) continue;
        const int64_t m = int64_t(found);
        const bool ipsi = s.Char(m + 9) == '0';
        int32_t stimulus = -1, k = 0;
        if (!s.Number(m + 23 + y, 2, &stimulus) || stimulus < 0 || stimulus > 7) continue;
        // Stimuli 5 to 7 share slot 5, which keeps the index inside its group of six.
        const int16_t index = int16_t(stimulus <= 4 ? stimulus : 5);
        if (!s.Number(m + 34 + y, 1, &k) || k <= 0) continue;
        // By default the last of the k entries is the threshold and counts as present. It is kept
        // unless the TympStar summary names another entry after the list.
        int32_t result = k - 1, status = 1;
        // Entries are 9 characters long, so the chosen entry and its status follow the k-th one.
        // With k = 3 and y = 12 they stand at m + 77 and m + 79; a dash there keeps the default.
        if (device == 'T' && s.Char(m + 38 + y + 9 * k) != '-') {
            if (!s.Number(m + 38 + y + 9 * k, 2, &result) || !s.Number(m + 40 + y + 9 * k, 2, &status)) continue;
        }
        // The entry number is zero-based and must lie within the k entries; otherwise the level
        // would be read from text beyond the list.
        if (result < 0 || result >= k) continue;
        int32_t level = 0;
        if (!s.Number(m + 36 + y + 9 * result, 3, &level)) continue;
        int16_t absent = 0;
        if (status == 1 || status == 3) absent = 0;
        else if (status == 0 || status == 2) absent = 1;
        else continue;
        int16_t group = -1;
        // An ipsilateral result needs a clear R or L and is skipped without one; a contralateral
        // result goes to group 2 for any mark but L.
        if (ipsi) group = ear == 'R' ? 1 : ear == 'L' ? 3 : -1;
        else group = ear == 'L' ? 0 : 2;
        if (group < 0) continue;
        ProcessReflex_dBorAbsentValue(target, int16_t(group * 6 + index), int16_t(level), 1);
        ProcessReflex_dBorAbsentValue(target, int16_t(group * 6 + index), absent, 0);
    }
}

void ReflexDecay(const Summary& s, char device) {
    const int32_t t = device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33;
    const char ear = s.Char(t + 3);
    for (const char* marker : {"L1", "L2"}) {
        const size_t found = s.text.find(marker);
        if (found == std::string::npos) continue;
        const int64_t m = int64_t(found);
        const bool ipsi = s.Char(m + 9) == '0';
        int32_t stimulus = -1;
        if (!s.Number(m + 23, 2, &stimulus) || stimulus < 1 || stimulus > 7) continue;
        // Decay slots start at 0 and there are five per ear, so stimulus 1 becomes 0 and stimuli 5
        // to 7 share slot 4.
        const int16_t index = int16_t(stimulus <= 4 ? stimulus - 1 : 4);
        const std::string text = s.Char(m + 34) == '1' ? s.At(m + 45, 5) : std::string();
        // A missing text or one containing "NO" writes nothing, so the field keeps what the reset
        // or an earlier set left in it.
        if (text.empty() || text.find("NO") != std::string::npos) continue;
        const int16_t value = text.find("NA", 1) != std::string::npos ? 2 : 1;
        // A contralateral result is filed under the ear opposite the one named in the summary:
        // contralateral with R goes to slots 5 to 9, as does ipsilateral with L.
        const bool left = (!ipsi && ear != 'L') || (ipsi && ear == 'L');
        UpdateReflexDecayRecordValue(int16_t(index + (left ? 5 : 0)), value, ipsi ? 1 : 0, 0);
    }
}

}  // namespace tymp_fields

// The index is zero-based, in groups of six: 0 left contralateral, 1 right ipsilateral, 2 right
// contralateral, 3 left ipsilateral. A levelFlag of 1 makes the value a dB level, 0 makes it the
// absent flag.
void ProcessReflex_dBorAbsentValue(int32_t target, int16_t index, int16_t value, int16_t levelFlag) {
    // An audiogram area enters the value as a click would, showing it; a
    // value it cannot carry goes the direct way, which refuses it aloud.
    AudioAreaLock area(target);
    if (area && area->signature == eAudiogramArea && PA_Locked(AudiogramTable()) == 0) {
        const int32_t package = ConvertReflexSelection(&*area, index, value, levelFlag, nullptr);
        if (package >= 0) {
            Process_DisplayAudioValuePkg(*area, package);
            return;
        }
    }
    UpdateReflexRecordValue(index, value, levelFlag);
}

void Entry_Set_a_ReflexAbsent_Flag(PA_PluginParameters params) {
    const int32_t number = PA_GetLongParameter(params, 2);
    // The command counts reflexes from 1; a number outside 1 to kReflexes is ignored without a
    // message.
    if (number < 1 || number > kReflexes) return;
    ProcessReflex_dBorAbsentValue(PA_GetLongParameter(params, 1), int16_t(number - 1),
                                  int16_t(std::clamp(PA_GetLongParameter(params, 3), -32768, 32767)), 0);
}

void Entry_Set_a_Reflex_dB(PA_PluginParameters params) {
    const int32_t number = PA_GetLongParameter(params, 2);
    if (number < 1 || number > kReflexes) return;
    // Clamping before the narrowing keeps the direction of an oversized value: 40000 becomes 32767
    // instead of wrapping to a negative level.
    ProcessReflex_dBorAbsentValue(PA_GetLongParameter(params, 1), int16_t(number - 1),
                                  int16_t(std::clamp(PA_GetLongParameter(params, 3), -32768, 32767)), 1);
}

void ResetAll_Auto_entry_TympRecFields() {
    const int16_t table = TympanogramTable();
    if (table == 0 || PA_Locked(table) != 0) return;
    struct Run {
        HostName first;
        int16_t count;
        int16_t empty;
    };
    // Each run is a block of consecutive field numbers. The last value is what its numeric fields
    // get; text, date, time, Boolean and BLOB fields are blanked whatever it says.
    const Run runs[] = {{kProbeToneTymp_R_FldNum, kProbeToneRun, kEmptyLevel},
                        {kGradient_R_FldNum, kGradientRun, kEmptyLevel},
                        {kFirstReflex_FldNum, kReflexes, kEmptyLevel},
                        {kFirstReflexDecayContra_FldNum, kDecayStimuli, 0},
                        {kFirstReflexDecayIpsi_FldNum, kDecayStimuli, 0},
                        {kReflexDecay_InfoText_FldNum, 1, 0}};
    for (const Run& run : runs) {
        if (Field(run.first) <= 0) continue;
        for (int16_t i = 0; i < run.count; ++i) {
            const int16_t field = int16_t(Field(run.first) + i);
            int32_t type = -1;
            int16_t length = 0;
            char indexed = 0;
            int32_t attributes = 0;
            // The type is looked up for each field because one run can mix types, such as the
            // gradient's number and text.
            PA_GetFieldProperties(table, field, &type, &length, &indexed, &attributes);
            switch (type) {
                case eFK_AlphaField: PA_SetStringField(table, field, ""); break;
                case eFK_RealField: PA_SetRealField(table, field, run.empty); break;
                case eFK_TextField: PA_SetTextField(table, field, "", 0); break;
                case eFK_DateField: PA_SetDateField(table, field, 0, 0, 0); break;
                case eFK_BooleanField: PA_SetBooleanField(table, field, 0); break;
                case eFK_IntegerField: PA_SetIntegerField(table, field, run.empty); break;
                case eFK_LongintField: PA_SetLongintField(table, field, run.empty); break;
                case eFK_TimeField: PA_SetTimeField(table, field, 0); break;
                case eFK_BlobField: PA_SetBlobField(table, field, nullptr, 0); break;
                default: break;
            }
        }
    }
}

void GSI_33_TympStar_Update_AssociatedTympRecordFields(int32_t accumulator, const std::string& name,
                                                       int32_t reflexTarget) {
    using namespace tymp_fields;
    if (PA_Locked(TympanogramTable()) != 0) return;
    Summary s;
    {
        // The lock lasts only for this block, so the accumulator is released before fields are
        // written and an audiogram area may be locked.
        TympAreaLock acc(accumulator);
        if (!acc || !ExtractProcessedTympRecordSet_SummaryRecordOnly(*acc, name, &s.text)) return;
    }
    // The first character alone decides the layout, and with it the offsets used from here on.
    const char device = s.Char(0) == '|' ? 'T' : '3';
    int32_t type = -1;
    if (!s.Number(device == 'T' ? kSummaryOffsetTympStar : kSummaryOffsetGsi33, 2, &type)) return;
    switch (type) {
        case kTypeScreening:
        case kTypeDiagnostic: TympanogramFields(s, device, int16_t(type)); break;
        case kTypeReflexThreshold: ReflexThresholds(s, device, reflexTarget); break;
        case kTypeReflexDecay: ReflexDecay(s, device); break;
        default: break;
    }
}

void GSI_38_39_Update_AssociatedTympRecordFields(int32_t accumulator, const std::string& name,
                                                 int32_t reflexTarget) {
    using namespace tymp_fields;
    const int16_t table = TympanogramTable();
    if (PA_Locked(table) != 0) return;
    std::string r;
    {
        TympAreaLock acc(accumulator);
        if (!acc || !ExtractProcessedTympRecordSet_SummaryRecordOnly(*acc, name, &r)) return;
    }
    // The summary is the whole device record: one too short for its kind
    // is not read.
    if (r.size() < 2 || r[0] != ':' || (r[1] != 'x' && r[1] != 'z') || r.size() < (r[1] == 'x' ? 420u : 1838u)) return;
    const bool gsi39 = r[1] == 'z';
    auto hex = [&](size_t at, int32_t digits, bool sign) {
        return sign ? ConvertHexToSignedNum(r.data() + at, digits, true)
                    : int32_t(ConvertHexToUnsignedNum(r.data() + at, digits, true));
    };
    const uint32_t side = uint32_t(hex(10, 2, false));
    // Exactly one ear bit must be set: 2 is right, 1 is left, and 0 or 3 writes nothing.
    if (((side & 2) != 0) == ((side & 1) != 0)) return;
    const bool right = (side & 2) != 0;
    const int16_t probe = int16_t(Field(kProbeToneTymp_R_FldNum) + (right ? 0 : 4));
    SetNumber(table, probe, gsi39 ? 1000 : 226);
    // Volume and compliance are counted in 64ths, so hex 0050 (80) becomes 1.25.
    SetNumber(table, int16_t(probe + 1), hex(12, 4, false) / 64.0);
    double c = hex(16, 4, false) / 64.0;
    int32_t p = hex(20, 4, true);
    if (c <= 0 || c > 6) c = kNone;
    if (p < -398) p = kNone;
    // Compliance and pressure describe one peak, so if either is out of range both are stored as
    // kNone.
    const bool none = c == kNone || p == kNone;
    SetNumber(table, int16_t(probe + 2), none ? kNone : c);
    // The pressure is raised by 25 before it is stored: -125 becomes -100. The sentinel is chosen
    // first, so it is not shifted.
    SetNumber(table, int16_t(probe + 3), none ? kNone : p + 25);
    const int16_t gradient = int16_t(Field(kGradient_R_FldNum) + (right ? 0 : 2));
    const int32_t g = hex(24, 4, true);
    SetNumber(table, gradient, g >= 1 && g <= 500 ? g : kEmptyLevel);
    WriteText(table, int16_t(gradient + 1), "TW");
    const size_t countAt = gsi39 ? 1632 : 212, entriesAt = gsi39 ? 1634 : 216;
    // The cap of 4 entries also keeps the reads inside the length checked above.
    const int32_t count = std::min<int32_t>(hex(countAt, 2, false), 4);
    for (int32_t k = 0; k < count; ++k) {
        // One byte holds a whole result: bits 0-1 the level step, 2-3 the outcome (4 present, 8
        // absent), 4-5 the frequency, 6 contralateral. For the right ear, hex 56 is step 2,
        // present, 1000 Hz and contralateral: 90 + 20 + 5 = 115 dB at index 14.
        const uint32_t e = uint32_t(hex(entriesAt + 50 * size_t(k), 2, false));
        const uint32_t result = e & 12, level = e & 3;
        if ((result != 4 && result != 8) || level == 3) continue;
        const int16_t frequency = int16_t((e & 48) >> 4);  // 0 = 500 Hz .. 3 = 4000 Hz
        const bool contra = (e & 64) != 0;
        int16_t dB = int16_t((contra ? 90 : 80) + 10 * int16_t(level));
        if (frequency == 1 || frequency == 2) dB = int16_t(dB + 5);
        const int16_t group = right ? (contra ? 2 : 1) : (contra ? 0 : 3);
        const int16_t index = int16_t(group * 6 + frequency + 1);
        ProcessReflex_dBorAbsentValue(reflexTarget, index, dB, 1);
        ProcessReflex_dBorAbsentValue(reflexTarget, index, result == 8 ? 1 : 0, 0);
    }
}

void UpdateAll_TympRecFields(int32_t area) {
    const int32_t accumulator = RelatedTympArea_WithAccumulator(area);
    if (accumulator == 0) return;
    std::vector<std::string> names;
    {
        // The names are copied out and the lock dropped, because each reader locks the accumulator
        // again for itself.
        TympAreaLock acc(accumulator);
        LoadRecordTypeInfoIfNeeded(*acc);
        names = ProcessedTympRecordSetNames(*acc);
    }
    // The reset must come before the readers, which skip missing values and would otherwise leave
    // old entries standing. Where two sets fill the same field, the later name wins.
    ResetAll_Auto_entry_TympRecFields();
    for (const std::string& name : names)
        if (name.compare(0, 14, "GSI33_TympStar") == 0)
            GSI_33_TympStar_Update_AssociatedTympRecordFields(accumulator, name, 0);
        else if (name.compare(0, 11, "GSI38_GSI39") == 0)
            GSI_38_39_Update_AssociatedTympRecordFields(accumulator, name, 0);
}

}  // namespace tonemap
