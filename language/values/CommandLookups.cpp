// Name lookups of commands and methods, with the sorted indexes that make
// them fast and the plain scans they fall back on when memory is short.
// Lists read from the structure or the resources are outside input: every
// count is cut to what its block holds and every name to its field.
#include "language/values/CommandLookups.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/core/CheckedMemory.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/ProgramResources.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/LangValueLayout.h"

namespace lang {

namespace {

// The id of a resource of this type is a method's id. HasCompiledCode asks whether the entry is
// there, and FindMethodCode hands its data to the decoder.
constexpr uint32_t kMethodCodeType = 0x43435137;   // 'CCQ7'
constexpr uint32_t kMethodNamesType = 0x54505137;  // 'TPQ7'
// A stored entry starts with the name field and has the method's id right behind it;
// LoadMethodNameTable skips the bytes after that.
constexpr int32_t kStoredMethodNameEntrySize = 44;
constexpr uint8_t kHiddenCommandMark = '@';
// A name copied from a 32-byte field, or a command name of the list.
constexpr int32_t kNameFieldChars = 31;
// A slot is a Pascal string: the length byte and room for 81 characters. CopyName cuts command
// names to kMaxCommandNameLength and knows nothing of the slot, so that limit must stay at 81 or
// below.
constexpr int32_t kCommandNameSlot = 82;
// Bounds the memory of commandAnswers: once this many are kept, FindCommandByName empties the map
// and starts again.
constexpr size_t kMostCommandAnswers = 4096;

// Laid directly over the bytes of a table handle, so the size and offsets checked below must hold.
// The code handle belongs to the table: it is 0 until FindMethodCode first decodes the method, and
// DisposeMethodNameTable frees it.
struct MethodNameEntry {
    uint8_t name[kMethodNameField];
    int16_t id;
    int16_t count;
    Handle code;
};
static_assert(sizeof(MethodNameEntry) == kMethodNameEntrySize);
static_assert(offsetof(MethodNameEntry, id) == kNameEntryOffId);
static_assert(offsetof(MethodNameEntry, count) == kNameEntryOffCount);
static_assert(offsetof(MethodNameEntry, code) == kNameEntryOffCode);

// The engine's lookup state: one set for the whole engine.
struct LookupState {
    int16_t commandListId = kCommandNameList;
    Handle commandNames = 0;  // kCommandNameSlot bytes per command, command k at k - 1
    Handle commandOrder = 0;  // 0-based positions into commandNames, sorted by name
    Handle allMethodsIndex = 0;
    Handle compiledMethodsIndex = 0;
    Handle pluginCommandIndex = 0;  // 1-based command positions, sorted by name
    // The answers of the index to names already asked, by their bytes (0:
    // no command): every word the parser meets is asked for, most of them
    // again and again. They go with the index.
    std::unordered_map<std::string, int16_t> commandAnswers;
    // The first characters of the names of each index, with the index:
    // most words the parser asks for (numbers above all) begin like no
    // name of a table, which then need not be searched.
    NameInitials commandInitials;
    // One set serves both method indexes. It is built from the names in the full list, so a "no"
    // from it also holds for the compiled methods.
    NameInitials methodInitials;
    NameInitials pluginInitials;
    MethodSource methods;
    PluginSource plugins;
    MethodCodeDecoder decoder = nullptr;
};

}  // namespace

// One more each time the index is dropped: a name kept from it is then stale.
uint32_t detail::gCommandIndexGeneration = 1;

namespace {

LookupState& TheLookupState() {
    static LookupState state;
    return state;
}

// The word is signed: stored bytes FF FF give -1, which is why counts read this way are clamped
// before use.
int16_t LoadHostWord(const uint8_t* p) { return int16_t(mac::LoadLE16(p)); }

bool Equal(const uint8_t* a, const uint8_t* b) { return CompareNames(a, b) == kOrderEqual; }
bool Before(const uint8_t* a, const uint8_t* b) { return CompareNames(a, b) == kOrderLess; }

// Copies a Pascal string kept in a field of fieldSize bytes, cut to max characters.
void CopyName(uint8_t* out, const uint8_t* field, int32_t fieldSize, int32_t max) {
    // The smallest of three limits wins. A length byte of 200 in a 32-byte field with max 31 gives
    // 31, so a damaged length cannot read past the field. The out buffer must hold max + 1 bytes.
    const int32_t length = std::min({int32_t(field[0]), fieldSize - 1, max});
    out[0] = uint8_t(length);
    std::memcpy(out + 1, field + 1, size_t(length));
}

// Elements of n bytes the block holds, at most `wanted`.
int32_t EntriesIn(Handle h, int32_t entrySize, int32_t wanted) {
    // A null handle, an empty request or a negative count gives 0, so loops over the result simply
    // do not run. A partial entry at the block's end is not counted: 100 bytes of 44-byte entries
    // give 2.
    if (h == 0 || mac::HandleData(h) == nullptr || wanted <= 0) return 0;
    return std::min(wanted, mac::GetHandleSize(h) / entrySize);
}

// The pointer holds only while the block stays where it is; fetch it again after anything that may
// allocate or resize.
int16_t* Positions(Handle index) { return reinterpret_cast<int16_t*>(mac::HandleData(index)); }

// Halving search over sorted positions; nameAt gives the name of a
// position (null when it is out of range).
template <typename NameAt>
int32_t SearchSorted(Handle index, const uint8_t* name, NameAt nameAt) {
    // The count comes from the handle's size, so an index must be shrunk to its filled part once
    // built. The range searched is low up to but not including high: with 5 positions the first
    // look is at 2, then at 1 or 4.
    const int32_t count = EntriesIn(index, 2, INT16_MAX);
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        // The positions are fetched anew in each round, because nameAt may call out to a plug-in
        // source and a pointer kept across that call could go stale.
        const int16_t position = Positions(index)[middle];
        const uint8_t* candidate = nameAt(position);
        // A position without a name ends the search as "not found"; there is nothing to compare,
        // so neither half can be chosen.
        if (candidate == nullptr) return -1;
        const uint8_t order = CompareNames(candidate, name);
        if (order == kOrderEqual) return position;
        if (order == kOrderGreater)
            high = middle;
        else
            low = middle + 1;
    }
    return -1;
}

// --- command names

int32_t CommandListCount(int16_t listId) {
    const Handle list = GetResourceChecked(kStringListType, listId);
    if (list != 0 && mac::GetHandleSize(list) >= 2) {
        // The layer hands string lists out in the machine's order; each item
        // takes at least its length byte.
        const int32_t count = LoadHostWord(mac::HandleData(list));
        // The stored count is limited by the bytes after the count word: a list of 10 bytes has
        // room for at most 8 items, so a claimed 500 becomes 8 and a negative count becomes 0.
        return std::clamp<int32_t>(count, 0, mac::GetHandleSize(list) - 2);
    }
    // The program's own lists count every number, also those without a name.
    if (const int16_t count = CountProgramStrings(listId); count > 0) return count;
    // Other built-in lists have no count: they run to their last named
    // command, past the numbers that name none.
    int32_t count = 0;
    uint8_t item[256];
    // The whole number range is walked, as a gap does not end the list: names at 1, 2 and 5 give a
    // count of 5.
    for (int32_t number = 1; number <= kLastCommandNumber; ++number) {
        GetResourceString(item, listId, int16_t(number));
        if (item[0] != 0) count = number;
    }
    return count;
}

// Names, order, cached answers and initials describe the same list and must go together; an answer
// left behind would give numbers of the old list.
void FreeCommandIndex() {
    LookupState& s = TheLookupState();
    DisposeHandleAndClear(&s.commandNames);
    DisposeHandleAndClear(&s.commandOrder);
    ++detail::gCommandIndexGeneration;
    s.commandAnswers.clear();
    s.commandInitials.Forget();
}

// Takes a 0-based position, one less than the command number. The pointer leads into the names
// block and holds until that block moves or is freed.
const uint8_t* CommandNameAt(int16_t position) {
    // One look-up of the block: every traced command line asks for its name.
    const mac::HandleBytes names = mac::BytesOfHandle(TheLookupState().commandNames);
    if (names.data == nullptr || position < 0 || position >= std::min<int32_t>(INT16_MAX, names.size / kCommandNameSlot))
        return nullptr;
    return names.data + position * kCommandNameSlot;
}

// Fills two blocks: the names in command order, blanks included, so that a number leads straight
// to its slot, and the positions of the named commands sorted for searching.
bool BuildCommandIndex() {
    LookupState& s = TheLookupState();
    const int32_t count = CommandListCount(s.commandListId);
    s.commandNames = NewHandleChecked(count * kCommandNameSlot);
    s.commandOrder = NewHandleChecked(count * 2);
    // Both blocks or neither: FindCommandByName tests only commandOrder and GetCommandName only
    // commandNames, so half an index would be taken for a whole one.
    if (s.commandNames == 0 || s.commandOrder == 0) {
        FreeCommandIndex();
        return false;
    }
    int32_t named = 0;
    uint8_t item[256];
    s.commandInitials.Start();
    for (int32_t i = 0; i < count; ++i) {
        GetResourceString(item, s.commandListId, int16_t(i + 1));
        // The slot's address is worked out after GetResourceString, so a block moved while the
        // resource was read leaves no stale pointer.
        uint8_t* slot = mac::HandleData(s.commandNames) + i * kCommandNameSlot;
        CopyName(slot, item, 256, kMaxCommandNameLength);
        // Unnamed commands keep their slot but get no place in the order: the names "A", "", "B"
        // give the positions 0 and 2, and named ends at 2.
        if (slot[0] != 0) Positions(s.commandOrder)[named++] = int16_t(i);
        s.commandInitials.Add(slot);
    }
    // SearchSorted takes its count from the size, so the unused tail has to go or its leftover
    // words would be searched as positions. The order pointer is fetched after the resize for the
    // same reason as above.
    SetHandleSizeChecked(s.commandOrder, named * 2);
    int16_t* order = Positions(s.commandOrder);
    std::sort(order, order + named, [](int16_t a, int16_t b) { return Before(CommandNameAt(a), CommandNameAt(b)); });
    return true;
}

// --- methods

Handle CurrentMethodList() { return TheLookupState().methods.methodList ? TheLookupState().methods.methodList() : 0; }
int16_t CurrentMethodCount() {
    return TheLookupState().methods.methodCount ? TheLookupState().methods.methodCount() : 0;
}

// The source's own answer comes first; without one the module manager is asked for the code entry,
// and with no manager the method counts as not compiled.
bool HasCompiledCode(int16_t methodId) {
    if (TheLookupState().methods.hasCompiledCode) return TheLookupState().methods.hasCompiledCode(methodId);
    ModuleMgr* modules = CurrentModuleMgr();
    return modules != nullptr && modules->ModuleEntryPresent(kMethodCodeType, methodId);
}

// Numbers start at 1, so method 3 lies two entries in. Nothing is checked here: callers must first
// limit the number by EntriesIn or by the handle's size.
const uint8_t* MethodEntry(Handle methods, int32_t number) {
    return mac::HandleData(methods) + (number - 1) * kMethodEntrySize;
}

int16_t MethodId(Handle methods, int32_t number) { return LoadHostWord(MethodEntry(methods, number) + kMethodOffId); }

// The method's name, cut to 31 characters, into out (32 bytes).
void MethodName(Handle methods, int32_t number, uint8_t* out) {
    CopyName(out, MethodEntry(methods, number) + kMethodOffName, kMethodNameField, kNameFieldChars);
}

// --- plug-ins

int16_t CommandCount() { return TheLookupState().plugins.commandCount ? TheLookupState().plugins.commandCount() : 0; }

// Position is 1-based and name must hold kPluginCommandNameField bytes. Both outputs are cleared
// first, so a failed call leaves an empty name and package 0.
bool CommandAt(int16_t position, uint8_t* name, int16_t* package) {
    const PluginSource& p = TheLookupState().plugins;
    name[0] = 0;
    *package = 0;
    if (p.command == nullptr || position < 1 || position > CommandCount()) return false;
    // The source writes into a zeroed local field, and its length byte is cut only when the name
    // is copied out.
    uint8_t field[kPluginCommandNameField] = {};
    if (!p.command(position, field, package)) return false;
    CopyName(name, field, kPluginCommandNameField, kNameFieldChars);
    return true;
}

// Plug-ins name their commands in the Windows set.
void ConvertToMacSet(uint8_t* pname) {
    for (int32_t i = 1; i <= pname[0]; ++i) pname[i] = AnsiToMacByte(pname[i]);
}

// The length is tested first, so the mark is not looked for in an empty name.
bool IsHiddenName(const uint8_t* name) { return name[0] == 0 || name[1] == kHiddenCommandMark; }

bool BuildPluginCommandIndex() {
    LookupState& s = TheLookupState();
    const int16_t count = CommandCount();
    // Sized for the full count and shrunk once the hidden commands are left out.
    s.pluginCommandIndex = NewHandleChecked(int32_t(count) * 2);
    if (s.pluginCommandIndex == 0) return false;
    int32_t visible = 0;
    uint8_t name[kPluginCommandNameField];
    int16_t package = 0;
    s.pluginInitials.Start();
    for (int16_t i = 1; i <= count; ++i) {
        if (!CommandAt(i, name, &package) || IsHiddenName(name)) continue;
        // Stored 1-based, unlike the command and method indexes, so FindPluginCommand returns the
        // found position without adding 1.
        Positions(s.pluginCommandIndex)[visible++] = i;
        // Searched as named or converted from the Windows set.
        s.pluginInitials.Add(name);
        ConvertToMacSet(name);
        s.pluginInitials.Add(name);
    }
    SetHandleSizeChecked(s.pluginCommandIndex, visible * 2);
    int16_t* order = Positions(s.pluginCommandIndex);
    // The index keeps positions and no names, so each comparison asks the source for both names
    // again.
    std::sort(order, order + visible, [](int16_t a, int16_t b) {
        uint8_t nameA[kPluginCommandNameField], nameB[kPluginCommandNameField];
        int16_t unused = 0;
        CommandAt(a, nameA, &unused);
        CommandAt(b, nameB, &unused);
        return Before(nameA, nameB);
    });
    return true;
}

// Decodes a reference by offset: plug-in id at 2, command number within the plug-in at 4 and, in
// the long form, a position among the structure's plug-ins at 6 whose key must match too.
// PluginCommandPayload writes the short form.
int16_t FindEncodedCommand(const uint8_t* reference) {
    const int16_t packageId = LoadHostWord(reference + 2);
    const int16_t number = LoadHostWord(reference + 4);
    const int16_t package = reference[0] == kEncodedReferenceLongLength
                                ? FindPlugInIndexByKey(packageId, GetPlugInKey(LoadHostWord(reference + 6)))
                                : FindPlugInIndex(packageId);
    if (package == 0 || TheLookupState().plugins.package == nullptr) return 0;
    PackageInfo info;
    if (!TheLookupState().plugins.package(package, &info)) return 0;
    // Added in 32 bits so that a large sum is refused by the range test and does not wrap. A first
    // command of 12 and number 3 give position 15.
    const int32_t position = int32_t(info.firstCommand) + number;
    if (position < 1 || position > CommandCount()) return 0;
    uint8_t name[kPluginCommandNameField];
    int16_t owner = 0;
    // A number past the plug-in's last command could still be a valid position that belongs to
    // another plug-in; comparing the owner refuses it.
    if (!CommandAt(int16_t(position), name, &owner) || owner != package) return 0;
    return int16_t(position);
}

}  // namespace

