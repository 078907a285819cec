// Conversions and comparison of the real values. Integer forms truncate
// toward zero; comparison is exact, and an unordered pair answers -1.
#include "toolbox/values/VReal.h"

VValue* VRealInMem::Clone() const { return new VReal(Load()); }

bool VRealInMem::GetBoolean(int32_t) const { return Load() != 0.0; }
int16_t VRealInMem::GetWord(int32_t) const { return static_cast<int16_t>(TruncRealToLong8(Load())); }
int32_t VRealInMem::GetLong(int32_t) const { return static_cast<int32_t>(TruncRealToLong8(Load())); }
int64_t VRealInMem::GetLong8(int32_t) const { return TruncRealToLong8(Load()); }
int32_t VRealInMem::GetHour(int32_t) const { return static_cast<int32_t>(TruncRealToLong8(Load())); }
double VRealInMem::GetReal(int32_t) const { return Load(); }
void VRealInMem::CopyToValue(VValue& target, int32_t) const { target.FromReal(Load(), -1); }
void VRealInMem::GetValue(VValue& target, int32_t) const { target.FromReal(Load(), -1); }

void VRealInMem::FromBoolean(bool v, int32_t) { Set(v ? 1.0 : 0.0); }
void VRealInMem::FromWord(int16_t v, int32_t) { Set(v); }
void VRealInMem::FromLong(int32_t v, int32_t) { Set(v); }
void VRealInMem::FromLong8(int64_t v, int32_t) { Set(static_cast<double>(v)); }
void VRealInMem::FromHour(int32_t v, int32_t) { Set(v); }
void VRealInMem::FromReal(double v, int32_t) { Set(v); }

void VRealInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetReal(-1));
}

void VRealInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetReal(-1));
}

void VRealInMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetReal(-1));
    SetNull(source.IsNull(-1), -1);
}

int32_t VRealInMem::CompareTo(const VValue& other, bool, int32_t) const {
    const double mine = Load();
    const double theirs = other.GetReal(-1);
    if (mine == theirs) return 0;
    return mine > theirs ? 1 : -1;
}
