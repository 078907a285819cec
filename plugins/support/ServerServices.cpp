// The remaining engine services of a plug-in: the current user and the
// lists of user and group names, the web server's hooks, port, time-out,
// start and stop, the print session, data and documents sent to and from
// a server, and the database log. The platform's print records do not
// exist on this system and answer 0.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

constexpr int32_t kKeepWebTimeout = -1;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kLogValues = 9;

// A names list: its count for the flag, its handle freed.
int32_t CountOfList(Request request, int32_t list) {
    Block b;
    const int16_t error = Send(request, b);
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    SetLastError(error);
    return list != 0 ? b.param2 : b.param1;
}

// Entry index (from 1) of the list the flag chooses; the second list's
// names follow the first's in the handle.
void NameOfList(Request request, int32_t index, char list, char* name) {
    Block b;
    const int16_t error = Send(request, b);
    const int32_t first = b.param1 < 0 ? 0 : b.param1;
    const int32_t count = list ? b.param2 : b.param1;
    if (b.handle != 0) {
        if (name != nullptr && index >= 1 && index <= count) {
            const int32_t slot = (list ? first : 0) + index - 1;
            const int32_t size = PA_GetHandleSize(b.handle);
            if (const char* data = PA_LockHandle(b.handle); data && (slot + 1) * kNameSlotSize <= size) {
                uint8_t pascal[kNameSlotSize];
                std::memcpy(pascal, data + slot * kNameSlotSize, kNameSlotSize);
                if (pascal[0] > kNameSlotSize - 1) pascal[0] = kNameSlotSize - 1;
                PA_UnlockHandle(b.handle);
                StringFromEngine(pascal, name);
            } else {
                PA_UnlockHandle(b.handle);
            }
        }
        PA_DisposeHandle(b.handle);
    }
    SetLastError(error);
}

// A handle answered with data: its bytes into a buffer of size bytes, the
// handle freed; the count, 0 when nothing was copied.
int32_t ReceivedOut(PA_Handle handle, void* buffer, int32_t size) {
    if (handle == 0) return 0;
    const int32_t count = PA_GetHandleSize(handle);
    int32_t copied = count;
    if (buffer != nullptr) {
        if (count > size) {
            copied = 0;
        } else {
            CopyOutOfHandle(handle, buffer, count);
        }
    }
    PA_DisposeHandle(handle);
    return copied;
}

