// The drawable shape of a picture value: it owns one VImageData and says
// how a painter fits it into its rectangle (display format 1 to 6) and
// copies its pixels (transfer mode; 8 is a transparent background).
#pragma once

#include <cstdint>

#include "ui/graphics/VShape.h"

class VImageData;
class VResourceFile;
class VString;

inline constexpr int16_t kPictureDisplayDefault = 1;
inline constexpr int16_t kPictureTransferCopy = 0;

class VPicture : public VShape {
public:
    // Takes the image (none: an empty picture), sized to it.
    explicit VPicture(VImageData* image = nullptr);
    // A picture of the bytes in the format; none for a format without a
    // data class, the size then empty.
    VPicture(const void* bytes, int32_t size, int32_t format);
    // The 'PICT' resource by name when one is given, else by id.
    VPicture(VResourceFile& file, int16_t id, const VString* name);
    VPicture(const VPicture&) = delete;
    VPicture& operator=(const VPicture&) = delete;
    ~VPicture() override;

    // Deletes the current image and takes the new one.
    void SetImage(VImageData* image);
    VImageData* GetImage() const { return fImage; }

    int16_t GetDisplayFormat() const { return fDisplayFormat; }
    void SetDisplayFormat(int16_t format) { fDisplayFormat = format; }
    int16_t GetTransferMode() const { return fTransferMode; }
    void SetTransferMode(int16_t mode) { fTransferMode = mode; }

private:
    void SizeToImage();

    VImageData* fImage = nullptr;
    int16_t fDisplayFormat = kPictureDisplayDefault;
    int16_t fTransferMode = kPictureTransferCopy;
};
