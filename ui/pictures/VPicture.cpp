// The picture shape (see VPicture.h).
#include "ui/pictures/VPicture.h"

#include "platform/toolbox/HandleLock.h"
#include "toolbox/resources/VResourceFile.h"
#include "ui/pictures/VImageData.h"

namespace {

constexpr uint32_t kResourcePict = 0x50494354;  // 'PICT'

}  // namespace

VPicture::VPicture(VImageData* image) : fImage(image) { SizeToImage(); }

VPicture::VPicture(const void* bytes, int32_t size, int32_t format) {
    fImage = static_cast<VImageData*>(NewImageData(format));
    if (fImage) fImage->SetFromBytes(bytes, size);
    SizeToImage();
}

VPicture::VPicture(VResourceFile& file, int16_t id, const VString* name) {
    bool isCopy = false;
    const Handle resource = name ? file.GetByText(kResourcePict, *name, &isCopy) : file.GetByID(kResourcePict, id, &isCopy);
    if (!resource) return;
    {
        mac::HandleLock lock(resource);
        if (lock.Data()) fImage = new VPictData(lock.Data(), mac::GetHandleSize(resource));
    }
    if (isCopy)
        mac::DisposeHandle(resource);
    else
        file.Release(resource);
    SizeToImage();
}

VPicture::~VPicture() { delete fImage; }

void VPicture::SetImage(VImageData* image) {
    if (image == fImage) return;
    delete fImage;
    fImage = image;
}

void VPicture::SizeToImage() {
    if (fImage)
        SetSize(fImage->GetWidth(), fImage->GetHeight());
    else
        SetSize(0, 0);
}
