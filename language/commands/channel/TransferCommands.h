// Typed values and whole records over the channel: variables sent (80) and
// received (81) as tagged frames, the current record of a table sent (78)
// and received as the table's new current record (79), and the typed
// assignment of a received value to an existing variable that the
// variables documents share. Every number is big-endian; on a serial line
// every binary part is nibble-encoded. Every received size is bounded by
// the limit on a received value (and, from a document, by its bytes left).
#pragma once

#include <cstdint>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "language/values/VariableRefs.h"

namespace lang {

// Tags of the variable frames.
inline constexpr uint8_t kTagReal = 2;
inline constexpr uint8_t kTagDate = 3;
inline constexpr uint8_t kTagText = 4;
inline constexpr uint8_t kTagBoolean = 5;
inline constexpr uint8_t kTagPicture = 6;
inline constexpr uint8_t kTagLongint = 7;
inline constexpr uint8_t kTagTime = 8;
inline constexpr uint8_t kTagString = 9;
inline constexpr uint8_t kTagBlob = 16;
// What goes for a value no tag names: the receiver passes over it.
inline constexpr uint8_t kTagNone = 0;

// The first bytes of a picture: its size word and frame, five numbers.
inline constexpr int32_t kPictureHeadWords = 5;
inline constexpr int32_t kExtendedRealSize = 10;

inline constexpr int16_t kErrTypeMismatch = 54;
inline constexpr int16_t kActionRecordTransfer = 78;

void SendVariablesCommand(CommandCall& call);     // 80
void ReceiveVariablesCommand(CommandCall& call);  // 81
void SendRecordCommand(CommandCall& call);        // 78
void ReceiveRecordCommand(CommandCall& call);     // 79

// The received value (owned by the caller, left to it) converted to the
// kind of the existing whole variable ref names and stored; error 54, the
// variable unchanged, for a kind it does not take.
void AssignReceivedValue(const LangValue& received, VariableRef& ref);
// The received value stored into the variable an argument designates:
// typed into an existing whole variable, else written as it is (a new
// variable takes it over; an element takes a copy). Consumes the value.
void StoreReceivedValue(const LangValue& designator, LangValue& received);

// Set while a record is packed or unpacked for a transfer: a database
// error then names the transfer's action.
bool RecordTransferInProgress();

}  // namespace lang
