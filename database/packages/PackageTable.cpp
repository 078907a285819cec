// The package table, its commands and themes, and the event selectors sent
// to packages (see PackageTable.h).
#include "database/packages/PackageTable.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>

#include "database/structure/ResourceChain.h"
#include "engine/core/ResourceStrings.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/VLibrary.h"

namespace packages {

namespace {

constexpr mac::ResType kThemeNames = mac::FourCharCode("THM#");
constexpr mac::ResType kThemeOfCommands = mac::FourCharCode("FON#");
constexpr mac::ResType kPatternList = mac::FourCharCode("Pat#");
constexpr uint32_t kBuiltInCode = mac::FourCharCode("0000");
constexpr uint32_t kNoModule = 0xFFFFFFFF;
// Spare records added whenever the command block has to grow. The first command makes room for 101
// records, so the block is not resized again until the 102nd.
constexpr int32_t kCommandGrowth = 100;

// All state of the package table sits here, and ResetPackageTable empties it by assigning a fresh
// value. The table and the commands are raw blocks whose capacity is read from their size, so the
// two counts tell how many records are in use. Growth can move both blocks. The slots live apart
// from the entries because packages are handed their addresses.
struct TableState {
    Ptr table = nullptr;
    int16_t count = 0;
    std::deque<void*> slots;  // the packages' data slots; a deque keeps their addresses
    Handle commands = 0;
    int16_t commandCount = 0;
    int16_t currentPackageId = 0;
    int16_t depthFlag = 0;
    int32_t handOver = 0;
    void* chartGlobals = nullptr;
    uint32_t engineCallId = 0;
    std::vector<uint32_t> entryIds;    // registered entries, unregistered at reset
    std::vector<uint32_t> libraryIds;  // adopted libraries, deleted at reset
    PackageHooks hooks;
};

// Built on first use, so callers running during static initialisation still find a constructed
// state.
TableState& State() {
    static TableState state;
    return state;
}

// The executor's id and function as the table registered them, so that a
// plug-in's call with that id is made without a registry look-up. Id 0 is
// none: it names nothing, and its call does nothing.
void IgnoreEngineCall(int16_t, void*) {}
// This pair must change together with engineCallId in the table state, because Q7ExecuteEngineCall
// compares with it before it asks the registry.
struct KeptEngineCall {
    uint32_t id;
    EngineCallFunction* call;
};
// Constant initialisation fills the pair before dynamic initialisers run, so there is a callable
// function here from the start.
constinit KeptEngineCall gEngineCall = {0, IgnoreEngineCall};

// Stands in for a built-in package whose hook is null, so that its entry id still leads to a
// function. CallPackages presets the answer to -1 and reads that value as no answer.
void NoEntry(int32_t, void*, void**, int32_t*) {}  // the answer stays -1

// The pointer holds only until AddPackage enlarges the table, which frees the old block.
PackageEntry* Entries() { return static_cast<PackageEntry*>(State().table); }

void Alert(int16_t list, int16_t item, const std::string& detail, int32_t error) {
    if (State().hooks.alert) {
        State().hooks.alert(list, item, detail, error);
        return;
    }
    uint8_t text[256];
    GetResourceString(text, list, item);
    syslog(LOG_WARNING, "%.*s %s (%d)", int(text[0]), reinterpret_cast<const char*>(text + 1), detail.c_str(),
           int(error));
}

std::string PascalText(const uint8_t* p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : ""; }

// The field needs limit + 1 bytes, and limit may not exceed 255 because the length is one byte.
// Longer text is cut, no terminator is written, and bytes behind the text keep their former
// values.
void StorePascal(uint8_t* field, std::string_view text, size_t limit) {
    const size_t n = std::min(text.size(), limit);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, text.data(), n);
}

// One letter can mean different codes by position: 'B' after '&' stores parameter kind 20, but
// after ':' it stores result kind 1. 'X' is accepted as a parameter (19) and refused as a result,
// since its result code is 0.
struct KindLetter {
    char letter;
    uint8_t parameter;
    uint8_t result;  // 0: not a result kind
};
constexpr KindLetter kKindLetters[] = {{'8', 14, 14}, {'B', 20, 1},  {'D', 6, 6},   {'H', 17, 17}, {'I', 1, 1},
                                       {'L', 2, 2},   {'N', 13, 13}, {'O', 16, 16}, {'P', 9, 9},   {'R', 18, 13},
                                       {'S', 4, 4},   {'T', 5, 5},   {'X', 19, 0},  {'Y', 15, 0},  {'Z', 11, 0}};

// Letters match in either case, so "&l" equals "&L". The cast matters because toupper is undefined
// for negative char values. Null means that no kind has this letter.
const KindLetter* KindOf(char c) {
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const KindLetter& k : kKindLetters)
        if (k.letter == upper) return &k;
    return nullptr;
}

