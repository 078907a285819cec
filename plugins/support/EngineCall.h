// The library's side of the request call: the engine entry the program
// exports, the callback id and the last-error store, the request numbers
// the library sends, and the registration of the plug-in's addresses that
// a request carries in a 32-bit field.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugins/support/PluginTypes.h"

// What the program exports to plug-ins. Bound strongly: a plug-in loaded
// into a program without them fails to load, with the loader's message.
extern "C" void Q7ExecuteEngineCall(uint32_t callId, int16_t request, void* block);
extern "C" uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind);
extern "C" void Q7ReleasePluginAddress(uint32_t id);

namespace q7plugin {

// What a registered address holds, as the program names the kinds.
inline constexpr uint32_t kAddressBytes = 0;  // bytes, a text, a string or a pointer record
inline constexpr uint32_t kAddressValue = 1;  // a 260-byte language value

// The interface version the entry answers and the initialise selectors.
inline constexpr uint32_t kInterfaceVersion = 1632;
inline constexpr int32_t kSelectorInit = -1;
inline constexpr int32_t kSelectorInitAgain = -200;

// The library's own error codes.
inline constexpr int16_t kErrWrongAreaEvent = 4005;
inline constexpr int16_t kErrNullPointer = 4012;

// The requests the library sends, by name (sent negated).
enum Request : int16_t {
    kReqGetFieldValue = 17,
    kReqSetFieldValue = 18,
    kReqGetVariable = 19,
    kReqSetVariable = 20,
    kReqGetEngineInfo = 56,
    kReqUpdateVariables = 65,
    kReqTokenize = 82,
    kReqExecuteTokens = 83,
    kReqGetInterprocessVariable = 125,
    kReqSetInterprocessVariable = 126,
    kReqUpdateProcessVariable = 135,
    kReqGetWindowHandles = 161,
    kReqDragAndDrop = 180,
    kReqDialogSetPictureHandle = 213,
    kReqDialogSetAreaHandler = 221,
    kReqDialogGetDragInfo = 237,
    kReqDialogRedrawExternalArea = 244,
    kReqDialogNewArrayPicture = 245,
    kReqDialogSetArrayPicture = 246,
    kReqDialogSetArrayPictureFromResources = 247,
    kReqConvertPicture = 254,
    kReqGotoArea = 306,
    kReqGetResource = 312,
    kReqPictureEditor = 402,
    kReqClearVariable = 410,
    kReqConvertText = 424,
    kReqHandleManager = 434,
    kReqGetPointerValue = 585,
    kReqSetPointerValue = 586,
    kReqSetPluginAreaClipMode = 597,
};

// Sub-selectors of the handle service (434) and of the text service (424).
enum HandleOperation : int32_t {
    kHandleNew = 1,
    kHandleDispose = 2,
    kHandleSetSize = 3,
    kHandleSize = 4,
    kHandleLock = 5,
    kHandleUnlock = 6,
    kHandleGetState = 7,
    kHandleSetState = 8,
};
enum TextOperation : int32_t {
    kTextMacToAnsi = 2,
    kTextAnsiToMac = 3,
    kTextCopyOut = 4,
    kTextCopyIn = 5,
};

// The last error of a reporting function; the one copy for the plug-in.
int16_t& LastError();
inline void SetLastError(int16_t code) { LastError() = code; }

// A request block zeroed whole, so the engine never reads stale bytes; the
// engine flag says the real at 288 and in value records is a double.
struct Block : EngineBlock {
    Block() {
        std::memset(static_cast<EngineBlock*>(this), 0, sizeof(EngineBlock));
        engineFlag = 1;
    }
};

// Sends the request (its number negated) and answers the block's error
// word, which it also stores as the last error.
int16_t Send(Request request, EngineBlock& block);
// The same, leaving the last error alone.
int16_t SendQuietly(Request request, EngineBlock& block);

// A plug-in address registered with the program for the span of one
// request; 0 stands for a null address.
class AddressId {
public:
    AddressId(const void* address, uint32_t kind)
        : id_(address ? Q7RegisterPluginAddress(const_cast<void*>(address), kind) : 0) {}
    ~AddressId() {
        if (id_ != 0) Q7ReleasePluginAddress(id_);
    }
    AddressId(const AddressId&) = delete;
    AddressId& operator=(const AddressId&) = delete;
    int32_t Field() const { return int32_t(id_); }
    uint32_t Id() const { return id_; }

private:
    uint32_t id_;
};

// A length-prefixed string's length byte and characters into a block
// field of the given capacity (characters), cut to it.
inline void PutPascal(uint8_t* field, const uint8_t* pascal, uint8_t capacity) {
    const uint8_t n = pascal[0] < capacity ? pascal[0] : capacity;
    field[0] = n;
    std::memcpy(field + 1, pascal + 1, n);
}

}  // namespace q7plugin
