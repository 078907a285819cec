// The records that cross between the engine and a plug-in: the request
// block, the blocks of the entry's calls, the area event record and the
// language value records. Every layout is part of the binary interface
// between separately built files, so each is packed as the engine packs it
// and every offset is asserted. Multi-byte fields are little-endian.
//
// On this 64-bit system the entry's arguments, the parameter array and the
// four pointers of an area call are native pointers; every 32-bit field that
// would hold an address of the plug-in holds a registry id instead, given by
// the program for the span of one request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7plugin {

// Engine handles are 32-bit ids of the engine's memory manager (0 = none).
using EngineHandle = uint32_t;

#pragma pack(push, 2)

// The block of every request from the plug-in to the engine.
struct EngineBlock {
    int16_t table;
    int16_t field;
    int32_t record;
    uint8_t manyToOne;
    uint8_t oneToMany;
    uint8_t name[256];  // length byte and up to 255 characters, Mac set
    uint32_t handle;
    int16_t error;
    int32_t param1;
    int32_t param2;
    int32_t param3;
    int32_t param4;
    double real;
    uint8_t unused296[2];
    int16_t day;
    int16_t month;
    int16_t year;
    int32_t longValue;
    int16_t shortValue;
    uint8_t string[82];  // length byte and up to 80 characters, Mac set
    int16_t handleKind;
    uint32_t handleValue;
    uint8_t clearFirst;
    uint8_t engineFlag;  // the engine's: "the real at 288 is a double" (see EngineCall.cpp)
};

// The target of params for the initialise selectors.
struct PluginInitBlock {
    uint32_t engineVersion;
    uint32_t twenty;
    uint32_t three;
    uint32_t engineCall;        // registry id of the engine's request executor
    uint32_t interfaceVersion;  // 0 on entry; the plug-in answers 1632
};

// The record of an area call: the Mac OS event record's layout, with the
// plug-in's replies in message and answer.
struct AreaEventRecord {
    int16_t event;
    int32_t message;
    int32_t data;
    int16_t v;
    int16_t h;
    int16_t answer;
};

// A language value as it crosses the boundary.
struct PA_Variable {
    uint8_t kind;
    uint8_t filler;
    uint8_t payload[258];
};

// A pointer to a variable, an element, a table or a field.
struct PA_PointerRecord {
    uint8_t bytes[42];
};

// Drag-and-drop information of events 80 and 82.
struct PA_DragAndDropInfo {
    uint8_t bytes[78];
};

// The properties block of events 16, 26, 600 and 602.
struct PA_PluginProperties {
    int32_t words[14];
};

#pragma pack(pop)

static_assert(sizeof(EngineBlock) == 400);
static_assert(offsetof(EngineBlock, table) == 0);
static_assert(offsetof(EngineBlock, field) == 2);
static_assert(offsetof(EngineBlock, record) == 4);
static_assert(offsetof(EngineBlock, manyToOne) == 8);
static_assert(offsetof(EngineBlock, oneToMany) == 9);
static_assert(offsetof(EngineBlock, name) == 10);
static_assert(offsetof(EngineBlock, handle) == 266);
static_assert(offsetof(EngineBlock, error) == 270);
static_assert(offsetof(EngineBlock, param1) == 272);
static_assert(offsetof(EngineBlock, param2) == 276);
static_assert(offsetof(EngineBlock, param3) == 280);
static_assert(offsetof(EngineBlock, param4) == 284);
static_assert(offsetof(EngineBlock, real) == 288);
static_assert(offsetof(EngineBlock, day) == 298);
static_assert(offsetof(EngineBlock, month) == 300);
static_assert(offsetof(EngineBlock, year) == 302);
static_assert(offsetof(EngineBlock, longValue) == 304);
static_assert(offsetof(EngineBlock, shortValue) == 308);
static_assert(offsetof(EngineBlock, string) == 310);
static_assert(offsetof(EngineBlock, handleKind) == 392);
static_assert(offsetof(EngineBlock, handleValue) == 394);
static_assert(offsetof(EngineBlock, clearFirst) == 398);
static_assert(offsetof(EngineBlock, engineFlag) == 399);

static_assert(sizeof(PluginInitBlock) == 20);
static_assert(offsetof(PluginInitBlock, engineCall) == 12);
static_assert(offsetof(PluginInitBlock, interfaceVersion) == 16);

static_assert(sizeof(AreaEventRecord) == 16);
static_assert(offsetof(AreaEventRecord, message) == 2);
static_assert(offsetof(AreaEventRecord, data) == 6);
static_assert(offsetof(AreaEventRecord, v) == 10);
static_assert(offsetof(AreaEventRecord, h) == 12);
static_assert(offsetof(AreaEventRecord, answer) == 14);

static_assert(sizeof(PA_Variable) == 260);
static_assert(offsetof(PA_Variable, payload) == 2);
static_assert(sizeof(PA_PointerRecord) == 42);
static_assert(sizeof(PA_DragAndDropInfo) == 78);
static_assert(sizeof(PA_PluginProperties) == 56);

// The block the entry builds for one call and hands to PluginMain: the
// result pointer second, though it is the entry's fourth argument.
struct PluginBlock {
    void* params;   // parameter array, area-call array or init block
    void* result;   // the result cell, or the storage of the result
    void** data;    // the plug-in's data cell, kept by the engine
};

// Offsets inside the value records, by kind.
inline constexpr int32_t kVarPayload = 2;
inline constexpr int32_t kVarTextLength = 2, kVarTextHandle = 4;
inline constexpr int32_t kVarBlockSize = 2, kVarBlockHandle = 6;  // picture, BLOB
inline constexpr int32_t kVarDateDay = 2, kVarDateMonth = 4, kVarDateYear = 6;
inline constexpr int32_t kVarArrayCount = 2, kVarArrayData = 6, kVarArrayCurrent = 10;
inline constexpr int32_t kVarStringCapacity = 2, kVarStringText = 4;
inline constexpr int32_t kArrayRowSize = 12;  // the head of an array record: one row of a 2-D array

// Pointer record: a variable pointer (kind byte 1) keeps its name, element
// and scope as the engine lays them out; a table or field pointer (0) its
// field, table and the count of qualifying numbers.
inline constexpr int32_t kPtrKind = 0;
inline constexpr int32_t kPtrName = 2, kPtrNameSize = 32, kPtrElement = 34, kPtrScope = 38;
inline constexpr int32_t kPtrField = 2, kPtrTable = 4, kPtrDepth = 6;
inline constexpr uint8_t kPtrVariable = 1, kPtrTableOrField = 0;
inline constexpr uint8_t kScopeInterprocess = 2;

// Value kinds the library builds or reads.
enum VariableKind : uint8_t {
    eVK_Alpha = 0,
    eVK_Real = 1,
    eVK_Text = 2,
    eVK_Date = 4,
    eVK_Undefined = 5,
    eVK_Boolean = 6,
    eVK_Longint = 9,
    eVK_Picture = 10,
    eVK_Time = 11,
    eVK_ArrayOfArray = 13,
    eVK_ArrayReal = 14,
    eVK_ArrayInteger = 15,
    eVK_ArrayLongint = 16,
    eVK_ArrayDate = 17,
    eVK_ArrayText = 18,
    eVK_ArrayPicture = 19,
    eVK_ArrayPointer = 20,
    eVK_ArrayString = 21,
    eVK_ArrayBoolean = 22,
    eVK_Pointer = 23,
    eVK_String = 24,
    eVK_Blob = 30,
};

}  // namespace q7plugin
