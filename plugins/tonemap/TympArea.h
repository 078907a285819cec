// The tympanogram area (%TM_TympArea): its record, its group of related
// areas with the one accumulator that serial capture feeds, the display
// record type that picks what it shows, the display preference bits, the
// accumulation buffer of raw device records and the record-type info (the
// processed record sets of the current "Tympanogram" record), and the
// graph's layout and the picture drawn from it (TympGraph).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AreaRegistry.h"

namespace tonemap {

inline constexpr int16_t kMaxRelatedTympAreas = 4;
inline constexpr int16_t kMaxRecordSets = 8;
inline constexpr size_t kDisplayRecordTypeLength = 160;
inline constexpr uint8_t kNoAccumRecordType = 255, kNoAccumMark = 255;

// An axis of a graph: its picture (none when pictID <= 0), its size and
// place from the graph's origin, and the values its plotted length spans.
struct TympAxisSlot {
    int16_t pictID;
    int16_t width;
    int16_t height;
    int16_t left;
    int16_t top;
    int16_t plotLength;
    double minValue;
    double maxValue;
};

struct TympGraphLayout {
    uint16_t probeTone;
    uint8_t noYOffset;
    TympAxisSlot xAxis;
    TympAxisSlot yAxis;
    double xOffset[2];
    double yOffset[2];
    double altYOffset[2];
};

struct TympAreaData {
    uint32_t signature;
    int32_t relatedAreas[kMaxRelatedTympAreas];  // registry ids, itself included
    int8_t relatedCount;
    uint8_t isAccumulator;
    PA_Rect areaRect;
    int16_t cursorID;
    uint8_t entryEnabled;
    PA_Handle graphPicture;  // the finished graph, 0 for none
    uint32_t displayPrefs;
    // Pairs (first, last) of line indices to draw: graph 0 set 0, graph 0
    // set 1, graph 1 set 0, graph 1 set 1; (0, -1) draws nothing.
    int8_t lineRange[8];
    int16_t backgroundPictID;
    int16_t graphOrigin[2][2];  // h, v of graph 0 and graph 1
    TympGraphLayout graphs[2];
    uint8_t colourMode;
    char displayRecordType[kDisplayRecordTypeLength + 1];
    // Raw device records of the series being received; full-width counts,
    // every resize checked.
    size_t accumCapacity;
    PA_Handle accumBuffer;
    size_t accumLength;
    uint8_t accumRecordType;
    uint8_t accumLastMark;
    // The record-type info. `setInfoLoaded` tells an empty store from one
    // not read yet; `setInfoDamaged` keeps a stored form that could not be
    // read from being overwritten by a store that lost its sets.
    uint8_t setInfoLoaded;
    uint8_t setInfoDamaged;
    int32_t setNamesLength;
    PA_Handle setNames;
    int32_t setOffsets[kMaxRecordSets];
    int32_t setDataLength;
    PA_Handle setData;
    uint16_t firstUpdatePending;
};
static_assert(offsetof(TympAreaData, signature) == 0);
static_assert(std::is_trivially_copyable_v<TympAreaData>);

// A live tympanogram area record, locked for the span of one use; false
// for an id that names none.
class TympAreaLock {
public:
    explicit TympAreaLock(int32_t area);
    ~TympAreaLock();
    TympAreaLock(const TympAreaLock&) = delete;
    TympAreaLock& operator=(const TympAreaLock&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    TympAreaData* operator->() const { return data_; }
    TympAreaData& operator*() const { return *data_; }

private:
    PA_Handle record_ = 0;
    TympAreaData* data_ = nullptr;
};

// A new record: no group but itself, nothing loaded, the default graph's
// layout, and (when draw is set) its empty graph drawn.
void InitTympInternalData(TympAreaData& area, int32_t self, bool draw = true);
// What the record owns freed; the record itself is the caller's.
void DeinitTympInternalData(TympAreaData& area);
// The accumulator of an area's group (the area itself when it is one), 0
// for none.
int32_t RelatedTympArea_WithAccumulator(int32_t area);
void RelatedTympAreas_SetAccumulatorTympArea(int32_t area);
void SetTympDisplayRecordType(TympAreaData& area, const char* name, size_t length);
// Every live tympanogram record freed and out of the registry.
void ReleaseLiveTympAreas();

void Entry_HandleTympEvent(PA_PluginParameters params);
void Entry_TympAreaCommand(PA_PluginParameters params, int16_t command);

}  // namespace tonemap
