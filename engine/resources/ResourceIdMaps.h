// Resource-id maps of modules: for a resource type and an id as a module
// knows it, the id under which the resource lives in the structure. Stored
// as the 'MAPQ' resource with the module's id:
//   u8 byte-order flag (1: the ids are in the order opposite to the host's;
//   written as 2), i16 version (written as 0x301, ignored when read),
//   i32 count, then count 8-byte entries: the type's four bytes as they lie
//   in memory (never converted), fromId, toId.
// Entries keep their order; the first matching entry wins.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"

inline constexpr uint32_t kMapResourceType = 0x4D415051;  // 'MAPQ'
inline constexpr int16_t kMapRecordVersion = 0x301;

struct ResIDMap {
    uint32_t type;
    int16_t fromId;
    int16_t toId;
};
static_assert(sizeof(ResIDMap) == 8);

using ResIDMapList = VArrayListOf<ResIDMap>;

// Collects the entries of a map being built; Module::SaveMapResource stores them.
class ResIDMapMgr : public VObject {
public:
    ResIDMapMgr();
    ~ResIDMapMgr() override;
    ResIDMapMgr(const ResIDMapMgr&) = delete;
    ResIDMapMgr& operator=(const ResIDMapMgr&) = delete;

    // Appends {type, fromId, |toId|} unless fromId equals a non-negative
    // toId: a negative toId forces an entry even for an id mapped to itself.
    void Add(uint32_t type, int16_t fromId, int16_t toId);
    // toId of the first entry with that type and fromId; -1 when none.
    int16_t Find(uint32_t type, int16_t id) const;

    const ResIDMapList* GetMaps() const { return fMaps; }

private:
    ResIDMapList* fMaps;
};

// toId of the first entry of maps (may be null) with type and fromId; the
// id unchanged when there is none.
int16_t MapResIDThrough(const ResIDMapList* maps, uint32_t type, int16_t id);

// Reads a 'MAPQ' record into out (appended). False, with out left empty,
// when the record is damaged: a count the data cannot hold, a short read, or
// memory that runs out. A count of 0 or less is an empty map.
bool ReadResIDMapRecord(Handle data, ResIDMapList& out);

// Writes maps in the 'MAPQ' form as the whole contents of h; false when the
// handle is none or memory runs out.
bool WriteResIDMapRecord(const ResIDMapList* maps, Handle h);
