// Language values to values and back (see LangValueBridge.h).
#include "engine/objects/LangValueBridge.h"

#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/EngineValues.h"
#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayDate.h"
#include "engine/objects/VArrayImage.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

using namespace lang;

namespace {

// The engine object's compiled flag; false while the layer is not bound.
bool EngineRunsCompiled() {
    const VEngine* engine = GetLayerEngine();
    return engine && engine->IsCompiled();
}

// ---- reading a language value

// The size and data of a handle field pair, or nothing.
struct HeldBlock {
    Handle handle = 0;
    int32_t size = 0;
};

// Elements of an array head that its block really holds: count, cut to the
// block's room for elements 0..count.
int32_t HeldCount(const LangValue& lv, int32_t header, int32_t elementSize) {
    const int32_t count = lv.I32(kOffArrayCount);
    const Handle block = lv.HandleAt(kOffArrayBlock);
    // Indexes run from 0, so one element's room goes to element 0. A block of 40 bytes without
    // header and with 8-byte elements has room for 40 / 8 - 1 = 4, so a count of 10 is cut to 4
    // and a count of 3 stays. A block too small for even one element gives -1, which becomes 0.
    if (count <= 0 || block == 0 || elementSize <= 0) return 0;
    const int64_t room = (int64_t(mac::GetHandleSize(block)) - header) / elementSize - 1;
    return room < count ? int32_t(room < 0 ? 0 : room) : count;
}

// Disposes the handle, if there is one, and zeroes both fields of the pair, so lv no longer refers
// to the disposed block. sizeBytes tells the width of the size field: 2 for a text's length,
// otherwise a 32-bit size as pictures and blobs have. A wrong width would leave half the size
// standing or overwrite its neighbour.
void ReleaseHandleAt(LangValue& lv, int32_t handleOffset, int32_t sizeOffset, int32_t sizeBytes) {
    const Handle h = lv.HandleAt(handleOffset);
    if (h) mac::DisposeHandle(h);
    lv.SetHandleAt(handleOffset, 0);
    if (sizeBytes == 2)
        lv.SetU16(sizeOffset, 0);
    else
        lv.SetU32(sizeOffset, 0);
}

VValue* PictureFromEngineHandle(Handle h) {
    // The engine's form ends in the trailer, which the value does not keep.
    const int32_t size = mac::GetHandleSize(h) - kPictureTrailerSize;
    // With nothing before the trailer, data stays 0 and the result is a picture value without
    // data, not null. Null means that a copy or the value itself could not be made.
    Handle data = 0;
    if (size > 0 && mac::PtrToHand(mac::HandleData(h), &data, size) != mac::noErr) return nullptr;
    VValue* picture = NewPictureValue(kPictureFormatPict, data);
    // Once made, the value owns the copied handle; it is disposed here only when no value took it.
    if (!picture && data) mac::DisposeHandle(data);
    return picture;
}

// The EMF the engine makes of a picture (request 254); none without an
// engine object or when the engine cannot convert it.
VValue* ConvertedPicture(Handle h) {
    VEngine* engine = GetLayerEngine();
    const Handle emf = engine ? engine->ConvertPictureToEMF(h) : 0;
    if (!emf || !mac::IsValidHandle(emf)) return nullptr;
    // The value takes the engine's EMF handle itself, without a copy, so it must be disposed here
    // if no value comes of it. The source handle h stays with the caller.
    VValue* picture = NewPictureValue(kPictureFormatEmf, emf);
    if (!picture) mac::DisposeHandle(emf);
    return picture;
}

// T is the element as it lies in the language block and must match what Array stores, as the
// elements are passed on in bulk without conversion.
template <typename Array, typename T>
VValue* NumericArrayFrom(const LangValue& lv) {
    Array* array = new Array(0);
    if (!array) return nullptr;
    const int32_t count = HeldCount(lv, 0, sizeof(T));
    if (count > 0) {
        // The lock keeps the block in place while AssignElements reads from it, since the array
        // may have to allocate. The data starts sizeof(T) bytes in because element 0 is not
        // carried over.
        mac::HandleLock lock(lv.HandleAt(kOffArrayBlock));
        array->AssignElements(lock.Data() + sizeof(T), count);
    }
    return array;
}

// Each date takes 6 bytes: day, month and year as little-endian 16-bit words. Element 2 thus
// starts at byte 12, with its month at 14 and its year at 16. Element 0 is skipped.
VValue* DateArrayFrom(const LangValue& lv) {
    const int32_t count = HeldCount(lv, 0, 6);
    VArrayDate* array = new VArrayDate(count);
    if (!array) return nullptr;
    const uint8_t* data = mac::HandleData(lv.HandleAt(kOffArrayBlock));
    // The bound is the new array's own count, not the one asked for, so an array that came out
    // shorter is not written past its end.
    for (int32_t i = 1; i <= array->GetCount(); ++i) {
        const uint8_t* p = data + 6 * size_t(i);
        const VDateRecord d{int16_t(mac::LoadLE16(p)), int16_t(mac::LoadLE16(p + 2)), int16_t(mac::LoadLE16(p + 4))};
        array->FromDate(&d, i);
    }
    return array;
}

// Makes a string array of the element texts, each copied into its own VText that the array then
// owns. With release the element handles go as the loop passes them; the block and the count stay
// in lv, with elements 1..count empty.
VValue* TextArrayFrom(LangValue& lv, bool release) {
    const int32_t count = HeldCount(lv, 0, kTextElementSize);
    VArrayString* array = new VArrayString(count);
    if (!array) return nullptr;
    const Handle block = lv.HandleAt(kOffArrayBlock);
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t* p = mac::HandleData(block) + kTextElementSize * size_t(i);
        TextRef ref = LoadTextRef(p);
        // Elements without a handle or with length 0 get no VText and stay as the new array made
        // them.
        if (ref.handle && ref.length && i <= array->GetCount()) {
            VText* text = new VText;
            if (text) GetTextFromHandle(ref, *text);
            array->AdoptElement(text, i);
        }
        if (release) {
            ClearTextRef(ref);
            // The address is worked out again instead of reusing p: the block is not locked, and
            // the allocations and disposals in between may move it.
            StoreTextRef(mac::HandleData(block) + kTextElementSize * size_t(i), ref);
        }
    }
    return array;
}

