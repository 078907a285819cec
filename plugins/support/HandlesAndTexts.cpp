// Engine handles, the string and character-set switches, and the moves of
// strings and texts between the plug-in's form and the engine's, all over
// the handle service (434) and the text service (424).
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

Switches& CurrentSwitches() {
    // This system's plug-ins follow the Windows build: ANSI texts.
    static Switches switches;
    return switches;
}

namespace {

int32_t HandleRequest(HandleOperation operation, PA_Handle handle, int32_t value = 0) {
    Block b;
    b.param1 = operation;
    b.handle = handle;
    b.param2 = value;
    Send(kReqHandleManager, b);
    return b.param2;
}

// The kind pair of the in-place conversion; -1 for a kind that is neither.
int32_t KindPair(int32_t source, int32_t destination) {
    if ((source != kCString && source != kPString) || (destination != kCString && destination != kPString)) return -1;
    if (source == kPString) return destination == kPString ? 1 : 2;
    return destination == kPString ? 3 : 4;
}

int32_t Direction(int32_t sourceCharSet, int32_t destinationCharSet) {
    if (sourceCharSet == kMacCharSet && destinationCharSet == kAnsiCharSet) return kTextMacToAnsi;
    if (sourceCharSet == kAnsiCharSet && destinationCharSet == kMacCharSet) return kTextAnsiToMac;
    return kTextCopyOut;
}

// The bytes a string of the kind takes, mark included; a zero-terminated
// source is read to its terminator or 255 characters, as the engine does.
size_t StringBytes(const char* string, int32_t kind) {
    if (kind == kPString) return size_t(uint8_t(string[0])) + 1;
    size_t n = 0;
    while (n < size_t(kMaxPascalLength) && string[n] != 0) ++n;
    return n + 1;
}

}  // namespace

// The engine writes at most 255 characters and the mark, so the temporary
// holds any answer; the caller's destination gets what its kind takes.
void ConvertBounded(const char* source, int32_t sourceKind, int32_t sourceCharSet, char* destination,
                    int32_t destinationKind, int32_t destinationCharSet, size_t capacity) {
    if (source == nullptr || destination == nullptr) return;
    char out[kMaxPascalLength + 2] = {};
    char in[kMaxPascalLength + 2] = {};
    std::memcpy(in, source, StringBytes(source, sourceKind));
    Block b;
    b.param1 = Direction(sourceCharSet, destinationCharSet);
    b.param2 = KindPair(sourceKind, destinationKind);
    const AddressId from(in, kAddressBytes), to(out, kAddressBytes);
    b.param3 = from.Field();
    b.param4 = to.Field();
    Send(kReqConvertText, b);
    if (b.param2 < 0) return;  // no kind pair: nothing defined comes back
    size_t n = StringBytes(out, destinationKind);
    if (n > capacity) n = capacity;
    std::memcpy(destination, out, n);
    // A cut string keeps its mark within the capacity.
    if (n == capacity && capacity > 0) {
        if (destinationKind == kPString) destination[0] = char(capacity - 1);
        else destination[capacity - 1] = 0;
    }
}

// The moves of a function's strings leave its last error as it is.
void StringToEngine(const char* string, uint8_t* pascal, int32_t capacity) {
    pascal[0] = 0;
    if (string == nullptr) return;
    const Switches& s = CurrentSwitches();
    const int16_t saved = LastError();
    ConvertBounded(string, s.stringKind, s.charSet, reinterpret_cast<char*>(pascal), kPString, kMacCharSet,
                   size_t(capacity) + 1);
    SetLastError(saved);
}

void StringFromEngine(const uint8_t* pascal, char* string) {
    if (string == nullptr) return;
    const Switches& s = CurrentSwitches();
    const int16_t saved = LastError();
    ConvertBounded(reinterpret_cast<const char*>(pascal), kPString, kMacCharSet, string, s.stringKind, s.charSet,
                   kMaxPascalLength + 1);
    SetLastError(saved);
}

bool StripInterprocessPrefix(uint8_t* name) {
    constexpr uint8_t kInterprocessMark = 0xD7;
    uint8_t skip = 0;
    if (name[0] >= 2 && name[1] == kInterprocessMark) skip = 1;
    else if (name[0] > 2 && name[1] == '<' && name[2] == '>') skip = 2;
    if (skip == 0) return false;
    std::memmove(name + 1, name + 1 + skip, size_t(name[0] - skip));
    name[0] = uint8_t(name[0] - skip);
    return true;
}

void PutObjectName(EngineBlock& b, const char* objectName) {
    uint8_t pascal[kMaxPascalLength + 1];
    StringToEngine(objectName, pascal, 80);
    std::memcpy(b.string, pascal + 1, pascal[0]);
    b.string[pascal[0]] = 0;
}

int32_t ToUserText(PA_Handle text, char* buffer) {
    const Switches& s = CurrentSwitches();
    const bool terminated = s.nullTerminatedText != 0;
    if (text == 0) {
        if (!terminated) return 0;
        if (buffer) buffer[0] = 0;
        return 1;
    }
    // The engine copies at most what param4 says: the text's own size,
    // which the caller's buffer holds by the contract of the count call.
    // Without a buffer the conversion itself answers the size.
    const int16_t saved = LastError();
    const int32_t size = buffer ? HandleRequest(kHandleSize, text) : 0;
    const AddressId to(buffer, kAddressBytes);
    Block b;
    b.param1 = s.charSet == kAnsiCharSet ? kTextMacToAnsi : kTextCopyOut;
    b.handle = text;
    b.param3 = to.Field();
    b.param4 = buffer ? size : 0;
    SendQuietly(kReqConvertText, b);
    SetLastError(saved);
    int32_t count = b.param4 < 0 ? 0 : b.param4;
    if (buffer && count > size) count = size;
    if (terminated) {
        if (buffer) buffer[count] = 0;
        ++count;
    }
    return count;
}

