// The compiled-code runtime's entry, its loaded code and its process blocks.
#include "language/compiled/CompiledRuntime.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledSegments.h"
#include "language/compiled/CompiledVariables.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/compiled/SmallRoutines.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace compiled {
namespace {

// What the registry ids of the interface block and the jump table stand
// for. Compiled code is never entered, so nothing calls through them; each
// id still names one thing of the engine and nothing else.
struct RegisteredEntry {
    const char* what;
};
// Counts the four-byte slots from the first call to the last address, both included, hence the +
// 1. FillInterface finds an entry by (at - kInterfaceFirstCall) / 4, so with the first call at
// offset 4, offset 104 uses element 25.
constexpr int32_t kInterfaceEntries = (kInterfaceLastAddress - kInterfaceFirstCall) / 4 + 1;
RegisteredEntry gInterfaceEntries[kInterfaceEntries];
// These entries have static storage because their addresses are registered and must stay valid for
// as long as the ids do.
RegisteredEntry gRoutineEntries[kRoutineCount];
RegisteredEntry gLazyStub{"lazy segment stub"};

// A default-built LoadedCode is the "nothing loaded" state that FreeLoadedCode puts back.
// headerAddress lies header.headerOffset bytes into the area that starts at areaBase. Load fills
// everything but processTable, which waits for the first NewProcess.
struct LoadedCode {
    bool loaded = false;
    CodeHeader header;
    Handle area = 0;
    CompiledAddress areaBase = 0;
    CompiledAddress headerAddress = 0;
    Handle interprocessTable = 0;
    Handle processTable = 0;
    Handle segmentMap = 0;
};

// The addresses of the call block's fields are registered as ids, so this object must not move.
// ResetCompiledRuntime therefore assigns a fresh state over it instead of replacing it.
struct RuntimeState {
    CompiledCallBlock call;
    uint8_t interface[kInterfaceSize] = {};
    uint32_t interfaceId = 0;
    uint32_t routineIds[kRoutineCount] = {};
    uint32_t stubId = 0;
    // Every id given out by Register and RegisterField, kept so that ResetCompiledRuntime can
    // unregister them.
    std::vector<uint32_t> registered;
    LoadedCode code;
    double precision = 1e-06;
    // The runtime's own record of each block and segment: the copies inside
    // the blocks are compiled code's to read, never trusted to free.
    std::map<int16_t, CompiledAddress> processBlocks;
    // Keyed by the block pointer, which lies processBlockOffset bytes into the block, not by the
    // start of the block's area.
    std::map<CompiledAddress, Handle> blockHandles;
    // Indexed from 0 by segment, that is the jump-table index less routineCount. An element is 0
    // until LoadCodeSegment binds that segment.
    std::vector<Handle> segmentHandles;
    // Whether the runtime applied the segment's fixups (a segment stored
    // fixed is used, and given back, as it is).
    std::vector<bool> segmentFixed;
    // While this is not 0, it answers for the current process ahead of the process's own block.
    CompiledAddress borrowedBlock = 0;
};

// Built on first use, so the accessors do not depend on the order in which static objects are
// initialised.
RuntimeState& State() {
    static RuntimeState state;
    return state;
}

uint32_t Register(RegisteredEntry* entry) {
    const uint32_t id = mac::RegisterPointer(entry);
    State().registered.push_back(id);
    return id;
}

int16_t CurrentProcess() { return int16_t(GetCurrentProcessNumber()); }

// Null when nothing is loaded or the index is past the table, which the slot accessors turn into 0
// or into no write. With 300 routines and 5 segments the valid indexes are 0 to 304, routines
// first.
uint8_t* JumpEntry(uint32_t index) {
    const LoadedCode& c = State().code;
    if (!c.loaded || index >= c.header.routineCount + c.header.segmentCount) return nullptr;
    return AreaBytes(c.headerAddress + kHeaderSize + kJumpEntrySize * index, kJumpEntrySize);
}

uint8_t* HeaderBytes() { return AreaBytes(State().code.headerAddress, kHeaderSize); }

// A copy the runtime owns of a structure resource, so that no purge of the
// resource file takes it away while the code is loaded.
Handle OwnedCopy(uint32_t type, int16_t id) {
    const Handle h = PseudoGetResource(type, id, true);
    if (!h) return 0;
    // HandToHand puts the handle of the duplicate into the variable it is given, so a second
    // variable is used and the resource's own handle is left alone.
    Handle copy = h;
    if (mac::HandToHand(&copy) != mac::noErr) return 0;
    return copy;
}

// Zeroes the caller's variable as well, so disposing twice does nothing the second time.
// ResetCompiledRuntime depends on this when it calls FreeLoadedCode after Unload.
void DisposeIf(Handle& h) {
    if (h) mac::DisposeHandle(h);
    h = 0;
}

// Takes the call block's precision into the runtime's own copy, then into the eight bytes kept
// kPrecisionBeforeHeader in front of the header. The runtime's copy is updated even when no area
// answers for that address.
void StorePrecision() {
    RuntimeState& s = State();
    s.precision = s.call.precision;
    if (uint8_t* p = AreaBytes(s.code.headerAddress - kPrecisionBeforeHeader, 8))
        std::memcpy(p, &s.precision, sizeof s.precision);
}

// Accepts a half-built state, since each field is tested before it is released; Load uses it to
// back out. The area is unregistered before its handle is disposed, so that no compiled address
// still leads into freed memory. The segment lists are simply dropped here, so bound segments must
// have been given back by PurgeSegments first, as Unload does.
void FreeLoadedCode() {
    LoadedCode& c = State().code;
    if (c.areaBase) UnregisterArea(c.areaBase);
    if (c.area) mac::HUnlock(c.area);
    DisposeIf(c.area);
    DisposeIf(c.interprocessTable);
    DisposeIf(c.processTable);
    DisposeIf(c.segmentMap);
    c = LoadedCode{};
    State().segmentHandles.clear();
    State().segmentFixed.clear();
    State().call.codeHeader = 0;
}

// Returns 0 when the code is loaded, was loaded already, or when there is no header resource at
// all; -1 means that a resource was unusable or memory ran out. A caller who needs to know whether
// code is present must therefore ask CodeLoaded, not look at the result.
int16_t Load() {
    RuntimeState& s = State();
    if (s.code.loaded) return 0;
    const Handle resource = PseudoGetResource(kTypeMX86, kHeaderId, true);
    if (!resource) return 0;
    const auto header = ReadCodeHeader({mac::HandleData(resource), size_t(mac::GetHandleSize(resource))});
    if (!header) return -1;
    LoadedCode& c = s.code;
    c.header = *header;
    c.area = mac::NewHandleClear(int32_t(header->AreaSize()));
    if (!c.area) return -1;
    // The contents resource is optional: without it the area stays zeroed, and a shorter one fills
    // only the front of the area.
    const Handle contents = PseudoGetResource(kTypeMX86, kGlobalContentsId, true);
    if (contents) {
        const int32_t size = mac::GetHandleSize(contents);
        // Checked before the copy, which would otherwise write past the end of the area.
        if (uint64_t(size) > header->AreaSize()) {
            FreeLoadedCode();
            return -1;
        }
        std::memcpy(mac::HandleData(c.area), mac::HandleData(contents), size_t(size));
    }
    // Locked for as long as it is loaded, because compiled addresses and byte pointers refer into
    // the block and it must not move.
    mac::HLock(c.area);
    c.areaBase = RegisterArea(c.area, uint32_t(header->AreaSize()));
    c.interprocessTable = OwnedCopy(kTypeVART, kInterprocessTableId);
    // Variable offsets count from the header, not from the start of the area, so the range begins
    // below zero. With a header offset of 1000 and an area of 5000 bytes it runs from -1000 to
    // 4000. The last two arguments of the table check delimit the stretch the runtime writes
    // itself: the precision, the header and the jump table.
    const int64_t start = -int64_t(header->headerOffset);
    const int64_t end = int64_t(header->AreaSize()) - header->headerOffset;
    if (!c.areaBase || !c.interprocessTable ||
        !VariableTableFits({mac::HandleData(c.interprocessTable), size_t(mac::GetHandleSize(c.interprocessTable))},
                           header->interprocessVarCount, start, end, -kPrecisionBeforeHeader,
                           kHeaderSize + kJumpEntrySize * int64_t(header->routineCount + header->segmentCount))) {
        FreeLoadedCode();
        return -1;
    }
    c.headerAddress = c.areaBase + header->headerOffset;
    // Must be set before the jump table is filled below: JumpEntry answers null while nothing is
    // loaded, and the loop writes through its result without a test.
    c.loaded = true;
    s.call.codeHeader = c.headerAddress;
    uint8_t* h = HeaderBytes();
    // The header resource's bytes replace whatever the contents resource had at this place. The
    // slots that stand for addresses are then overwritten with ids and compiled addresses, so this
    // copy has to come first.
    std::memcpy(h, mac::HandleData(resource), kHeaderSize);
    StoreU32(h + kHdrFirstAddressSlot, 0);
    StoreU32(h + kHdrFirstFlagWord, 0);
    StoreU32(h + kHdrInterface, s.interfaceId);
    StoreU32(h + kHdrInterprocessTable, uint32_t(c.interprocessTable));
    InitVariableArea(c.interprocessTable, c.headerAddress, header->interprocessVarCount, true);
    // Needs headerAddress, and must follow the copying of the contents, which covers the same
    // area.
    StorePrecision();
    // The jump table starts directly behind the header, so these two slots point at its first
    // entry and four bytes into that entry.
    StoreU32(h + kHdrFirstAddressSlot, c.headerAddress + kHeaderSize);
    StoreU32(h + kHdrFirstFlagWord, c.headerAddress + kHeaderSize + 4);
    // A routine is bound at once to its id and has a use count of 1. A segment starts at the lazy
    // stub with a count of 0, which is how LoadCodeSegment recognises that it is not bound yet.
    // With 3 routines and 2 segments, entries 0 to 2 are routines, and 3 and 4 are segments.
    for (uint32_t i = 0; i < header->routineCount + header->segmentCount; ++i) {
        uint8_t* e = JumpEntry(i);
        const bool routine = i < header->routineCount;
        StoreU32(e + kJumpAddress, routine ? s.routineIds[i] : s.stubId);
        StoreU16(e + kJumpUseCount, routine ? 1 : 0);
        StoreU16(e + kJumpZero, 0);
    }
    // A missing map does not fail the load: MethodToSegment and SegmentResourceId then answer the
    // number they were given.
    c.segmentMap = OwnedCopy(kTypeCRCM, 0);
    s.segmentHandles.assign(header->segmentCount, 0);
    s.segmentFixed.assign(header->segmentCount, false);
    // Done last, when the area, the tables and the lists are complete; Unload removes the hooks
    // before it frees them.
    InstallValueHooks();
    return 0;
}

// Does nothing for a process without a block. The order matters: the variables are cleared while
// the block's addresses still resolve, the handle is looked up before its record is erased, and
// the memory is disposed after the area has been unregistered.
void EndProcessBlock(int16_t process) {
    RuntimeState& s = State();
    const auto it = s.processBlocks.find(process);
    if (it == s.processBlocks.end()) return;
    const CompiledAddress pointer = it->second;
    s.processBlocks.erase(it);
    const LoadedCode& c = s.code;
    if (c.processTable) ClearVariableArea(c.processTable, pointer, c.header.processVarCount);
    Handle block = ProcessBlockHandle(pointer);
    s.blockHandles.erase(pointer);
    // Undoes the addition made in NewProcess. With a block offset of 0x40, an area at 0x1000 has
    // the pointer 0x1040, and 0x1000 is what must be unregistered.
    UnregisterArea(pointer - c.header.processBlockOffset);
    if (block) {
        mac::HUnlock(block);
        mac::DisposeHandle(block);
    }
    // Another process's block may be the one in the call block, and that one stays.
    if (s.call.processBlock == pointer) s.call.processBlock = 0;
}

// Takes things down in the reverse order of their dependence. Segments go first, while the jump
// table can still be written; then the process blocks, which need the process table and the
// header's counts; then the interprocess variables; and the area and tables last. The loop over
// the blocks ends because EndProcessBlock removes the entry it is given.
void Unload() {
    RuntimeState& s = State();
    if (!s.code.loaded) return;
    // Both arguments matter here: resident segments are included and use counts are ignored, since
    // no segment may stay bound when the area goes.
    PurgeSegments(false, true);
    while (!s.processBlocks.empty()) EndProcessBlock(s.processBlocks.begin()->first);
    ClearVariableArea(s.code.interprocessTable, s.code.headerAddress, s.code.header.interprocessVarCount);
    RemoveValueHooks();
    FreeLoadedCode();
}

// Makes a new block for the current process and returns 0, or -1 when no code is loaded, the
// variable table is unusable or memory runs out. A block the process already had is ended first,
// so its variables do not carry over.
int16_t NewProcess() {
    RuntimeState& s = State();
    LoadedCode& c = s.code;
    if (!c.loaded) return -1;
    // The table is fetched for the first process and kept until the code is freed. One that fails
    // the check is disposed and its handle zeroed, so the next call tries again instead of using
    // it.
    if (!c.processTable) {
        c.processTable = OwnedCopy(kTypeVART, kProcessTableId);
        if (!c.processTable) return -1;
        // Offsets count from the block pointer. A block of 500 bytes with its pointer at 100
        // allows -100 to 400, and the fixed fields take the bytes from 0 to
        // kProcessBlockFieldsSize.
        const int64_t start = -int64_t(c.header.processBlockOffset);
        const int64_t end = int64_t(c.header.processBlockSize) - c.header.processBlockOffset;
        if (!VariableTableFits({mac::HandleData(c.processTable), size_t(mac::GetHandleSize(c.processTable))},
                               c.header.processVarCount, start, end, 0, kProcessBlockFieldsSize)) {
            DisposeIf(c.processTable);
            return -1;
        }
        StoreU32(HeaderBytes() + kHdrProcessTable, uint32_t(c.processTable));
    }
    const int16_t process = CurrentProcess();
    // The maps hold one block for a process. Without this call the assignment below would
    // overwrite the old pointer, and its block could no longer be found to be freed.
    EndProcessBlock(process);
    Handle block = mac::NewHandleClear(int32_t(c.header.processBlockSize));
    if (!block) return -1;
    mac::HLock(block);
    const CompiledAddress base = RegisterArea(block, c.header.processBlockSize);
    if (!base) {
        // Nothing has recorded the block yet, so it has to be released here.
        mac::DisposeHandle(block);
        return -1;
    }
    // The pointer lies inside the block, with room for variables at negative offsets in front of
    // it; the fixed fields begin at the pointer itself.
    const CompiledAddress pointer = base + c.header.processBlockOffset;
    uint8_t* fields = AreaBytes(pointer, kProcessBlockFieldsSize);
    StoreU32(fields + kPbHandle, uint32_t(block));
    std::memset(fields + kPbAbortFlag, 0, 8);
    StoreU32(fields + kPbStackThreshold, kStackThreshold);
    InitVariableArea(c.processTable, pointer, c.header.processVarCount, false);
    // Both maps must be filled: the first finds the block of a process, the second finds the
    // handle that EndProcessBlock disposes.
    s.processBlocks[process] = pointer;
    s.blockHandles[pointer] = block;
    s.call.processBlock = pointer;
    RefreshProcessBases();
    return 0;
}

// Name lookups of selectors 4 and 13.
uint32_t FindByName(bool interprocess, const uint8_t* name) {
    // The call block's processBlock is the one CompiledRuntimeEntry worked out just before it
    // chose the selector.
    return FindNamedVariable(name, interprocess, State().call.processBlock);
}

// The running method's name at the process block, into a Pascal buffer.
bool RunningMethod(uint8_t* name, uint32_t* number) {
    // Cleared before any test, so that each early return leaves an empty name and the number 0.
    // The buffer must have room for 256 bytes.
    name[0] = 0;
    *number = 0;
    const CompiledAddress pointer = State().call.processBlock;
    const uint8_t* fields = pointer ? AreaBytes(pointer, kProcessBlockFieldsSize) : nullptr;
    // The name is looked up only for code whose header reports range checking, and only when the
    // process has a block.
    if (!State().code.loaded || !State().code.header.RangeChecking() || !fields) return false;
    const CompiledAddress at = LoadU32(fields + kPbMethodName);
    const uint8_t* first = at ? AreaBytes(at, 2) : nullptr;
    if (!first) return false;
    // The low seven bits of the first byte are the length; when they are 0, the second byte is the
    // length and the text starts one byte later. So 0x85 means 5 characters from at + 1, while
    // 0x80 followed by 0x0C means 12 characters from at + 2.
    uint32_t length = first[0] & 0x7F;
    CompiledAddress chars = at + 1;
    if (length == 0) {
        length = first[1];
        chars = at + 2;
    }
    const uint8_t* text = AreaBytes(chars, length);
    if (!text) return false;
    name[0] = uint8_t(std::min<uint32_t>(length, 255));
    std::memcpy(name + 1, text, name[0]);
    *number = LoadU32(fields + kPbMethodNumber) & 0xFFFF;
    // An empty name counts as not found, although the number has been filled in by then.
    return name[0] != 0;
}

// Clears the value too, so that the answer of an earlier selector is not taken for the result of
// this one.
void RefuseToRun() {
    State().call.resultWord = -1;
    State().call.value = 0;
    RaiseCompiledError(kErrCompiledNotRun);
}

// The id stands for the field's own address, which holds because the call block lives inside the
// static state.
template <typename T>
uint32_t RegisterField(T* field) {
    const uint32_t id = mac::RegisterPointer(field);
    State().registered.push_back(id);
    return id;
}

// Builds the block's table of ids, which EngineInterface later hands out read-only.
// StartCompiledRuntime calls it once, before the block gets an id of its own.
void FillInterface() {
    RuntimeState& s = State();
    std::memset(s.interface, 0, sizeof s.interface);
    StoreU16(s.interface, 1);
    // The engine's calls (offsets 4 to 104; 60 and 64 stay empty).
    for (int32_t at = kInterfaceFirstCall; at < kInterfaceMethodNumber; at += 4) {
        // The two skipped offsets keep the zero from the memset, and elements 14 and 15 of the
        // entry array go without an id.
        if (at == 60 || at == 64) continue;
        RegisteredEntry* e = &gInterfaceEntries[(at - kInterfaceFirstCall) / 4];
        e->what = "engine interface entry";
        StoreU32(s.interface + at, Register(e));
    }
    // The call block's fields, each by the id of the field itself.
    CompiledCallBlock& c = s.call;
    // The order of this list is the layout of the block: element i goes to kInterfaceMethodNumber
    // + 4 * i. Moving a field here changes the slot under which it is found.
    const uint32_t fields[] = {
        RegisterField(&c.methodNumber),     RegisterField(&c.selector),       RegisterField(&c.value),
        RegisterField(&c.nameOrPointer),    RegisterField(&c.codeHeader),     RegisterField(&c.resultWord),
        RegisterField(&c.parameterCount),   RegisterField(&c.parameterArray), RegisterField(&c.pluginCount),
        RegisterField(&c.pluginParameters), RegisterField(&c.pluginResult),   RegisterField(&c.precision),
        RegisterField(&c.commandNumber),    RegisterField(&c.commandResult),  RegisterField(&c.processBlock)};
    // Ties the number of fields to the range of offsets; it cannot notice two fields that have
    // changed places.
    static_assert(sizeof fields / 4 == (kInterfaceLastAddress - kInterfaceMethodNumber) / 4 + 1);
    for (size_t i = 0; i < std::size(fields); ++i) StoreU32(s.interface + kInterfaceMethodNumber + 4 * i, fields[i]);
}

}  // namespace

