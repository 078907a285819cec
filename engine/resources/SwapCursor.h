// A bounded cursor over data being converted in place between the stored and
// the machine byte order, on the toolbox layer's byte cursor. Each step
// checks that the data still holds its field; when it does not, the cursor
// sets gSwapFailed and refuses every later step, so a converter stops where
// its data ends. Counts and lengths come back in machine order whatever the
// direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/resources/ResourceByteOrder.h"
#include "platform/toolbox/ByteCursor.h"
#include "platform/toolbox/ByteOrder.h"

class SwapCursor {
public:
    SwapCursor(std::span<uint8_t> data, int32_t direction, size_t position = 0)
        : cursor_(data, position), direction_(direction) {}

    bool Ok() const { return cursor_.Ok(); }
    size_t Position() const { return cursor_.Position(); }
    size_t Remaining() const { return cursor_.Remaining(); }
    std::span<uint8_t> Rest() const { return cursor_.Rest(); }
    uint8_t* Here() const { return cursor_.Data().data() + cursor_.Position(); }
    int32_t Direction() const { return direction_; }

    // True when n more bytes are there; otherwise marks the failure.
    bool Need(size_t n) { return cursor_.Need(n) || Fail(); }
    bool Fail() {
        cursor_.Fail();
        gSwapFailed = 1;
        return false;
    }
    bool Skip(size_t n) { return cursor_.Skip(n) || Fail(); }
    // Skips n bytes rounded up to an even count.
    bool SkipEven(size_t n) { return Skip(n + (n & 1)); }

    // Converts one 16-bit value; *value gets it in machine order.
    bool Swap16(int32_t* value = nullptr) {
        if (!Need(2)) return false;
        uint8_t* p = Here();
        if (direction_ != kToMachineOrder && value) *value = int16_t(mac::LoadLE16(p));
        mac::StoreLE16(p, mac::SwapU16(mac::LoadLE16(p)));
        if (direction_ == kToMachineOrder && value) *value = int16_t(mac::LoadLE16(p));
        return cursor_.Skip(2);
    }
    bool Swap32(int32_t* value = nullptr) {
        if (!Need(4)) return false;
        uint8_t* p = Here();
        if (direction_ != kToMachineOrder && value) *value = int32_t(mac::LoadLE32(p));
        mac::StoreLE32(p, mac::SwapU32(mac::LoadLE32(p)));
        if (direction_ == kToMachineOrder && value) *value = int32_t(mac::LoadLE32(p));
        return cursor_.Skip(4);
    }
    bool Swap16s(size_t count) {
        if (!Ok() || count > Remaining() / 2) return Fail();
        mac::SwapU16Array(Here(), int32_t(count));
        return cursor_.Skip(2 * count);
    }
    bool Swap32s(size_t count) {
        if (!Ok() || count > Remaining() / 4) return Fail();
        mac::SwapU32Array(Here(), int32_t(count));
        return cursor_.Skip(4 * count);
    }
    // Passes a padded Pascal string: its length byte, the characters and a
    // pad byte to an even size.
    bool SkipPaddedString() {
        if (!Need(1)) return false;
        return Skip((size_t(*Here()) + 2) & ~size_t(1));
    }
    // Moves to an absolute position within the data.
    bool MoveTo(size_t position) { return cursor_.MoveTo(position) || Fail(); }

private:
    mac::ByteCursor cursor_;
    int32_t direction_;
};
