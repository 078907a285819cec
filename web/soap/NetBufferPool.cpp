// The message buffer chain (see NetBufferPool.h).
#include "web/soap/NetBufferPool.h"

#include <cstring>

#include "toolbox/strings/VStringIntl.h"
#include "toolbox/strings/Utf8.h"
#include "toolbox/values/XmlEscaping.h"

namespace web {

namespace {

// Holds a message as a linked chain of pieces, each owning a growable buffer or pointing at
// outside memory. Text is written to the current piece, ConvertToUTF8 then replaces each marked
// piece by a locked UTF-8 block, and TotalLength, First and Next measure and deliver the bytes in
// chain order. The order matters: conversion ends writing to the pieces it converts and changes
// their lengths, so it comes after the writing and before the measuring. Writing and iteration
// share one current pointer, so a walk also moves the place where Put writes.
void ReleaseExternal(NetBufferPiece& piece) {
    if (piece.externalData == nullptr || piece.borrowed != 0) return;
    if (piece.release)
        piece.release(piece.externalData, piece.externalLength);
    else
        mac::DisposePtr(static_cast<Ptr>(piece.externalData));
    // Cleared so that a second call for the same piece returns at the test above instead of
    // freeing twice.
    piece.externalData = nullptr;
}

void FreePiece(NetBufferPiece& piece) {
    // Tested before borrowed: the converted block belongs to the chain even when the source was
    // borrowed, and ConvertToUTF8 has already dealt with the source.
    if (piece.converted != 0) {
        mac::HUnlock(piece.converted);
        mac::DisposeHandle(piece.converted);
        piece.converted = 0;
        return;
    }
    if (piece.borrowed != 0) return;
    if (piece.kind == kPieceOwnBuffer)
        BufferTempDispose(&piece.buffer);
    else
        ReleaseExternal(piece);
}

}  // namespace

std::string MacToUtf8(std::string_view mac) {
    std::u16string wide(mac.size(), u'\0');
    const uint8_t* src = reinterpret_cast<const uint8_t*>(mac.data());
    uint16_t* dst = reinterpret_cast<uint16_t*>(wide.data());
    StringMacToUni(nullptr, &src, &dst, dst + wide.size(), uint32_t(mac.size()));
    // The conversion moves dst past the last unit written, so the distance from the start is the
    // real length.
    wide.resize(size_t(dst - reinterpret_cast<uint16_t*>(wide.data())));
    std::string out;
    out.reserve(wide.size() * 3 / 2 + 1);
    for (const char16_t c : wide) AppendUtf8(out, c);
    return out;
}

std::string Utf16ToMac(std::u16string_view text) {
    std::string out(text.size(), '\0');
    const uint16_t* src = reinterpret_cast<const uint16_t*>(text.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    StringUniToMac(nullptr, &src, &dst, dst + out.size(), uint32_t(text.size()));
    // The room was one byte for each UTF-16 unit; the moved dst tells how much of it was used.
    out.resize(size_t(dst - reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

Net_BufferPool::~Net_BufferPool() {
    // Iteratively, so a long chain never recurses through its destructors.
    std::unique_ptr<NetBufferPiece> piece = std::move(fFirst);
    while (piece) {
        FreePiece(*piece);
        // The move empties next before the old piece is deleted, so that deletion takes no other
        // piece with it.
        piece = std::move(piece->next);
    }
}

NetBufferPiece* Net_BufferPool::Last() const {
    // Found by walking from the start, so each append costs the length of the chain.
    NetBufferPiece* p = fFirst.get();
    while (p && p->next) p = p->next.get();
    return p;
}

void Net_BufferPool::AppendPiece(std::unique_ptr<NetBufferPiece> piece) {
    if (!piece) return;
    if (NetBufferPiece* last = Last())
        last->next = std::move(piece);
    else
        fFirst = std::move(piece);
}

BufferTempRec* Net_BufferPool::AddBuffer(bool convert) {
    auto piece = std::make_unique<NetBufferPiece>();
    piece->kind = kPieceOwnBuffer;
    piece->conversion = convert ? kToConvert : kSendAsItIs;
    BufferTempInit(&piece->buffer, 0, false);
    if (piece->buffer.handle == 0) {
        BufferTempDispose(&piece->buffer);
        return GetCurrentBuffer();
    }
    // The raw pointer is taken before the move, which leaves piece empty.
    NetBufferPiece* added = piece.get();
    AppendPiece(std::move(piece));
    fCurrent = added;
    return &added->buffer;
}

// Later writing still goes to the current piece, which stands before this one: after AddBuffer,
// AddExternal and Put, the text goes out ahead of the external bytes. Text meant to follow needs a
// new AddBuffer. Borrowed memory is not freed by the chain and must stay valid while the piece
// uses it.
void Net_BufferPool::AddExternal(void* data, uint32_t length, bool convert, bool borrowed, PieceRelease release) {
    auto piece = std::make_unique<NetBufferPiece>();
    piece->kind = kPieceExternal;
    piece->externalData = data;
    piece->externalLength = length;
    piece->borrowed = borrowed ? 1 : 0;
    piece->release = release;
    piece->conversion = convert ? kToConvert : kSendAsItIs;
    AppendPiece(std::move(piece));
}

BufferTempRec* Net_BufferPool::GetCurrentBuffer() const {
    // Null as well once the piece is converted, because its buffer has been disposed of by then.
    return fCurrent && fCurrent->kind == kPieceOwnBuffer && fCurrent->conversion != kConverted ? &fCurrent->buffer
                                                                                               : nullptr;
}

BufferTempRec* Net_BufferPool::GetFirstBuffer() const {
    return fFirst && fFirst->kind == kPieceOwnBuffer && fFirst->conversion != kConverted ? &fFirst->buffer : nullptr;
}

const uint8_t* Net_BufferPool::GetPieceData(const NetBufferPiece& piece, uint32_t* length) {
    *length = 0;
    if (piece.conversion == kConverted && piece.converted != 0) {
        *length = uint32_t(mac::GetHandleSize(piece.converted));
        // A pointer into the handle's block, good until that block is freed or moved. Converted
        // blocks stay locked; nothing here locks a piece's own buffer.
        return reinterpret_cast<const uint8_t*>(mac::HandleData(piece.converted));
    }
    if (piece.kind == kPieceOwnBuffer) {
        if (piece.buffer.handle == 0) return nullptr;
        *length = uint32_t(piece.buffer.length);
        return reinterpret_cast<const uint8_t*>(mac::HandleData(piece.buffer.handle));
    }
    *length = piece.externalData ? piece.externalLength : 0;
    return static_cast<const uint8_t*>(piece.externalData);
}

const uint8_t* Net_BufferPool::First(uint32_t* length) {
    fCurrent = fFirst.get();
    if (!fCurrent) {
        *length = 0;
        return nullptr;
    }
    const uint8_t* data = GetPieceData(*fCurrent, length);
    // A piece without bytes still counts as one: the caller sees a length of 0.
    return data ? data : reinterpret_cast<const uint8_t*>("");
}

const uint8_t* Net_BufferPool::Next(uint32_t* length) {
    // At the end current becomes null and stays so. After a full walk Put therefore returns the
    // memory error until AddBuffer makes a new piece.
    fCurrent = fCurrent ? fCurrent->next.get() : nullptr;
    if (!fCurrent) {
        *length = 0;
        return nullptr;
    }
    const uint8_t* data = GetPieceData(*fCurrent, length);
    return data ? data : reinterpret_cast<const uint8_t*>("");
}

// Walks with its own pointer, so measuring leaves the current piece alone, unlike First and Next.
uint64_t Net_BufferPool::TotalLength() const {
    uint64_t total = 0;
    for (const NetBufferPiece* p = fFirst.get(); p; p = p->next.get()) {
        uint32_t length = 0;
        GetPieceData(*p, &length);
        total += length;
    }
    return total;
}

void Net_BufferPool::ConvertToUTF8() {
    for (NetBufferPiece* p = fFirst.get(); p; p = p->next.get()) {
        // Pieces already converted are passed over, so a second call does not encode their text
        // twice.
        if (p->conversion != kToConvert) continue;
        uint32_t length = 0;
        const uint8_t* data = GetPieceData(*p, &length);
        // Three bytes of UTF-8 at most for each Mac character.
        const int64_t room = int64_t(length) * 3;
        if (room > INT32_MAX) continue;
        const Handle converted = mac::NewHandle(int32_t(room));
        if (converted == 0) continue;
        const std::string utf8 =
            data ? MacToUtf8(std::string_view(reinterpret_cast<const char*>(data), length)) : std::string();
        if (!utf8.empty()) std::memcpy(mac::HandleData(converted), utf8.data(), utf8.size());
        mac::SetHandleSize(converted, int32_t(utf8.size()));
        mac::HLock(converted);
        if (p->kind == kPieceOwnBuffer) {
            // The source is given up only now, when the UTF-8 copy is complete.
            BufferTempDispose(&p->buffer);
        } else {
            ReleaseExternal(*p);
            // ReleaseExternal leaves a borrowed pointer in place, so it is cleared here for both
            // cases.
            p->externalData = nullptr;
        }
        p->converted = converted;
        p->conversion = kConverted;
        if (p == fCurrent) fCurrent = nullptr;
    }
}

uint16_t Net_BufferPool::Put(std::string_view text) {
    BufferTempRec* b = GetCurrentBuffer();
    if (!b) return uint16_t(mac::memFullErr);
    return BufferTempPutBytes(b, text.data(), uint32_t(text.size()));
}

uint16_t Net_BufferPool::PutEscaped(std::string_view text) {
    BufferTempRec* b = GetCurrentBuffer();
    if (!b) return uint16_t(mac::memFullErr);
    // Gives back the buffer's standing error, so an earlier failed write is not hidden by an empty
    // text.
    if (text.empty()) return b->error;
    return BufferTempPutEscapedText(b, text.data(), int32_t(text.size()));
}

}  // namespace web