// The command list of a package: the open files' 'STR#', else the
// engine's built-in texts; its items from 1, empty when there is none.
std::vector<std::string> CommandList(int16_t listId) {
    std::vector<std::string> items;
    // A list found in the open files wins even when it holds no items; the built-in texts are then
    // not consulted.
    if (std::vector<uint8_t> list; structure::ChainResourceBytes(kStringListType, listId, &list) && list.size() >= 2) {
        int16_t count = 0;
        std::memcpy(&count, list.data(), 2);
        size_t p = 2;
        // The stored count is not enough to go by: an item is taken only if its length byte and
        // text lie inside the resource. At p = 2 with length 5, the list must have at least 8
        // bytes, otherwise reading stops with the items gathered so far.
        for (int16_t i = 1; i <= count && p < list.size() && p + 1 + list[p] <= list.size(); ++i) {
            items.emplace_back(reinterpret_cast<const char*>(list.data() + p + 1), list[p]);
            p += 1 + list[p];
        }
        return items;
    }
    // Built-in lists carry no count, so the first empty text ends them. An empty item in the
    // middle would hide those after it.
    for (int16_t i = 1; i < INT16_MAX; ++i) {
        const std::string_view text = BuiltInString(listId, i);
        if (text.empty()) break;
        items.emplace_back(text);
    }
    return items;
}

// Adds the package, then its commands, then its themes. That order is required: AddPackage takes
// the current command count as the package's base, AddPluginCommand looks up the owner's call
// kind, and the themes are limited by the number of commands already added.
bool RegisterBuiltIn(const char* name, int16_t id, PackageEntryFunction* entry, uint16_t codeKind, bool alertMissing,
                     bool answerMissing) {
    const std::vector<std::string> commands = CommandList(id);
    uint8_t pname[256];
    StorePascal(pname, name, 255);
    uint8_t reference[262] = {};
    const int16_t index = AddPackage(pname, reference, mac::kNoResFile, id, uint16_t(id), kBuiltInCode, 0, 0, kNoModule,
                                     RegisterPackageEntry(entry ? entry : NoEntry), codeKind, 2, 0);
    if (index < 1) return true;
    // CallPackages sends kSelectorFreeMemory only to entries with this flag at 0. AddPackage sets
    // it to 1, and a later init call sets it again from the package's answer.
    GetPackage(index)->normalInit = 0;
    // Without a command list the package stays registered; only the alert and the returned value
    // depend on the caller's flags.
    if (commands.empty()) {
        if (alertMissing) Alert(kPackageAlertList, kNoChartCommandsItem, "", 0);
        return answerMissing;
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        uint8_t text[256];
        StorePascal(text, commands[i], 255);
        AddPluginCommand(uint16_t(id), uint16_t(index), uint16_t(i + 1), text);
    }
    if (id != kQuickReportPackageId) BuildPackageThemes(index, GetPackage(index)->commandBase);
    return true;
}

// The block is a handle to 32-bit handles, one per theme. The number of lists comes from the
// block's size, and zero elements, left by a failed allocation, are skipped. Clearing the fields
// makes a second call do nothing.
void DisposeThemes(PackageEntry& entry) {
    if (!entry.themeLists) return;
    const Handle lists = Handle(entry.themeLists);
    const int32_t n = mac::GetHandleSize(lists) / 4;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t h = 0;
        std::memcpy(&h, mac::HandleData(lists) + i * 4, 4);
        if (h) mac::DisposeHandle(Handle(h));
    }
    mac::DisposeHandle(lists);
    entry.themeLists = 0;
    entry.themeCount = 0;
}

}  // namespace

