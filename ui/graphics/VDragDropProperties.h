// What a drag source offers and a drop target accepts: a set of kind bits,
// four margins by which the view layer widens a target's rectangle, and
// named flavours, each marked offered (source) and/or accepted (target).
// All of it lives in one block of the memory manager, laid out as the
// record other parts read and hand over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VString;

#pragma pack(push, 2)
struct DragFlavourEntry {
    uint8_t source;
    uint8_t target;
    uint16_t nameLength;  // UTF-16 units, at most kDragFlavourNameUnits
    uint16_t name[32];
    uint16_t zero;
};
struct DragPropertiesRecord {
    uint16_t version;
    int32_t margins[4];
    uint32_t kinds;
    int16_t capacity;
    int16_t count;
    // count entries follow
};
#pragma pack(pop)
static_assert(sizeof(DragFlavourEntry) == 70 && offsetof(DragFlavourEntry, name) == 4);
static_assert(sizeof(DragPropertiesRecord) == 26 && offsetof(DragPropertiesRecord, kinds) == 18 &&
              offsetof(DragPropertiesRecord, count) == 24);

inline constexpr int32_t kDragFlavourNameUnits = 32;

class VDragDropProperties : public VObject {
public:
    // A new record: version 1, room for one entry, none in use. Without
    // memory the record stays 0 and every operation does nothing.
    VDragDropProperties();
    VDragDropProperties(const VDragDropProperties& other);
    // Adopts the record when adopt is true, else copies it (count entries).
    VDragDropProperties(Handle record, bool adopt);
    ~VDragDropProperties() override;
    VDragDropProperties& operator=(const VDragDropProperties&) = delete;

    Handle GetRecord() const { return fRecord; }
    // Frees its own record and takes a copy of the given one.
    void SetRecord(Handle record);

    void AddKinds(uint32_t mask);
    void RemoveKinds(uint32_t mask);
    bool HasKind(uint32_t mask) const { return (GetKinds() & mask) != 0; }
    void ClearKinds() { SetKinds(0); }
    void SetKinds(uint32_t kinds);
    uint32_t GetKinds() const;
    // The whole kinds word, as the engine's drop test reads it.
    uint32_t GetFlags() const { return GetKinds(); }
    void SetMargins(int32_t a, int32_t b, int32_t c, int32_t d);
    void GetMargins(int32_t* a, int32_t* b, int32_t* c, int32_t* d) const;

    bool IsEmpty() const { return Count() == 0; }
    // 1-based; 0 when no entry has the name (compared without diacritics).
    int32_t FindFlavour(const VString& name) const;
    // A name already there gains the flags; else a new entry (the first 32
    // units of the name). False, nothing changed, when the record cannot grow.
    bool AddFlavour(bool source, bool target, const VString& name);
    // Clears the flags asked; an entry left with neither goes.
    void RemoveFlavour(bool source, bool target, const VString& name);
    void RemoveFlavourAt(int32_t index);
    bool IsSource(const VString& name) const;
    bool IsTarget(const VString& name) const;
    int32_t CountFlavours(bool sources, bool targets) const;
    void RemoveAllSources();
    void RemoveAllTargets();
    // Room for n entries; the block grows to exactly that.
    bool Reserve(int32_t n);
    // The 1-based entry's name; empty outside 1..count.
    void GetFlavourName(int32_t index, VString& out) const;

    // As a target, this accepts a drag of the kinds whose properties are
    // drag (null: none): a kind in common and one of this's accepted
    // flavours offered by the drag.
    bool AcceptsDragOf(uint32_t dragKinds, const VDragDropProperties* drag) const;

private:
    DragPropertiesRecord* Header() const;
    DragFlavourEntry* Entry(int32_t index) const;  // 1-based
    int32_t Count() const;

    Handle fRecord = 0;
};