// --- built-in commands

int16_t CommandNameListId() { return TheLookupState().commandListId; }

void SetCommandNameListId(int16_t listId) {
    // The index is dropped only when the list really changes; the next lookup builds it for the
    // new list.
    if (TheLookupState().commandListId != listId) FreeCommandIndex();
    TheLookupState().commandListId = listId;
}

void ReleaseCommandNameIndex() { FreeCommandIndex(); }

void ResetCommandLookups() {
    LookupState& s = TheLookupState();
    for (Handle* h :
         {&s.commandNames, &s.commandOrder, &s.allMethodsIndex, &s.compiledMethodsIndex, &s.pluginCommandIndex})
        DisposeHandleAndClear(h);
    // The handles are disposed of before this assignment, which would otherwise overwrite them and
    // lose their blocks. It also clears the method source, plug-in source and decoder and restores
    // the default list id, so these must be set again afterwards.
    s = LookupState{};
    // The generation lives outside LookupState and so keeps counting across a reset; names kept
    // from before it are seen as stale.
    ++detail::gCommandIndexGeneration;
}

int16_t FindCommandByName(const uint8_t* pname) {
    if (pname == nullptr || pname[0] == 0) return 0;
    uint8_t name[kCommandNameSlot];
    // Cut to the same length as the names in the index, so an overlong name is compared on equal
    // terms.
    CopyName(name, pname, 256, kMaxCommandNameLength);
    LookupState& s = TheLookupState();
    // The index is built at the first lookup. When memory is short the build fails, this call
    // scans the list, and the next call tries the build again.
    if (s.commandOrder != 0 || BuildCommandIndex()) {
        if (!s.commandInitials.MayHold(name)) return 0;
        // The key is the exact bytes: two spellings that CompareNames holds equal get an entry
        // each, both with the same command.
        std::string key(reinterpret_cast<const char*>(name + 1), name[0]);
        if (const auto known = s.commandAnswers.find(key); known != s.commandAnswers.end()) return known->second;
        const int32_t position = SearchSorted(s.commandOrder, name, CommandNameAt);
        const int16_t command = position < 0 ? 0 : int16_t(position + 1);
        if (s.commandAnswers.size() >= kMostCommandAnswers) s.commandAnswers.clear();
        // Misses are kept as 0 too, so an unknown word is searched for only once while its answer
        // stays in the map.
        s.commandAnswers.emplace(std::move(key), command);
        return command;
    }
    // Without an index the list is read item by item, and the lowest number with an equal name
    // wins.
    const int32_t count = CommandListCount(s.commandListId);
    uint8_t item[256];
    for (int32_t i = 1; i <= count; ++i) {
        GetResourceString(item, s.commandListId, int16_t(i));
        if (item[0] != 0 && Equal(item, name)) return int16_t(i);
    }
    return 0;
}