// The former id is unregistered before its record is overwritten, since nothing else here
// remembers it. A null engineCall hook gives id 0 paired with the function that does nothing.
void SetPackageHooks(const PackageHooks& hooks) {
    TableState& s = State();
    if (s.engineCallId) mac::UnregisterPointer(s.engineCallId);
    s.hooks = hooks;
    s.engineCallId = hooks.engineCall ? mac::RegisterPointer<EngineCallFunction>(hooks.engineCall) : 0;
    gEngineCall = {s.engineCallId, hooks.engineCall ? hooks.engineCall : IgnoreEngineCall};
}

const PackageHooks& GetPackageHooks() { return State().hooks; }

int16_t PackageCount() { return State().count; }

// Indexes run from 1 and others give null. Take the pointer again after code that may add
// packages, because the table can move.
PackageEntry* GetPackage(int16_t index) {
    return index >= 1 && index <= State().count ? Entries() + (index - 1) : nullptr;
}

// Unlike an entry pointer, this address survives later additions: appending to a deque does not
// move its elements.
void** PackageDataSlot(int16_t index) {
    return index >= 1 && index <= State().count ? &State().slots[size_t(index - 1)] : nullptr;
}

int32_t PackageCapacity() { return State().table ? mac::GetPtrSize(State().table) / kPackageEntrySize : 0; }

PackageEntryFunction* PackageEntryOf(int16_t index) {
    const PackageEntry* entry = GetPackage(index);
    return entry ? mac::PointerFromId<PackageEntryFunction>(entry->entry) : nullptr;
}

uint32_t EngineCallId() { return State().engineCallId; }

// Gives the new entry's index, or 0 when the count is at its maximum or memory fails. Allocation
// comes before the changes to the count, so a refused package leaves the existing entries as they
// were.
int16_t AddPackage(const uint8_t* name, const uint8_t* fileReference, int16_t resourceFile, int16_t packageId,
                   uint16_t commandListId, uint32_t reservedCode, uint8_t reservedFlag, uint16_t folderKind,
                   uint32_t module, uint32_t entry, uint16_t codeKind, uint32_t callKind, uint16_t reservedWord) {
    TableState& s = State();
    if (s.count == INT16_MAX) return 0;
    if (!s.table) {
        Ptr block = mac::NewPtrClear(kTableGrowth * kPackageEntrySize);
        // The command block may already exist, because AddPluginCommand creates it on demand. On
        // failure only a handle made here is freed.
        Handle commands = s.commands ? s.commands : mac::NewHandle(0);
        if (!block || !commands) {
            if (block) mac::DisposePtr(block);
            if (commands && commands != s.commands) mac::DisposeHandle(commands);
            return 0;
        }
        s.table = block;
        s.commands = commands;
    } else if (s.count + 1 > PackageCapacity()) {
        // The old block is released only after the new one exists and holds the copied entries, so
        // a failed allocation keeps the table usable.
        Ptr block = mac::NewPtrClear((s.count + kTableGrowth) * kPackageEntrySize);
        if (!block) return 0;
        std::memcpy(block, s.table, size_t(s.count) * kPackageEntrySize);
        mac::DisposePtr(s.table);
        s.table = block;
    }
    const int16_t index = int16_t(s.count + 1);
    PackageEntry& e = Entries()[index - 1];
    std::memset(&e, 0, sizeof e);
    StorePascal(e.name, PascalText(name), 31);
    e.packageId = packageId;
    e.commandListId = commandListId;
    // The number of commands before this package's own. With 12 commands present the base is 12,
    // and the package's item 1 becomes command 13. This holds only if its commands are added next,
    // without another package's in between.
    e.commandBase = uint16_t(s.commandCount);
    e.callKind = callKind;
    e.codeKind = codeKind;
    e.module = module;
    e.entry = entry;
    e.resourceFile = resourceFile;
    e.folderKind = folderKind;
    e.reserved76 = reservedCode;
    e.reserved348 = reservedFlag;
    e.reserved346 = reservedWord;
    e.normalInit = 1;
    e.enabled = 1;
    if (fileReference) std::memcpy(e.fileReference, fileReference, sizeof e.fileReference);
    // Slots and entries share their positions, so each new entry must append exactly one slot.
    s.slots.push_back(nullptr);
    s.count = index;
    return index;
}

