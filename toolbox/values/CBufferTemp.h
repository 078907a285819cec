// The growable byte buffer: a record over one relocatable block with a used
// length, a read position, a sticky error and a byte-order flag. Web pages,
// protocol messages, replies and packed values are assembled and parsed in
// it. CBufferTemp owns its block and writes; CReadBufferHandle reads a block
// that its caller owns.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VString;

// Error of a read past the used length; any other non-zero error is the
// memory layer's error taken as an unsigned word.
inline constexpr uint16_t kBufferReadPastEnd = 65535;
// The block grows by whole multiples of this.
inline constexpr int32_t kBufferGrain = 4096;

struct BufferTempRec {
    Handle handle;    // 0 when none could be allocated
    int32_t size;     // bytes the block holds
    int32_t length;   // bytes written, or for a reader the bytes readable
    int32_t readPos;  // offset of the next byte to read
    uint8_t swap;     // numbers are byte-swapped between memory and buffer
    uint8_t allocatorFlag;
    uint16_t error;  // sticky: once set, puts and gets do nothing
};
static_assert(sizeof(BufferTempRec) == 20);

void BufferTempInit(BufferTempRec* rec, uint8_t swap, bool allocatorFlag);
void BufferTempInitOnHandle(BufferTempRec* rec, uint8_t swap, Handle h);
// A length outside the block is cut to the block's size.
void BufferTempInitOnHandleWithLength(BufferTempRec* rec, uint8_t swap, Handle h, int32_t length);
// A position outside the data leaves the reader at 0 in error.
void BufferTempInitOnHandleAt(BufferTempRec* rec, uint8_t swap, Handle h, int32_t position);
uint16_t BufferTempDispose(BufferTempRec* rec);
bool BufferTempReserve(BufferTempRec* rec, int32_t count);

uint16_t BufferTempPutBytes(BufferTempRec* rec, const void* p, uint32_t count);
uint16_t BufferTempPutByte(BufferTempRec* rec, uint8_t value);
uint16_t BufferTempPutWord(BufferTempRec* rec, uint16_t value);
uint16_t BufferTempPutLong(BufferTempRec* rec, uint32_t value);
uint16_t BufferTempPutPString(BufferTempRec* rec, const uint8_t* pascal);
uint16_t BufferTempPutCString(BufferTempRec* rec, const char* text);

// Appends the bytes; with the swap flag the appended copy is then turned
// into stored order by byte-swap template `number` (BufferByteSwap.h). A
// conversion that fails, or finds no templates installed, takes the bytes
// back out and leaves its error in the buffer. Template 0 converts nothing.
uint16_t BufferTempPutBytesConverted(BufferTempRec* rec, const void* p, int32_t count, int16_t number);

uint16_t BufferTempGetBytes(BufferTempRec* rec, void* p, int32_t count);
// Reads; with the swap flag the bytes are turned into machine order by the
// template before they reach p. When that fails p is left untouched, the
// read position stays, and the error is kept in the buffer.
uint16_t BufferTempGetBytesConverted(BufferTempRec* rec, void* p, int32_t count, int16_t number);
uint16_t BufferTempGetPString(BufferTempRec* rec, uint8_t* pascal);
uint16_t BufferTempGetWord(BufferTempRec* rec, uint16_t* error);
uint32_t BufferTempGetLong(BufferTempRec* rec, uint16_t* error);
// Lines longer than 255 characters are cut; the rest of the line is skipped.
uint16_t BufferTempReadLine(BufferTempRec* rec, uint8_t* pascal);

void BufferTempSetSwap(BufferTempRec* rec, uint8_t swap);
Handle BufferTempDetachHandle(BufferTempRec* rec);
uint8_t* BufferTempLock(BufferTempRec* rec);
int32_t BufferTempGetLength(const BufferTempRec* rec);
int32_t BufferTempGetReadPos(const BufferTempRec* rec);

class CBufferTemp : public VObject {
public:
    explicit CBufferTemp(uint8_t swap = 0, bool allocatorFlag = true);
    ~CBufferTemp() override;
    CBufferTemp(const CBufferTemp&) = delete;
    CBufferTemp& operator=(const CBufferTemp&) = delete;

    uint16_t PutBytes(const void* p, int32_t count);
    uint16_t PutWord(uint16_t value);
    uint16_t PutLong(uint32_t value);
    uint16_t PutCString(const char* text);
    uint16_t PutVString(const VString& text, bool raw);
    int32_t GetLength() const { return fRec.length; }
    uint16_t GetError() const { return fRec.error; }

    // Both trim the block to the used length; DetachHandle hands it over and
    // forgets it, GetHandle keeps it.
    Handle DetachHandle();
    Handle GetHandle();

    BufferTempRec* Record() { return &fRec; }

private:
    BufferTempRec fRec;
};

class CReadBufferHandle : public VObject {
public:
    CReadBufferHandle(Handle h, uint8_t swap);
    ~CReadBufferHandle() override;
    CReadBufferHandle(const CReadBufferHandle&) = delete;
    CReadBufferHandle& operator=(const CReadBufferHandle&) = delete;

    uint16_t GetWord();
    uint32_t GetLong();
    // count when the read succeeded, 0 otherwise.
    int32_t GetBytes(void* p, int32_t count);
    bool IsAtEnd() const { return fRec.length <= fRec.readPos; }
    void SetSwap(uint8_t swap) { fRec.swap = swap; }
    uint16_t GetError() const { return fRec.error; }

    BufferTempRec* Record() { return &fRec; }

private:
    BufferTempRec fRec;
};
