// Variable tables: the sorted, named records that hold every language
// variable that is not a field, and the three scopes they live in (the local
// table of the running call, the table of each engine process, the one
// interprocess table). The by-name entry points here are what the
// interpreter, the command bodies, the form dialogs and the debugger use.
//
// Ownership: a read hands out a shallow copy that shares the record's
// handles; a write takes over the handles of the value it is given and does
// not free the old ones. A writer therefore reads, clears, builds, writes.
#pragma once

#include <cstdint>
#include <span>

#include "engine/process/ProcessRecords.h"
#include "language/values/LangValue.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/objects/VObject.h"

class taskuser;

namespace lang {

struct CodeToken;

// The variable record: one relocatable handle per variable, sized exactly to
// its head plus the stored part of its value.
constexpr int32_t kOffVarName = 0;  // Pascal string in 32 bytes
constexpr int32_t kVarNameSize = 32;
constexpr int32_t kMaxVarNameLength = kVarNameSize - 1;
constexpr int32_t kOffVarFlags = 32;        // u16
constexpr int32_t kOffVarChangeCount = 34;  // u32
constexpr int32_t kOffVarValue = 38;
static_assert(kOffVarValue == kVariableRecordValueOffset);
static_assert(kOffVarChangeCount + 4 == kOffVarValue);
// Largest record: the head and a whole value.
constexpr int32_t kMaxVariableRecordSize = kOffVarValue + kLangValueSize;

// Record flag bits.
constexpr uint16_t kVarDisabled = 0x8000;       // form objects show it disabled
constexpr uint16_t kVarEnableChanged = 0x4000;  // disabled state set by a form dialog
constexpr uint16_t kVarDeclaredType = 0x2000;   // its type is fixed

// Engine error items reported when a variable cannot be had.
constexpr int16_t kErrVariableCreate = 53;
constexpr int16_t kErrVariableResize = 54;

// The handle array grows by this many entries; a first array has room for 8.
constexpr int32_t kRecordArrayStep = 64;
constexpr int32_t kFirstRecordArraySlots = 8;

// Where a variable named in code was last found: its record, still the one
// of that name while the table keeps that generation (generations differ
// between any two tables).
struct VariablePlace {
    uint64_t generation = 0;
    Handle record = 0;
};

// A table of variables. Reference counted: the creator holds the first
// reference, the last Release frees every variable. Each table has a
// registry id so that 32-bit slots of the process record can name it.
class VQ7Variables : public VObject, public IRefCountable {
public:
    // A new empty table with one reference, or nullptr when memory is out.
    static VQ7Variables* Create();
    // The table a registry id names, nullptr for 0 or a stale id.
    static VQ7Variables* FromId(uint32_t id) { return mac::PointerFromId<VQ7Variables>(id); }

    ~VQ7Variables() override;
    VQ7Variables(const VQ7Variables&) = delete;
    VQ7Variables& operator=(const VQ7Variables&) = delete;

    uint32_t Id() const { return fId; }
    uint32_t Count() const { return fCount; }
    // The handle array (0 until the first variable) and a record by its
    // 1-based position (0 outside 1..Count()).
    Handle Records() const { return fRecords; }
    Handle RecordAt(uint32_t position) const {
        if (!fRecords || position < 1 || position > fCount) return 0;
        const mac::HandleBytes entries = mac::BytesOfHandle(fRecords);
        if (int64_t(position) * 4 > entries.size) return 0;
        return Handle(mac::LoadLE32(entries.data + (position - 1) * 4));
    }
    uint32_t LastPosition() const { return fLastPosition; }
    // Changes whenever a record comes or goes, and differs between any two
    // tables: a record found in a table of the same generation is still its
    // record of that name.
    uint64_t Generation() const { return fGeneration; }
    // Where the status variable OK was last found in the table.
    VariablePlace& StatusPlace() { return fStatusPlace; }

private:
    VQ7Variables();

    friend bool FindVariablePosition(VQ7Variables* table, const uint8_t* name, uint32_t* position);
    friend bool WriteTableVariable(VQ7Variables* table, const uint8_t* name, const LangValue* value,
                                   const bool* disabled, const uint32_t* changeCount);
    friend void DeleteVariable(VQ7Variables* table, const uint8_t* name);

