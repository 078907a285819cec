// Engine objects: their text and value through the engine's token requests
// and the value bridge, and their stream form in either byte order.
#include "engine/objects/VEngineObject.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/LangValueBridge.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/LangValueLayout.h"

namespace er = engine_request;

namespace {

// Detokenizing takes the tokens as a number in param1 and answers the text in handle, the reverse
// of kTokenize, which takes the text in handle and answers the tokens in param1.
inline constexpr int16_t kEngineObjectDetokenize = -185;
inline constexpr int16_t kEngineObjectByteSwapTokens = -162;

// The old form's one format code: 100.. a date format, 200.. a time format.
inline constexpr int16_t kOldDateFormatBase = 100;
inline constexpr int16_t kOldTimeFormatBase = 200;
// Both ranges end at base + 98: code 105 is date format 5, code 203 is time format 3, and a code
// outside both ranges leaves the two formats at 0.
inline constexpr int16_t kOldFormatSpan = 99;

// Zeroes the caller's variable, so a second call on the same field does nothing. A handle that is
// not valid is forgotten without being disposed.
void DisposeTokenHandle(Handle& h) {
    if (h && mac::IsValidHandle(h)) mac::DisposeHandle(h);
    h = 0;
}

// The tokens of the formula's text; 0 when the engine makes none.
Handle TokenizeFormula(const VString& formula) {
    // The text handle is ours: the engine reads it during the request and it is disposed here
    // whatever the answer. The tokens come back in param1 and belong to the caller.
    Handle text = formula.ToNewHandle(kCharSetMac, false);
    if (!text || !mac::IsValidHandle(text)) return 0;
    EngineFrame f;
    f.block.handle = text;
    SendEngineRequest(er::kTokenize, f.block);
    mac::DisposeHandle(text);
    const Handle tokens = Handle(f.block.param1);
    if (f.block.error != 0 || !tokens || !mac::IsValidHandle(tokens)) return 0;
    return tokens;
}

// The engine changes the tokens where they are; no other handle is read back, so the caller goes
// on using the one it passed.
bool SwapTokensThroughEngine(Handle tokens) {
    EngineFrame f;
    f.block.handle = tokens;
    SendEngineRequest(kEngineObjectByteSwapTokens, f.block);
    return f.block.error == 0;
}

// Turns a tag read in the wrong byte order into its normal form: 0x4A424F35 becomes 0x354F424A,
// which is kEngineObjectTag.
uint32_t ReversedTag(uint32_t tag) {
    return (tag >> 24) | ((tag >> 8) & 0xFF00u) | ((tag << 8) & 0xFF0000u) | (tag << 24);
}

}  // namespace

VEngineObject::VEngineObject(const VString& formula) {
    fText.CopyFrom(formula);
    fTokens = TokenizeFormula(formula);
    UpdateText();
}

// The object stores real structure numbers. Virtual ones are translated once here, before
// UpdateText, which expects real numbers and translates them back for showing.
VEngineObject::VEngineObject(int16_t table, int16_t field, bool fromVirtual) : fTable(table), fField(field) {
    if (fromVirtual)
        if (VEngine* engine = GetLayerEngine()) engine->ToRealFieldNumbers(&fTable, &fField);
    UpdateText();
}

VEngineObject::VEngineObject(Handle tokens, bool swap) : fTokens(tokens) {
    if (fTokens && swap) SwapTokensThroughEngine(fTokens);
    UpdateText();
}

// The error is dropped because LoadFromStream clears the object on failure, and callers recognise
// that by an object that is neither a field reference nor a formula.
VEngineObject::VEngineObject(const void* data, int32_t size) {
    if (!data || size <= 0) return;
    VPtrStream stream(data, size);
    if (stream.OpenReading() != 0) return;
    LoadFromStream(stream, 0);
    stream.CloseReading();
}

VEngineObject::VEngineObject(VStream& stream) { LoadFromStream(stream, 0); }

VEngineObject::~VEngineObject() { DisposeTokenHandle(fTokens); }

