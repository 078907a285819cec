// The picture and blob values behind the lower layers' factories.
#include "ui/pictures/PictureValuesStart.h"

#include "engine/objects/EngineValueHooks.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/upper/PictureExporters.h"
#include "toolbox/values/ImageDataHook.h"
#include "ui/graphics/VBlob.h"
#include "ui/pictures/VImageData.h"

namespace {

// Connects the engine and the toolbox to the blob and picture classes through plain functions. The
// adapters that receive a VValue find its real class with dynamic_cast and answer null, 0 or
// nothing when it is of another kind. InstallPictureValues hands one creator to the toolbox and a
// table of adapters to the engine, then installs the media layer before it lists that layer's
// exporters.
VValue* NewBlobForEngine(const void* bytes, uint32_t size) {
    VBlob* blob = new VBlob(bytes, size);
    // A blob that came out with another size than asked is dropped, so the engine gets exactly
    // size bytes or null.
    if (blob && blob->GetSize() != size) {
        delete blob;
        return nullptr;
    }
    return blob;
}

const VBlob* AsBlob(const VValue& value) { return dynamic_cast<const VBlob*>(&value); }

uint32_t BlobSizeForEngine(const VValue& value) {
    const VBlob* blob = AsBlob(value);
    return blob ? blob->GetSize() : 0;
}
// The pointer belongs to the blob; the lock is given back by UnlockBlobForEngine on the same
// value.
const void* LockBlobForEngine(const VValue& value) {
    const VBlob* blob = AsBlob(value);
    return blob ? blob->LockData() : nullptr;
}
void UnlockBlobForEngine(const VValue& value) {
    if (const VBlob* blob = AsBlob(value)) blob->UnlockData();
}

// The new picture owns data. For any other format null comes back and data stays with the caller.
VValue* NewPictureForEngine(int32_t format, Handle data) {
    switch (format) {
        case kImageFormatPict: return new VPictData(data, true);
        case kImageFormatEmf: return new VEmfData(data, true);
        default: return nullptr;
    }
}

// 0 can stand for "not a picture" because the format codes start at 1.
int32_t PictureFormatForEngine(const VValue& value) {
    const auto* image = dynamic_cast<const VImageData*>(&value);
    return image ? image->GetFormat() : 0;
}
Handle PictureDataForEngine(const VValue& value) {
    const auto* image = dynamic_cast<const VImageData*>(&value);
    return image ? image->GetData() : 0;
}
// The picture forgets the handle, so destroying it later does not free what the caller now holds.
Handle DetachPictureForEngine(VValue& value) {
    auto* image = dynamic_cast<VImageData*>(&value);
    return image ? image->DetachData() : 0;
}

VValue* NewImageDataForToolbox(int32_t format) { return NewImageData(format); }

}  // namespace

void InstallPictureValues() {
    SetNewImageDataHook(NewImageDataForToolbox);
    EngineValueHooks hooks;
    hooks.newBlob = NewBlobForEngine;
    hooks.blobSize = BlobSizeForEngine;
    hooks.lockBlob = LockBlobForEngine;
    hooks.unlockBlob = UnlockBlobForEngine;
    hooks.newPicture = NewPictureForEngine;
    hooks.pictureFormat = PictureFormatForEngine;
    hooks.pictureData = PictureDataForEngine;
    hooks.detachPictureData = DetachPictureForEngine;
    SetEngineValueHooks(hooks);
    // The media layer is always linked in; its exporters are the formats
    // pictures export into.
    mac::SetMediaLayerVersion(media::MediaLayerVersion());
    media::InstallMediaLayer();
    for (const media::ComponentInfo& exporter : media::ListImageComponents(media::kExporterType))
        RegisterPictureExporter(exporter.subType, exporter.name);
}
