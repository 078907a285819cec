// Plug-in area calls (see PluginAreaCalls.h).
#include "forms/plugins/PluginAreaCalls.h"

#include <algorithm>
#include <cstring>

#include "database/packages/PackageTable.h"
#include "engine/core/PluginWindows.h"
#include "forms/plugins/PackageCalls.h"

namespace forms {

namespace {

// Sends one event to the plug-in command behind an area and stores what comes back. CallPluginArea
// works on a copy of the record, picks the command, turns the action into an event code and writes
// the copy back at the end. gAreaEvent carries the event in and out, so for an action without a
// code of its own it must already hold the right one.
constexpr uint16_t kInitialise = 16, kRelease = 17, kThirdAction = 18;
constexpr uint16_t kFirstOn = 21, kFirstOff = 22, kSecondOn = 40, kSecondOff = 41;

// The command the area runs; 0 when none.
int16_t AreaCommand(const PluginAreaRecord& area) {
    if (area.marker == kMarkedCommand) return area.areaNumber;
    if (area.subKind == kChartAreaKind) {
        const packages::PackageEntry* chart = packages::GetPackage(1);
        return chart ? int16_t(chart->commandBase + 1) : int16_t(0);
    }
    return 0;
}

// Whether the event reaches the package, its state flags kept in step.
bool Delivered(PluginAreaRecord& area, uint16_t what) {
    const auto once = [](uint8_t& flag, bool on) {
        if ((flag != 0) == on) return false;
        flag = on ? 1 : 0;
        return true;
    };
    switch (what) {
        case kFirstOn: return once(area.states[0], true);
        case kFirstOff: return once(area.states[0], false);
        case kSecondOn: return once(area.states[1], true);
        case kSecondOff: return once(area.states[1], false);
        default: return true;
    }
}

}  // namespace

int32_t CallPluginArea(Handle record, int16_t action, const uint8_t* areaName) {
    if (record == 0 || mac::GetHandleSize(record) < int32_t(sizeof(PluginAreaRecord))) return -1;
    PluginAreaRecord area;
    std::memcpy(&area, mac::HandleData(record), sizeof area);
    mac::EventRecord event = gAreaEvent;
    int32_t privateLong = kAreaNotCalled;
    const int16_t command = AreaCommand(area);
    if (command <= 0 || !packages::GetPluginCommand(command)) {
        event.message = kNoAreaCommand;
    } else {
        privateLong = int32_t(area.privateReference);
        switch (action) {
            case 0:
                event.what = kInitialise;
                // Both flags start off, so the first on event after this action is delivered.
                area.states[0] = area.states[1] = 0;
                privateLong = 0;
                break;
            case 2: event.what = kRelease; break;
            case 3: event.what = kThirdAction; break;
            default: break;
        }
        if (!Delivered(area, event.what)) privateLong = kAreaNotCalled;
    }
    int32_t result = -1;
    if (privateLong != kAreaNotCalled) {
        int16_t rect[4];
        std::memcpy(rect, area.portRect, sizeof rect);
        uint8_t name[32] = {};
        if (areaName) {
            // The buffer holds a length byte and 31 characters, so a name of 40 is cut to 31.
            name[0] = std::min<uint8_t>(areaName[0], 31);
            std::memcpy(name + 1, areaName + 1, name[0]);
        }
        void* params[5] = {&event, rect, name, &privateLong, nullptr};
        // privateLong goes by address, so the package can replace it and the record keeps the new
        // value. A refused call reports nothing and leaves result at -1.
        CallPluginCommand(command, params, &result, true);
        area.privateReference = uint32_t(privateLong);
    }
    // The record may have moved during the call.
    if (mac::GetHandleSize(record) >= int32_t(sizeof area)) std::memcpy(mac::HandleData(record), &area, sizeof area);
    gAreaEvent = event;
    return result;
}

}  // namespace forms
