// Conversions and comparison of the 16-bit integer values. Wider numbers are
// kept by their low 16 bits.
#include "toolbox/values/VWord.h"

VValue* VWordInMem::Clone() const { return new VWord(Load()); }

bool VWordInMem::GetBoolean(int32_t) const { return Load() != 0; }
int16_t VWordInMem::GetWord(int32_t) const { return Load(); }
int32_t VWordInMem::GetLong(int32_t) const { return Load(); }
int64_t VWordInMem::GetLong8(int32_t) const { return Load(); }
int32_t VWordInMem::GetHour(int32_t) const { return Load(); }
double VWordInMem::GetReal(int32_t) const { return Load(); }
void VWordInMem::CopyToValue(VValue& target, int32_t) const { target.FromWord(Load(), -1); }
void VWordInMem::GetValue(VValue& target, int32_t) const { target.FromWord(Load(), -1); }

void VWordInMem::FromBoolean(bool v, int32_t) { Set(v ? 1 : 0); }
void VWordInMem::FromWord(int16_t v, int32_t) { Set(v); }
void VWordInMem::FromLong(int32_t v, int32_t) { Set(static_cast<int16_t>(v)); }
void VWordInMem::FromLong8(int64_t v, int32_t) { Set(static_cast<int16_t>(v)); }
void VWordInMem::FromHour(int32_t v, int32_t) { Set(static_cast<int16_t>(v)); }
void VWordInMem::FromReal(double v, int32_t) { Set(static_cast<int16_t>(TruncRealToLong8(v))); }

void VWordInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(static_cast<int16_t>(source.GetLong(-1)));
}

void VWordInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (!IsNull(-1)) Store(source.GetWord(-1));
}

void VWordInMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetWord(-1));
    SetNull(source.IsNull(-1), -1);
}

int32_t VWordInMem::CompareTo(const VValue& other, bool, int32_t) const {
    const int32_t mine = Load();
    const int32_t theirs = other.GetLong(-1);
    return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
}
