// The chain of pieces in which SOAP messages and WSDL documents are
// composed: pieces written here (growable buffers, in the engine's 8-bit
// Mac text when marked for conversion) and pieces that point at memory made
// elsewhere (Base64 text, serialised XML). One call turns every marked
// piece into UTF-8 just before the message is measured and sent; the pieces
// then go out in order, never copied into one block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/values/CBufferTemp.h"

namespace web {

// Frees external memory of a piece; none: the memory is a non-relocatable
// block (mac::NewPtr) and is disposed of as one.
using PieceRelease = void (*)(void* data, uint32_t length);

inline constexpr int32_t kPieceExternal = 0;
inline constexpr int32_t kPieceOwnBuffer = 1;
// A piece's conversion state.
inline constexpr int32_t kSendAsItIs = 0;
inline constexpr int32_t kToConvert = 1;
inline constexpr int32_t kConverted = 2;

struct NetBufferPiece {
    int32_t kind = kPieceOwnBuffer;
    int32_t borrowed = 0;
    BufferTempRec buffer{};
    void* externalData = nullptr;
    uint32_t externalLength = 0;
    PieceRelease release = nullptr;
    int32_t conversion = kSendAsItIs;
    // The UTF-8 bytes once converted, kept locked.
    Handle converted = 0;
    std::unique_ptr<NetBufferPiece> next;
};

class Net_BufferPool : public VObject {
public:
    Net_BufferPool() = default;
    ~Net_BufferPool() override;
    Net_BufferPool(const Net_BufferPool&) = delete;
    Net_BufferPool& operator=(const Net_BufferPool&) = delete;

    // A new piece of its own, made current; its buffer is where writing
    // goes. When no piece can be made the current piece's buffer is given
    // (null for an empty chain).
    BufferTempRec* AddBuffer(bool convert);
    // A piece over outside memory; the current piece stays current.
    void AddExternal(void* data, uint32_t length, bool convert, bool borrowed, PieceRelease release);
    void AppendPiece(std::unique_ptr<NetBufferPiece> piece);

    BufferTempRec* GetCurrentBuffer() const;
    BufferTempRec* GetFirstBuffer() const;

    // Iteration from the first piece: its bytes and length; null and 0 at
    // the end. Next moves current on.
    const uint8_t* First(uint32_t* length);
    const uint8_t* Next(uint32_t* length);
    static const uint8_t* GetPieceData(const NetBufferPiece& piece, uint32_t* length);
    uint64_t TotalLength() const;
    // Every piece marked for conversion becomes its UTF-8 text.
    void ConvertToUTF8();

    // Appends to the current piece (its buffer's error, the memory error
    // when the chain has no piece).
    uint16_t Put(std::string_view text);
    uint16_t PutEscaped(std::string_view text);

private:
    NetBufferPiece* Last() const;

    std::unique_ptr<NetBufferPiece> fFirst;
    NetBufferPiece* fCurrent = nullptr;
};

// Mac Roman text as UTF-8.
std::string MacToUtf8(std::string_view mac);
// UTF-16 as Mac Roman text (characters it cannot hold as the conversion
// services give them).
std::string Utf16ToMac(std::u16string_view text);

}  // namespace web
