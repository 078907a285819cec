// The defaults of the value base, the empty value and the kind mappings. The
// factories that choose a class for a kind are in toolbox/values, with the
// classes they choose from.
#include "toolbox/strings/VValue.h"

#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VString.h"

bool VValue::IsArray() const { return false; }
bool VValue::IsNumeric() const { return false; }
void VValue::SetDirty(bool) {}
bool VValue::IsSpecialKind() const { return false; }

void VValue::SetNull(bool null, int32_t) {
    fNull = null;
    SetDirty(true);
}

bool VValue::IsNull(int32_t) const { return fNull; }
void VValue::Clear() {}

bool VValue::GetBoolean(int32_t) const { return false; }
int16_t VValue::GetWord(int32_t) const { return 0; }
int32_t VValue::GetLong(int32_t) const { return 0; }
int64_t VValue::GetLong8(int32_t) const { return 0; }
int32_t VValue::GetHour(int32_t) const { return 0; }
double VValue::GetReal(int32_t) const { return 0.0; }
void VValue::CopyToValue(VValue& target, int32_t) const { target.FromValueOrNull(*this, -1); }
VDateRecord VValue::GetDate(int32_t) const { return VDateRecord{}; }
void VValue::GetText(VString& out, const VValue*, int32_t) const { out.Clear(); }
void VValue::GetValue(VValue& target, int32_t) const { target.Clear(); }

void VValue::FromBoolean(bool, int32_t) {}
void VValue::FromWord(int16_t, int32_t) {}
void VValue::FromLong(int32_t, int32_t) {}
void VValue::FromLong8(int64_t, int32_t) {}
void VValue::FromHour(int32_t, int32_t) {}
void VValue::FromReal(double, int32_t) {}
void VValue::FromValue(const VValue&, int32_t) {}
void VValue::FromDate(const VDateRecord*, int32_t) {}
void VValue::FromValueSameKind(const VValue&, int32_t) {}
void VValue::FromValueOrNull(const VValue&, int32_t) {}

const void* VValue::FromBytes(const void* p, int32_t) { return p; }
void* VValue::ToBytes(void* p, int32_t) const { return p; }
int32_t VValue::GetFlatSize() const { return 0; }

void VValue::PutKindForTag(VStream& stream, int32_t tag) const {
    if (tag == kTagVVAL) stream.PutLong(GetValueKind());
}

int32_t VValue::GetElementKindOf(int32_t kind) {
    return kind >= kValueKindArrayBoolean && kind <= kValueKindArrayPicture ? kind - 99 : 0;
}

int32_t VValue::GetArrayKindOf(int32_t kind) {
    return kind >= kValueKindBoolean && kind <= kValueKindPicture ? kind + 99 : 0;
}

VValue* VEmpty::Clone() const { return new VEmpty; }

int32_t VEmpty::LoadFromStream(VStream& stream, int32_t) { return stream.GetError(); }

int32_t VEmpty::SaveToStream(VStream& stream, int32_t tag) {
    PutKindForTag(stream, tag);
    return stream.GetError();
}
