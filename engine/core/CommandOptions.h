// The options record of one language command.
#pragma once

#include <cstdint>
#include <span>

// The options record of one language command (at least 51 bytes); a
// shorter record is left alone.
void InitOptionsRecord(std::span<uint8_t> record);
