// The interlacing filter of the archive: the bytes are cut into units of
// 2,048, gathered into 'INTR' groups of K = 3N + 1 units, and unit j of a
// group is stored in slot (j * N) mod K, so that a run of damaged bytes on
// the medium falls on units that lie far apart in the data, where the
// redundancy filter above can rebuild each from its own group.
#pragma once

#include <cstdint>

#include "toolbox/streams/VStream.h"

inline constexpr int32_t kInterlaceTag = 0x494E5452;          // 'INTR'
inline constexpr int32_t kInterlaceTagReversed = 0x52544E49;  // 'RTNI'
inline constexpr uint32_t kInterlaceUnitSize = 2048;
inline constexpr uint32_t kInterlaceHeaderSize = 12;
// The largest factor accepted (groups of 6 MB); a reader refuses a larger one
// with 220, a writer with 205.
inline constexpr uint32_t kInterlaceMaxFactor = 1024;

class VInterlacingStream : public VStream {
public:
    // factor: the interlacing factor N, 1 to kInterlaceMaxFactor. The
    // underlying stream is not owned.
    VInterlacingStream(VStream* underlying, int32_t factor);
    ~VInterlacingStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
    int16_t CloseWriting(bool setSize) override;
    int16_t DoPutData(const void* p, int32_t count) override;
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override { return 0; }
    int32_t GetPos() override { return 0; }
    int16_t SetSize(int32_t) override { return -2; }
    int16_t SetPos(int32_t) override { return -2; }
    int16_t SetPosByOffset(int32_t) override { return -2; }
    int32_t FindByte(uint8_t) override { return 0; }
    int32_t FindWord(uint16_t) override { return 0; }
    int32_t FindLong(uint32_t) override { return 0; }

    uint32_t GetUnitsPerGroup() const { return fUnitsPerGroup; }
    // The slot that unit j of a group occupies.
    uint32_t SlotOfUnit(uint32_t j) const;

private:
    int16_t Open(bool writing);
    bool AllocateBuffers();
    void ReleaseBuffers();
    int16_t PutUnit(bool last);
    int16_t ReadGroup();

    VStream* fUnderlying;
    uint32_t fFactor;
    uint32_t fSlot = 0;
    uint32_t fGroupNumber = 0;
    uint32_t fUnitSize = kInterlaceUnitSize;
    uint32_t fGroupSize = 0;
    uint32_t fUnitsPerGroup;
    uint32_t fUnitsOrValid = 0;
    uint8_t* fGroup = nullptr;
    uint8_t* fWork = nullptr;
    uint32_t fReadOffset = 0;
    uint8_t* fUnit = nullptr;
    uint32_t fUnitFill = 0;
    uint32_t fMode = 0;
};
