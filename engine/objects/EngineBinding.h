// The engine object layer's binding to the engine: the one stored callback
// every request goes through, the singletons made at binding and removed at
// unbinding, sending one request, and the split of a variable name into its
// scope and bare name.
//
// The engine sits above this layer and the interface toolkit above the
// engine, so the toolkit's singletons (cursor, tips, clipboard) and the
// toolbox initialisers of the binding's last step come through tables the
// higher layers install before binding; an empty entry makes nothing.
#pragma once

#include <cstdint>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/ObjectRegistry.h"

class VEngine;
class VMemoryMgr;
class VObject;

// Variable scopes; 10 asks ParseVariableName to read the name's prefix.
inline constexpr int16_t kScopeLocal = 0;
inline constexpr int16_t kScopeProcess = 1;
inline constexpr int16_t kScopeInterprocess = 2;
inline constexpr int16_t kScopeFromName = 10;

// The error word of a request that could not be sent (no engine bound) and
// of a refused one.
inline constexpr int16_t kRequestRefused = -1;

// The toolkit's singletons, made in this order at binding.
struct EngineLayerObjectFactories {
    VObject* (*newCursor)() = nullptr;
    VObject* (*newTip)() = nullptr;
    VObject* (*newClipScrap)() = nullptr;
};
void SetEngineLayerObjectFactories(const EngineLayerObjectFactories& factories);

// The toolbox's global initialisers of the binding's last step, and their
// terminators, run at unbinding in the order of the members below. Filled by
// the looks, pictures, text editing and main-window code as those arrive.
struct ToolboxInitialisers {
    // Binding, in order.
    void (*initLooks)() = nullptr;  // look handlers, display resolution, blending
    void (*initSharedDrawingObjects)() = nullptr;
    void (*installMainWindowProc)() = nullptr;  // the previous one kept
    void (*initRichEdit)() = nullptr;           // OLE and the rich-edit library
    void (*initMedia)() = nullptr;              // not when running as a service
    void (*initSharedTextEditor)() = nullptr;   // the hidden editor that measures text
    // Unbinding, in order.
    void (*exitMedia)() = nullptr;
    void (*disposeOffscreenWorld)() = nullptr;
    void (*releaseRichEdit)() = nullptr;
    void (*restoreMainWindowProc)() = nullptr;
    void (*disposeSharedDrawingObjects)() = nullptr;
    void (*disposeLooks)() = nullptr;  // and the imaging library
    void (*disposeSharedTextEditor)() = nullptr;
};
void SetToolboxInitialisers(const ToolboxInitialisers& table);

// Makes the singletons and runs the initialisers; intlLanguage makes the
// language managers when none exist yet. A creation that fails leaves its
// singleton null and binding goes on. Once, at start-up.
void BindEngineLayer(EngineCallback callback, int32_t intlLanguage);
// Runs the terminators and deletes the singletons; nothing when not bound.
void UnbindEngineLayer();
bool IsEngineLayerBound();
// Unbinds, then empties every table installed here: back to the state at load.
void ResetEngineObjectLayer();

EngineCallback GetEngineCallback();
// The engine object stores the callback again when it is made.
void SetEngineCallback(EngineCallback callback);

VMemoryMgr* GetLayerMemoryMgr();
VEngine* GetLayerEngine();
VObject* GetLayerCursor();
VObject* GetLayerTip();
VObject* GetLayerClipScrap();

// Sends one request through the stored callback. Without a callback the
// error word becomes kRequestRefused and nothing else changes.
void SendEngineRequest(int16_t request, EngineBlock& block);

// 911 for a request on the virtual structure, else 0.
constexpr int32_t VirtualMarker(bool isVirtual) { return isVirtual ? kVirtualStructureMarker : 0; }

// out = name without its scope prefix; answers the scope (see the .cpp).
// out and name are Pascal strings of at most 255 characters; out may be
// name.
int16_t ParseVariableName(uint8_t* out, const uint8_t* name, int16_t scope);

// A pointer registered for the span of one request, so that it can travel
// in a 32-bit slot; 0 for a null pointer.
template <typename T>
class ScopedPointerId {
public:
    explicit ScopedPointerId(T* p) : fId(mac::RegisterPointer(p)) {}
    ~ScopedPointerId() {
        if (fId) mac::UnregisterPointer(fId);
    }
    ScopedPointerId(const ScopedPointerId&) = delete;
    ScopedPointerId& operator=(const ScopedPointerId&) = delete;
    mac::PointerId Id() const { return fId; }
    int32_t AsParam() const { return int32_t(fId); }

private:
    mac::PointerId fId;
};
