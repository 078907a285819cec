// What the record requests ask of the write path, which lives above the
// executor or is not built yet: saving the current record, deleting one
// record (with its access check and the wait for a locked one) and packing
// the current record into its stored form. Each empty member answers -1,
// so a request that cannot be done never reads as success.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

struct RecordRequestHooks {
    // Saves the current record of the table; the engine's error code.
    int16_t (*saveRecord)(int16_t table) = nullptr;
    // Deletes one record of the table, waiting while another process holds
    // it; the engine's error code.
    int16_t (*deleteRecord)(int16_t table, int32_t record) = nullptr;
    // The current record of the table in its stored form, in a new handle
    // the caller owns; 0 with *error set when it cannot be made.
    Handle (*packRecord)(int16_t table, int16_t* error) = nullptr;
};
void SetRecordRequestHooks(const RecordRequestHooks& hooks);
const RecordRequestHooks& GetRecordRequestHooks();
