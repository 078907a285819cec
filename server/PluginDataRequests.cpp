// The plug-in data requests (see PluginDataRequests.h). The plug-in is
// called through the package table, which applies its access group and
// makes its resource file current for the call.
#include "server/PluginDataRequests.h"

#include <cstring>
#include <vector>

#include "database/packages/PackageTable.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/plugins/PackageCalls.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"
#include "server/ReplyPath.h"

namespace clientserver::plugindata {

namespace {

// Plug-in id, a 32-bit and a 16-bit value.
constexpr size_t kDataHeader = 8;
constexpr uint32_t kAccessGroupType = mac::FourCharCode("grac");

// The highest-numbered loaded package with that id, 0 when none.
int16_t LoadedPlugin(int16_t pluginId) {
    for (int16_t index = packages::PackageCount(); index >= 1; --index) {
        const packages::PackageEntry* entry = packages::GetPackage(index);
        if (entry != nullptr && entry->packageId == pluginId && packages::PackageEntryOf(index) != nullptr)
            return index;
    }
    return 0;
}

PluginDataBlock BlockOf(const ArgumentReader& a, uint32_t size) {
    PluginDataBlock block;
    block.value = uint32_t(a.Long(2));
    block.shortValue = uint16_t(a.Word(6));
    block.size = size;
    const ClientProcessState* p = CurrentClientState();
    block.clientId = p ? int32_t(p->clientId) : 0;
    block.processNumber = int16_t(GetCurrentProcessNumber());
    return block;
}

}  // namespace

// The plug-in is called for the client, not from language code run for a
// plug-in: the process's plug-in call byte is clear for the call.
bool CallPluginForClient(int16_t pluginId, int32_t selector, PluginDataBlock* block, PluginAnswerSlot* slot) {
    const int16_t index = LoadedPlugin(pluginId);
    if (index == 0) return false;
    taskuser* record = CurrentProcessRecord();
    const uint8_t saved = record ? record->pluginCall : uint8_t(0);
    if (record) record->pluginCall = 0;
    const bool called = forms::CallPackage(index, selector, block, slot, true);
    if (record) record->pluginCall = saved;
    return called;
}

void HandlePluginReadData() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kDataHeader)) return ReplyStatus(kShortRequestData);
    const int16_t plugin = a.Word(0);
    PluginDataBlock block = BlockOf(a, 0);
    PluginAnswerSlot slot{};
    if (!CallPluginForClient(plugin, kPluginReadSelector, &block, &slot)) return ReplyStatus(0);
    std::vector<uint8_t> data;
    if (slot.data != nullptr && block.size > 0) {
        const auto* p = static_cast<const uint8_t*>(slot.data);
        data.assign(p, p + block.size);
    }
    // The plug-in frees what it handed over.
    CallPluginForClient(plugin, kPluginReleaseSelector, &block, &slot);
    if (data.empty()) return ReplyStatus(0);
    SendReply(data.data(), int32_t(data.size()), 0);
}

void HandlePluginWriteData() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kDataHeader)) return ReplyStatus(kShortRequestData);
    const std::span<const uint8_t> data = a.Rest(kDataHeader);
    PluginDataBlock block = BlockOf(a, uint32_t(data.size()));
    // The plug-in reads the client's bytes in place; a copy keeps the
    // request's own from being changed by it.
    std::vector<uint8_t> copy(data.begin(), data.end());
    PluginAnswerSlot slot{};
    slot.data = copy.empty() ? nullptr : copy.data();
    CallPluginForClient(a.Word(0), kPluginWriteSelector, &block, &slot);
    ReplyStatus(0);
}

void HandleRefreshPluginGroup() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t plugin = a.Word(0);
    for (int16_t index = 1; index <= packages::PackageCount(); ++index) {
        packages::PackageEntry* entry = packages::GetPackage(index);
        if (entry == nullptr || entry->packageId != plugin) continue;
        const Handle group = PseudoGetResource(kAccessGroupType, plugin, true);
        if (group == 0 || mac::GetHandleSize(group) < 4) continue;
        uint32_t value = 0;
        std::memcpy(&value, mac::HandleData(group), 4);
        entry->accessGroup = value;
        PseudoHPurge(group);
    }
    ReplyStatus(0);
}

}  // namespace clientserver::plugindata
