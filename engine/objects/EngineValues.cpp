// Kinds and types, request values, texts in handles and the engine picture
// handle (see EngineValues.h).
#include "engine/objects/EngineValues.h"

#include <cstring>

#include "engine/objects/EngineBlock.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/LangValueBridge.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

using namespace lang;

// Converts between toolkit values and the forms the engine exchanges. Outward, CopyToLangValue
// writes a value into a language value, and pictures pass through WithTrailer on the way. Inward,
// NewValueFromBlock builds a value by the type in param1 and takes its lengths from
// BlockValueBytes, so that no read passes the end of a handle. A TextRef is a working copy of six
// record bytes: after StoreTextInHandle or ClearTextRef has changed it, the record is current only
// once StoreTextRef has written it back.
TextRef LoadTextRef(const uint8_t* at) { return {mac::LoadLE16(at), mac::LoadLE32(at + 2)}; }

void StoreTextRef(uint8_t* at, const TextRef& ref) {
    mac::StoreLE16(at, ref.length);
    mac::StoreLE32(at + 2, ref.handle);
}

void StoreTextInHandle(const VString& text, TextRef& ref) {
    // Mac Roman has one byte for each character, so the length bounds the room.
    int64_t room = int64_t(text.GetLength()) + 1;
    // The extra byte is for the terminator ToCString writes. A text of 70000 characters asks for
    // 70001 bytes and gets 65536, so at most 65535 characters are stored and the 16-bit length
    // cannot wrap.
    if (room > kTextRefMaxLength + 1) room = kTextRefMaxLength + 1;
    if (ref.handle) {
        mac::SetHandleSize(ref.handle, int32_t(room));
        // The size is read back because the resize may have failed. The room is then what the
        // handle really has, and the text is cut to that.
        room = mac::GetHandleSize(ref.handle);
    } else {
        ref.handle = mac::NewHandle(int32_t(room));
    }
    // Also reached with an existing handle of no bytes that could not grow. That handle stays in
    // ref; only the length is reset.
    if (!ref.handle || room <= 0) {
        ref.length = 0;
        return;
    }
    char* data = reinterpret_cast<char*>(mac::HandleData(ref.handle));
    text.ToCString(data, int32_t(room), kCharSetMac);
    // Measured on the bytes written, not taken from the text, since the text may have been cut. A
    // zero character inside the text also ends it here.
    const size_t length = std::strlen(data);
    // Drops the terminator: "abc" needs 4 bytes while it is written and keeps 3. An empty text
    // keeps its handle, with no bytes in it.
    mac::SetHandleSize(ref.handle, int32_t(length));
    ref.length = uint16_t(length);
}

void GetTextFromHandle(const TextRef& ref, VString& out) {
    // Emptied first, so that each early return below leaves an empty text and not the caller's old
    // one.
    out.SetEmpty(false);
    if (ref.length == 0 || ref.handle == 0) return;
    int32_t length = ref.length;
    const int32_t size = mac::GetHandleSize(ref.handle);
    // The handle's size wins over the stated length: a length of 10 with a 4-byte handle reads 4
    // characters.
    if (length > size) length = size;
    if (length <= 0) return;
    out.SetFromChars(reinterpret_cast<const char*>(mac::HandleData(ref.handle)), 0, length, kCharSetMac, nullptr);
}

// Since ref is reset as a whole, a second call does nothing. The record bytes that ref was loaded
// from still name the disposed handle until StoreTextRef overwrites them.
void ClearTextRef(TextRef& ref) {
    if (ref.handle) mac::DisposeHandle(ref.handle);
    ref = TextRef{};
}

// Not an exact inverse of LangTypeToKind. An hour array leaves as a longint array and comes back
// as an array of longs; 8-byte integers, their arrays and pointers have a type here but no way
// back there.
uint8_t KindToLangType(int32_t kind) {
    switch (kind) {
        case kValueKindBoolean: return kKindBoolean;
        case kValueKindWord: return kKindInteger;
        case kValueKindLong: return kKindLongint;
        case kValueKindBigLong: return kKindInt64;
        case kValueKindReal: return kKindReal;
        case kValueKindHour: return kKindTime;
        case kValueKindDate: return kKindDate;
        case kValueKindString: return kKindText;
        case kValueKindBlob: return kKindBlob;
        case kValueKindPicture: return kKindPicture;
        case kValueKindPointer: return kKindPointer;
        case kValueKindArrayBoolean: return kKindBooleanArray;
        case kValueKindArrayWord: return kKindIntegerArray;
        case kValueKindArrayLong:
        case kValueKindArrayHour: return kKindLongintArray;
        case kValueKindArrayBigLong: return kKindInt64Array;
        case kValueKindArrayReal: return kKindRealArray;
        case kValueKindArrayDate: return kKindDateArray;
        case kValueKindArrayString: return kKindTextArray;
        case kValueKindArrayPicture: return kKindPictureArray;
        default: return kKindUndefined;
    }
}

