// The tympanogram area's record, groups and commands (see TympArea.h).
#include "plugins/tonemap/TympArea.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugins/support/TextParameters.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/HostFields.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/TympGraph.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/TympRecordFields.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace tymp_area {

// Creates, links and frees the area records and carries out the host's events and commands on
// them. The init event allocates a record, registers it and stores its id as the area reference;
// later calls turn the id back into a locked record through TympAreaLock. Related areas each hold
// a list of the group's ids, and the member flagged as accumulator holds the record sets that the
// group's graphs are drawn from. A lock is closed before a helper is called that locks the same
// record itself.
enum Command : int16_t {
    kSetDisplayRecordType = 70,
    kGetDisplayRecordType = 71,
    kDraw = 75,
    kDrawWithType = 76,
    kPicture = 77,
    kRelate = 79,
    kErase = 80,
    kProcessedTypes = 82,
    kInitTympArea = 83,
    kReload = 91,
    kSetAllPrefs = 152,
    kSetPrefBit = 153,
    kGetPrefBit = 154,
    kGetAllPrefs = 155,
};
constexpr int16_t kNotAnArea = 0, kNotAssociated = 1;
constexpr int16_t kCursor = 20002, kDesignPicture = 20200;
constexpr int16_t kPrefBits = 4;
constexpr const char* kRememberAutoEntry = "Remember to update any associated auto-entry fields.";

PA_Handle Record(int32_t id) { return AreaRecord(id, eTympanogramArea); }

// The id is needed before initialising, because the record starts as the first member of its own
// group. If the block cannot be allocated, registered or locked, what was done so far is undone
// and the area reference becomes 0.
void CreateArea(PA_PluginParameters params) {
    const PA_Handle record = PA_NewHandle(int32_t(sizeof(TympAreaData)));
    int32_t id = 0;
    if (record != 0) {
        id = RegisterArea(eTympanogramArea, record);
        char* at = id != 0 ? PA_LockHandle(record) : nullptr;
        if (at != nullptr) {
            InitTympInternalData(*new (at) TympAreaData, id);
            PA_UnlockHandle(record);
        } else {
            if (id != 0) UnregisterArea(id);
            PA_DisposeHandle(record);
            id = 0;
        }
    }
    PA_SetAreaReference(params, id);
}

void FreeRecord(PA_Handle record) {
    if (char* at = PA_LockHandle(record)) DeinitTympInternalData(*reinterpret_cast<TympAreaData*>(at));
    PA_UnlockHandle(record);
    PA_DisposeHandle(record);
}

// The area leaves the registry, the menus and the other areas' groups
// before its block is freed, so nothing reaches it through an old id.
void DestroyArea(int32_t id) {
    const PA_Handle record = Record(id);
    if (record == 0) return;
    UnregisterArea(id);
    UnlinkAreaFromMenus(id);
    // A group that loses its accumulator gives the part to its first area
    // left, so capture into the group goes on.
    int32_t heir = 0;
    for (const int32_t other : LiveAreasOfKind(eTympanogramArea)) {
        TympAreaLock o(other);
        if (!o) continue;
        int32_t* const begin = o->relatedAreas;
        // The id is squeezed out with the order kept: {5, 7, 9} less 7 becomes {5, 9}, the places
        // after them are cleared and the count drops from 3 to 2. A negative count is taken as 0.
        int32_t* const end = std::remove(begin, begin + std::max<int8_t>(o->relatedCount, 0), id);
        if (end == begin + std::max<int8_t>(o->relatedCount, 0)) continue;
        std::fill(end, begin + kMaxRelatedTympAreas, 0);
        o->relatedCount = int8_t(end - begin);
        if (heir == 0 && o->relatedCount > 0) heir = begin[0];
    }
    FreeRecord(record);
    // If the freed area was not the accumulator, the heir's group still finds its own and nothing
    // changes.
    if (heir != 0 && RelatedTympArea_WithAccumulator(heir) == 0) RelatedTympAreas_SetAccumulatorTympArea(heir);
}

