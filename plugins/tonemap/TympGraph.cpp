// The tympanogram area's graph (see TympGraph.h).
#include "plugins/tonemap/TympGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/TextParameters.h"
#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace tymp_graph {

// Turns stored record sets into the picture an area shows. A draw copies the sets named by the
// display record type out of the group's accumulator, lets a device routine picked by the type's
// prefix choose axes, offsets and line ranges, and records background, axes, normal-range box and
// curves into a new picture kept in graphPicture. Update events and the picture command use that
// finished picture. Device routines must load the axis layout before they write offsets, because
// loading resets them. Pictures made for the language go through a temporary record instead of a
// registered area.
constexpr int32_t kGraphValues = 7, kAxisValues = 9;
constexpr int16_t kDraw = 75, kPicture = 77, kPictureOfRecord = 78;
constexpr int32_t kBlack = ptoolbox::kBlackColor, kRed = ptoolbox::kRedColor, kBlue = ptoolbox::kBlueColor;
constexpr int16_t kNoneProbe = 678, kHighProbe = 1000;

// The normal-range box: pressure (daPa) and compliance (thousandths of a
// ml); entries 0 to 4 for most probe tones, 5 to 11 for 1000 Hz.
constexpr int16_t kNormalTympBoxPressure[12] = {-150, 100, 100, -150, -150, -400, 0, 200, 200, 0, -400, -400};
// Entry i pairs with pressure entry i to make one corner. Both outlines end on their starting
// corner, (-150, 200) and (-400, 250), so the drawn line closes.
constexpr int16_t kNormalTympBoxCompliance_x1000[12] = {200, 200, 1400, 1400, 200, 250, 1150, 750, 2250, 4750, 1400, 250};

// Each graph takes four entries and each set two of them: graph 1, set 0 starts at 2 * (2 * 1 + 0)
// = 4, with its last line at 5.
int8_t& First(TympAreaData& a, int graph, int set) { return a.lineRange[2 * (2 * graph + set)]; }
int8_t& Last(TympAreaData& a, int graph, int set) { return a.lineRange[2 * (2 * graph + set) + 1]; }
int8_t First(const TympAreaData& a, int graph, int set) { return a.lineRange[2 * (2 * graph + set)]; }
int8_t Last(const TympAreaData& a, int graph, int set) { return a.lineRange[2 * (2 * graph + set) + 1]; }

