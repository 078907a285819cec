// The binding of the engine object layer and the one path of its requests.
#include "engine/objects/EngineBinding.h"

#include <cassert>
#include <cstring>
#include <new>

#include "engine/objects/DialogToolkit.h"
#include "engine/objects/EngineObjectDialog.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/Events.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Mac Roman lozenge: the interprocess prefix of one character.
constexpr uint8_t kLozenge = 215;

// Everything binding makes or replaces, kept in one place so that unbinding can undo it. The owns
// flags mark what binding itself created; a registry or system that already existed is left alone.
struct EngineLayerState {
    // Stands for the block allocator, the first singleton: unbinding does
    // nothing while it is clear.
    bool bound = false;
    EngineCallback callback = nullptr;
    VMemoryMgr* memoryMgr = nullptr;
    bool ownsIntl = false;
    VEngine* engine = nullptr;
    bool ownsSystem = false;
    VObject* cursor = nullptr;
    VObject* tip = nullptr;
    VObject* clipScrap = nullptr;
    EngineLayerObjectFactories factories;
    ToolboxInitialisers initialisers;
    // The toolbox's table of engine requests as it was before binding.
    EngineCallbacks previousToolboxCallbacks;
};

// The state is built on the first call, so the tables can be installed from any start-up code,
// whatever the order in which static objects are constructed.
EngineLayerState& LayerState() {
    static EngineLayerState state;
    return state;
}

void RunIfSet(void (*step)()) {
    if (step) step();
}

// The toolbox's own engine requests, sent through the layer where the
// engine has not installed a direct route.
void LayerAlert(const VString& text) {
    uint8_t pascal[256];
    // One length byte and at most 255 characters fill the 256-byte buffer. The buffer and its id
    // live to the end of the function, so the id stays valid throughout the request.
    PutBlockText(pascal, text, 255);
    ScopedPointerId<uint8_t> id(pascal);
    EngineFrame f;
    f.block.param1 = id.AsParam();
    SendEngineRequest(engine_request::kAlert, f.block);
}

// 362 answers in flag A, 361 (no sleep) in param4.
bool LayerEventRequest(int16_t request, int16_t mask, UiEventRecord* event) {
    mac::EventRecord record;
    ScopedPointerId<mac::EventRecord> id(&record);
    EngineFrame f;
    f.block.param1 = mask;
    f.block.handle = id.Id();
    SendEngineRequest(request, f.block);
    // The two requests report success in different places, so the test depends on which one was
    // sent. Only the low 16 bits of param4 count.
    bool answered =
        request == engine_request::kGetNextProcessEvent ? f.block.manyToOne != 0 : int16_t(f.block.param4) != 0;
    // With no callback stored, the error word is kRequestRefused (-1), so the answer is false and
    // the uninitialised record is never read. A null event is allowed and asks only whether there
    // is one.
    bool found = f.block.error == 0 && answered;
    if (found && event) {
        event->what = int16_t(record.what);
        event->message = int32_t(record.message);
        event->when = record.when;
        event->whereV = record.whereV;
        event->whereH = record.whereH;
        event->modifiers = record.modifiers;
    }
    return found;
}

bool LayerPendingEvent(int16_t mask, UiEventRecord* event) {
    return LayerEventRequest(engine_request::kGetNextProcessEvent, mask, event);
}

bool LayerTakeEvent(int16_t mask, UiEventRecord* event) {
    return LayerEventRequest(engine_request::kWaitNextEvent, mask, event);
}

void LayerYield() {
    EngineFrame f;
    SendEngineRequest(engine_request::kYield, f.block);
}

void LayerYieldAbsolute() {
    EngineFrame f;
    SendEngineRequest(engine_request::kYieldAbsolute, f.block);
}

void FillToolboxCallbacks(EngineLayerState& s) {
    // The snapshot is taken before anything is filled in, since unbinding puts it back whole. Only
    // empty entries get a layer route; one installed earlier keeps precedence.
    s.previousToolboxCallbacks = GetEngineCallbacks();
    EngineCallbacks table = s.previousToolboxCallbacks;
    if (!table.alert) table.alert = &LayerAlert;
    if (!table.pendingEvent) table.pendingEvent = &LayerPendingEvent;
    if (!table.waitNextEvent) table.waitNextEvent = &LayerTakeEvent;
    if (!table.yield) table.yield = &LayerYield;
    if (!table.yieldAbsolute) table.yieldAbsolute = &LayerYieldAbsolute;
    SetEngineCallbacks(table);
}

