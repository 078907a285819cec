// The abstract sequential byte stream. A concrete stream supplies the raw
// transfer, position and search operations; VStream adds the typed layer on
// top: integers and reals in a chosen byte order, handles with a length
// prefix, blocks, objects and values.
//
// A stream keeps its error until it is closed. A positive error stops every
// typed operation; a negative one (passed up from the file layer) stops only
// the "zero" operations (the put forms and most block reads). Callers run a
// whole sequence and test the error once at the end.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/StreamErrors.h"

class VProgressCallBack;
class VValue;

// Byte-order codes of a stream.
inline constexpr int16_t kByteOrderExtended = 0;  // big-endian, reals as 10-byte extended numbers
inline constexpr int16_t kByteOrderBig = 1;
inline constexpr int16_t kByteOrderLittle = 2;

class VStream : public VObject {
public:
    VStream() = default;
    VStream(const VStream&) = delete;
    VStream& operator=(const VStream&) = delete;
    ~VStream() override;

    // ---- What a concrete stream supplies ----
    virtual int16_t OpenReading() = 0;
    virtual int16_t OpenWriting() = 0;
    virtual int16_t CloseReading() = 0;
    virtual int16_t CloseWriting(bool setSize) = 0;
    // Raw transfers. They answer an error and leave the stream's error field
    // to the typed layer. A short read answers 200 with *count = bytes read.
    virtual int16_t DoPutData(const void* p, int32_t count) = 0;
    virtual int16_t DoGetData(void* p, int32_t* count) = 0;
    virtual int32_t GetSize() = 0;
    virtual int32_t GetPos() = 0;  // -1 when not available
    virtual int16_t SetSize(int32_t size) = 0;
    virtual int16_t SetPos(int32_t pos) = 0;
    virtual int16_t SetPosByOffset(int32_t delta) = 0;
    // Search from the position without moving it: match offset + 1 counted
    // from the start, 0 when absent. Values compare in memory order.
    virtual int32_t FindByte(uint8_t value) = 0;
    virtual int32_t FindWord(uint16_t value) = 0;
    virtual int32_t FindLong(uint32_t value) = 0;

    // ---- Byte order and character kinds ----
    // -1 gives 2, -2 gives 1, -3 keeps the current value; others are stored.
    void SetByteOrder(int32_t streamOrder, int32_t hostOrder);
    void GetByteOrder(int32_t* streamOrder, int32_t* hostOrder) const;
    // -2 keeps the current value.
    void SetCharKinds(int32_t streamKind, int32_t hostKind);
    void GetCharKinds(int32_t* streamKind, int32_t* hostKind) const;
    // Integers are byte-reversed exactly when one order is 2 and the other not.
    bool NeedsSwap() const { return (fStreamOrder == kByteOrderLittle) != (fHostOrder == kByteOrderLittle); }

    int16_t GetError() const { return fError; }

    // Not owned; null detaches.
    void SetProgressCallBack(VProgressCallBack* progress) { fProgress = progress; }
    VProgressCallBack* GetProgressCallBack() const { return fProgress; }

    // Bytes left between the position and the size, or -1 when the stream
    // cannot tell. Readers of counts use these to refuse a count that the
    // stream cannot hold before they allocate or change anything.
    int32_t GetBytesAvailable();
    bool IsCountAvailable(int32_t count, int32_t unitSize);

    // ---- Writing ----
    int16_t PutByte(uint8_t v);
    int16_t PutWord(int16_t v);
    int16_t PutLong(int32_t v);
    int16_t PutLong8(int64_t v);
    int16_t PutReal(double v);
    int16_t PutData(const void* p, int32_t count);
    int16_t PutWords(const uint16_t* p, int32_t n);
    int16_t PutLongs(const uint32_t* p, int32_t n);
    int16_t PutReals(const double* p, int32_t n);
    int16_t PutHandle(Handle h);
    int16_t PutObject(VObject& object, bool withKind);
    int16_t PutHex(const uint8_t* p, int32_t n);
    int16_t PutChar(const void* c);
    // Straight to the raw transfer; the result is not kept as the error.
    int16_t PutCString(const char* s);

    // Chainable twins; they act while the error is not positive (WriteByte
    // only while it is 0).
    VStream& WriteByte(uint8_t v);
    VStream& WriteWord(int16_t v);
    VStream& WriteLong(int32_t v);
    VStream& WriteLong8(int64_t v);
    VStream& WriteReal(double v);
    VStream& WriteHandle(Handle h);
    VStream& WriteObject(VObject& object);

    // ---- Reading ----
    // The get forms answer 0 (0.0, null) when the read failed.
    uint8_t GetByte();
    int16_t GetWord();
    int32_t GetLong();
    int64_t GetLong8();
    double GetReal();
    int16_t ReadByte(uint8_t* v);
    int16_t ReadByte(char* v);
    int16_t ReadWord(int16_t* v);
    int16_t ReadLong(int32_t* v);
    int16_t ReadLong8(int64_t* v);
    int16_t ReadReal(double* v);
    int16_t GetData(void* p, int32_t* count);
    // As GetData, except that a stop by the progress object leaves *count.
    int16_t ReadBlock(void* p, int32_t* count);
    int16_t GetWords(uint16_t* p, int32_t* n);
    int16_t GetLongs(uint32_t* p, int32_t* n);
    int16_t GetReals(double* p, int32_t* n);
    // A 32-bit length then the bytes, into a new block the caller owns;
    // never a partly read block.
    Handle GetHandle();
    int16_t GetHandles(Handle* handles, int32_t* n);
    int16_t ReadHandle(Handle* h);
    int16_t ReadChar(void* c);
    int16_t GetObject(VObject& object);
    // A value written with the tag 'VVAL'; the caller owns it. Null when the
    // kind cannot be created (after consuming the kind and any sub-kind).
    // Defined with the value classes it chooses from, in
    // toolbox/values/VValueFactory.cpp.
    VValue* GetValue();
    int16_t ReadValue(VValue** value);

protected:
    void SetError(int16_t error) { fError = error; }
    // Keeps the first error: a positive error replaces nothing, a negative
    // one is replaced only by a positive one.
    void RecordError(int16_t error) {
        if (error != 0 && (fError == 0 || (fError < 0 && error > 0))) fError = error;
    }

    int16_t fStreamOrder = kByteOrderLittle;
    int16_t fHostOrder = kByteOrderLittle;
    int16_t fStreamCharKind = 1;
    int16_t fHostCharKind = 1;
    int16_t fError = kStreamErrNotOpen;
    VProgressCallBack* fProgress = nullptr;

private:
    bool Stopped(int32_t byteCount);
    int16_t Put(const void* p, int32_t count);
    int16_t Get(void* p, int32_t count);
    int32_t RealSize() const { return fStreamOrder == kByteOrderExtended ? 10 : 8; }
    void RealToStream(double v, uint8_t* out) const;
    double RealFromStream(const uint8_t* in) const;
    int16_t GetUnits(void* p, int32_t* n, int32_t unitSize);
    int16_t PutUnits(const void* p, int32_t n, int32_t unitSize);
};
