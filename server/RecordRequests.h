// The record and selection requests of a remote client: records read in
// their packed form (locked for the client unless read-only), saved from
// it, created and changed field by field, deleted one at a time, by
// position or by marks, unlocked; the client's current selections read,
// written, resized, moved, made from and turned into bit tables; the
// fields of the current record and of its related records; the tables a
// client may not change.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kLoadRecordRequest = 2;
inline constexpr int16_t kLoadRecordAsSelectionRequest = 3;
inline constexpr int16_t kSaveRecordRequest = 4;
inline constexpr int16_t kRecordAtPositionRequest = 5;
inline constexpr int16_t kPutRecordAtPositionRequest = 6;
inline constexpr int16_t kSetSelectionSizeRequest = 7;
inline constexpr int16_t kDeleteRecordRequest = 8;
inline constexpr int16_t kDeleteRecordAtPositionRequest = 9;
inline constexpr int16_t kReleaseRecordRequest = 10;
inline constexpr int16_t kDeleteSelectionRequest = 16;
inline constexpr int16_t kSelectAllRequest = 17;
inline constexpr int16_t kRecordCountRequest = 18;
inline constexpr int16_t kBitsToSelectionRequest = 19;
inline constexpr int16_t kSelectionToBitsRequest = 20;
inline constexpr int16_t kPositionOfRecordRequest = 21;
inline constexpr int16_t kSelectOneRecordRequest = 22;
inline constexpr int16_t kCountersRequest = 23;
inline constexpr int16_t kRecordNumbersRequest = 37;
inline constexpr int16_t kDeleteMarkedRequest = 39;
inline constexpr int16_t kRemoveFromSelectionRequest = 40;
inline constexpr int16_t kGotoPositionRequest = 49;
inline constexpr int16_t kGetFieldsRequest = 52;
inline constexpr int16_t kUnlockAtPositionRequest = 53;
inline constexpr int16_t kModifyRecordRequest = 54;
inline constexpr int16_t kNewRecordRequest = 55;
inline constexpr int16_t kRelatedFieldsRequest = 64;
inline constexpr int16_t kLoadRecordWithOptionsRequest = 89;
inline constexpr int16_t kReadOnlyTablesRequest = 95;
inline constexpr int16_t kReadWriteTablesRequest = 96;
inline constexpr int16_t kSelectionRangeBitsRequest = 114;
inline constexpr int16_t kRecordLockerRequest = 125;
inline constexpr int16_t kAppendToSelectionRequest = 131;
inline constexpr int16_t kLockToSecondModeRequest = 136;
inline constexpr int16_t kLockToFirstModeRequest = 137;
inline constexpr int16_t kRelatedFieldsFormattedRequest = 141;
inline constexpr int16_t kNewRecordsCountRequest = 142;

// The handlers (each answers exactly once), in a namespace of their own
// with their helpers, which the batched build would otherwise put beside
// the other files' unnamed ones.
namespace recordrequests {
void HandleLoadRecord();
void HandleLoadRecordAsSelection();
void HandleLoadRecordWithOptions();
void HandleSaveRecord();
void HandleModifyRecord();
void HandleNewRecord();
void HandleDeleteRecord();
void HandleDeleteRecordAtPosition();
void HandleReleaseRecord();
void HandleUnlockAtPosition();
void HandleLockToSecondMode();
void HandleLockToFirstMode();
void HandleRecordLocker();
void HandleRecordAtPosition();
void HandlePutRecordAtPosition();
void HandleSetSelectionSize();
void HandleSelectOneRecord();
void HandleSelectAll();
void HandleRecordCount();
void HandleGotoPosition();
void HandlePositionOfRecord();
void HandleCounters();
void HandleRecordNumbers();
void HandleBitsToSelection();
void HandleSelectionToBits();
void HandleAppendToSelection();
void HandleDeleteMarked();
void HandleRemoveFromSelection();
void HandleDeleteSelection();
void HandleSelectionRangeBits();
void HandleNewRecordsCount();
void HandleGetFields();
void HandleRelatedFields();
void HandleRelatedFieldsFormatted();
void HandleReadOnlyTables();
void HandleReadWriteTables();
}  // namespace recordrequests
using recordrequests::HandleLoadRecord;
using recordrequests::HandleLoadRecordAsSelection;
using recordrequests::HandleLoadRecordWithOptions;
using recordrequests::HandleSaveRecord;
using recordrequests::HandleModifyRecord;
using recordrequests::HandleNewRecord;
using recordrequests::HandleDeleteRecord;
using recordrequests::HandleDeleteRecordAtPosition;
using recordrequests::HandleReleaseRecord;
using recordrequests::HandleUnlockAtPosition;
using recordrequests::HandleLockToSecondMode;
using recordrequests::HandleLockToFirstMode;
using recordrequests::HandleRecordLocker;
using recordrequests::HandleRecordAtPosition;
using recordrequests::HandlePutRecordAtPosition;
using recordrequests::HandleSetSelectionSize;
using recordrequests::HandleSelectOneRecord;
using recordrequests::HandleSelectAll;
using recordrequests::HandleRecordCount;
using recordrequests::HandleGotoPosition;
using recordrequests::HandlePositionOfRecord;
using recordrequests::HandleCounters;
using recordrequests::HandleRecordNumbers;
using recordrequests::HandleBitsToSelection;
using recordrequests::HandleSelectionToBits;
using recordrequests::HandleAppendToSelection;
using recordrequests::HandleDeleteMarked;
using recordrequests::HandleRemoveFromSelection;
using recordrequests::HandleDeleteSelection;
using recordrequests::HandleSelectionRangeBits;
using recordrequests::HandleNewRecordsCount;
using recordrequests::HandleGetFields;
using recordrequests::HandleRelatedFields;
using recordrequests::HandleRelatedFieldsFormatted;
using recordrequests::HandleReadOnlyTables;
using recordrequests::HandleReadWriteTables;

}  // namespace clientserver
