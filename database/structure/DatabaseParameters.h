// The numbered database parameters the language and the client/server layer
// read and change at run time. Parameters whose owners are not built yet
// come through DatabaseParameterHooks and answer their defaults meanwhile.
#pragma once

#include <cstdint>

namespace structure {

struct DatabaseParameterHooks {
    // A parameter kept by another subsystem; false when it has none.
    bool (*get)(int16_t table, int16_t selector, int32_t* value) = nullptr;
    bool (*set)(int16_t table, int16_t selector, int32_t value) = nullptr;
    // The client time-out in ticks for the network layer; the negated
    // time-out for the current process.
    void (*networkTimeout)(int32_t ticks) = nullptr;
    void (*processTimeout)(int32_t value) = nullptr;
    // The operating system's debugger output (a Pascal string).
    void (*debuggerOutput)(const uint8_t* text) = nullptr;
};
void SetDatabaseParameterHooks(const DatabaseParameterHooks& hooks);
const DatabaseParameterHooks& GetDatabaseParameterHooks();

inline constexpr int32_t kThresholdLimit = 100000;

// set false reads. changed (may be null) tells whether a value was stored;
// text is the string argument (a Pascal string, or null).
int32_t GetOrSetDatabaseParameter(int16_t table, int16_t selector, bool set, int32_t value, bool* changed,
                                  uint8_t* text);

// The values the engine keeps of parameters 6 and 17.
int32_t WebProcessLimit();
int32_t WebCharacterSet();

void ResetDatabaseParameters();

}  // namespace structure