// The areas named by parameters 2 .. n + 1, each null one reported.
std::vector<int32_t> AreaParameters(PA_PluginParameters params, int16_t command, bool* anyNull) {
    std::vector<int32_t> areas;
    const int16_t n = PA_GetShortParameter(params, 1);
    for (int16_t i = 0; i < n; ++i) {
        const int32_t a = PA_GetLongParameter(params, int16_t(2 + i));
        if (a == 0) {
            EntryError_TM_1(command, kNotAnArea);
            if (anyNull) *anyNull = true;
            continue;
        }
        // Ids without a live record are passed over without an error, and a fifth area is dropped,
        // so the list fits relatedAreas when Relate copies it.
        if (Record(a) != 0 && areas.size() < size_t(kMaxRelatedTympAreas)) areas.push_back(a);
    }
    return areas;
}

// Each live area receives the whole list, itself included, so the group looks the same from each
// member.
void Relate(PA_PluginParameters params) {
    const std::vector<int32_t> list = AreaParameters(params, kRelate, nullptr);
    if (list.empty()) return;
    int accumulators = 0;
    for (const int32_t a : list) {
        TympAreaLock area(a);
        if (!area) continue;
        std::copy(list.begin(), list.end(), area->relatedAreas);
        area->relatedCount = int8_t(list.size());
        accumulators += area->isAccumulator != 0 ? 1 : 0;
    }
    // A single existing accumulator keeps its role. New areas start as their own accumulators, so
    // relating two fresh ones counts 2 and the first in the list takes over; a count of 0 is
    // settled the same way.
    if (accumulators != 1) RelatedTympAreas_SetAccumulatorTympArea(list.front());
}

// Drops the group's record-type info and redraws the named areas from a fresh load. The areas must
// share one accumulator; if one does not, an error is reported before anything is cleared or
// drawn.
void Reload(PA_PluginParameters params) {
    std::vector<int32_t> areas;
    const int16_t n = PA_GetShortParameter(params, 1);
    for (int16_t i = 0; i < n; ++i) {
        const int32_t a = PA_GetLongParameter(params, int16_t(2 + i));
        if (a == 0) {
            EntryError_TM_1(kReload, kNotAnArea);
            continue;
        }
        if (Record(a) != 0 && areas.size() < size_t(kMaxRelatedTympAreas)) areas.push_back(a);
    }
    int32_t group = 0;
    for (const int32_t a : areas)
        if (group == 0) group = RelatedTympArea_WithAccumulator(a);
    if (group == 0) return;
    for (const int32_t a : areas)
        if (RelatedTympArea_WithAccumulator(a) != group) {
            EntryError_TM_1(kReload, kNotAssociated);
            return;
        }
    {
        // Clearing makes the drawing below load the info anew. The braces end this lock first,
        // since the drawing locks the accumulator itself.
        TympAreaLock acc(group);
        if (acc->setInfoLoaded != 0) Clear_CompleteRecordTypeInfo_TympArea(*acc);
    }
    for (const int32_t a : areas) DrawTympArea_Complete_ExtractingProcessedRecord(a);
}

// The bit's value in the preferences as they lie in memory: bit k is the
// bit 0x80 >> k of the first byte.
bool PrefBit(uint32_t prefs, int32_t bit) {
    // On a little-endian host the value 0x50 has 0x50 as its first byte, so bits 1 and 3 are set.
    // A bit number outside 0 to 3 reads as false.
    uint8_t first = 0;
    std::memcpy(&first, &prefs, 1);
    return bit >= 0 && bit < kPrefBits && (first & (0x80 >> bit)) != 0;
}
// Changes one bit of the first byte and leaves the other bytes alone: 0xA0 with bit 0 cleared
// becomes 0x20. For a bit out of range the preferences come back unchanged.
uint32_t WithPrefBit(uint32_t prefs, int32_t bit, bool value) {
    if (bit < 0 || bit >= kPrefBits) return prefs;
    uint8_t first = 0;
    std::memcpy(&first, &prefs, 1);
    first = value ? uint8_t(first | (0x80 >> bit)) : uint8_t(first & ~(0x80 >> bit));
    std::memcpy(&prefs, &first, 1);
    return prefs;
}

