// The stream over the data of a VFile, through one memory buffer (64 KB by
// default) so that the typed layer's small transfers reach the file in large
// blocks. It uses a file someone else opened as it is, or opens and closes
// the file itself. While writing it is the file's attached stream, so that
// the file's size and any reading stream on the same file see the bytes
// still in its buffer.
//
// Nothing written is lost: the buffer is written out on CloseWriting and,
// when the stream was not closed, on destruction. Positions and sizes are
// 64-bit inside; the 32-bit GetSize and GetPos answer -1 beyond 2 GiB.
#pragma once

#include <cstdint>

#include "toolbox/files/VFile.h"
#include "toolbox/streams/VStream.h"

inline constexpr uint32_t kFileStreamBufferSize = 65536;

class VFileStream : public VStream {
public:
    // openFlags goes to VFile::Open when the stream opens the file itself.
    VFileStream(VFile* file, bool openFlags);
    ~VFileStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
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

    // Writes out the pending bytes (when writing) and takes a new capacity;
    // the buffer is made again when open.
    int16_t SetBufferSize(int32_t capacity);
    // Writes the pending bytes to the file; a failure becomes the error and
    // the file's newest error is copied onto this stream's stack.
    int16_t Flush();

    int64_t GetSize64() const { return fSize; }
    int64_t GetPos64() const { return fPos; }
    int16_t SetPos64(int64_t pos);
    uint32_t GetBufferCapacity() const { return fCapacity; }
    uint32_t GetBufferFill() const { return fFill; }
    bool IsOpen() const { return fOpen; }
    bool IsWriting() const { return fOpen && fWriting; }
    VFile* GetFile() const { return fFile; }
    VFileErrorStack& GetErrorStack() { return fErrors; }

private:
    void AllocateBuffer(bool cutToSize);
    void ReleaseBuffer();
    void CopyFileError();
    // Reads straight from the file at the position.
    int16_t ReadDirect(void* p, int32_t* count);
    int32_t Find(const uint8_t* value, int32_t width);

    bool fOwnsOpening = false;
    bool fOpen = false;
    bool fWriting = false;
    uint8_t fOpenFlags = 0;
    VFile* fFile = nullptr;
    int64_t fPos = 0;
    int64_t fSize = 0;
    int64_t fBufStart = 0;
    uint32_t fFill = 0;
    uint32_t fCapacity = 0;
    uint8_t* fBuffer = nullptr;
    VFileErrorStack fErrors;
};
