// What the library's families share and a plug-in does not call: the
// switches' state, the moves of texts and strings between the plug-in's
// form and the engine's, and the picture conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugins/support/EngineCall.h"
#include "plugins/support/PluginApi.h"

namespace q7plugin {

// The longest engine text the library makes.
inline constexpr int32_t kMaxTextLength = 32000;
// The longest length-prefixed string.
inline constexpr int32_t kMaxPascalLength = 255;

// The switches (library globals, one copy per plug-in).
struct Switches {
    int32_t stringKind = kCString;
    int32_t charSet = kAnsiCharSet;
    uint8_t nullTerminatedText = 0;
};
Switches& CurrentSwitches();

// An engine text into the plug-in's buffer in the plug-in's set; the byte
// count it wrote (or would write, for a null buffer), terminator included
// when terminated text is on. The buffer must hold that count.
int32_t ToUserText(PA_Handle text, char* buffer);
// A new engine text from the plug-in's characters; length in and out.
PA_Handle FromUserText(const char* text, int32_t* length);

// PA_ConvertStrings into a destination of capacity bytes (mark included).
void ConvertBounded(const char* source, int32_t sourceKind, int32_t sourceCharSet, char* destination,
                    int32_t destinationKind, int32_t destinationCharSet, size_t capacity);

// A string of the plug-in's form into a length-prefixed Mac string of at
// most capacity characters (capacity at most 255).
void StringToEngine(const char* string, uint8_t* pascal, int32_t capacity = kMaxPascalLength);
// A length-prefixed Mac string into the plug-in's form (buffer of 256).
void StringFromEngine(const uint8_t* pascal, char* string);

// Pictures: the engine's handle holds the bytes and the 6-byte information.
int32_t ToUserPicture(PA_Handle picture, void* buffer, PA_PictureInfo* info);
void GetPictureInfo(PA_Handle picture, PA_PictureInfo* info);
PA_Handle FromUserPicture(const void* bytes, int32_t length, PA_PictureInfo info);
PA_Handle FromUserPictureHandle(PA_Handle picture, PA_PictureInfo info);

// A new handle holding a copy of the bytes (424, sub-request 5); 0 for
// null bytes or no memory.
PA_Handle CopyIntoHandle(const void* bytes, int32_t length);

// The other way: the size of an engine handle (its field handles too),
// asked through the plain copy with no buffer, and count of its bytes
// copied into a buffer of the plug-in's.
int32_t EngineHandleSize(PA_Handle handle);
void CopyOutOfHandle(PA_Handle handle, void* buffer, int32_t count);

// A handle's bytes into a buffer of size bytes: the count, 0 when they do
// not fit; a null buffer asks for the count only.
int32_t CopyOutBounded(PA_Handle handle, void* buffer, int32_t size);

// An array record of the kind made from a data handle the engine answered
// with no error; otherwise the record is left empty (kind 5) and a handle
// given is freed. A null record frees the handle too.
void ArrayFromAnswer(PA_Variable* record, uint8_t kind, int16_t error, PA_Handle data, int32_t count);

// Bit 27 of the engine's information (56): the database runs compiled code.
inline constexpr uint32_t kCompiledCodeBit = 1u << 27;

// Strips the interprocess prefix of an engine name in place (the Mac set's
// mark 0xD7 before at least one character, or "<>" before at least one);
// true when the name is an interprocess one. "<>" alone stays as it is.
bool StripInterprocessPrefix(uint8_t* name);

// An object name as a zero-terminated Mac string of at most 80 characters
// in the string field (310) of the block.
void PutObjectName(EngineBlock& b, const char* objectName);

// The code the engine's routine requests carry in param1.
inline constexpr int32_t kMachineTag = FourChars("MACH");
// A name of the engine's lists: a length-prefixed Mac string in 32 bytes.
inline constexpr int32_t kNameSlotSize = 32;

// Sends the request and answers the block, the last error 0: the engine's
// error of the request is not reported.
inline Block SendUnreported(Request request, Block b = Block()) {
    Send(request, b);
    SetLastError(0);
    return b;
}

// The block's name field into the plug-in's string, when there is one.
inline void NameFieldOut(const EngineBlock& b, char* out) {
    if (out) StringFromEngine(b.name, out);
}

// Unaligned reads and writes of the records' fields.
template <typename T>
T LoadAt(const uint8_t* at) {
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <typename T>
void StoreAt(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace q7plugin
