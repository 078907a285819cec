// A command's parameters read and written in place through the parameter
// array, and its result written into the result's storage. Parameter n is
// element n - 1. The result pointer is the storage of the result itself: a
// 32-bit cell for the kinds that fit one, the double, the date, the text's
// length and handle or the string for the others.
#include <cstring>
#include <string>

#include "plugins/support/Internal.h"
#include "plugins/support/TextParameters.h"

namespace q7plugin {

namespace {

// The block, its array and the index are checked in that order, so a missing parameter comes out
// as null and the slot helpers below turn that into zero or no write. Index 1 takes pointer 0 of
// the array. The upper bound is the caller's to keep: no count is consulted here.
uint8_t* Element(PA_PluginParameters params, int16_t index) {
    if (params == nullptr || params->params == nullptr || index < 1) return nullptr;
    return static_cast<uint8_t*>(static_cast<void**>(params->params)[index - 1]);
}

// A null block gives null storage, which makes the PA_Return functions below write nothing.
uint8_t* ResultStorage(PA_PluginParameters params) {
    return params ? static_cast<uint8_t*>(params->result) : nullptr;
}

// Copied byte by byte because some fields sit at offsets such as 2, which are not aligned for a
// 32-bit read. A null address gives the type's zero value, and the simple getters rely on that for
// a missing parameter.
template <typename T>
T ReadSlot(const uint8_t* at) {
    T value{};
    if (at) std::memcpy(&value, at, sizeof value);
    return value;
}

// The type T alone decides how many bytes are written. Callers name it explicitly where the
// value's own type could differ from the slot's, as with the 16-bit text length.
template <typename T>
void WriteSlot(uint8_t* at, T value) {
    if (at) std::memcpy(at, &value, sizeof value);
}

// The handle freed, its error kept as the last error.
void FreeOldHandle(PA_Handle h) {
    // Zero means no handle, so an empty slot leaves the last error as it was.
    if (h != 0) PA_DisposeHandle(h);
}

// A text value (16-bit length, then the handle) replaced by a new one.
void ReplaceText(uint8_t* at, const char* text, int32_t length) {
    if (!at) return;
    // The old handle is read and freed before the slot is overwritten, since the slot holds the
    // only reference used here. The new characters must therefore not lie in the old text's data.
    FreeOldHandle(ReadSlot<uint32_t>(at + 2));
    // FromUserText takes the length in and out, so the length stored below is the one it left, not
    // the one the caller gave.
    int32_t n = length;
    const PA_Handle h = FromUserText(text, &n);
    // When no handle could be made, both length and handle become 0, and the slot never keeps the
    // id freed above.
    WriteSlot<uint16_t>(at, uint16_t(h ? n : 0));
    WriteSlot<uint32_t>(at + 2, h);
}

}  // namespace

// Works in two passes over PA_GetTextParameter: a null buffer gives the count, then a buffer of
// that size is filled. A missing or empty text gives an empty string.
std::string TextParameterString(PA_PluginParameters params, int16_t index) {
    const int32_t n = PA_GetTextParameter(params, index, nullptr);
    if (n < 1) return {};
    std::string text(size_t(n) + 1, '\0');
    const int32_t got = PA_GetTextParameter(params, index, text.data());
    // The second count is trusted only from 1 to n. With n = 10, an answer of 8 trims the string
    // to 8 characters, while 0 or 12 gives an empty one.
    text.resize(got > 0 && got <= n ? size_t(got) : 0);
    return text;
}

// Reads only the 16-bit length in front of the text handle, without asking the engine, so the
// answer lies between 0 and 65535 and is 0 for a missing parameter.
int32_t StatedTextParameterLength(PA_PluginParameters params, int16_t index) {
    return ReadSlot<uint16_t>(Element(params, index));
}

// Copies at most room bytes but answers the text's full length when it is longer, so a result
// above room tells the caller that the text was cut. The last error is the same after the call as
// before it.
int32_t CopyTextParameter(PA_PluginParameters params, int16_t index, char* buffer, int32_t room) {
    const uint8_t* at = Element(params, index);
    const PA_Handle text = at ? ReadSlot<uint32_t>(at + 2) : 0;
    if (text == 0) return 0;
    // A negative room or a null buffer turns the call into a request for the count only.
    if (room < 0 || buffer == nullptr) room = 0;
    const int16_t saved = LastError();
    // Only the ANSI switch needs a conversion; with the Mac set the text's bytes are copied as
    // they are.
    const uint32_t op = CurrentSwitches().charSet == kAnsiCharSet ? kTextMacToAnsi : kTextCopyOut;
    Block copy;
    {
        // The buffer's address travels as an id in a 32-bit field of the block, so the id object
        // has to live until the request has been sent.
        const AddressId to(room > 0 ? buffer : nullptr, kAddressBytes);
        copy.param1 = int32_t(op);
        copy.handle = text;
        copy.param3 = to.Field();
        copy.param4 = room;
        SendQuietly(kReqConvertText, copy);
    }
    int32_t length = copy.param4 < 0 ? 0 : copy.param4;
    // A full buffer may hold a cut text (the conversion answers what it
    // wrote): the count alone settles it.
    if (room > 0 && length >= room) {
        Block count;
        count.param1 = int32_t(op);
        count.handle = text;
        SendQuietly(kReqConvertText, count);
        // Only a larger count replaces the first, so a failed second request cannot shorten the
        // answer.
        if (count.param4 > length) length = count.param4;
    }
    SetLastError(saved);
    return length;
}

}  // namespace q7plugin

