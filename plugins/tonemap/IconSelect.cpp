// The icon-select area (see IconSelect.h).
#include "plugins/tonemap/IconSelect.h"

#include <cstring>
#include <new>

#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/Averages.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"

namespace tonemap {

namespace icon_select {

// Turns clicks on a palette of 21 buttons into a chosen value type, and answers which type an
// incoming value takes under that choice. The event entry builds a record at Init, fixes its hit
// rectangles at the first Update, passes clicks to InterpretIconSelection and frees the record at
// Deinit. The record lives in a PA handle found through the area registry; clicks, updates and
// queries about the choice reach it through IconSelectLock, which yields data only when the
// signature matches. Clicks that arrive before the first Update change nothing.
constexpr int16_t kLayoutText = 20040, kLayoutNumbers = 39;
constexpr int16_t kReportCode = 19;
constexpr int16_t kBetweenBones = 14, kNoResponseButton = 15, kCommentButton = 16, kFirstPopup = 17;
constexpr int16_t kLeft = 0, kTop = 1, kRight = 2, kBottom = 3;

PA_Handle Record(int32_t id) { return AreaRecord(id, eIconSelectArea); }

// The signature is written last, so a record whose layout text could not be read keeps signature
// 0. CreateArea tests for that to decide whether the record is kept.
void InitIconSelectInternalData(IconSelectData& a) {
    std::memset(&a, 0, sizeof a);
    a.selectedGroup = -1;
    a.commentType = a.boneTransducer = a.aidedChoice = a.unaidedChoice = 1;
    a.layoutPending = 1;
    int16_t n[kLayoutNumbers] = {};
    int32_t count = kLayoutNumbers;
    if (GetInitValues_WithTextResID_1(kLayoutText, &count, n, int32_t(sizeof n)) != 1 || count < kLayoutNumbers) {
        EntryError_TM_1(kReportCode, 0);
        return;
    }
    const int16_t x = n[10], y = n[11], w = n[12], h = n[13], gap = n[14];
    auto put = [&](int16_t b, int16_t left, int16_t top, int16_t right, int16_t bottom) {
        a.layoutRect[kLeft][b] = left;
        a.layoutRect[kTop][b] = top;
        a.layoutRect[kRight][b] = right;
        a.layoutRect[kBottom][b] = bottom;
    };
    // Buttons 0 to 13 form two columns of seven, filled downwards: button 9 has b / 7 = 1 and b %
    // 7 = 2, so it stands in the second column, third row, level with button 2.
    for (int16_t b = 0; b < 14; ++b) {
        const int16_t left = int16_t(x + (b / 7) * (w + gap)), top = int16_t(y + (b % 7) * (h + gap));
        put(b, left, top, int16_t(left + w), int16_t(top + h));
    }
    // Fills the gap between buttons 2 and 9, widened by one at each side because the hit test
    // excludes the edges. If button 2 ends at 40 and button 9 starts at 46, this one spans 39 to
    // 47 and takes x from 40 to 46, with no overlap and no dead column.
    put(kBetweenBones, int16_t(a.layoutRect[kRight][2] - 1), a.layoutRect[kTop][2], int16_t(a.layoutRect[kLeft][9] + 1),
        a.layoutRect[kBottom][9]);
    for (int16_t b = 15; b < kIconSelectButtons; ++b) {
        // Each remaining button has four numbers: left, top, width, height. Button 20 starts at 15
        // + 4 * 5 = 35 and ends at index 38, the last of the 39 numbers, so another button needs a
        // larger kLayoutNumbers too.
        const int16_t* r = n + 15 + 4 * (b - 15);
        put(b, r[0], r[1], int16_t(r[0] + r[2]), int16_t(r[1] + r[3]));
    }
    a.signature = eIconSelectArea;
}

// The hit rectangles, once, at the first update: the layout placed at the
// area's corner (no picture gives a scale in this build).
void FinishIconSelectInitialization(IconSelectData& a) {
    for (int16_t b = 0; b < kIconSelectButtons; ++b) {
        a.hitRect[kLeft][b] = int16_t(a.layoutRect[kLeft][b] + a.areaRect.left);
        a.hitRect[kRight][b] = int16_t(a.layoutRect[kRight][b] + a.areaRect.left);
        a.hitRect[kTop][b] = int16_t(a.layoutRect[kTop][b] + a.areaRect.top);
        a.hitRect[kBottom][b] = int16_t(a.layoutRect[kBottom][b] + a.areaRect.top);
    }
    a.layoutPending = 0;
}

// Groups 4 and 11 take their type from a menu choice. Groups 7 to 10, 12 and 13 are shifted by 13,
// so 7 gives 20 and 13 gives 26. With no group selected (-1) the result is 0.
int16_t TypeOfGroup(const IconSelectData& a) {
    switch (a.selectedGroup) {
        case 4: return GetSfUnaided_TinnitusMenuSelection_AssociatedFieldType(a.unaidedChoice);
        case 11: return GetSfAidedMenuSelection_AssociatedFieldType(a.aidedChoice);
        case 0: case 1: case 2: case 3: case 5: case 6: return a.selectedGroup;
        case 7: case 8: case 9: case 10: case 12: case 13: return int16_t(a.selectedGroup + 13);
        default: return 0;
    }
}

void CreateArea(PA_PluginParameters params) {
    const PA_Handle record = PA_NewHandle(int32_t(sizeof(IconSelectData)));
    int32_t id = 0;
    if (record != 0) {
        char* at = PA_LockHandle(record);
        if (at != nullptr) InitIconSelectInternalData(*new (at) IconSelectData);
        const bool made = at != nullptr && reinterpret_cast<IconSelectData*>(at)->signature == eIconSelectArea;
        PA_UnlockHandle(record);
        if (made) id = RegisterArea(eIconSelectArea, record);
        // An id of 0 covers both a record that failed to initialise and a refused registration.
        // Either way the handle is still owned here and must be freed, and the area is left with
        // reference 0.
        if (id == 0) PA_DisposeHandle(record);
    }
    PA_SetAreaReference(params, id);
}

void DestroyArea(int32_t id) {
    const PA_Handle record = Record(id);
    if (record == 0) return;
    // Unregistered before it is freed, so the registry never holds a disposed handle.
    UnregisterArea(id);
    PA_DisposeHandle(record);
}

}  // namespace icon_select

IconSelectLock::IconSelectLock(int32_t area) {
    const PA_Handle record = icon_select::Record(area);
    if (record == 0 || PA_GetHandleSize(record) < int32_t(sizeof(IconSelectData))) return;
    char* at = PA_LockHandle(record);
    // Kept as soon as the handle is locked, before the checks below, so the destructor also
    // unlocks a record that is then rejected and leaves data_ null.
    record_ = record;
    if (at == nullptr || reinterpret_cast<uintptr_t>(at) % alignof(IconSelectData) != 0) return;
    auto* data = reinterpret_cast<IconSelectData*>(at);
    if (data->signature == eIconSelectArea) data_ = data;
}

IconSelectLock::~IconSelectLock() {
    if (record_ != 0) PA_UnlockHandle(record_);
}

int16_t InterpretIconSelection(IconSelectData& a, int16_t x, int16_t y, bool locked) {
    using namespace icon_select;
    if (a.layoutPending != 0) return 0;
    int16_t button = -1;
    // With a locked audiogram record the search starts at the pop-ups, which return 0 below, so no
    // choice can change. The first matching button wins.
    for (int16_t b = locked ? kFirstPopup : 0; b < kIconSelectButtons && button < 0; ++b)
        if (a.hitRect[kLeft][b] < x && x < a.hitRect[kRight][b] && a.hitRect[kTop][b] < y && y < a.hitRect[kBottom][b])
            button = b;
    if (button < 0) return 0;
    if (button == kNoResponseButton) {
        a.noResponseToggle = int16_t(1 - a.noResponseToggle);
    } else if (button == kCommentButton) {
        a.commentToggle = int16_t(1 - a.commentToggle);
    } else if (button >= kFirstPopup) {
        return 0;  // the pop-up menus are not shown in this build
    } else if (button == kBetweenBones) {
        // The button between the bone columns counts only with a transducer choice other than 1,
        // and then selects group 2.
        if (a.boneTransducer == 1) return 0;
        a.selectedGroup = 2;
    } else {
        a.selectedGroup = button;
    }
    // Recomputed after toggles as well, so the stored type always follows the current group.
    a.selectedType = TypeOfGroup(a);
    // Groups 5, 6, 12 and 13 do not keep the no-response toggle. This runs after the toggle is
    // flipped, so switching it on while group 5 is selected leaves it at 0.
    if (a.noResponseToggle == 1 &&
        (a.selectedGroup == 5 || a.selectedGroup == 6 || a.selectedGroup == 12 || a.selectedGroup == 13))
        a.noResponseToggle = 0;
    return 1;
}

int16_t IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(int32_t area, int16_t t, int16_t comfort, int16_t tinnitus) {
    IconSelectLock a(area);
    if (!a || !(IsASndFld_PureToneType_1(t, eEitherMasking) || IsAMCorUC_PureToneType(t, eEitherMasking))) return t;
    const int16_t u = GetSfUnaided_TinnitusMenuSelection_AssociatedFieldType(a->unaidedChoice);
    // Special-frequency types are answered first because they need the twin of the unaided choice:
    // 16 becomes 18, 36 becomes 37 and 4 becomes 17. Under another group, or another choice, t is
    // returned unchanged.
    if (IsASpecFreq_PureToneType(t, eEitherMasking)) {
        if (a->selectedGroup != 4) return t;
        return u == 16 ? int16_t(18) : u == 36 ? int16_t(37) : u == 4 ? int16_t(17) : t;
    }
    switch (a->selectedGroup) {
        case 4:
            if (tinnitus != 0 && u == kRightTinnitusType) return 16;
            if (tinnitus != 0 && u == kLeftTinnitusType) return 36;
            return u;
        case 11: return GetSfAidedMenuSelection_AssociatedFieldType(a->aidedChoice);
        // The comfort groups replace t only when the caller passes a nonzero comfort flag. Groups
        // 12 and 13 give 25 and 26, the same shift by 13 as in TypeOfGroup.
        case 5: return comfort != 0 ? int16_t(5) : t;
        case 6: return comfort != 0 ? int16_t(6) : t;
        case 12: return comfort != 0 ? int16_t(25) : t;
        case 13: return comfort != 0 ? int16_t(26) : t;
        default: return t;
    }
}

int16_t IconSelect_BoneValue(int32_t area) {
    IconSelectLock a(area);
    // The choice counts from 1 and the bone value from 0, so the initial choice 1 gives 0, the
    // same answer as with no live area.
    return a ? int16_t(a->boneTransducer - 1) : int16_t(0);
}

int16_t Check_ManualEntryIconSelectionFieldType(const AudioAreaData& area, int16_t type) {
    constexpr int16_t kTwins[][2] = {{0, 14}, {1, 15}, {20, 34}, {21, 35}, {4, 17}, {16, 18}, {36, 37}};
    constexpr int16_t kBadType = 311;
    if (type < 0 || type > 38) {
        EntryError_TM_1(kBadType, 0);
        return 0;
    }
    // One bit per group, highest bit first: group 20 is in byte 2 under mask 0x80 >> 4, which is
    // 0x08.
    auto shown = [&](int16_t group) { return (area.groupsEnabled[group / 8] & (0x80 >> (group % 8))) != 0; };
    for (const auto& [standard, twin] : kTwins) {
        if (type != standard && type != twin) continue;
        if (shown(standard)) return standard;
        // With neither group shown the standard type is the fallback, so type 14 gives 0 in that
        // case.
        return shown(twin) ? twin : standard;
    }
    return type;
}

void ReleaseLiveIconSelectAreas() {
    for (const int32_t id : LiveAreasOfKind(eIconSelectArea)) icon_select::DestroyArea(id);
}

void Entry_HandleIconSelectEvent(PA_PluginParameters params) {
    using namespace icon_select;
    switch (PA_GetAreaEvent(params)) {
        case eAE_Idle: break;
        case eAE_MouseDown: {
            int16_t x = 0, y = 0;
            PA_GetClick(params, &x, &y);
            IconSelectLock a(PA_GetAreaReference(params));
            if (!a) break;
            // The lock state of the current audiogram record is read at each click. If it cannot
            // be read, the click is dropped rather than treated as unlocked.
            const char locked = PA_Locked(AudiogramTable());
            if (PA_GetLastError() != 0) break;
            InterpretIconSelection(*a.operator->(), x, y, locked != 0);
            break;
        }
        case eAE_Update: {
            IconSelectLock a(PA_GetAreaReference(params));
            if (!a) break;
            a->areaRect = PA_GetAreaRect(params);
            if (a->layoutPending != 0) FinishIconSelectInitialization(*a.operator->());
            break;
        }
        case eAE_Init: CreateArea(params); break;
        case eAE_Deinit: DestroyArea(PA_GetAreaReference(params)); break;
        case eAE_Cursor: break;
        case eAE_DesignUpdate: HandleDesignEvent(params, "IconSelect", kLayoutText); break;
        default: PA_DontTakeEvent(params); break;
    }
}

}  // namespace tonemap