// A double as an integer the way a cast truncates it, kept in range.
int32_t Truncated(double v) {
    // Casting NaN or an out-of-range double to an integer is undefined, so NaN and infinities
    // become 0 and large values stop at the int32 limits; -3.7 gives -3.
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
// To the nearest integer, halves away from zero.
int64_t Rounded(double v) {
    if (!std::isfinite(v)) return 0;
    return std::llround(std::clamp(v, -1e15, 1e15));
}

bool PrefBit0(uint32_t prefs) {
    uint8_t first = 0;
    std::memcpy(&first, &prefs, 1);
    return (first & 0x80) != 0;
}

PA_Handle Picture(int16_t id) { return id > 0 ? ptoolbox::GetPicture(id) : 0; }

void PutInt16(std::string& out, int16_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The resource must yield exactly nine numbers: picture id, width, height, left, top and plot
// length, then a divisor and the two axis bounds it applies to. With a divisor of 10, bounds of
// -20 and 35 become -2.0 and 3.5.
void LoadAxis(TympAxisSlot& slot, int16_t id) {
    int32_t values[kAxisValues] = {};
    int32_t count = kAxisValues;
    const bool whole = id > 0 && GetInitValues_WithTextResID_2(id, &count, values, int32_t(sizeof values)) != 0 &&
                       count == kAxisValues;
    if (!whole) {
        // The picture id of -1 marks the axis as missing; the axis drawing and the line plotting
        // both skip such a slot.
        slot = TympAxisSlot{-1, -1, -1, -1, -1, -1, -1.0 / -1.0, -1.0 / -1.0};
        return;
    }
    const double d = values[6];
    slot = TympAxisSlot{int16_t(values[0]), int16_t(values[1]), int16_t(values[2]), int16_t(values[3]),
                        int16_t(values[4]),  int16_t(values[5]), values[7] / d,       values[8] / d};
}

// The record's accumulator's sets named, copied out: none for a name not
// stored.
std::unique_ptr<std::string> SetNamed(const TympAreaData& acc, const std::string& name) {
    // The set is copied out so that it outlives the accumulator's lock. The drawing code passes
    // over a null result.
    auto set = std::make_unique<std::string>();
    if (name.empty() || !ExtractProcessedTympRecordSet(acc, name, set.get())) return nullptr;
    return set;
}

std::string EarPart(const std::string& name) { return Extract_ProcessedRecordName_Subpart(name, 3); }
std::string WithEar(const std::string& name, char ear) {
    return name.substr(0, name.size() - EarPart(name).size()) + ear;
}

// Owns the copied sets for one drawing. The pair flag picks the two-curve colours and stays true
// when one of the two sets is not stored.
struct Blocks {
    std::unique_ptr<std::string> first, second;
    bool pair = false;
};

// What a display record type shows, from the accumulator's sets.
Blocks BlocksOf(const TympAreaData& acc, const std::string& type) {
    Blocks b;
    const size_t join = type.find('%');
    // A "%" at the very start does not count as a join. Otherwise the name before it becomes set 0
    // and the name after it set 1.
    if (join != std::string::npos && join > 0) {
        b.first = SetNamed(acc, type.substr(0, join));
        b.second = SetNamed(acc, type.substr(join + 1));
        b.pair = true;
    } else if (EarPart(type) == "B") {
        b.first = SetNamed(acc, WithEar(type, 'R'));
        b.second = SetNamed(acc, WithEar(type, 'L'));
        b.pair = true;
    } else {
        b.first = SetNamed(acc, type);
    }
    return b;
}

// The sets a display shows, from the accumulator found for it (the area's
// own record's sets loaded for the drawing only when it has none).
Blocks BlocksForArea(int32_t id, const std::string& type) {
    const int32_t accumulator = RelatedTympArea_WithAccumulator(id);
    TympAreaLock acc(accumulator != 0 ? accumulator : id);
    if (!acc) return {};
    const bool borrowed = accumulator == 0;
    LoadRecordTypeInfoIfNeeded(*acc);
    Blocks b = BlocksOf(*acc, type);
    // A borrowed store is dropped once the sets are copied, so a record that is no accumulator
    // does not keep one.
    if (borrowed) Clear_CompleteRecordTypeInfo_TympArea(*acc);
    return b;
}

// Each row gives the colour of a lone curve, then those of the first and second curve of a pair.
// Mode 3 draws a lone curve red and a pair blue and red; modes above 6 fall back to row 0.
void Colours(uint8_t mode, bool pair, int32_t* c0, int32_t* c1) {
    struct Row {
        int32_t single, pair0, pair1;
    };
    static constexpr Row kRows[7] = {{kBlack, kRed, kBlue}, {kBlack, kBlue, kRed}, {kRed, kRed, kBlue},
                                     {kRed, kBlue, kRed},   {kBlue, kRed, kBlue},  {kBlue, kBlue, kRed},
                                     {kBlack, kBlack, kBlack}};
    const Row& row = kRows[mode <= 6 ? mode : 0];
    *c0 = pair ? row.pair0 : row.single;
    *c1 = row.pair1;
}

}  // namespace tymp_graph

using namespace tymp_graph;

// Callers set the probe tone and offsets afterwards, because this clears them. If the graph
// resource does not give exactly seven numbers, the previous background and origins stay, while
// the four axes are still replaced.
void SetTympanogram_BasicGraphAssocIDs_2(TympAreaData& a, int16_t graph, int16_t x0, int16_t y0, int16_t x1,
                                         int16_t y1) {
    int32_t values[kGraphValues] = {};
    int32_t count = kGraphValues;
    if (GetInitValues_WithTextResID_2(graph, &count, values, int32_t(sizeof values)) != 0 && count == kGraphValues) {
        a.backgroundPictID = int16_t(values[0]);
        a.graphOrigin[0][0] = int16_t(values[3]);
        a.graphOrigin[0][1] = int16_t(values[4]);
        a.graphOrigin[1][0] = int16_t(values[5]);
        a.graphOrigin[1][1] = int16_t(values[6]);
    }
    LoadAxis(a.graphs[0].xAxis, x0);
    LoadAxis(a.graphs[0].yAxis, y0);
    LoadAxis(a.graphs[1].xAxis, x1);
    LoadAxis(a.graphs[1].yAxis, y1);
    for (TympGraphLayout& g : a.graphs) {
        g.probeTone = 0;
        g.noYOffset = 0;
        for (int s = 0; s < 2; ++s) g.xOffset[s] = g.yOffset[s] = g.altYOffset[s] = 0.0;
    }
}

void SetTympanogram_BasicGraphAssocIDs_1(TympAreaData& a, int16_t graph, int16_t x0, int16_t y0) {
    SetTympanogram_BasicGraphAssocIDs_2(a, graph, x0, y0, -1, -1);
}

PA_Handle CreateBasicTympGraphPic(const TympAreaData& a) {
    const PA_Handle background = Picture(a.backgroundPictID);
    PA_Rect frame{};
    if (background == 0) return 0;
    // ReduceRect is given frame by address, and the comma operator runs it before frame is passed
    // to OpenPicture.
    if (!ptoolbox::PictureFrame(background, &frame) || !ptoolbox::OpenPicture((ReduceRect(&frame), frame))) {
        PA_DisposeHandle(background);
        return 0;
    }
    ptoolbox::DrawPicture(background, frame);
    PA_DisposeHandle(background);
    for (int g = 0; g < 2; ++g) {
        for (const TympAxisSlot* slot : {&a.graphs[g].xAxis, &a.graphs[g].yAxis}) {
            if (slot->pictID <= 0) continue;
            const PA_Handle axis = Picture(slot->pictID);
            if (axis == 0) continue;
            const int16_t left = int16_t(a.graphOrigin[g][0] + slot->left), top = int16_t(a.graphOrigin[g][1] + slot->top);
            ptoolbox::DrawPicture(axis, PA_Rect{top, left, int16_t(top + slot->height), int16_t(left + slot->width)});
            PA_DisposeHandle(axis);
        }
    }
    return ptoolbox::ClosePicture();
}

// Plots one set's lines on each graph that has both axes. The block holds 16-bit point counts
// between the LineInfo tags, one per line, and the points of those lines back to back between the
// Graph_XY tags, each a 16-bit x and y. A block with missing or misplaced tags draws nothing.
void DrawTympLines(const TympAreaData& a, int set, const std::string& block, int32_t colour, int32_t xOffset,
                   int32_t yOffset) {
    if (block.empty() || set < 0 || set > 1) return;
    constexpr std::string_view kLineInfo = "<LineInfo>", kLineInfoEnd = "</LineInfo>", kPoints = "<Graph_XY>",
                               kPointsEnd = "</Graph_XY>";
    const size_t info = block.find(kLineInfo);
    if (info == std::string::npos) return;
    const size_t table = info + kLineInfo.size();
    const size_t tableEnd = block.find(kLineInfoEnd, table);
    if (tableEnd == std::string::npos) return;
    const size_t points = block.find(kPoints, tableEnd + kLineInfoEnd.size());
    if (points == std::string::npos) return;
    const size_t pointsAt = points + kPoints.size();
    // The last closing tag is taken because the points are binary and could contain the same bytes
    // earlier.
    const size_t pointsEnd = block.rfind(kPointsEnd);
    if (pointsEnd == std::string::npos || pointsEnd < pointsAt) return;
    std::vector<int16_t> counts((tableEnd - table) / 2);
    std::memcpy(counts.data(), block.data() + table, counts.size() * 2);
    // A negative count is damage: no line of the block is drawn.
    int64_t total = 0;
    for (const int16_t c : counts) {
        if (c < 0) return;
        total += c;
    }
    // Checked here against four bytes per point, so the reads in the point lambda stay within the
    // block.
    if (int64_t((pointsEnd - pointsAt) / 4) < total) return;
    auto point = [&](int64_t k, int32_t* x, int32_t* y) {
        int16_t xy[2];
        std::memcpy(xy, block.data() + pointsAt + 4 * size_t(k), sizeof xy);
        *x = xy[0];
        *y = xy[1];
    };
    for (int g = 0; g < 2; ++g) {
        const TympGraphLayout& layout = a.graphs[g];
        if (layout.xAxis.pictID <= 0 || layout.yAxis.pictID <= 0) continue;
        // Pixels per axis unit: a plot length of 300 over -400 to 200 gives 0.5, so x = -100
        // without an offset lands (-100 + 400) * 0.5 = 150 to the right of the origin.
        const double xScale = layout.xAxis.plotLength / (layout.xAxis.maxValue - layout.xAxis.minValue);
        const double yScale = layout.yAxis.plotLength / (layout.yAxis.maxValue - layout.yAxis.minValue);
        // Equal bounds divide by zero and give a scale that is not finite; such a graph is
        // skipped.
        if (!std::isfinite(xScale) || !std::isfinite(yScale)) continue;
        const int32_t x0 = a.graphOrigin[g][0], y0 = a.graphOrigin[g][1];
        const int32_t xMin = Truncated(layout.xAxis.minValue), yMin = Truncated(layout.yAxis.minValue);
        const int32_t dx = xOffset != kTympStoredOffset ? xOffset : Truncated(layout.xOffset[set]);
        // The first rule that applies gives the offset: a value from the caller, 0 when the layout
        // switches offsets off, the set's yOffset when it is not 0, and else altYOffset.
        const int32_t dy = yOffset != kTympStoredOffset ? yOffset
                           : layout.noYOffset != 0     ? 0
                           : layout.yOffset[set] != 0.0 ? Truncated(layout.yOffset[set])
                                                        : Truncated(layout.altYOffset[set]);
        const int32_t first = First(a, g, set), last = Last(a, g, set);
        ptoolbox::ForeColor(colour);
        if (colour == kRed) ptoolbox::PenSize(3, 3);
        else ptoolbox::PenSize(1, 1);
        for (int32_t i = first; i <= last; ++i) {
            // The range comes from the device routines and may name a line the block lacks, which
            // is passed over.
            if (i < 0 || size_t(i) >= counts.size()) continue;
            int64_t start = 0;
            for (int32_t k = 0; k < i; ++k) start += counts[size_t(k)];
            for (int32_t j = 0; j < counts[size_t(i)]; ++j) {
                int32_t x = 0, y = 0;
                point(start + j, &x, &y);
                const auto h = int16_t(uint16_t(int64_t(x0) + Rounded((int64_t(x) - dx - xMin) * xScale)));
                // Subtracted because v grows downward, so larger values appear higher.
                const auto v = int16_t(uint16_t(int64_t(y0) - Rounded((int64_t(y) - dy - yMin) * yScale)));
                if (j == 0) ptoolbox::MoveTo(h, v);
                else ptoolbox::LineTo(h, v);
            }
        }
        // Colour and pen go back to black and 1 by 1, so that what is recorded next does not
        // inherit them.
        ptoolbox::ForeColor(kBlack);
        ptoolbox::PenSize(1, 1);
    }
}

// Packs the normal-range outline as a block and sends it through DrawTympLines, which puts it on
// the same scales as the curve. Preference bit 0 turns it on.
void DrawTympBox(const TympAreaData& a, int set, int32_t colour) {
    if (!PrefBit0(a.displayPrefs)) return;
    // Set 1 takes the second graph's probe tone when that graph has a y axis, and otherwise shares
    // the first graph's.
    const uint16_t probe = set == 1 && a.graphs[1].yAxis.pictID >= 1 ? a.graphs[1].probeTone : a.graphs[0].probeTone;
    if (probe == kNoneProbe) return;
    const size_t from = probe == kHighProbe ? 5 : 0, to = probe == kHighProbe ? 12 : 5;
    std::string block = "<LineInfo>";
    PutInt16(block, int16_t(to - from));
    PutInt16(block, 0);
    PutInt16(block, 0);
    block += "</LineInfo><Graph_XY>";
    for (size_t i = from; i < to; ++i) {
        PutInt16(block, kNormalTympBoxPressure[i]);
        PutInt16(block, kNormalTympBoxCompliance_x1000[i]);
    }
    block += "</Graph_XY>";
    // Explicit zero offsets keep the box at its fixed values instead of shifting it with the
    // curve.
    DrawTympLines(a, set, block, colour, 0, 0);
}

PA_Handle CreateTympAreaPICT(const TympAreaData& a, TympBlock block0, int32_t colour0, TympBlock block1,
                             int32_t colour1) {
    const PA_Handle base = CreateBasicTympGraphPic(a);
    PA_Rect frame{};
    if (base == 0) return 0;
    if (!ptoolbox::PictureFrame(base, &frame) || !ptoolbox::OpenPicture((ReduceRect(&frame), frame))) {
        PA_DisposeHandle(base);
        return 0;
    }
    ptoolbox::DrawPicture(base, frame);
    PA_DisposeHandle(base);
    const TympBlock blocks[2] = {block0, block1};
    const int32_t colours[2] = {colour0, colour1};
    for (int set = 0; set < 2; ++set) {
        // An absent or empty set gets neither a box nor lines; with no set at all the result is
        // the bare graph.
        if (blocks[set] == nullptr || blocks[set]->empty()) continue;
        DrawTympBox(a, set, kBlack);
        DrawTympLines(a, set, *blocks[set], colours[set], kTympStoredOffset, kTympStoredOffset);
    }
    return ptoolbox::ClosePicture();
}

// The new picture replaces the old one, which is disposed of here. If it cannot be made,
// graphPicture becomes 0 and updates draw nothing.
void DrawTympArea_Complete_UsingProcessedRecord(TympAreaData& a, TympBlock block0, TympBlock block1, bool pair) {
    int32_t colour0 = kBlack, colour1 = kBlack;
    Colours(a.colourMode, pair, &colour0, &colour1);
    const PA_Handle picture = CreateTympAreaPICT(a, block0, colour0, block1, colour1);
    if (a.graphPicture != 0) PA_DisposeHandle(a.graphPicture);
    a.graphPicture = picture;
    // There is no window to invalidate here: the next update event and the
    // picture commands take the new picture.
}

// Line ranges are emptied first, so lines chosen for the previous type do not linger when a device
// routine leaves a set out. For a type with no known device prefix the old picture stays.
void UpdateTympAreaDrawing(TympAreaData& a, TympBlock block0, TympBlock block1, bool pair) {
    if (a.signature != eTympanogramArea) return;
    for (size_t i = 0; i < 8; i += 2) {
        a.lineRange[i] = 0;
        a.lineRange[i + 1] = -1;
    }
    if (UpdateTympAreaGraphInfo(a, block0, block1)) DrawTympArea_Complete_UsingProcessedRecord(a, block0, block1, pair);
}

// Accepts a prefix match on either name of a joined type. The table is tried in order, so when the
// two names belong to different devices the earlier entry handles both sets.
bool UpdateTympAreaGraphInfo(TympAreaData& a, TympBlock block0, TympBlock block1) {
    if (a.signature != eTympanogramArea) return false;
    const std::string name = a.displayRecordType;
    const size_t join = name.find('%');
    const std::string second = join == std::string::npos ? name : name.substr(join + 1);
    using Dispatch = void (*)(TympAreaData&, TympBlock, TympBlock);
    struct Device {
        const char* word;
        Dispatch dispatch;
    };
    static constexpr Device kDevices[] = {{"GSI33_TympStar", GSI_33_TympStar_UpdateTympAreaGraphInfo_Dispatch},
                                          {"GSI38_GSI39", GSI_38_39_UpdateTympAreaGraphInfo_Dispatch},
                                          {"OtoSuiteAstera", OtometricsAstera_UpdateTympAreaGraphInfo_Dispatch},
                                          {"Interacoustics", Interacoustics_UpdateTympAreaGraphInfo_Dispatch}};
    for (const Device& d : kDevices) {
        if (name.rfind(d.word, 0) != 0 && second.rfind(d.word, 0) != 0) continue;
        d.dispatch(a, block0, block1);
        return true;
    }
    return false;
}

// The area is locked twice, first to copy its type and later to draw. In between, BlocksForArea
// locks the accumulator, which may be this same record.
bool DrawTympArea_Complete_ExtractingProcessedRecord(int32_t id) {
    std::string type;
    {
        TympAreaLock area(id);
        if (!area) {
            EntryError_TM_1(kDraw, 0);
            return false;
        }
        type = area->displayRecordType;
    }
    const Blocks b = BlocksForArea(id, type);
    TympAreaLock area(id);
    UpdateTympAreaDrawing(*area, b.first.get(), b.second.get(), b.pair);
    return true;
}

// Redraws the group members whose type contains the changed name's base followed by three
// underscores, and tells whether any was redrawn. A type for both ears is rebuilt from both sets;
// another type is redrawn when it equals the changed name or when the change covered both ears.
bool Update_RelatedTympAreaGraphs(int32_t accumulator, const std::string& name) {
    const bool both = EarPart(name) == "B";
    const std::string base = Extract_ProcessedRecordName_Subpart(name, 4) + "___";
    const int32_t found = RelatedTympArea_WithAccumulator(accumulator);
    std::vector<int32_t> group;
    {
        TympAreaLock acc(found);
        if (!acc) return false;
        group.assign(acc->relatedAreas, acc->relatedAreas + std::max<int8_t>(acc->relatedCount, 0));
        if (group.empty()) group.push_back(found);
    }
    bool drawn = false;
    for (const int32_t other : group) {
        std::string shown;
        {
            TympAreaLock o(other);
            if (!o) continue;
            shown = o->displayRecordType;
        }
        if (shown.find(base) == std::string::npos) continue;
        Blocks b;
        {
            // The sets are copied under the accumulator's lock, which ends before the member is
            // locked, since the two may be the same record.
            TympAreaLock acc(found);
            LoadRecordTypeInfoIfNeeded(*acc);
            if (EarPart(shown) == "B") {
                b.first = SetNamed(*acc, WithEar(shown, 'R'));
                b.second = SetNamed(*acc, WithEar(shown, 'L'));
                b.pair = true;
            } else if (shown == name || both) {
                b.first = SetNamed(*acc, shown);
                b.pair = both;
            } else {
                continue;
            }
        }
        TympAreaLock o(other);
        UpdateTympAreaDrawing(*o, b.first.get(), b.second.get(), b.pair);
        drawn = true;
    }
    return drawn;
}

void DoTympUpdtEvt(TympAreaData& a, const PA_Rect& rect) {
    a.areaRect = rect;
    a.firstUpdatePending = 0;
    if (a.graphPicture != 0) ptoolbox::DrawPicture(a.graphPicture, a.areaRect);
}

// ---- the devices' graph settings -------------------------------------------------

namespace tymp_graph {

// Field positions in the device routines are counted from the end of this tag.
constexpr std::string_view kSummary = "<Summary>";

// The position just after the first "<Summary>", -1 for none.
int64_t SummaryPosition(const std::string& set) {
    const size_t at = set.find(kSummary);
    return at == std::string::npos ? -1 : int64_t(at + kSummary.size());
}

// The characters at a position of the set, empty where they do not lie
// inside it.
std::string_view Chars(const std::string& set, int64_t at, size_t n) {
    if (at < 0 || uint64_t(at) + n > set.size()) return {};
    return std::string_view(set).substr(size_t(at), n);
}
int32_t Decimal(const std::string& set, int64_t at, size_t n) {
    const std::string_view s = Chars(set, at, n);
    return s.empty() ? 0 : ConvertStringToLong_2(s.data(), int32_t(s.size()));
}
int32_t Hex(const std::string& set, int64_t at, size_t n) {
    const std::string_view s = Chars(set, at, n);
    return s.empty() ? 0 : int32_t(ConvertHexToUnsignedNum(s.data(), int32_t(n), true));
}
// A missing character or one that is no digit gives -1, which loses to any real digit when the
// curves are compared.
int32_t Digit(const std::string& set, int64_t at) {
    const std::string_view s = Chars(set, at, 1);
    return !s.empty() && s[0] >= '0' && s[0] <= '9' ? s[0] - '0' : -1;
}

// The screening families: the scale of the highest curve and each curve's
// place, by the family's summary fields.
struct ScreeningCurve {
    double height = 0.0;
    bool highProbe = false;
};

// Works in three steps: read finds the highest scale category, the layout is loaded for it, and
// place stores each set's offsets and line. place must come last because loading the layout clears
// the offsets and probe tone.
template <typename Read, typename Place>
void ScreeningGraphInfo(TympAreaData& a, TympBlock block0, TympBlock block1, Read read, Place place) {
    const TympBlock blocks[2] = {block0, block1};
    int32_t best = -1;
    bool flag = false;
    for (const TympBlock b : blocks) {
        if (b == nullptr || b->size() < 41) continue;
        const ScreeningCurve c = read(*b, SummaryPosition(*b));
        const int32_t category = TympScaleCategory(c.height);
        // On a tie the first set keeps the choice, including its probe flag.
        if (category > best) {
            best = category;
            flag = c.highProbe;
        }
    }
    if (best < 0) {
        best = 0;
        flag = false;
    }
    // The flag adds ten to the axis id and the category adds its own number: category 2 with the
    // flag set loads the base id plus 12.
    SetTympanogram_BasicGraphAssocIDs_1(a, kTympGraphResource, kTympPressureAxis,
                                        int16_t(kTympComplianceAxis + 10 * (flag ? 1 : 0) + best));
    for (int set = 0; set < 2; ++set)
        if (blocks[set] != nullptr) place(*blocks[set], SummaryPosition(*blocks[set]), set);
}

void InteracousticsFamily(TympAreaData& a, TympBlock block0, TympBlock block1) {
    ScreeningGraphInfo(
        a, block0, block1,
        [](const std::string& set, int64_t s) {
            // Both fields are in thousandths: a baseline of 1200 and a peak of 3400 give a height
            // of 2.2, which is category 1.
            const double baseline = Decimal(set, s + 4, 8), peak = Decimal(set, s + 20, 8);
            return ScreeningCurve{peak / 1000.0 - baseline / 1000.0, Chars(set, s + 3, 1) == "1"};
        },
        [&a](const std::string& set, int64_t s, int data) {
            TympGraphLayout& g = a.graphs[0];
            // This baseline shifts the curve unless the field at 34 gives a yOffset other than 0
            // or noYOffset is set.
            g.altYOffset[data] = Decimal(set, s + 4, 8);
            First(a, 0, data) = Last(a, 0, data) = 0;
            g.noYOffset = uint8_t(Decimal(set, s + 28, 2));
            g.probeTone = uint16_t(Decimal(set, s + 30, 4));
            g.yOffset[data] = Decimal(set, s + 34, 8);
        });
}

}  // namespace tymp_graph

int32_t TympScaleCategory(double h) {
    struct Band {
        double above, upTo;
    };
    static constexpr Band kBands[7] = {{1.5, 3}, {3, 5}, {5, 7}, {7, 9}, {9, 15}, {15, 25}, {25, 35}};
    for (size_t i = 0; i < std::size(kBands); ++i)
        if (h > kBands[i].above && h <= kBands[i].upTo) return int32_t(i) + 1;
    return 0;
}

void Interacoustics_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& a, TympBlock block0, TympBlock block1) {
    if (a.signature == eTympanogramArea) InteracousticsFamily(a, block0, block1);
}