bool RegisterChartPackage() {
    const bool ok = RegisterBuiltIn("Q7 Plotter", kChartPackageId, State().hooks.chartEntry, 1, true, false);
    // Hands the chart's data, kept by CallPackages from the chart's slot, to the newly registered
    // entry.
    for (int16_t i = 1; i <= State().count; ++i)
        if (GetPackage(i)->packageId == kChartPackageId) *PackageDataSlot(i) = State().chartGlobals;
    return ok;
}

bool RegisterOleToolsPackage() {
    return RegisterBuiltIn("\tOle Tools", kOleToolsPackageId, State().hooks.oleToolsEntry, 2, false, false);
}

bool RegisterQuickReportPackage() {
    // A missing command list counts as success here and raises no alert, whereas the chart package
    // alerts and reports failure.
    return RegisterBuiltIn("Q7 Quick Report", kQuickReportPackageId, State().hooks.quickReportEntry, 1, false, true);
}

// Only a strictly lower folder kind counts as older; an equal one does not. With flag 0, ids from
// kFirstNamedPackageId upwards are answered false without a search.
bool IsOlderPackageLoaded(int16_t packageId, int16_t flag, uint16_t folderKind) {
    if (flag == 0 && packageId >= kFirstNamedPackageId) return false;
    for (int16_t i = 1; i <= State().count; ++i) {
        const PackageEntry* e = GetPackage(i);
        if (e->packageId == packageId && e->folderKind < folderKind) return true;
    }
    return false;
}

// Groups the package's commands by theme. One resource gives a theme number for each command in
// order, the other starts with the number of themes. Each resulting list holds a 16-bit count
// followed by command numbers. Earlier lists are freed first, so the function can run again, and a
// missing resource leaves the package without themes.
void BuildPackageThemes(int16_t packageIndex, uint16_t commandBase) {
    PackageEntry* entry = GetPackage(packageIndex);
    if (!entry) return;
    DisposeThemes(*entry);
    // The package's own file first, then the structure and the chain.
    const int16_t first = entry->resourceFile != -1 ? entry->resourceFile : structure::kNoFirstFile;
    std::vector<uint8_t> themes, names;
    if (!structure::ChainResourceBytes(kThemeOfCommands, entry->packageId, &themes, first) ||
        !structure::ChainResourceBytes(kThemeNames, entry->packageId, &names, first) || names.size() < 2)
        return;
    int16_t count = 0;
    std::memcpy(&count, names.data(), 2);
    if (count > 0) {
        const Handle lists = mac::NewHandleClear(int32_t(count) * 4);
        if (!lists) return;
        for (int16_t t = 0; t < count; ++t) {
            // Four cleared bytes make an empty list with count 0. If the allocation fails, a zero
            // is stored and the commands of that theme are skipped below.
            const Handle list = mac::NewHandleClear(4);
            const uint32_t id = list;
            std::memcpy(mac::HandleData(lists) + t * 4, &id, 4);
        }
        entry = GetPackage(packageIndex);
        entry->themeCount = count;
        entry->themeLists = uint32_t(lists);
        // One signed byte per command of the package, never beyond its
        // commands or the resource.
        int32_t commands = 0;
        for (int16_t c = 1; c <= State().commandCount; ++c)
            if (GetPluginCommand(c)->packageIndex == packageIndex) ++commands;
        // With 10 theme bytes and 8 commands, only 8 bytes are used; with 5 bytes, the last 3
        // commands get no theme.
        const int32_t size = std::min(int32_t(themes.size()), commands);
        for (int32_t i = 1; i <= size; ++i) {
            const int8_t theme = int8_t(themes[size_t(i - 1)]);
            // The byte is signed, so values from 128 up read as negative and, like 0, put the
            // command in no theme.
            if (theme < 1 || theme > count) continue;
            uint32_t h = 0;
            std::memcpy(&h, mac::HandleData(lists) + (theme - 1) * 4, 4);
            const Handle list = Handle(h);
            if (!list) continue;
            int16_t n = 0;
            std::memcpy(&n, mac::HandleData(list), 2);
            // Room for the count, n + 1 numbers and one spare word: for n = 0 this asks for 6
            // bytes, of which 4 are used.
            const int32_t need = 2 * (n + 1) + 4;
            if (mac::GetHandleSize(list) < need) mac::SetHandleSize(list, need);
            if (mac::GetHandleSize(list) < need) continue;
            // The number is a position in the whole command table: with base 12 the package's
            // third command is stored as 15.
            const int16_t number = int16_t(commandBase + i);
            std::memcpy(mac::HandleData(list) + 2 + 2 * n, &number, 2);
            ++n;
            // The count is written after the number, and a list that could not grow was skipped
            // before, so the count covers only numbers really stored.
            std::memcpy(mac::HandleData(list), &n, 2);
        }
    }
}

