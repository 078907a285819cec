// The block compressors of the archive filters, reached through a table that
// the layer owning the codecs installs at start-up. The toolbox cannot link
// the codecs itself; without an installed table every block is stored and a
// compressed block cannot be expanded.
#pragma once

#include <cstdint>

struct VBlockCodecTable {
    // Compresses length bytes into destination (capacity bytes). Answers the
    // compressed length, 0 when compressing failed or would not shrink.
    int32_t (*compress)(int32_t method, const void* source, int32_t length, void* destination, int32_t capacity);
    // Expands storedLength bytes into destination, which holds expectedLength
    // bytes. Answers the bytes produced; 0 or a negative value on failure.
    int32_t (*expand)(int32_t method, const void* source, int32_t storedLength, void* destination,
                      int32_t expectedLength);
};

// Null restores the default (store on writing, refuse on reading). The
// table is not copied: it must outlive its use.
void SetBlockCodecTable(const VBlockCodecTable* table);
const VBlockCodecTable* GetBlockCodecTable();

// The engine's block compression (method 1 the fast compressor, any other the
// compact one), through the installed table.
int32_t EngineCompressBlock(int32_t method, const void* source, int32_t length, void* destination, int32_t capacity);
int32_t EngineExpandBlock(int32_t method, const void* source, int32_t storedLength, void* destination,
                          int32_t expectedLength);
