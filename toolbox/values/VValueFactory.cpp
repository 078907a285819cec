// The factories that choose a value class for a kind, and the stream's
// reading of a value through them. They sit with the classes they make; the
// value base and the stream only declare them.
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/ImageDataHook.h"
#include "toolbox/values/VBigLong.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

VValue* VValue::NewValueOfKind(int32_t kind) {
    switch (kind) {
        case kValueKindString: return VString::NewStringOfClass(kStrClassUniInMem);
        case kValueKindDate: return new VDate;
        case kValueKindBoolean: return new VBoolean(false);
        case kValueKindWord: return new VWord(0);
        case kValueKindLong: return new VLong(0);
        case kValueKindBigLong: return new VBigLong(16, 0);
        case kValueKindReal: return new VReal(0.0);
        case kValueKindHour: return new VHour(-1);
        // The classes of these kinds come with the language-array values;
        // until then there is nothing to create.
        case kValueKindArrayBoolean:
        case kValueKindArrayWord:
        case kValueKindArrayLong:
        case kValueKindArrayReal:
        case kValueKindArrayHour:
        case kValueKindArrayDate:
        case kValueKindArrayString: return nullptr;
        default: return new VEmpty;
    }
}

VValue* VValue::NewValueForStream(int32_t kind, int32_t subKind) {
    switch (kind) {
        case kValueKindEmpty: return new VEmpty;
        case kValueKindString: return VString::NewStringOfClass(subKind);
        case kValueKindPicture: return NewImageDataOfKind(subKind);
        case kValueKindDate: return new VDate;
        case kValueKindBoolean: return new VBoolean(false);
        case kValueKindWord: return new VWord(0);
        case kValueKindLong: return new VLong(0);
        case kValueKindReal: return new VReal(0.0);
        case kValueKindHour: return new VHour(-1);
        case kValueKindLong8: return new VLong8(0);
        default: return nullptr;
    }
}

VValue* VStream::GetValue() {
    if (fError > 0) return nullptr;
    int32_t kind = GetLong();
    if (fError > 0) return nullptr;
    int32_t subKind = 0;
    if (kind == kValueKindString || kind == kValueKindPicture) {
        subKind = GetLong();
        if (fError > 0) return nullptr;
    }
    VValue* value = VValue::NewValueForStream(kind, subKind);
    if (value) value->LoadFromStream(*this, 0);
    return value;
}

int16_t VStream::ReadValue(VValue** value) {
    if (fError > 0) return fError;
    *value = GetValue();
    return fError;
}
