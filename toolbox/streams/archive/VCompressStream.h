// The compression filter of the archive: the bytes written through it are cut
// into blocks of 32,768, each compressed by the engine's block compressors
// and framed with a 48-byte 'Comp' header carrying both lengths and the MD5
// digests of the uncompressed and of the stored bytes. A block that does not
// shrink is stored as it is. Reading checks both digests of every block,
// stored ones included, so that damage is found block by block.
//
// Blocks go in batches: a batch's blocks are compressed (or checked and
// expanded) side by side on worker threads, then framed in order. A reader
// reads a batch ahead only while each block is a full one, so it never reads
// past the closing block, and a block's damage is reported only once the
// reader reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolbox/streams/VStream.h"

inline constexpr int32_t kCompressTag = 0x436F6D70;          // 'Comp'
inline constexpr int32_t kCompressTagReversed = 0x706D6F43;  // 'pmoC'
inline constexpr uint32_t kCompressBlockSize = 32768;
inline constexpr uint32_t kCompressPayloadSize = 65536;
inline constexpr uint32_t kCompressHeaderSize = 48;
inline constexpr uint32_t kCompressBatchBlocks = 16;

class BlockWorkers;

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
    // One block of a batch: its buffers are the slot's share of fBlock and
    // fPayload.
    struct Slot {
        uint32_t plain = 0;   // uncompressed bytes
        uint32_t stored = 0;  // bytes framed; 0 on writing: stored as it is
        uint32_t method = 0;
        int16_t error = 0;
        bool bigEndian = false;
        uint8_t plainDigest[16] = {};
        uint8_t payloadDigest[16] = {};
        uint8_t computed[16] = {};       // reading: a digest of what was read
        bool expanded = false;          // reading: the block was expanded
        const uint8_t* data = nullptr;  // the checked uncompressed bytes
    };
    // One buffer whose digest a batch takes.
    struct Digestion {
        const uint8_t* data;
        int32_t size;
        uint8_t* digest;
    };

    bool AllocateBuffers();
    void ReleaseBuffers();
    uint8_t* BlockOf(uint32_t slot) const { return fBlock + size_t(slot) * kCompressBlockSize; }
    uint8_t* PayloadOf(uint32_t slot) const { return fPayload + size_t(slot) * kCompressPayloadSize; }
    void RunOnSlots(uint32_t count, bool anywhere, void (VCompressStream::*job)(uint32_t));
    void DigestAll(std::vector<Digestion>& list);
    int16_t WriteBlock(bool last);
    int16_t WriteBatch(uint32_t count);
    void PackSlot(uint32_t slot);
    void ReadBatch();
    void ReadRawSlot(uint32_t slot);
    void ExpandSlot(uint32_t slot);
    int16_t ReadBlock();

    VStream* fUnderlying;
    uint32_t fMethod;
    uint8_t* fPayload = nullptr;
    uint8_t* fBlock = nullptr;
    uint32_t fBlockFill = 0;
    uint32_t fBlockSize = kCompressBlockSize;
    uint32_t fMode = 0;
    uint32_t fStoredLength = 0;
    uint32_t fUncompressedLength = 0;
    // Writing: the slot being filled. Reading: the next slot to serve of
    // the fQueued read ahead; fServed the bytes of the one being served.
    uint32_t fCurrent = 0;
    uint32_t fQueued = 0;
    const uint8_t* fServed = nullptr;
    std::vector<Slot> fSlots;
    std::unique_ptr<BlockWorkers> fWorkers;
    // The last block served was a full one, so another follows it.
    bool fLastBlockFull = false;
};
