// Structure settings resources (see StructureSettings.h).
#include "database/structure/StructureSettings.h"

#include <cstring>

#include "database/structure/ComparisonSettings.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/SchedulerParameters.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ActionErrors.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace structure {

namespace {

// Builds the first resources of a structure file and later writes the default settings of a new
// database. Both jobs note the current resource file at their start and make it current again at
// their end. One static record holds the hooks, the server port and the read/write option; the
// hooks have to be installed before ApplyNewDatabaseSettings runs, since it calls them once, after
// its settings are written.
constexpr uint32_t kLookType = 0x4C6F6F6B;             // 'Look'
constexpr uint32_t kPasswordListsType = 0x50415137;    // 'PAQ7'
constexpr uint32_t kDatabasePrefsType = 0x44425052;    // 'DBPR'
constexpr uint32_t kLibraryType = 0x4C494241;          // 'LIBA'
constexpr uint32_t kTPQ7Type = 0x54505137;             // 'TPQ7'
constexpr uint32_t kLEQ7Type = 0x4C455137;             // 'LEQ7'
constexpr uint32_t kLiHeType = 0x4C694865;             // 'LiHe'
constexpr uint32_t kShowCustomizerType = 0x53484357;   // 'SHCW'
constexpr uint32_t kPublishType = 0x5055424C;          // 'PUBL'
constexpr uint32_t kPublishNameType = 0x50424E4D;      // 'PBNM'
constexpr uint32_t kServerPortType = 0x5345706F;       // 'SEpo'
constexpr uint32_t kWebVarsType = 0x77766172;          // 'wvar'
constexpr uint32_t kFormula2003Type = 0x46456333;      // 'FEc3'
constexpr uint32_t kFormulaDesignerType = 0x46457375;  // 'FEsu'
constexpr uint32_t kQuartzType = 0x5141545A;           // 'QATZ'
constexpr uint32_t kReadWriteType = 0x52574442;        // 'RWDB'
constexpr int32_t kMethodNameOffset = 52;
constexpr int32_t kMethodNameFill = 16;

// The port starts at the default, so EngineServerPort has an answer before a database has been
// created.
struct NewDatabaseState {
    NewDatabaseHooks hooks;
    int32_t serverPort = kDefaultServerPort;
    int32_t readWriteOption = 0;
};

// Built at the first call, so its use does not depend on the order in which static objects are
// constructed.
NewDatabaseState& NewDatabaseStore() {
    static NewDatabaseState state;
    return state;
}

// The current file's new resource with the bytes; false (the block freed)
// when it could not be added.
bool AddNewResource(uint32_t type, int16_t id, const void* bytes, int32_t size) {
    const Handle h = NewHandleChecked(size);
    if (h == 0) return false;
    // With size 0 nothing is copied and bytes may be null, as for the empty table names resource.
    if (size > 0) std::memcpy(mac::HandleData(h), bytes, size_t(size));
    // Cleared because the next test reads it: an error left by an earlier call would make a good
    // addition look failed and free a block the file already holds.
    PseudoResError = 0;
    if (PseudoAddResource(h, type, id) && PseudoResError == 0) return true;
    mac::DisposeHandle(h);
    return false;
}

// The caller must have made file current: the additions go to the current file, and only the
// update at the end names it. The first failure that is tested ends the sequence.
bool AddFirstResources(int16_t file) {
    const StructurePropertiesHeader header = NewStructurePropertiesHeader();
    if (!AddNewResource(kTableListType, 0, &header, sizeof header)) return false;
    if (!AddNewResource(kTableNamesType, 0, nullptr, 0)) return false;
    const uint8_t look = 255;
    if (!AddNewResource(kLookType, 128, &look, 1)) return false;
    for (int16_t id = 0; id <= 1; ++id) {
        uint8_t empty[4] = {};
        // The four zero bytes are stored scrambled, because a reader of the lists applies the same
        // XOR to get them back.
        ScramblePasswordList(empty);
        if (!AddNewResource(kPasswordListsType, id, empty, sizeof empty)) return false;
    }
    uint8_t prefs[20];
    std::memset(prefs, 0xFF, sizeof prefs);
    if (!AddNewResource(kDatabasePrefsType, 0, prefs, sizeof prefs)) return false;
    int32_t ticks = 0, minTime = 0, maxTime = 0;
    CurrentSchedulerParameters(&ticks, &minTime, &maxTime);
    if (SetSchedulerParameters(2, ticks, minTime, maxTime) != 0) return false;
    // The fonts' failure does not stop the rest, as the stored layout allows.
    SaveInterfaceFonts();
    const uint8_t library[2] = {};
    if (!AddNewResource(kLibraryType, 0, library, sizeof library)) return false;
    if (!AddNewResource(kTPQ7Type, 0, nullptr, 0)) return false;
    const uint8_t levels[50] = {};
    AddNewResource(kLEQ7Type, 0, levels, sizeof levels);
    if (!AddNewResource(kLiHeType, 0, nullptr, 0)) return false;
    // A step above whose failure is tolerated may have left an error; the update starts without
    // it.
    PseudoResError = 0;
    return PseudoUpdateResFile(file);
}

}  // namespace