    void ResetLastFound();
    void MoveFoundEpoch();
    void NewGeneration();
    bool InsertRecord(uint32_t position, Handle record);
    void RemoveRecord(uint32_t position);

    // The positions of the names found, by a hash of the name, so that a
    // method that reads and writes many variables in turn finds each again
    // without a search. The ways grow with the table (a few for a small
    // local table, up to kMaxFoundWays); a way is good only while its epoch
    // is the table's, which moves whenever a record comes or goes.
    static constexpr uint32_t kFirstFoundWays = 8;
    static constexpr uint32_t kMaxFoundWays = 1024;
    struct LastFound {
        uint32_t epoch = 0;
        uint32_t position = 0;
        uint8_t name[kVarNameSize] = {};
    };
    static uint32_t NameHash(const uint8_t* name);
    // The way for the name, the ways made or grown first when the table
    // outgrew them; nullptr when memory is out (the search goes on without).
    LastFound* FoundWay(const uint8_t* name);
    // False when there are no ways and none could be made.
    bool GrowFoundWays();
    // FindVariablePosition of a name of at most kMaxVarNameLength
    // characters: the way the name was last found, else the search (out
    // of line, so that a found way takes none of its set-up).
    bool FindPosition(const uint8_t* key, uint32_t* position);
    [[gnu::noinline]] bool SearchPosition(const uint8_t* key, LastFound* way, uint32_t* position);

