// Conversions and comparison of the boolean values.
#include "toolbox/values/VBoolean.h"

// Turns a stored byte into each getter's type and incoming values into 0 or 1. The boolean and
// real getters reduce the byte to a truth value, while the integer getters hand it out as stored.
// Methods that take a source value also carry over its null flag.
VValue* VBoolInMem::Clone() const { return new VBoolean(Load() != 0); }

bool VBoolInMem::GetBoolean(int32_t) const { return Load() != 0; }
int16_t VBoolInMem::GetWord(int32_t) const { return Load(); }
int32_t VBoolInMem::GetLong(int32_t) const { return Load(); }
int64_t VBoolInMem::GetLong8(int32_t) const { return Load(); }
int32_t VBoolInMem::GetHour(int32_t) const { return Load(); }
double VBoolInMem::GetReal(int32_t) const { return Load() != 0 ? 1.0 : 0.0; }
void VBoolInMem::CopyToValue(VValue& target, int32_t) const { target.FromLong(Load(), -1); }
void VBoolInMem::GetValue(VValue& target, int32_t) const { target.FromBoolean(Load() != 0, -1); }

void VBoolInMem::FromBoolean(bool v, int32_t) { Set(v ? 1 : 0); }
// Testing against zero instead of narrowing keeps 256 true, although its low byte is 0.
void VBoolInMem::FromWord(int16_t v, int32_t) { Set(v != 0); }
void VBoolInMem::FromLong(int32_t v, int32_t) { Set(v != 0); }
void VBoolInMem::FromLong8(int64_t v, int32_t) { Set(v != 0); }
void VBoolInMem::FromHour(int32_t v, int32_t) { Set(v != 0); }
// NaN is not 0.0 and so gives true.
void VBoolInMem::FromReal(double v, int32_t) { Set(v != 0.0); }

void VBoolInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    // GetLong decides here, so a real value of 0.5 truncates to 0 and gives false, where FromReal
    // gives true.
    if (!IsNull(-1)) Store(source.GetLong(-1) != 0);
}

// Unlike the other kinds, the boolean is stored even from a null source.
void VBoolInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    Store(source.GetBoolean(-1) ? 1 : 0);
}

void VBoolInMem::FromValueOrNull(const VValue& source, int32_t) {
    Store(source.GetBoolean(-1) ? 1 : 0);
    SetNull(source.IsNull(-1), -1);
}

int32_t VBoolInMem::CompareTo(const VValue& other, bool, int32_t) const {
    // Reducing both sides to truth values makes a stored 2 equal to 1; false sorts before true.
    const bool mine = Load() != 0;
    if (mine == other.GetBoolean(-1)) return 0;
    return mine ? 1 : -1;
}
