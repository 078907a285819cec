// Conversions and comparison of the 32-bit integer values.
#include "toolbox/values/VLong.h"

VValue* VLongInMem::Clone() const { return new VLong(Load()); }

bool VLongInMem::GetBoolean(int32_t) const { return Load() != 0; }
int16_t VLongInMem::GetWord(int32_t) const { return static_cast<int16_t>(Load()); }
int32_t VLongInMem::GetLong(int32_t) const { return Load(); }
int64_t VLongInMem::GetLong8(int32_t) const { return Load(); }
int32_t VLongInMem::GetHour(int32_t) const { return Load(); }
double VLongInMem::GetReal(int32_t) const { return Load(); }
void VLongInMem::CopyToValue(VValue& target, int32_t) const { target.FromLong(Load(), -1); }
void VLongInMem::GetValue(VValue& target, int32_t) const { target.FromLong(Load(), -1); }

void VLongInMem::FromBoolean(bool v, int32_t) { Set(v ? 1 : 0); }
void VLongInMem::FromWord(int16_t v, int32_t) { Set(v); }
void VLongInMem::FromLong(int32_t v, int32_t) { Set(v); }
void VLongInMem::FromLong8(int64_t v, int32_t) { Set(static_cast<int32_t>(v)); }
void VLongInMem::FromHour(int32_t v, int32_t) { Set(v); }
void VLongInMem::FromReal(double v, int32_t) { Set(static_cast<int32_t>(TruncRealToLong8(v))); }

void VLongInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetLong(-1));
}

void VLongInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetLong(-1));
}

void VLongInMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetLong(-1));
    SetNull(source.IsNull(-1), -1);
}

int32_t VLongInMem::CompareTo(const VValue& other, bool, int32_t) const {
    const int32_t mine = Load();
    const int32_t theirs = other.GetLong(-1);
    return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
}
