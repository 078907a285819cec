// Picture compression (see PictureCompression.h).
#include "ui/pictures/PictureCompression.h"

#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/HandleLock.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

// Recompresses a picture as JPEG inside a QuickTime-format PICT. CompressPicture first makes sure
// both pictures have an image in that format, using temporary copies where they don't, then hands
// the two images to CompressImage. That decodes the source to pixels, encodes them again at the
// wanted quality and attaches the result to the destination. The destination is changed only after
// decoding and encoding have succeeded.
bool RequestCompressionSettings(CompressionSettings*) { return false; }

int32_t CompressImage(VImageData* source, VImageData* destination, const CompressionSettings& settings) {
    if (!source || !destination || source->GetFormat() != kImageFormatQuickTime ||
        destination->GetFormat() != kImageFormatQuickTime || !source->HasData())
        return kPictureErrMedia;
    if (settings.codecType != kCodecJpeg) return kPictureErrMedia;
    media::Image pixels;
    {
        // The lock covers only the decoding; from then on the work uses the decoded pixels, so
        // source and destination may be the same image.
        mac::HandleLock lock(source->GetData());
        if (!lock.Data()) return kPictureErrMedia;
        const int32_t played =
            media::DecodePict({lock.Data(), size_t(mac::GetHandleSize(source->GetData()))}, &pixels);
        if (played != media::kMediaNoError) return played;
    }
    const uint32_t spatial = settings.spatialQuality > kMostSpatialQuality ? kMostSpatialQuality : settings.spatialQuality;
    // Maps 0 to 1023 onto the encoder's 1 to 100 in whole numbers: 0 gives 1, 512 gives 1 + 50688
    // / 1023 = 50, and 1023 gives 100. The clamp above keeps larger settings from passing 100.
    const int32_t quality = int32_t(1 + spatial * 99 / kMostSpatialQuality);
    std::vector<uint8_t> pict;
    const int32_t result = media::EncodeCompressedImagePict(pixels, quality, &pict);
    if (result != media::kMediaNoError) return result;
    Handle h = 0;
    if (mac::PtrToHand(pict.data(), &h, int32_t(pict.size())) != mac::noErr) return kPictureErrOutOfMemory;
    destination->AttachData(h, true);
    return 0;
}

int32_t CompressPicture(VPicture* source, VPicture* destination, const CompressionSettings& settings) {
    if (!source || !destination || !source->GetImage() || !destination->GetImage()) return kPictureErrMedia;
    VImageData* sourceImage = source->GetImage();
    VImageData* destinationImage = destination->GetImage();
    // Compared before either pointer is redirected to a copy; afterwards the two would no longer
    // show that the pictures share one image.
    const bool shared = sourceImage == destinationImage;
    VQTimeData* sourceCopy = nullptr;
    VQTimeData* destinationCopy = nullptr;
    if (sourceImage->GetFormat() != kImageFormatQuickTime) {
        sourceCopy = new VQTimeData(sourceImage);
        if (!sourceCopy) return kPictureErrOutOfMemory;
        sourceImage = sourceCopy;
    }
    if (shared) {
        destinationImage = sourceImage;
    } else if (destinationImage->GetFormat() != kImageFormatQuickTime) {
        destinationCopy = new VQTimeData(destinationImage);
        if (!destinationCopy) {
            delete sourceCopy;
            return kPictureErrOutOfMemory;
        }
        destinationImage = destinationCopy;
    }
    const int32_t result = CompressImage(sourceImage, destinationImage, settings);
    if (result != 0) {
        delete sourceCopy;
        delete destinationCopy;
        return result;
    }
    // The destination takes its compressed copy once; a source copy that
    // became it stays.
    VQTimeData* taken = shared ? sourceCopy : destinationCopy;
    // When the destination's image was already in the right format there is no copy to take, as
    // CompressImage has changed that image in place.
    if (taken) destination->SetImage(taken);
    if (!shared) delete sourceCopy;
    return 0;
}
