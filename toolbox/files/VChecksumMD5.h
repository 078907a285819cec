// MD5 message digests (RFC 1321). The archive filters protect each block with
// one, the design resource file digests its data, the web server hashes text
// into session identifiers. Feed bytes with Update, take the digest with Final.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// The running state of one digest: bits fed so far (low word first), the
// chaining values A, B, C, D and the bytes of the incomplete block.
struct VMD5Context {
    uint32_t count[2];
    uint32_t state[4];
    uint8_t buffer[64];
};
static_assert(sizeof(VMD5Context) == 88);

class VChecksumMD5 : public VObject {
public:
    static constexpr int32_t kDigestSize = 16;

    VChecksumMD5();
    ~VChecksumMD5() override;

    // Forgets every byte fed: bit count 0, initial chaining values.
    void Reset();

    // Feeds count bytes of any length; null data or a count <= 0 feeds nothing.
    void Update(const void* data, int32_t count);

    // Pads, appends the bit count and writes the 16 digest bytes. The context is
    // left as it is: Reset before feeding a new message. Null digest: nothing.
    void Final(uint8_t digest[16]);

    // The digest of one buffer.
    void Compute(const void* data, int32_t count, uint8_t digest[16]);

    static bool DigestsEqual(const uint8_t a[16], const uint8_t b[16]);

    // The digests of count buffers at once (data[i] of sizes[i] bytes into
    // the 16 bytes at digests[i]), as Compute gives them: several buffers go side by side
    // through one pass of the compression function, so many buffers take
    // much less time than one after another.
    static void ComputeMany(const uint8_t* const* data, const int32_t* sizes, int32_t count, uint8_t* const* digests);

private:
    VMD5Context fContext;
};
