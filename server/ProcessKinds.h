// The kind code and the lookup by name of engine processes, which the
// server, the web server and the design tasks use to tell their processes
// apart.
#pragma once

#include <cstdint>

namespace shell {

// Sets the kind code of a live process (1-based number); a dead process or
// a number below 1 is left alone.
void SetProcessKind(int16_t process, int32_t kind);
// The highest-numbered live process whose name equals name (a Pascal
// string) under the language's name comparison; 0 when none.
int16_t FindProcessByName(const uint8_t* name);

}  // namespace shell
