/* A plug-in as a package builds it: plain C, the engine block laid out as
   the binary interface fixes it, every request sent negated through the
   engine's entry that the package was handed. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tests/support/PluginEngineBlock.h"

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

/* --- The plug-in as the plug-in walk loads it: its package entry keeps the
   engine-call id of the initialisation block and runs its commands through
   the entry the program exports. */

#define FIELD_ALPHA 1
#define FIELD_REAL 2
#define FIELD_TEXT 3
#define FIELD_PICTURE 4
#define FIELD_DATE 5
#define FIELD_BOOLEAN 6
#define FIELD_INTEGER 7
#define FIELD_LONG 8
#define FIELD_TIME 9
#define FIELD_NUMBER8 10
#define FIELD_BLOB 11

/* Weak, so that the library also loads into a program that hands its entry
   over directly. */
extern void Q7ExecuteEngineCall(uint32_t callId, int16_t selector, void* block) __attribute__((weak));

static uint32_t gEngineCall;

static void ExportedEntry(int16_t selector, PluginBlock* block) {
    if (Q7ExecuteEngineCall) Q7ExecuteEngineCall(gEngineCall, selector, block);
}

/* The handles of text, picture and BLOB values come from the host (the
   engine's handle manager stands behind these two). */
typedef struct {
    uint32_t (*newHandle)(const void* bytes, int32_t size);
    const uint8_t* (*handleBytes)(uint32_t handle, int32_t* size);
} HostHandles;

/* The value record i holds in each field. */
static int32_t LongOfRecord(int32_t i) { return (i * 37) % 100; }
static void TextOfRecord(int32_t i, char* out, char kind) {
    out[0] = kind;
    out[1] = (char)('0' + (i / 100) % 10);
    out[2] = (char)('0' + (i / 10) % 10);
    out[3] = (char)('0' + i % 10);
    out[4] = 0;
}

static int16_t SetOne(PluginBlock* b, int16_t field) {
    b->fieldNumber = field;
    Call(ExportedEntry, 18, b); /* SetFieldValue */
    return b->error;
}

static int16_t CreateRecord(int16_t table, int32_t i, const HostHandles* host) {
    PluginBlock b;
    char text[5];
    memset(&b, 0, sizeof b);
    b.tableNumber = table;
    Call(ExportedEntry, 1, &b); /* CreateRecord */
    if (b.error) return b.error;
    TextOfRecord(i, text, 'R');
    b.stringValue[0] = 4;
    memcpy(b.stringValue + 1, text, 4);
    if (SetOne(&b, FIELD_ALPHA)) return b.error;
    b.realValue = i * 0.5;
    if (SetOne(&b, FIELD_REAL)) return b.error;
    TextOfRecord(i, text, 'T');
    b.valueLength = 4;
    b.valueHandle = host->newHandle(text, 4);
    if (SetOne(&b, FIELD_TEXT)) return b.error;
    TextOfRecord(i, text, 'P');
    b.valueLength = 4;
    b.valueHandle = host->newHandle(text, 4);
    if (SetOne(&b, FIELD_PICTURE)) return b.error;
    b.day = (int16_t)(1 + i % 28);
    b.month = (int16_t)(1 + i % 12);
    b.year = (int16_t)(1950 + i);
    if (SetOne(&b, FIELD_DATE)) return b.error;
    b.shortValue = (int16_t)(i % 2);
    if (SetOne(&b, FIELD_BOOLEAN)) return b.error;
    b.shortValue = (int16_t)(i - 50);
    if (SetOne(&b, FIELD_INTEGER)) return b.error;
    b.longValue = LongOfRecord(i);
    if (SetOne(&b, FIELD_LONG)) return b.error;
    b.longValue = i * 61;
    if (SetOne(&b, FIELD_TIME)) return b.error;
    {
        const int64_t big = (int64_t)i * 1000000000000LL;
        memcpy((uint8_t*)&b + 258, &big, 8);
    }
    if (SetOne(&b, FIELD_NUMBER8)) return b.error;
    TextOfRecord(i, text, 'B');
    b.valueLength = 4;
    b.valueHandle = host->newHandle(text, 4);
    if (SetOne(&b, FIELD_BLOB)) return b.error;
    Call(ExportedEntry, 2, &b); /* SaveRecord */
    return b.error;
}

static int SameBytes(const HostHandles* host, uint32_t handle, int16_t length, const char* text) {
    int32_t size = 0;
    const uint8_t* bytes = host->handleBytes(handle, &size);
    return bytes && length == 4 && size >= 4 && memcmp(bytes, text, 4) == 0;
}

