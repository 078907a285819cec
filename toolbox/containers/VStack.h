// LIFO stacks kept in one relocatable block: raw items of a fixed size and
// typed stacks of bytes, words, longs, reals and object pointers. The block
// grows by ten items at a time and stays locked while the stack lives, so the
// items never move under it.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VStack : public VObject {
public:
    explicit VStack(int32_t itemSize);
    VStack(const VStack&) = delete;
    VStack& operator=(const VStack&) = delete;
    ~VStack() override;

    // Forgets every item; the block keeps its room.
    void Clear() { fCount = 0; }

    int32_t GetCount() const { return fCount; }
    int32_t GetCapacity() const { return fCapacity; }
    int32_t GetItemSize() const { return fItemSize; }

protected:
    // False, with the stack unchanged, when the block cannot grow.
    bool PushItem(const void* item);
    // False, with *out cleared, on an empty stack.
    bool PopItem(void* out);
    // Address of the index-th item from the bottom (0-based).
    uint8_t* ItemAt(int32_t index) const { return fItems + int64_t(index) * fItemSize; }

private:
    Handle fBlock = 0;
    uint8_t* fItems = nullptr;
    int32_t fItemSize;
    int32_t fCount = 0;
    int32_t fCapacity = 0;
};

class VByteStack : public VStack {
public:
    VByteStack() : VStack(1) {}
    bool Push(uint8_t value) { return PushItem(&value); }
    uint8_t Pop();
};

class VWordStack : public VStack {
public:
    VWordStack() : VStack(2) {}
    bool Push(int16_t value) { return PushItem(&value); }
    int16_t Pop();
};

class VLongStack : public VStack {
public:
    VLongStack() : VStack(4) {}
    bool Push(int32_t value) { return PushItem(&value); }
    int32_t Pop();
};

class VRealStack : public VStack {
public:
    VRealStack() : VStack(8) {}
    bool Push(double value) { return PushItem(&value); }
    double Pop();
};

// Holds its objects as 32-bit pointer ids and owns them: whatever is still on
// the stack when it is destroyed is deleted, bottom first.
class VObjectStack : public VStack {
public:
    VObjectStack() : VStack(4) {}
    ~VObjectStack() override;

    // False when the object could not be pushed; the caller keeps it then.
    bool Push(VObject* object);
    // The top object, now the caller's; null on an empty stack.
    VObject* Pop();
    // Forgets every object without deleting it.
    void Clear();
};