// The block holds one 4-byte picture handle per element. Elements are always copied as PICT data;
// the EMF conversion applies to single pictures only.
VValue* PictureArrayFrom(LangValue& lv, bool release) {
    const int32_t count = HeldCount(lv, 0, 4);
    VArrayImage* array = new VArrayImage(count);
    if (!array) return nullptr;
    const Handle block = lv.HandleAt(kOffArrayBlock);
    for (int32_t i = 1; i <= count; ++i) {
        const Handle h = mac::LoadLE32(mac::HandleData(block) + 4 * size_t(i));
        if (h && mac::GetHandleSize(h) > 0 && i <= array->GetCount())
            array->AdoptElement(PictureFromEngineHandle(h), i);
        // Disposing is possible here because the array got a copy of the data, not h itself. The
        // slot is zeroed at once so that no later pass over lv disposes the same handle again.
        if (release && h) {
            mac::DisposeHandle(h);
            mac::StoreLE32(mac::HandleData(block) + 4 * size_t(i), 0);
        }
    }
    return array;
}

// A string of the smallest fixed capacity that holds length characters.
VString* FixedStringFor(int32_t length) {
    if (length < 8) return new VStr<8>;
    if (length < 16) return new VStr<15>;
    if (length < 32) return new VStr<31>;
    if (length < 64) return new VStr<63>;
    if (length < 128) return new VStr<127>;
    return new VStr<255>;
}

