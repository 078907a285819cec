// The blob value (kind 9): an opaque block of bytes with its length, kept in
// a block of the memory manager. It converts to nothing and compares with
// nothing; it only carries bytes.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VValue.h"

class VBlob : public VValueSingle {
public:
    VBlob() = default;
    // A copy of size bytes; when the block cannot be made the blob is empty
    // (size 0), so its size never announces bytes it does not have.
    VBlob(const void* bytes, uint32_t size);
    VBlob(const VBlob&) = delete;
    VBlob& operator=(const VBlob&) = delete;
    ~VBlob() override;

    VValue* Clone() const override;
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindBlob; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }

    uint32_t GetSize() const { return fSize; }
    // The bytes, locked until UnlockData; null when the blob has none.
    void* LockData() const;
    void UnlockData() const;

private:
    Handle fData = 0;
    uint32_t fSize = 0;
};
