// Array of object pointers that may own its objects (deleting them when they
// are removed and when the array goes), with a stream form: minus the version,
// the count, then per element an optional kind and the element's own record.
// Items are full machine pointers; the stream form never writes them.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"
#include "toolbox/containers/VPtrArray.h"

class VStreamVIT;

// Results of the array stream forms.
inline constexpr int32_t kArrayErrMemory = -108;
inline constexpr int32_t kArrayErrEndOfData = -39;
inline constexpr int32_t kArrayErrRefused = -1;

class VObjectPtrArray : public VArray {
public:
    VObjectPtrArray(int16_t growthStep, bool ownsObjects, bool typedItems)
        : VArray(kPointerItemSize, growthStep, 0), fOwnsObjects(ownsObjects), fTypedItems(typedItems) {}
    VObjectPtrArray(const VObjectPtrArray&) = delete;
    ~VObjectPtrArray() override;

    // The whole stream is read before the array changes: a refused or damaged
    // stream leaves it as it was. Only a shortage while taking the elements in
    // leaves it empty.
    int32_t ReadFromVIT(VStreamVIT& stream, int32_t tag) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;
    void DeleteAt(int32_t index) override;
    void DeleteRange(int32_t first, int32_t n) override;
    void Clear() override;

    // An empty element of a kind, for reading; null by default.
    virtual VObject* NewElement(int32_t kind);
    // Kind written before a typed element; 0 by default.
    virtual int32_t GetElementKind(VObject* element);
    virtual void DisposeElement(int32_t index, VObject* element);
    // Writing: supplies the version to write. Reading: receives the version
    // read and answers whether it is accepted. By default 1, and accepted.
    virtual bool GetStreamVersion(int32_t* version);

    int32_t AddObject(VObject* object) { return Add(&object); }
    VObject* GetObject(int32_t index) const {
        VObject* p = nullptr;
        if (index >= 0 && index < fCount) std::memcpy(&p, GetItemPtr(index), sizeof p);
        return p;
    }
    void SetObject(int32_t index, VObject* object) { SetItem(index, &object); }
    bool OwnsObjects() const { return fOwnsObjects; }
    bool HasTypedItems() const { return fTypedItems; }

private:
    // Disposes every item, last to first, clearing each slot.
    void DisposeAll();

    bool fOwnsObjects;
    bool fTypedItems;
};