int16_t PluginCommandCount() { return State().commandCount; }

// Points into the command block, which can move when a command is added, so do not keep the
// pointer across AddPluginCommand.
PluginCommandEntry* GetPluginCommand(int16_t position) {
    TableState& s = State();
    if (position < 1 || position > s.commandCount || !s.commands) return nullptr;
    return reinterpret_cast<PluginCommandEntry*>(mac::HandleData(s.commands)) + (position - 1);
}

// Splits a declaration into name, parameter kinds and result kind. "Add(&L;&S):L" gives the name
// "Add", parameter kinds 2 and 4, and result kind 2. When the count is at its maximum or memory
// fails, the command is dropped without a report.
void AddPluginCommand(uint16_t listId, uint16_t packageIndex, uint16_t itemNumber, const uint8_t* declaration) {
    TableState& s = State();
    if (s.commandCount == INT16_MAX) return;
    const int32_t needed = s.commandCount + 1;
    if (!s.commands) s.commands = mac::NewHandle(0);
    if (!s.commands) return;
    if (mac::GetHandleSize(s.commands) / kPluginCommandSize < needed) {
        mac::SetHandleSize(s.commands, (needed + kCommandGrowth) * kPluginCommandSize);
        if (mac::GetHandleSize(s.commands) / kPluginCommandSize < needed) return;
        // Enlarging a handle does not clear the added bytes. The unused records are zeroed here,
        // so parameter kinds that a declaration does not fill stay 0.
        std::memset(mac::HandleData(s.commands) + size_t(s.commandCount) * kPluginCommandSize, 0,
                    size_t(mac::GetHandleSize(s.commands)) - size_t(s.commandCount) * kPluginCommandSize);
    }
    // The count must rise first, because GetPluginCommand refuses positions beyond it.
    s.commandCount = int16_t(needed);
    PluginCommandEntry& c = *GetPluginCommand(s.commandCount);
    c.listId = listId;
    c.packageIndex = packageIndex;
    c.itemNumber = itemNumber;
    c.markedName = c.underscoreName = c.reserved47 = 0;

    std::string text = PascalText(declaration);
    const size_t open = text.find('(');
    const size_t colon = text.find(':');
    int32_t parameters = 0;
    uint8_t result = 0;
    if (open == std::string::npos && colon == std::string::npos) {
        StorePascal(c.name, text, 30);
        if (!text.empty() && text[0] == '_') c.markedName = c.underscoreName = 1;
        if (!text.empty() && text[0] == '%') c.markedName = 1;
    } else {
        // A missing character gives npos, the largest value, so the minimum picks whichever
        // delimiter exists and comes first.
        const std::string name = text.substr(0, std::min(open, colon));
        StorePascal(c.name, name, 29);
        if (!name.empty() && name[0] == '_') c.underscoreName = 1;
        if (!name.empty() && (name[0] == '%' || name[0] == '_')) c.markedName = 1;
        const std::string shown = PascalText(c.name);
        // Each '&' handled is overwritten with '*', which lets the next search move on and the
        // loop end. A bad kind or a surplus parameter raises an alert and is not counted, but the
        // rest of the declaration is still read.
        for (size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&')) {
            const KindLetter* kind = amp + 1 < text.size() ? KindOf(text[amp + 1]) : nullptr;
            if (!kind) {
                Alert(kDeclarationAlertList, kBadParameterItem, shown, 0);
            } else if (parameters == kMaxPluginParameters) {
                Alert(kDeclarationAlertList, kTooManyParametersItem, shown, 0);
            } else {
                c.parameterKinds[parameters++] = kind->parameter;
            }
            text[amp] = '*';
        }
        if (colon != std::string::npos) {
            // The colon's position was found before the loop above and still holds, because
            // replacing '&' with '*' does not change the length.
            const KindLetter* kind = colon + 1 < text.size() ? KindOf(text[colon + 1]) : nullptr;
            if (kind && kind->result)
                result = kind->result;
            else
                Alert(kDeclarationAlertList, kBadResultItem, shown, 0);
        }
    }
    c.parameterCount = uint16_t(parameters);
    c.resultKind = result;
    // The mark stays only on commands without accepted parameters; underscoreName is not affected.
    if (parameters > 0) c.markedName = 0;
    // The package must already be in the table, otherwise its command gets call kind 0.
    const PackageEntry* owner = GetPackage(int16_t(packageIndex));
    c.callKind = packageIndex == 0 || !owner ? 0 : owner->callKind;
    // A name index built before this command would never find it.
    lang::ReleasePluginCommandIndex();
}

