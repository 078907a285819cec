// The packed size of a record buffer as it would be stored (without the
// cache header): 8 + 4 a field + the data area, + 4 and the bytes of each
// text, picture and blob value, + each sub-table's sub-record images and
// its 2-byte end word.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int16_t kImageSizeMode = -1;
// Only the size modes (-1, -2) are served here; other modes answer -1.
int32_t ConvertRecordImage(Handle definitions, Handle buffer, int16_t table, int16_t mode);
