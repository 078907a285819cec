// The blob and picture values as the engine object layer makes and reads
// them. Their classes live with the interface toolkit, above the engine; the
// toolkit installs this table at start-up. Until then (tools, tests without
// the toolkit) no blob or picture can be made and every reader answers
// empty, so field and variable transfers of those kinds carry nothing.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

class VValue;

// Picture data formats the layer exchanges with the engine.
inline constexpr int32_t kPictureFormatPict = 1;
inline constexpr int32_t kPictureFormatEmf = 2;

struct EngineValueHooks {
    // A new blob (kind 9) holding a copy of the bytes; null when it cannot be
    // made (or its bytes could not be had).
    VValue* (*newBlob)(const void* bytes, uint32_t size) = nullptr;
    // The blob's size, and its bytes locked until unlockBlob (null when it
    // has none).
    uint32_t (*blobSize)(const VValue& blob) = nullptr;
    const void* (*lockBlob)(const VValue& blob) = nullptr;
    void (*unlockBlob)(const VValue& blob) = nullptr;

    // A new picture (kind 10) of the format owning data (0: an empty one);
    // null when it cannot be made, data then still belongs to the caller.
    VValue* (*newPicture)(int32_t format, Handle data) = nullptr;
    // The picture's format, and its data still owned by it (0 when none).
    int32_t (*pictureFormat)(const VValue& picture) = nullptr;
    Handle (*pictureData)(const VValue& picture) = nullptr;
    // Hands the data over to the caller; the picture is left empty.
    Handle (*detachPictureData)(VValue& picture) = nullptr;
};

// Installs the table (an empty one uninstalls); answers the previous one.
EngineValueHooks SetEngineValueHooks(const EngineValueHooks& hooks);
const EngineValueHooks& GetEngineValueHooks();

// Through the installed table; the neutral answer without it.
VValue* NewBlobValue(const void* bytes, uint32_t size);
uint32_t BlobValueSize(const VValue& blob);
const void* LockBlobValue(const VValue& blob);
void UnlockBlobValue(const VValue& blob);
VValue* NewPictureValue(int32_t format, Handle data);
int32_t PictureValueFormat(const VValue& picture);
Handle PictureValueData(const VValue& picture);
Handle DetachPictureValueData(VValue& picture);