void OtometricsAstera_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& a, TympBlock block0, TympBlock block1) {
    if (a.signature == eTympanogramArea) InteracousticsFamily(a, block0, block1);
}

// Heights come from four-digit hex fields in 64ths: 0080 is 128 / 64 = 2.0. When the second
// summary character is "z", another field is added to the height and the y axis ids ten higher are
// used.
void GSI_38_39_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& a, TympBlock block0, TympBlock block1) {
    if (a.signature != eTympanogramArea) return;
    ScreeningGraphInfo(
        a, block0, block1,
        [](const std::string& set, int64_t s) {
            const bool gsi39 = Chars(set, s + 1, 1) == "z";
            double h = Hex(set, s + 16, 4) / 64.0;
            if (gsi39) h += Hex(set, s + 12, 4) / 64.0;
            return ScreeningCurve{h, gsi39};
        },
        [&a](const std::string&, int64_t, int data) {
            a.graphs[0].altYOffset[data] = 0.0;
            First(a, 0, data) = Last(a, 0, data) = 0;
        });
}

// Finds each set's record type, shows a substitute graph when neither is diagnostic or screening,
// and otherwise picks axes from digits in the summaries. The fields start 212 characters into a
// summary that begins with "|", and 4 into others.
void GSI_33_TympStar_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& a, TympBlock block0, TympBlock block1) {
    if (a.signature != eTympanogramArea) return;
    constexpr int64_t kOffsetGsi33 = 4, kOffsetTympStar = 212;
    constexpr int32_t kDiagnostic = 0, kScreening = 1, kReflexThreshold = 2, kNoFields = 3;
    const TympBlock blocks[2] = {block0, block1};
    int32_t types[2] = {-1, -1};  // -1: absent
    bool anySummary = false;
    for (int i = 0; i < 2; ++i) {
        if (blocks[i] == nullptr) continue;
        const std::string& b = *blocks[i];
        const size_t summary = b.find(kSummary), lines = b.find("</LineInfo>");
        if (summary == std::string::npos || lines == std::string::npos || summary >= lines) continue;
        anySummary = true;
        const int64_t s = int64_t(summary + kSummary.size());
        const int64_t t = Chars(b, s, 1) == "|" ? kOffsetTympStar : kOffsetGsi33;
        types[i] = Decimal(b, s + t, 2);
    }
    // Without a readable summary the type comes from the display record type's name, and an
    // unknown name counts as diagnostic, so an empty graph still gets its axes.
    if (!anySummary) {
        const std::vector<std::string> names = Gsi33RecordTypeNames();
        const std::string type = Extract_ProcessedRecordName_Subpart(a.displayRecordType, 2);
        const auto it = std::find(names.begin(), names.end(), type);
        types[0] = !type.empty() && it != names.end() ? int32_t(it - names.begin()) : kDiagnostic;
    }
    const bool graph = (types[0] >= 0 && types[0] < kReflexThreshold) || types[1] == kDiagnostic ||
                       types[1] == kScreening;
    if (!graph) {
        const int32_t t = types[0] >= 0 ? types[0] : types[1];
        if (t == kNoFields || t < 0) return;
        const bool given = block0 != nullptr || block1 != nullptr;
        // The -1 axes keep lines from being plotted; the graph resource depends on whether there
        // was a set to show.
        SetTympanogram_BasicGraphAssocIDs_1(a, given ? kTympNotImplementedGraphResource : kTympNoGraphResource, -1,
                                            -1);
        return;
    }
    // Diagnostic or screening: the scale and line digits of both curves,
    // then each curve's volume and line.
    int32_t scale = -1, line = -1;
    bool highProbe = false;
    struct Place {
        bool present = false, diagnostic = false;
        int64_t s = 0, t = 0, x = 0;
    } places[2];
    for (int i = 0; i < 2; ++i) {
        if (blocks[i] == nullptr || blocks[i]->size() <= 40) continue;
        const std::string& b = *blocks[i];
        Place& p = places[i];
        p.present = true;
        p.s = SummaryPosition(b);
        const bool tympStar = Chars(b, p.s, 1) == "|";
        p.t = tympStar ? kOffsetTympStar : kOffsetGsi33;
        p.diagnostic = Decimal(b, p.s + p.t, 2) == kDiagnostic;
        if (tympStar) {
            p.x = p.diagnostic ? 1 : 0;
        } else {
            // Looked for in the summary only: the points after it are binary.
            const size_t end = b.find("</Summary>");
            const size_t l1 = b.substr(0, end).find("L1", size_t(std::max<int64_t>(p.s, 0)));
            // The shift is how far "L1" lies beyond position 29 of the summary: found at 35 it
            // gives 6, and without "L1" the shift is 0.
            p.x = l1 != std::string::npos ? int64_t(l1) - p.s - 29 : 0;
        }
        const int64_t at = p.s + p.t + p.x;
        const int32_t digit = Digit(b, at + 19);
        // The set with the highest scale digit also decides the probe group, in which values 1 and
        // 2 select the higher axis ids.
        if (digit > scale) {
            scale = digit;
            const int32_t probe = Decimal(b, at + 4, 2);
            highProbe = probe == 1 || probe == 2;
        }
        line = std::max(line, Digit(b, at + 34));
    }
    // A scale outside 1 to 7 falls back to step 0: scale 3 in the higher probe group loads the
    // base id plus 13.
    const int16_t yAxis = int16_t(kTympComplianceAxis + 10 * (highProbe ? 1 : 0) + (scale >= 1 && scale <= 7 ? scale : 0));
    SetTympanogram_BasicGraphAssocIDs_1(a, kTympGraphResource, line == 1 ? kTympWidePressureAxis : kTympPressureAxis,
                                        yAxis);
    for (int i = 0; i < 2; ++i) {
        const Place& p = places[i];
        if (!p.present) continue;
        const std::string& b = *blocks[i];
        a.graphs[0].altYOffset[i] = Decimal(b, p.s + p.t + (p.diagnostic ? p.x : 0) + 12, 6);
        const int32_t group = p.diagnostic ? Digit(b, p.s + p.t + p.x + 18) - 1 : 0;
        First(a, 0, i) = Last(a, 0, i) = int8_t(std::clamp(group, -1, 127));
    }
}

