/* A plug-in that has the engine run code for it: its commands evaluate a
   text (31), call a project method by number (118), tokenise a formula of
   the structure's names (82, its text in a handle made, sized, locked and
   filled through 434), evaluate its tokens (84) and read them back
   as text (185), store what came back in interprocess variables (20, or a
   line run by 30) and install a change notifier (500); bracket a log
   integration (443, 444); and ask the engine about its preferences file
   (115), the current user's table groups (533), the process's table set
   (537) and a compiled method (532); and read a stored method from the
   structure file (347, 312) and write its lines back as text (185). Its
   own addresses reach the engine as ids it registers for the span of one
   request, through the entries the program exports beside the engine's. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tests/support/PluginEngineBlock.h"

enum { kInit = -1, kInitAgain = -200, kCompute = 1, kDouble = 2, kBeginIntegration = 3, kEndIntegration = 4, kAsk = 5,
       kFormula = 6, kMethodText = 7 };
enum { kAddressBytes = 0, kAddressValue = 1 };
enum { kKindUndefined = 5, kKindLongint = 9 };
enum { kHandleBytes = 4 };
enum { kHandleOwner = 0x51A7 };

static uint32_t gEngineCall;

static void Call(int16_t request, PluginBlock* b) {
    b->nativeReals = 1;
    Q7ExecuteEngineCall(gEngineCall, (int16_t)-request, b);
}

static void Name(PluginBlock* b, const char* name) {
    const size_t n = strlen(name);
    b->name[0] = (uint8_t)n;
    memcpy(b->name + 1, name, n);
}

/* A new engine handle holding size bytes copied from data (424, 5). */
static uint32_t NewEngineHandle(const void* data, int32_t size) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    const uint32_t id = Q7RegisterPluginAddress((void*)data, kAddressBytes);
    b.param1 = 5;
    b.param2 = 0;
    b.param3 = (int32_t)id;
    b.param4 = size;
    Call(424, &b);
    Q7ReleasePluginAddress(id);
    return b.handle;
}

/* The engine handle freed (434, 2): the engine keeps no handle it gave. */
static void DisposeEngineHandle(uint32_t handle) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.handle = handle;
    b.param1 = 2;
    Call(434, &b);
}

/* The handle's bytes copied back, at most size of them (424, 4). */
static void ReadEngineHandle(uint32_t handle, void* out, int32_t size) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    const uint32_t id = Q7RegisterPluginAddress(out, kAddressBytes);
    b.handle = handle;
    b.param1 = 4;
    b.param3 = (int32_t)id;
    b.param4 = size;
    Call(424, &b);
    Q7ReleasePluginAddress(id);
}

static void StoreVariable(const char* name, PluginValue* value) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    const uint32_t id = Q7RegisterPluginAddress(value, kAddressValue);
    Name(&b, name);
    b.handle = id;
    Call(20, &b);
    Q7ReleasePluginAddress(id);
}

static void LongValue(PluginValue* value, int32_t number) {
    memset(value, 0, sizeof *value);
    value->bytes[0] = kKindLongint;
    memcpy(value->bytes + 2, &number, 4);
}

/* The expression's value (31) and the error word it gave. */
static int16_t Evaluate(const char* text, PluginValue* result) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    memset(result, 0xA5, sizeof *result);
    const uint32_t id = Q7RegisterPluginAddress(result, kAddressValue);
    b.handle = NewEngineHandle(text, (int32_t)strlen(text));
    b.param1 = (int32_t)id;
    Call(31, &b);
    Q7ReleasePluginAddress(id);
    DisposeEngineHandle(b.handle);
    return b.error;
}

static void Notified(int32_t owner, const int32_t* references, int32_t count) {
    (void)owner;
    (void)references;
    (void)count;
}

/* 1 + 1 into <>vSum; a text that does not parse leaves its value
   undefined and its error in <>vBadError; a notifier for no owner of this
   server is not kept, and its error word (0) goes to <>vNotifier. */
