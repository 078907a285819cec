// The shell's byte-order converter of resource data by type: the program's
// list of 221 converted types (its order is the index the toolbox layer
// passes back) and the layout converted for each, with a few families handed
// to the converters that own them. Installed as the toolbox layer's default
// converter, it gives every type outside its list to the toolbox's own
// converter of the system types.
//
// Direction: 0 for data in this machine's order that is to be stored (counts
// read before their conversion), nonzero for data read from storage (counts
// read after it). Only whole values inside the data are converted; a
// record, entry or string that would reach past the end ends the walk.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/resources/ResourceByteOrder.h"

namespace shell {

inline constexpr int32_t kConvertedResourceTypeCount = 221;
// The list as the toolbox layer takes it: each code as a little-endian
// 32-bit number, then a NUL.
inline constexpr int32_t kConvertedResourceListBytes = kConvertedResourceTypeCount * 4;

// The flag the record converters share: cleared at the start of every
// conversion, set when one ran out of data.
inline uint8_t& gResourceConversionFlag = gSwapFailed;

// The codes in list order (first character in the high byte).
const std::array<uint32_t, kConvertedResourceTypeCount>& ConvertedResourceTypes();
// The 884 bytes of the list followed by their NUL (885 in all).
std::span<const uint8_t> ConvertedResourceTypeList();
// The type's first index in the list, or -1.
int32_t ConvertedResourceTypeIndex(uint32_t type);

// The layer's callback: converts by the type at index. 1; 0 (nothing done)
// for an index outside the list.
int32_t SwapResourceByType(int32_t direction, int32_t typeIndex, int32_t size, void* data);
// Converts size bytes of data in place; the answer's low byte is 1.
int32_t SwapResourceData(int32_t direction, uint32_t type, int32_t size, void* data);

// The toolbox layer's converter: the listed types by SwapResourceData, any
// other by the toolbox's converter of the system types.
bool ConvertShellResource(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data);
// Makes ConvertShellResource the layer's default converter.
void InstallShellResourceConversion();

}  // namespace shell
