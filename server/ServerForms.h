// The server's four forms and the names the server binds in each (the
// variables it sets and reads, the objects whose hits it answers): the one
// list that the server's code and the check of the built forms both read.
#pragma once

#include <span>

namespace clientserver::serverforms {

inline constexpr char kServerWindowForm[] = "Server Window";
inline constexpr char kCacheWindowForm[] = "Cache Window";
inline constexpr char kServerQuitForm[] = "ServerQuit";
inline constexpr char kShuttingDownForm[] = "Shutting Down Server";

// "Server Window": the monitor page.
inline constexpr char kCacheHit[] = "cachehit";
inline constexpr char kCountTask[] = "counttask";
inline constexpr char kCountUser[] = "countuser";
inline constexpr char kTasks[] = "tasks";
inline constexpr char kActivity[] = "activity";
inline constexpr char kShowCache[] = "showcache";
inline constexpr const char* kColumnMarks[] = {"mark1", "mark2", "mark3", "mark4"};
// The information page.
inline constexpr char kTotalMemory[] = "totmem";
inline constexpr char kDatabase[] = "database";
inline constexpr char kDataFile[] = "datafile";
inline constexpr char kLogFile[] = "logfile";
inline constexpr char kCacheMemory[] = "cachemem";
// The backup page.
inline constexpr char kLastStatusLabel[] = "Lbl_LastBkStatus";
inline constexpr char kLastStatusNumber[] = "txt_LastBkStatusNr";
inline constexpr char kLastStatusText[] = "txt_LastBkStatusExpl";
inline constexpr char kLastSaveDate[] = "txt_LastSaveDate";
inline constexpr char kLastSaveTime[] = "txt_LastSaveTime";
inline constexpr char kLastArchive[] = "txt_LastBkName";
inline constexpr char kLastLogArchive[] = "txt_LastLogBkName";
inline constexpr char kNextSaveDate[] = "txt_NextSaveDate";
inline constexpr char kNextSaveTime[] = "txt_NextSaveTime";

inline constexpr const char* kServerWindowNames[] = {
    kCacheHit,        kCountTask,        kCountUser,      kTasks,          kActivity,
    kShowCache,       kColumnMarks[0],   kColumnMarks[1], kColumnMarks[2], kColumnMarks[3],
    kTotalMemory,     kDatabase,         kDataFile,       kLogFile,        kCacheMemory,
    kLastStatusLabel, kLastStatusNumber, kLastStatusText, kLastSaveDate,   kLastSaveTime,
    kLastArchive,     kLastLogArchive,   kNextSaveDate,   kNextSaveTime,
};

// "Cache Window": the hit rate of each of the cache's five kinds of blocks.
inline constexpr const char* kCacheHitByKind[] = {"cachehit1", "cachehit2", "cachehit3", "cachehit4", "cachehit5"};

// "ServerQuit": the operator's choice of how to quit.
inline constexpr char kQuitMinutes[] = "vTime";
inline constexpr char kDisconnect[] = "rDisconnect";
inline constexpr char kWaitForClients[] = "rWaitForDisc";
inline constexpr const char* kServerQuitNames[] = {kQuitMinutes, kDisconnect, kWaitForClients};

// "Shutting Down Server": the countdown.
inline constexpr char kCancel[] = "bCancel";
inline constexpr char kMinutesLeft[] = "vMn";
inline constexpr char kSecondsLeft[] = "vSec";
inline constexpr char kUsersLeft[] = "vNbUsers";
inline constexpr char kProcessesLeft[] = "vNbProcesses";
inline constexpr const char* kShuttingDownNames[] = {kCancel, kMinutesLeft, kSecondsLeft, kUsersLeft,
                                                     kProcessesLeft};

struct FormNames {
    const char* form;
    std::span<const char* const> names;
};
inline constexpr FormNames kServerForms[] = {
    {kServerWindowForm, kServerWindowNames},
    {kCacheWindowForm, kCacheHitByKind},
    {kServerQuitForm, kServerQuitNames},
    {kShuttingDownForm, kShuttingDownNames},
};

}  // namespace clientserver::serverforms