// ---- the pictures for the language ----------------------------------------------

namespace tymp_graph {

// The current record's tympanogram drawn by a temporary area of its own.
PA_Handle PictureOfRecord(PA_PluginParameters params, uint8_t colourMode) {
    // The record stays outside the registry and acts as its own accumulator: its sets are loaded
    // into it and read directly with BlocksOf.
    auto temporary = std::unique_ptr<TympAreaData>(new (std::nothrow) TympAreaData);
    if (!temporary) {
        EntryError_TM_1(kPictureOfRecord, 0);
        return 0;
    }
    TympAreaData& a = *temporary;
    // Initialising zeroes the record, so the colour mode, type and preferences are filled in after
    // it. Drawing is off because the drawing that counts follows below.
    InitTympInternalData(a, 0, false);
    a.colourMode = colourMode;
    const std::string type = q7plugin::TextParameterString(params, 1);
    SetTympDisplayRecordType(a, type.data(), type.size());
    a.displayPrefs = uint32_t(PA_GetLongParameter(params, 2));
    LoadRecordTypeInfoIfNeeded(a);
    const Blocks b = BlocksOf(a, a.displayRecordType);
    UpdateTympAreaDrawing(a, b.first.get(), b.second.get(), b.pair);
    // The picture is taken out before the clean-up, which would dispose of it. It is 0 when no
    // device prefix matched the type.
    const PA_Handle picture = a.graphPicture;
    a.graphPicture = 0;
    DeinitTympInternalData(a);
    return picture;
}

void ReturnResized(PA_PluginParameters params, uint8_t colourMode) {
    const PA_Handle full = PictureOfRecord(params, colourMode);
    if (full == 0) return;
    // The rectangle runs top, left, bottom, right, so parameter 3 is the height and parameter 4
    // the width.
    PA_Rect frame{0, 0, PA_GetShortParameter(params, 3), PA_GetShortParameter(params, 4)};
    const PA_Handle sized = ResizePICT(full, &frame);
    PA_DisposeHandle(full);
    if (sized != 0) PA_ReturnPictureHandle(params, sized, PA_PictureInfo{});
}

}  // namespace tymp_graph

