// Conversions and comparison of the 64-bit integer values.
#include "toolbox/values/VLong8.h"

VValue* VLong8InMem::Clone() const { return new VLong8(Load()); }

bool VLong8InMem::GetBoolean(int32_t) const { return Load() != 0; }
int16_t VLong8InMem::GetWord(int32_t) const { return static_cast<int16_t>(Load()); }
int32_t VLong8InMem::GetLong(int32_t) const { return static_cast<int32_t>(Load()); }
int64_t VLong8InMem::GetLong8(int32_t) const { return Load(); }
int32_t VLong8InMem::GetHour(int32_t) const { return static_cast<int32_t>(Load()); }
double VLong8InMem::GetReal(int32_t) const { return static_cast<double>(Load()); }
void VLong8InMem::CopyToValue(VValue& target, int32_t) const { target.FromLong8(Load(), -1); }
void VLong8InMem::GetValue(VValue& target, int32_t) const { target.FromLong8(Load(), -1); }

void VLong8InMem::FromBoolean(bool v, int32_t) { Set(v ? 1 : 0); }
void VLong8InMem::FromWord(int16_t v, int32_t) { Set(v); }
void VLong8InMem::FromLong(int32_t v, int32_t) { Set(v); }
void VLong8InMem::FromLong8(int64_t v, int32_t) { Set(v); }
void VLong8InMem::FromHour(int32_t v, int32_t) { Set(v); }
void VLong8InMem::FromReal(double v, int32_t) { Set(TruncRealToLong8(v)); }

void VLong8InMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetLong8(-1));
}

void VLong8InMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetLong8(-1));
}

void VLong8InMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetLong8(-1));
    SetNull(source.IsNull(-1), -1);
}

int32_t VLong8InMem::CompareTo(const VValue& other, bool, int32_t) const {
    const int64_t mine = Load();
    const int64_t theirs = other.GetLong8(-1);
    return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
}