using namespace q7plugin;

int16_t PA_GetShortParameter(PA_PluginParameters params, int16_t index) { return ReadSlot<int16_t>(Element(params, index)); }
int32_t PA_GetLongParameter(PA_PluginParameters params, int16_t index) { return ReadSlot<int32_t>(Element(params, index)); }
double PA_GetDoubleParameter(PA_PluginParameters params, int16_t index) { return ReadSlot<double>(Element(params, index)); }
int32_t PA_GetTimeParameter(PA_PluginParameters params, int16_t index) { return ReadSlot<int32_t>(Element(params, index)); }

// The slot is three 16-bit values: day at 0, month at 2, year at 4. Null outputs are skipped, and
// a missing parameter leaves all three outputs unchanged, so callers should set them beforehand.
void PA_GetDateParameter(PA_PluginParameters params, int16_t index, int16_t* day, int16_t* month, int16_t* year) {
    const uint8_t* at = Element(params, index);
    if (!at) return;
    if (day) *day = ReadSlot<int16_t>(at);
    if (month) *month = ReadSlot<int16_t>(at + 2);
    if (year) *year = ReadSlot<int16_t>(at + 4);
}

// A missing parameter leaves the buffer untouched, without even a terminator.
void PA_GetStringParameter(PA_PluginParameters params, int16_t index, char* buffer) {
    if (const uint8_t* at = Element(params, index)) StringFromEngine(at, buffer);
}

// The handle follows the 16-bit length, hence offset 2. The stored length is not used: the count
// comes from the text behind the handle.
int32_t PA_GetTextParameter(PA_PluginParameters params, int16_t index, char* buffer) {
    const uint8_t* at = Element(params, index);
    return at ? ToUserText(ReadSlot<uint32_t>(at + 2), buffer) : 0;
}

// A blob slot starts with the handle itself, with no length before it. The id answered is the
// parameter's own, not a copy.
PA_Handle PA_GetBlobHandleParameter(PA_PluginParameters params, int16_t index) {
    return ReadSlot<uint32_t>(Element(params, index));
}

// The buffer must hold the handle's whole size, because the function takes no limit from the
// caller. The plain copy is used, so the bytes are not converted whatever the character set switch
// says.
int32_t PA_GetBlobParameter(PA_PluginParameters params, int16_t index, void* buffer) {
    const PA_Handle h = ReadSlot<uint32_t>(Element(params, index));
    if (h == 0) return 0;
    const int16_t saved = LastError();
    const int32_t size = PA_GetHandleSize(h);
    const AddressId to(buffer, kAddressBytes);
    Block b;
    b.param1 = kTextCopyOut;
    b.handle = h;
    b.param3 = to.Field();
    // The field carries the room when sent and the count when answered, which is why it is read
    // again after the request.
    b.param4 = buffer ? size : 0;
    SendQuietly(kReqConvertText, b);
    SetLastError(saved);
    return b.param4;
}

int32_t PA_GetPictureParameter(PA_PluginParameters params, int16_t index, void* buffer, PA_PictureInfo* info) {
    return ToUserPicture(ReadSlot<uint32_t>(Element(params, index)), buffer, info);
}

// The handle answered is the one in the slot and still ends with the 6 information bytes; a caller
// reading its data must leave them out.
PA_Handle PA_GetPictureHandleParameter(PA_PluginParameters params, int16_t index, PA_PictureInfo* info) {
    const PA_Handle h = ReadSlot<uint32_t>(Element(params, index));
    GetPictureInfo(h, info);
    return h;
}

