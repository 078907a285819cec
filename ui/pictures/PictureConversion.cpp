// The picture conversion and repair in least form (see PictureConversion.h).
#include "ui/pictures/PictureConversion.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/media/MediaLayer.h"

#include "ui/pictures/PictParser.h"
#include "ui/pictures/VImageData.h"

Handle ConvertPictToFormat(Handle picture, uint32_t target, uint32_t subformat) {
    if (target != kTargetConverter) return 0;
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    if (!bytes.data || bytes.size < kPictHeaderSize) return 0;
    Handle copy = 0;
    if (subformat == kFormatPict) {
        if (mac::PtrToHand(bytes.data, &copy, bytes.size) != mac::noErr) return 0;
        return copy;
    }
    // Any other subtype through the media layer's exporter of it: the
    // picture goes big-endian, the file's bytes come back.
    if (!media::HasImageComponent(media::kExporterType, subformat)) return 0;
    std::vector<uint8_t> pict(bytes.data, bytes.data + bytes.size);
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    std::vector<uint8_t> file;
    if (media::ExportPicture(subformat, pict, &file) != media::kMediaNoError || file.empty()) return 0;
    if (mac::PtrToHand(file.data(), &copy, int32_t(file.size())) != mac::noErr) return 0;
    return copy;
}

bool LimitPictComponentSize(Handle picture, bool* ok) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    *ok = bytes.data != nullptr && bytes.size >= kPictHeaderSize;
    return *ok && CapPictComponentSize(picture);
}

