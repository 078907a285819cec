// Owning removal and the stream form of the object pointer array.
#include "toolbox/containers/VObjectPtrArray.h"

#include "toolbox/containers/VHandleStreamVIT.h"
#include "toolbox/streams/VStreamVIT.h"

VObjectPtrArray::~VObjectPtrArray() {
    if (!fOwnsObjects) return;
    for (int32_t i = fCount - 1; i >= 0; --i) delete GetObject(i);
}

void VObjectPtrArray::DisposeAll() {
    for (int32_t i = fCount - 1; i >= 0; --i) {
        VObject* element = GetObject(i);
        SetObject(i, nullptr);
        if (element) DisposeElement(i, element);
    }
}

void VObjectPtrArray::DeleteAt(int32_t index) {
    if (fOwnsObjects && index >= 0 && index < fCount) DisposeElement(index, GetObject(index));
    VArray::DeleteAt(index);
}

void VObjectPtrArray::DeleteRange(int32_t first, int32_t n) {
    if (first < 0 || first >= fCount || n <= 0) return;
    if (n > fCount - first) n = fCount - first;
    if (fOwnsObjects)
        for (int32_t i = first + n - 1; i >= first; --i) DisposeElement(i, GetObject(i));
    VArray::DeleteRange(first, n);
}

void VObjectPtrArray::Clear() {
    if (fOwnsObjects) DisposeAll();
    VArray::Clear();
}

VObject* VObjectPtrArray::NewElement(int32_t) { return nullptr; }

int32_t VObjectPtrArray::GetElementKind(VObject*) { return 0; }

void VObjectPtrArray::DisposeElement(int32_t, VObject* element) { delete element; }

bool VObjectPtrArray::GetStreamVersion(int32_t* version) {
    if (version) *version = 1;
    return true;
}

int32_t VObjectPtrArray::WriteToVIT(VStreamVIT& stream) {
    int32_t version = 1;
    GetStreamVersion(&version);
    // Minus the version must be negative, or the form could not be read back.
    if (version <= 0) return kArrayErrRefused;
    int32_t header = -version;
    if (int32_t err = stream.WriteLong(&header)) return err;
    int32_t count = fCount;
    if (int32_t err = stream.WriteLong(&count)) return err;
    for (int32_t i = 0; i < count; ++i) {
        VObject* element = GetObject(i);
        // Reading always makes an element, so a null or record-less one cannot
        // be written.
        auto* streamable = dynamic_cast<VStreamableObject*>(element);
        if (!streamable) return kArrayErrRefused;
        if (fTypedItems) {
            int32_t kind = GetElementKind(element);
            if (int32_t err = stream.WriteLong(&kind)) return err;
        }
        if (int32_t err = streamable->WriteToVIT(stream)) return err;
    }
    return 0;
}

int32_t VObjectPtrArray::ReadFromVIT(VStreamVIT& stream, int32_t tag) {
    int32_t header = 0;
    if (int32_t err = stream.ReadLong(&header)) return err;
    if (header >= 0 || header == INT32_MIN) return kArrayErrRefused;
    int32_t version = -header;
    if (!GetStreamVersion(&version)) return kArrayErrRefused;
    int32_t count = 0;
    if (int32_t err = stream.ReadLong(&count)) return err;
    if (count < 0) return kArrayErrRefused;
    // Every element takes at least its kind or one byte of record; a count the
    // remaining bytes cannot hold is refused before anything is allocated.
    int32_t available = -1;
    if (auto* handleStream = dynamic_cast<VHandleStreamVIT*>(&stream)) available = handleStream->GetAvailable();
    int64_t least = int64_t(count) * (fTypedItems ? 4 : 1);
    if (available >= 0 && least > available) return kArrayErrRefused;

    // Elements are gathered aside so that a damaged stream changes nothing.
    VPtrArray read(16);
    if (available >= 0) read.Reserve(count, false);
    int32_t err = 0;
    for (int32_t i = 0; i < count && err == 0; ++i) {
        int32_t kind = 0;
        if (fTypedItems && (err = stream.ReadLong(&kind)) != 0) break;
        VObject* element = NewElement(kind);
        if (!element) {
            err = kArrayErrMemory;
            break;
        }
        auto* streamable = dynamic_cast<VStreamableObject*>(element);
        err = streamable ? streamable->ReadFromVIT(stream, tag) : kArrayErrRefused;
        if (err == 0 && read.AddPtr(element) < 0) err = kArrayErrMemory;
        if (err != 0) delete element;
    }
    if (err != 0) {
        for (int32_t i = read.GetCount() - 1; i >= 0; --i) delete static_cast<VObject*>(read.GetPtr(i));
        return err;
    }

    Clear();
    Reserve(count, false);
    int32_t taken = 0;
    for (; taken < count; ++taken) {
        VObject* element = static_cast<VObject*>(read.GetPtr(taken));
        if (Add(&element) < 0) break;
    }
    if (taken == count) return 0;
    for (int32_t i = count - 1; i >= taken; --i) delete static_cast<VObject*>(read.GetPtr(i));
    DisposeAll();
    Clear();
    return kArrayErrMemory;
}
