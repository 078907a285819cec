// The record stream of the structure and debugging descriptors: a small
// header (byte-order flag, pad byte, 16-bit version), then 32-bit numbers
// that are byte-swapped on transfer when the flag says the data came from a
// host of the other order. Each derived stream supplies the raw transfers.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// Version written by new streams.
inline constexpr int16_t kStreamVITVersion = 5;

class VStreamVIT : public VObject {
public:
    VStreamVIT() = default;
    VStreamVIT(const VStreamVIT&) = delete;
    VStreamVIT& operator=(const VStreamVIT&) = delete;
    ~VStreamVIT() override = default;

    // Reads the flag byte, the pad byte and the version; stops at the first
    // read error.
    virtual int32_t BeginReading();
    // Clears the flag and writes the header.
    virtual int32_t BeginWriting();
    virtual int32_t EndReading();
    virtual int32_t EndWriting();

    virtual int32_t ReadBytes(void* destination, int32_t n) = 0;
    virtual int32_t WriteBytes(const void* data, int32_t n) = 0;

    virtual int32_t ReadLong(int32_t* value);
    virtual int32_t WriteLong(const int32_t* value);

    int32_t GetError() const { return fError; }
    int32_t GetLastCount() const { return fLastCount; }
    int32_t GetPosition() const { return fPosition; }
    int16_t GetVersion() const { return fVersion; }
    void SetVersion(int16_t version) { fVersion = version; }
    bool GetSwapFlag() const { return fSwap; }

protected:
    int32_t fError = 0;      // the last operation's result
    int32_t fLastCount = 0;  // bytes moved by the last transfer
    int32_t fPosition = 0;
    int16_t fVersion = kStreamVITVersion;
    bool fSwap = false;  // numbers are byte-swapped on transfer
};
