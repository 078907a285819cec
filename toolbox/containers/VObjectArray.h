// Array of object pointers that always owns its objects: removing an item
// deletes its object, and so does clearing or destroying the array. Items are
// full machine pointers; the array lives only in memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"
#include "toolbox/containers/VPtrArray.h"

class VObjectArray : public VArray {
public:
    VObjectArray(int16_t growthStep, uint16_t flags) : VArray(kPointerItemSize, growthStep, flags) {}
    VObjectArray(const VObjectArray&) = delete;
    ~VObjectArray() override;

    // Refused: elements come in through AppendItem or InsertAt; subclasses that
    // want Add override it.
    int32_t Add(const void* item) override;
    void DeleteAt(int32_t index) override;
    void DeleteRange(int32_t first, int32_t n) override;
    void DeleteLast() override;
    // Deletes every object; the block keeps its size.
    void Clear() override;

    int32_t AppendObject(VObject* object) { return AppendItem(&object); }
    VObject* GetObject(int32_t index) const {
        VObject* p = nullptr;
        if (index >= 0 && index < fCount) std::memcpy(&p, GetItemPtr(index), sizeof p);
        return p;
    }
};
