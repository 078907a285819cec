// The requests through which a client keeps its named selections and sets
// on the server and sets the destination of its queries. Every name that
// arrives passes through MakeClientSetName first, so that a client's own
// shared names are its alone; a set service's positive engine error e is
// answered as -30000 - e.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kCopyNamedSelectionRequest = 83;
inline constexpr int16_t kUseNamedSelectionRequest = 84;
inline constexpr int16_t kClearNamedSelectionRequest = 85;
inline constexpr int16_t kCutNamedSelectionRequest = 86;
inline constexpr int16_t kSetQueryDestinationRequest = 151;
inline constexpr int16_t kIsInSetRequest = 152;
inline constexpr int16_t kRecordsInSetRequest = 153;
inline constexpr int16_t kCreateSetRequest = 154;
inline constexpr int16_t kCreateEmptySetRequest = 155;
inline constexpr int16_t kAddToSetRequest = 156;
inline constexpr int16_t kPutSetRequest = 157;
inline constexpr int16_t kGetSetRequest = 158;
inline constexpr int16_t kClearSetRequest = 159;
inline constexpr int16_t kUseSetRequest = 160;
inline constexpr int16_t kCombineSetsRequest = 161;
inline constexpr int16_t kCopySetRequest = 162;
inline constexpr int16_t kListSetsRequest = 164;
inline constexpr int16_t kListNamedSelectionsRequest = 165;
inline constexpr int16_t kSetTableRequest = 167;
inline constexpr int16_t kRecordNumbersToSelectionRequest = 171;
inline constexpr int16_t kSelectionToRecordNumbersRequest = 183;
inline constexpr int16_t kQueryWithArrayRequest = 184;

// The status of a set service's engine error.
inline constexpr int16_t kSetErrorBase = -30000;
int16_t SetServiceStatus(int16_t error);

void HandleCopyNamedSelection();
void HandleUseNamedSelection();
void HandleClearNamedSelection();
void HandleCutNamedSelection();
void HandleSelectionToRecordNumbers();
void HandleRecordNumbersToSelection();
void HandleQueryWithArray();
void HandleSetQueryDestination();
void HandleIsInSet();
void HandleRecordsInSet();
void HandleCreateSet();
void HandleCreateEmptySet();
void HandleAddToSet();
void HandlePutSet();
void HandleGetSet();
void HandleClearSet();
void HandleUseSet();
void HandleCombineSets();
void HandleCopySet();
void HandleListSets();
void HandleListNamedSelections();
void HandleSetTable();

}  // namespace clientserver
