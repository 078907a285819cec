// The icon-select area (%TM_IconSelect): the palette beside an audiogram
// whose buttons choose the kind of value the next entry makes. Its record
// keeps the choices and the buttons' rectangles from the layout text; a
// click on a group or toggle button changes the choice. The palette is not
// drawn in this build and its pop-up menus are not shown, so their choices
// keep their first items. The area also answers which type a received
// sound-field or comfort-level value is entered as under those choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AreaRegistry.h"

namespace tonemap {

inline constexpr int16_t kIconSelectButtons = 21;

struct IconSelectData {
    uint32_t signature;
    PA_Rect areaRect;
    int16_t layoutRect[4][kIconSelectButtons];  // left, top, right, bottom
    int16_t hitRect[4][kIconSelectButtons];
    int16_t selectedGroup;  // 0..13, -1 none
    int16_t selectedType;
    int16_t noResponseToggle;
    int16_t commentToggle;
    int16_t commentType;
    int16_t boneTransducer;
    int16_t aidedChoice;
    int16_t unaidedChoice;
    int16_t layoutPending;
};
static_assert(offsetof(IconSelectData, signature) == 0);
static_assert(std::is_trivially_copyable_v<IconSelectData>);

// A live icon-select record, locked for the span of one use.
class IconSelectLock {
public:
    explicit IconSelectLock(int32_t area);
    ~IconSelectLock();
    IconSelectLock(const IconSelectLock&) = delete;
    IconSelectLock& operator=(const IconSelectLock&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    IconSelectData* operator->() const { return data_; }

private:
    PA_Handle record_ = 0;
    IconSelectData* data_ = nullptr;
};

// The click at (x, y) in window coordinates: 1 when it changed a choice.
int16_t InterpretIconSelection(IconSelectData& area, int16_t x, int16_t y, bool locked);
// The type a received value of type t is entered as under the area's
// choices (t itself without a live area).
int16_t IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(int32_t area, int16_t type, int16_t comfort, int16_t tinnitus);
// The bone transducer chosen, as the value package's bone value (0 when
// there is no live area).
int16_t IconSelect_BoneValue(int32_t area);
// The type a value of a type with a special-frequency twin is entered as
// on the area's graph: the standard type when its display group is shown,
// else the twin when the twin's is; other types unchanged, and 0 (error
// 311 reported) for a type above 38.
struct AudioAreaData;
int16_t Check_ManualEntryIconSelectionFieldType(const AudioAreaData& area, int16_t type);
// Every live icon-select record freed and out of the registry.
void ReleaseLiveIconSelectAreas();

void Entry_HandleIconSelectEvent(PA_PluginParameters params);

}  // namespace tonemap
