// A stream over a relocatable block of the default memory manager; it grows
// the block while writing. The block stays locked while the stream is open.
#pragma once

#include <cstdint>

#include "toolbox/streams/VStream.h"

class VHandleStream : public VStream {
public:
    // ioHandle null: the stream makes an empty block of its own and disposes
    // of it when destroyed. *ioHandle 0: a new empty block is stored there
    // and belongs to the caller. Otherwise *ioHandle is used and not owned.
    explicit VHandleStream(Handle* ioHandle);
    ~VHandleStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
    // setSize cuts the block to the end of data; without it the slack stays.
    int16_t CloseWriting(bool setSize) override;
    int16_t DoPutData(const void* p, int32_t count) override;
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override;
    int32_t GetPos() override;
    int16_t SetSize(int32_t size) override;
    int16_t SetPos(int32_t pos) override;
    int16_t SetPosByOffset(int32_t delta) override;
    int32_t FindByte(uint8_t value) override;
    int32_t FindWord(uint16_t value) override;
    int32_t FindLong(uint32_t value) override;

    Handle GetBlock() const { return fBlock; }

    // Growth of a write that does not fit: the block becomes this much
    // longer than the end of that write.
    static constexpr uint32_t kGrowthSlack = 1024;

protected:
    int32_t Find(const void* value, uint32_t width);
    bool Relock();
    void Unlock();

    bool fOpen = false;
    bool fWriting = false;
    bool fOwnsBlock = false;
    bool fWasLocked = false;  // locked by someone else before a read opened it
    bool fLocked = false;     // this stream holds the lock
    Handle fBlock = 0;
    uint8_t* fData = nullptr;  // the locked data; null while nothing is locked
    uint32_t fPos = 0;
    uint32_t fSize = 0;      // end of data
    uint32_t fCapacity = 0;  // the block's current size
};
