// The variables of a form dialog: scalars, whole values, arrays, fillers.
#include "language/values/DialogVariables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/MultiArraySort.h"
#include "language/values/NameComparison.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Resources.h"

namespace lang {

namespace {

// Reads and writes the variables in a form dialog's own table, for callers that hold the dialog
// and a Pascal variable name. Scalar getters and setters go through the entered helpers, which
// make that table the process table for the duration of the call, while array edits and whole
// values work on the table directly. Array edits read a value that shares its block with the
// variable, change it and store it back. Fillers build a separate array first and hand it over in
// one write, so the variable never shows a half-filled list. Setters given a handle take it over,
// and text getters that return one give the caller a copy to dispose of. The record below holds
// the callbacks through which the table and field fillers learn the structure.
DialogStructureLists gDialogStructureLists;

constexpr uint32_t kTextListType = 0x54585423;  // 'TXT#'
constexpr uint32_t kPictureType = 0x50494354;   // 'PICT'
// An element is a Pascal string whose length sits in one byte, so a cut can never be longer than
// this.
constexpr int32_t kMaxCutElement = 255;

// Names are Pascal strings: the first byte is the length. The entry points check this before any
// table access, so a null, empty or overlong name turns the call into a no-op or a zero result.
bool UsableDialogName(const uint8_t* name) { return name && name[0] > 0 && name[0] <= kMaxVarNameLength; }

// Kinds that carry a current element number. The long and real setters change that number on such
// a variable instead of replacing the array with a scalar. The 64-bit integer array lies outside
// the continuous range of kinds and needs its own test.
bool IsDialogNumberedArray(uint8_t kind) {
    return (kind >= kKindArray2D && kind <= kKindBooleanArray) || kind == kKindInt64Array;
}

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// before the cast. NaN fails both comparisons and would reach the cast without its own test. The
// fraction is dropped toward zero: 3.9 gives 3, -3.9 gives -3, and 3e9 gives INT32_MAX.
int32_t TruncateDialogReal(double number) {
    if (std::isnan(number)) return 0;
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return int32_t(number);
}

// Entered access: the dialog's table is the process table meanwhile. A
// caller outside every process reaches the table directly.
bool ReadDialogEntered(FormDialogContext* dialog, const uint8_t* name, LangValue& value) {
    value.MakeUndefined();
    if (!dialog || !UsableDialogName(name)) return false;
    if (!CurrentProcessRecord()) return ReadTableVariable(dialog->variables, name, &value, nullptr, nullptr, nullptr);
    EnteredDialog entered(dialog);
    return GetVariable(kScopeProcess, name, &value, 0);
}

// Reads, lets change decide, writes back when it answers true.
template <typename Change>
void ChangeDialogEntered(FormDialogContext* dialog, const uint8_t* name, Change change) {
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return;
    if (!CurrentProcessRecord()) {
        LangValue value;
        ReadTableVariable(dialog->variables, name, &value, nullptr, nullptr, nullptr);
        if (change(value) && !WriteTableVariable(dialog->variables, name, &value, nullptr, nullptr)) ClearValue(value);
        return;
    }
    EnteredDialog entered(dialog);
    LangValue value;
    if (!GetVariable(kScopeProcess, name, &value, 0)) value.MakeUndefined();
    if (change(value)) SetVariable(kScopeProcess, name, &value, 0);
}

// Direct access on an array: read, change, write back without clearing.
template <typename Change>
void ChangeDialogArray(FormDialogContext* dialog, const uint8_t* name, Change change) {
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return;
    LangValue value;
    if (!ReadTableVariable(dialog->variables, name, &value, nullptr, nullptr, nullptr)) return;
    if (change(value)) WriteTableVariable(dialog->variables, name, &value, nullptr, nullptr);
}

void WriteNewDialogArray(FormDialogContext* dialog, const uint8_t* name, LangValue& array) {
    SetDialogVariableValue(dialog, name, &array, true);
}

// Element zero counts as a valid index. With three elements, 0 to 3 are in range, while -1 or 4
// make the setters append one element at the end. The index is not a request to grow that far: 9
// on the same array also adds just one.
bool DialogIndexInRange(const LangValue& array, int16_t index) {
    return index >= 0 && index <= GetArrayValueSize(array);
}

// Gives back 0 both for no source and when memory is out, so a caller cannot tell the two apart.
Handle CopyDialogHandle(Handle source) {
    if (!source) return 0;
    const int32_t size = mac::GetHandleSize(source);
    Handle copy = mac::NewHandle(size);
    if (copy && size > 0) std::memcpy(mac::HandleData(copy), mac::HandleData(source), size_t(size));
    return copy;
}

// A resource of the current chains: the structure's pseudo files first,
// then the application's resource files. The caller owns the copy.
Handle LoadDialogResourceCopy(uint32_t type, int16_t id) {
    if (Handle copy = PseudoGetResourceCopy(type, id, nullptr)) return copy;
    return CopyDialogHandle(mac::GetResource(type, id));
}

// The value given back is the one the variable holds (a shallow copy read
// earlier): its storage is not freed.
bool SameDialogStorage(const LangValue& a, const LangValue& b) {
    if (a.Kind() != b.Kind()) return false;
    int32_t offset = 0;
    if (a.Kind() == kKindText) offset = kOffTextHandle;
    if (a.Kind() == kKindPicture || a.Kind() == kKindBlob) offset = kOffBlockHandle;
    if (IsArrayKind(a.Kind())) offset = kOffArrayBlock;
    return offset != 0 && a.U32(offset) != 0 && a.U32(offset) == b.U32(offset);
}

// A filler that ran out of memory writes nothing: the variable keeps its
// value rather than a list cut short.
void AbandonDialogArray(LangValue& array) { ClearValue(array); }

void SetDialogCurrentElement(LangValue& array, int32_t number) { array.SetI16(kOffArrayCurrent, int16_t(number)); }

}  // namespace

// ---- Whole values ----

void GetDialogVariableValue(FormDialogContext* dialog, const uint8_t* name, LangValue* value) {
    if (!value) return;
    value->MakeUndefined();
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return;
    if (!ReadTableVariable(dialog->variables, name, value, nullptr, nullptr, nullptr)) value->MakeUndefined();
}

// Takes over the value's storage whatever happens: it is either stored in the variable or cleared
// here. Callers must not clear it again afterwards. With clearOld false the previous storage is
// left alone, for callers that still hold it.
void SetDialogVariableValue(FormDialogContext* dialog, const uint8_t* name, LangValue* value, bool clearOld) {
    if (!value) return;
    if (!dialog || !dialog->variables || !UsableDialogName(name)) {
        ClearValue(*value);
        return;
    }
    // The old value's handles are freed once the new one is stored: a
    // write that fails leaves the variable as it was.
    LangValue old;
    // The old value has to be read before the write, since afterwards the table no longer gives
    // access to its handles.
    const bool hadOld = clearOld && ReadTableVariable(dialog->variables, name, &old, nullptr, nullptr, nullptr);
    if (!WriteTableVariable(dialog->variables, name, value, nullptr, nullptr)) {
        ClearValue(*value);
        return;
    }
    // A caller may read an array, edit it and pass the same block back. Clearing the old value
    // would then free the block the variable has just been given, so shared storage is left alone.
    if (hadOld && !SameDialogStorage(old, *value)) ClearValue(old);
}

// The C string is first turned into a Pascal name in a 32-byte buffer. A name that cannot be
// converted matches nothing.
bool IsVariableName(const uint8_t* name, const char* other) {
    uint8_t pascal[32];
    if (!name || !DialogNameToPString(other, pascal)) return false;
    return CompareNames(name, pascal) == kOrderEqual;
}

// Does nothing when the variable is missing or already in the wanted state, so repeated calls do
// not raise the change count. A real switch marks the record and stores the same value again with
// the count one higher.
void SetDialogVariableEnabled(FormDialogContext* dialog, const uint8_t* name, bool enabled) {
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return;
    const Handle record = FindVariableRecord(dialog->variables, name);
    if (!record) return;
    const uint16_t flags = VariableRecordFlags(record);
    const bool disabled = (flags & kVarDisabled) != 0;
    // The two flags have opposite senses: asking for enabled on a variable that is not disabled
    // compares false with false and returns.
    if (disabled == !enabled) return;
    SetVariableRecordFlags(record,
                           uint16_t((enabled ? flags & ~kVarDisabled : flags | kVarDisabled) | kVarEnableChanged));
    LangValue value;
    ReadTableVariable(dialog->variables, name, &value, nullptr, nullptr, nullptr);
    const uint32_t count = VariableRecordChangeCount(record) + 1;
    const bool newDisabled = !enabled;
    StoreVariableValue(record, &value, false, &newDisabled, &count);
}

// A missing variable answers false, the same as a disabled one.
bool IsDialogVariableEnabled(FormDialogContext* dialog, const uint8_t* name) {
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return false;
    const Handle record = FindVariableRecord(dialog->variables, name);
    return record && (VariableRecordFlags(record) & kVarDisabled) == 0;
}

// ---- Scalars ----

int32_t GetDialogLongVariable(FormDialogContext* dialog, const uint8_t* name) {
    LangValue value;
    if (!ReadDialogEntered(dialog, name, value)) return 0;
    const uint8_t kind = value.Kind();
    if (kind == kKindLongint) return value.I32(kOffPayload);
    if (kind == kKindReal) return TruncateDialogReal(value.Real(kOffPayload));
    if (IsDialogNumberedArray(kind)) return value.I16(kOffArrayCurrent);
    return 0;
}

// On an array this selects the element with that number and keeps the contents. A variable of
// another kind loses its value and type and becomes a longint.
void SetDialogLongVariable(FormDialogContext* dialog, const uint8_t* name, int32_t number) {
    ChangeDialogEntered(dialog, name, [number](LangValue& value) {
        if (IsDialogNumberedArray(value.Kind())) {
            SetDialogCurrentElement(value, number);
        } else {
            ClearValue(value);
            SetValueToLongint(value, number);
        }
        return true;
    });
}

double GetDialogRealVariable(FormDialogContext* dialog, const uint8_t* name) {
    LangValue value;
    if (!ReadDialogEntered(dialog, name, value)) return 0;
    if (value.Kind() == kKindLongint) return value.I32(kOffPayload);
    if (value.Kind() == kKindReal) return value.Real(kOffPayload);
    return 0;
}

// An array takes the truncated number as its current element, so 2.7 selects element 2. Another
// kind of variable is replaced by a real.
void SetDialogRealVariable(FormDialogContext* dialog, const uint8_t* name, double number) {
    ChangeDialogEntered(dialog, name, [number](LangValue& value) {
        if (IsDialogNumberedArray(value.Kind())) {
            SetDialogCurrentElement(value, TruncateDialogReal(number));
        } else {
            ClearValue(value);
            SetValueToReal(value, number);
        }
        return true;
    });
}

// A missing variable or one of another kind gives a default-constructed record.
DateRecord GetDialogDateVariable(FormDialogContext* dialog, const uint8_t* name) {
    DateRecord date;
    LangValue value;
    if (ReadDialogEntered(dialog, name, value) && value.Kind() == kKindDate) {
        date.day = value.I16(kOffDateDay);
        date.month = value.I16(kOffDateMonth);
        date.year = value.I16(kOffDateYear);
    }
    return date;
}

void SetDialogDateVariable(FormDialogContext* dialog, const uint8_t* name, const DateRecord& date) {
    ChangeDialogEntered(dialog, name, [&date](LangValue& value) {
        // The order matters: clearing needs the old kind and handles to release them, and
        // resetting first would lose them. Only then is the value given its new kind and fields.
        // The time, text handle and picture setters follow the same steps.
        ClearValue(value);
        value.MakeUndefined();
        value.SetKind(kKindDate);
        value.SetI16(kOffDateDay, date.day);
        value.SetI16(kOffDateMonth, date.month);
        value.SetI16(kOffDateYear, date.year);
        return true;
    });
}

// Only a variable of the time kind answers. A longint holding seconds gives 0, although it keeps
// its number in the same payload field.
int32_t GetDialogTimeVariable(FormDialogContext* dialog, const uint8_t* name) {
    LangValue value;
    if (ReadDialogEntered(dialog, name, value) && value.Kind() == kKindTime) return value.I32(kOffPayload);
    return 0;
}

void SetDialogTimeVariable(FormDialogContext* dialog, const uint8_t* name, int32_t seconds) {
    ChangeDialogEntered(dialog, name, [seconds](LangValue& value) {
        ClearValue(value);
        value.MakeUndefined();
        value.SetKind(kKindTime);
        value.SetI32(kOffPayload, seconds);
        return true;
    });
}

// The output must have room for 256 bytes, the length byte and up to 255 characters. It is emptied
// first, so every early return and every kind without text leaves an empty string. Arrays give the
// text of their current element.
void GetDialogTextVariable(FormDialogContext* dialog, const uint8_t* name, uint8_t* out) {
    out[0] = 0;
    LangValue value;
    if (!ReadDialogEntered(dialog, name, value)) return;
    const uint8_t kind = value.Kind();
    if (kind == kKindTextArray || kind == kKindStringArray)
        GetArrayElementText(value, value.I16(kOffArrayCurrent), out, 255);
    else if (kind == kKindText || kind == kKindString || kind == kKindAlpha)
        GetValueString255(value, out);
}

void SetDialogTextVariable(FormDialogContext* dialog, const uint8_t* name, const uint8_t* text) {
    static const uint8_t kEmpty[1] = {0};
    if (!text) text = kEmpty;
    ChangeDialogEntered(dialog, name, [text](LangValue& value) {
        // A fixed string keeps its type.
        if (value.Kind() == kKindString) {
            // The capacity is read from the old value and passed back in, so the variable keeps
            // its declared length. Clearing it first, as the other branch does, would lose that.
            SetValueToString(value, value.U8(kOffStringCapacity), text);
        } else {
            ClearValue(value);
            SetValueToText(text, value);
        }
        return true;
    });
}

// The caller owns the handle returned. Empty text, a kind without text and a lack of memory are
// alike reported as 0.
Handle GetDialogTextHandle(FormDialogContext* dialog, const uint8_t* name) {
    LangValue value;
    if (!ReadDialogEntered(dialog, name, value)) return 0;
    const uint8_t kind = value.Kind();
    if (kind == kKindTextArray || kind == kKindStringArray) {
        const int32_t current = value.I16(kOffArrayCurrent);
        // The current element number can be set without a check against the size, so it is tested
        // here before it is used as an index.
        if (current < 0 || current > GetArrayValueSize(value)) return 0;
        Handle text = mac::NewHandle(0);
        if (!text) return 0;
        GetArrayElementTextHandle(value, current, text);
        // An empty element is reported as 0, as an empty text variable is, so the handle made for
        // it must be released here.
        if (mac::GetHandleSize(text) == 0) {
            mac::DisposeHandle(text);
            return 0;
        }
        return text;
    }
    if (kind == kKindText) {
        const uint16_t length = value.U16(kOffTextLength);
        const Handle source = value.HandleAt(kOffTextHandle);
        if (length == 0 || !source) return 0;
        // The length field and the block are separate records of the size. Taking the smaller
        // keeps the copy inside the block when the length claims more than the handle holds.
        const int32_t n = std::min<int32_t>(length, mac::GetHandleSize(source));
        Handle copy = mac::NewHandle(n);
        if (copy && n > 0) std::memcpy(mac::HandleData(copy), mac::HandleData(source), size_t(n));
        return copy;
    }
    if (kind == kKindString || kind == kKindAlpha) return GetValueTextHandle(value);
    return 0;
}

// The handle belongs to this call from the start. It ends up in the variable or is disposed of,
// and a text over the limit is shortened in place, so the caller must not use it afterwards.
void SetDialogTextHandle(FormDialogContext* dialog, const uint8_t* name, Handle text) {
    // Set only if the callback runs. It stays false when the dialog, table or name is unusable,
    // and then nobody else would release the handle.
    bool taken = false;
    ChangeDialogEntered(dialog, name, [text, &taken](LangValue& value) {
        ClearValue(value);
        value.MakeUndefined();
        value.SetKind(kKindText);
        int32_t size = text ? mac::GetHandleSize(text) : 0;
        // The length field holds 16 bits: a longer text keeps what fits.
        if (size > 0xFFFF) {
            // The handle is shortened together with the length so that the two agree. A text of
            // 70000 bytes keeps 65535 and loses the last 4465.
            mac::SetHandleSize(text, 0xFFFF);
            size = 0xFFFF;
        }
        value.SetU16(kOffTextLength, uint16_t(size));
        value.SetHandleAt(kOffTextHandle, text);
        taken = true;
        return true;
    });
    if (!taken && text) mac::DisposeHandle(text);
}

// Takes over the picture on the same terms as the text setter. A null picture stores an empty
// picture value with size 0.
void SetDialogPictureVariable(FormDialogContext* dialog, const uint8_t* name, Handle picture) {
    bool taken = false;
    ChangeDialogEntered(dialog, name, [picture, &taken](LangValue& value) {
        ClearValue(value);
        value.MakeUndefined();
        value.SetKind(kKindPicture);
        value.SetI32(kOffBlockSize, picture ? mac::GetHandleSize(picture) : 0);
        value.SetHandleAt(kOffBlockHandle, picture);
        taken = true;
        return true;
    });
    if (!taken && picture) mac::DisposeHandle(picture);
}

// ---- Arrays ----

void NewDialogArray(FormDialogContext* dialog, const uint8_t* name, uint8_t kind, int16_t elementSize) {
    if (!dialog || !dialog->variables || !UsableDialogName(name)) return;
    LangValue array;
    if (!NewArrayValueOfKind(array, kind, elementSize)) return;
    WriteNewDialogArray(dialog, name, array);
}

// Variables that are not text or string arrays are left alone. An index outside the array appends
// the text.
void SetDialogArrayText(FormDialogContext* dialog, const uint8_t* name, int16_t index, const uint8_t* text) {
    ChangeDialogArray(dialog, name, [index, text](LangValue& array) {
        if (array.Kind() != kKindTextArray && array.Kind() != kKindStringArray) return false;
        if (DialogIndexInRange(array, index))
            SetTextArrayElement(array, index, text);
        else
            AppendTextToArray(array, text);
        return true;
    });
}

void SetDialogArrayTextHandle(FormDialogContext* dialog, const uint8_t* name, int16_t index, Handle text) {
    ChangeDialogArray(dialog, name, [index, text](LangValue& array) {
        if (array.Kind() != kKindTextArray && array.Kind() != kKindStringArray) return false;
        if (DialogIndexInRange(array, index))
            SetTextArrayElementFromHandle(array, index, text);
        else
            AppendTextHandleToArray(array, text);
        return true;
    });
}

void SetDialogArrayReal(FormDialogContext* dialog, const uint8_t* name, int16_t index, double number) {
    ChangeDialogArray(dialog, name, [index, number](LangValue& array) {
        const uint8_t kind = array.Kind();
        if (kind != kKindRealArray && kind != kKindLongintArray && kind != kKindIntegerArray) return false;
        // The append must come before the block pointer is fetched, because growing the array may
        // move the block and leave an earlier pointer stale.
        if (!DialogIndexInRange(array, index)) return AppendRealToArray(array, number);
        uint8_t* block = mac::HandleData(array.HandleAt(kOffArrayBlock));
        if (!block) return false;
        // Real elements are 8 bytes each with element zero at the start, so element 3 begins at
        // byte 24. The other two kinds hold integers, so the number is truncated first.
        if (kind == kKindRealArray)
            std::memcpy(block + size_t(index) * 8, &number, 8);
        else
            SetArrayElementNumber(array, index, TruncateDialogReal(number));
        return true;
    });
}

void SetDialogArrayLong(FormDialogContext* dialog, const uint8_t* name, int16_t index, int32_t number) {
    ChangeDialogArray(dialog, name, [index, number](LangValue& array) {
        const uint8_t kind = array.Kind();
        if (kind != kKindRealArray && kind != kKindLongintArray && kind != kKindIntegerArray) return false;
        if (DialogIndexInRange(array, index)) {
            SetArrayElementNumber(array, index, number);
            return true;
        }
        // An append goes through the function for the array's own element type. The in-range path
        // needs no such choice, since one call serves all three kinds.
        if (kind == kKindIntegerArray) return AppendIntegerToArray(array, int16_t(number));
        if (kind == kKindRealArray) return AppendRealToArray(array, number);
        return AppendNumberToArray(array, number);
    });
}

void SetDialogArrayDate(FormDialogContext* dialog, const uint8_t* name, int16_t index, const DateRecord& date) {
    ChangeDialogArray(dialog, name, [index, &date](LangValue& array) {
        if (array.Kind() != kKindDateArray) return false;
        if (!DialogIndexInRange(array, index)) return AppendDateToArray(array, date);
        uint8_t* block = mac::HandleData(array.HandleAt(kOffArrayBlock));
        if (!block) return false;
        // A date element takes 6 bytes, so element 2 begins at byte 12. The first 6 bytes of
        // DateRecord are copied as they stand, so its layout has to stay that of an element.
        std::memcpy(block + size_t(index) * 6, &date, 6);
        return true;
    });
}

void SetDialogArrayBoolean(FormDialogContext* dialog, const uint8_t* name, int16_t index, bool on) {
    ChangeDialogArray(dialog, name, [index, on](LangValue& array) {
        if (array.Kind() != kKindBooleanArray) return false;
        if (!DialogIndexInRange(array, index)) return AppendBooleanToArray(array, on);
        uint8_t* block = mac::HandleData(array.HandleAt(kOffArrayBlock));
        if (!block) return false;
        // Booleans take one bit each, counted from the lowest bit of each byte: element 10 is bit
        // 2 of byte 1.
        if (on)
            mac::SetBitLsbFirst(block, uint32_t(index));
        else
            mac::ClearBitLsbFirst(block, uint32_t(index));
        return true;
    });
}

void SetDialogArrayPicture(FormDialogContext* dialog, const uint8_t* name, int16_t index, Handle picture) {
    ChangeDialogArray(dialog, name, [index, picture](LangValue& array) {
        if (array.Kind() != kKindPictureArray) return false;
        if (DialogIndexInRange(array, index))
            SetPictureArrayElement(array, index, picture);
        else
            AppendPictureToArray(array, picture);
        return true;
    });
}

void AppendDialogArrayPictures(FormDialogContext* dialog, const uint8_t* name, int16_t count, const int16_t* ids) {
    if (count <= 0 || !ids) return;
    ChangeDialogArray(dialog, name, [count, ids](LangValue& array) {
        if (array.Kind() != kKindPictureArray) return false;
        for (int16_t i = 0; i < count; ++i) {
            // An id without a resource is still passed on as 0 instead of being skipped. The
            // loaded handle is a copy owned here, so it is released after each append.
            const Handle picture = LoadDialogResourceCopy(kPictureType, ids[i]);
            AppendPictureToArray(array, picture);
            if (picture) mac::DisposeHandle(picture);
        }
        return true;
    });
}

void DeleteDialogArrayElements(FormDialogContext* dialog, const uint8_t* name, int32_t from, int32_t count) {
    ChangeDialogArray(dialog, name, [from, count](LangValue& array) {
        const int32_t size = GetArrayValueSize(array);
        // A negative size means the value is not an array. Sizes from 65535 up are refused as well
        // and the variable stays as it was.
        if (size < 0 || size >= 65535) return false;
        DeleteArrayElements(array, from, count);
        return true;
    });
}

// The elements are reordered in the variable's own block. A value that is not an array gives a
// negative size and is skipped.
void SortDialogArray(FormDialogContext* dialog, const uint8_t* name, uint8_t direction) {
    ChangeDialogArray(dialog, name, [direction](LangValue& array) {
        if (GetArrayValueSize(array) < 0) return false;
        SortArray(array, direction);
        return true;
    });
}

// Stores the number in a companion variable, the name with # added, then gives the area data to
// matching plug-in area objects. The number is stored even when the answer is false: true only
// means that at least one object took the data.
bool SetDialogAreaHandler(FormDialogContext* dialog, const uint8_t* name, int32_t number, uint32_t areaData) {
    // The limit is one character shorter than usual because the # must still fit within a valid
    // variable name.
    if (!dialog || !name || name[0] == 0 || name[0] > kMaxVarNameLength - 1) return false;
    uint8_t variable[32];
    std::memcpy(variable, name, size_t(name[0]) + 1);
    // Raising the length byte first gives the position of the new character: a 3-character name
    // becomes length 4 with # at index 4.
    variable[++variable[0]] = '#';
    SetDialogLongVariable(dialog, variable, number);
    if (areaData == 0 || !dialog->entry.formLoaded) return false;
    bool stored = false;
    for (DialogObject& object : dialog->entry.objects) {
        const bool area = object.kind == kObjectPluginArea || object.dataSource == kSourcePluginArea ||
                          object.dataSource == kSourcePluginArea2;
        // Objects are matched by the plain name. The one ending in # exists only as a variable.
        if (area && CompareNames(object.variableName, name) == kOrderEqual) {
            object.areaData = areaData;
            stored = true;
        }
    }
    return stored;
}

// ---- Fillers ----

void FillDialogArrayFromStringList(FormDialogContext* dialog, const uint8_t* name, int16_t listId) {
    if (!dialog || !UsableDialogName(name)) return;
    LangValue array;
    if (!NewTextArrayValue(array)) return;
    uint8_t item[256];
    // Items are numbered from 1 and the first empty string ends the list, so an empty item in the
    // middle hides those after it. The test on index stops the loop once a 16-bit number wraps to
    // a negative value.
    for (int16_t index = 1; index > 0; ++index) {
        GetResourceString(item, listId, index);
        if (item[0] == 0) break;
        if (!AppendTextToArray(array, item)) return AbandonDialogArray(array);
    }
    WriteNewDialogArray(dialog, name, array);
}

// A missing resource still writes an empty array, replacing what the variable held. Only a lack of
// memory keeps the old value.
void FillDialogArrayFromTextList(FormDialogContext* dialog, const uint8_t* name, int16_t resourceId) {
    if (!dialog || !UsableDialogName(name)) return;
    LangValue array;
    if (!NewTextArrayValue(array)) return;
    if (Handle list = LoadDialogResourceCopy(kTextListType, resourceId)) {
        const int32_t size = mac::GetHandleSize(list);
        const uint8_t* bytes = mac::HandleData(list);
        if (size >= 2) {
            // The resource is a big-endian 16-bit count followed by zero-terminated strings. For
            // the bytes 0, 2, a, b, 0, c, 0 the position goes from 2 to 5 to 7 and the items are
            // ab and c.
            const int32_t count = mac::LoadBE16(bytes);
            int32_t at = 2;
            for (int32_t i = 0; i < count && at < size; ++i) {
                const uint8_t* start = bytes + at;
                const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(size - at)));
                // The count is not relied on alone: the scan also ends at the end of the data, and
                // a last string without its zero is dropped.
                if (!end) break;
                const int32_t length = int32_t(end - start);
                // An item longer than an element takes the element's room.
                uint8_t element[256];
                element[0] = uint8_t(std::min(length, 255));
                std::memcpy(element + 1, start, element[0]);
                if (!AppendTextToArray(array, element)) {
                    mac::DisposeHandle(list);
                    return AbandonDialogArray(array);
                }
                at += length + 1;
            }
        }
        mac::DisposeHandle(list);
    }
    WriteNewDialogArray(dialog, name, array);
}