/* The record current in the block's table holds every value of record i. */
static int RecordHolds(PluginBlock* b, int32_t i, const HostHandles* host) {
    char text[5];
    int ok = 1;
    int64_t big = 0;
    b->fieldNumber = FIELD_ALPHA;
    Call(ExportedEntry, 17, b);
    TextOfRecord(i, text, 'R');
    ok = ok && b->error == 0 && b->stringValue[0] == 4 && memcmp(b->stringValue + 1, text, 4) == 0;
    b->fieldNumber = FIELD_REAL;
    Call(ExportedEntry, 17, b);
    ok = ok && b->realValue == i * 0.5;
    b->fieldNumber = FIELD_TEXT;
    Call(ExportedEntry, 17, b);
    TextOfRecord(i, text, 'T');
    ok = ok && SameBytes(host, b->valueHandle, b->valueLength, text);
    b->fieldNumber = FIELD_PICTURE;
    Call(ExportedEntry, 17, b);
    TextOfRecord(i, text, 'P');
    ok = ok && SameBytes(host, b->valueHandle, b->valueLength, text);
    b->fieldNumber = FIELD_DATE;
    Call(ExportedEntry, 17, b);
    ok = ok && b->day == 1 + i % 28 && b->month == 1 + i % 12 && b->year == 1950 + i;
    b->fieldNumber = FIELD_BOOLEAN;
    Call(ExportedEntry, 17, b);
    ok = ok && b->shortValue == i % 2;
    b->fieldNumber = FIELD_INTEGER;
    Call(ExportedEntry, 17, b);
    ok = ok && b->shortValue == i - 50;
    b->fieldNumber = FIELD_LONG;
    Call(ExportedEntry, 17, b);
    ok = ok && b->longValue == LongOfRecord(i);
    b->fieldNumber = FIELD_TIME;
    Call(ExportedEntry, 17, b);
    ok = ok && b->longValue == i * 61;
    b->fieldNumber = FIELD_NUMBER8;
    Call(ExportedEntry, 17, b);
    memcpy(&big, (uint8_t*)b + 258, 8);
    ok = ok && big == (int64_t)i * 1000000000000LL;
    b->fieldNumber = FIELD_BLOB;
    Call(ExportedEntry, 17, b);
    TextOfRecord(i, text, 'B');
    ok = ok && SameBytes(host, b->valueHandle, b->valueLength, text);
    return ok;
}

/* Walks the selection (8, 3, 17): out receives the integer field's value
   (i - 50) of each record, which names the record it came from; answers the
   number of records whose every field holds that record's values. */
static int32_t CheckSelection(int16_t table, int32_t* out, int32_t capacity, const HostHandles* host) {
    PluginBlock b;
    int32_t whole = 0;
    memset(&b, 0, sizeof b);
    b.tableNumber = table;
    Call(ExportedEntry, 6, &b); /* RecordsInSelection */
    const int32_t count = b.param1;
    Call(ExportedEntry, 8, &b); /* FirstRecord */
    for (int32_t k = 0; k < count && k < capacity; ++k) {
        b.fieldNumber = FIELD_INTEGER;
        Call(ExportedEntry, 17, &b);
        const int32_t i = b.shortValue + 50;
        out[k] = i;
        whole += RecordHolds(&b, i, host);
        Call(ExportedEntry, 3, &b); /* NextRecord */
    }
    return whole;
}

/* The package entry. Initialisation keeps the engine-call id and states
   the interface; command 1 creates records (table, count, host), 2 checks
   the selection (table, out, capacity, host), 3 sorts and 4 queries the
   long field (criteria memory, table, operator, value). */
__attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data, int32_t* answer) {
    void** slots = (void**)params;
    (void)data;
    if (selector == -1 || selector == -200) {
        const uint32_t version = 0x660;
        memcpy(&gEngineCall, (uint8_t*)params + 12, 4);
        memcpy((uint8_t*)params + 16, &version, 4);
        *answer = 0;
        return;
    }
    if (!slots) return;
    if (selector == 1) {
        const int16_t table = *(const int16_t*)slots[0];
        const int32_t count = *(const int32_t*)slots[1];
        int16_t error = 0;
        for (int32_t i = 0; i < count && error == 0; ++i) error = CreateRecord(table, i, (const HostHandles*)slots[2]);
        *answer = error;
    } else if (selector == 2) {
        *answer = CheckSelection(*(const int16_t*)slots[0], (int32_t*)slots[1], *(const int32_t*)slots[2],
                                 (const HostHandles*)slots[3]);
    } else if (selector == 3 || selector == 4) {
        *answer = TestPluginOneCriterion(ExportedEntry, slots[0], (int16_t)(selector == 3 ? 13 : 14),
                                         *(const int16_t*)slots[1], FIELD_LONG, *(const uint8_t*)slots[2],
                                         *(const int32_t*)slots[3]);
    }
}