// A string array's block starts with a header whose first word is the element size, followed by
// elements of that fixed size, each a length byte and its characters. A block too small for the
// header, or an element size of 0 or less, gives an empty array.
VValue* StringArrayFrom(const LangValue& lv) {
    const Handle block = lv.HandleAt(kOffArrayBlock);
    const int32_t elementSize =
        mac::GetHandleSize(block) >= kStringArrayHeader ? int16_t(mac::LoadLE16(mac::HandleData(block))) : 0;
    const int32_t count = elementSize > 0 ? HeldCount(lv, kStringArrayHeader, elementSize) : 0;
    VArrayString* array = new VArrayString(count);
    if (!array) return nullptr;
    for (int32_t i = 1; i <= array->GetCount(); ++i) {
        const uint8_t* p = mac::HandleData(block) + kStringArrayHeader + size_t(elementSize) * size_t(i);
        // The length byte is itself part of the element, so at most elementSize - 1 characters can
        // follow. With 80-byte elements a length byte of 200 is read as 79, which keeps the read
        // inside the element.
        const int32_t length = p[0] < elementSize ? p[0] : elementSize - 1;
        VString* s = FixedStringFor(length);
        if (s) s->SetFromChars(reinterpret_cast<const char*>(p + 1), 0, length, kCharSetMac, nullptr);
        array->AdoptElement(s, i);
    }
    return array;
}

// Booleans are single bits, lowest bit of a byte first, so HeldCount, which reckons in whole
// bytes, does not serve here. Element 10 is bit 2 of byte 1.
VValue* BooleanArrayFrom(const LangValue& lv) {
    const Handle block = lv.HandleAt(kOffArrayBlock);
    int32_t count = lv.I32(kOffArrayCount);
    // Bit 0 belongs to element 0, hence the - 1: a 2-byte block has 16 bits for elements 0..15,
    // and a larger count is cut to 15.
    const int64_t bits = int64_t(mac::GetHandleSize(block)) * 8 - 1;
    if (count > bits) count = int32_t(bits < 0 ? 0 : bits);
    VArrayBoolean* array = new VArrayBoolean(count < 0 ? 0 : count);
    if (!array) return nullptr;
    const uint8_t* data = mac::HandleData(block);
    for (int32_t i = 1; i <= array->GetCount(); ++i) array->FromBoolean(mac::TestBitLsbFirst(data, uint32_t(i)), i);
    return array;
}

// Picks the maker by lv's type; null for a type that is no array. Only text and picture arrays
// take release, as their elements are handles of their own. The current element is set by
// NewValueFromLangValue afterwards.
VValue* NewArrayFromLangValue(LangValue& lv, bool release) {
    switch (lv.Kind()) {
        case kKindRealArray: return NumericArrayFrom<VArrayReal, double>(lv);
        case kKindIntegerArray: return NumericArrayFrom<VArrayWord, int16_t>(lv);
        case kKindLongintArray: return NumericArrayFrom<VArrayLong, int32_t>(lv);
        case kKindDateArray: return DateArrayFrom(lv);
        case kKindTextArray: return TextArrayFrom(lv, release);
        case kKindPictureArray: return PictureArrayFrom(lv, release);
        case kKindStringArray: return StringArrayFrom(lv);
        case kKindBooleanArray: return BooleanArrayFrom(lv);
        // Only the count is taken over for this type; no element is read from lv.
        case kLangTypeSizedRealArray: {
            const int32_t count = lv.I32(kOffArrayCount);
            return new VArrayReal(count < 0 ? 0 : count);
        }
        default: return nullptr;
    }
}

VValue* NewTextFrom(LangValue& lv, bool release) {
    VText* text = new VText;
    if (text) GetTextFromHandle(TextRef{lv.U16(kOffTextLength), lv.HandleAt(kOffTextHandle)}, *text);
    // Comes after the copy, which still needs the handle. The size field is the 16-bit text
    // length, hence the 2.
    if (release) ReleaseHandleAt(lv, kOffTextHandle, kOffTextLength, 2);
    return text;
}

