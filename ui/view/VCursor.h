// The mouse cursor of the program: which cursor shows and whether it is
// hidden. A headless program has nothing to draw it on, so the cursor is
// only this state, kept for those who ask.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VCursor : public VObject {
public:
    // Cursor ids of the toolbox layer: 0 the arrow, 4 the watch.
    static constexpr int16_t kArrow = 0;
    static constexpr int16_t kWatch = 4;

    VCursor() = default;
    ~VCursor() override = default;
    VCursor(const VCursor&) = delete;
    VCursor& operator=(const VCursor&) = delete;

    void Set(int16_t id) { fId = id; }
    int16_t Get() const { return fId; }
    // Hiding nests: as many Show as Hide make it visible again.
    void Hide() { ++fHidden; }
    void Show() {
        if (fHidden > 0) --fHidden;
    }
    bool IsVisible() const { return fHidden == 0; }

private:
    int16_t fId = kArrow;
    int32_t fHidden = 0;
};
