// Indexed lists of text items: VIndString orders its items as text, and
// VFIIndString keeps the indexes of removed items stable and reuses them.
// Items may also be Pascal strings followed by a 32-bit value: a length byte,
// the characters, filler up to a multiple of 4 from the item's start, then the
// value in host order.
#pragma once

#include <cstdint>

#include "toolbox/containers/VIndList.h"
#include "toolbox/containers/VLongArray.h"

class VIndString : public VIndList {
public:
    VIndString(int16_t dataGrowthStep, uint16_t flags) : VIndList(10, dataGrowthStep, flags) {}

    int32_t CompareItems(const void* a, int32_t aLength, const void* b, int32_t bLength) override;

    int32_t AddCString(const char* text);
    // Reads up to maximum characters into destination (after its length byte)
    // and answers the length set.
    uint8_t GetPString(int32_t index, uint8_t* destination, int16_t maximum);
    int32_t AddPStringWithLong(const uint8_t* pascal, int32_t value);
    int32_t AddCStringWithLong(const char* text, int32_t value);
    // The Pascal string cut to maximum characters, and the value.
    void GetPStringWithLong(int32_t index, uint8_t* destination, int16_t maximum, int32_t* value);
};

class VFIIndString : public VIndString {
public:
    VFIIndString();

    // Reuses the last freed index when there is one.
    int32_t Add(const void* bytes, int32_t length) override;
    // Removes the item's bytes but keeps its index, which becomes free.
    void DeleteItem(int32_t index) override;
    void Clear(int32_t unused1 = 0, int32_t unused2 = 0) override;
    // Live items: slots minus free indexes.
    int32_t GetCount() const override;

    bool IsFree(int32_t index) { return fFree.Find(&index) >= 0; }

private:
    VLongArray fFree;
};

// Ordering for items that are Pascal strings: the texts after the length bytes.
int32_t ComparePascalItems(const void* a, int32_t aLength, const void* b, int32_t bLength);
