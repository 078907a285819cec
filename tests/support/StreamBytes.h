// The bytes a stream writes: runs a fill on a fresh handle stream of the
// given byte orders and answers what it wrote. Header-only; needs the
// toolbox's streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VHandleStream.h"

template <typename Fill>
std::vector<uint8_t> WrittenBytes(int32_t streamOrder, int32_t hostOrder, Fill fill) {
    Handle h = 0;
    {
        VHandleStream s(&h);
        s.SetByteOrder(streamOrder, hostOrder);
        EXPECT_EQ(s.OpenWriting(), 0);
        fill(s);
        EXPECT_EQ(s.CloseWriting(true), 0);
    }
    const uint8_t* p = mac::HandleData(h);
    std::vector<uint8_t> out(p, p + mac::GetHandleSize(h));
    mac::DisposeHandle(h);
    return out;
}