template <typename T>
void DeleteAndClear(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// The table is copied and read only during binding, so installing it later has no effect on
// singletons already made.
void SetEngineLayerObjectFactories(const EngineLayerObjectFactories& factories) { LayerState().factories = factories; }

// The terminators are read from this same table at unbinding, so replacing it while bound changes
// which of them run.
void SetToolboxInitialisers(const ToolboxInitialisers& table) { LayerState().initialisers = table; }

void BindEngineLayer(EngineCallback callback, int32_t intlLanguage) {
    EngineLayerState& s = LayerState();
    // A second call changes nothing, not even the callback; its arguments are ignored.
    if (s.bound) return;
    s.bound = true;
    s.memoryMgr = new (std::nothrow) VMemoryMgr_Mac;
    // Stored before the engine object and the other singletons are made, so a request sent during
    // their construction already has a route.
    s.callback = callback;
    FillToolboxCallbacks(s);
    if (!GetIntlRegistry()) s.ownsIntl = CreateIntlRegistry(intlLanguage) != nullptr;
    s.engine = new VEngine(callback);
    if (!VSystem::Get()) s.ownsSystem = CreateSystem(nullptr) != nullptr;
    if (GetIntlRegistry()) InitIntlKeyboards();
    if (s.factories.newCursor) s.cursor = s.factories.newCursor();
    if (s.factories.newTip) s.tip = s.factories.newTip();
    if (s.factories.newClipScrap) s.clipScrap = s.factories.newClipScrap();
    const ToolboxInitialisers& t = s.initialisers;
    RunIfSet(t.initLooks);
    RunIfSet(t.initSharedDrawingObjects);
    RunIfSet(t.installMainWindowProc);
    RunIfSet(t.initRichEdit);
    RunIfSet(t.initMedia);
    RunIfSet(t.initSharedTextEditor);
}

void UnbindEngineLayer() {
    EngineLayerState& s = LayerState();
    if (!s.bound) return;
    const ToolboxInitialisers& t = s.initialisers;
    // The terminators run while the singletons still exist; the deletions follow in the reverse of
    // their creation, ending with the memory manager.
    RunIfSet(t.exitMedia);
    RunIfSet(t.disposeOffscreenWorld);
    RunIfSet(t.releaseRichEdit);
    RunIfSet(t.restoreMainWindowProc);
    RunIfSet(t.disposeSharedDrawingObjects);
    RunIfSet(t.disposeLooks);
    RunIfSet(t.disposeSharedTextEditor);
    DeleteAndClear(s.clipScrap);
    DeleteAndClear(s.tip);
    DeleteAndClear(s.cursor);
    DeleteAndClear(s.engine);
    if (s.ownsSystem) DisposeSystem();
    s.ownsSystem = false;
    if (s.ownsIntl) DisposeIntlRegistry();
    s.ownsIntl = false;
    DeleteAndClear(s.memoryMgr);
    // Restores the table as it was before binding, which also drops any entry set by others in the
    // meantime.
    SetEngineCallbacks(s.previousToolboxCallbacks);
    s.previousToolboxCallbacks = EngineCallbacks();
    s.callback = nullptr;
    s.bound = false;
}

// Unbinding has to come first: it takes its terminators from the initialiser table, and emptying
// that table earlier would skip them.
void ResetEngineObjectLayer() {
    UnbindEngineLayer();
    EngineLayerState& s = LayerState();
    s.factories = EngineLayerObjectFactories();
    s.initialisers = ToolboxInitialisers();
    // Needed even after unbinding, which returns early when the layer is not bound, while
    // SetEngineCallback can store a callback without binding.
    s.callback = nullptr;
    SetDialogToolkitHooks(DialogToolkitHooks());
    SetEngineObjectDialogFactory(nullptr);
    ResetEngineObjectGlobals();
}

bool IsEngineLayerBound() { return LayerState().bound; }
EngineCallback GetEngineCallback() { return LayerState().callback; }
void SetEngineCallback(EngineCallback callback) { LayerState().callback = callback; }
VMemoryMgr* GetLayerMemoryMgr() { return LayerState().memoryMgr; }
VEngine* GetLayerEngine() { return LayerState().engine; }
VObject* GetLayerCursor() { return LayerState().cursor; }
VObject* GetLayerTip() { return LayerState().tip; }
VObject* GetLayerClipScrap() { return LayerState().clipScrap; }

void SendEngineRequest(int16_t request, EngineBlock& block) {
    EngineCallback callback = LayerState().callback;
    if (!callback) {
        block.error = kRequestRefused;
        return;
    }
    callback(request, &block);
}

int16_t ParseVariableName(uint8_t* out, const uint8_t* name, int16_t scope) {
    assert(out && name);
    uint8_t length = name[0];
    int32_t skip = 0;
    int16_t result = scope;
    // The prefix is examined only for kScopeFromName. With an explicit scope, a name such as $x is
    // copied with its $ and the given scope is returned.
    if (scope == kScopeFromName) {
        result = kScopeProcess;
        // The length is tested before each character, so bytes past the end of a short name are
        // not taken for a prefix. An empty name comes out empty with process scope, and a lone <
        // stays an ordinary process name.
        if (length >= 1 && name[1] == kLozenge) {
            skip = 1;
            result = kScopeInterprocess;
        } else if (length >= 2 && name[1] == '<' && name[2] == '>') {
            skip = 2;
            result = kScopeInterprocess;
        } else if (length >= 1 && name[1] == '$') {
            skip = 1;
            result = kScopeLocal;
        }
    }
    // For <>abc the length is 5 and skip is 2, so 3 characters are copied and the scope is
    // interprocess.
    uint8_t n = uint8_t(length - skip);
    // Since out may be name, the two ranges can overlap when a prefix is dropped; memcpy would not
    // allow that.
    std::memmove(out + 1, name + 1 + skip, n);
    out[0] = n;
    return result;
}
