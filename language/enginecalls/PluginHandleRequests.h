// What the plug-in support library needs of the handle and text services
// (434, 424) beyond their other callers: a handle locked for the native
// address of its data, and texts between the engine's Mac set and the
// plug-ins' ANSI set (Windows-1252), through the engine's byte tables.
#pragma once

#include <cstdint>

#include "engine/objects/EngineBlock.h"

// 434, sub-request 5: locks the block's handle and answers the address of
// its data, which does not fit one field here: its low half in param3, its
// high half in param4 (both 0 for a null or unknown handle).
void LockHandleForPlugin(EngineBlock& b);

// 424, sub-requests 2 and 4, on a block of the record cache (a field's own
// text handle): its bytes into out, at most param4 of them, converted to
// ANSI for 2; param4 = the count (the block's size for a null out). A
// handle that names no block changes nothing.
void ReadRecordBlockOut(EngineBlock& b, uint8_t* out);

// Each converts length bytes and writes at most capacity; the bytes written.
int32_t MacToAnsiText(const uint8_t* text, int32_t length, uint8_t* out, int32_t capacity);
int32_t AnsiToMacText(const uint8_t* text, int32_t length, uint8_t* out, int32_t capacity);