void FillDialogArrayFromMenu(FormDialogContext*, const uint8_t*, int16_t) {
    // Menus are the interface layer's; without one there is no such menu
    // and nothing is written.
}

void FillDialogArrayFromTables(FormDialogContext* dialog, const uint8_t* name, bool visibleOnly, bool virtualOrder) {
    if (!dialog || !UsableDialogName(name)) return;
    LangValue array;
    if (!NewTextArrayValue(array)) return;
    const DialogStructureLists& lists = gDialogStructureLists;
    // Without the count or name callback there are no tables to list, and an empty array is
    // written.
    const int16_t count = lists.tableCount && lists.tableName ? lists.tableCount(virtualOrder) : 0;
    uint8_t item[256];
    for (int16_t position = 1; position <= count; ++position) {
        // When no visibility callback is set, every table counts as visible.
        if (visibleOnly && lists.tableVisible && !lists.tableVisible(position, virtualOrder)) continue;
        // Emptied on each pass, so a callback that writes nothing gives an empty element instead
        // of repeating the previous name.
        item[0] = 0;
        lists.tableName(position, virtualOrder, item);
        if (!AppendTextToArray(array, item)) return AbandonDialogArray(array);
    }
    WriteNewDialogArray(dialog, name, array);
}

void FillDialogArrayFromFields(FormDialogContext* dialog, const uint8_t* name, int16_t table, bool visibleOnly,
                               const char* acceptedTypes, bool virtualOrder) {
    if (!dialog || !UsableDialogName(name)) return;
    LangValue array;
    if (!NewTextArrayValue(array)) return;
    const DialogStructureLists& lists = gDialogStructureLists;
    const int16_t tables = lists.tableCount ? lists.tableCount(virtualOrder) : 0;
    // A table number out of range, or missing callbacks, leaves the array empty, and it still
    // replaces the variable's value.
    if (table >= 1 && table <= tables && lists.fieldCount && lists.field) {
        const int16_t count = lists.fieldCount(table, virtualOrder);
        uint8_t item[256];
        for (int16_t position = 1; position <= count; ++position) {
            char type = 0;
            item[0] = 0;
            // The callback decides on visibility itself and answers false for a position to leave
            // out, so the array can be shorter than the field count.
            if (!lists.field(table, position, visibleOnly, virtualOrder, item, &type)) continue;
            if (acceptedTypes && type && std::strchr(acceptedTypes, type)) continue;
            if (!AppendTextToArray(array, item)) return AbandonDialogArray(array);
        }
    }
    WriteNewDialogArray(dialog, name, array);
}