VValue* NewStringFrom(const uint8_t* pascal, int32_t limit) {
    VStr<255>* s = new VStr<255>;
    if (!s) return nullptr;
    // The length byte is cut to limit, so a longer one does not make the copy run past the field.
    const int32_t length = pascal[0] < limit ? pascal[0] : limit;
    s->SetFromChars(reinterpret_cast<const char*>(pascal + 1), 0, length, kCharSetMac, nullptr);
    return s;
}

VValue* NewPictureFrom(LangValue& lv, bool release, bool convertPictures) {
    const Handle h = lv.HandleAt(kOffBlockHandle);
    VValue* picture = nullptr;
    // A missing or empty picture still gives a picture value, one without data, and no conversion
    // is asked for.
    if (h == 0 || lv.U32(kOffBlockSize) == 0)
        picture = NewPictureValue(kPictureFormatPict, 0);
    else
        picture = convertPictures ? ConvertedPicture(h) : PictureFromEngineHandle(h);
    if (release) ReleaseHandleAt(lv, kOffBlockHandle, kOffBlockSize, 4);
    return picture;
}

VValue* NewBlobFrom(LangValue& lv, bool release) {
    const Handle h = lv.HandleAt(kOffBlockHandle);
    // Unlike an empty picture, an empty blob gives null.
    if (h == 0 || lv.U32(kOffBlockSize) == 0) return nullptr;
    mac::HandleLock lock(h);
    // The blob takes the whole handle by its real size; the size field in lv only tells whether
    // there is something to copy.
    VValue* blob = NewBlobValue(lock.Data(), uint32_t(mac::GetHandleSize(h)));
    if (release) ReleaseHandleAt(lv, kOffBlockHandle, kOffBlockSize, 4);
    return blob;
}

// ---- writing a language value

// The type an undefined language value takes for a value of the kind.
uint8_t TypeForKind(int32_t kind) {
    // Several kinds share a type: 64-bit longs become longints, arrays of hours become longint
    // arrays, and arrays of blobs become picture arrays. A string becomes a text, not one of the
    // fixed-length types, so its length is not bound by a string capacity. A kind without a match
    // leaves the value undefined.
    switch (kind) {
        case kValueKindBoolean: return kKindBoolean;
        case kValueKindWord: return kKindInteger;
        case kValueKindLong:
        case kValueKindBigLong: return kKindLongint;
        case kValueKindReal: return kKindReal;
        case kValueKindHour: return kKindTime;
        case kValueKindDate: return kKindDate;
        case kValueKindString: return kKindText;
        case kValueKindBlob: return kKindBlob;
        case kValueKindPicture: return kKindPicture;
        case kValueKindArrayBoolean: return kKindBooleanArray;
        case kValueKindArrayWord: return kKindIntegerArray;
        case kValueKindArrayLong:
        case kValueKindArrayBigLong:
        case kValueKindArrayHour: return kKindLongintArray;
        case kValueKindArrayReal: return kKindRealArray;
        case kValueKindArrayDate: return kKindDateArray;
        case kValueKindArrayString: return kKindTextArray;
        case kValueKindArrayBlob:
        case kValueKindArrayPicture: return kKindPictureArray;
        default: return kKindUndefined;
    }
}

void TextOfValue(const VValue& value, VText& out) {
    if (const auto* s = dynamic_cast<const VString*>(&value))
        out.CopyFrom(*s);
    else
        value.GetText(out, nullptr, -1);
}

// The element block of lv resized (or made) for size bytes; 0, with lv's
// block as it was, when that is not to be had.
Handle SizedBlock(LangValue& lv, int64_t size) {
    // Sizes are reckoned in 64 bits by the callers and checked here, before the cast to 32 bits
    // could wrap a huge count into a small size.
    if (size < 0 || size > mac::kMaxBlockSize) return 0;
    Handle block = lv.HandleAt(kOffArrayBlock);
    if (block) {
        mac::SetHandleSize(block, int32_t(size));
        return mac::MemError() == mac::noErr ? block : 0;
    }
    block = mac::NewHandle(int32_t(size));
    if (block) lv.SetHandleAt(kOffArrayBlock, block);
    return block;
}

