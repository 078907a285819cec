// A bounded cursor over data being converted in place between the stored and
// the machine byte order. Each step checks that the data still holds its
// field; when it does not, the cursor sets gSwapFailed and refuses every
// later step, so a converter stops where its data ends. Counts and lengths
// come back in machine order whatever the direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/resources/ResourceByteOrder.h"
#include "platform/toolbox/ByteOrder.h"

class SwapCursor {
public:
    SwapCursor(std::span<uint8_t> data, int32_t direction, size_t position = 0)
        : data_(data), direction_(direction), position_(position) {}

    bool Ok() const { return ok_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return position_ <= data_.size() ? data_.size() - position_ : 0; }
    std::span<uint8_t> Rest() const { return data_.subspan(position_ <= data_.size() ? position_ : data_.size()); }
    uint8_t* Here() const { return data_.data() + position_; }
    int32_t Direction() const { return direction_; }

    // True when n more bytes are there; otherwise marks the failure.
    bool Need(size_t n) {
        if (ok_ && n <= Remaining()) return true;
        return Fail();
    }
    bool Fail() {
        ok_ = false;
        gSwapFailed = 1;
        return false;
    }
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        position_ += n;
        return true;
    }
    // Skips n bytes rounded up to an even count.
    bool SkipEven(size_t n) { return Skip(n + (n & 1)); }

    // Converts one 16-bit value; *value gets it in machine order.
    bool Swap16(int32_t* value = nullptr) {
        if (!Need(2)) return false;
        uint8_t* p = Here();
        if (direction_ != kToMachineOrder && value) *value = int16_t(mac::LoadLE16(p));
        mac::StoreLE16(p, mac::SwapU16(mac::LoadLE16(p)));
        if (direction_ == kToMachineOrder && value) *value = int16_t(mac::LoadLE16(p));
        position_ += 2;
        return true;
    }
    bool Swap32(int32_t* value = nullptr) {
        if (!Need(4)) return false;
        uint8_t* p = Here();
        if (direction_ != kToMachineOrder && value) *value = int32_t(mac::LoadLE32(p));
        mac::StoreLE32(p, mac::SwapU32(mac::LoadLE32(p)));
        if (direction_ == kToMachineOrder && value) *value = int32_t(mac::LoadLE32(p));
        position_ += 4;
        return true;
    }
    bool Swap16s(size_t count) {
        if (!ok_ || count > Remaining() / 2) return Fail();
        mac::SwapU16Array(Here(), int32_t(count));
        position_ += 2 * count;
        return true;
    }
    bool Swap32s(size_t count) {
        if (!ok_ || count > Remaining() / 4) return Fail();
        mac::SwapU32Array(Here(), int32_t(count));
        position_ += 4 * count;
        return true;
    }
    // Passes a padded Pascal string: its length byte, the characters and a
    // pad byte to an even size.
    bool SkipPaddedString() {
        if (!Need(1)) return false;
        return Skip((size_t(*Here()) + 2) & ~size_t(1));
    }
    // Moves to an absolute position within the data.
    bool MoveTo(size_t position) {
        if (!ok_ || position > data_.size()) return Fail();
        position_ = position;
        return true;
    }

private:
    std::span<uint8_t> data_;
    int32_t direction_;
    size_t position_;
    bool ok_ = true;
};
