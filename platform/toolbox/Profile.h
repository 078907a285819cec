// The layer's profile strings, as the Windows profile calls read and write
// them by section and key. Section "intl" answers the user's locale for the
// keys the program reads ("sDecimal", "sThousand") until a value is written.
#pragma once

#include <cstdint>

namespace mac {

// Copies the value (or def when there is none) into out, cut to size - 1
// bytes and terminated; answers the bytes copied.
int32_t GetProfileString(const char* section, const char* key, const char* def, char* out, int32_t size);
// A null value removes the key.
void WriteProfileString(const char* section, const char* key, const char* value);
// Forgets every written value.
void ResetProfile();

}  // namespace mac
