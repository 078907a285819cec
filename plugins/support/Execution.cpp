// Tokens through the engine: code tokenized (82) and tokens run (83), what
// the utility commands' alert needs of the execution family.
#include <cstring>

#include "plugins/support/Internal.h"

using namespace q7plugin;

int32_t PA_Tokenize(const char* code, int32_t length, void* buffer) {
    int32_t n = length;
    const PA_Handle text = FromUserText(code, &n);
    Block b;
    b.handle = text;
    Send(kReqTokenize, b);
    const int16_t error = b.error;
    const PA_Handle tokens = uint32_t(b.param1);
    int32_t count = 0;
    if (text != 0) PA_DisposeHandle(text);
    if (tokens != 0) {
        // The caller's buffer holds the count the first call answered.
        if (LastError() == 0) {
            const int32_t size = PA_GetHandleSize(tokens);
            const AddressId to(buffer, kAddressBytes);
            Block copy;
            copy.param1 = kTextCopyOut;
            copy.handle = tokens;
            copy.param3 = to.Field();
            copy.param4 = buffer ? size : 0;
            SendQuietly(kReqConvertText, copy);
            count = copy.param4;
        }
        PA_DisposeHandle(tokens);
    }
    SetLastError(error);
    return count;
}

void PA_ExecuteTokens(const void* tokens, int32_t length) {
    Block b;
    b.handle = CopyIntoHandle(tokens, length);
    Send(kReqExecuteTokens, b);
    const int16_t error = b.error;
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    SetLastError(error);
}
