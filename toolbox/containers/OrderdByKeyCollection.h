// Interface of a collection of (key, data) entries kept in key order, walked
// with a cursor. Keys and data are opaque to the collection: the concrete
// class knows their types.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// Results of the collection operations.
inline constexpr int32_t kCollectionNoErr = 0;
inline constexpr int32_t kCollectionMemFull = -108;
inline constexpr int32_t kCollectionNoEntry = -1000;

class OrderdByKeyCollection : public VObject {
public:
    virtual int32_t Add(const void* key, const void* data) = 0;
    virtual int32_t Remove(const void* key) = 0;
    // Moves the cursor to the entry and copies its data out.
    virtual int32_t Find(const void* key, void* data) = 0;
    virtual void SetCurrentData(const void* data) = 0;
    // Puts the cursor before the first entry.
    virtual int32_t Reset() = 0;
    virtual int32_t Next(void* data) = 0;
    // Steps only onto an entry whose key equals the cursor's.
    virtual int32_t NextEqual(void* data) = 0;
    virtual int32_t GetCount() = 0;
};