// Called only once SizedBlock has given a block for the new count, so that the count does not
// promise elements the block lacks. The current element is cut to 16 bits.
void SetArrayHead(LangValue& lv, const VArrayValue& array) {
    lv.SetI32(kOffArrayCount, array.GetCount());
    lv.SetI16(kOffArrayCurrent, int16_t(array.GetCurrentElement()));
}

// Fills a block of T with elements 0..count. When the array's kind is sameKind its storage is
// already made of T and is copied in one go; other kinds are converted one element at a time.
// Three longs need (3 + 1) * 4 = 16 bytes, with element 1 at byte 4.
template <typename T>
void CopyNumericArray(const VArrayValue& array, LangValue& lv, int32_t sameKind) {
    const int32_t count = array.GetCount();
    const Handle block = SizedBlock(lv, (int64_t(count) + 1) * int64_t(sizeof(T)));
    if (!block) return;
    SetArrayHead(lv, array);
    uint8_t* data = mac::HandleData(block);
    if (array.GetValueKind() == sameKind) {
        // The locked storage begins with element 1, so element 0 has no source in this path and is
        // zeroed.
        std::memset(data, 0, sizeof(T));
        if (count > 0) {
            const void* elements = array.LockElements();
            if (elements) std::memcpy(data + sizeof(T), elements, size_t(count) * sizeof(T));
            array.UnlockElements();
        }
        return;
    }
    for (int32_t i = 0; i <= count; ++i) {
        T v;
        // The size of T picks the getter: 8 bytes for reals, 2 for words, otherwise longs. An
        // array of hours written to a longint array comes this way.
        if constexpr (sizeof(T) == 8)
            v = array.GetReal(i);
        else if constexpr (sizeof(T) == 2)
            v = array.GetWord(i);
        else
            v = array.GetLong(i);
        std::memcpy(data + sizeof(T) * size_t(i), &v, sizeof(T));
    }
}

void CopyTextArray(const VArrayValue& array, LangValue& lv) {
    const int32_t count = array.GetCount();
    Handle block = lv.HandleAt(kOffArrayBlock);
    if (block) {
        // The old texts go first: the elements are all written anew.
        const int32_t old = HeldCount(lv, 0, kTextElementSize);
        // Starts at 0 because CopyTextArray also stores a text in element 0, and its handle has to
        // be disposed too.
        for (int32_t i = 0; i <= old; ++i) {
            TextRef ref = LoadTextRef(mac::HandleData(block) + kTextElementSize * size_t(i));
            ClearTextRef(ref);
            StoreTextRef(mac::HandleData(block) + kTextElementSize * size_t(i), ref);
        }
        // The old texts are gone, so the count drops before the block is resized. If no block can
        // be had, lv reads as an array without elements.
        lv.SetI32(kOffArrayCount, 0);
    }
    block = SizedBlock(lv, (int64_t(count) + 1) * kTextElementSize);
    if (!block) return;
    // Every element is an empty reference before the first text is stored, so bytes left over or
    // newly gained are not mistaken for handles.
    std::memset(mac::HandleData(block), 0, (size_t(count) + 1) * kTextElementSize);
    SetArrayHead(lv, array);
    VText text;
    for (int32_t i = 0; i <= count; ++i) {
        text.SetEmpty(false);
        array.GetText(text, nullptr, i);
        // A fresh reference for each element makes StoreTextInHandle start without an old handle;
        // the block then holds the only reference to the new one.
        TextRef ref;
        StoreTextInHandle(text, ref);
        StoreTextRef(mac::HandleData(block) + kTextElementSize * size_t(i), ref);
    }
}

