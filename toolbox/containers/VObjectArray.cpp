// Removal and clearing of an owning object array.
#include "toolbox/containers/VObjectArray.h"

VObjectArray::~VObjectArray() { VObjectArray::Clear(); }

int32_t VObjectArray::Add(const void*) { return -1; }

void VObjectArray::DeleteAt(int32_t index) {
    if (index < 0 || index >= fCount) return;
    delete GetObject(index);
    VArray::DeleteAt(index);
}

void VObjectArray::DeleteRange(int32_t first, int32_t n) {
    if (first < 0 || first >= fCount || n <= 0) return;
    if (n > fCount - first) n = fCount - first;
    for (int32_t k = 0; k < n; ++k) DeleteAt(first);
}

void VObjectArray::DeleteLast() {
    if (fCount > 0) DeleteAt(fCount - 1);
}

void VObjectArray::Clear() {
    if (fCount > 0) DeleteRange(0, fCount);
}