void VEngineObject::Clear() {
    fTable = 0;
    fField = 0;
    fText.SetEmpty(false);
    fFormat.SetEmpty(false);
    DisposeTokenHandle(fTokens);
    fTimeFormat = 0;
    fDateFormat = 0;
}

// The held tokens are disposed first, so the new handle must be a different one. Table and field
// must be zero before UpdateText, since IsFieldReference is tested first there and would hide the
// formula.
void VEngineObject::SetTokens(Handle tokens) {
    DisposeTokenHandle(fTokens);
    fTable = 0;
    fField = 0;
    fTokens = tokens;
    UpdateText();
}

void VEngineObject::SetField(int16_t table, int16_t field) {
    DisposeTokenHandle(fTokens);
    fTable = table;
    fField = field;
    UpdateText();
}

// A field reference wins over tokens. The text is emptied at the start, so every early return
// leaves it empty rather than stale.
void VEngineObject::UpdateText() {
    fText.SetEmpty(false);
    if (IsFieldReference()) {
        VEngine* engine = GetLayerEngine();
        if (!engine) return;
        int16_t table = fTable;
        int16_t field = fField;
        EngineFrame v;
        SendEngineRequest(er::kVirtualStructureDefined, v.block);
        // With a virtual structure defined, the text shows the field under its virtual numbers. A
        // field for which the engine gives no virtual number keeps an empty text.
        const bool isVirtual = v.block.param1 != 0;
        if (isVirtual) {
            EngineFrame f;
            f.block.tableNumber = table;
            f.block.fieldNumber = field;
            SendEngineRequest(er::kGetVirtualFieldNumber, f.block);
            if (f.block.error != 0) return;
            table = f.block.tableNumber;
            field = f.block.fieldNumber;
        }
        engine->GetFieldReferenceText(fText, table, field, isVirtual);
        return;
    }
    if (!fTokens) return;
    EngineFrame f;
    f.block.param1 = int32_t(fTokens);
    SendEngineRequest(kEngineObjectDetokenize, f.block);
    const Handle text = Handle(f.block.handle);
    if (!text || !mac::IsValidHandle(text)) return;
    if (f.block.error == 0) {
        mac::HandleLock lock(text);
        const int32_t size = mac::GetHandleSize(text);
        // A text longer than fText can hold is cut to its capacity; the tokens still hold the
        // complete formula.
        const int32_t n = size < fText.GetCapacity() ? size : fText.GetCapacity();
        fText.SetFromChars(reinterpret_cast<const char*>(lock.Data()), 0, n, kCharSetMac, nullptr);
    }
    mac::DisposeHandle(text);
}

// ---- the stream form

