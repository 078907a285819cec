/* A plug-in as a package builds it against the program: plain C, the
   engine block laid out as the binary interface fixes it, and a normal
   (not weak) reference to the entry the program exports, so that the
   library loads only into a program that exports it. Its one command
   answers the structure's table count, asked of the engine. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tests/support/PluginEngineBlock.h"

enum { kInit = -1, kInitAgain = -200, kCountTables = 1, kCountTablesRequest = 9 };

static uint32_t gEngineCall;

/* The package entry: initialisation keeps the engine-call id of its block
   and states the interface's version; command 1 answers the table count. */
__attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data, int32_t* answer) {
    (void)data;
    if (selector == kInit || selector == kInitAgain) {
        const uint32_t version = 0x660;
        memcpy(&gEngineCall, (uint8_t*)params + 12, 4);
        memcpy((uint8_t*)params + 16, &version, 4);
        *answer = 0;
        return;
    }
    if (selector == kCountTables) {
        PluginBlock b;
        memset(&b, 0, sizeof b);
        Q7ExecuteEngineCall(gEngineCall, (int16_t)-kCountTablesRequest, &b);
        *answer = b.error != 0 ? -b.error : b.param1;
    }
}