// The view points into the names block and owns nothing: it must not be used once the index is
// dropped, which gCommandIndexGeneration shows. It is empty for numbers below 1 or past the list,
// for unnamed commands and when no index could be built.
std::string_view IndexedCommandName(int16_t command) {
    if (command <= 0) return {};
    if (TheLookupState().commandNames == 0) BuildCommandIndex();
    const uint8_t* name = CommandNameAt(int16_t(command - 1));
    if (name == nullptr) return {};
    return {reinterpret_cast<const char*>(name + 1), name[0]};
}


void GetCommandName(int16_t command, uint8_t* pnameOut) {
    pnameOut[0] = 0;
    if (command <= 0) return;
    // The index keeps every name of the list: no walk through the list.
    if (TheLookupState().commandNames == 0) BuildCommandIndex();
    if (const uint8_t* name = CommandNameAt(int16_t(command - 1))) {
        std::memcpy(pnameOut, name, size_t(name[0]) + 1);
        return;
    }
    // Reached when the index could not be built or the number lies past its end. The buffer should
    // have 256 bytes, as at the other calls of GetResourceString here.
    GetResourceString(pnameOut, TheLookupState().commandListId, command);
}

// --- project methods

void SetMethodSource(const MethodSource& source) {
    // Calls found by name in the old list are looked for again.
    NoteCodeMayChange();
    TheLookupState().methods = source;
    // False only drops the old indexes. Until BuildMethodIndexes(true) is called, FindMethodByName
    // scans the list.
    BuildMethodIndexes(false);
}