// Fills the array with pieces of the text, chosen by mode. It makes a new array without clearing
// what was passed in. False means memory ran out, possibly with some elements already added, and
// the caller must then clear the array. An unknown mode gives an empty array and true.
bool CutTextIntoArray(const uint8_t* text, int32_t length, int32_t mode, LangValue& array) {
    if (!NewTextArrayValue(array)) return false;
    if (!text) length = 0;
    constexpr uint8_t kReturn = 13, kTab = 9;
    uint8_t element[256];
    auto append = [&](const uint8_t* start, int32_t n) {
        element[0] = uint8_t(std::min(n, kMaxCutElement));
        if (element[0]) std::memcpy(element + 1, start, element[0]);
        return AppendTextToArray(array, element);
    };
    int32_t at = 0;
    switch (mode) {
        // One element per line, with longer lines split: 300 characters give pieces of 255 and 45.
        // All control characters after a piece are skipped, so the empty line in ab, return,
        // return, cd gives no element.
        case 0:
            while (at < length) {
                const int32_t start = at;
                while (at < length && text[at] != kReturn && at - start < kMaxCutElement) ++at;
                if (!append(text + start, at - start)) return false;
                while (at < length && text[at] < 32) ++at;
            }
            return true;
        // The first column only: with tabs between cells and a return between lines, the lines a b
        // and c d give a and c. The rest of each line is passed over.
        case 1:
            while (at < length) {
                const int32_t start = at;
                while (at < length && text[at] != kTab && at - start < kMaxCutElement) ++at;
                if (!append(text + start, at - start)) return false;
                while (at < length && text[at] != kReturn) ++at;
                while (at < length && text[at] < 32) ++at;
            }
            return true;
        // Turns columns into elements. The lines a b and c d, split by tabs, give two elements: a
        // and c, then b and d, each cell followed by a tab. The first line sets the number of
        // columns, so extra cells on later lines are ignored.
        case 2: {
            int32_t columns = 1;
            for (int32_t i = 0; i < length && text[i] != kReturn; ++i)
                if (text[i] == kTab) ++columns;
            for (int32_t column = 0; column < columns && length > 0; ++column) {
                uint8_t gathered[256] = {};
                int32_t line = 0;
                while (line < length) {
                    // The cell of this column on the line starting at line.
                    int32_t cell = 0, i = line;
                    while (cell < column && i < length && text[i] != kReturn) {
                        if (text[i] == kTab) ++cell;
                        ++i;
                    }
                    // A line with too few cells stops at its return before reaching this column.
                    // It adds neither text nor tab, so positions within an element need not match
                    // line numbers.
                    if (cell == column) {
                        while (i < length && text[i] >= 32 && gathered[0] < kMaxCutElement)
                            gathered[++gathered[0]] = text[i++];
                        if (gathered[0] < kMaxCutElement) gathered[++gathered[0]] = kTab;
                    }
                    while (line < length && text[line] != kReturn) ++line;
                    while (line < length && text[line] < 32) ++line;
                }
                if (!AppendTextToArray(array, gathered)) return false;
            }
            return true;
        }
        // The cells of the first line, one element each: a, tab, b, return, c gives a and b.
        // Nothing after the first return is read.
        case 3:
            while (at < length) {
                const int32_t start = at;
                while (at < length && text[at] != kTab && text[at] != kReturn && at - start < kMaxCutElement) ++at;
                if (!append(text + start, at - start)) return false;
                if (at >= length || text[at] == kReturn) return true;
                ++at;
            }
            return true;
        default: return true;
    }
}

void FillDialogArrayFromText(FormDialogContext* dialog, const uint8_t* name, Handle text, int32_t mode) {
    if (!dialog || !UsableDialogName(name)) return;
    LangValue array;
    // Appending allocates memory, which may move unlocked blocks. The lock keeps the byte pointer
    // valid for the whole cut.
    mac::HandleLock lock(text);
    const uint8_t* bytes = text ? mac::HandleData(text) : nullptr;
    const int32_t length = text ? mac::GetHandleSize(text) : 0;
    if (!CutTextIntoArray(bytes, length, mode, array)) return AbandonDialogArray(array);
    WriteNewDialogArray(dialog, name, array);
}

// Replaces the whole set of callbacks at once. Any of them may be left empty, since the fillers
// test each one before calling it.
void SetDialogStructureLists(const DialogStructureLists& lists) { gDialogStructureLists = lists; }
// Refers to the live record, so a later call to the setter changes what the caller sees through
// it.
const DialogStructureLists& GetDialogStructureLists() { return gDialogStructureLists; }

}  // namespace lang
