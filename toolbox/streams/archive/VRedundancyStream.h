// The redundancy filter of the archive: the bytes are cut into secured blocks
// of 2,048 bytes ('SCB2': a used count, 2,024 data bytes and an MD5 digest),
// and after every R data blocks a parity block holds their exclusive-or. The
// reader rebuilds one damaged block per 'RDCY' group from the parity and the
// others, and checks the rebuilt block against its own digest; two damaged
// blocks in a group make the data unreadable (220).
#pragma once

#include <cstdint>

#include "toolbox/files/VChecksumMD5.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/VStream.h"

inline constexpr int32_t kRedundancyTag = 0x52444359;               // 'RDCY'
inline constexpr int32_t kRedundancyTagReversed = 0x59434452;       // 'YCDR'
inline constexpr int32_t kSecuredBlockTag = 0x53434232;             // 'SCB2'
inline constexpr int32_t kSecuredBlockTagReversed = 0x32424353;     // '2BCS'
inline constexpr int32_t kOldSecuredBlockTag = 0x5343424B;          // 'SCBK'
inline constexpr int32_t kOldSecuredBlockTagReversed = 0x4B424353;  // 'KBCS'
inline constexpr uint32_t kSecuredBlockSize = 2048;
inline constexpr uint32_t kSecuredBlockCapacity = kSecuredBlockSize - 24;  // 2,024
// The largest factor accepted (groups of 2 MB); a reader refuses a larger one
// with 220, a writer with 205.
inline constexpr uint32_t kRedundancyMaxFactor = 1024;

// One data block: a data area, the bytes of it in use and its digest.
class VSecuredBlock : public VObject {
public:
    explicit VSecuredBlock(int32_t blockSize);
    ~VSecuredBlock() override;
    VSecuredBlock(const VSecuredBlock&) = delete;
    VSecuredBlock& operator=(const VSecuredBlock&) = delete;

    // Fills the free room from the stream's position onwards (a new block
    // starts zeroed and counts one more block).
    int16_t ReadFrom(VStream* in);
    // 'SCB2', the used count, the data area and the digest; the used count
    // then becomes 0.
    int16_t WriteTo(VStream* out);
    // The digest of the data area followed by the block number and used count
    // (16 bits each) for the older tag, else by the used count (32 bits).
    void ComputeDigest(uint8_t out[16], int32_t tag);
    void Clear();

    uint8_t* GetData() const { return fData; }
    uint32_t GetCapacity() const { return fCapacity; }
    uint32_t GetUsedCount() const { return fUsedCount; }
    void SetUsedCount(uint32_t count) { fUsedCount = count; }
    uint32_t GetBlockNumber() const { return fBlockNumber; }
    void SetBlockNumber(uint32_t number) { fBlockNumber = number; }
    const uint8_t* GetDigest() const { return fDigest; }

private:
    uint8_t* fData = nullptr;
    uint32_t fUsedCount = 0;
    uint32_t fCapacity;
    uint8_t fDigest[16] = {};
    uint32_t fBlockNumber = 0;
    VChecksumMD5 fChecksum;
};

// The parity block of a group: the exclusive-or of its data blocks.
class VSecuredChecksumBlock : public VObject {
public:
    explicit VSecuredChecksumBlock(int32_t blockSize);
    ~VSecuredChecksumBlock() override;
    VSecuredChecksumBlock(const VSecuredChecksumBlock&) = delete;
    VSecuredChecksumBlock& operator=(const VSecuredChecksumBlock&) = delete;

    void Accumulate(const VSecuredBlock& block);
    int16_t WriteTo(VStream* out);
    void Clear();

    uint8_t* GetParity() const { return fParity; }
    uint32_t GetCapacity() const { return fCapacity; }
    uint32_t GetBlockCount() const { return fBlockCount; }
    uint32_t GetCountParity() const { return fCountParity; }

private:
    uint8_t* fParity = nullptr;
    uint32_t fCapacity;
    uint32_t fBlockCount = 0;
    uint32_t fCountParity = 0;
};

class VRedundancyStream : public VStream {
public:
    // redundancy: the factor R (data blocks per group), 1 to
    // kRedundancyMaxFactor. The underlying stream is not owned.
    VRedundancyStream(VStream* underlying, int32_t redundancy);
    ~VRedundancyStream() override;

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

private:
    void ReleaseBuffers();
    int16_t EmitBlock();
    bool VerifyGroup();
    // Rebuilds the damaged data block from the parity and the others.
    bool RepairBlock(uint32_t index, bool oldLayout);
    void ExtractGroup();

    VStream* fUnderlying;
    uint8_t* fGroup = nullptr;
    uint8_t* fDelivery = nullptr;
    uint32_t fDeliveryOffset = 0;
    uint32_t fFill = 0;
    uint32_t fUnit = 0;
    uint32_t fRedundancy;
    uint32_t fGroupSize = 0;
    uint32_t fMode = 0;
    VSecuredBlock fDataBlock;
    VSecuredChecksumBlock fParityBlock;
};
