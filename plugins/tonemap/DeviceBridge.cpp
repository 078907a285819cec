// The device bridge call (see DeviceBridge.h).
#include "plugins/tonemap/DeviceBridge.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

namespace device_bridge {

// Forwards a plug-in command to a separately loaded library and returns the library's text as a
// blob. The entry copies the area's instance value under the lock, lets the lock go, loads the
// library through Load if needed and runs Call. For commands at or below zero it then locks the
// area again to store the changed value. TheBinding is the one record shared by loading, calling
// and teardown. Instances must be ended before ReleaseDeviceBridge, since Call does nothing once
// the binding is emptied.
constexpr const char* kBridgeFile = "ZRN_TonTools_IacExt.so";
constexpr const char* kNotLoaded = "err: gExtDeviceWSIDLLInstance == nil";
constexpr int kRelease = -1;

using Wrapper = void (*)(char** slot, int a, int command, int b, char** out);
using ReleaseText = void (*)(char* text);
using SetYield = void (*)(void (*)());

struct Binding {
    void* library = nullptr;
    Wrapper call = nullptr;
    ReleaseText release = nullptr;
    SetYield setYield = nullptr;
    bool lacksEntry = false;  // loaded without the entry: not tried again
};
Binding& TheBinding() {
    static Binding binding;
    return binding;
}

// The bridge's path: the folder of the library this code is in.
std::string BridgePath() {
    Dl_info info{};
    // The address of a function defined here identifies the library that holds this code. If the
    // lookup fails, the bare file name leaves the search to dlopen.
    if (dladdr(reinterpret_cast<void*>(&TheBinding), &info) == 0 || info.dli_fname == nullptr) return kBridgeFile;
    const std::string self = info.dli_fname;
    const size_t slash = self.find_last_of('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + kBridgeFile;
}

void YieldToEngine() { PA_Yield(); }

// False with the error text when the bridge could not be loaded.
bool Load(std::string* error) {
    Binding& b = TheBinding();
    if (b.library != nullptr) return true;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call.
    b.library = dlopen(BridgePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b.library == nullptr) {
        *error = kNotLoaded;
        return false;
    }
    b.call = reinterpret_cast<Wrapper>(dlsym(b.library, "CallAndInstantiateWrapper"));
    b.release = reinterpret_cast<ReleaseText>(dlsym(b.library, "ReleaseBridgeText"));
    b.setYield = reinterpret_cast<SetYield>(dlsym(b.library, "SetBridgeYield"));
    // Texts the bridge makes are freed only by the bridge.
    if (b.call == nullptr || b.release == nullptr) {
        // A null call pointer is what Call tests, so it answers with empty text. The library stays
        // open until ReleaseDeviceBridge.
        b.call = nullptr;
        b.lacksEntry = true;
    }
    if (b.setYield) b.setYield(YieldToEngine);
    return true;
}

std::string Call(uint32_t* slot, int a, int command, int b) {
    const Binding& binding = TheBinding();
    if (binding.call == nullptr) return {};
    char* instance = reinterpret_cast<char*>(uintptr_t(*slot));
    char* out = nullptr;
    binding.call(&instance, a, command, b, &out);
    // Only a command at or below zero may change the caller's slot; for positive commands a
    // changed instance pointer is dropped.
    if (command <= 0) *slot = uint32_t(reinterpret_cast<uintptr_t>(instance));
    std::string text = out ? std::string(out) : std::string();
    if (out) binding.release(out);
    return text;
}

}  // namespace device_bridge

void Entry_ExtDevice_WSIcallOption(PA_PluginParameters params) {
    using namespace device_bridge;
    const int32_t id = PA_GetLongParameter(params, 1);
    const int a = PA_GetShortParameter(params, 2);
    const int command = PA_GetShortParameter(params, 3);
    const int b = PA_GetShortParameter(params, 4);
    uint32_t slot = 0;
    {
        AudioAreaLock area(id);
        if (!area) {
            PA_ReturnBlob(params, "", 0);
            return;
        }
        slot = area->bridgeWrapper;
    }
    std::string answer;
    if (!TheBinding().lacksEntry && Load(&answer)) {
        // The area is not held across the call: the bridge lets other
        // processes run while it waits.
        answer = Call(&slot, a, command, b);
        if (command <= 0) {
            AudioAreaLock area(id);
            // The area may have gone while the lock was free. A returned instance then has no
            // record to live in and is ended here.
            if (area) area->bridgeWrapper = slot;
            else if (slot != 0) ReleaseBridgeInstance(&slot);
        }
    }
    PA_ReturnBlob(params, answer.data(), int32_t(answer.size()));
}

void ReleaseBridgeInstance(uint32_t* slot) {
    if (*slot == 0) return;
    device_bridge::Call(slot, 0, device_bridge::kRelease, 0);
    *slot = 0;
}

void ReleaseDeviceBridge() {
    device_bridge::Binding& b = device_bridge::TheBinding();
    if (b.library == nullptr) return;
    // The callback must be withdrawn while the library is still mapped, before dlclose.
    if (b.setYield) b.setYield(nullptr);
    dlclose(b.library);
    b = {};
}

}  // namespace tonemap
