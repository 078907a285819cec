// Resource-id maps: the 'MAPQ' record, its reader and writer, and the
// container that collects a map being built.
#include "engine/resources/ResourceIdMaps.h"

#include <cstring>
#include <new>

#include "engine/resources/ModuleManager.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/streams/VHandleStream.h"

ResIDMapMgr::ResIDMapMgr() : fMaps(new (std::nothrow) ResIDMapList) {}

ResIDMapMgr::~ResIDMapMgr() { delete fMaps; }

void ResIDMapMgr::Add(uint32_t type, int16_t fromId, int16_t toId) {
    if (fMaps == nullptr || (fromId == toId && toId >= 0)) return;
    // |INT16_MIN| does not fit: it stays as it is, like any id out of range.
    const int16_t target = toId < 0 && toId != INT16_MIN ? int16_t(-toId) : toId;
    fMaps->AddTail(ResIDMap{type, fromId, target});
}

int16_t ResIDMapMgr::Find(uint32_t type, int16_t id) const {
    const int32_t n = fMaps != nullptr ? fMaps->GetCount() : 0;
    for (int32_t i = 1; i <= n; ++i) {
        const ResIDMap entry = fMaps->GetAt(i);
        if (entry.type == type && entry.fromId == id) return entry.toId;
    }
    return -1;
}

int16_t MapResIDThrough(const ResIDMapList* maps, uint32_t type, int16_t id) {
    const int32_t n = maps != nullptr ? maps->GetCount() : 0;
    for (int32_t i = 1; i <= n; ++i) {
        const ResIDMap entry = maps->GetAt(i);
        if (entry.type == type && entry.fromId == id) return entry.toId;
    }
    return id;
}

bool ReadResIDMapRecord(Handle data, ResIDMapList& out) {
    Handle h = data;
    VHandleStream stream(&h);
    if (stream.OpenReading() != 0) return true;  // nothing to read: an empty map
    if (stream.GetByte() == 1) stream.SetByteOrder(kByteOrderBig, -3);
    stream.GetWord();  // version: every one reads alike
    const int32_t count = stream.GetLong();
    bool sound = stream.GetError() == 0;
    if (sound && count > 0 && !stream.IsCountAvailable(count, int32_t(sizeof(ResIDMap)))) sound = false;
    for (int32_t i = 0; sound && i < count; ++i) {
        ResIDMap entry{};
        int32_t four = 4;
        stream.GetData(&entry.type, &four);  // raw bytes: the type is never converted
        entry.fromId = stream.GetWord();
        entry.toId = stream.GetWord();
        if (stream.GetError() != 0) break;
        const int32_t before = out.GetCount();
        out.AddTail(entry);
        sound = out.GetCount() == before + 1;
    }
    sound = sound && stream.GetError() == 0;
    stream.CloseReading();
    if (!sound) out.RemoveAll(true);
    return sound;
}

bool WriteResIDMapRecord(const ResIDMapList* maps, Handle h) {
    if (h == 0) return false;
    mac::SetHandleSize(h, 0);  // the record is the whole contents
    if (mac::MemError() != 0) return false;
    Handle block = h;
    VHandleStream stream(&block);
    if (stream.OpenWriting() != 0) return false;
    const int32_t n = maps != nullptr ? maps->GetCount() : 0;
    stream.PutByte(2);
    stream.PutWord(kMapRecordVersion);
    stream.PutLong(n);
    for (int32_t i = 1; i <= n; ++i) {
        const ResIDMap entry = maps->GetAt(i);
        stream.PutData(&entry.type, 4);
        stream.PutWord(entry.fromId);
        stream.PutWord(entry.toId);
    }
    return stream.CloseWriting(true) == 0;
}

// ---------------------------------------------------------------- a module's map

void Module::RemoveResIDMaps(uint32_t type) {
    if (fResIDMaps == nullptr) return;
    for (int32_t i = 1; i <= fResIDMaps->GetCount();) {
        const ResIDMap entry = fResIDMaps->GetAt(i);
        if (entry.type != type) {
            ++i;
            continue;
        }
        if (Handle h = mac::GetResourceFromCurrentFile(type, entry.toId)) {
            mac::RemoveResourceFromFile(h);
            mac::DisposeHandle(h);  // out of its file, the block is ours
        }
        fResIDMaps->RemoveAt(i, true);
    }
}

bool Module::WriteMapData(const ResIDMapMgr& maps, Handle h) { return WriteResIDMapRecord(maps.GetMaps(), h); }

bool Module::SaveMapResource(int16_t resourceId, const ResIDMapMgr& maps) {
    ReplaceOldResource(kMapResourceType, resourceId);
    Handle h = mac::NewHandle(0);
    if (h == 0 || !WriteMapData(maps, h)) {
        if (h != 0) mac::DisposeHandle(h);
        SetPseudoError(mac::memFullErr);
        return false;
    }
    if (!PseudoAddResource(h, kMapResourceType, resourceId)) {
        mac::DisposeHandle(h);
        return false;
    }
    PseudoWriteResource(h);
    return PseudoUpdateResFile(PseudoCurResFile());
}
