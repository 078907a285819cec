/* A plug-in that asks the engine's value and code services what a plug-in
   author relies on at their edges, under the real program: a real handed
   back in the 10-byte form when the caller clears the native-reals flag
   (82, 84), a method called by number with no parameters and no handle
   (118), the sub-records of a field that has none (36, 559), a text
   converted into a handle past its bound and a length asked without a
   destination (424), a variable made under a name already taken (514), a
   keyed range on a field its table does not have (504) and the tool bar
   toggled twice (178, 179). Its window's change notifiers (500, 503, 539)
   are checked by the event wait of the task loop (361), as a plug-in's own
   window loop waits. Each answer goes into an interprocess variable (20)
   for the client to read. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tests/support/PluginEngineBlock.h"

enum { kInit = -1, kInitAgain = -200, kCheck = 1, kArea = 2, kOpenWatch = 3, kWait = 4, kRearm = 5, kRemove = 6 };
enum { kAddressBytes = 0, kAddressValue = 1, kAddressRoutine = 2 };
/* The notifiers' references: <>vA and <>vB share one, <>vC has its own,
   and so has table 1's selection. */
enum { kSharedReference = 7, kOwnReference = 9, kSelectionReference = 11 };
enum { kKindReal = 1, kKindUndefined = 5, kKindLongint = 9 };
enum { kConvertedBound = 32000 };

static uint32_t gEngineCall;

static void CallWithReals(int16_t request, PluginBlock* b, uint8_t nativeReals) {
    b->nativeReals = nativeReals;
    Q7ExecuteEngineCall(gEngineCall, (int16_t)-request, b);
}

static void Call(int16_t request, PluginBlock* b) { CallWithReals(request, b, 1); }

static void Clear(PluginBlock* b) { memset(b, 0, sizeof *b); }

static void Name(PluginBlock* b, const char* name) {
    const size_t n = strlen(name);
    b->name[0] = (uint8_t)n;
    memcpy(b->name + 1, name, n);
}

static uint32_t NewEngineHandle(const void* data, int32_t size) {
    PluginBlock b;
    Clear(&b);
    const uint32_t id = Q7RegisterPluginAddress((void*)data, kAddressBytes);
    b.param1 = 5;
    b.param3 = (int32_t)id;
    b.param4 = size;
    Call(424, &b);
    Q7ReleasePluginAddress(id);
    return b.handle;
}

static void DisposeEngineHandle(uint32_t handle) {
    PluginBlock b;
    Clear(&b);
    b.handle = handle;
    b.param1 = 2;
    Call(434, &b);
}

static int32_t EngineHandleSize(uint32_t handle) {
    PluginBlock b;
    Clear(&b);
    b.handle = handle;
    b.param1 = 4;
    Call(424, &b);
    return b.param4;
}

static void StoreLong(const char* name, int32_t number) {
    PluginValue value;
    memset(&value, 0, sizeof value);
    value.bytes[0] = kKindLongint;
    memcpy(value.bytes + 2, &number, 4);
    PluginBlock b;
    Clear(&b);
    const uint32_t id = Q7RegisterPluginAddress(&value, kAddressValue);
    Name(&b, name);
    b.handle = id;
    Call(20, &b);
    Q7ReleasePluginAddress(id);
}

/* The tokens of "1.5" run with the native-reals flag clear: a real whose
   payload is the extended form (sign and exponent 0x3FFF, significand
   0xC000...), most significant byte first. */
