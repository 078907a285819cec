// Database parameters (see DatabaseParameters.h).
#include "database/structure/DatabaseParameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/structure/ComparisonSettings.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/SchedulerParameters.h"
#include "engine/process/SchedulerControl.h"

namespace structure {

namespace {

// Maps numbered parameters to the places that hold their values and reads or changes them through
// one entry point. GetOrSetDatabaseParameter adjusts the incoming value, then picks a helper by
// selector: most use a 4-byte structure resource, while others use a table's runtime entry, the
// scheduler, the properties header or an installed hook. Each helper returns the resulting value
// and raises a flag when something was stored, which the entry point passes to the caller. The
// hooks and the copies of two web settings share one state object.
constexpr uint32_t kWebProcessesType = 0x77707273;       // 'wprs'
constexpr uint32_t kTimeoutType = 0x74696D21;            // 'tim!'
constexpr uint32_t kWebSettingsType = 0x7765626C;        // 'webl'
constexpr uint32_t kCharSetType = 0x63736574;            // 'cset'
constexpr uint32_t kSizeLimitType = 0x726D6178;          // 'rmax'
constexpr uint32_t kWebPortType = 0x77637074;            // 'wcpt'
constexpr uint32_t kWebLogType = 0x776C6F67;             // 'wlog'
constexpr uint32_t kSslPortType = 0x73736C50;            // 'sslP'
constexpr uint32_t kServerPortSettingType = 0x5345706F;  // 'SEpo'
constexpr int32_t kNoSizeLimit = 0x7FFFFFFF;
constexpr int32_t kActiveSchedulerClass = 2;

struct ParameterState {
    DatabaseParameterHooks hooks;
    // This and the character set are copies refreshed whenever their parameter is read or set, and
    // stay 0 until the first such call.
    int32_t webProcessLimit = 0;
    int32_t webCharacterSet = 0;
};

ParameterState& ParameterStore() {
    static ParameterState state;
    return state;
}

// A 4-byte setting of the structure: its value, or the stored one after
// bounding it when setting.
int32_t LongParameterSetting(uint32_t type, int16_t id, int32_t fallback, bool set, int32_t value, int32_t low,
                             int32_t high, bool* changed) {
    if (!set) return ReadResourceLong(type, id, fallback);
    // Only new values are bounded; a stored value or the fallback is returned as it is. For a
    // limit with a minimum of 100000, setting 5 stores 100000.
    value = std::clamp(value, low, high);
    if (WriteResourceLong(type, id, value) == 0) *changed = true;
    // The bounded value is returned even if the write failed, so only the changed flag tells
    // whether it was stored.
    return value;
}

int32_t ParameterOwnedElsewhere(int16_t table, int16_t selector, bool set, int32_t value, bool* changed) {
    const DatabaseParameterHooks& hooks = ParameterStore().hooks;
    if (set) {
        if (hooks.set && hooks.set(table, selector, value)) *changed = true;
        // The requested value comes back even when there is no hook or the hook refuses it;
        // changed then stays false.
        return value;
    }
    int32_t answer = 0;
    if (hooks.get && hooks.get(table, selector, &answer)) return answer;
    // Index-page purging and sorted writes are on by default.
    return selector == 4 || selector == 26 ? 1 : 0;
}

int32_t ThresholdParameter(int16_t table, int16_t selector, bool set, int32_t value, bool* changed) {
    TableRuntimeEntry* entry = RuntimeEntry(table);
    if (entry == nullptr) return 0;
    // Selectors 1, 3 and 5 give slots 0, 1 and 2. Another selector must not be sent here without
    // changing this formula.
    const size_t slot = size_t((selector - 1) / 2);
    int32_t values[3];
    std::memcpy(values, entry->selectionValues, sizeof values);
    if (set) {
        values[slot] = std::clamp(value, 0, kThresholdLimit);
        // The values are worked on in a local array, so the change takes effect only when the
        // array is copied back.
        std::memcpy(entry->selectionValues, values, sizeof values);
        *changed = true;
    }
    return values[slot];
}

int32_t PackScheduler(int32_t ticks, int32_t minTime, int32_t maxTime) {
    // Ticks take bits 0 to 6, the maximum time bits 8 to 14 and the minimum bits 16 to 22, with
    // times in units of 256. Ticks 5, maximum 2560 and minimum 512 pack to 0x020A05.
    return (ticks & 0x7F) | ((maxTime / 256 & 0x7F) << 8) | ((minTime / 256 & 0x7F) << 16);
}

int32_t SchedulerParameter(int16_t selector, bool set, int32_t value, bool* changed) {
    // Selectors 10, 11 and 12 become scheduler kinds 1, 2 and 3.
    const int16_t kind = int16_t(selector - 9);
    int32_t ticks = 0, minTime = 0, maxTime = 0;
    if (!set) {
        GetSchedulerParameters(kind, &ticks, &minTime, &maxTime);
        return PackScheduler(ticks, minTime, maxTime);
    }
    // The values -3, -2 and -1 choose presets 0, 1 and 2; anything lower counts as 0 below.
    if (value >= -3 && value <= -1) {
        SchedulerPresetValues(int16_t(value + 3), &ticks, &minTime, &maxTime);
    } else {
        value = std::max(value, 0);
        // Unpacks the layout of PackScheduler and limits ticks to 20 and each time to 100 units,
        // or 25600.
        ticks = std::min(value & 0x7F, 20);
        maxTime = std::min(value >> 8 & 0x7F, 100) * 256;
        minTime = std::min(value >> 16 & 0x7F, 100) * 256;
        // A minimum above the maximum is replaced by the default minimum time; the maximum is
        // kept.
        if (minTime > maxTime) minTime = SchedulerTuning{}.minTime;
    }
    if (SetSchedulerParameters(kind, ticks, minTime, maxTime) == 0) *changed = true;
    // Kind 2 (selector 11) is also applied to the current scheduler parameters, whether or not the
    // call above succeeded.
    if (kind == kActiveSchedulerClass) SetCurrentSchedulerParameters(ticks, minTime, maxTime);
    return PackScheduler(ticks, minTime, maxTime);
}

int32_t ServerPortParameter(bool set, int32_t value, bool* changed) {
    const Handle list = TableList();
    // The port lives in the header at the start of the table list. Without a complete header the
    // answer is 80, and a set stores nothing.
    if (list == 0 || mac::GetHandleSize(list) < int32_t(sizeof(StructurePropertiesHeader))) return 80;
    StructurePropertiesHeader header;
    std::memcpy(&header, mac::HandleData(list), sizeof header);
    if (set) {
        // 0 stands for the default port 80, and larger values are held to 16 bits: 70000 becomes
        // 65535.
        header.serverPort = uint16_t(value == 0 ? 80 : std::clamp(value, 0, 65535));
        std::memcpy(mac::HandleData(list), &header, sizeof header);
        *changed = true;
    }
    return header.serverPort;
}

int32_t TimeoutParameter(int16_t selector, bool set, int32_t value, bool* changed) {
    // Selectors 13 and 14 share this one stored value, so setting either changes what both read.
    // They differ only in the hook that is told.
    const int32_t minutes = LongParameterSetting(kTimeoutType, 0, 2, set, value, 0, INT32_MAX, changed);
    if (set) {
        const DatabaseParameterHooks& hooks = ParameterStore().hooks;
        if (selector == 13 && hooks.networkTimeout) hooks.networkTimeout(minutes * 60);
        if (selector == 14 && hooks.processTimeout) hooks.processTimeout(-minutes);
    }
    return minutes;
}

}  // namespace

void SetDatabaseParameterHooks(const DatabaseParameterHooks& hooks) { ParameterStore().hooks = hooks; }
const DatabaseParameterHooks& GetDatabaseParameterHooks() { return ParameterStore().hooks; }

int32_t WebProcessLimit() { return ParameterStore().webProcessLimit; }
int32_t WebCharacterSet() { return ParameterStore().webCharacterSet; }

int32_t GetOrSetDatabaseParameter(int16_t table, int16_t selector, bool set, int32_t value, bool* changed,
                                  uint8_t* text) {
    bool stored = false;
    // Selectors 10 to 12 are left out because their negative values name scheduler presets.
    if (set && value < 0 && !(selector >= 10 && selector <= 12)) value = 0;
    int32_t answer = 0;
    switch (selector) {
        case 1:
        case 3:
        case 5: answer = ThresholdParameter(table, selector, set, value, &stored); break;
        case 6:
            answer = LongParameterSetting(kWebProcessesType, -1, 0, set, value, 0, 32767, &stored);
            ParameterStore().webProcessLimit = answer;
            break;
        case 7: answer = LongParameterSetting(kWebProcessesType, -2, 10, set, value, 0, 32767, &stored); break;
        case 10:
        case 11:
        case 12: answer = SchedulerParameter(selector, set, value, &stored); break;
        case 13:
        case 14: answer = TimeoutParameter(selector, set, value, &stored); break;
        case 15: answer = ServerPortParameter(set, value, &stored); break;
        case 16: answer = LongParameterSetting(kWebSettingsType, -1, 0, set, value, 0, INT32_MAX, &stored); break;
        case 17:
            answer = LongParameterSetting(kCharSetType, -1, 0, set, value, 0, INT32_MAX, &stored);
            ParameterStore().webCharacterSet = answer;
            break;
        case 18: answer = LongParameterSetting(kWebProcessesType, -3, 0, set, value, 0, 32000, &stored); break;
        case 19: answer = LongParameterSetting(kWebProcessesType, -101, 0, set, value, 0, INT32_MAX, &stored); break;
        case 20: answer = LongParameterSetting(kWebProcessesType, -102, 10, set, value, 0, INT32_MAX, &stored); break;
        case 21:
            answer = LongParameterSetting(kSizeLimitType, -101, kNoSizeLimit, set, value, 100000, INT32_MAX, &stored);
            break;
        case 22: answer = LongParameterSetting(kWebPortType, -101, 80, set, value, 0, INT32_MAX, &stored); break;
        case 23: answer = LongParameterSetting(kWebSettingsType, -101, 0, set, value, 0, INT32_MAX, &stored); break;
        case 24: answer = LongParameterSetting(kCharSetType, -101, 0, set, value, 0, INT32_MAX, &stored); break;
        case 25: answer = LongParameterSetting(kWebProcessesType, -103, 0, set, value, 0, 32000, &stored); break;
        case 27:
            answer = LongParameterSetting(kSizeLimitType, -1, kNoSizeLimit, set, value, 100000, INT32_MAX, &stored);
            break;
        case 29:
        case 30: {
            const int16_t id = selector == 29 ? int16_t(-1) : int16_t(-101);
            // Works as a switch: 1 stores 1 and any other value stores 0.
            answer = LongParameterSetting(kWebLogType, id, 0, set, value == 1 ? 1 : 0, 0, 1, &stored);
            break;
        }
        case 35:
            answer =
                LongParameterSetting(kServerPortSettingType, -1, kDefaultServerPort, set, value, 0, INT32_MAX, &stored);
            break;
        case 37:
            if (set && SetRightToLeft(int16_t(std::min(value, 2))) == 0) stored = true;
            // Read back after the write so that the cached setting is refreshed and the answer is
            // the effective one; under a double-byte script, setting 1 answers 2.
            answer = GetRightToLeft();
            break;
        case 39:
        case 40: {
            const int16_t id = selector == 39 ? int16_t(-1) : int16_t(-101);
            answer = LongParameterSetting(kSslPortType, id, 1443, set, value, 0, INT32_MAX, &stored);
            break;
        }
        case 666:
            if (text != nullptr) {
                if (ParameterStore().hooks.debuggerOutput) {
                    ParameterStore().hooks.debuggerOutput(text);
                } else {
                    // The first byte of the Pascal string is its length, so the text starts one
                    // byte later and needs no terminator.
                    std::fwrite(text + 1, 1, text[0], stderr);
                    std::fputs("\r\n", stderr);
                }
            }
            answer = 0;
            break;
        default:
            // Selectors from 1 to 40 without a case of their own go to the hooks. Numbers outside
            // that range answer 0 and store nothing.
            if (selector >= 1 && selector <= 40) answer = ParameterOwnedElsewhere(table, selector, set, value, &stored);
            break;
    }
    // Written on every call, so a read always reports false.
    if (changed) *changed = stored;
    return answer;
}

// Drops the hooks and the two cached values; parameters already stored in resources stay as they
// are.
void ResetDatabaseParameters() { ParameterStore() = ParameterState{}; }

}  // namespace structure