const MethodSource& GetMethodSource() { return TheLookupState().methods; }

int16_t MethodAccessGroup(Handle methods, int16_t count, int16_t number) {
    // Answers 0 for a null list, a number outside 1 to count, or an entry that does not lie wholly
    // within the block. The product is taken in 64 bits so it cannot overflow.
    if (methods == 0 || number < 1 || number > count ||
        int64_t(number) * kMethodEntrySize > int64_t(mac::GetHandleSize(methods)))
        return 0;
    return LoadHostWord(MethodEntry(methods, number) + kMethodOffAccessGroup);
}

// Returns a 1-based method number, or 0. With all false, only methods with compiled code are
// found. The index is used only when both the list and the count passed are the source's current
// ones, since its positions mean nothing in another list; otherwise the entries are scanned.
int16_t FindMethodByName(Handle methods, int16_t count, const uint8_t* pname, bool all) {
    if (pname == nullptr) return 0;
    const LookupState& s = TheLookupState();
    const Handle index = all ? s.allMethodsIndex : s.compiledMethodsIndex;
    // The index and its initials first: most words the parser asks for begin like no method.
    const bool indexed = index != 0 && methods == (s.methods.methodList ? s.methods.methodList() : Handle(0)) &&
                         count == (s.methods.methodCount ? s.methods.methodCount() : int16_t(0));
    if (indexed && !s.methodInitials.MayHold(pname)) return 0;
    const int32_t entries = EntriesIn(methods, kMethodEntrySize, count);
    uint8_t name[kMethodNameField];
    if (indexed) {
        // Declared outside the lambda because SearchSorted still reads the name after the lambda
        // has returned.
        uint8_t candidate[kMethodNameField];
        const int32_t position = SearchSorted(index, pname, [&](int16_t p) -> const uint8_t* {
            if (p < 0 || p >= entries) return nullptr;
            MethodName(methods, p + 1, candidate);
            return candidate;
        });
        return position < 0 ? 0 : int16_t(position + 1);
    }
    for (int32_t number = 1; number <= entries; ++number) {
        if (!all && !HasCompiledCode(MethodId(methods, number))) continue;
        MethodName(methods, number, name);
        if (Equal(name, pname)) return int16_t(number);
    }
    return 0;
}