PA_Handle FromUserText(const char* text, int32_t* length) {
    if (text == nullptr) return 0;
    const Switches& s = CurrentSwitches();
    int32_t n = length ? *length : 0;
    if (n < 0) n = 0;
    if (s.charSet == kMacCharSet && n > kMaxTextLength) n = kMaxTextLength;
    const int16_t saved = LastError();
    const AddressId from(text, kAddressBytes);
    Block b;
    b.param1 = s.charSet == kMacCharSet ? kTextCopyIn : kTextAnsiToMac;
    b.param3 = from.Field();
    b.param4 = n;
    SendQuietly(kReqConvertText, b);
    SetLastError(saved);
    const PA_Handle h = b.handle;
    if (length) *length = h != 0 ? b.param4 : 0;
    return h;
}

PA_Handle CopyIntoHandle(const void* bytes, int32_t length) {
    if (bytes == nullptr) return 0;
    const AddressId from(bytes, kAddressBytes);
    Block b;
    b.param1 = kTextCopyIn;
    b.param3 = from.Field();
    b.param4 = length < 0 ? 0 : length;
    SendQuietly(kReqConvertText, b);
    return b.handle;
}

int32_t EngineHandleSize(PA_Handle handle) {
    Block size;
    size.param1 = kTextCopyOut;
    size.handle = handle;
    SendQuietly(kReqConvertText, size);
    return size.param4 < 0 ? 0 : size.param4;
}

void CopyOutOfHandle(PA_Handle handle, void* buffer, int32_t count) {
    const AddressId to(buffer, kAddressBytes);
    Block copy;
    copy.param1 = kTextCopyOut;
    copy.handle = handle;
    copy.param3 = to.Field();
    copy.param4 = count;
    SendQuietly(kReqConvertText, copy);
}

int32_t CopyOutBounded(PA_Handle handle, void* buffer, int32_t size) {
    const int32_t count = EngineHandleSize(handle);
    if (buffer == nullptr) return count;
    if (count > size) return 0;
    CopyOutOfHandle(handle, buffer, count);
    return count;
}

}  // namespace q7plugin

using namespace q7plugin;

PA_Handle PA_NewHandle(int32_t size) {
    Block b;
    b.param1 = kHandleNew;
    b.param2 = size;
    Send(kReqHandleManager, b);
    return b.handle;
}

void PA_DisposeHandle(PA_Handle handle) {
    if (handle == 0) {
        SetLastError(0);
        return;
    }
    HandleRequest(kHandleDispose, handle);
}

bool PA_SetHandleSize(PA_Handle handle, int32_t size) {
    Block b;
    b.param1 = kHandleSetSize;
    b.handle = handle;
    b.param2 = size;
    return Send(kReqHandleManager, b) == 0;
}

int32_t PA_GetHandleSize(PA_Handle handle) { return HandleRequest(kHandleSize, handle); }

// The address is a native pointer: its low half comes in param3, its high
// half in param4.
char* PA_LockHandle(PA_Handle handle) {
    Block b;
    b.param1 = kHandleLock;
    b.handle = handle;
    Send(kReqHandleManager, b);
    const uint64_t address = (uint64_t(uint32_t(b.param4)) << 32) | uint32_t(b.param3);
    return reinterpret_cast<char*>(uintptr_t(address));
}

void PA_UnlockHandle(PA_Handle handle) { HandleRequest(kHandleUnlock, handle); }

char PA_GetHandleState(PA_Handle handle) { return char(int8_t(HandleRequest(kHandleGetState, handle) & 0xFF)); }

void PA_SetHandleState(PA_Handle handle, char state) { HandleRequest(kHandleSetState, handle, int32_t(state)); }

void PA_MoveBlock(const void* source, void* destination, int32_t length) {
    if (source == nullptr || destination == nullptr || length <= 0) return;
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    // First byte first, as the callers that overlap the two ranges expect.
    for (int32_t i = 0; i < length; ++i) to[i] = from[i];
}

void PA_UseMacCharacters() { CurrentSwitches().charSet = kMacCharSet; }
void PA_UseAnsiCharacters() { CurrentSwitches().charSet = kAnsiCharSet; }
int32_t PA_GetUserCharSet() { return CurrentSwitches().charSet; }
void PA_UsePStrings() { CurrentSwitches().stringKind = kPString; }
void PA_UseCStrings() { CurrentSwitches().stringKind = kCString; }
int32_t PA_GetUserStringKind() { return CurrentSwitches().stringKind; }
void PA_ReturnNullTerminatedText(char flag) { CurrentSwitches().nullTerminatedText = uint8_t(flag); }
char PA_IsReturningNullTerminatedText() { return char(int8_t(CurrentSwitches().nullTerminatedText)); }

void PA_ConvertStrings(const char* source, int32_t sourceKind, int32_t sourceCharSet, char* destination,
                       int32_t destinationKind, int32_t destinationCharSet) {
    ConvertBounded(source, sourceKind, sourceCharSet, destination, destinationKind, destinationCharSet,
                   size_t(kMaxPascalLength) + 1);
}