void CopyStringArray(const VArrayValue& array, LangValue& lv) {
    const int32_t count = array.GetCount();
    const Handle existing = lv.HandleAt(kOffArrayBlock);
    // Without a block the elements get 256 bytes, a length byte and 255 characters. An existing
    // block keeps its own element size, and one with no usable size is left untouched.
    int32_t elementSize = 256;
    if (existing) {
        if (mac::GetHandleSize(existing) < kStringArrayHeader) return;
        elementSize = int16_t(mac::LoadLE16(mac::HandleData(existing)));
        if (elementSize <= 0) return;
    }
    const Handle block = SizedBlock(lv, (int64_t(count) + 1) * elementSize + kStringArrayHeader);
    if (!block) return;
    mac::StoreLE16(mac::HandleData(block), uint16_t(elementSize));
    SetArrayHead(lv, array);
    // The most characters an element takes: 79 for 80-byte elements, and never above 255, the
    // largest value of a length byte. Longer texts are cut to it.
    const int32_t room = elementSize - 1 > 255 ? 255 : elementSize - 1;
    VText text;
    for (int32_t i = 0; i <= count; ++i) {
        text.SetEmpty(false);
        array.GetText(text, nullptr, i);
        uint8_t* p = mac::HandleData(block) + kStringArrayHeader + size_t(elementSize) * size_t(i);
        // The whole element is cleared first, as only the length byte and the characters in use
        // are copied in below.
        std::memset(p, 0, size_t(elementSize));
        uint8_t pascal[256];
        text.ToPString(pascal, room, kCharSetMac);
        std::memcpy(p, pascal, size_t(pascal[0]) + 1);
    }
}

void CopyBooleanArray(const VArrayValue& array, LangValue& lv) {
    const int32_t count = array.GetCount();
    const int64_t size = BooleanBlockSize(count);
    const Handle block = SizedBlock(lv, size);
    if (!block) return;
    SetArrayHead(lv, array);
    uint8_t* bits = mac::HandleData(block);
    // All bits start false, so the loop only has to set the true ones. Element 0 stays false.
    std::memset(bits, 0, size_t(size));
    for (int32_t i = 1; i <= count; ++i) {
        if (array.GetBoolean(i)) mac::SetBitLsbFirst(bits, uint32_t(i));
    }
}

// Lets lv's type decide and converts the value to it, through text for the string types and
// through the matching getter for the rest. The type itself is not changed here.
void WriteLangValue(const VValue& value, LangValue& lv) {
    switch (lv.Kind()) {
        case kKindAlpha: {
            VText text;
            TextOfValue(value, text);
            text.ToPString(lv.bytes + kOffPayload, kMaxStringCapacity, kCharSetMac);
            break;
        }
        case kKindString: {
            VText text;
            TextOfValue(value, text);
            const int32_t capacity = lv.U16(kOffStringCapacity);
            // The length is bound by the string's own declared capacity and by kMaxStringCapacity,
            // whichever is smaller, since the text is written into lv's fixed bytes.
            text.ToPString(lv.bytes + kOffStringText, capacity < kMaxStringCapacity ? capacity : kMaxStringCapacity,
                           kCharSetMac);
            break;
        }
        case kKindReal: lv.SetReal(kOffPayload, value.GetReal(-1)); break;
        case kKindDate: {
            const VDateRecord d = value.GetDate(-1);
            lv.SetI16(kOffDateDay, d.day);
            lv.SetI16(kOffDateMonth, d.month);
            lv.SetI16(kOffDateYear, d.year);
            break;
        }
        case kKindBoolean: lv.SetU32(kOffPayload, value.GetBoolean(-1) ? 1 : 0); break;
        case kKindInteger:
        case kKindLongint: lv.SetI32(kOffPayload, value.GetLong(-1)); break;
        case kKindTime: lv.SetI32(kOffPayload, value.GetHour(-1)); break;
        case kKindText: {
            VText text;
            TextOfValue(value, text);
            // Starts from lv's present text, so that StoreTextInHandle knows the handle already
            // there. Length and handle may both change and are written back together.
            TextRef ref{lv.U16(kOffTextLength), lv.HandleAt(kOffTextHandle)};
            StoreTextInHandle(text, ref);
            lv.SetU16(kOffTextLength, ref.length);
            lv.SetHandleAt(kOffTextHandle, ref.handle);
            break;
        }
        default: {
            const auto* array = dynamic_cast<const VArrayValue*>(&value);
            // A value that is no array changes nothing in an lv of these types.
            if (!array) break;
            switch (lv.Kind()) {
                case kKindRealArray: CopyNumericArray<double>(*array, lv, kValueKindArrayReal); break;
                case kKindIntegerArray: CopyNumericArray<int16_t>(*array, lv, kValueKindArrayWord); break;
                case kKindLongintArray: CopyNumericArray<int32_t>(*array, lv, kValueKindArrayLong); break;
                case kKindTextArray: CopyTextArray(*array, lv); break;
                case kKindStringArray: CopyStringArray(*array, lv); break;
                case kKindBooleanArray: CopyBooleanArray(*array, lv); break;
                default: break;
            }
            break;
        }
    }
}

}  // namespace

