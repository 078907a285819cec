// The picture conversion and repair in least form (see PictureConversion.h).
#include "ui/pictures/PictureConversion.h"

#include <cstring>

#include "ui/pictures/PictParser.h"
#include "ui/pictures/VImageData.h"

Handle ConvertPictToFormat(Handle picture, uint32_t target, uint32_t subformat) {
    if (target != kTargetConverter || subformat != kFormatPict) return 0;
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    if (!bytes.data || bytes.size < kPictHeaderSize) return 0;
    Handle copy = 0;
    if (mac::PtrToHand(bytes.data, &copy, bytes.size) != mac::noErr) return 0;
    return copy;
}

bool LimitPictComponentSize(Handle picture, bool* ok) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    *ok = bytes.data != nullptr && bytes.size >= kPictHeaderSize;
    return *ok && CapPictComponentSize(picture);
}