// Cuts off the spare records. A command added later simply makes the block grow again.
void TrimPluginCommands() {
    TableState& s = State();
    if (s.commands) mac::SetHandleSize(s.commands, s.commandCount * kPluginCommandSize);
}

// Sends a selector to one package, or to the whole table when index is 0. The result is the last
// answer other than -1, or -1 if there was none. With no database open, index 0 returns 0 without
// calling, while a given index still goes through. Current resource file, depth flag and package
// id are put back afterwards, so calls may nest.
int32_t CallPackages(int32_t selector, int16_t index) {
    TableState& s = State();
    const bool open = s.hooks.databaseOpen && s.hooks.databaseOpen();
    if (!open && index == 0) return 0;
    const int16_t savedFile = mac::CurResFile();
    const int16_t savedDepth = int16_t(s.depthFlag & 0xFF);
    const int16_t callerPackageId = s.currentPackageId;
    s.depthFlag = 1;
    int32_t result = -1;
    int16_t first = index != 0 ? index : 1;
    // The range is fixed before the loop, so packages added by an entry during this pass are not
    // called in it.
    int16_t last = index != 0 ? index : s.count;
    const bool init = selector == kSelectorInit || selector == kSelectorInitAgain;
    // Teardown runs from last to first: three packages are called in the order 3, 2, 1.
    const bool backwards = selector == kSelectorTeardown;
    for (int16_t k = 0; k <= last - first; ++k) {
        const int16_t i = backwards ? int16_t(last - k) : int16_t(first + k);
        PackageEntry* e = GetPackage(i);
        if (!e) continue;
        if (e->resourceFile != -1) mac::UseResFile(e->resourceFile);
        // Except for init, a selector reaches only packages that were called before. Process start
        // and end also require interface version 0x650 or later.
        bool eligible =
            init || (e->called &&
                     (selector != kSelectorProcessStart && selector != kSelectorProcessEnd ? true : e->api650 != 0));
        PackageEntryFunction* entry = mac::PointerFromId<PackageEntryFunction>(e->entry);
        // Init goes even to a disabled package, provided its entry id leads to a function.
        bool call = (e->enabled && eligible) || (init && entry);
        // The id tested is that of the package that was current when this call began, not that of
        // the package about to be called.
        if (call && selector >= -199 && selector <= -100)
            call = structure::ChainHasResource(kPatternList, callerPackageId);
        if (call && selector == kSelectorFreeMemory) call = e->normalInit == 0;
        if (call && entry) {
            int32_t number = 0, start = 0;
            const bool process = s.hooks.currentProcess && s.hooks.currentProcess(&number, &start);
            const int16_t savedProcessPackage = process && s.hooks.processPackage ? s.hooks.processPackage() : 0;
            if (process && s.hooks.setProcessPackage) s.hooks.setProcessPackage(i);
            const int16_t savedId = s.currentPackageId;
            s.currentPackageId = e->packageId;
            // Set before the entry runs, so selectors sent from inside it already find the package
            // marked as called.
            e->called = 1;
            PackageInitBlock initBlock{kEngineVersion, 20, 3, s.engineCallId, 0};
            PackageClientBlock client{};
            void* params = nullptr;
            if (init) {
                params = &initBlock;
            } else if (selector == kSelectorClientList || selector == kSelectorClientEnd) {
                client.startParameter = start;
                client.processNumber = number;
                params = &client;
            } else if (selector == kSelectorProcessStart || selector == kSelectorProcessEnd) {
                // The number itself travels in the pointer argument; there is no block behind it.
                params = reinterpret_cast<void*>(intptr_t(s.handOver));
            }
            if (e->resourceFile != -1) mac::UseResFile(e->resourceFile);
            int32_t answer = -1;
            entry(selector, params, &s.slots[size_t(i - 1)], &answer);
            // When the table grows, the old block is freed, and the pointer taken before the call
            // would dangle.
            e = GetPackage(i);  // an entry may have added packages
            if (init) {
                e->normalInit = answer != kAnswerUninitialised ? 1 : 0;
                // Only the low 16 bits are the version. 0x650 sets api600 and api650 but leaves
                // api660 clear.
                const uint32_t version = initBlock.interfaceVersion & 0xFFFF;
                e->api600 = version >= 0x600;
                e->api650 = version >= 0x650;
                e->api660 = version >= 0x660;
            }
            // For this selector 254 is the only answer that counts; others do not change the
            // result.
            if (selector == -100) {
                if (answer == 254) result = 254;
            } else if (answer != -1) {
                result = answer;
            }
            s.currentPackageId = savedId;
            if (process && s.hooks.setProcessPackage) s.hooks.setProcessPackage(savedProcessPackage);
        }
        // Kept after the chart's turn in the loop, even if it was not called, for
        // RegisterChartPackage to put into a new entry's slot.
        if (e->packageId == kChartPackageId) s.chartGlobals = s.slots[size_t(i - 1)];
    }
    s.depthFlag = savedDepth;
    mac::UseResFile(savedFile);
    return result;
}