// Several types fold into one kind: alpha, text and string all become the string kind, which
// KindToLangType turns into text alone. Code that needs the exact type must keep it beside the
// kind.
int32_t LangTypeToKind(int32_t type) {
    switch (type) {
        case kKindAlpha:
        case kKindText:
        case kKindString: return kValueKindString;
        case kKindReal: return kValueKindReal;
        case kKindReference:
        case kKindPicture: return kValueKindPicture;
        case kKindDate: return kValueKindDate;
        case kKindBoolean: return kValueKindBoolean;
        case kKindInteger: return kValueKindWord;
        case kKindLongint: return kValueKindLong;
        case kKindTime: return kValueKindHour;
        case kKindRealArray: return kValueKindArrayReal;
        case kKindIntegerArray: return kValueKindArrayWord;
        case kKindLongintArray: return kValueKindArrayLong;
        case kKindDateArray: return kValueKindArrayDate;
        case kKindTextArray:
        case kKindStringArray: return kValueKindArrayString;
        case kKindPictureArray: return kValueKindArrayPicture;
        case kKindBooleanArray: return kValueKindArrayBoolean;
        case kKindBlob: return kValueKindBlob;
        default: return kValueKindEmpty;
    }
}

// True does not promise a value kind: LangTypeToKind answers the empty kind for 8-byte integer
// arrays and sized real arrays.
bool IsNumericArrayType(const LangValue& value) {
    switch (value.Kind()) {
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindInt64Array:
        case kLangTypeSizedRealArray: return true;
        default: return false;
    }
}

namespace {

// A copy of a PICT picture's data with the trailer; 0 when there is none.
Handle WithTrailer(Handle h) {
    // Takes h over: it is either returned grown or disposed, so the caller goes on with the result
    // alone. A 0 passes straight through.
    if (!h) return 0;
    const int32_t size = mac::GetHandleSize(h);
    mac::SetHandleSize(h, size + kPictureTrailerSize);
    if (mac::MemError() != mac::noErr) {
        mac::DisposeHandle(h);
        return 0;
    }
    // The address is taken after the resize, which may have moved the block.
    std::memset(mac::HandleData(h) + size, 0, kPictureTrailerSize);
    return h;
}

}  // namespace

Handle MakeEnginePicture(VValue& picture, bool duplicate) {
    // The picture's own data is not resized on this path; if the trailer does not fit, only the
    // handle passed to WithTrailer is disposed.
    if (duplicate) return WithTrailer(PictureToEngineHandle(picture, true, false));
    if (picture.GetValueKind() != kValueKindPicture || PictureValueFormat(picture) != kPictureFormatPict) return 0;
    // Grown while the picture still holds it, so that a failure loses nothing.
    const Handle h = PictureValueData(picture);
    if (!h) return 0;
    const int32_t size = mac::GetHandleSize(h);
    mac::SetHandleSize(h, size + kPictureTrailerSize);
    if (mac::MemError() != mac::noErr) return 0;
    std::memset(mac::HandleData(h) + size, 0, kPictureTrailerSize);
    // Detached only once the trailer is in place; from here the caller owns the handle. 100 bytes
    // of picture data are handed over as 106.
    return DetachPictureValueData(picture);
}