static void Compute(void) {
    PluginValue sum, bad, word;
    Evaluate("1+1", &sum);
    StoreVariable("<>vSum", &sum);
    const int16_t error = Evaluate("1+(", &bad);
    LongValue(&word, bad.bytes[0] == kKindUndefined ? error : -1);
    StoreVariable("<>vBadError", &word);
    PluginBlock n;
    memset(&n, 0, sizeof n);
    const uint32_t routine = Q7RegisterPluginAddress((void*)Notified, 2);
    Name(&n, "vSum");
    n.manyToOne = 1;
    n.handle = kHandleOwner;
    n.param1 = (int32_t)routine;
    n.param2 = 7;
    Call(500, &n);
    Q7ReleasePluginAddress(routine);
    LongValue(&word, n.error);
    StoreVariable("<>vNotifier", &word);
}

static void StoreLong(const char* name, int32_t number) {
    PluginValue value;
    LongValue(&value, number);
    StoreVariable(name, &value);
}

/* "Doubler" called by its number on 21; its result into <>vDoubled and the
   call's error word into <>vDoubleError (a refused call stores no result). */
static void Double(void) {
    PluginBlock find;
    memset(&find, 0, sizeof find);
    Name(&find, "Doubler");
    Call(508, &find);
    PluginValue values[2];
    memset(values, 0, sizeof values);
    values[0].bytes[0] = kKindUndefined;
    LongValue(&values[1], 21);
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.handle = NewEngineHandle(values, (int32_t)sizeof values);
    b.param1 = find.param1;
    b.param2 = 1;
    b.param3 = 0x6F6F;
    Call(118, &b);
    const int16_t error = b.error;
    ReadEngineHandle(b.handle, values, (int32_t)sizeof values);
    DisposeEngineHandle(b.handle);
    if (error == 0) StoreVariable("<>vDoubled", &values[0]);
    StoreLong("<>vDoubleError", error);
}

/* 443 or 444 without the log's key; the error into <>vIntegration. */
static void Integration(int16_t request) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    Call(request, &b);
    PluginValue word;
    LongValue(&word, b.error);
    StoreVariable("<>vIntegration", &word);
}

/* The preferences file's path ends with the name 115 gives; the groups of
   table 1 (its load group is everybody's), of a table that is none and a
   group number 533 does not know; the table set; a compiled method. */
static void Ask(void) {
    char path[512];
    memset(path, 0x5A, sizeof path);
    PluginBlock b;
    memset(&b, 0, sizeof b);
    const uint32_t id = Q7RegisterPluginAddress(path, kAddressBytes);
    b.param2 = 0x50415448; /* 'PATH' */
    b.param3 = (int32_t)id;
    b.param4 = (int32_t)sizeof path;
    Call(115, &b);
    Q7ReleasePluginAddress(id);
    const size_t length = strnlen(path, sizeof path);
    const size_t name = b.name[0];
    StoreLong("<>vPrefs", length < sizeof path && path[0] == '/' && name > 0 && length > name &&
                                  memcmp(path + length - name, b.name + 1, name) == 0 &&
                                  path[length - name - 1] == '/');
    memset(&b, 0, sizeof b);
    b.tableNumber = 1;
    b.param1 = 1;
    Call(533, &b);
    StoreLong("<>vLoadGroup", b.param1);
    memset(&b, 0, sizeof b);
    b.tableNumber = 99;
    b.param1 = 2;
    Call(533, &b);
    StoreLong("<>vNoTable", b.param1);
    memset(&b, 0, sizeof b);
    b.tableNumber = 1;
    b.param1 = 7;
    Call(533, &b);
    StoreLong("<>vOtherGroup", b.param1);
    memset(&b, 0, sizeof b);
    b.tableNumber = 1;
    Call(537, &b);
    StoreLong("<>vTableClear", b.manyToOne);
    memset(&b, 0, sizeof b);
    Name(&b, "Doubler");
    Call(532, &b);
    StoreLong("<>vCompiled", b.error);
}

/* The handle's size (424, 4 with no destination). */
static int32_t EngineHandleSize(uint32_t handle) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.handle = handle;
    b.param1 = kHandleBytes;
    Call(424, &b);
    return b.param4;
}