// The same object for the life of the program: a reset changes its contents, not its address.
CompiledCallBlock& CallBlock() { return State().call; }
const uint8_t* EngineInterface() { return State().interface; }
uint32_t EngineInterfaceId() { return State().interfaceId; }
bool CodeLoaded() { return State().code.loaded; }
const CodeHeader& LoadedHeader() { return State().code.header; }
CompiledAddress HeaderAddress() { return State().code.headerAddress; }
Handle GlobalArea() { return State().code.area; }
Handle InterprocessTable() { return State().code.interprocessTable; }
Handle ProcessTable() { return State().code.processTable; }
Handle SegmentMap() { return State().code.segmentMap; }
double RuntimePrecision() { return State().precision; }
uint32_t RoutineId(uint32_t routine) { return routine < kRoutineCount ? State().routineIds[routine] : 0; }
uint32_t LazyStubId() { return State().stubId; }

// Answers 0 for an index outside the table or when no code is loaded.
uint32_t SlotAddress(uint32_t index) {
    const uint8_t* e = JumpEntry(index);
    return e ? LoadU32(e + kJumpAddress) : 0;
}
// Leaves the table untouched when the index has no entry, so callers need not test it first.
void SetSlotAddress(uint32_t index, uint32_t address) {
    if (uint8_t* e = JumpEntry(index)) StoreU32(e + kJumpAddress, address);
}
uint16_t SlotUseCount(uint32_t index) {
    const uint8_t* e = JumpEntry(index);
    return e ? LoadU16(e + kJumpUseCount) : 0;
}
void SetSlotUseCount(uint32_t index, uint16_t count) {
    if (uint8_t* e = JumpEntry(index)) StoreU16(e + kJumpUseCount, count);
}