int16_t FindMethodById(Handle methods, int16_t id) {
    // The list is the caller's but the count is the current source's; EntriesIn keeps the walk
    // within the block if the two differ. The first entry with the id wins.
    const int32_t entries = EntriesIn(methods, kMethodEntrySize, CurrentMethodCount());
    for (int32_t number = 1; number <= entries; ++number)
        if (MethodId(methods, number) == id) return int16_t(number);
    return 0;
}

// Drops the old indexes in either case and builds new ones when asked. The indexes hold positions,
// not names, so a method renamed within the same list goes unnoticed by FindMethodByName: call
// this again after such a change.
void BuildMethodIndexes(bool build) {
    NoteCodeMayChange();
    LookupState& s = TheLookupState();
    DisposeHandleAndClear(&s.allMethodsIndex);
    DisposeHandleAndClear(&s.compiledMethodsIndex);
    s.methodInitials.Forget();
    if (!build) return;
    const Handle methods = CurrentMethodList();
    const int32_t count = EntriesIn(methods, kMethodEntrySize, CurrentMethodCount());
    s.allMethodsIndex = NewHandleChecked(count * 2);
    s.compiledMethodsIndex = NewHandleChecked(count * 2);
    // If either block is missing both go, and the initials stay forgotten, so later lookups scan
    // the list.
    if (s.allMethodsIndex == 0 || s.compiledMethodsIndex == 0) {
        DisposeHandleAndClear(&s.allMethodsIndex);
        DisposeHandleAndClear(&s.compiledMethodsIndex);
        return;
    }
    int32_t compiled = 0;
    s.methodInitials.Start();
    uint8_t name[kMethodNameField];
    for (int32_t i = 0; i < count; ++i) {
        MethodName(methods, i + 1, name);
        s.methodInitials.Add(name);
        Positions(s.allMethodsIndex)[i] = int16_t(i);
        // Positions refer to the full list, not to a numbering of compiled methods: with methods 2
        // and 4 compiled, this index holds 1 and 3.
        if (HasCompiledCode(MethodId(methods, i + 1))) Positions(s.compiledMethodsIndex)[compiled++] = int16_t(i);
    }
    SetHandleSizeChecked(s.compiledMethodsIndex, compiled * 2);
    auto byName = [methods](int16_t a, int16_t b) {
        uint8_t nameA[kMethodNameField], nameB[kMethodNameField];
        MethodName(methods, a + 1, nameA);
        MethodName(methods, b + 1, nameB);
        return Before(nameA, nameB);
    };
    std::sort(Positions(s.allMethodsIndex), Positions(s.allMethodsIndex) + count, byName);
    std::sort(Positions(s.compiledMethodsIndex), Positions(s.compiledMethodsIndex) + compiled, byName);
}

