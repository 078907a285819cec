// The engine's own modal dialogs for a plug-in: an alert, a confirmation,
// a one-line request with its button titles, the formula editor and the
// method editor. The texts travel as length-prefixed Mac strings in
// buffers of the library's, named by their registry ids.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// A text of the plug-in's as the engine reads it, for the span of one
// request.
struct EngineText {
    explicit EngineText(const char* text) { StringToEngine(text, pascal); }
    uint8_t pascal[kMaxPascalLength + 1] = {};
};

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

void PA_Alert(const char* message) {
    EngineText text(message);
    const AddressId id(text.pascal, kAddressBytes);
    Block b;
    b.param1 = id.Field();
    Send(kReqAlert, b);
    SetLastError(0);
}

char PA_Confirm(const char* message) {
    EngineText text(message);
    const AddressId id(text.pascal, kAddressBytes);
    Block b;
    b.param1 = id.Field();
    Send(kReqConfirm, b);
    SetLastError(0);
    return char(int8_t(b.param2 & 0xFF));
}

char PA_Request(const char* message, char* value, const char* acceptTitle, const char* cancelTitle) {
    EngineText texts[4] = {EngineText(message), EngineText(value), EngineText(acceptTitle), EngineText(cancelTitle)};
    Block b;
    {
        const AddressId m(texts[0].pascal, kAddressBytes), v(texts[1].pascal, kAddressBytes),
            a(texts[2].pascal, kAddressBytes), c(texts[3].pascal, kAddressBytes);
        b.param1 = m.Field();
        b.param2 = v.Field();
        b.param3 = a.Field();
        b.param4 = c.Field();
        Send(kReqRequest, b);
    }
    SetLastError(0);
    StringFromEngine(texts[1].pascal, value);
    return char(int8_t(b.manyToOne));
}

// The edited formula is copied back only when it fits the caller's
// capacity; a longer one leaves the buffer as it was and answers 0. A
// cancelled edit leaves the buffer and the length alone.
char PA_FormulaEditor(int16_t table, char* formula, int32_t* length, int32_t capacity) {
    int32_t n = length ? *length : 0;
    const PA_Handle text = FromUserText(formula, &n);
    Block b;
    b.table = table;
    b.handle = text;
    b.param1 = 0;
    Send(kReqFormulaEditor, b);
    SetLastError(0);
    char accepted = char(int8_t(b.param1 & 0xFF));
    if (accepted && b.handle != 0) {
        const int32_t needed = ToUserText(b.handle, nullptr);
        if (formula != nullptr && needed <= capacity) {
            const int32_t count = ToUserText(b.handle, formula);
            if (length) *length = count;
        } else {
            accepted = 0;
        }
    }
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    if (text != 0 && text != b.handle) PA_DisposeHandle(text);
    return accepted;
}

void PA_MethodEditor(const char* method, int32_t line) {
    Block b;
    b.manyToOne = 1;
    b.param1 = 0;
    StringToEngine(method, b.name);
    b.param2 = line;
    Send(kReqMethodEditor, b);
}
