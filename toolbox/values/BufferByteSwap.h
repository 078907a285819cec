// The numbered byte-swap templates as the byte buffer reaches them. The
// templates belong to the language runtime, above the toolbox, which installs
// this table at start-up. Until then a swapped buffer cannot convert a record
// by template, and says so rather than pass the bytes on in the wrong order.
#pragma once

#include <cstdint>
#include <span>

// Errors of a conversion by template, kept as the buffer's sticky error.
inline constexpr uint16_t kBufferSwapOverrun = uint16_t(-193);     // data ended before the template
inline constexpr uint16_t kBufferSwapNoTemplate = uint16_t(-194);  // no such template (or none installed)

struct BufferByteSwapInterface {
    // Convert data in place by template `number`, never past its end, from
    // machine to stored (big-endian) order and back. 0 or a negative error
    // (-193 overrun, -194 no template).
    int16_t (*toStored)(int16_t number, std::span<uint8_t> data) = nullptr;
    int16_t (*toNative)(int16_t number, std::span<uint8_t> data) = nullptr;
};

// Installs the table (null removes it); it must outlive its use.
void InstallBufferByteSwapInterface(const BufferByteSwapInterface* table);
const BufferByteSwapInterface* InstalledBufferByteSwapInterface();
