// The toolbox layer's resource manager: typed resources in resource files of
// the classic big-endian resource-fork format (header, data area, map with
// type list, reference lists and name list), a chain of open files searched
// from the current one, the loading switch, a per-file converter of resource
// data between the file's byte order and the host's, and ResError.
//
// Resource handles are ordinary layer handles (Memory.h). While loading is off
// lookups answer empty handles (HandleData null) that LoadResourceData fills.
// A file's handles are disposed when it closes. Every count and offset read
// from a file is checked against the file's size; a damaged file does not open.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/toolbox/Memory.h"

namespace mac {

using ResType = uint32_t;  // four-character code, first character in the high byte

// Converts one resource's data in place between the two byte orders and answers
// whether it knew the type. fromOtherOrder 1: file order -> host order (after
// reading); 0: host order -> file order (before writing).
using ResourceConverterProc = bool (*)(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data);

inline constexpr OSErr ioErr = -36;
inline constexpr OSErr eofErr = -39;
inline constexpr OSErr tmfoErr = -42;    // too many files open
inline constexpr OSErr fnfErr = -43;     // file not found
inline constexpr OSErr dupFNErr = -48;   // file already exists
inline constexpr OSErr wrPermErr = -61;  // file not open for writing
inline constexpr OSErr resNotFound = -192;
inline constexpr OSErr resFNotFound = -193;  // no such open resource file
inline constexpr OSErr addResFailed = -194;
inline constexpr OSErr rmvResFailed = -196;
inline constexpr OSErr resAttrErr = -198;
inline constexpr OSErr mapReadErr = -199;  // the file's header or map is damaged

// Resource attributes (GetResourceAttributes).
inline constexpr int16_t resSysHeap = 64;
inline constexpr int16_t resPurgeable = 32;
inline constexpr int16_t resLocked = 16;
inline constexpr int16_t resProtected = 8;
inline constexpr int16_t resPreload = 4;
inline constexpr int16_t resChanged = 2;

inline constexpr int16_t kNoResFile = -1;

// Result of the last resource-manager call (0 when it succeeded).
OSErr ResError();

// The current file: lookups "in the current file" see only it; lookups "in all
// files" go from it through every file opened before it. These two and the
// loading switch leave ResError as it was (UseResFile sets resFNotFound for an
// unknown reference), so restoring the previous current file after a call
// keeps that call's result readable.
int16_t CurResFile();
void UseResFile(int16_t refNum);
// Where CurResFile's answer is kept, for a caller that reads it on every
// switch of processes; the address stays valid for the program's life.
const int16_t* CurResFileCell();

// Off: lookups answer empty handles instead of reading the data.
void SetResourceLoading(bool on);
bool ResourceLoading();

// Files. Paths are UTF-8 POSIX paths. OpenResourceFile answers the reference
// (and makes the file current) or -1 with ResError set; a file that may not be
// written is opened read-only and its updates answer wrPermErr. Opening a file
// that is already open answers its reference again and counts the open: the
// file closes at the matching number of CloseResourceFile calls.
int16_t OpenResourceFile(std::string_view path);
// Creates an empty resource file; dupFNErr when the file exists.
void CreateResourceFile(std::string_view path);
// Writes pending changes, disposes the file's resource handles and closes it.
void CloseResourceFile(int16_t refNum);
// Back to the state at load: every file still open is closed without
// writing its pending changes, its handles disposed; loading is on, no file
// is current and ResError is noErr.
void ResetResourceManager();
// Writes the map and every changed resource of the file to disk: the whole
// image is written beside the file and renamed into place, so a crash leaves
// the old file or the new one. addResFailed when the map has outgrown what the
// format's 16-bit offsets (or the data area's 24-bit ones) can address; the
// file then stays as it was.
void FlushResourceFile(int16_t refNum);
void SetResourceFileConverter(int16_t refNum, ResourceConverterProc proc);
// The converter of every file that has none of its own (none at load and
// after ResetResourceManager): the application installs its own at start-up.
void SetDefaultResourceConverter(ResourceConverterProc proc);
ResourceConverterProc GetDefaultResourceConverter();
// The path a reference was opened with; empty for an unknown reference.
std::string_view ResourceFilePath(int16_t refNum);
// The reference of the open file that path names (the same file by any
// name), kNoResFile when it is not open; ResError is left as it was.
int16_t FindOpenResourceFile(std::string_view path);

// Lookups; 0 with resNotFound when absent.
Handle GetResource(ResType type, int16_t id);
Handle GetResourceFromCurrentFile(ResType type, int16_t id);
Handle GetNamedResource(ResType type, const uint8_t* pascalName);
Handle GetNamedResourceFromCurrentFile(ResType type, const uint8_t* pascalName);
Handle GetIndexedResourceFromAllFiles(ResType type, int16_t index);     // 1-based
Handle GetIndexedResourceFromCurrentFile(ResType type, int16_t index);  // 1-based
Handle GetPicture(int16_t id);                                          // 'PICT' in all files

int16_t CountResourcesInAllFiles(ResType type);
int16_t CountResourcesInCurrentFile(ResType type);
int16_t CountTypesInAllFiles();
int16_t CountTypesInCurrentFile();
void GetIndexedTypeFromAllFiles(ResType* type, int16_t index);     // 1-based
void GetIndexedTypeFromCurrentFile(ResType* type, int16_t index);  // 1-based
// An id in 128..32767 that no resource of the type uses; -1 with addResFailed
// when every id is taken.
int16_t UniqueIDInAllFiles(ResType type);
int16_t UniqueIDInCurrentFile(ResType type);

// Information about a resource handle. name receives a Pascal string (256 bytes).
void GetResourceInfo(Handle h, int16_t* id, ResType* type, uint8_t* name);
void SetResourceInfo(Handle h, int16_t id, const uint8_t* pascalName);
int16_t GetResourceAttributes(Handle h);
void SetResourceAttributes(Handle h, int16_t attributes);
int16_t HomeResFile(Handle h);
// Size of the data on disk (or in memory when changed); -1 with ResError set.
int32_t GetResourceSizeOnDisk(Handle h);

// Changes, all on the current file except where a handle names its own.
void AddResourceToFile(Handle h, ResType type, int16_t id, const uint8_t* pascalName);
void RemoveResourceFromFile(Handle h);  // the handle stays valid for the caller
void MarkResourceChanged(Handle h);
void WriteResourceData(Handle h);  // writes one changed resource's data now
void LoadResourceData(Handle h);   // reads the data of an empty handle
// Both keep a copy of changed data that is not written yet, so the change is
// still written with the file (memFullErr, and nothing done, without memory).
void ReleaseResource(Handle h);  // disposes the handle; the resource stays
void DetachResource(Handle h);   // the handle becomes the caller's block

// Item index (1-based) of the 'STR#' resource listId, looked up from the
// current file through the older ones, into out (a 256-byte Pascal string);
// empty when the list is missing or shorter.
void GetListString(uint8_t* out, int16_t listId, int16_t index);

}  // namespace mac