void SetPackageHandOver(int32_t value) { State().handOver = value; }
int16_t CurrentPackageId() { return State().currentPackageId; }
int16_t PackageCallDepthFlag() { return State().depthFlag; }

// Marks a package as current for the lifetime of the object, for work done outside CallPackages.
// Scopes must end in reverse order, because each restores the values it found.
PackageCallScope::PackageCallScope(int16_t packageId)
    : fSavedId(State().currentPackageId), fSavedDepth(State().depthFlag) {
    State().currentPackageId = packageId;
    State().depthFlag = 1;
}

PackageCallScope::~PackageCallScope() {
    State().currentPackageId = fSavedId;
    State().depthFlag = fSavedDepth;
}

// The three fields are cleared in a copy, so the live entries keep their module, entry and data.
std::vector<uint8_t> ClientPackageTable() {
    std::vector<uint8_t> out(size_t(State().count) * kPackageEntrySize);
    for (int16_t i = 1; i <= State().count; ++i) {
        PackageEntry copy = *GetPackage(i);
        copy.module = 0;
        copy.entry = 0;
        copy.packageData = 0;
        std::memcpy(out.data() + size_t(i - 1) * kPackageEntrySize, &copy, sizeof copy);
    }
    return out;
}

std::vector<uint8_t> ClientCommandTable() {
    const TableState& s = State();
    std::vector<uint8_t> out(size_t(s.commandCount) * kPluginCommandSize);
    // Only counted records are copied, not the spare ones. The test also covers a command handle
    // that was never created.
    if (s.commandCount) std::memcpy(out.data(), mac::HandleData(s.commands), out.size());
    return out;
}

