/* A plug-in that drives the web server through the engine, under the real
   program: it reads the server's port and listener (174), stops it (173)
   and starts it again (172), and installs its request and page filters
   (171) as the ids it registered for them, storing each answer and the
   filters' calls in interprocess variables (20) for the client to read.
   The page filter writes the process variable vVisits (19), read where it
   is called, in place of each "@@" of a page. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/program/plugin/EngineBlock.h"

enum { kInit = -1, kInitAgain = -200, kInfo = 1, kStop = 2, kStart = 3, kFilters = 4, kFilterCalls = 5 };
enum { kAddressValue = 1, kAddressWebFilter = 4, kAddressWebRelease = 5 };
enum { kKindReal = 1, kKindLongint = 9 };
enum { kReadVariable = 19, kStoreVariable = 20, kSetFilters = 171, kStartWeb = 172, kStopWeb = 173, kWebInfo = 174 };

static uint32_t gEngineCall;
static int32_t gInfoCalls;
static int32_t gFilterCalls;

static void Call(int16_t request, PluginBlock* b);

/* The request filter counts what it sees and leaves it alone. */
static void SeeRequest(const uint8_t* data, int32_t length, uint8_t** newData, int32_t* newLength) {
    (void)data;
    (void)length;
    ++gFilterCalls;
    *newData = NULL;
    *newLength = 0;
}

/* vVisits of the process the filter runs for, as two digits. */
static int32_t Visits(void) {
    PluginValue value;
    memset(&value, 0, sizeof value);
    PluginBlock b;
    memset(&b, 0, sizeof b);
    const uint32_t id = Q7RegisterPluginAddress(&value, kAddressValue);
    memcpy(b.name + 1, "vVisits", 7);
    b.name[0] = 7;
    b.handle = id;
    Call(kReadVariable, &b);
    Q7ReleasePluginAddress(id);
    if (value.bytes[0] == kKindLongint) {
        int32_t n;
        memcpy(&n, value.bytes + 2, 4);
        return n;
    }
    if (value.bytes[0] == kKindReal) {
        double d;
        memcpy(&d, value.bytes + 2, 8);
        return (int32_t)d;
    }
    return -1;
}

static void RewritePage(const uint8_t* data, int32_t length, uint8_t** newData, int32_t* newLength) {
    ++gFilterCalls;
    *newData = NULL;
    *newLength = 0;
    int32_t marks = 0;
    for (int32_t i = 0; i + 1 < length; ++i)
        if (data[i] == '@' && data[i + 1] == '@') ++marks;
    if (marks == 0) return;
    uint8_t* out = (uint8_t*)malloc((size_t)length);
    if (!out) return;
    memcpy(out, data, (size_t)length);
    const int32_t visits = Visits();
    for (int32_t i = 0; i + 1 < length; ++i) {
        if (out[i] != '@' || out[i + 1] != '@') continue;
        out[i] = (uint8_t)('0' + (visits / 10) % 10);
        out[i + 1] = (uint8_t)('0' + visits % 10);
        if (visits < 0) out[i] = out[i + 1] = '-';
    }
    *newData = out;
    *newLength = length;
}

static void Release(uint8_t* data, int32_t length) {
    (void)length;
    free(data);
}

static void Call(int16_t request, PluginBlock* b) {
    b->nativeReals = 1;
    Q7ExecuteEngineCall(gEngineCall, (int16_t)-request, b);
}

static void Clear(PluginBlock* b) { memset(b, 0, sizeof *b); }

static void StoreLong(const char* name, int32_t number) {
    PluginValue value;
    memset(&value, 0, sizeof value);
    value.bytes[0] = kKindLongint;
    memcpy(value.bytes + 2, &number, 4);
    PluginBlock b;
    Clear(&b);
    const uint32_t id = Q7RegisterPluginAddress(&value, kAddressValue);
    const size_t n = strlen(name);
    b.name[0] = (uint8_t)n;
    memcpy(b.name + 1, name, n);
    b.handle = id;
    Call(kStoreVariable, &b);
    Q7ReleasePluginAddress(id);
}

/* The K-th call stores <>vPortK and <>vListenerK. */
static void Info(void) {
    PluginBlock b;
    Clear(&b);
    b.param1 = b.param2 = -7;
    Call(kWebInfo, &b);
    char name[32];
    const int k = (int)++gInfoCalls;
    snprintf(name, sizeof name, "<>vPort%d", k);
    StoreLong(name, b.param1);
    snprintf(name, sizeof name, "<>vListener%d", k);
    StoreLong(name, b.param2);
}

static void Simple(int16_t request, const char* variable) {
    PluginBlock b;
    Clear(&b);
    Call(request, &b);
    StoreLong(variable, b.error);
}

static void Filters(void) {
    PluginBlock b;
    Clear(&b);
    const uint32_t filter = Q7RegisterPluginAddress((void*)SeeRequest, kAddressWebFilter);
    const uint32_t page = Q7RegisterPluginAddress((void*)RewritePage, kAddressWebFilter);
    b.param1 = (int32_t)filter;
    b.param2 = (int32_t)page;
    b.param3 = (int32_t)Q7RegisterPluginAddress((void*)Release, kAddressWebRelease);
    b.param4 = 0;
    Call(kSetFilters, &b);
    StoreLong("<>vFiltersError", b.error);
    StoreLong("<>vFiltersGiven", filter != 0 && page != 0 && b.param3 != 0);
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
    if (selector == kInfo) Info();
    if (selector == kStop) Simple(kStopWeb, "<>vStopError");
    if (selector == kStart) Simple(kStartWeb, "<>vStartError");
    if (selector == kFilters) Filters();
    if (selector == kFilterCalls) StoreLong("<>vFilterCalls", gFilterCalls);
}
