// The requests with which a client talks to the server side of a plug-in:
// a data block asked of it (selector -205, then -207 so that it frees what
// it gave), a data block handed to it (-206), and its access group read
// again from the structure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clientserver {

inline constexpr int16_t kPluginReadDataRequest = 109;
inline constexpr int16_t kPluginWriteDataRequest = 110;
inline constexpr int16_t kRefreshPluginGroupRequest = 132;

inline constexpr int32_t kPluginReadSelector = -205;
inline constexpr int32_t kPluginWriteSelector = -206;
inline constexpr int32_t kPluginReleaseSelector = -207;

// The block a plug-in receives with those selectors: the two values the
// client sent, the data's size, the client and the serving process. The
// data's address travels in the call's answer slot, which is pointer-sized.
#pragma pack(push, 2)
struct PluginDataBlock {
    uint32_t value = 0;
    uint16_t shortValue = 0;
    uint32_t size = 0;
    int32_t clientId = 0;
    int16_t processNumber = 0;
};
#pragma pack(pop)
static_assert(sizeof(PluginDataBlock) == 16);
static_assert(offsetof(PluginDataBlock, size) == 6 && offsetof(PluginDataBlock, clientId) == 10);
static_assert(offsetof(PluginDataBlock, processNumber) == 14);

union PluginAnswerSlot {
    void* data;
    int32_t answer;
};
static_assert(sizeof(PluginAnswerSlot) >= sizeof(void*));

namespace plugindata {

// Calls the loaded plug-in with that id; false (nothing called) when none
// is loaded or the user may not use it.
bool CallPluginForClient(int16_t pluginId, int32_t selector, PluginDataBlock* block, PluginAnswerSlot* slot);

void HandlePluginReadData();
void HandlePluginWriteData();
void HandleRefreshPluginGroup();

}  // namespace plugindata
using plugindata::HandlePluginReadData;
using plugindata::HandlePluginWriteData;
using plugindata::HandleRefreshPluginGroup;

}  // namespace clientserver