void CopyToLangValue(const VValue& value, LangValue& lv) {
    switch (value.GetValueKind()) {
        case kValueKindEmpty: lv.SetKind(kKindUndefined); break;
        case kValueKindBoolean:
            lv.SetKind(kKindBoolean);
            lv.SetU8(kOffPayload, value.GetBoolean(-1) ? 1 : 0);
            break;
        case kValueKindWord:
            lv.SetKind(kKindLongint);
            lv.SetI32(kOffPayload, value.GetWord(-1));
            break;
        case kValueKindLong:
            lv.SetKind(kKindLongint);
            lv.SetI32(kOffPayload, value.GetLong(-1));
            break;
        case kValueKindReal:
            lv.SetKind(kKindReal);
            lv.SetReal(kOffPayload, value.GetReal(-1));
            break;
        case kValueKindHour:
            lv.SetKind(kKindTime);
            lv.SetI32(kOffPayload, value.GetHour(-1));
            break;
        case kValueKindDate: {
            const VDateRecord d = value.GetDate(-1);
            lv.SetKind(kKindDate);
            lv.SetI16(kOffDateDay, d.day);
            lv.SetI16(kOffDateMonth, d.month);
            lv.SetI16(kOffDateYear, d.year);
            break;
        }
        case kValueKindString: {
            lv.SetKind(kKindString);
            lv.SetU16(kOffStringCapacity, kMaxStringCapacity);
            // A VString can write its characters itself. Another value of the string kind is first
            // turned into text in a temporary copy.
            if (const auto* text = dynamic_cast<const VString*>(&value)) {
                text->ToPString(lv.bytes + kOffStringText, kMaxStringCapacity, kCharSetMac);
            } else {
                VText copy;
                value.GetText(copy, nullptr, -1);
                copy.ToPString(lv.bytes + kOffStringText, kMaxStringCapacity, kCharSetMac);
            }
            break;
        }
        case kValueKindPicture: {
            lv.SetKind(kKindPicture);
            // A duplicate leaves the picture as it is.
            const Handle h = WithTrailer(PictureToEngineHandle(const_cast<VValue&>(value), true, false));
            // The size counts the trailer too, and is 0 together with the handle when no copy
            // could be made. The new handle is left in lv and nothing here disposes it, so that
            // falls to whoever holds lv.
            lv.SetU32(kOffBlockSize, h ? uint32_t(mac::GetHandleSize(h)) : 0);
            lv.SetHandleAt(kOffBlockHandle, h);
            break;
        }
        default:
            // Wide integers, blobs, money, 8-byte integers and pointers have
            // no request form: nothing is written.
            break;
    }
}

namespace {

// The bytes of the block's value handle that its value size names: all of
// them for -1, never more than the handle holds.
int32_t BlockValueBytes(const EngineBlock& block) {
    // For a handle of 30 bytes, a value length of 50 or -1 gives 30, 12 gives 12 and 0 gives 0.
    const Handle h = block.valueHandle;
    if (h == 0 || block.valueLength == 0) return 0;
    const int32_t size = mac::GetHandleSize(h);
    if (block.valueLength < 0) return size;
    return block.valueLength < size ? block.valueLength : size;
}

}  // namespace

VValue* NewValueFromBlock(const EngineBlock& block) {
    switch (block.param1) {
        case kKindAlpha:
        case kKindString: {
            VStr<255>* s = new VStr<255>;
            if (!s) return nullptr;
            const int32_t room = int32_t(sizeof block.stringValue) - 1;
            // The first byte of stringValue is the count. It is held to the bytes that follow it
            // in the array, so a larger count cannot read past the field.
            const int32_t length = block.stringValue[0] < room ? block.stringValue[0] : room;
            s->SetFromChars(reinterpret_cast<const char*>(block.stringValue + 1), 0, length, kCharSetMac, nullptr);
            return s;
        }
        case kKindReal: return new VReal(block.realValue);
        case kKindText: {
            VText* text = new VText;
            const int32_t n = BlockValueBytes(block);
            // With no bytes the text is still returned, empty. The blob case below answers null
            // instead.
            if (text && n > 0)
                text->SetFromChars(reinterpret_cast<const char*>(mac::HandleData(block.valueHandle)), 0, n, kCharSetMac,
                                   nullptr);
            return text;
        }
        case kKindReference: {
            // A picture field: the engine's handle less its trailer.
            Handle data = 0;
            // 106 bytes in the handle give 100 bytes of picture data. At 6 or fewer nothing is
            // copied, data stays 0 and an empty picture is asked for.
            const int32_t n = BlockValueBytes(block) - kPictureTrailerSize;
            if (n > 0 && mac::PtrToHand(mac::HandleData(block.valueHandle), &data, n) != mac::noErr) return nullptr;
            VValue* picture = NewPictureValue(kPictureFormatPict, data);
            // A picture that was not made has not taken the data, so the copy is released here.
            // This also happens while no newPicture hook is installed.
            if (!picture && data) mac::DisposeHandle(data);
            return picture;
        }
        case kKindDate: return new VDate(VDateRecord{block.day, block.month, block.year});
        // Only the low byte counts: 0x0100 is false, 0x0001 is true.
        case kKindBoolean: return new VBoolean((block.shortValue & 0xFF) != 0);
        case kKindInteger: return new VWord(block.shortValue);
        case kKindLongint: return new VLong(block.longValue);
        case kKindTime: return new VHour(block.longValue);
        case kKindBlob: {
            const int32_t n = BlockValueBytes(block);
            if (n <= 0) return nullptr;
            // Keeps the bytes in place while NewBlobValue allocates and copies from them; the lock
            // ends on return.
            mac::HandleLock lock(block.valueHandle);
            return NewBlobValue(lock.Data(), uint32_t(n));
        }
        default: return nullptr;
    }
}
