// Pictures recompressed by a codec: the media layer's PICT of a picture
// replaced by one holding its pixels as a 'jpeg' compressed image, of the
// quality the settings give (spatial quality 0 to 1023). Other codecs are
// not available (600), and there is no settings dialog to show.
#pragma once

#include <cstdint>

class VImageData;
class VPicture;

inline constexpr uint32_t kCodecJpeg = 0x6A706567;  // 'jpeg'
inline constexpr int32_t kMostSpatialQuality = 1023;

#pragma pack(push, 2)
struct CompressionSettings {
    uint32_t codecType = kCodecJpeg;
    uint32_t codec = 0;
    int16_t depth = 0;
    uint32_t spatialQuality = 512;
};
#pragma pack(pop)
static_assert(sizeof(CompressionSettings) == 14, "the spatial settings' layout");

// Headless, the dialog is never shown: false, the settings untouched.
bool RequestCompressionSettings(CompressionSettings* settings);
// Both must be media PICTs (format 105); 0 or an error word.
int32_t CompressImage(VImageData* source, VImageData* destination, const CompressionSettings& settings);
// Each picture's image copied into a media PICT where it is another
// format (one copy when both share an image), compressed, and on success
// the destination's image replaced by its compressed copy.
int32_t CompressPicture(VPicture* source, VPicture* destination, const CompressionSettings& settings);