static void ExtendedReal(void) {
    static const char text[] = "1.5";
    static const uint8_t extended[10] = {0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    PluginBlock t;
    Clear(&t);
    t.handle = NewEngineHandle(text, (int32_t)strlen(text));
    Call(82, &t);
    DisposeEngineHandle(t.handle);
    const uint32_t tokens = (uint32_t)t.param1;
    PluginValue result;
    memset(&result, 0xA5, sizeof result);
    PluginBlock run;
    Clear(&run);
    const uint32_t id = Q7RegisterPluginAddress(&result, kAddressValue);
    run.handle = tokens;
    run.param1 = (int32_t)id;
    CallWithReals(84, &run, 0);
    Q7ReleasePluginAddress(id);
    if (tokens) DisposeEngineHandle(tokens);
    StoreLong("<>vExtended", tokens != 0 && run.error == 0 && result.bytes[0] == kKindReal &&
                                 memcmp(result.bytes + 2, extended, sizeof extended) == 0);
}

/* "Marker" by its number, with a count of 0 and no values handle. */
static void MethodWithoutValues(void) {
    PluginBlock find;
    Clear(&find);
    Name(&find, "Marker");
    Call(508, &find);
    PluginBlock b;
    Clear(&b);
    b.param1 = find.param1;
    Call(118, &b);
    StoreLong("<>vMethodError", b.error);
}

/* Table 1's first field, an alpha field of the current record. */
static void Subrecords(void) {
    PluginBlock b;
    Clear(&b);
    b.tableNumber = 1;
    b.fieldNumber = 1;
    b.param1 = 99;
    Call(36, &b);
    StoreLong("<>vSubCount", b.param1);
    Clear(&b);
    b.tableNumber = 1;
    b.fieldNumber = 1;
    b.param1 = 1;
    b.param2 = 1;
    Call(559, &b);
    StoreLong("<>vSubType", b.param1);
}

/* 40,000 bytes made a handle (3): bounded; its length alone (2). */
static void Conversions(void) {
    static uint8_t text[40000];
    memset(text, 'a', sizeof text);
    PluginBlock b;
    Clear(&b);
    const uint32_t id = Q7RegisterPluginAddress(text, kAddressBytes);
    b.param1 = 3;
    b.param3 = (int32_t)id;
    b.param4 = (int32_t)sizeof text;
    Call(424, &b);
    Q7ReleasePluginAddress(id);
    const uint32_t made = b.handle;
    StoreLong("<>vConverted", made ? EngineHandleSize(made) : -1);
    Clear(&b);
    b.param1 = 2;
    b.handle = made;
    b.param4 = 7;
    Call(424, &b);
    StoreLong("<>vLengthOnly", b.param4);
    if (made) DisposeEngineHandle(made);
}

/* <>vKept, a longint the method set, asked for again as a real. */
static void VariableTaken(void) {
    PluginBlock b;
    Clear(&b);
    Name(&b, "<>vKept");
    b.param1 = kKindReal;
    Call(514, &b);
}

/* First 0 and count 0 (every record) of table 1 by a key field past its
   last field. */
static void KeyedRange(void) {
    uint8_t request[16];
    const int32_t first = 0, count = 0;
    const int16_t table = 1, keys = 1, keyTable = 1, keyField = 99;
    memcpy(request, &first, 4);
    memcpy(request + 4, &count, 4);
    memcpy(request + 8, &table, 2);
    memcpy(request + 10, &keys, 2);
    memcpy(request + 12, &keyTable, 2);
    memcpy(request + 14, &keyField, 2);
    const uint32_t sent = NewEngineHandle(request, (int32_t)sizeof request);
    PluginBlock b;
    Clear(&b);
    b.handle = sent;
    Call(504, &b);
    StoreLong("<>vRangeError", b.error);
    StoreLong("<>vRangeHandle", (int32_t)b.handle);
    if (b.handle != 0 && b.handle != sent) DisposeEngineHandle(b.handle);
    DisposeEngineHandle(sent);
}

/* The tool bar's state before, and after two toggles (179, 2). */
static void ToolBar(void) {
    PluginBlock b;
    Clear(&b);
    Call(178, &b);
    const int32_t before = b.param1 != 0;
    Clear(&b);
    b.param1 = 2;
    Call(179, &b);
    Clear(&b);
    b.param1 = 2;
    Call(179, &b);
    Clear(&b);
    Call(178, &b);
    StoreLong("<>vToolBarKept", (b.param1 != 0) == before);
}

/* ---- the window's notifiers */

static uint32_t gWindow;
/* The routine's id stays registered while its notifiers may call it. */
static uint32_t gRoutine;
static int32_t gCalls, gEntries, gReferenceSum, gWaits;

static void Notified(int32_t owner, const int32_t* references, int32_t count) {
    (void)owner;
    ++gCalls;
    gEntries = count;
    gReferenceSum = 0;
    for (int32_t i = 0; i < count; ++i) gReferenceSum += references[i];
}

/* An interprocess variable (500) or, without a name, table 1's selection
   (502). */
static int16_t Watch(const char* name, int32_t reference) {
    PluginBlock b;
    Clear(&b);
    if (name) Name(&b, name);
    b.tableNumber = 1;
    b.manyToOne = 1;
    b.handle = gWindow;
    b.param1 = (int32_t)gRoutine;
    b.param2 = reference;
    Call(name ? 500 : 502, &b);
    return b.error;
}

/* A window of the plug-in's area, and its notifiers. */
static void OpenWatch(void) {
    static const char area[] = "%Watch area";
    PluginBlock b;
    Clear(&b);
    Name(&b, area);
    b.param1 = 10;
    b.param2 = 40;
    b.param3 = 210;
    b.param4 = 140;
    Call(67, &b);
    gWindow = b.handle;
    StoreLong("<>vWindowOpen", gWindow != 0);
    gRoutine = Q7RegisterPluginAddress((void*)Notified, kAddressRoutine);
    const int16_t errors = (int16_t)(Watch("vA", kSharedReference) | Watch("vB", kSharedReference) |
                                     Watch("vC", kOwnReference) | Watch(NULL, kSelectionReference));
    StoreLong("<>vWatchError", errors);
}

/* One turn of the event wait; what the routine was told since the last
   turn goes into <>vCallsK, <>vEntriesK and <>vReferencesK for the K-th
   wait. */
static void Wait(void) {
    gCalls = gEntries = gReferenceSum = 0;
    PluginBlock b;
    Clear(&b);
    b.param1 = 0xFFFF;
    Call(361, &b);
    char name[32];
    const int32_t k = ++gWaits;
    snprintf(name, sizeof name, "<>vCalls%d", (int)k);
    StoreLong(name, gCalls);
    snprintf(name, sizeof name, "<>vEntries%d", (int)k);
    StoreLong(name, gEntries);
    snprintf(name, sizeof name, "<>vReferences%d", (int)k);
    StoreLong(name, gReferenceSum);
}

static void ByReference(int16_t request, int32_t reference) {
    PluginBlock b;
    Clear(&b);
    b.handle = gWindow;
    b.param1 = reference;
    Call(request, &b);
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
    if (selector == kOpenWatch) OpenWatch();
    if (selector == kWait) Wait();
    if (selector == kRearm) ByReference(539, kOwnReference);
    if (selector == kRemove) {
        ByReference(503, kSharedReference);
        ByReference(503, kOwnReference);
        ByReference(503, kSelectionReference);
        Q7ReleasePluginAddress(gRoutine);
        gRoutine = 0;
    }
    /* The area's events: it takes a private reference when it opens, and
       asks nothing else of them. */
    if (selector == kArea && params) {
        void** call = (void**)params;
        int32_t reference = 0;
        if (call[3]) memcpy(&reference, call[3], 4);
        if (call[3] && reference == 0) {
            reference = 0x5E1F;
            memcpy(call[3], &reference, 4);
        }
    }
    if (selector != kCheck) return;
    ExtendedReal();
    MethodWithoutValues();
    Subrecords();
    Conversions();
    VariableTaken();
    KeyedRange();
    ToolBar();
}