int32_t VEngineObject::LoadFromStream(VStream& stream, int32_t) {
    Clear();
    int32_t tagValue = 0;
    if (stream.ReadLong(&tagValue) != 0) return stream.GetError();
    uint32_t tag = uint32_t(tagValue);
    // The tag doubles as the byte order mark: SaveToStream writes it as a long, so a reader of the
    // other order sees it reversed.
    const bool swapped = tag == kEngineObjectSwappedTag || tag == kEngineObjectOldSwappedTag;
    if (swapped) {
        // Written in the other byte order: read the rest in that one.
        tag = ReversedTag(tag);
        int32_t streamOrder = 0;
        stream.GetByteOrder(&streamOrder, nullptr);
        stream.SetByteOrder(streamOrder == kByteOrderLittle ? kByteOrderBig : kByteOrderLittle, -3);
    }
    if (tag != kEngineObjectTag && tag != kEngineObjectOldTag) return kStreamErrDamaged;

    int16_t table = 0;
    int16_t field = 0;
    int32_t dateFormat = 0;
    int32_t timeFormat = 0;
    stream.ReadWord(&table);
    stream.ReadWord(&field);
    if (tag == kEngineObjectTag) {
        // Each format was stored in one byte and is sign extended here, so values from -128 to 127
        // survive saving and loading.
        dateFormat = int8_t(stream.GetByte());
        timeFormat = int8_t(stream.GetByte());
    } else {
        const int16_t code = stream.GetWord();
        if (code >= kOldDateFormatBase && code <= kOldDateFormatBase + kOldFormatSpan - 1)
            dateFormat = code - kOldDateFormatBase;
        else if (code >= kOldTimeFormatBase && code <= kOldTimeFormatBase + kOldFormatSpan - 1)
            timeFormat = code - kOldTimeFormatBase;
    }
    // The reads above are not checked one by one; this test catches a failure before their values
    // are used.
    if (stream.GetError() != 0) return stream.GetError();
    const int32_t formatAnswer = fFormat.LoadFromStream(stream, 0);
    // An empty format is a normal case and not damage, so kStringLoadEmpty passes. fFormat is
    // filled directly, unlike the locals, which is why the error paths from here on call Clear.
    if (stream.GetError() != 0 || (formatAnswer != 0 && formatAnswer != kStringLoadEmpty)) {
        const int32_t error = stream.GetError() != 0 ? stream.GetError() : kStreamErrDamaged;
        Clear();
        return error;
    }
    int32_t size = 0;
    if (stream.ReadLong(&size) != 0) {
        Clear();
        return stream.GetError();
    }
    Handle tokens = 0;
    if (size != 0) {
        // Tested before the allocation, so a damaged size cannot ask for a block larger than the
        // data left in the stream.
        if (size < 0 || !stream.IsCountAvailable(size, 1)) {
            Clear();
            return kStreamErrEndOfData;
        }
        tokens = mac::NewHandle(size);
        if (!tokens) {
            Clear();
            stream.SetPosByOffset(size);  // the stream stays in step for what follows
            return kStreamErrMemory;
        }
        int32_t count = size;
        {
            // The inner block ends the lock before the handle can be disposed or handed to the
            // engine below.
            mac::HandleLock lock(tokens);
            stream.GetData(lock.Data(), &count);
        }
        if (stream.GetError() != 0 || count != size) {
            mac::DisposeHandle(tokens);
            Clear();
            return stream.GetError() != 0 ? stream.GetError() : kStreamErrEndOfData;
        }
        if (swapped && !SwapTokensThroughEngine(tokens)) {
            mac::DisposeHandle(tokens);
            Clear();
            return kStreamErrDamaged;
        }
    }
    // The numbers, formats and tokens reach the fields once everything has been read. The text is
    // not part of the stream and is made again from them.
    fTable = table;
    fField = field;
    fDateFormat = dateFormat;
    fTimeFormat = timeFormat;
    fTokens = tokens;
    UpdateText();
    return 0;
}

// The order of the writes must match LoadFromStream. Missing or invalid tokens are written as size
// 0, which loads as no tokens.
int32_t VEngineObject::SaveToStream(VStream& stream, int32_t) {
    stream.PutLong(int32_t(kEngineObjectTag));
    stream.PutWord(fTable);
    stream.PutWord(fField);
    stream.PutByte(uint8_t(fDateFormat));
    stream.PutByte(uint8_t(fTimeFormat));
    fFormat.SaveToStream(stream, 0);
    const int32_t size = fTokens && mac::IsValidHandle(fTokens) ? mac::GetHandleSize(fTokens) : 0;
    stream.PutLong(size);
    if (size > 0) {
        mac::HandleLock lock(fTokens);
        stream.PutData(lock.Data(), size);
    }
    return stream.GetError();
}

// ---- values

VValue* VEngineObject::GetRawValue(bool release) {
    if (IsFieldReference()) {
        VEngine* engine = GetLayerEngine();
        return engine ? engine->GetFieldValue(fTable, fField, false, release) : nullptr;
    }
    if (!fTokens) return nullptr;
    lang::LangValue result;
    result.MakeUndefined();
    ScopedPointerId<lang::LangValue> id(&result);
    EngineFrame f;
    f.block.handle = fTokens;
    f.block.param1 = id.AsParam();
    SendEngineRequest(er::kExecuteTokensAsFunction, f.block);
    // The value has to be made before the clear request below, which frees what the record refers
    // to. That request is sent after a failed execution too.
    VValue* value = f.block.error == 0 ? NewValueFromLangValue(result, release, false) : nullptr;
    // Whatever the engine left in the record is its to free.
    EngineFrame clear;
    clear.block.param1 = id.AsParam();
    SendEngineRequest(er::kClearVariable, clear.block);
    return value;
}

