// The engine object: its life, what it caches of the engine, and the
// operations that do more than one request.
#include "engine/objects/VEngine.h"

#include "engine/objects/EngineRequests.h"
#include "toolbox/containers/VChainListOf.h"
#include "toolbox/resources/VMacResFile.h"

namespace {

struct VEngineLayerGlobals {
    VChainListPtrOf<VObject*>* dialogs = nullptr;
    VMacResFile* structureFile = nullptr;
    DesignResFileFactory designFactory = nullptr;
};

VEngineLayerGlobals& EngineGlobals() {
    static VEngineLayerGlobals globals;
    return globals;
}

void ReplaceEngineDialogList() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g.dialogs = new VChainListPtrOf<VObject*>;
}

}  // namespace

void SetDesignResFileFactory(DesignResFileFactory factory) { EngineGlobals().designFactory = factory; }
VChainListPtrOf<VObject*>* GetEngineDialogList() { return EngineGlobals().dialogs; }
VMacResFile* GetStructureResFile() { return EngineGlobals().structureFile; }

void ResetEngineObjectGlobals() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g = VEngineLayerGlobals();
}

VEngine::VEngine(EngineCallback callback) {
    SetEngineCallback(callback);
    ReplaceEngineDialogList();
    Refresh();
}

VEngine::~VEngine() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g.dialogs = nullptr;
    if (g.structureFile == fStructureFile) g.structureFile = nullptr;
    delete fStructureFile;
    delete fPreferencesFile;
    delete fDesignFile;
}

void VEngine::Refresh() {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    SendEngineRequest(engine_request::kGetEngineInfo, b);
    fVersion = b.param2;
    fDatabaseLocked = (b.handle >> 30) & 1;
    uint32_t flags = uint32_t(b.param1);
    fCompiled = (flags >> 27) & 1;
    fClient = (flags >> 26) & 1;
    fServer = (flags >> 25) & 1;
    GetBlockText(fStructureName, b.name, sizeof b.name);
    GetBlockText(fDataName, b.stringValue, sizeof b.stringValue);

    VEngineLayerGlobals& g = EngineGlobals();
    if (g.structureFile == fStructureFile) g.structureFile = nullptr;
    delete fStructureFile;
    fStructureFile = new VMacResFile(int16_t(b.longValue));
    if (fStructureFile) fStructureFile->SetSearchAll(1);
    delete fDesignFile;
    fDesignFile = g.designFactory ? g.designFactory() : nullptr;
    ReplaceEngineDialogList();
    g.structureFile = fStructureFile;
}
