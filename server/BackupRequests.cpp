// The backup and log requests (see BackupRequests.h).
//
// Every wait for the backup is bounded: a backup that does not start, or
// does not take a request, ends the wait with -9961 instead of holding the
// client's process for ever. Starting a backup, talking to it and changing
// the log file need a super user.
#include "server/BackupRequests.h"

#include <string>

#include "backup/journal/BackupProcess.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/settings/BackupExchange.h"
#include "backup/settings/BackupObjects.h"
#include "database/security/SecurityManager.h"
#include "engine/cache/CacheProcess.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "server/ArgumentReader.h"
#include "server/BackupRun.h"
#include "server/ReplyPath.h"
#include "server/ClientTable.h"
#include "server/ServerWindow.h"
#include "server/RequestWire.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace clientserver {

namespace {

uint32_t& WaitTicks() {
    static uint32_t ticks = kDefaultBackupWaitTicks;
    return ticks;
}

bool BackupRunning() {
    const int16_t process = BackupProcessNumber();
    return process != 0 && IsProcessAlive(process);
}

// A quit's countdown counts too, however it was asked for: a backup begun
// then would hold the database while the server goes down.
bool ShuttingDown() { return Server().shuttingDown != 0 || Server().quit != 0 || ShutdownInProgress(); }

// The one place the log file is chosen or given up.
int16_t SelectOrStopLogFile(const std::string& name) {
    shell::WaitWhileBackupRuns();
    if (name.empty()) {
        if (backup::IsLogFileUsed() || backup::IsLogFileOpen()) backup::StopUsingLogFile();
        return 0;
    }
    // A name, never a path: the log file stays beside the database.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return kBadLogFileName;
    return backup::SelectLogFileByName(name);
}

void PutText(VStream& stream, const std::string& text) {
    VText value;
    value.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
    value.SaveToStream(stream, 0);
}

void PutDate(VStream& stream, const VDateRecord& date) {
    VDate value(date);
    value.SaveToStream(stream, 0);
}

void PutTime(VStream& stream, int32_t seconds) {
    VHour value(seconds);
    value.SaveToStream(stream, 0);
}

void ReplyStream(void (*fill)(VStream& stream)) {
    Handle block = 0;
    {
        VHandleStream stream(&block);
        stream.SetByteOrder(kByteOrderLittle, kByteOrderLittle);
        stream.OpenWriting();
        fill(stream);
        stream.CloseWriting(true);
    }
    const int32_t size = block != 0 ? mac::GetHandleSize(block) : 0;
    SendReply(block != 0 ? mac::HandleData(block) : nullptr, size, 0);
    if (block != 0) mac::DisposeHandle(block);
}

// The settings in their record's order: texts, dates, times and the list
// in their value forms, numbers as longs, flags as bytes; then the last
// backup's status, the give-up policy and the scheduler's failed attempts.
void FillBackupInfo(VStream& stream) {
    static const backup::BackupSettings kNone;
    const backup::BackupSettings* found = backup::TheBackupSettings();
    const backup::BackupSettings& s = found != nullptr ? *found : kNone;
    PutText(stream, s.lastBackupPath);
    PutText(stream, s.lastLogBackupPath);
    PutDate(stream, s.lastBackupDate);
    PutTime(stream, s.lastBackupTime);
    stream.PutLong(s.currentBackupSet);
    stream.PutByte(s.includeStructureFile);
    stream.PutByte(s.includeDataFile);
    stream.PutByte(s.includeAltStructFile);
    stream.PutLong(int32_t(s.includedFiles.size()));
    for (const std::string& file : s.includedFiles) PutText(stream, file);
    PutText(stream, s.destinationFolder);
    stream.PutByte(s.setNumberEnabled);
    stream.PutLong(s.setNumber);
    stream.PutByte(s.backupIfDataChange);
    stream.PutByte(s.eraseOldBackupBefore);
    stream.PutLong(s.segmentSize);
    stream.PutByte(s.waitForEndOfTransaction);
    PutTime(stream, s.transactionTimeout);
    stream.PutByte(s.retryAtNextScheduledDate);
    PutTime(stream, s.retryAfter);
    stream.PutLong(s.frequency);
    stream.PutLong(s.hourlyEvery);
    PutTime(stream, s.hourlyStartingAt);
    stream.PutLong(s.dailyEvery);
    PutTime(stream, s.dailyHour);
    stream.PutLong(s.weeklyEvery);
    for (int32_t hour : s.weekdayHour) PutTime(stream, hour);
    for (bool save : s.weekdaySave) stream.PutByte(save);
    stream.PutLong(s.monthlyEvery);
    PutTime(stream, s.monthlyHour);
    stream.PutLong(s.monthlyDay);
    stream.PutWord(backup::LastBackupStatus());
    stream.PutByte(s.abortIfBackupFail);
    stream.PutLong(s.retryCountBeforeAbort);
    if (const backup::VBackupScheduler* scheduler = backup::TheBackupScheduler())
        stream.PutLong(scheduler->FailedAttempts());
}

void FillRestoreInfo(VStream& stream) {
    VDateRecord date;
    int32_t time = 0;
    backup::LastIntegration(&date, &time);
    PutDate(stream, date);
    PutTime(stream, time);
}

}  // namespace

