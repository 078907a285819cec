// The requests of a client's work on records that the record requests do
// not cover: its transactions, sequence numbers, sums, averages, minima and
// maxima over a selection, the list display of a selection, automatic
// relations, the settings of its process, and small questions about the
// server. Each handler reads the current request's data, checks it against
// what the code reads before any work, and answers once.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kStartTransactionRequest = 11;
inline constexpr int16_t kValidateTransactionRequest = 12;
inline constexpr int16_t kAutoSequenceRequest = 88;
inline constexpr int16_t kCountClientsRequest = 101;
inline constexpr int16_t kCountUserProcessesRequest = 102;
inline constexpr int16_t kSumRequest = 103;
inline constexpr int16_t kAverageRequest = 104;
inline constexpr int16_t kMinimumRequest = 105;
inline constexpr int16_t kMaximumRequest = 106;
inline constexpr int16_t kCurrentDateRequest = 126;
inline constexpr int16_t kCurrentTimeRequest = 127;
inline constexpr int16_t kAutoRelationsRequest = 128;
inline constexpr int16_t kSelectionFromPendingSetRequest = 129;
inline constexpr int16_t kLoadableTablesRequest = 130;
inline constexpr int16_t kClearSequenceRequest = 134;
inline constexpr int16_t kQueryLimitRequest = 150;
inline constexpr int16_t kDataNameRequest = 185;
inline constexpr int16_t kCachedDisplayRequest = 189;
inline constexpr int16_t kDatabaseLockedRequest = 190;
inline constexpr int16_t kStructureKindRequest = 192;
inline constexpr int16_t kLastOpeningModeRequest = 193;
inline constexpr int16_t kLogNameRequest = 199;

// The mark of a validation whose table values carry the keep-locked flag
// (a value above kKeepLockedOffset).
inline constexpr uint32_t kKeepLockedMark = 0x44556677;
inline constexpr int32_t kKeepLockedOffset = 32000000;
// Status of an aggregate over a field that is not a number.
inline constexpr int16_t kNotNumericField = -9969;

void HandleStartTransaction();
void HandleValidateTransaction();
void HandleAutoSequence();
void HandleClearSequence();
void HandleCountClients();
void HandleCountUserProcesses();
// kind: 1 sum, 2 average, 3 maximum, 4 minimum.
void HandleAggregate(int16_t kind);
void HandleCurrentDate();
void HandleCurrentTime();
void HandleAutoRelations();
void HandleSelectionFromSet();
void HandleSetLoadableTables();
void HandleSetQueryLimit();
void HandleDataName();
void HandleCachedDisplay();
void HandleIsDatabaseLocked();
void HandleStructureKind();
void HandleLastOpeningMode();
void HandleLogName();

}  // namespace clientserver
