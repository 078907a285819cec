/* A plug-in that drives the web server through the engine, under the real
   program: it reads the server's port and listener (174), stops it (173)
   and starts it again (172), and installs its request and page filters
   (171) as the ids it registered for them, storing each answer and the
   filters' calls in interprocess variables (20) for the client to read.
   The page filter writes the process variable vVisits (19), read where it
   is called, in place of each "@@" of a page. As a connection provider
   (170) it hands the server connections of its own: one asking for a
   page, whose answer it keeps, or many that never send, so that the last
   finds every web process taken. It asks the engine whether the process
   it runs in serves the web (56), and moves the web server to a free port
   of its choosing (175). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/PluginEngineBlock.h"

enum { kInit = -1, kInitAgain = -200, kInfo = 1, kStop = 2, kStart = 3, kFilters = 4, kFilterCalls = 5,
       kProvide = 6, kProvided = 7, kFlood = 8, kFlooded = 9, kWebBit = 10, kWebPort = 11 };
enum { kAddressValue = 1, kAddressWebFilter = 4, kAddressWebRelease = 5, kAddressWebAccept = 6, kAddressWebClose = 7,
       kAddressWebReceive = 8, kAddressWebSend = 9 };
enum { kKindReal = 1, kKindLongint = 9 };
enum { kEngineInfo = 56, kSetWebPort = 175 };
enum { kReadVariable = 19, kStoreVariable = 20, kSetListeners = 170, kSetFilters = 171, kStartWeb = 172, kStopWeb = 173, kWebInfo = 174 };

static uint32_t gEngineCall;
static int32_t gInfoCalls;
static int32_t gFilterCalls;
static int32_t gBitCalls;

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

/* The provider's connections, numbered from 1: what each sends (none: it
   never sends), what it was answered, whether it was closed. */
enum { kMostConnections = 16, kMostAnswer = 4096 };
typedef struct {
    const char* request;
    int32_t offered;
    int32_t given;
    char answer[kMostAnswer];
    int32_t answered;
    int32_t closed;
} Connection;
static Connection gConnections[kMostConnections + 1];
static int32_t gQueued;
static int32_t gAccepted;

static Connection* Find(uint32_t connection) {
    return connection >= 1 && connection <= (uint32_t)gQueued ? &gConnections[connection] : NULL;
}

static void Accept(int16_t* wait, uint32_t* connection) {
    *connection = gAccepted < gQueued ? (uint32_t)++gAccepted : 0;
    *wait = 0;
}

static void Close(uint32_t connection, int32_t* wait) {
    Connection* c = Find(connection);
    if (c) c->closed = 1;
    *wait = 0;
}

static int32_t Receive(uint32_t connection, uint8_t* buffer, int32_t* length, int32_t* wait) {
    *wait = 0;
    Connection* c = Find(connection);
    if (!c) return -1;
    int32_t n = 0;
    if (c->request) {
        const int32_t left = (int32_t)strlen(c->request) - c->given;
        n = left < *length ? left : *length;
        memcpy(buffer, c->request + c->given, (size_t)n);
        c->given += n;
    }
    *length = n;
    return 0;
}

static int32_t Send(uint32_t connection, const uint8_t* data, int32_t length, int32_t* wait) {
    *wait = 0;
    Connection* c = Find(connection);
    if (!c) return -1;
    const int32_t room = kMostAnswer - 1 - c->answered;
    const int32_t n = length < room ? length : room;
    memcpy(c->answer + c->answered, data, (size_t)n);
    c->answered += n;
    return 0;
}

static void Queue(const char* request) {
    if (gQueued < kMostConnections) gConnections[++gQueued].request = request;
}

/* Installs the provider, starts the server again on it and asks for a page. */
static void Provide(void) {
    PluginBlock b;
    Clear(&b);
    b.param1 = (int32_t)Q7RegisterPluginAddress((void*)Accept, kAddressWebAccept);
    b.param2 = (int32_t)Q7RegisterPluginAddress((void*)Close, kAddressWebClose);
    b.param3 = (int32_t)Q7RegisterPluginAddress((void*)Receive, kAddressWebReceive);
    b.param4 = (int32_t)Q7RegisterPluginAddress((void*)Send, kAddressWebSend);
    Call(kSetListeners, &b);
    StoreLong("<>vProviderError", b.error);
    Simple(kStopWeb, "<>vStopError");
    Simple(kStartWeb, "<>vStartError");
    Queue("GET /Q7BLANK HTTP/1.0\r\n\r\n");
}

/* The status of an answer ("HTTP/1.x NNN"), 0 when none. */
static int32_t Status(const Connection* c) {
    if (c->answered < 12 || memcmp(c->answer, "HTTP/1.", 7) != 0) return 0;
    return (c->answer[9] - '0') * 100 + (c->answer[10] - '0') * 10 + (c->answer[11] - '0');
}

static void Report(const Connection* c, const char* done) {
    if (!c->closed) return;
    StoreLong("<>vStatus", Status(c));
    StoreLong("<>vServerField", strstr(c->answer, "\r\nServer: Q7_Netlark_D/2004\r\n") != NULL);
    StoreLong("<>vBlankBody", strstr(c->answer, "\r\n\r\n<HTML>") != NULL);
    StoreLong("<>vAnswered", c->answered);
    StoreLong("<>vProviding", 0);
    StoreLong(done, 1);
}

/* Connections that never send, one more than the web processes allowed. */
static void Flood(void) {
    for (int i = 0; i < 11; ++i) Queue(NULL);
}

static void Flooded(void) {
    const Connection* last = &gConnections[gQueued];
    int32_t unanswered = 0;
    for (int32_t i = 2; i < gQueued; ++i) unanswered += gConnections[i].answered == 0;
    if (!last->closed) return;
    StoreLong("<>vUnanswered", unanswered);
    StoreLong("<>vBusyStatus", Status(last));
    StoreLong("<>vBusyBody", strstr(last->answer, "Content-Length: 40\r\n") != NULL);
    StoreLong("<>vProviding", 0);
    StoreLong("<>vFlooded", 1);
}

/* The K-th call stores <>vWebBitK: 1 when the engine says the calling
   process serves the web (bit 24 of 56's first parameter). */
static void WebBit(void) {
    PluginBlock b;
    Clear(&b);
    Call(kEngineInfo, &b);
    char name[32];
    snprintf(name, sizeof name, "<>vWebBit%d", (int)++gBitCalls);
    StoreLong(name, ((uint32_t)b.param1 >> 24) & 1u);
}

/* A port no one listens on, taken from the kernel; 0 when none. */
static int32_t FreePort(void) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int32_t port = 0;
    if (bind(s, (struct sockaddr*)&a, sizeof a) == 0 && getsockname(s, (struct sockaddr*)&a, &length) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

/* Moves the web server's port to a free one, stored in <>vNewPort. */
static void WebPort(void) {
    PluginBlock b;
    Clear(&b);
    b.param1 = FreePort();
    Call(kSetWebPort, &b);
    StoreLong("<>vNewPort", b.param1);
    StoreLong("<>vPortError", b.error);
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
    if (selector == kProvide) Provide();
    if (selector == kProvided) Report(&gConnections[1], "<>vProvided");
    if (selector == kFlood) Flood();
    if (selector == kFlooded) Flooded();
    if (selector == kWebBit) WebBit();
    if (selector == kWebPort) WebPort();
}
