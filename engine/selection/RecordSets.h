// Named sets: a record bit table of one table under a name, with the record
// that was current when it was made. The process's sets, the companion sets
// of a running transaction and the interprocess sets (names that begin with
// the interprocess prefix, or with the lozenge 0xD7 that stands for it) are
// lists linked through the sets' first word. A set travels to and from
// clients as the handle's bytes, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/selection/BitTables.h"
#include "platform/toolbox/Memory.h"

#pragma pack(push, 2)
struct NamedSetHeader {
    uint32_t next;        // the next set of its list (this process only)
    int32_t savedRecord;  // current when the set was made, -1 none
    int16_t table;
    int32_t bitCount;
    uint8_t name[81];  // Pascal, at most 80 characters
    uint8_t unused;
};
#pragma pack(pop)
static_assert(sizeof(NamedSetHeader) == kNamedSetHeaderSize);
static_assert(offsetof(NamedSetHeader, savedRecord) == 4);
static_assert(offsetof(NamedSetHeader, table) == 8);
static_assert(offsetof(NamedSetHeader, bitCount) == 10);
static_assert(offsetof(NamedSetHeader, name) == 14);
static_assert(offsetof(NamedSetHeader, unused) == 95);

inline constexpr int32_t kNewNamedSetSize = 98;
inline constexpr int32_t kMaxSetNameLength = 80;
inline constexpr uint8_t kLozenge = 0xD7;
inline constexpr int16_t kNoSuchSet = 39;
inline constexpr int16_t kSetsOfOtherTables = 35;
inline constexpr int16_t kBadClientSet = -50;
inline constexpr int16_t kSetMemoryAction = 55;

// The name with a leading lozenge expanded (out: 256 bytes).
void ExpandSetName(const uint8_t* name, uint8_t* out);
bool IsInterprocessName(const uint8_t* name);
// The interprocess prefix (default "<>"); a Pascal string.
void SetInterprocessPrefix(const uint8_t* prefix);
// The companion list is chosen for the lookups inside the scope.
class CompanionScope {
public:
    CompanionScope();
    ~CompanionScope();
    CompanionScope(const CompanionScope&) = delete;
    CompanionScope& operator=(const CompanionScope&) = delete;
};

NamedSetHeader ReadSetHeader(Handle set);
void WriteSetHeader(Handle set, const NamedSetHeader& header);
uint8_t* SetBits(Handle set);

Handle FindNamedSet(const uint8_t* name);
void InsertNamedSet(Handle set);
Handle NewNamedSet(const uint8_t* name);
Handle FindOrCreateNamedSet(const uint8_t* name);
void DeleteNamedSet(const uint8_t* name);
// Sizes the set's bits for count, new bits cleared; false when it cannot grow.
bool SizeNamedSet(Handle set, int32_t count);

int16_t CreateSetFromSelection(const uint8_t* name, int16_t table, int32_t position);
int16_t CreateEmptySet(const uint8_t* name, int16_t table);
void CreateSetFromRecordNumbers(int16_t table, const uint8_t* name, int32_t count, const int32_t* numbers);
int16_t ChangeSetMembership(const uint8_t* name, int16_t table, bool add);
bool IsRecordInNamedSet(const uint8_t* name, int32_t record);
int32_t CountNamedSet(const uint8_t* name);
int16_t GetNamedSetTable(const uint8_t* name);
int16_t UseNamedSet(const uint8_t* name, int16_t* table, int32_t* position);
// 1 intersection, 2 union, 3 difference.
int16_t CombineNamedSets(int16_t operation, const uint8_t* first, const uint8_t* second, const uint8_t* result);
int16_t CopyNamedSet(const uint8_t* source, const uint8_t* destination);
void ClearNamedSet(const uint8_t* name);
void UpdateLockedSet(int16_t table, const int32_t* numbers, int32_t count);
// Kind 0 the current selection, 1 a named selection, 2 a set.
void RecordNumbersToSelection(int16_t table, const uint8_t* name, int32_t kind, int32_t count, const int32_t* numbers);

// A set a client sent: checked (bit count within what the handle holds
// after its header, name of at most 80 characters, table in range), then
// put in place of a set of its name; the handle is taken over. Refused with
// kBadClientSet and nothing changed otherwise (the handle stays the caller's).
int16_t AcceptClientNamedSet(Handle set);
bool IsValidClientNamedSet(Handle set);

// The first set of the process's list or of the interprocess list, and the
// set after one in its list (0 at the end), for the walks that list them.
Handle FirstNamedSetOfList(bool interprocess);
Handle NextNamedSet(Handle set);

// The interprocess sets and the prefix (the database closes).
void ResetRecordSets();
// Frees a list of sets.
void DisposeSetList(Handle* head);