/* A new engine handle for the text made by the handle requests (434): made
   (1) at its size, its size read back (4), locked for its native address
   (5, the address in param3 and param4), filled, unlocked (6); 0 when a
   step fails, the handle then freed. */
static uint32_t NewTextHandle(const char* text, int32_t size) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.param1 = 1;
    b.param2 = size;
    Call(434, &b);
    const uint32_t handle = b.handle;
    if (handle == 0) return 0;
    memset(&b, 0, sizeof b);
    b.handle = handle;
    b.param1 = 4;
    Call(434, &b);
    int ok = b.param2 == size;
    if (ok) {
        memset(&b, 0, sizeof b);
        b.handle = handle;
        b.param1 = 5;
        Call(434, &b);
        const uint64_t address = (uint64_t)(uint32_t)b.param3 | (uint64_t)(uint32_t)b.param4 << 32;
        ok = address != 0;
        if (ok) memcpy((void*)(uintptr_t)address, text, (size_t)size);
        memset(&b, 0, sizeof b);
        b.handle = handle;
        b.param1 = 6;
        Call(434, &b);
    }
    if (!ok) DisposeEngineHandle(handle);
    return ok ? handle : 0;
}

/* The formula [Patients]Weight*2+1 tokenised (82) and evaluated on the
   current record (84) into <>vFormula; its tokens written back as text
   (185), which a line run by 30 keeps in <>vFormulaText. */
static void Formula(void) {
    static const char formula[] = "[Patients]Weight*2+1";
    PluginBlock t;
    memset(&t, 0, sizeof t);
    t.handle = NewTextHandle(formula, (int32_t)strlen(formula));
    Call(82, &t);
    DisposeEngineHandle(t.handle);
    const uint32_t tokens = (uint32_t)t.param1;
    PluginValue result;
    memset(&result, 0, sizeof result);
    result.bytes[0] = kKindUndefined;
    PluginBlock run;
    memset(&run, 0, sizeof run);
    const uint32_t id = Q7RegisterPluginAddress(&result, kAddressValue);
    run.handle = tokens;
    run.param1 = (int32_t)id;
    Call(84, &run);
    Q7ReleasePluginAddress(id);
    StoreVariable("<>vFormula", &result);
    PluginBlock text;
    memset(&text, 0, sizeof text);
    text.param1 = (int32_t)tokens;
    Call(185, &text);
    char line[300] = "<>vFormulaText:=\"";
    const size_t head = strlen(line);
    const int32_t size = text.handle ? EngineHandleSize(text.handle) : 0;
    if (size > 0 && size < (int32_t)(sizeof line - head - 2)) {
        ReadEngineHandle(text.handle, line + head, size);
        memcpy(line + head + size, "\"", 2);
        PluginBlock keep;
        memset(&keep, 0, sizeof keep);
        keep.handle = NewEngineHandle(line, (int32_t)strlen(line));
        Call(30, &keep);
        DisposeEngineHandle(keep.handle);
    }
    if (text.handle) DisposeEngineHandle(text.handle);
    if (tokens) DisposeEngineHandle(tokens);
}

/* The stored code of the method whose 'CCQ7' resource is kShownMethod: a
   header of five words (the fifth the line count, negative once scanned),
   then per line a word of its length and the line's code, a 16-byte header
   (its second word the tokens' length) and the tokens. */
enum { kShownMethod = 30209, kMethodHeader = 10, kLineHeader = 16, kCodeTrailer = 4 };
#define kMethodType 0x43435137 /* 'CCQ7' */

static int16_t Word16(const uint8_t* at) {
    int16_t w;
    memcpy(&w, at, 2);
    return w;
}

/* Appends text to out (of capacity bytes, used so far), false when full. */
static int Append(char* out, size_t capacity, size_t* used, const char* text, size_t length) {
    if (*used + length + 1 > capacity) return 0;
    memcpy(out + *used, text, length);
    *used += length;
    out[*used] = 0;
    return 1;
}

/* The line's code as 185 takes it: its header, its tokens and an empty
   trailer; the text 185 gives for it appended to out. */
