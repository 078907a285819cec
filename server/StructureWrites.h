// The structure requests that write, of a client that designs the database
// remotely: resources added, replaced, removed and renamed in the
// structure's open resource files, the list of those files, and the
// resources of the server program itself, and a table's definitions
// changed under its live data file. Only the Designer or a super
// user changes the structure (-9949 otherwise, nothing changed); every
// change is written to disk before the answer and the other clients are
// told which resource changed ahead of their next reply.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kAddResourceRequest = 25;
inline constexpr int16_t kWriteResourceRequest = 26;
inline constexpr int16_t kRemoveResourceRequest = 29;
inline constexpr int16_t kProgramResourceRequest = 56;
inline constexpr int16_t kNewTableRequest = 66;
inline constexpr int16_t kChangeTableRequest = 68;
inline constexpr int16_t kSetResourceNameRequest = 170;
inline constexpr int16_t kListResourceFilesRequest = 194;

// The caller may not change the structure.
inline constexpr int16_t kNoDesignRights = -9949;
// The file is no open structure file, a backup holds the structure, or the
// resource is one the running database cannot lose.
inline constexpr int16_t kStructureNotWritable = -9976;

// The change notices' kinds.
inline constexpr uint8_t kNoticeReplaced = 1;
inline constexpr uint8_t kNoticeAdded = 2;
inline constexpr uint8_t kNoticeRemoved = 3;

namespace structurewrites {

// The current user is the Designer or a super user.
bool MayChangeStructure();

void HandleAddResource();
void HandleWriteResource();
void HandleRemoveResource();
void HandleSetResourceName();
void HandleNewTable();
void HandleChangeTable();
void HandleProgramResource();
void HandleListResourceFiles();

}  // namespace structurewrites
using structurewrites::HandleAddResource;
using structurewrites::HandleChangeTable;
using structurewrites::HandleListResourceFiles;
using structurewrites::HandleNewTable;
using structurewrites::HandleProgramResource;
using structurewrites::HandleRemoveResource;
using structurewrites::HandleSetResourceName;
using structurewrites::HandleWriteResource;

}  // namespace clientserver