// The preferences stored in the record and given to the group, as asked.
void SharePrefs(int32_t id, uint32_t prefs, bool toGroup, bool store) {
    const int16_t table = TympanogramTable();
    if (store && PA_Locked(table) == 0) PA_SetLongintField(table, Field(kTympanogram_DisplayPrefs_FldNum), int32_t(prefs));
    if (!toGroup) return;
    const int32_t accumulator = RelatedTympArea_WithAccumulator(id);
    if (accumulator == 0) return;
    std::vector<int32_t> group;
    {
        // The member list is copied so that the accumulator's lock is gone when the loop locks the
        // members, which can include the accumulator.
        TympAreaLock acc(accumulator);
        group.assign(acc->relatedAreas, acc->relatedAreas + std::max<int8_t>(acc->relatedCount, 0));
    }
    for (const int32_t other : group) {
        if (other == id) continue;
        TympAreaLock o(other);
        if (o) o->displayPrefs = prefs;
    }
}

// The display record type's names: one, its two ears for "B", or two
// joined by "%".
std::vector<std::string> ShownNames(const std::string& type) {
    std::vector<std::string> names;
    const size_t join = type.find('%');
    if (join != std::string::npos) return {type.substr(0, join), type.substr(join + 1)};
    if (Extract_ProcessedRecordName_Subpart(type, 3) == "B") {
        const std::string base = type.substr(0, type.size() - 1);
        return {base + "R", base + "L"};
    }
    return {type};
}

// Removes the sets the area shows from the accumulator's store, uploads the changed info and
// redraws the related graphs. Nothing happens without a live area, with a locked record, with an
// empty display type or without an accumulator.
void Erase(int32_t id) {
    if (Record(id) == 0 || PA_Locked(TympanogramTable()) != 0) return;
    std::string type;
    {
        TympAreaLock area(id);
        type = area->displayRecordType;
    }
    if (type.empty()) return;
    const int32_t accumulator = RelatedTympArea_WithAccumulator(id);
    if (accumulator == 0) return;
    bool removed = false;
    {
        TympAreaLock acc(accumulator);
        LoadRecordTypeInfoIfNeeded(*acc);
        // The removal stands left of the || so that it still runs for the second name after the
        // first has succeeded.
        for (const std::string& name : ShownNames(type))
            removed = RemoveProcessedTympRecordSet(*acc, name) || removed;
        if (removed && Upload_CompleteRecordTypeInfo_TympArea(*acc)) PA_Alert(kRememberAutoEntry);
    }
    // Called once the accumulator's lock has ended, because it takes that lock again; it runs even
    // when no set was removed.
    Update_RelatedTympAreaGraphs(accumulator, type);
}

// Returns the stored names, each followed by a carriage return, the last one too. An empty store
// gives an empty text.
void ProcessedTypes(PA_PluginParameters params, int32_t id) {
    const int32_t accumulator = RelatedTympArea_WithAccumulator(id);
    if (accumulator == 0) return;
    TympAreaLock acc(accumulator);
    LoadRecordTypeInfoIfNeeded(*acc);
    std::string text;
    for (const std::string& name : ProcessedTympRecordSetNames(*acc)) text += name + "\r";
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

}  // namespace tymp_area

// The id must lead to a block large enough for the record, correctly aligned and carrying the
// tympanogram signature before data_ is set; otherwise the object tests false.
TympAreaLock::TympAreaLock(int32_t area) {
    const PA_Handle record = tymp_area::Record(area);
    if (record == 0 || PA_GetHandleSize(record) < int32_t(sizeof(TympAreaData))) return;
    char* at = PA_LockHandle(record);
    // Set ahead of the checks that may return, so the destructor undoes the lock in those cases
    // too.
    record_ = record;
    if (at == nullptr || reinterpret_cast<uintptr_t>(at) % alignof(TympAreaData) != 0) return;
    auto* data = reinterpret_cast<TympAreaData*>(at);
    if (data->signature == eTympanogramArea) data_ = data;
}