// --- plug-ins

void SetPluginSource(const PluginSource& source) {
    TheLookupState().plugins = source;
    // Released after the new source is in place. The next FindPluginCommand that needs the index
    // builds it from that source.
    ReleasePluginCommandIndex();
}

const PluginSource& GetPluginSource() { return TheLookupState().plugins; }

int16_t FindPlugInIndex(int16_t packageId) { return FindPlugInIndexByKey(packageId, kAnyPackageKey); }

int16_t FindPlugInIndexByKey(int16_t packageId, uint16_t key) {
    const PluginSource& p = TheLookupState().plugins;
    if (p.packageCount == nullptr || p.package == nullptr) return 0;
    // Walked from the last package to the first, so when two share an id (and the key, if one is
    // asked for) the one with the higher position is found. 0 means none.
    for (int16_t position = p.packageCount(); position >= 1; --position) {
        PackageInfo info;
        if (!p.package(position, &info) || info.id != packageId) continue;
        if (key == kAnyPackageKey || info.key == key) return position;
    }
    return 0;
}

// Position counts from 0 here, whereas package positions start at 1. Anything out of range gives
// kNoPackageKey.
uint16_t GetPlugInKey(int16_t position) {
    const PluginSource& p = TheLookupState().plugins;
    if (position < 0 || p.structurePluginCount == nullptr || p.structurePluginKey == nullptr ||
        position >= p.structurePluginCount())
        return kNoPackageKey;
    return p.structurePluginKey(position);
}

