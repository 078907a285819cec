// The entry the engine calls and the request call every PA_ function goes
// through (see EngineCall.h).
#include "plugins/support/EngineCall.h"

#include "plugins/support/PluginApi.h"

namespace q7plugin {

namespace {

// The engine's callback: the registry id of its request executor, unset
// (0) until the first initialise call. Nothing clears it.
uint32_t gCallQ7 = 0;

}  // namespace

int16_t& LastError() {
    static int16_t sErrorCode = 0;
    return sErrorCode;
}

int16_t SendQuietly(Request request, EngineBlock& block) {
    Q7ExecuteEngineCall(gCallQ7, int16_t(-request), &block);
    return block.error;
}

int16_t Send(Request request, EngineBlock& block) {
    const int16_t error = SendQuietly(request, block);
    SetLastError(error);
    return error;
}

}  // namespace q7plugin

// The init block is read and answered before PluginMain runs, so that the
// plug-in's initialisation can already send requests.
extern "C" __attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data,
                                                                  int32_t* result) {
    q7plugin::PluginBlock block{params, result, data};
    if ((selector == q7plugin::kSelectorInit || selector == q7plugin::kSelectorInitAgain) && params != nullptr) {
        auto* init = static_cast<q7plugin::PluginInitBlock*>(params);
        q7plugin::gCallQ7 = init->engineCall;
        init->interfaceVersion = q7plugin::kInterfaceVersion;
    }
    PluginMain(selector, &block);
}

int32_t PA_GetLastError() { return q7plugin::LastError(); }