// A borrowed block answers only for process 0. An explicit number is looked up in the map even
// during a loan, so a request for another process reaches that process's own block.
CompiledAddress ProcessBlockOf(int16_t process) {
    if (process == 0 && State().borrowedBlock) return State().borrowedBlock;
    const auto& blocks = State().processBlocks;
    const auto it = blocks.find(process == 0 ? CurrentProcess() : process);
    return it == blocks.end() ? 0 : it->second;
}

Handle ProcessBlockHandle(CompiledAddress blockPointer) {
    const auto& handles = State().blockHandles;
    const auto it = handles.find(blockPointer);
    return it == handles.end() ? 0 : it->second;
}

// Adds each character and multiplies by 4, leaving out the length byte and wrapping at 32 bits.
// "AB" gives (0 + 65) * 4 = 260, then (260 + 66) * 4 = 1304. Each step shifts by two bits, so only
// the last 15 characters of a long name affect the result. An empty name gives 0.
uint32_t HashName(const uint8_t* pascal) {
    uint32_t h = 0;
    for (int i = 1; i <= pascal[0]; ++i) h = (h + pascal[i]) * 4;
    return h;
}

namespace {

// The selectors for which the entry makes a missing block. Selector 10 is not among them: without
// a block it answers an empty name and the number 0.
bool NeedsProcessBlock(int16_t selector) {
    return selector == kSelFindProcessVariable || selector == kSelRequestAbort || selector == kSelVariableType ||
           selector == kSelVariableName;
}

}  // namespace