// The record is copied whole, but handles inside it are still the parameter's own. A missing
// parameter gives a zeroed record of the undefined kind.
PA_Variable PA_GetVariableParameter(PA_PluginParameters params, int16_t index) {
    PA_Variable v{};
    v.kind = eVK_Undefined;
    if (const uint8_t* at = Element(params, index)) std::memcpy(&v, at, sizeof v);
    return v;
}

// In compiled code the element is a value record holding the pointer
// record's handle; interpreted code hands the record itself.
PA_PointerRecord* PA_GetPointerParameter(PA_PluginParameters params, int16_t index) {
    Block b;
    SendQuietly(kReqGetEngineInfo, b);
    // The error of the mode request is dropped, and so is any error stored before this call.
    SetLastError(0);
    uint8_t* at = Element(params, index);
    if (!at) return nullptr;
    if ((uint32_t(b.param1) & kCompiledCodeBit) == 0) return reinterpret_cast<PA_PointerRecord*>(at);
    const PA_Handle h = ReadSlot<uint32_t>(at + kVarPayload);
    if (at[0] != eVK_Pointer || h == 0) return nullptr;
    // The handle dereferenced once, as compiled code keeps it.
    char* data = PA_LockHandle(h);
    PA_UnlockHandle(h);
    return reinterpret_cast<PA_PointerRecord*>(data);
}

// Writes exactly 2 bytes, unlike PA_ReturnShort, which fills a 32-bit cell.
void PA_SetShortParameter(PA_PluginParameters params, int16_t index, int16_t value) {
    WriteSlot(Element(params, index), value);
}
void PA_SetLongParameter(PA_PluginParameters params, int16_t index, int32_t value) {
    WriteSlot(Element(params, index), value);
}
void PA_SetDoubleParameter(PA_PluginParameters params, int16_t index, double value) {
    WriteSlot(Element(params, index), value);
}
void PA_SetTimeParameter(PA_PluginParameters params, int16_t index, int32_t seconds) {
    WriteSlot(Element(params, index), seconds);
}

void PA_SetDateParameter(PA_PluginParameters params, int16_t index, int16_t day, int16_t month, int16_t year) {
    uint8_t* at = Element(params, index);
    if (!at) return;
    WriteSlot(at, day);
    WriteSlot(at + 2, month);
    WriteSlot(at + 4, year);
}

// The string slot holds 255 characters.
void PA_SetStringParameter(PA_PluginParameters params, int16_t index, const char* string) {
    if (uint8_t* at = Element(params, index)) StringToEngine(string, at);
}

void PA_SetTextParameter(PA_PluginParameters params, int16_t index, const char* text, int32_t length) {
    ReplaceText(Element(params, index), text, length);
}

// The slot keeps the given handle itself, not a copy.
void PA_SetBlobHandleParameter(PA_PluginParameters params, int16_t index, PA_Handle handle) {
    uint8_t* at = Element(params, index);
    if (!at) return;
    const PA_Handle old = ReadSlot<uint32_t>(at);
    // Setting the same handle again must not free it, or the slot would hold a dead id.
    if (old != handle) FreeOldHandle(old);
    WriteSlot<uint32_t>(at, handle);
}

void PA_SetBlobParameter(PA_PluginParameters params, int16_t index, const void* bytes, int32_t length) {
    uint8_t* at = Element(params, index);
    if (!at) return;
    FreeOldHandle(ReadSlot<uint32_t>(at));
    WriteSlot<uint32_t>(at, CopyIntoHandle(bytes, length));
}

void PA_SetPictureParameter(PA_PluginParameters params, int16_t index, const void* bytes, int32_t length,
                            PA_PictureInfo info) {
    uint8_t* at = Element(params, index);
    if (!at) return;
    FreeOldHandle(ReadSlot<uint32_t>(at));
    WriteSlot<uint32_t>(at, FromUserPicture(bytes, length, info));
}

// The given handle must hold the bare picture bytes, since FromUserPictureHandle adds the
// information record to that same handle.
void PA_SetPictureHandleParameter(PA_PluginParameters params, int16_t index, PA_Handle handle, PA_PictureInfo info) {
    uint8_t* at = Element(params, index);
    if (!at) return;
    const PA_Handle old = ReadSlot<uint32_t>(at);
    if (old != handle) FreeOldHandle(old);
    WriteSlot<uint32_t>(at, FromUserPictureHandle(handle, info));
}