int16_t FindPluginCommand(const uint8_t* pname, bool convert) {
    if (pname == nullptr || CommandCount() <= 0) return 0;
    // Encoded references are recognised before any name search: the length must be one of the two
    // fixed ones and the first character must be the mark.
    if ((pname[0] == kEncodedReferenceLength || pname[0] == kEncodedReferenceLongLength) &&
        pname[1] == kEncodedReferenceMark)
        return FindEncodedCommand(pname);
    LookupState& s = TheLookupState();
    uint8_t name[kPluginCommandNameField];
    int16_t package = 0;
    if (s.pluginCommandIndex != 0 || BuildPluginCommandIndex()) {
        // The initials hold the names both as given and converted, so this test fits either value
        // of convert.
        if (!s.pluginInitials.MayHold(pname)) return 0;
        const int32_t position = SearchSorted(s.pluginCommandIndex, pname, [&](int16_t p) -> const uint8_t* {
            if (!CommandAt(p, name, &package)) return nullptr;
            // Only the plug-in's name is converted; with convert set, pname must already be in the
            // Mac set.
            if (convert) ConvertToMacSet(name);
            return name;
        });
        return position < 0 ? 0 : int16_t(position);
    }
    const int16_t count = CommandCount();
    for (int16_t i = 1; i <= count; ++i)
        if (CommandAt(i, name, &package) && Equal(name, pname)) return i;
    return 0;
}

void ReleasePluginCommandIndex() {
    NotePluginCommandsChanged();
    DisposeHandleAndClear(&TheLookupState().pluginCommandIndex);
    TheLookupState().pluginInitials.Forget();
}

void PluginCommandPayload(uint8_t* payloadOut, int16_t command) {
    int16_t package = 0;
    // The command's name goes into payloadOut first and stays there as the payload unless the
    // encoded form replaces it below. A command out of range leaves it empty. The buffer must hold
    // kPluginCommandNameField bytes.
    if (!CommandAt(command, payloadOut, &package)) return;
    PackageInfo info;
    const PluginSource& p = TheLookupState().plugins;
    if (p.package == nullptr || p.packageCount == nullptr || package < 1 || package > p.packageCount() ||
        !p.package(package, &info))
        return;
    // Only plug-ins with an id in this range are referenced by number; commands of the others stay
    // referenced by name.
    if (info.id < kFirstReferencedPluginId || info.id > kLastReferencedPluginId) return;
    // The reverse of the sum in FindEncodedCommand: command 15 of a plug-in whose first command is
    // 12 is stored as 3.
    const int16_t index = int16_t(command - info.firstCommand);
    payloadOut[0] = kEncodedReferenceLength;
    payloadOut[1] = kEncodedReferenceMark;
    std::memcpy(payloadOut + 2, &info.id, 2);
    std::memcpy(payloadOut + 4, &index, 2);
}