// Inputs and answers both travel through the call block. A call with another id than the
// registered one returns before touching it, so the fields then still hold what an earlier call
// left.
void CompiledRuntimeEntry(uint32_t interfaceId) {
    RuntimeState& s = State();
    CompiledCallBlock& call = s.call;
    if (interfaceId != s.interfaceId) return;
    // Worked out again on each call, because another process may be current than at the last one.
    call.processBlock = ProcessBlockOf(0);
    // A process that started before the code was loaded gets its block
    // when it first needs one.
    if (NeedsProcessBlock(call.selector) && call.processBlock == 0 && s.code.loaded && CurrentProcess() != 0 &&
        NewProcess() == 0)
        call.processBlock = ProcessBlockOf(0);
    switch (call.selector) {
        case kSelLoad: call.resultWord = Load(); break;
        case kSelUnload: Unload(); break;
        case kSelRunMethod:
        case kSelRunWithParameters:
        case kSelCallAtFrame: RefuseToRun(); break;
        case kSelFindProcessVariable: call.value = FindByName(false, call.name); break;
        case kSelFindInterprocessVariable: call.value = FindByName(true, call.name); break;
        case kSelPurge: PurgeSegments(call.nameOrPointer == kPartialPurge, false); break;
        case kSelHashName: call.value = call.name ? HashName(call.name) : 0; break;
        case kSelRequestAbort:
            if (uint8_t* f = AreaBytes(call.processBlock + kPbAbortFlag, 8)) f[0] = 1;
            break;
        case kSelCurrentMethod: {
            // Stands in when the caller wants the number and passes no buffer, since RunningMethod
            // writes the name in either case.
            uint8_t scratch[256];
            uint8_t* name = call.name ? call.name : scratch;
            uint32_t number = 0;
            RunningMethod(name, &number);
            call.value = number;
            break;
        }
        case kSelNewProcess: call.resultWord = NewProcess(); break;
        case kSelEndProcess: EndProcessBlock(CurrentProcess()); break;
        case kSelVariableType: {
            const uint8_t* entry = nullptr;
            uint8_t scope = 0;
            // The declared word is stored high byte first in the table, so the bytes 0x01 0x02
            // give 0x0102. An address that is not the start of a variable gives 0xFFFFFFFF, which
            // no 16-bit word can equal.
            call.nameOrPointer = EntryOfAddress(call.value, call.processBlock, &entry, &scope)
                                     ? uint32_t(entry[kVartDeclared] << 8 | entry[kVartDeclared + 1])
                                     : 0xFFFFFFFFu;
            break;
        }
        // The 30 is answered even with nothing loaded; of the header's flags, only the
        // range-checking bit is passed on.
        case kSelCodeFlags: call.value = 30 | (s.code.loaded ? (s.code.header.flags & kRangeCheckingFlag) : 0); break;
        case kSelPrecisionChanged: StorePrecision(); break;
        case kSelVariableName: {
            const uint8_t* entry = nullptr;
            uint8_t scope = kScopeNotFound;
            const bool found = EntryOfAddress(call.value, call.processBlock, &entry, &scope);
            call.foundScope = found ? scope : kScopeNotFound;
            if (call.name) {
                call.name[0] = 0;
                // Copies the length byte with the text, so the caller's buffer must hold up to 256
                // bytes. When nothing is found, the zero length stored just before leaves an empty
                // name.
                if (found) std::memcpy(call.name, entry + kVartName, size_t(entry[kVartName]) + 1);
            }
            break;
        }
        default: break;
    }
}