static int AppendLineText(const uint8_t* line, int32_t used, char* out, size_t capacity, size_t* at) {
    uint8_t code[kLineHeader + 2048 + kCodeTrailer];
    if (used < 0 || used > 2048) return 0;
    memset(code, 0, sizeof code);
    memcpy(code, line, (size_t)(kLineHeader + used));
    code[0] = code[1] = 0; /* no capacity: the code is complete */
    const uint32_t tokens = NewEngineHandle(code, kLineHeader + used + kCodeTrailer);
    PluginBlock text;
    memset(&text, 0, sizeof text);
    text.param1 = (int32_t)tokens;
    Call(185, &text);
    DisposeEngineHandle(tokens);
    int ok = text.error == 0 && text.handle != 0;
    if (ok) {
        char piece[1024];
        const int32_t size = EngineHandleSize(text.handle);
        ok = size >= 0 && size < (int32_t)sizeof piece;
        if (ok) {
            ReadEngineHandle(text.handle, piece, size);
            ok = Append(out, capacity, at, piece, (size_t)size);
        }
    }
    if (text.handle) DisposeEngineHandle(text.handle);
    return ok;
}

/* The method's text, its lines joined by Character(13), into
   <>vMethodText by a line run by 30; on a failure <>vMethodText is
   "unreadable". The resource handle stays the resource layer's. */
static void MethodText(void) {
    PluginBlock file;
    memset(&file, 0, sizeof file);
    Call(347, &file);
    PluginBlock get;
    memset(&get, 0, sizeof get);
    get.tableNumber = file.tableNumber;
    get.param1 = (int32_t)kMethodType;
    get.param2 = kShownMethod;
    Call(312, &get);
    static uint8_t stored[8192];
    static char line[8192];
    size_t at = 0;
    int ok = get.error == 0 && get.handle != 0;
    const int32_t size = ok ? EngineHandleSize(get.handle) : 0;
    ok = ok && size >= kMethodHeader && size <= (int32_t)sizeof stored;
    if (ok) ReadEngineHandle(get.handle, stored, size);
    ok = ok && Append(line, sizeof line, &at, "<>vMethodText:=\"", 16);
    int32_t count = ok ? Word16(stored + 8) : 0;
    if (count < 0) count = -count;
    int32_t from = kMethodHeader;
    for (int32_t i = 0; ok && i < count; ++i) {
        if (from + 2 + kLineHeader > size) {
            ok = 0;
            break;
        }
        const int32_t length = (uint16_t)Word16(stored + from);
        const int32_t used = Word16(stored + from + 4);
        ok = length >= kLineHeader && from + 2 + length <= size && kLineHeader + used <= length;
        if (ok && i > 0) ok = Append(line, sizeof line, &at, "\"+Character(13)+\"", 17);
        if (ok) ok = AppendLineText(stored + from + 2, used, line, sizeof line, &at);
        from += 2 + length;
    }
    if (ok) ok = Append(line, sizeof line, &at, "\"", 1);
    if (!ok) {
        at = 0;
        line[0] = 0;
        Append(line, sizeof line, &at, "<>vMethodText:=\"unreadable\"", 27);
    }
    PluginBlock keep;
    memset(&keep, 0, sizeof keep);
    keep.handle = NewEngineHandle(line, (int32_t)strlen(line));
    Call(30, &keep);
    DisposeEngineHandle(keep.handle);
}

__attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data, int32_t* answer) {
    (void)data;
    if (selector == kInit || selector == kInitAgain) {
        const uint32_t version = 0x660;
        memcpy(&gEngineCall, (uint8_t*)params + 12, 4);
        memcpy((uint8_t*)params + 16, &version, 4);
        *answer = 0;
        return;
    }
    if (selector == kCompute) Compute();
    if (selector == kDouble) Double();
    if (selector == kBeginIntegration) Integration(443);
    if (selector == kEndIntegration) Integration(444);
    if (selector == kAsk) Ask();
    if (selector == kFormula) Formula();
    if (selector == kMethodText) MethodText();
}
