// The structure and resource requests of a remote client: resources read
// one at a time, by index or all of a type, locked and released for
// editing, the resource map and the whole structure file, resource names
// and ids, the table and field definitions and names, the package and
// extension tables, and the structure information and notices the client
// shares with the others.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kGetResourceRequest = 24;
inline constexpr int16_t kGetIndexedResourceRequest = 30;
inline constexpr int16_t kGetResourceMapRequest = 32;
inline constexpr int16_t kUniqueIdRequest = 33;
inline constexpr int16_t kNotificationsRequest = 34;
inline constexpr int16_t kHelloRequest = 41;
inline constexpr int16_t kGetLockedResourceRequest = 42;
inline constexpr int16_t kUnloadResourceRequest = 43;
inline constexpr int16_t kResourceLockerRequest = 45;
inline constexpr int16_t kTableDefinitionRequest = 50;
inline constexpr int16_t kPackageTableRequest = 60;
inline constexpr int16_t kExtensionTableRequest = 61;
inline constexpr int16_t kResourceIdByNameRequest = 63;
inline constexpr int16_t kFieldNumbersRequest = 65;
inline constexpr int16_t kTableNamesRequest = 99;
inline constexpr int16_t kCheckValueRequest = 117;
inline constexpr int16_t kStructureFileRequest = 121;
inline constexpr int16_t kStructureInfoRequest = 163;
inline constexpr int16_t kResourceIdRequest = 168;
inline constexpr int16_t kResourceNameRequest = 169;
inline constexpr int16_t kAllResourcesOfTypeRequest = 201;

// Notices: code 34's argument that switches them on, and its answer to
// any other.
inline constexpr int32_t kEnableNotices = -4444;
inline constexpr int16_t kNoResourceFileNumber = -32000;
// Code 65: a name pair not found.
inline constexpr int16_t kFieldNameNotFound = -9981;
// Code 42: the resource is locked by another process (its data is sent).
inline constexpr int16_t kResourceLockedElsewhere = -4444;

// The handlers (each answers exactly once), in a namespace of their own
// with their helpers, which the batched build would otherwise put beside
// the other files' unnamed ones.
namespace structurerequests {
void HandleGetResource();
void HandleGetIndexedResource();
void HandleGetLockedResource();
void HandleUnloadResource();
void HandleResourceLocker();
void HandleUniqueId();
void HandleGetResourceMap();
void HandleResourceIdOfName();
void HandleResourceNameOfId();
void HandleResourceIdByName();
void HandleCheckValue();
void HandleStructureFile();
void HandleAllResourcesOfType();
void HandleStructureInfo();
void HandleNotifications();
void HandleHello();
void HandleTableDefinition();
void HandleTableNames();
void HandleFieldNumbers();
void HandlePackageTable();
void HandleExtensionTable();
}  // namespace structurerequests
using structurerequests::HandleGetResource;
using structurerequests::HandleGetIndexedResource;
using structurerequests::HandleGetLockedResource;
using structurerequests::HandleUnloadResource;
using structurerequests::HandleResourceLocker;
using structurerequests::HandleUniqueId;
using structurerequests::HandleGetResourceMap;
using structurerequests::HandleResourceIdOfName;
using structurerequests::HandleResourceNameOfId;
using structurerequests::HandleResourceIdByName;
using structurerequests::HandleCheckValue;
using structurerequests::HandleStructureFile;
using structurerequests::HandleAllResourcesOfType;
using structurerequests::HandleStructureInfo;
using structurerequests::HandleNotifications;
using structurerequests::HandleHello;
using structurerequests::HandleTableDefinition;
using structurerequests::HandleTableNames;
using structurerequests::HandleFieldNumbers;
using structurerequests::HandlePackageTable;
using structurerequests::HandleExtensionTable;

}  // namespace clientserver
