// Stack growth and the typed push and pop operations.
#include "toolbox/containers/VStack.h"

#include <cstring>

#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

constexpr int32_t kGrowItems = 10;

}  // namespace

VStack::VStack(int32_t itemSize) : fItemSize(itemSize > 0 ? itemSize : 1) {}

VStack::~VStack() {
    if (fBlock) {
        VMemoryMgr* manager = DefaultMemoryMgr();
        manager->UnlockBlock(fBlock);
        manager->DisposeBlock(fBlock);
    }
}

bool VStack::PushItem(const void* item) {
    ++fCount;
    if (fCount > fCapacity) {
        VMemoryMgr* manager = DefaultMemoryMgr();
        int32_t newCapacity = fCapacity + kGrowItems;
        int64_t bytes = int64_t(newCapacity) * fItemSize;
        bool grown = false;
        if (bytes <= mac::kMaxBlockSize) {
            if (fBlock) {
                manager->UnlockBlock(fBlock);
                grown = manager->SetBlockSizeCleared(fBlock, uint32_t(bytes));
                // Locked again whether or not it grew: the items stay reachable.
                fItems = static_cast<uint8_t*>(manager->LockBlock(fBlock));
            } else {
                fBlock = manager->NewClearedBlock(uint32_t(bytes), 0);
                if (fBlock) {
                    fItems = static_cast<uint8_t*>(manager->LockBlock(fBlock));
                    grown = true;
                }
            }
        }
        if (!grown) {
            --fCount;
            return false;
        }
        fCapacity = newCapacity;
    }
    std::memcpy(ItemAt(fCount - 1), item, size_t(fItemSize));
    return true;
}

bool VStack::PopItem(void* out) {
    if (fCount <= 0) {
        std::memset(out, 0, size_t(fItemSize));
        return false;
    }
    --fCount;
    std::memcpy(out, ItemAt(fCount), size_t(fItemSize));
    return true;
}

uint8_t VByteStack::Pop() {
    uint8_t value;
    PopItem(&value);
    return value;
}

int16_t VWordStack::Pop() {
    int16_t value;
    PopItem(&value);
    return value;
}

int32_t VLongStack::Pop() {
    int32_t value;
    PopItem(&value);
    return value;
}

double VRealStack::Pop() {
    double value;
    PopItem(&value);
    return value;
}

VObjectStack::~VObjectStack() {
    for (int32_t i = 0; i < GetCount(); ++i) {
        uint32_t id;
        std::memcpy(&id, ItemAt(i), sizeof id);
        delete mac::PointerFromId<VObject>(id);
        mac::UnregisterPointer(id);
    }
}

bool VObjectStack::Push(VObject* object) {
    uint32_t id = mac::RegisterPointer(object);
    if (object && !id) return false;
    if (!PushItem(&id)) {
        mac::UnregisterPointer(id);
        return false;
    }
    return true;
}

VObject* VObjectStack::Pop() {
    uint32_t id;
    if (!PopItem(&id)) return nullptr;
    auto* object = mac::PointerFromId<VObject>(id);
    mac::UnregisterPointer(id);
    return object;
}

void VObjectStack::Clear() {
    for (int32_t i = 0; i < GetCount(); ++i) {
        uint32_t id;
        std::memcpy(&id, ItemAt(i), sizeof id);
        mac::UnregisterPointer(id);
    }
    VStack::Clear();
}
