// The time-of-day operations of times: hours, minutes and seconds of the
// stored seconds, the current time, and the XML text form.
#include <ctime>

#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VHour.h"

namespace {

// Characters first..last (1-based) of the text read by a string's own 32-bit
// conversion; characters beyond the text read as nothing.
int32_t ReadPair(const VString& text, int32_t first, int32_t last) {
    VStr<8> field;
    int32_t length = text.GetLength();
    for (int32_t pos = first; pos <= last && pos <= length; ++pos) field.AppendUniChar(text.GetUniCharAt(pos));
    return field.GetLong(-1);
}

}  // namespace

void VHourInMem::SetToNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr && fData != nullptr)
        Store(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    SetNull(false, -1);
}

// Division toward zero, remainders with the sign of the value.
int32_t VHourInMem::GetHours() const { return fData != nullptr ? Load() / 3600 : 0; }
int16_t VHourInMem::GetMinutes() const { return fData != nullptr ? static_cast<int16_t>(Load() / 60 % 60) : 0; }
int16_t VHourInMem::GetSeconds() const { return fData != nullptr ? static_cast<int16_t>(Load() % 60) : 0; }

void VHourInMem::SetHours(int16_t h) {
    if (fData != nullptr) Store(h * 3600 + GetMinutes() * 60 + GetSeconds());
}

void VHourInMem::SetMinutes(int16_t m) {
    if (fData != nullptr) Store(GetHours() * 3600 + m * 60 + GetSeconds());
}

void VHourInMem::SetSeconds(int16_t s) {
    if (fData != nullptr) Store(GetHours() * 3600 + GetMinutes() * 60 + s);
}

void VHourInMem::ToXMLText(VString& out) const {
    VStr<80> time;
    time.FromHourWithFormat(fData != nullptr ? Load() : 0, 1);
    out.FromCString("0000-00-00T", kCharSetAnsi);
    out.AppendString(time);
}

void VHourInMem::FromXMLText(const VString& text, int32_t) {
    SetNull(text.IsNull(-1), -1);
    if (IsNull(-1) || fData == nullptr) return;
    Store(ReadPair(text, 12, 13) * 3600 + ReadPair(text, 15, 16) * 60 + ReadPair(text, 18, 19));
}
