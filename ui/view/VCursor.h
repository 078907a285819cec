// The program's one cursor (gCursor): the id of the cursor shown and the
// record it was loaded from, set through the toolbox layer (which shows it
// on the window system's screen, or keeps it headless), and whether the
// cursor is hidden.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/toolbox/WindowSystem.h"
#include "toolbox/objects/VObject.h"

class VCursor : public VObject {
public:
    // 0 the standard arrow, -1 leaves the shown cursor as it is, 1..4 the
    // toolbox's own cursors (4 the watch), others 'CURS' resources.
    static constexpr int32_t kArrow = 0;
    static constexpr int32_t kUnchanged = -1;
    static constexpr int32_t kWatch = 4;
    // The id a new cursor stands for (the watch).
    static constexpr int32_t kInitialId = -2;

    // Shows the watch.
    VCursor();
    ~VCursor() override = default;
    VCursor(const VCursor&) = delete;
    VCursor& operator=(const VCursor&) = delete;

    // Nothing when unchanged; -1 is stored without showing anything.
    void SetCursorId(int32_t id);
    int32_t GetCursorId() const { return fId; }
    void Set(int32_t id) { SetCursorId(id); }
    int32_t Get() const { return fId; }
    // Releases what was loaded and shows the stored id's cursor (the arrow
    // when it cannot be had).
    void ApplyCursor();
    bool HasLoadedCursor() const { return fRecord.has_value(); }

    // Hiding nests: as many Show as Hide make it visible again.
    void Hide() { ++fHidden; }
    void Show() {
        if (fHidden > 0) --fHidden;
    }
    bool IsVisible() const { return fHidden == 0; }

private:
    int32_t fId = kInitialId;
    std::optional<std::array<uint8_t, mac::kCursorRecordSize>> fRecord;
    int32_t fHidden = 0;
};

// The built-in 'CURS' record of an id (resources/ui/cursors.txt); false
// when there is none.
bool BuiltInCursorRecord(int32_t id, std::array<uint8_t, mac::kCursorRecordSize>* out);
