// Conversions and comparison of the times of day. A time has no boolean form:
// FromBoolean leaves both the value and the null flag alone.
#include "toolbox/values/VHour.h"

#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"

namespace {

// What fits the short-string field of an engine call, length byte included.
constexpr int32_t kEngineShortTextChars = 81;

}  // namespace

int32_t TextToTimeByEngine(const VString& text) {
    const auto read = GetEngineDataHooks().textToTime;
    // This 0 is also what midnight looks like, so a caller that must tell them apart asks
    // EngineReadsTimeText first, as VHour::FromValueSameKind does.
    if (!read) return 0;
    uint8_t pascal[kEngineShortTextChars + 1] = {};
    text.ToPString(pascal, kEngineShortTextChars, kCharSetMac);
    return read(pascal);
}

bool EngineReadsTimeText() { return GetEngineDataHooks().textToTime != nullptr; }

VValue* VHourInMem::Clone() const { return new VHour(Load()); }

// Keeps the low 16 bits: times past 9:06:07 (32767 seconds) do not fit, and 10:00:00, 36000, comes
// out as -29536.
int16_t VHourInMem::GetWord(int32_t) const { return static_cast<int16_t>(Load()); }
int32_t VHourInMem::GetLong(int32_t) const { return Load(); }
int64_t VHourInMem::GetLong8(int32_t) const { return Load(); }
int32_t VHourInMem::GetHour(int32_t) const { return Load(); }
double VHourInMem::GetReal(int32_t) const { return Load(); }
// Hands over a plain number of seconds, whereas GetValue goes through FromHour and so passes the
// value on as a time.
void VHourInMem::CopyToValue(VValue& target, int32_t) const { target.FromLong(Load(), -1); }
void VHourInMem::GetValue(VValue& target, int32_t) const { target.FromHour(Load(), -1); }

void VHourInMem::FromWord(int16_t v, int32_t) { Set(v); }
void VHourInMem::FromLong(int32_t v, int32_t) { Set(v); }
void VHourInMem::FromLong8(int64_t v, int32_t) { Set(static_cast<int32_t>(v)); }
void VHourInMem::FromHour(int32_t v, int32_t) { Set(v); }
void VHourInMem::FromReal(double v, int32_t) { Set(static_cast<int32_t>(TruncRealToLong8(v))); }

void VHourInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    // A null source leaves the stored seconds as they were; FromValueOrNull overwrites them in
    // that case too.
    if (!IsNull(-1)) Store(source.GetLong(-1));
}

void VHourInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    // Reads through GetReal and drops the fraction toward zero, so 59.9 becomes 59.
    if (!IsNull(-1)) Store(static_cast<int32_t>(TruncRealToLong8(source.GetReal(-1))));
}

void VHourInMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetHour(-1));
    SetNull(source.IsNull(-1), -1);
}

int32_t VHourInMem::CompareTo(const VValue& other, bool, int32_t) const {
    const int32_t mine = Load();
    const int32_t theirs = other.GetHour(-1);
    // Comparing instead of subtracting avoids overflow when the two times lie far apart.
    return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
}

void VHour::FromValueSameKind(const VValue& source, int32_t index) {
    if (!EngineReadsTimeText()) {
        // The class name is needed: an unqualified call would come back to this override without
        // end.
        VHourInMem::FromValueSameKind(source, index);
        return;
    }
    VText text;
    source.GetText(text, nullptr, -1);
    // The source's null flag is not consulted on this path; its text alone decides the result.
    FromLong(TextToTimeByEngine(text), index);
}