// Other inputs, such as value or nameOrPointer, must be in the call block before this call, and
// the answers are read from it afterwards. The name is replaced each time, so leaving it out
// clears the buffer of the previous call.
void CallCompiled(int16_t selector, uint8_t* name) {
    State().call.selector = selector;
    State().call.name = name;
    CompiledRuntimeEntry(State().interfaceId);
}

// The map is a plain list of 16-bit ids. Because the search starts at the end, the last of several
// equal ids wins: in {5, 9, 5}, method 5 is at position 3.
int32_t MethodToSegment(int32_t methodNumber) {
    const Handle map = State().code.segmentMap;
    if (!map) return methodNumber;
    const int32_t count = mac::GetHandleSize(map) / 2;
    const uint8_t* entries = mac::HandleData(map);
    for (int32_t i = count - 1; i >= 0; --i) {
        int16_t id = 0;
        std::memcpy(&id, entries + 2 * i, 2);
        if (id == methodNumber) return i + 1;
    }
    return methodNumber;
}

// The way back from MethodToSegment: with the map {5, 9}, segment 2 gives resource 9. Segment 0,
// or one past the end of the map, is answered with its own number.
int16_t SegmentResourceId(uint32_t segment) {
    const Handle map = State().code.segmentMap;
    if (map && segment >= 1 && int64_t(segment) * 2 <= mac::GetHandleSize(map)) {
        int16_t id = 0;
        std::memcpy(&id, mac::HandleData(map) + 2 * (segment - 1), 2);
        return id;
    }
    return int16_t(segment);
}

