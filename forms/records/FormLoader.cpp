// The loader of a form resource into form and object records.
#include "forms/records/FormLoader.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "forms/records/FormRecords.h"
#include "platform/toolbox/ByteCursor.h"

namespace forms {

namespace {

// A Pascal name of at most 31 characters; false when longer or cut short.
bool ReadName(mac::ConstByteCursor& in, uint8_t out[32]) {
    std::memset(out, 0, 32);
    const uint8_t length = in.Get8();
    // The limit is tested before the characters are copied, because out has room for the length
    // byte and 31 of them. The clearing above leaves the unused bytes zero.
    if (in.Failed() || length > 31) return false;
    out[0] = length;
    return in.GetBytes(out + 1, length);
}

// A Pascal text (up to 255) in a block of its own; 0 for an empty text.
bool ReadText(mac::ConstByteCursor& in, Handle* text) {
    *text = 0;
    const uint8_t length = in.Get8();
    // The length is checked against the bytes left before a block is made, so a text cut short
    // costs no allocation.
    if (in.Failed() || !in.Need(length)) return false;
    if (length == 0) return true;
    *text = mac::NewHandle(int32_t(length) + 1);
    // A failed allocation leaves the handle 0. Once a block exists it stays in *text even if the
    // copy below fails, and the caller must take it over.
    if (*text == 0) return false;
    uint8_t* p = mac::HandleData(*text);
    p[0] = length;
    return in.GetBytes(p + 1, length);
}

void PutRect(Handle record, const int16_t rect[4]) {
    for (size_t i = 0; i < 4; ++i)
        SetRecord16(record, offsetof(RecordHeader, rect) + 2 * i, uint16_t(rect[i]));
}

// One object's bytes, exactly its length, into a new record on its page.
FormLoadError LoadObject(std::span<const uint8_t> bytes, Handle form) {
    // The common fields are read without a test each; ReadName then tests the cursor, and its
    // false answer rejects the object.
    mac::ConstByteCursor in(bytes);
    const uint8_t kind = in.Get8();
    const int16_t page = int16_t(in.GetBE16());
    const uint8_t flags = in.Get8();
    const uint8_t rowCondition = in.Get8();
    int16_t rect[4];
    for (int16_t& v : rect) v = int16_t(in.GetBE16());
    uint8_t name[32];
    // Page and kind are settled before a record exists, since NewObjectRecord and AppendToPage
    // only assert them and a build with NDEBUG has no asserts. Nothing needs freeing on this
    // return.
    if (!ReadName(in, name) || kind == kKindForm || page < 0 || page > FormLastPage(form) || rowCondition > 2)
        return FormLoadError::kDamaged;
    const Handle record = NewObjectRecord(kind);
    if (record == 0) return FormLoadError::kMemoryShort;
    // On the page from here, so that disposing of the form frees it.
    AppendToPage(form, page, record);
    SetRecordByte(record, offsetof(RecordHeader, flags), flags);
    SetRecordByte(record, offsetof(RecordHeader, rowCondition), rowCondition);
    SetRecordName(record, offsetof(RecordHeader, name), name);
    PutRect(record, rect);
    if (kind == kKindActive) {
        const uint8_t control = in.Get8();
        const uint16_t method = in.GetBE16();
        const uint8_t interprocess = in.Get8();
        const uint32_t low = in.GetBE32();
        const uint32_t high = in.GetBE32();
        uint8_t variable[32];
        if (!ReadName(in, variable) || interprocess > 1) return FormLoadError::kDamaged;
        SetRecordByte(record, offsetof(ActiveObjectLayout, controlKind), control);
        SetRecord16(record, offsetof(ActiveObjectLayout, methodId), method);
        SetRecordByte(record, offsetof(ActiveObjectLayout, interprocess), interprocess);
        // Event 36, for instance, is bit 4 of the high word and lands at bit 36 of the joined
        // mask.
        SetRecordEventMask(record, uint64_t(low) | uint64_t(high) << 32);
        SetRecordName(record, offsetof(ActiveObjectLayout, variableName), variable);
    } else if (kind == kKindStaticText || kind == kKindTextWithReferences) {
        const uint16_t font = in.GetBE16();
        const uint16_t size = in.GetBE16();
        const uint8_t style = in.Get8();
        const uint16_t justification = in.GetBE16();
        Handle text = 0;
        const bool read = ReadText(in, &text);
        // Stored before the result is looked at, so that DisposeForm also frees a text whose bytes
        // could not be read.
        SetRecord32(record, offsetof(StaticTextLayout, text), text);
        // ReadText answers false for more than one cause: no block with the cursor still good is
        // reported as short memory, the rest as damage.
        if (!read) return text == 0 && in.Ok() ? FormLoadError::kMemoryShort : FormLoadError::kDamaged;
        SetRecord16(record, offsetof(StaticTextLayout, fontNumber), font);
        SetRecord16(record, offsetof(StaticTextLayout, fontSize), size);
        SetRecordByte(record, offsetof(StaticTextLayout, fontStyle), style);
        SetRecord16(record, offsetof(StaticTextLayout, justification), justification);
    } else if (kind == kKindField && !in.AtEnd()) {
        // Forms stored before fields named their data hold none here.
        const uint8_t table = in.Get8();
        const uint16_t field = in.GetBE16();
        SetRecordByte(record, offsetof(FieldObjectLayout, tableNumber), table);
        SetRecord16(record, offsetof(FieldObjectLayout, fieldNumber), field);
    }
    // An object reads exactly its length: more or less is damage.
    return in.Ok() && in.AtEnd() ? FormLoadError::kNone : FormLoadError::kDamaged;
}

FormLoadError LoadInto(mac::ConstByteCursor& in, Handle* out) {
    const uint32_t tag = in.GetBE32();
    const uint16_t version = in.GetBE16();
    // Tested ahead of the other fields, so that data which is no form at all is told apart from a
    // damaged one; a resource too short to hold both numbers also counts as not a form.
    if (in.Failed() || tag != kStoredFormTag || version != kStoredFormVersion) return FormLoadError::kNotAForm;
    const int16_t lastPage = int16_t(in.GetBE16());
    const uint32_t maskLow = in.GetBE32();
    const uint32_t maskHigh = in.GetBE32();
    const uint8_t scrollBars = in.Get8();
    const uint8_t unmirrored = in.Get8();
    const uint32_t look = in.GetBE32();
    const int16_t width = int16_t(in.GetBE16());
    const int16_t height = int16_t(in.GetBE16());
    const uint16_t count = in.GetBE16();
    // The smallest object is its length word and 15 bytes of common part.
    constexpr size_t kSmallestObject = 2 + 15;
    if (in.Failed() || lastPage < 0 || lastPage > kMaxLastPage || width < 0 || height < 0 ||
        size_t(count) > in.Remaining() / kSmallestObject)
        return FormLoadError::kDamaged;
    // From here the form owns what is loaded, so each error return below disposes of it first.
    const Handle form = NewFormRecord(lastPage);
    if (form == 0) return FormLoadError::kMemoryShort;
    SetRecordEventMask(form, uint64_t(maskLow) | uint64_t(maskHigh) << 32);
    SetRecordByte(form, offsetof(FormRecordLayout, scrollBars), scrollBars);
    SetRecordByte(form, offsetof(FormRecordLayout, unmirrored), unmirrored);
    SetRecord32(form, offsetof(FormRecordLayout, look), look);
    // Stored as width then height but kept as top, left, bottom, right: a form 500 wide and 700
    // high becomes 0, 0, 700, 500, from which GetFormSize takes its differences.
    const int16_t rect[4] = {0, 0, height, width};
    PutRect(form, rect);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t length = in.GetBE16();
        if (in.Failed() || !in.Need(length)) {
            DisposeForm(form);
            return FormLoadError::kDamaged;
        }
        // The object gets a cursor over its own bytes alone, so it cannot read into the next one.
        // The outer cursor does not move with it; the Skip below passes the whole length.
        const FormLoadError error = LoadObject(in.Rest().first(length), form);
        if (error != FormLoadError::kNone) {
            DisposeForm(form);
            return error;
        }
        in.Skip(length);
    }
    // Bytes after the last object mean that the count and the contents disagree.
    if (!in.AtEnd()) {
        DisposeForm(form);
        return FormLoadError::kDamaged;
    }
    *out = form;
    return FormLoadError::kNone;
}

}  // namespace

LoadedForm LoadFormResource(std::span<const uint8_t> stored) {
    LoadedForm loaded;
    mac::ConstByteCursor in(stored);
    // LoadInto sets the handle only on success, so an error leaves it at the 0 it starts with.
    loaded.error = LoadInto(in, &loaded.form);
    return loaded;
}

LoadedForm LoadFormResource(Handle stored) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(stored);
    if (bytes.data == nullptr) return LoadedForm{0, FormLoadError::kNotAForm};
    // The records are new blocks: copy the bytes so that no allocation
    // can move them under the cursor.
    const std::vector<uint8_t> copy(bytes.data, bytes.data + bytes.size);
    return LoadFormResource(std::span<const uint8_t>(copy));
}

}  // namespace forms