    Handle fRecords = 0;
    uint32_t fCount = 0;
    uint32_t fLastPosition = 0;
    LastFound* fFound = nullptr;
    uint32_t fFoundWays = 0;
    uint32_t fFoundEpoch = 1;
    uint32_t fId = 0;
    uint64_t fGeneration = 0;
    VariablePlace fStatusPlace;
};

// What keeps tables by address beyond a look-up (the plug-ins' kept
// names) is told of each table's end, before its memory goes; one watcher,
// none at start.
using TableEndWatcher = void (*)(const VQ7Variables* table);
void WatchTableEnds(TableEndWatcher watcher);

// ---- Table operations (names are Pascal strings) ----

// Bytes of a record holding a value of a kind that owns nothing and has a payload
// (number, date, time, boolean); 0 for any other kind.
constexpr int32_t PlainRecordSize(uint8_t kind) {
    switch (kind) {
        case kKindReal:
        case kKindInt64: return kVariableRecordFixedSize + 8;
        case kKindDate: return kVariableRecordFixedSize + 6;
        case kKindLongint:
        case kKindTime: return kVariableRecordFixedSize + 4;
        case kKindInteger:
        case kKindBoolean: return kVariableRecordFixedSize + 2;
        default: return 0;
    }
}

// Found: position is the record's 1-based position. Not found: the 1-based
// position at which a record of that name keeps the order.
bool FindVariablePosition(VQ7Variables* table, const uint8_t* name, uint32_t* position);
Handle FindVariableRecord(VQ7Variables* table, const uint8_t* name);
// value (shallow copy), declared, disabled and changeCount are outputs; any
// may be null.
bool ReadTableVariable(VQ7Variables* table, const uint8_t* name, LangValue* value, bool* declared, bool* disabled,
                       uint32_t* changeCount);
// The value a record holds, as ReadTableVariable gives it (a shallow
// copy); false, value undefined, for a record that is not one.
bool ReadVariableRecord(Handle record, LangValue* value);
// Stores into an existing record; disabled and changeCount, when given, are
// the new disabled state and counter. False (record unchanged) when the
// record cannot be resized.
bool StoreVariableValue(Handle record, const LangValue* value, bool forceChange, const bool* disabled,
                        const uint32_t* changeCount);
// The record of an existing variable of the running process's scope, as a
// by-name read with frame key 0 finds it, so that a command reading and
// writing one variable looks its name up once; 0 when the name has no
// usable record or compiled code answers for the scope.
Handle FindScopeVariableRecord(uint8_t scope, const uint8_t* name);
// FindScopeVariableRecord that answers the place's record, unsearched, while
// the scope's table keeps the place's generation; the place takes what a
// search found.
Handle FindScopeVariableRecord(uint8_t scope, const uint8_t* name, VariablePlace& place);
// Reads that record as a by-name read does (shallow copy, clear flag byte,
// the process told whether the variable is declared).
void ReadScopeVariableRecord(Handle record, LangValue* value);
// ReadScopeVariableRecord of a record holding a value that owns nothing (a number, a date,
// a time or a boolean) for a write that needs no more of it than its kind; false, nothing
// read, for any other.
bool ReadScopeScalarKind(Handle record, uint8_t& kind);
// ReadScopeScalarKind and the store of a value that owns nothing (StoreOwnerlessValue, else
// StoreVariableValue forced) at the record `place` holds for a variable of the running
// process's scope, unsearched, while the scope's table keeps the place's generation: the
// value stored is `overLongint` over a longint, `overOther` over any other kind. False,
// nothing read or stored, when the place is stale or empty, compiled code answers for the
// scope, or the variable holds a value that owns something: the caller then finds it by name.
bool StoreScalarAtKeptPlace(uint8_t scope, const VariablePlace& place, const LangValue& overLongint,
                            const LangValue& overOther);
// A scalar output's kept place, with the value it takes over any kind (a boolean, a date, a
// time: nothing of it hangs on what the variable held). Left unmade: a call's list of them
// is filled as far as it is read.
struct KeptScalarStore {
    uint8_t scope;
    const VariablePlace* place;
    const LangValue* value;
};
// StoreScalarAtKeptPlace of each in order, the running process's tables looked up once for
// them all: answers how many of the first were stored, stopping at the first that could not
// be (nothing read or stored for it), which the caller then writes by name.
size_t StoreScalarsAtKeptPlaces(std::span<const KeptScalarStore> stores);
// StoreVariableValue(record, &value, true, nullptr, nullptr) of a value
// that owns nothing (or an undefined one) into a record holding one of its
// kind and size; false, nothing stored, for any other value or record.
bool StoreOwnerlessValue(Handle record, const LangValue& value);
// ReadOwnerlessRecord and StoreOwnerlessHead (StoreOwnerlessValue of a value
// given by its head) are inline, in OwnerlessRecords.h.
// ReadScopeVariableRecord of the record, ClearValue of what it read and the
// store of that back (StoreVariableValue, forced), in one pass: the
// variable left undefined, what it owned freed, a change counted. False,
// nothing done, for a handle that is no record.
bool ClearScopeVariableRecord(Handle record);
// Writes, creating the variable when it does not exist.
bool WriteTableVariable(VQ7Variables* table, const uint8_t* name, const LangValue* value, const bool* disabled,
                        const uint32_t* changeCount);
// Writes converted to the variable's current type; a declared variable
// refuses a value that does not convert.
bool AssignTableVariable(VQ7Variables* table, const uint8_t* name, const LangValue* value, bool convertMode,
                         bool forceChange, const bool* disabled, const uint32_t* changeCount);
// Removes the variable and frees its value.
void DeleteVariable(VQ7Variables* table, const uint8_t* name);

// Fields of a record handle.
uint16_t VariableRecordFlags(Handle record);
void SetVariableRecordFlags(Handle record, uint16_t flags);
uint32_t VariableRecordChangeCount(Handle record);
// The record's name into a 32-byte Pascal buffer.
void GetVariableRecordName(Handle record, uint8_t* name);

// ---- Scopes ----

// A form context seen from the variables: it chooses the tables while a
// form dialog is entered. The forms runtime implements it.
class VariableContext {
public:
    virtual ~VariableContext() = default;
    virtual VQ7Variables* GetVariableTable(uint8_t scope) = 0;
    // True when the context carries a form dialog (compiled variables are
    // then not asked).
    virtual bool HasFormDialog() const = 0;
    // The engine process the context belongs to.
    virtual int16_t ProcessNumber() const = 0;
};

// Scope resolution; a null context means the current process.
VQ7Variables* GetVariableTable(VariableContext* context, uint8_t scope);
bool GetVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, LangValue* value,
                          bool* declared, bool* disabled, uint32_t* changeCount);
bool SetVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, const LangValue* value,
                          const bool* disabled, const uint32_t* changeCount);
bool AssignVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, uint32_t frameKey,
                             const LangValue* value, bool convertMode, bool forceChange, const bool* disabled,
                             const uint32_t* changeCount);