TympAreaLock::~TympAreaLock() {
    if (record_ != 0) PA_UnlockHandle(record_);
}

// Zeroing comes first, so the drawing at the end finds no old picture to dispose of. The signature
// is written once the layout is in place; TympAreaLock and UpdateTympAreaDrawing refuse a record
// without it.
void InitTympInternalData(TympAreaData& a, int32_t self, bool draw) {
    std::memset(&a, 0, sizeof a);
    a.firstUpdatePending = 1;
    a.cursorID = tymp_area::kCursor;
    a.relatedAreas[0] = self;
    a.relatedCount = 1;
    a.isAccumulator = 1;
    a.accumRecordType = kNoAccumRecordType;
    a.accumLastMark = kNoAccumMark;
    std::fill(std::begin(a.setOffsets), std::end(a.setOffsets), -1);
    for (size_t i = 0; i < 8; i += 2) {
        a.lineRange[i] = 0;
        a.lineRange[i + 1] = -1;
    }
    SetTympanogram_BasicGraphAssocIDs_1(a, kTympGraphResource, kTympPressureAxis, kTympComplianceAxis);
    a.signature = eTympanogramArea;
    if (draw) DrawTympArea_Complete_UsingProcessedRecord(a, nullptr, nullptr, false);
}

void DeinitTympInternalData(TympAreaData& a) {
    Clear_CompleteRecordTypeInfo_TympArea(a);
    if (a.graphPicture != 0) PA_DisposeHandle(a.graphPicture);
    if (a.accumBuffer != 0) PA_DisposeHandle(a.accumBuffer);
    a.graphPicture = 0;
    a.accumBuffer = 0;
    a.signature = 0;
}

// An area that is its own accumulator, or has an empty list, answers with its own id. Otherwise
// the first live member flagged as accumulator wins. The area's lock ends before the search, since
// the list can name the area too.
int32_t RelatedTympArea_WithAccumulator(int32_t id) {
    std::vector<int32_t> group;
    {
        TympAreaLock area(id);
        if (!area) return 0;
        if (area->relatedCount == 0 || area->isAccumulator != 0) return id;
        group.assign(area->relatedAreas, area->relatedAreas + std::max<int8_t>(area->relatedCount, 0));
    }
    for (const int32_t other : group) {
        TympAreaLock o(other);
        if (o && o->isAccumulator != 0) return other;
    }
    return 0;
}

// The flag is cleared in the live members before it is set in the chosen one, so the group ends
// with one accumulator. The members come from the chosen area's own list, which must be filled in
// before the call.
void RelatedTympAreas_SetAccumulatorTympArea(int32_t id) {
    std::vector<int32_t> group;
    {
        TympAreaLock area(id);
        if (!area) return;
        group.assign(area->relatedAreas, area->relatedAreas + std::max<int8_t>(area->relatedCount, 0));
    }
    for (const int32_t other : group) {
        TympAreaLock o(other);
        if (o) o->isAccumulator = 0;
    }
    TympAreaLock area(id);
    area->isAccumulator = 1;
}

// Names over 160 bytes are cut there, which leaves the last byte of the 161-byte field for the
// closing zero.
void SetTympDisplayRecordType(TympAreaData& area, const char* name, size_t length) {
    const size_t n = std::min(length, kDisplayRecordTypeLength);
    std::memcpy(area.displayRecordType, name, n);
    area.displayRecordType[n] = 0;
}

void ReleaseLiveTympAreas() {
    for (const int32_t id : LiveAreasOfKind(eTympanogramArea)) tymp_area::DestroyArea(id);
}

void Entry_HandleTympEvent(PA_PluginParameters params) {
    using namespace tymp_area;
    switch (PA_GetAreaEvent(params)) {
        case eAE_Idle: break;
        case eAE_MouseDown: {
            int16_t x = 0, y = 0;
            PA_GetClick(params, &x, &y);
            break;
        }
        case eAE_Update: {
            TympAreaLock area(PA_GetAreaReference(params));
            if (area) DoTympUpdtEvt(*area, PA_GetAreaRect(params));
            break;
        }
        case eAE_Init: CreateArea(params); break;
        case eAE_Deinit: DestroyArea(PA_GetAreaReference(params)); break;
        case eAE_Cursor: break;
        case eAE_DesignUpdate: HandleDesignEvent(params, "TympArea", kDesignPicture); break;
        default: PA_DontTakeEvent(params); break;
    }
}

