// The object root's handle and memory-block forms over VHandleStream and
// VPtrStream.
#include "toolbox/streams/ObjectMemoryForms.h"

#include "toolbox/objects/VObject.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

// Open, load, close; the first error wins and the close always runs.
int32_t LoadThrough(VStream& stream, VObject& object, int32_t tag) {
    int32_t err = stream.OpenReading();
    if (err != 0) return err;
    int32_t loadErr = object.LoadFromStream(stream, tag);
    int32_t closeErr = stream.CloseReading();
    return loadErr != 0 ? loadErr : closeErr;
}

int32_t LoadFromHandle(VObject& object, Handle h, int32_t tag) {
    // The stream works on a copy of the handle variable; with no handle at
    // all it makes (and later disposes of) an empty block of its own.
    Handle copy = h;
    VHandleStream stream(h ? &copy : nullptr);
    return LoadThrough(stream, object, tag);
}

int32_t SaveToHandle(VObject& object, Handle* ioHandle, int32_t tag) {
    VHandleStream stream(ioHandle);
    int32_t err = stream.OpenWriting();
    if (err != 0) return err;
    int32_t saveErr = object.SaveToStream(stream, tag);
    int32_t closeErr = stream.CloseWriting(true);
    return saveErr != 0 ? saveErr : closeErr;
}

int32_t LoadFromPtr(VObject& object, const void* data, int32_t size, int32_t tag) {
    VPtrStream stream(data, size);
    return LoadThrough(stream, object, tag);
}

}  // namespace

void InstallObjectMemoryForms() {
    ObjectMemoryForms forms;
    forms.loadFromHandle = LoadFromHandle;
    forms.saveToHandle = SaveToHandle;
    forms.loadFromPtr = LoadFromPtr;
    SetObjectMemoryForms(forms);
}