Block LogPathBlock(const char* path) {
    Block b;
    StringToEngine(path, b.name);
    b.param1 = -1;
    return b;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

int32_t PA_GetCurrentUserID() { return SendUnreported(kReqGetCurrentUserID).param1; }

void PA_GetUserName(char* name) {
    const Block b = SendUnreported(kReqGetUserName);
    if (name) StringFromEngine(b.name, name);
}

int32_t PA_CountUsers(int32_t list) { return CountOfList(kReqGetUserList, list); }
int32_t PA_CountUserGroups(int32_t list) { return CountOfList(kReqGetGroupList, list); }
void PA_GetIndUserName(int32_t index, char list, char* name) { NameOfList(kReqGetUserList, index, list, name); }
void PA_GetIndGroupName(int32_t index, char list, char* name) { NameOfList(kReqGetGroupList, index, list, name); }

void PA_SetWebListeners(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    Block block;
    block.handle = uint32_t(kMachineTag);
    block.param1 = a;
    block.param2 = b;
    block.param3 = c;
    block.param4 = d;
    block.longValue = e;
    block.record = f;
    SendUnreported(kReqSetWebListeners, block);
}

void PA_SetWebFilters(int32_t a, int32_t b, int32_t c, char flag) {
    Block block;
    block.handle = uint32_t(kMachineTag);
    block.param1 = a;
    block.param2 = b;
    block.param3 = c;
    block.param4 = int8_t(flag);
    SendUnreported(kReqSetWebFilters, block);
}

void PA_StartWebServer() { SendUnreported(kReqStartWebServer); }
void PA_StopWebServer() { SendUnreported(kReqStopWebServer); }

void PA_SetWebTCPport(int32_t port) {
    Block b;
    b.param1 = port;
    SendUnreported(kReqSetWebTCPport, b);
}

// The engine keeps seconds; minutes here.
int32_t PA_GetWebTimeOut() {
    Block b;
    b.param1 = kKeepWebTimeout;
    b.param2 = 0;
    const int32_t seconds = SendUnreported(kReqWebTimeOut, b).param2;
    return seconds <= 0 ? 0 : seconds / kSecondsPerMinute;
}

void PA_SetWebTimeOut(int32_t minutes) {
    Block b;
    constexpr int32_t kMostMinutes = INT32_MAX / kSecondsPerMinute;
    b.param1 = minutes <= 0 ? 0 : (minutes > kMostMinutes ? kMostMinutes : minutes) * kSecondsPerMinute;
    SendUnreported(kReqWebTimeOut, b);
}

void PA_GetWebServerInfo(int32_t* state, int32_t* port) {
    const Block b = SendUnreported(kReqGetWebServerInfo);
    if (state) *state = b.param2;
    if (port) *port = b.param1;
}

void PA_GetWebContext(int32_t* first, int32_t* second, char* name) {
    const Block b = SendUnreported(kReqGetWebContext);
    if (first) *first = b.param1;
    if (second) *second = b.param2;
    if (name) StringFromEngine(b.name, name);
}

char PA_OpenPrinterSession() { return char(SendUnreported(kReqOpenPrinterSession).param2 != 0 ? 1 : 0); }

// The engine answers in param2 whether this call opened the session.
char PA_TryToOpenPrinterSession() { return char(SendUnreported(kReqTryToOpenPrinterSession).param2 != 0 ? 1 : 0); }

void PA_ClosePrinterSession() { SendUnreported(kReqClosePrinterSession); }

int32_t PA_GetCarbonPageFormat() {
    SetLastError(0);
    return 0;
}

int32_t PA_GetCarbonPrintSettings() {
    SetLastError(0);
    return 0;
}

int32_t PA_GetWindowsPRINTDLG() {
    SetLastError(0);
    return 0;
}

int32_t PA_GetWindowsPrintingDC() { return 0; }

void PA_SendDataToServer(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    Block block;
    block.param1 = a;
    block.param4 = b;
    block.param3 = c;
    block.handle = uint32_t(d);
    block.param2 = e;
    Send(kReqSendDataToServer, block);
}

int32_t PA_ReceiveDataFromServer(int32_t a, int32_t b, int32_t c, void* buffer, int32_t size) {
    Block block;
    block.param1 = a;
    block.param3 = b;
    block.param2 = c;
    block.handle = 0;
    Send(kReqReceiveDataFromServer, block);
    const int32_t count = ReceivedOut(block.handle, buffer, size);
    SetLastError(0);
    return count;
}

void PA_SendDocumentToServer(const char* name, int32_t a, int32_t b, int32_t c, int32_t d) {
    Block block;
    StringToEngine(name, block.name);
    block.handle = uint32_t(a);
    block.param2 = b;
    block.param3 = c;
    block.param4 = d;
    Send(kReqSendDocumentToServer, block);
}

int32_t PA_ReceiveDocumentFromServer(const char* name, void* buffer, int32_t size) {
    Block block;
    StringToEngine(name, block.name);
    block.handle = 0;
    const int16_t error = Send(kReqReceiveDocumentFromServer, block);
    const int32_t count = ReceivedOut(block.handle, buffer, size);
    SetLastError(error);
    return count;
}

char PA_DocumentExistOnServer(const char* name, int32_t a, int32_t b) {
    Block block;
    StringToEngine(name, block.name);
    block.param1 = 0;
    block.param3 = a;
    block.param4 = b;
    if (Send(kReqDocumentExistOnServer, block) != 0) return 0;
    return char(int8_t(block.param1 & 0xFF));
}

// The engine hands out no address of its log file here; a handle it might
// answer is read through the plain copy.
void PA_GetLogInfo(int32_t* values) {
    const Block b = SendUnreported(kReqGetLogInfo);
    if (values == nullptr || b.handle == 0) return;
    const AddressId to(values, kAddressBytes);
    Block copy;
    copy.param1 = kTextCopyOut;
    copy.handle = b.handle;
    copy.param3 = to.Field();
    copy.param4 = kLogValues * int32_t(sizeof(int32_t));
    SendQuietly(kReqConvertText, copy);
}

void PA_GetLogName(char* name) {
    const Block b = SendUnreported(kReqGetLogInfo);
    if (name) StringFromEngine(b.name, name);
}

void PA_OpenLog(const char* path) {
    Block b = LogPathBlock(path);
    Send(kReqOpenLog, b);
}

void PA_NewLog(const char* path) {
    Block b = LogPathBlock(path);
    Send(kReqNewLog, b);
}

// The engine replays the entry whose 24-byte header it is given by address
// and takes the copy of the data it is handed: it frees it whatever the
// outcome, so the library does not.
void PA_PerformLogAction(const void* entry, const void* data, int32_t length) {
    const AddressId header(entry, kAddressBytes);
    Block b;
    b.param1 = header.Field();
    b.handle = data ? CopyIntoHandle(data, length) : 0;
    Send(kReqPerformLogAction, b);
}
