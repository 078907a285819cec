// The installed picture-data factory.
#include "toolbox/values/ImageDataHook.h"

namespace {
NewImageDataFunction gNewImageData = nullptr;
}

NewImageDataFunction SetNewImageDataHook(NewImageDataFunction hook) {
    NewImageDataFunction old = gNewImageData;
    gNewImageData = hook;
    return old;
}
NewImageDataFunction GetNewImageDataHook() { return gNewImageData; }

VValue* NewImageDataOfKind(int32_t kind) { return gNewImageData ? gNewImageData(kind) : nullptr; }
