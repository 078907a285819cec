// The painter that draws nowhere and serves for measuring text and layout.
// Until the painters and their fonts arrive it measures with the metrics
// of the system font at its standard size: a fixed advance per character
// and a fixed line height.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VString;

class VComputingPainter : public VObject {
public:
    static constexpr int32_t kCharWidth = 7;
    static constexpr int32_t kLineHeight = 16;

    VComputingPainter() = default;
    ~VComputingPainter() override = default;
    VComputingPainter(const VComputingPainter&) = delete;
    VComputingPainter& operator=(const VComputingPainter&) = delete;

    int32_t GetTextWidth(const VString& text) const;
    int32_t GetLineHeight() const { return kLineHeight; }
};