// --- the method name table

void SetMethodCodeDecoder(MethodCodeDecoder decoder) { TheLookupState().decoder = decoder; }

// Gives a new table sorted by name, which the caller owns and must release with
// DisposeMethodNameTable, or 0 when the resource or the memory is missing. No code is decoded yet.
Handle LoadMethodNameTable() {
    const Handle stored = PseudoGetResource(kMethodNamesType, 0, true);
    if (stored == 0 || mac::HandleData(stored) == nullptr) return 0;
    const int32_t count = mac::GetHandleSize(stored) / kStoredMethodNameEntrySize;
    const Handle table = NewHandleChecked(count * kMethodNameEntrySize);
    if (table == 0) return 0;
    // Both data pointers are taken after the table is allocated, since an allocation may move
    // blocks.
    auto* entries = reinterpret_cast<MethodNameEntry*>(mac::HandleData(table));
    const uint8_t* source = mac::HandleData(stored);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* from = source + i * kStoredMethodNameEntrySize;
        MethodNameEntry& entry = entries[i];
        // Zeroing matters for code: 0 marks a method as not yet decoded, and leftover bytes would
        // later be returned or disposed of as a handle.
        std::memset(&entry, 0, sizeof entry);
        CopyName(entry.name, from, kMethodNameField, kNameFieldChars);
        entry.id = LoadHostWord(from + kMethodNameField);
    }
    // FindMethodCode searches this order by halving with CompareNames, so both comparisons must
    // rank names alike.
    std::sort(entries, entries + count, [](const MethodNameEntry& a, const MethodNameEntry& b) {
        return CompareNamesForSort(a.name, b.name) < 0;
    });
    return table;
}

void DisposeMethodNameTable(Handle table) {
    if (table == 0) return;
    const int32_t count = EntriesIn(table, kMethodNameEntrySize, INT16_MAX);
    auto* entries = reinterpret_cast<MethodNameEntry*>(mac::HandleData(table));
    // The decoded blocks are reachable only through the entries, so they go before the table
    // itself.
    for (int32_t i = 0; i < count; ++i) DisposeHandleAndClear(&entries[i].code);
    mac::DisposeHandle(table);
}

// The returned handle still belongs to the table, and the caller must not dispose of it. A known
// method without usable code gives 0 but still sets methodIdOut.
Handle FindMethodCode(Handle table, const uint8_t* pname, int16_t* countOut, int16_t* methodIdOut) {
    *countOut = 0;
    *methodIdOut = 0;
    const int32_t count = EntriesIn(table, kMethodNameEntrySize, INT16_MAX);
    if (pname == nullptr || count == 0) return 0;
    auto* entries = reinterpret_cast<MethodNameEntry*>(mac::HandleData(table));
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        MethodNameEntry& entry = entries[middle];
        const uint8_t order = CompareNames(entry.name, pname);
        if (order == kOrderGreater) {
            high = middle;
        } else if (order == kOrderLess) {
            low = middle + 1;
        } else {
            // Decoded at the first request and kept in the entry. A failed decoding leaves 0
            // there, so the next request tries again.
            if (entry.code == 0 && TheLookupState().decoder != nullptr) {
                const Handle resource = PseudoGetResource(kMethodCodeType, entry.id, true);
                int16_t lines = 0;
                // The decoder may move blocks: the entry is found again after it.
                const Handle code = resource != 0 ? TheLookupState().decoder(resource, &lines) : 0;
                // The decoded form is kept; the resource's data may go.
                if (resource != 0) PseudoHPurge(resource);
                // The reference entry was taken before the decoder ran and may be stale as well,
                // so from here on the entry is reached through entries[middle].
                entries = reinterpret_cast<MethodNameEntry*>(mac::HandleData(table));
                entries[middle].code = code;
                entries[middle].count = code != 0 ? lines : 0;
            }
            *countOut = entries[middle].count;
            *methodIdOut = entries[middle].id;
            return entries[middle].code;
        }
    }
    return 0;
}

}  // namespace lang