namespace {

// The boolean as the format shows it: before the first ";" for true, after
// it for false; without one, the whole format for true and nothing for false.
VValue* BooleanDisplay(bool v, const VString& format) {
    // With the format "Yes;No" the semicolon is at 4: true keeps the first 3 characters, "Yes",
    // and false removes the first 4, leaving "No".
    if (format.IsEmpty()) {
        auto* text = new VStr<15>;
        if (text) text->FromBoolean(v, -1);
        return text;
    }
    auto* text = new VStr<255>;
    if (!text) return nullptr;
    text->CopyFrom(format);
    const int32_t semicolon = text->FindUniChar(';', 1, false);
    if (semicolon > 0) {
        if (v)
            text->SetLength(semicolon - 1);
        else
            text->Remove(1, semicolon);
    } else if (!v) {
        text->SetEmpty(false);
    }
    return text;
}

}  // namespace

// Numbers without a format are returned as they are; with one they are replaced by a new string
// and the raw value is deleted. Hours and dates become text whatever their format code, and
// strings are formatted in place.
VValue* VEngineObject::GetDisplayValue(bool release) {
    VValue* value = GetRawValue(release);
    if (!value || !value->IsComparable()) return value;
    VString* shown = nullptr;
    switch (value->GetValueKind()) {
        case kValueKindBoolean: {
            VValue* text = BooleanDisplay(value->GetBoolean(-1), fFormat);
            delete value;
            return text;
        }
        case kValueKindWord:
        case kValueKindLong:
        case kValueKindBigLong:
            if (fFormat.IsEmpty()) return value;
            shown = new VStr<80>;
            if (shown) {
                value->GetText(*shown, nullptr, -1);
                shown->FormatAsNumber(fFormat);
            }
            break;
        case kValueKindReal:
            if (fFormat.IsEmpty()) return value;
            shown = new VStr<80>;
            if (shown) {
                shown->FromReal(value->GetReal(-1), -1);
                shown->FormatAsNumber(fFormat);
            }
            break;
        case kValueKindHour:
            shown = new VStr<80>;
            if (shown) shown->FromHourWithFormat(value->GetHour(-1), fTimeFormat);
            break;
        case kValueKindDate:
            shown = new VStr<80>;
            if (shown) {
                const VDateRecord date = value->GetDate(-1);
                shown->FromDateWithFormat(&date, fDateFormat);
            }
            break;
        case kValueKindString:
            if (!fFormat.IsEmpty()) static_cast<VString*>(value)->FormatAsText(fFormat);
            return value;
        default: return value;
    }
    delete value;
    return shown;
}

// For "Total{3+4}" the length is 10 and open is 6, so the formula is the 3 characters from 7, the
// text becomes "Total" and the answer is 7. A formula worth -1 also answers -1; the shortened text
// tells it from a refusal.
int32_t VEngineObject::ExtractFormulaNumber(VString& text) {
    const int32_t length = text.GetLength();
    if (length < 3 || text.GetUniCharAt(length) != '}') return -1;
    const int32_t open = text.FindUniChar('{', 1, false);
    // One braces part, and it ends the text.
    if (open == 0 || text.FindUniChar('}', 1, false) != length || text.FindUniChar('{', open + 1, false) != 0 ||
        open + 1 == length)
        return -1;
    VStr<255> formula;
    formula.CopyFrom(text);
    formula.SubString(open + 1, length - open - 1);
    VEngineObject object(formula);
    VValue* value = object.GetDisplayValue(true);
    if (!value) return -1;
    const int32_t number = value->GetLong(-1);
    delete value;
    text.SetLength(open - 1);
    return number;
}
