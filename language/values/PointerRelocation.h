// The relocation switch of pointer records, and the one place where a
// variable reference and the 46-byte record it is packed as meet. A pointer
// value's own 42-byte record reaches that form through MakeVariableRef
// (VariableRefs.h), so there is a single path from either record to the
// packed one.
//
// While compiled code runs, a reference may be bound to a variable's
// address (binding code 3). Such an address means nothing to another
// process or machine; with the switch on it is turned into an offset from
// the base of its variable table before the record is packed: the
// interprocess table for scope 2 (code 1), the process's table otherwise
// (code 7).
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"
#include "language/values/VariableRefs.h"
#include "toolbox/values/PackedPointerRecord.h"

namespace lang {

// The pointer value's record and the packed one agree on the name's size
// and on where the scope sits relative to the indexes that precede it.
static_assert(kPtrNameSize == kRefNameSize && kVariableRefNameSize == kRefNameSize);
static_assert(kPointerRecordSize == 42 && kPackedPointerRecordSize == 46);
static_assert(kOffPtrElement == kOffPtrName + kPtrNameSize && kOffRefIndex == kOffRefName + kRefNameSize);

// Off until the compiled-code runtime turns it on.
bool PointerRelocationSwitch();
void SetPointerRelocationSwitch(bool on);

// The variable tables' bases that offsets count from.
struct PointerRelocationBases {
    uint32_t interprocess = 0;
    uint32_t process = 0;
};
PointerRelocationBases GetPointerRelocationBases();
void SetPointerRelocationBases(const PointerRelocationBases& bases);

// With the switch on, an absolutely bound record becomes an offset from its
// table's base; any other record is left alone.
void RelocatePointerRecord(PackedPointerRecord* record);

// Lets the byte buffer reach the switch and the relocation.
void InstallPointerRelocation();
// Switch off, bases 0 (the table stays installed).
void ResetPointerRelocation();

// The single conversion between a reference and its packed record. The
// scope takes the low byte of the record's scope word; the high byte is 0.
void VariableRefToPackedRecord(const VariableRef& ref, PackedPointerRecord* out);
void PackedRecordToVariableRef(const PackedPointerRecord& record, VariableRef& ref);

}  // namespace lang
