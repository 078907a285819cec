// A read-only stream over a plain memory block that someone else owns.
#pragma once

#include <cstdint>

#include "toolbox/streams/VStream.h"

class VPtrStream : public VStream {
public:
    // A null block or a negative size gives an empty stream.
    VPtrStream(const void* data, int32_t size);
    ~VPtrStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;  // 205
    int16_t CloseReading() override;
    int16_t CloseWriting(bool setSize) override;               // 205
    int16_t DoPutData(const void* p, int32_t count) override;  // 205
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override;
    int32_t GetPos() override;
    int16_t SetSize(int32_t size) override;  // 205
    int16_t SetPos(int32_t pos) override;
    int16_t SetPosByOffset(int32_t delta) override;
    int32_t FindByte(uint8_t value) override;
    int32_t FindWord(uint16_t value) override;
    int32_t FindLong(uint32_t value) override;

private:
    int32_t Find(const void* value, uint32_t width);

    bool fOpen = false;
    const uint8_t* fData;
    uint32_t fPos = 0;
    uint32_t fSize;
};
