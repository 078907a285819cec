/* What the test plug-ins (plain C) share of the engine's calling convention: the
   400-byte block of an engine call, a 260-byte language value, and the
   program's three exported entries. */
#ifndef Q7_TEST_SUPPORT_PLUGIN_ENGINE_BLOCK_H
#define Q7_TEST_SUPPORT_PLUGIN_ENGINE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 2)
typedef struct {
    int16_t tableNumber;
    int16_t fieldNumber;
    int32_t recordNumber;
    uint8_t manyToOne;
    uint8_t oneToMany;
    uint8_t name[256];
    uint32_t handle;
    int16_t error;
    int32_t param1, param2, param3, param4;
    double realValue;
    uint8_t realTail[2];
    int16_t day, month, year;
    int32_t longValue;
    int16_t shortValue;
    uint8_t stringValue[82];
    int16_t valueLength;
    uint32_t valueHandle;
    uint8_t disposeOldValue;
    uint8_t nativeReals;
} PluginBlock;
#pragma pack(pop)
_Static_assert(sizeof(PluginBlock) == 400, "the engine block is 400 bytes");
_Static_assert(offsetof(PluginBlock, handle) == 266, "Handle at 266");
_Static_assert(offsetof(PluginBlock, param1) == 272, "Param1 at 272");
_Static_assert(offsetof(PluginBlock, longValue) == 304, "LongValue at 304");
_Static_assert(offsetof(PluginBlock, nativeReals) == 399, "NativeReals last");

/* A language value: its kind, a flags byte, then its payload. */
typedef struct {
    uint8_t bytes[260];
} PluginValue;
_Static_assert(sizeof(PluginValue) == 260, "a language value is 260 bytes");

extern void Q7ExecuteEngineCall(uint32_t callId, int16_t selector, void* block);
extern uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind);
extern void Q7ReleasePluginAddress(uint32_t id);

#endif