void Entry_TympAreaCommand(PA_PluginParameters params, int16_t command) {
    using namespace tymp_area;
    // These two take a count as parameter 1 and area ids from parameter 2 on, so they branch off
    // before parameter 1 is read as an area id.
    if (command == kRelate) return Relate(params);
    if (command == kReload) return Reload(params);
    const int32_t id = PA_GetLongParameter(params, 1);
    const bool valid = Record(id) != 0;
    switch (command) {
        case kGetDisplayRecordType: {
            TympAreaLock area(id);
            const std::string type = area ? area->displayRecordType : "";
            PA_ReturnText(params, type.data(), int32_t(type.size()));
            if (!area) EntryError_TM_1(command, kNotAnArea);
            return;
        }
        case kGetPrefBit:
        case kSetPrefBit: {
            uint32_t prefs = 0;
            {
                TympAreaLock area(id);
                if (!area) {
                    PA_ReturnLong(params, -1);
                    return;
                }
                const int32_t bit = PA_GetLongParameter(params, 2);
                const bool old = PrefBit(area->displayPrefs, bit);
                PA_ReturnLong(params, old ? 1 : 0);
                if (command == kGetPrefBit) return;
                const bool value = PA_GetLongParameter(params, 3) != 0;
                // An unchanged bit ends here, so neither the field nor the group is written.
                if (old == value) return;
                area->displayPrefs = prefs = WithPrefBit(area->displayPrefs, bit, value);
            }
            // The group's records are locked one at a time, never inside
            // another lock of the same record.
            SharePrefs(id, prefs, PA_GetShortParameter(params, 4) == 1, PA_GetShortParameter(params, 5) != 0);
            return;
        }
        case kGetAllPrefs: {
            TympAreaLock area(id);
            PA_ReturnLong(params, area ? int32_t(area->displayPrefs) : 0);
            return;
        }
        case kSetAllPrefs: {
            uint32_t prefs = 0;
            {
                TympAreaLock area(id);
                if (!area) return;
                area->displayPrefs = prefs = uint32_t(PA_GetLongParameter(params, 2));
            }
            // A parameter 3 equal to 1 shares the value with the group, and a non-zero parameter 4
            // stores it in the field. The bit command has the same switches at 4 and 5.
            SharePrefs(id, prefs, PA_GetShortParameter(params, 3) == 1, PA_GetShortParameter(params, 4) != 0);
            return;
        }
        case kProcessedTypes:
            if (valid) ProcessedTypes(params, id);
            return;
        case kErase: Erase(id); return;
        default: break;
    }
    if (command == kDraw) {
        DrawTympArea_Complete_ExtractingProcessedRecord(id);
        return;
    }
    if (command == kPicture) return Entry_GetTympAreaPICT(params);
    if (command == kDrawWithType) {
        const std::string name = q7plugin::TextParameterString(params, 2);
        {
            // The braces end the lock before the drawing, which locks the same area itself.
            TympAreaLock area(id);
            if (!area) return;
            SetTympDisplayRecordType(*area, name.data(), name.size());
        }
        DrawTympArea_Complete_ExtractingProcessedRecord(id);
        return;
    }
    TympAreaLock area(id);
    if (!area) {
        EntryError_TM_1(command, kNotAnArea);
        return;
    }
    switch (command) {
        // Stores the name without redrawing; the picture stays as it was until a later draw.
        case kSetDisplayRecordType: {
            const std::string name = q7plugin::TextParameterString(params, 2);
            SetTympDisplayRecordType(*area, name.data(), name.size());
            break;
        }
        case kInitTympArea: area->entryEnabled = uint8_t(PA_GetLongParameter(params, 2) & 0xFF); break;
        default: break;
    }
}

}  // namespace tonemap