// The current process; frameKey names the local table of another call on
// the call chain (0 = the running call). Both answer whether the variable
// was found or written.
bool GetVariable(uint8_t scope, const uint8_t* name, LangValue* value, uint32_t frameKey);
// A by-frame write whose frame is missing clears value (frees its handles).
bool SetVariable(uint8_t scope, const uint8_t* name, LangValue* value, uint32_t frameKey);
// "OK" takes the process status word; "ERROR" the given number.
void UpdateOKVariable();
void SetErrorVariable(int16_t number);

// Two variable tokens bound to their names (at most 31 characters; without
// compiled code a name binds to itself) name the same variable when the
// names are equal byte for byte.
bool SameVariableName(const CodeToken& a, const CodeToken& b);

// Tables of a process record (no reference changes: the record holds one).
inline VQ7Variables* LocalVariablesOf(const taskuser* record) {
    return record ? VQ7Variables::FromId(record->variables) : nullptr;
}
void SetLocalVariablesOf(taskuser* record, VQ7Variables* table);
inline VQ7Variables* ProcessVariablesOf(const taskuser* record) {
    return record ? VQ7Variables::FromId(record->processVariables) : nullptr;
}
void SetProcessVariablesOf(taskuser* record, VQ7Variables* table);

// Process state that the variables read and set. The status word becomes
// "OK"; lastReadDeclared tells whether the last by-name read met a variable
// of declared type.
int16_t ProcessStatusWord(const taskuser* record);
void SetProcessStatusWord(taskuser* record, int16_t status);
inline bool LastReadDeclared(const taskuser* record) { return record && record->lastReadDeclared != 0; }
// Inline: every variable read notes it.
inline void SetLastReadDeclared(taskuser* record, bool declared) {
    if (record) record->lastReadDeclared = declared ? 1 : 0;
}

// ---- The interprocess table ----

// Created at engine start-up; false when memory is out.
bool StartInterprocessVariables();
// The database closes: the table goes and, unless the server quits, a
// fresh empty one takes its place.
void CloseInterprocessVariables(bool quitting);
namespace detail {
// Set by the two calls above alone; inline below for the plug-ins' reads.
extern VQ7Variables* gInterprocess;
}  // namespace detail
inline VQ7Variables* InterprocessVariables() { return detail::gInterprocess; }

// ---- What the variables call of subsystems built above them ----

// A process's compiled-mode context pointer, as the compiled code keeps it.
using CompiledContextAddress = uint32_t;
// Names one frame on a call chain.
using FrameKey = uint32_t;

// Each entry has a neutral default (nothing compiled, no call chain, the
// error only recorded).
struct VariableHooks {
    // Compiled variables by name. Answers -1 when the compiled code does not
    // know the variable, else 0 or 1 (the answer that stands).
    // contextPointer is the process's compiled-mode context pointer.
    int32_t (*getCompiledVariable)(CompiledContextAddress contextPointer, uint8_t scope, const uint8_t* name,
                                   LangValue* value) = nullptr;
    int32_t (*setCompiledVariableByName)(CompiledContextAddress contextPointer, uint8_t scope, const uint8_t* name,
                                         const LangValue* value) = nullptr;
    int32_t (*assignCompiledVariable)(CompiledContextAddress contextPointer, uint8_t scope, const uint8_t* name,
                                      const LangValue* value, bool convertMode) = nullptr;
    // The compiled-mode context pointer of a process (0 = current).
    CompiledContextAddress (*processContextPointer)(int16_t process) = nullptr;
    // Clears the argument word of the compiled-code hook.
    void (*clearCompiledHookArgument)() = nullptr;
    // The local table of the frame with that key on a call chain; nullptr
    // when the chain is empty or holds no such frame.
    VQ7Variables* (*findFrameVariables)(CallChainId callChain, FrameKey frameKey) = nullptr;
    // Reports an engine error (message item, error code). Default: the code
    // goes into the last-error word.
    void (*reportEngineError)(int16_t item, int16_t code) = nullptr;
};
void SetVariableHooks(const VariableHooks& hooks);
const VariableHooks& GetVariableHooks();

// Makes new engine processes get a process table and releases it at their
// end (through the process kernel's hooks). Called at start-up.
void InstallProcessVariableHooks();

}  // namespace lang