// Returns a copy, because the area goes on drawing from its own picture. A missing area, no
// picture or an empty handle ends in an error.
void Entry_GetTympAreaPICT(PA_PluginParameters params) {
    TympAreaLock area(PA_GetLongParameter(params, 1));
    const int32_t size = area && area->graphPicture != 0 ? PA_GetHandleSize(area->graphPicture) : 0;
    if (size < 1) {
        EntryError_TM_1(kPicture, PA_GetLastError());
        return;
    }
    const PA_Handle copy = PA_NewHandle(size);
    if (copy == 0) return;
    const char* from = PA_LockHandle(area->graphPicture);
    char* to = PA_LockHandle(copy);
    const bool copied = from != nullptr && to != nullptr;
    if (copied) std::memcpy(to, from, size_t(size));
    PA_UnlockHandle(copy);
    PA_UnlockHandle(area->graphPicture);
    if (!copied) {
        PA_DisposeHandle(copy);
        return;
    }
    PA_ReturnPictureHandle(params, copy, PA_PictureInfo{});
}

void Entry_CreateTympGraphPICT_fullSize(PA_PluginParameters params) {
    const PA_Handle picture = PictureOfRecord(params, 0);
    if (picture != 0) PA_ReturnPictureHandle(params, picture, PA_PictureInfo{});
}

void Entry_CreateTympGraphPICT_wSize(PA_PluginParameters params) { ReturnResized(params, 0); }

// The mode is limited before it is narrowed to a byte: -1 becomes 0 and 300 becomes 255, which
// Colours treats like mode 0.
void Entry_CreateTympGraphPICT_wSizeColor(PA_PluginParameters params) {
    ReturnResized(params, uint8_t(std::clamp<int16_t>(PA_GetShortParameter(params, 5), 0, 255)));
}

}  // namespace tonemap