void SetBackupWaitTicks(uint32_t ticks) { WaitTicks() = ticks; }

void HandleSetLogFile() {
    if (!VSecurityManager::IsSuperUser()) return SendReply(nullptr, 0, kNotSuperUser);
    const ArgumentReader a = ArgumentReader::Current();
    const size_t length = a.Has(1) ? std::min<size_t>(a.Byte(0), a.Size() - 1) : 0;
    std::string name;
    for (size_t i = 0; i < length; ++i) name.push_back(char(a.Byte(1 + i)));
    SendReply(nullptr, 0, SelectOrStopLogFile(name));
}

void HandleBackup() {
    if (!VSecurityManager::IsSuperUser()) return SendReply(nullptr, 0, kNotSuperUser);
    if (ShuttingDown()) return SendReply(nullptr, 0, kServerShuttingDown);
    // Nothing could start it: no scheduler takes the request, or no cache
    // process asks the scheduler.
    if (backup::TheBackupScheduler() == nullptr || CacheProcessNumber() == 0)
        return SendReply(nullptr, 0, kNoBackupRunning);
    backup::SetLastBackupStatus(0);
    // The backup runs for this process while it waits.
    backup::SetBackupOwner(int16_t(GetCurrentProcessNumber()));
    const uint32_t ended = backup::BackupsEnded();
    backup::StartBackupNow();
    WakeCacheProcess();
    if (!shell::WaitForBackupEnd(ended, WaitTicks())) {
        // Nothing started it: the request is withdrawn.
        if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler()) scheduler->SetBackupRequested(false);
        backup::SetBackupOwner(0);
        return SendReply(nullptr, 0, kNoBackupRunning);
    }
    backup::SetBackupOwner(0);
    SendReply(nullptr, 0, int16_t(-backup::LastBackupStatus()));
}

void HandleSendToBackup() {
    if (!VSecurityManager::IsSuperUser()) return SendReply(nullptr, 0, kNotSuperUser);
    const ClientProcessState* p = CurrentClientState();
    std::vector<uint8_t> answer;
    const int16_t status = backup::SendToBackup(p != nullptr ? p->requestData : std::vector<uint8_t>(),
                                                int16_t(GetCurrentProcessNumber()), BackupRunning, WaitTicks(),
                                                &answer);
    SendReply(answer.empty() ? nullptr : answer.data(), int32_t(answer.size()), status);
}

void HandleGetBackupInfo() { ReplyStream(FillBackupInfo); }
void HandleGetRestoreInfo() { ReplyStream(FillRestoreInfo); }

}  // namespace clientserver
