// The program's clipboard: one entry per four-character data type, each a
// handle the scrap owns. Headless there is no system clipboard to share, so
// what is put here is what is read back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VClipScrap : public VObject {
public:
    VClipScrap() = default;
    ~VClipScrap() override;
    VClipScrap(const VClipScrap&) = delete;
    VClipScrap& operator=(const VClipScrap&) = delete;

    // Empties the scrap.
    void Clear();
    // A copy of size bytes under type, replacing what the type held; false
    // (the scrap unchanged) when memory runs out.
    bool Put(uint32_t type, const void* data, int32_t size);
    bool Has(uint32_t type) const;
    // A new handle with a copy of the type's data, 0 when there is none.
    Handle Get(uint32_t type) const;
    int32_t GetSize(uint32_t type) const;

private:
    struct Entry {
        uint32_t type;
        Handle data;
    };
    const Entry* Find(uint32_t type) const;
    std::vector<Entry> fEntries;
};