// Takes a jump-table index, not a segment number, and answers 0 without raising an error when the
// index is not a segment's. Calling it again for a bound segment answers the handle and keeps the
// binding.
Handle LoadCodeSegment(uint32_t index) {
    const LoadedCode& c = State().code;
    if (!c.loaded || index < c.header.routineCount || index >= c.header.routineCount + c.header.segmentCount) return 0;
    // The raised count keeps a purge that respects use counts away from this segment while it is
    // being loaded. It is lowered again below whether or not the load succeeds.
    SetSlotUseCount(index, uint16_t(SlotUseCount(index) + 1));
    // The map counts segments from 1 and the runtime's lists from 0. With 300 routines, index 302
    // is segment 3 for the resource and element 2 in the lists.
    const Handle h = PseudoGetResource(kTypeMX86, SegmentResourceId(index - c.header.routineCount + 1), true);
    const uint32_t segment = index - c.header.routineCount;
    bool usable = h != 0;
    if (usable) {
        const std::span<uint8_t> bytes(mac::HandleData(h), size_t(mac::GetHandleSize(h)));
        const auto trailer = ReadTrailer(bytes);
        usable = trailer.has_value();
        // A segment whose marker already says fixed is taken as it stands. The flag is not set for
        // it here, so a purge undoes only fixups that were applied by this code.
        if (usable && trailer->marker == kMarkerUnfixed) {
            // The handle's value is the base of the fixups, so PurgeSegments has to undo them with
            // the same handle.
            usable = ApplyFixups(bytes, uint32_t(h));
            if (usable) State().segmentFixed[segment] = true;
        }
        if (usable) PseudoHLock(h);
    }
    // Binds only a slot that still holds the stub, so a repeated load does not replace an existing
    // binding.
    if (usable && SlotAddress(index) == State().stubId) {
        SetSlotAddress(index, uint32_t(h));
        State().segmentHandles[segment] = h;
    }
    SetSlotUseCount(index, uint16_t(SlotUseCount(index) - 1));
    if (!usable) {
        RaiseCompiledError(kErrSegmentMissing);
        return 0;
    }
    return h;
}

