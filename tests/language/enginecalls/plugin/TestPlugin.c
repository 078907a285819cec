/* A plug-in as a package builds it: plain C, the engine block laid out as
   the binary interface fixes it, every request sent negated through the
   engine's entry that the package was handed. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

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
_Static_assert(offsetof(PluginBlock, error) == 270, "Error at 270");
_Static_assert(offsetof(PluginBlock, longValue) == 304, "LongValue at 304");

typedef void (*EngineEntry)(int16_t selector, PluginBlock* block);

static void Call(EngineEntry entry, int16_t request, PluginBlock* block) { entry((int16_t)-request, block); }

/* Reads the long field of every record of the table's selection, in order,
   into out; answers the number read, or minus the first error. */
int32_t TestPluginReadLongs(EngineEntry entry, int16_t table, int16_t field, int32_t* out, int32_t capacity) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.tableNumber = table;
    Call(entry, 6, &b); /* RecordsInSelection */
    if (b.error != 0) return -b.error;
    const int32_t count = b.param1;
    int32_t read = 0;
    Call(entry, 8, &b); /* FirstRecord */
    for (int32_t i = 0; i < count && read < capacity; ++i) {
        b.fieldNumber = field;
        Call(entry, 17, &b); /* GetFieldValue */
        if (b.error != 0) return -b.error;
        out[read++] = b.longValue;
        Call(entry, 3, &b); /* NextRecord */
    }
    Call(entry, 16, &b); /* EndSelection */
    return b.param1 == 1 ? read : -1;
}

/* Sets the long field of the table's current record. */
int16_t TestPluginSetLong(EngineEntry entry, int16_t table, int16_t field, int32_t value) {
    PluginBlock b;
    memset(&b, 0, sizeof b);
    b.tableNumber = table;
    b.fieldNumber = field;
    b.longValue = value;
    Call(entry, 18, &b); /* SetFieldValue */
    return b.error;
}

/* Sorts (13) or queries (14) the table with one criterion written after the
   block, which the caller placed in memory that holds it. */
int16_t TestPluginOneCriterion(EngineEntry entry, void* blockAndCriteria, int16_t request, int16_t table, int16_t field,
                               uint8_t operation, int32_t value) {
    PluginBlock* b = (PluginBlock*)blockAndCriteria;
    uint8_t* after = (uint8_t*)blockAndCriteria + sizeof(PluginBlock);
    memset(b, 0, sizeof *b);
    b->tableNumber = table;
    const int16_t count = 1;
    memcpy(after, &count, 2);
    uint8_t* entryBytes = after + 2;
    memset(entryBytes, 0, 50);
    memcpy(entryBytes + 2, &field, 2);
    memcpy(entryBytes + 4, &table, 2);
    entryBytes[6] = operation;
    memcpy(entryBytes + 8, &value, 4);
    Call(entry, request, b);
    return b->error;
}
