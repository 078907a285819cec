// The compression filter of the archive: the bytes written through it are cut
// into blocks of 32,768, each compressed by the engine's block compressors
// and framed with a 48-byte 'Comp' header carrying both lengths and the MD5
// digests of the uncompressed and of the stored bytes. A block that does not
// shrink is stored as it is. Reading checks both digests of every block,
// stored ones included, so that damage is found block by block.
#pragma once

#include <cstdint>

#include "toolbox/streams/VStream.h"

inline constexpr int32_t kCompressTag = 0x436F6D70;          // 'Comp'
inline constexpr int32_t kCompressTagReversed = 0x706D6F43;  // 'pmoC'
inline constexpr uint32_t kCompressBlockSize = 32768;
inline constexpr uint32_t kCompressPayloadSize = 65536;
inline constexpr uint32_t kCompressHeaderSize = 48;

class VCompressStream : public VStream {
public:
    // method: 0 the compact compressor, 1 the fast one. The underlying
    // stream is not owned.
    VCompressStream(VStream* underlying, int32_t method);
    ~VCompressStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
    int16_t CloseWriting(bool setSize) override;
    int16_t DoPutData(const void* p, int32_t count) override;
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override { return -2; }
    int32_t GetPos() override { return -2; }
    int16_t SetSize(int32_t) override { return -2; }
    int16_t SetPos(int32_t) override { return -2; }
    int16_t SetPosByOffset(int32_t) override { return -2; }
    int32_t FindByte(uint8_t) override { return 0; }
    int32_t FindWord(uint16_t) override { return 0; }
    int32_t FindLong(uint32_t) override { return 0; }

    uint32_t GetMethod() const { return fMethod; }

private:
    bool AllocateBuffers();
    void ReleaseBuffers();
    int16_t WriteBlock(bool last);
    int16_t ReadBlock();

    VStream* fUnderlying;
    uint32_t fMethod;
    uint8_t* fPayload = nullptr;
    uint32_t fPayloadOffset = 0;
    uint32_t fPayloadCapacity = kCompressBlockSize;
    uint8_t* fBlock = nullptr;
    uint32_t fBlockFill = 0;
    uint32_t fBlockSize = kCompressBlockSize;
    uint32_t fMode = 0;
    uint32_t fStoredLength = 0;
    uint32_t fUncompressedLength = 0;
    uint8_t fHeader[kCompressHeaderSize] = {};
    uint8_t fHeaderFill = 0;
    // The last block read was a full one, so another follows it.
    bool fLastBlockFull = false;
};