void PurgeSegments(bool keepResident, bool ignoreUseCounts) {
    const LoadedCode& c = State().code;
    if (!c.loaded) return;
    // Resident segments come first among the segments. With 300 routines and 2 resident segments,
    // a partial purge starts at entry 302 and a full one at 300.
    const uint32_t first = c.header.routineCount + (keepResident ? c.header.residentCount : 0);
    for (uint32_t i = first; i < c.header.routineCount + c.header.segmentCount; ++i) {
        if (SlotUseCount(i) != 0 && !ignoreUseCounts) continue;
        // Only a segment the runtime loaded is unfixed and given back.
        const uint32_t segment = i - c.header.routineCount;
        const Handle h = State().segmentHandles[segment];
        const bool fixed = State().segmentFixed[segment];
        // The records are cleared before the handle is released, so a second purge finds nothing
        // to give back.
        State().segmentHandles[segment] = 0;
        State().segmentFixed[segment] = false;
        // A handle that is no longer valid is skipped, but its slot below still returns to the
        // stub.
        if (h && mac::IsValidHandle(h)) {
            const std::span<uint8_t> bytes(mac::HandleData(h), size_t(mac::GetHandleSize(h)));
            // Must come before the block is unlocked and made purgeable, while its bytes are
            // certain to be there. It also restores the unfixed marker, so a later load of the
            // same block applies the fixups afresh.
            if (fixed) UndoFixups(bytes, uint32_t(h));
            PseudoHUnlock(h);
            PseudoHPurge(h);
        }
        // Back at the stub, the slot can be bound again by the next LoadCodeSegment.
        SetSlotAddress(i, State().stubId);
    }
}