// Only the payload bytes of the record's kind are copied, and the rest of the element keeps its
// content. Handles move by id: afterwards the element and the caller's record name the same data.
void PA_SetVariableParameter(PA_PluginParameters params, int16_t index, PA_Variable variable, char clearFirst) {
    uint8_t* target = Element(params, index);
    if (!target) return;
    if (clearFirst) {
        const AddressId id(target, kAddressValue);
        Block b;
        b.param1 = id.Field();
        SendQuietly(kReqClearVariable, b);
        SetLastError(0);
    }
    const uint8_t* from = reinterpret_cast<const uint8_t*>(&variable);
    target[0] = from[0];
    target[1] = from[1];
    const uint8_t kind = from[0];
    switch (kind) {
        case eVK_Alpha: std::memcpy(target + kVarPayload, from + kVarPayload, 82); break;
        case eVK_String: std::memcpy(target + kVarPayload, from + kVarPayload, 258); break;
        case eVK_Real: std::memcpy(target + kVarPayload, from + kVarPayload, 8); break;
        case eVK_Date: std::memcpy(target + kVarPayload, from + kVarPayload, 6); break;
        case eVK_Boolean: target[kVarPayload] = from[kVarPayload]; break;
        case eVK_Longint:
        case eVK_Time:
        case eVK_Pointer: std::memcpy(target + kVarPayload, from + kVarPayload, 4); break;
        case eVK_Text:
            std::memcpy(target + kVarTextLength, from + kVarTextLength, 2);
            // The old text handle is freed while the element still holds it; copying first would
            // lose its id.
            FreeOldHandle(ReadSlot<uint32_t>(target + kVarTextHandle));
            std::memcpy(target + kVarTextHandle, from + kVarTextHandle, 4);
            break;
        case eVK_Picture:
        case eVK_Blob:
            std::memcpy(target + kVarBlockSize, from + kVarBlockSize, 4);
            FreeOldHandle(ReadSlot<uint32_t>(target + kVarBlockHandle));
            std::memcpy(target + kVarBlockHandle, from + kVarBlockHandle, 4);
            break;
        // An array kind copies bytes 2 to 11. A kind outside the range, such as undefined, changes
        // only the two leading bytes.
        default:
            // Arrays: count, data and current element, the old data kept.
            if (kind >= eVK_ArrayOfArray && kind <= eVK_ArrayBoolean) std::memcpy(target + 2, from + 2, 10);
            break;
    }
}

// Widened to 32 bits so that the whole result cell is set: -2 is stored as 0xFFFFFFFE, with no old
// upper half left behind.
void PA_ReturnShort(PA_PluginParameters params, int16_t value) { WriteSlot<int32_t>(ResultStorage(params), value); }
void PA_ReturnLong(PA_PluginParameters params, int32_t value) { WriteSlot(ResultStorage(params), value); }
void PA_ReturnTime(PA_PluginParameters params, int32_t seconds) { WriteSlot(ResultStorage(params), seconds); }
void PA_ReturnDouble(PA_PluginParameters params, double value) { WriteSlot(ResultStorage(params), value); }

void PA_ReturnDate(PA_PluginParameters params, int16_t day, int16_t month, int16_t year) {
    uint8_t* at = ResultStorage(params);
    if (!at) return;
    WriteSlot(at, day);
    WriteSlot(at + 2, month);
    WriteSlot(at + 4, year);
}

void PA_ReturnString(PA_PluginParameters params, const char* string) {
    if (uint8_t* at = ResultStorage(params)) StringToEngine(string, at);
}

// The result storage must already hold 0 or a valid handle at offset 2, because ReplaceText frees
// what it finds there.
void PA_ReturnText(PA_PluginParameters params, const char* text, int32_t length) {
    ReplaceText(ResultStorage(params), text, length);
}

void PA_ReturnBlobHandle(PA_PluginParameters params, PA_Handle handle) { WriteSlot(ResultStorage(params), handle); }

void PA_ReturnBlob(PA_PluginParameters params, const void* bytes, int32_t length) {
    // The last error is put back after the copy, so a failed copy shows only as a result handle of
    // 0.
    const int16_t saved = LastError();
    WriteSlot<uint32_t>(ResultStorage(params), CopyIntoHandle(bytes, length));
    SetLastError(saved);
}

void PA_ReturnPicture(PA_PluginParameters params, const void* bytes, int32_t length, PA_PictureInfo info) {
    WriteSlot<uint32_t>(ResultStorage(params), FromUserPicture(bytes, length, info));
}

// The plug-in's own handle grows by 6 bytes and becomes the result; no second handle is made.
void PA_ReturnPictureHandle(PA_PluginParameters params, PA_Handle handle, PA_PictureInfo info) {
    WriteSlot<uint32_t>(ResultStorage(params), FromUserPictureHandle(handle, info));
}
