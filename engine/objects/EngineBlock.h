// The 400-byte block that carries every engine request, shared by the
// plug-ins, the chart component and the engine object layer, and the frame
// a request builds it in.
//
// The layout is part of the plug-in interface: fields end to end on 16-bit
// alignment, so the struct is packed to 2 and every offset is asserted. Read
// and write the fields by value (no references or pointers to them: several
// 32-bit fields are not 4-aligned).
//
// Pointers and routines in the 32-bit slots are object registry ids
// (mac::RegisterPointer), registered under one type per kind so that both
// sides name the same one: Pascal strings, byte buffers, records and 16-bit
// rectangles as uint8_t; language value records as lang::LangValue; event
// records as mac::EventRecord; process entry procedures as void().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 2)
struct EngineBlock {
    int16_t tableNumber;  // table, or a resource file reference, or a 16-bit answer
    int16_t fieldNumber;
    int32_t recordNumber;  // record number or 0-based selection position
    uint8_t manyToOne;     // flag A: automatic many-to-one relations; a flag or answer byte
    uint8_t oneToMany;     // flag B
    uint8_t name[256];     // Pascal string, at most 255 characters
    uint32_t handle;       // a handle, window, registry id or four-character tag
    int16_t error;         // 0 = success; written by the engine
    int32_t param1;
    int32_t param2;
    int32_t param3;
    int32_t param4;    // 911 asks for the virtual structure
    double realValue;  // a caller that clears nativeReals gets the 10-byte extended form here
    uint8_t realTail[2];
    int16_t day;
    int16_t month;
    int16_t year;
    int32_t longValue;        // long integer, or a time in seconds
    int16_t shortValue;       // integer or boolean
    uint8_t stringValue[82];  // Pascal string, at most 80 characters
    int16_t valueLength;      // size of the data in valueHandle; -1 above 32,767
    uint32_t valueHandle;     // text, picture or BLOB
    uint8_t disposeOldValue;  // flag C
    uint8_t nativeReals;      // set by the engine on entry, never by the layer

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
#pragma pack(pop)

static_assert(sizeof(EngineBlock) == 400);
static_assert(offsetof(EngineBlock, tableNumber) == 0);
static_assert(offsetof(EngineBlock, fieldNumber) == 2);
static_assert(offsetof(EngineBlock, recordNumber) == 4);
static_assert(offsetof(EngineBlock, manyToOne) == 8);
static_assert(offsetof(EngineBlock, oneToMany) == 9);
static_assert(offsetof(EngineBlock, name) == 10);
static_assert(offsetof(EngineBlock, handle) == 266);
static_assert(offsetof(EngineBlock, error) == 270);
static_assert(offsetof(EngineBlock, param1) == 272);
static_assert(offsetof(EngineBlock, param2) == 276);
static_assert(offsetof(EngineBlock, param3) == 280);
static_assert(offsetof(EngineBlock, param4) == 284);
static_assert(offsetof(EngineBlock, realValue) == 288);
static_assert(offsetof(EngineBlock, day) == 298);
static_assert(offsetof(EngineBlock, month) == 300);
static_assert(offsetof(EngineBlock, year) == 302);
static_assert(offsetof(EngineBlock, longValue) == 304);
static_assert(offsetof(EngineBlock, shortValue) == 308);
static_assert(offsetof(EngineBlock, stringValue) == 310);
static_assert(offsetof(EngineBlock, valueLength) == 392);
static_assert(offsetof(EngineBlock, valueHandle) == 394);
static_assert(offsetof(EngineBlock, disposeOldValue) == 398);
static_assert(offsetof(EngineBlock, nativeReals) == 399);

// The 8-byte integer of field type 25 travels in the last 8 bytes of name.
inline constexpr int32_t kBlockLong8Offset = 258;

// param4 of a request on the virtual structure, and of one on the real one.
inline constexpr int32_t kVirtualStructureMarker = 911;

// A request's frame: the block, then the 16-bit criteria count and room for
// one 50-byte criterion (OrderBy and Query). Zeroed when made, so a field a
// request does not set reads 0 and a failed getter answers 0 or empty.
struct EngineFrame {
    EngineBlock block;
    int16_t criteriaCount;
    uint8_t criterion[50];

    EngineFrame() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};
static_assert(sizeof(EngineFrame) == 452);
static_assert(offsetof(EngineFrame, criteriaCount) == 400);

// A frame with room for a Pascal string of 255 characters at the short
// string (offset 310), for the requests that put a long name there.
struct EngineLongStringFrame {
    EngineBlock block;
    uint8_t room[310 + 256 - 400];

    EngineLongStringFrame() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};
static_assert(sizeof(EngineLongStringFrame) == 566);

// The entry every request goes through: a request number (negative and
// positive name the same request) and the block.
using EngineCallback = void (*)(int16_t request, EngineBlock* block);