// The id is remembered so that ResetPackageTable can unregister it; a failed registration gives 0
// and is not kept.
uint32_t RegisterPackageEntry(PackageEntryFunction* entry) {
    const uint32_t id = mac::RegisterPointer<PackageEntryFunction>(entry);
    if (id) State().entryIds.push_back(id);
    return id;
}

// Takes ownership: ResetPackageTable deletes the library, so the caller must not. Null gives id 0.
uint32_t AdoptPackageLibrary(void* library) {
    auto* lib = static_cast<VLibrary*>(library);
    if (!lib) return 0;
    const uint32_t id = mac::RegisterPointer<VLibrary>(lib);
    State().libraryIds.push_back(id);
    return id;
}

// Teardown comes first because packages need their entries and slots to be called. The hooks are
// carried across by hand, since the reset clears them with the rest of the state.
void ReleasePackages() {
    CallPackages(kSelectorTeardown, 0);
    const PackageHooks hooks = State().hooks;
    ResetPackageTable();
    State().hooks = hooks;
}

// Theme lists and resource files are released while the entries that name them still exist.
// Nothing is sent to the packages here; that is left to ReleasePackages.
void ResetPackageTable() {
    TableState& s = State();
    for (int16_t i = 1; i <= s.count; ++i) {
        PackageEntry* e = GetPackage(i);
        DisposeThemes(*e);
        if (e->resourceFile != -1) mac::CloseResourceFile(e->resourceFile);
    }
    if (s.table) mac::DisposePtr(s.table);
    if (s.commands) mac::DisposeHandle(s.commands);
    for (uint32_t id : s.entryIds) mac::UnregisterPointer(id);
    // Entry ids are already unregistered at this point, so none leads into a library being
    // deleted. Each library is deleted before its own id goes, because the pointer is found
    // through that id.
    for (uint32_t id : s.libraryIds) {
        delete mac::PointerFromId<VLibrary>(id);
        mac::UnregisterPointer(id);
    }
    if (s.engineCallId) mac::UnregisterPointer(s.engineCallId);
    s = TableState{};
    gEngineCall = {0, IgnoreEngineCall};
}

namespace {

int16_t LookupPackageCount() { return PackageCount(); }

bool LookupPackage(int16_t position, lang::PackageInfo* out) {
    const PackageEntry* e = GetPackage(position);
    if (!e) return false;
    out->id = e->packageId;
    // A package without its own file has -1 here, which becomes the key 65535.
    out->key = uint16_t(e->resourceFile);
    // This is the count of commands before the package, so its first command is at this position
    // plus one.
    out->firstCommand = int16_t(e->commandBase);
    return true;
}

int16_t LookupCommandCount() { return PluginCommandCount(); }

bool LookupCommand(int16_t position, uint8_t* pnameOut, int16_t* package) {
    const PluginCommandEntry* c = GetPluginCommand(position);
    if (!c) return false;
    // Copies the whole name field, one length byte and 31 bytes of text, so the caller's buffer
    // needs 32 bytes.
    std::memcpy(pnameOut, c->name, 32);
    *package = int16_t(c->packageIndex);
    return true;
}

}  // namespace

void InstallPackageLookups() {
    // Starts from the source already installed, so its other members survive when these four are
    // replaced.
    lang::PluginSource source = lang::GetPluginSource();
    source.packageCount = LookupPackageCount;
    source.package = LookupPackage;
    source.commandCount = LookupCommandCount;
    source.command = LookupCommand;
    lang::SetPluginSource(source);
}

}  // namespace packages

// What plug-ins call to reach the engine: the id they were given at
// offset 12 of the initialisation block, a request number and its block.
extern "C" __attribute__((visibility("default"))) void Q7ExecuteEngineCall(uint32_t callId, int16_t selector,
                                                                           void* block) {
    // The current id is served without a registry look-up, and id 0 matches while no engine call
    // is registered. Other ids are looked up, and one that leads to nothing is ignored.
    if (callId == packages::gEngineCall.id) return packages::gEngineCall.call(selector, block);
    if (auto* call = mac::PointerFromId<packages::EngineCallFunction>(callId)) call(selector, block);
}