// The record starts zeroed, so a field that is not set here is 0, the table count among them.
StructurePropertiesHeader NewStructurePropertiesHeader() {
    StructurePropertiesHeader h{};
    h.flags = 0x190E;
    h.passwordFormat = 15;
    h.version = 15;
    h.setting10 = 4444;
    for (auto& rect : h.rects) {
        // Bottom and right of -1 against top and left of 0 give a height and width of -1, which no
        // real box has.
        rect[2] = -1;
        rect[3] = -1;
    }
    h.autoSavePeriod = 54000;
    h.rect58[2] = -1;
    h.rect58[3] = -1;
    h.serverPort = 80;
    h.usersSorted = 1;
    for (uint8_t& option : h.startOptions) option = 1;
    return h;
}

bool CreateStructureResources(int16_t file) {
    // FitBoxToFields sizes table boxes from these metrics, so they are set before a table can be
    // added to the new file.
    BoxMetrics() = TableBoxMetrics{13, 16};
    const int16_t former = PseudoCurResFile();
    PseudoUseResFile(file);
    // If the switch did not take effect, the resources would land in the former file; the
    // comparison prevents that.
    const bool ok = PseudoCurResFile() == file && AddFirstResources(file);
    PseudoUseResFile(former);
    return ok;
}

void SetNewDatabaseHooks(const NewDatabaseHooks& hooks) { NewDatabaseStore().hooks = hooks; }
const NewDatabaseHooks& GetNewDatabaseHooks() { return NewDatabaseStore().hooks; }

int32_t EngineServerPort() { return NewDatabaseStore().serverPort; }

void ApplyNewDatabaseSettings() {
    const int16_t former = PseudoCurResFile();
    WriteResourceWord(kComparisonType, -1, 0);
    WriteResourceLong(kRightToLeftType, -1, 1);
    GetRightToLeft();
    WriteResourceWord(kSortWordType, -3, int16_t(GetSortTableWord(false)));
    WriteResourceByte(kShowCustomizerType, -1, 1);
    KeyEquivalents keys;
    GetDefaultKeyEquivalents(&keys);
    const std::array<uint8_t, 12> keyBytes = KeyEquivalentBytes(keys);
    WriteResourceBytes(kKeysType, -1, keyBytes.data(), int32_t(keyBytes.size()), true);
    OptionItem allowAll{true, {'*'}};
    WriteOptionList({allowAll}, kAllowDenyType, -1);
    WriteResourceLong(kWebVarsType, -1, 1);
    WriteResourceLong(kFormula2003Type, -1, 0);
    WriteResourceLong(kFormulaDesignerType, -1, 1);
    WriteResourceByte(kQuartzType, -1, 0);
    // Read and written back: an option already stored keeps its value, and a missing one is stored
    // as 0.
    NewDatabaseStore().readWriteOption = ReadResourceLong(kReadWriteType, -1, 0);
    WriteResourceLong(kReadWriteType, -1, NewDatabaseStore().readWriteOption);
    WriteResourceLong(kReadWriteType, -2, 0);
    const NewDatabaseHooks& hooks = NewDatabaseStore().hooks;
    // Zeroed, so the buffer starts as an empty Pascal string.
    uint8_t name[256] = {};
    ReadResourcePString(kPublishNameType, -1, name);
    const bool publish = ReadResourceByte(kPublishType, -1, 0) != 0;
    if (hooks.publication) hooks.publication(name, publish);
    NewDatabaseStore().serverPort = ReadResourceLong(kServerPortType, -1, kDefaultServerPort);
    if (hooks.serverPort) hooks.serverPort(NewDatabaseStore().serverPort);
    if (hooks.rereadCustomizerOption) hooks.rereadCustomizerOption();
    PseudoUseResFile(former);
}

// XORs each byte with the key, repeated as often as needed: with a key of 3 characters, byte 4
// uses character 4 % 3 = 1. A second run restores the bytes. An empty key returns early, since the
// remainder would divide by zero.
void ScramblePasswordList(std::span<uint8_t> bytes) {
    const std::string& key = PasswordScrambleKey();
    if (key.empty()) return;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= uint8_t(key[i % key.size()]);
}

}  // namespace structure