VValue* NewValueFromLangValue(LangValue& lv, bool release, bool convertPictures) {
    VValue* result = nullptr;
    switch (lv.Kind()) {
        case kKindAlpha: return NewStringFrom(lv.bytes + kOffPayload, kMaxStringCapacity);
        case kKindString: return NewStringFrom(lv.bytes + kOffStringText, kMaxStringCapacity);
        case kKindReal:
        case kLangTypeRealAlias: return new VReal(lv.Real(kOffPayload));
        case kKindText: return NewTextFrom(lv, release);
        case kKindDate: return new VDate(VDateRecord{lv.I16(kOffDateDay), lv.I16(kOffDateMonth), lv.I16(kOffDateYear)});
        // An undefined lv gives an empty value, not null, so callers can tell it from a failure.
        case kKindUndefined: return new VEmpty;
        case kKindBoolean: return new VBoolean(lv.U8(kOffPayload) != 0);
        case kKindInteger: return new VWord(lv.I16(kOffPayload));
        case kKindLongint: return new VLong(lv.I32(kOffPayload));
        case kKindTime: return new VHour(lv.I32(kOffPayload));
        case kKindPicture: return NewPictureFrom(lv, release, convertPictures);
        case kKindBlob: return NewBlobFrom(lv, release);
        default: result = NewArrayFromLangValue(lv, release); break;
    }
    // Only the default case gets this far, as the others return directly. The cast gives null for
    // a null result, so a failed array passes through.
    if (auto* array = dynamic_cast<VArrayValue*>(result)) array->SetCurrentElement(lv.I16(kOffArrayCurrent));
    return result;
}

void CopyValueToLangValue(const VValue& value, LangValue& lv) {
    if (lv.Kind() == kKindUndefined) {
        if (EngineRunsCompiled()) return;
        const uint8_t type = TypeForKind(value.GetValueKind());
        lv.SetKind(type);
        // What the new type holds starts empty, never the undefined form's bytes.
        if (type != kKindUndefined) std::memset(lv.bytes + kOffPayload, 0, kValueHeadSize - kOffPayload);
    }
    // For a type just taken on, the cleared payload matters here: the text and array writers look
    // at the handle already in lv to reuse or resize it, and leftover bytes would pass for one.
    WriteLangValue(value, lv);
}

Handle PictureToEngineHandle(VValue& picture, bool duplicate, bool) {
    if (picture.GetValueKind() != kValueKindPicture || !PictureValueData(picture)) return 0;
    if (PictureValueFormat(picture) != kPictureFormatPict) return 0;
    // Without duplicate the picture gives up its data and the caller owns the handle; the picture
    // value is left without it.
    if (!duplicate) return DetachPictureValueData(picture);
    Handle h = PictureValueData(picture);
    // HandToHand replaces h with a handle to the copy, so the picture keeps its own data and the
    // caller must dispose the result.
    return mac::HandToHand(&h) == mac::noErr ? h : 0;
}

Handle EmfToPict(Handle) { return 0; }
