// Field and array transfer lists: the list of (field, array) pairs through
// which commands move field values of a range of records into arrays and
// back, and which a remote client sends as a description request (fields
// and array kinds) or a values request (fields and values). Each entry may
// be bound to a language variable, read before and written after the
// transfer.
//
// The variables, the values' copies, sizes and disposal, the typed-value
// stream form and the relation walk belong to the language runtime and the
// relations above the engine; they come through CritArrayHooks, whose
// defaults know no variable, read and write no stream, copy and free the
// fixed-size kinds themselves and walk no relation.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VArray.h"
#include "toolbox/containers/VChainListOf.h"
#include "toolbox/values/LangValueLayout.h"

inline constexpr uint8_t kCritScopeLocal = 0;
inline constexpr uint8_t kCritScopeProcess = 1;
inline constexpr uint8_t kCritScopeInterprocess = 2;
inline constexpr int16_t kNoArrayElementType = 12;
inline constexpr int32_t kDescriptionRequestMinimum = 20;
inline constexpr int32_t kValuesRequestMinimum = 8;
inline constexpr int32_t kDescriptionEntryBytes = 8;
inline constexpr int32_t kDescriptionReplyEntryBytes = 10;

// A variable (or one element of an array variable) by name and scope.
struct CritVariableRef {
    uint8_t name[32] = {};  // Pascal, at most 31 characters; empty: none
    int32_t index = -1;
    int32_t secondIndex = -1;
    uint8_t scope = kCritScopeLocal;
    uint32_t frameKey = 0;
};

// One entry of a list (plain bytes in the array's block).
struct FieldVariableEntry {
    CritVariableRef variable;
    lang::LangValue value;
    int16_t table = 0;  // 0 or less: none
    int16_t field = 0;
    uint8_t bound = 0;  // the value holds this transfer's data
};

struct CritArrayHooks {
    // A variable's value as it stands (handles still the variable's), and
    // a value written into one (taking its handles); false when none.
    bool (*getVariable)(CritVariableRef& ref, lang::LangValue& out) = nullptr;
    bool (*setVariable)(CritVariableRef& ref, lang::LangValue& value) = nullptr;
    // A copy with its own handles, and a value's handles freed.
    void (*copyValue)(const lang::LangValue& from, lang::LangValue& out) = nullptr;
    void (*freeValue)(lang::LangValue& value) = nullptr;
    // The value made an array of kind with size elements (alpha arrays
    // with strings of stringLength); false when memory runs out.
    bool (*resizeArray)(lang::LangValue& value, uint8_t kind, int32_t size, int16_t stringLength) = nullptr;
    bool (*compiledMode)() = nullptr;
    // The typed-value stream: a value read at bytes (its length in *used;
    // 0 or the error), and a value appended.
    int16_t (*readValue)(const uint8_t* bytes, int32_t size, int32_t* used, lang::LangValue& out) = nullptr;
    void (*writeValue)(const lang::LangValue& value, std::vector<uint8_t>& out) = nullptr;
    // Clears in the mask the tables on the relation paths from table to the
    // tables already cleared.
    void (*clearRelatedTables)(int16_t table, uint8_t mask[32]) = nullptr;
    // The table's records may be read from their stored images (its
    // fast-scan flag set, the definitions not forbidding it).
    bool (*fastScanAllowed)(int16_t table) = nullptr;
    // A run-time error of the language raised by a transfer that is not
    // quiet, and whether one is pending (default: none raised).
    void (*raiseRuntimeError)(int16_t code) = nullptr;
    bool (*runtimeErrorPending)() = nullptr;
};
// Null members take their defaults.
void SetCritArrayHooks(const CritArrayHooks& hooks);
const CritArrayHooks& GetCritArrayHooks();
// What this library has in an entry nothing took.
const CritArrayHooks& DefaultCritArrayHooks();
void ResetCritArrayHooks();

class ACVCritArray : public VArray {
public:
    explicit ACVCritArray(int16_t table);
    // Frees the chain list's links (never the objects they name), then the
    // block of entries.
    ~ACVCritArray() override;
    ACVCritArray(const ACVCritArray&) = delete;
    ACVCritArray& operator=(const ACVCritArray&) = delete;

    int32_t Count() const { return GetCount(); }
    FieldVariableEntry Entry(int32_t i) const;
    void SetEntry(int32_t i, const FieldVariableEntry& entry);
    // False (-108 in the last error) when the list cannot hold n entries.
    bool SetCount(int32_t n);
    VChainListPtrOf<VObject*>& ChainList() { return fChain; }

    void LoadVariables();
    void StoreVariables();
    void ResetInterprocessValues();
    void FreeValues();

    int16_t GetTable() const;
    void SetTable(int16_t table) { fOverride = table; }
    void GetTables(int16_t table, uint8_t mask[32], bool* otherTable) const;
    bool HasOtherTable(int16_t table) const;

    bool ResizeArrays(int32_t size);
    bool GetCommonArraySize(int32_t* size) const;
    bool GetValue(int32_t index, lang::LangValue* out) const;
    bool CanReadFromImages() const;

    // The transfers. ApplyRange reads the positions first..last (0-based,
    // clamped to the selection) of the table's current selection into the
    // entries' arrays, loading each record without its lock; field 0 gives
    // the record numbers. ArraysToSelection writes element i of every array
    // into the i-th record of the selection and makes new records for the
    // elements past its end, which join it; records another process holds
    // are left as they are and become the set "LockedSet". A refused or
    // failed transfer leaves its error in the engine's last-error word;
    // quiet ones report nothing and raise no run-time error.
    void ApplyRange(int32_t first, int32_t last, bool quiet);
    void ArraysToSelection(bool quiet);

    // The client's messages (ignored when shorter than their minimum or
    // when their count needs more bytes than they hold) and the replies.
    void ReadDescriptionRequest(Handle request, int32_t* first, int32_t* second);
    void ReadValuesRequest(Handle request, int16_t* word);
    Handle BuildDescriptionReply() const;
    Handle WriteValuesReply(bool freeAfter);

private:
    int16_t fTable;
    int16_t fOverride = 0;
    VChainListPtrOf<VObject*> fChain;
};

// True at the first field (sub-tables walked, text, picture and blob
// skipped) whose indexed flag is set, when check is asked.
bool HasIndexedField(Handle definitions, bool check);
