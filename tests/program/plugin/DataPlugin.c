/* The server side of a plug-in that exchanges data blocks with clients:
   what a client hands it (-206) is kept; what a client asks of it (-205)
   is a new block of the two values sent, the count of blocks released so
   far and the kept bytes, which the server gives back with -207. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#pragma pack(push, 2)
typedef struct {
    uint32_t value;
    uint16_t shortValue;
    uint32_t size;
    int32_t clientId;
    int16_t processNumber;
} DataBlock;
#pragma pack(pop)
_Static_assert(sizeof(DataBlock) == 16, "the data block is 16 bytes");
_Static_assert(offsetof(DataBlock, size) == 6, "size at 6");

enum { kInit = -1, kInitAgain = -200, kReadData = -205, kWriteData = -206, kReleaseData = -207 };

/* Kept in place: a block of its own would outlive the program's last call. */
static uint8_t gKept[4096];
static uint32_t gKeptSize;
static uint32_t gReleased;

static void PutLong(uint8_t* at, uint32_t v) { memcpy(at, &v, 4); }

__attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data, int32_t* answer) {
    (void)data;
    void** slot = (void**)answer;
    DataBlock* block = (DataBlock*)params;
    if (selector == kInit || selector == kInitAgain) {
        const uint32_t version = 0x660;
        memcpy((uint8_t*)params + 16, &version, 4);
        *answer = 0;
        return;
    }
    if (selector == kWriteData) {
        gKeptSize = 0;
        if (block->size > 0 && block->size <= sizeof gKept && *slot != NULL) {
            memcpy(gKept, *slot, block->size);
            gKeptSize = block->size;
        }
        return;
    }
    if (selector == kReadData) {
        const uint32_t size = 10 + gKeptSize;
        uint8_t* out = malloc(size);
        if (out == NULL) return;
        PutLong(out, block->value);
        memcpy(out + 4, &block->shortValue, 2);
        PutLong(out + 6, gReleased);
        if (gKeptSize > 0) memcpy(out + 10, gKept, gKeptSize);
        block->size = size;
        *slot = out;
        return;
    }
    if (selector == kReleaseData) {
        free(*slot);
        *slot = NULL;
        ++gReleased;
    }
}
