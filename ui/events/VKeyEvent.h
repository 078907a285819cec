// The toolkit's key and mouse events, built from the layer's 16-byte event
// records for the frames that handle them.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/objects/VObject.h"

class VKeyEvent : public VObject {
public:
    VKeyEvent(const mac::EventRecord& record, bool flag);

    const mac::EventRecord& GetRecord() const { return fRecord; }
    uint8_t GetChar() const { return uint8_t(fRecord.message & 0xFF); }
    uint8_t GetKeyCode() const { return uint8_t((fRecord.message >> 8) & 0xFF); }
    uint16_t GetModifiers() const { return fRecord.modifiers; }
    bool IsAutoKey() const { return fRecord.what == mac::kAutoKey; }
    bool GetFlag() const { return fFlag; }

private:
    mac::EventRecord fRecord;
    bool fFlag;
};

// A new key event of the record, which the caller deletes after use; null
// when the record is no key event or memory is short.
VKeyEvent* KeyEventFromRecord(const mac::EventRecord& record, bool flag);

class VMouseEvent : public VObject {
public:
    // window: the window the event is for, whose content gives the local
    // point (0 = none: local is global).
    VMouseEvent(const mac::EventRecord& record, mac::WindowRef window);

    const mac::EventRecord& GetRecord() const { return fRecord; }
    mac::Point GetGlobal() const { return mac::Point{fRecord.whereV, fRecord.whereH}; }
    mac::Point GetLocal() const { return fLocal; }
    uint16_t GetModifiers() const { return fRecord.modifiers; }
    bool IsDown() const { return fRecord.what == mac::kMouseDown; }
    bool IsUp() const { return fRecord.what == mac::kMouseUp; }

private:
    mac::EventRecord fRecord;
    mac::Point fLocal;
};
