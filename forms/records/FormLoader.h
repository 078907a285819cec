// The loader of a form resource: turns the stored form into the records of
// FormRecords.h. The stored form is this program's own, kept minimal: what
// the records need and nothing of an editor's.
//
// Stored form (every number big-endian; names Pascal, at most 31 bytes):
//   "FORM"                      4 bytes (resource converters leave a
//                               form headed so as it stands)
//   version                     u16, 1
//   last page                   i16, 0 to kMaxLastPage
//   form event mask             u32 events 0-31, u32 events 32-63
//   scroll bars, unmirrored     u8, u8
//   look                        u32
//   size                        i16 width, i16 height (the form record's rectangle)
//   object count                u16
//   then each object:
//     length                    u16, the bytes of the object that follow
//     kind                      u8, any but 17 (a form)
//     page                      i16, 0 to the last page
//     flags, row condition      u8, u8
//     rectangle                 i16 top, left, bottom, right
//     name                      Pascal
//     kind 9 (active object):   u8 control kind, u16 method id,
//                               u8 interprocess (0 or 1),
//                               u32 event mask 0-31, u32 32-63,
//                               variable name (Pascal)
//     kinds 5, 20 (texts):      u16 font, u16 size, u8 style,
//                               u16 justification, text (Pascal)
//     kind 1 (field):           u8 table (0: the form's own), u16 field;
//                               or nothing more (no field named)
//     other kinds:              nothing more
//
// Objects join their page's chain in the order stored. Every count and
// length is held to the resource's size and an object's length must be
// exactly what its kind reads; anything else is a damaged form, which
// loads nothing.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

namespace forms {

inline constexpr uint32_t kStoredFormTag = 0x464F524D;  // 'FORM'
inline constexpr uint16_t kStoredFormVersion = 1;

enum class FormLoadError : int16_t {
    kNone = 0,
    kNotAForm = -1,      // no tag, or a version this loader does not read
    kDamaged = -2,       // a count, length, page or name out of bounds
    kMemoryShort = -3,
};

// The loaded form's record (0 on error); the caller disposes of it with
// DisposeForm.
struct LoadedForm {
    Handle form = 0;
    FormLoadError error = FormLoadError::kNone;
};
LoadedForm LoadFormResource(std::span<const uint8_t> stored);
// The same from a resource's handle (its bytes as read).
LoadedForm LoadFormResource(Handle stored);

}  // namespace forms