// Looks first at the borrowed block, then at the one the last selector left in the call block, and
// only then in the map.
CompiledAddress CurrentProcessBlock() {
    if (State().borrowedBlock) return State().borrowedBlock;
    return State().call.processBlock ? State().call.processBlock : ProcessBlockOf(0);
}

// Passing 0 ends the loan. The block is not entered in the maps, so borrowing does not make the
// runtime its owner.
void SetBorrowedProcessBlock(CompiledAddress block) { State().borrowedBlock = block; }

uint8_t* ProcessBlockFields(CompiledAddress blockPointer) {
    return blockPointer ? AreaBytes(blockPointer, kProcessBlockFieldsSize) : nullptr;
}

bool RunningMethodName(uint8_t* name, uint32_t* number) { return RunningMethod(name, number); }

// A second call does nothing, because a non-zero interfaceId means the runtime has started; that
// id is therefore set last. It must run before code is loaded, since Load writes the interface,
// routine and stub ids into the area.
void StartCompiledRuntime() {
    RuntimeState& s = State();
    if (s.interfaceId) return;
    FillInterface();
    for (uint32_t i = 0; i < kRoutineCount; ++i) {
        gRoutineEntries[i].what = "runtime routine";
        s.routineIds[i] = Register(&gRoutineEntries[i]);
    }
    s.stubId = Register(&gLazyStub);
    // Static, because the registered address must outlive this call.
    static RegisteredEntry interfaceBlock{"engine interface block"};
    s.interfaceId = Register(&interfaceBlock);
}

// The order is needed: Unload works with the loaded tables, and the list of ids must be walked
// before the state that holds it is overwritten. Afterwards interfaceId is 0 again, so
// StartCompiledRuntime can start afresh.
void ResetCompiledRuntime() {
    RuntimeState& s = State();
    if (s.code.loaded) Unload();
    FreeLoadedCode();
    for (const uint32_t id : s.registered) mac::UnregisterPointer(id);
    s.processBlocks.clear();
    s = RuntimeState{};
    ResetAreas();
    ResetCompiledMode();
    SetCompiledErrorHooks(CompiledErrorHooks{});
    SetRoutineHooks(RoutineHooks{});
    SetWindowRoutineHooks(WindowRoutineHooks{});
}

}  // namespace compiled
