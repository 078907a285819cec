// The one-slot exchange between clients and the running backup: at most
// one request is pending, filled only when empty and emptied only by the
// backup, which then leaves its answer. The waiting side yields, and every
// wait is bounded (in ticks of the scheduler's clock) so that a backup
// that never takes or answers cannot hold a client's process for ever.
#pragma once

#include <cstdint>
#include <vector>

namespace backup {

inline constexpr int16_t kExchangeNoBackup = -9961;
inline constexpr int16_t kExchangeOtherOwner = -9959;

// The client's side: hands request to the backup and waits for its answer
// (status and data). running says whether a backup runs now; owner is the
// process the backup belongs to (0: the server's own) and self the caller.
int16_t SendToBackup(std::vector<uint8_t> request, int16_t self, bool (*running)(), uint32_t waitTicks,
                     std::vector<uint8_t>* answer);

// The backup's side.
bool TakeBackupRequest(std::vector<uint8_t>* request);
void AnswerBackupRequest(std::vector<uint8_t> answer, int16_t status);
bool BackupRequestPending();
// The process whose request started the running backup (0: the server).
void SetBackupOwner(int16_t process);
void ResetBackupExchange();

}  // namespace backup
