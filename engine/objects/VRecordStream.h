// A stream over one field of a table's current record: a text, picture or
// BLOB field. Reading streams the record's own data in place; writing
// collects bytes in a block of its own and hands it to the engine as the
// field's new value when the stream is closed.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VStream.h"

// The stream's own error codes beside the shared ones.
inline constexpr int16_t kRecordStreamNotWriting = 205;   // a write or a close for writing while reading
inline constexpr int16_t kRecordStreamSizeRefused = 207;  // a size change while reading
inline constexpr int16_t kRecordStreamNoField = 208;      // not a text, picture or BLOB field, or no data
inline constexpr int16_t kRecordStreamNotStored = 212;    // the engine refused the written data
// How much a write grows the block past what it needs.
inline constexpr int32_t kRecordStreamGrowth = 1024;

class VRecordStream : public VStream {
public:
    VRecordStream(int16_t table, int16_t field, bool isVirtual);
    // Open for writing: the written data is lost (only CloseWriting stores
    // it). Open for reading: the record's data is left to the record.
    ~VRecordStream() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
    // shrink: the data goes to the engine at its written size.
    int16_t CloseWriting(bool shrink) override;
    int16_t DoPutData(const void* p, int32_t count) override;
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override { return int32_t(fSize); }
    int32_t GetPos() override;
    int16_t SetSize(int32_t size) override;
    int16_t SetPos(int32_t pos) override;
    int16_t SetPosByOffset(int32_t delta) override;
    int32_t FindByte(uint8_t value) override;
    int32_t FindWord(uint16_t value) override;
    int32_t FindLong(uint32_t value) override;

    int16_t GetTable() const { return fTable; }
    int16_t GetField() const { return fField; }
    bool IsVirtual() const { return fVirtual != 0; }

private:
    friend bool LoadFromField(VRecordStream& stream, int16_t table, int16_t field, bool isVirtual);
    friend bool StoreInField(VRecordStream& stream);

    int32_t Find(const void* value, int32_t width);

    Handle fData = 0;
    uint32_t fPosition = 0;
    uint32_t fSize = 0;
    uint32_t fCapacity = 0;
    int16_t fTable;
    int16_t fField;
    uint8_t fVirtual;
    uint8_t fWriting = 0;
};

// The field transfers of the engine object that the stream uses, through the
// bound engine object (false without one). Loading takes the record's data
// handle as the stream's data; storing hands the stream's data to the engine
// as the field's new value, its size -1 when it exceeds 32,767 bytes.
bool LoadFromField(VRecordStream& stream, int16_t table, int16_t field, bool isVirtual);
bool StoreInField(VRecordStream& stream);
