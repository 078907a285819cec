// The text language array.
#include "engine/objects/VArrayString.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/objects/EngineArrays.h"
#include "engine/objects/VArrayScalar.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VUniString.h"

namespace {

// The marker of a missing element in the stream form.
constexpr int32_t kMissingElementMarker = 0x4E554C4C;  // 'NULL'

// The text relations read the comparison from the value's side.
bool MatchesComparisonOfText(int32_t c, int32_t comparison) { return MatchesComparison(-c, comparison); }

// These makers are handed to ElementOrNew, which calls one only when the element is missing; an
// existing string object keeps its own class.
VString* NewStr31() { return new VStr<31>(); }
VString* NewStr80() { return new VStr<80>(); }
VString* NewGrowable() { return new VText(); }

// Comparisons during a sort get slot addresses, not element numbers, so the id is read straight
// from the block. A missing element has id 0.
const VString* StringInSlot(const void* slot) {
    uint32_t id = 0;
    std::memcpy(&id, slot, 4);
    // The array keeps its strings as values (see VArrayValue::StoreObject).
    return static_cast<const VString*>(mac::PointerFromId<VValue>(id));
}

}  // namespace

// The element size must be set before SetCount, which computes the block from it. New slots are
// zero, so the elements start out missing.
VArrayString::VArrayString(int32_t count) {
    fElementSize = 4;
    SetCount(count, false);
}

// CopyStorage brings over ids that still name the source's strings. DuplicateElements has to
// follow at once, or both arrays would own and delete the same objects.
VArrayString::VArrayString(const VArrayString& source) : VArrayValue() {
    CopyStorage(source);
    DuplicateElements();
}

VArrayString& VArrayString::operator=(const VArrayString& source) {
    if (&source == this) return *this;
    // The own strings are deleted first, because CopyStorage drops the block that names them
    // without releasing them.
    SetCount(0, false);
    CopyStorage(source);
    DuplicateElements();
    return *this;
}

// Has to happen here: once the base destructor runs, a virtual call no longer reaches this class's
// DisposeElements.
VArrayString::~VArrayString() { DisposeElements(1, fCount); }

VValue* VArrayString::Clone() const {
    VArrayString* copy = new VArrayString(*this);
    // A copy that ran out of memory has ended empty, so a differing count means failure and the
    // caller gets null. A good copy belongs to the caller.
    if (copy && copy->GetCount() != GetCount()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void VArrayString::SetCount(int32_t count, bool exact) {
    if (count < 0) count = 0;
    // Runs before the base lowers fCount, since ReleaseObject rejects numbers past the count and
    // the strings would be lost.
    if (count < fCount) DisposeObjects(count + 1, fCount - count);
    VArrayValue::SetCount(count, exact);
}

template <typename Make>
VString* VArrayString::ElementOrNew(int32_t index, Make make, bool* created) {
    *created = false;
    // Also replaces -1 by the current element's number, so the steps below all work on one fixed
    // element.
    if (!CheckIndex(&index)) return nullptr;
    if (VString* element = Element(index)) return element;
    VString* fresh = make();
    if (!fresh) return nullptr;
    StoreObject(index, fresh);
    *created = true;
    // Read back instead of returning fresh: StoreObject deletes the string when it gets no id, and
    // then this gives null.
    return Element(index);
}

// ---- getters: through the element object

bool VArrayString::GetBoolean(int32_t index) const {
    const VString* e = Element(index);
    return e && e->GetBoolean(-1);
}
int16_t VArrayString::GetWord(int32_t index) const {
    const VString* e = Element(index);
    return e ? e->GetWord(-1) : 0;
}
int32_t VArrayString::GetLong(int32_t index) const {
    const VString* e = Element(index);
    return e ? e->GetLong(-1) : 0;
}
int32_t VArrayString::GetHour(int32_t index) const {
    const VString* e = Element(index);
    return e ? e->GetHour(-1) : 0;
}
double VArrayString::GetReal(int32_t index) const {
    const VString* e = Element(index);
    return e ? e->GetReal(-1) : 0.0;
}
VDateRecord VArrayString::GetDate(int32_t index) const {
    const VString* e = Element(index);
    return e ? e->GetDate(-1) : VDateRecord{};
}
void VArrayString::GetText(VString& out, const VValue* format, int32_t index) const {
    const VString* e = Element(index);
    if (!e) {
        VValue::GetText(out, nullptr, -1);
        return;
    }
    // The format is applied to the copy in out, so the stored element keeps its plain text.
    out.CopyFrom(*e);
    if (format && format->GetValueKind() == kValueKindString && !static_cast<const VString*>(format)->IsEmpty())
        out.FormatAsText(*static_cast<const VString*>(format));
}
void VArrayString::GetValue(VValue& target, int32_t index) const {
    if (const VString* e = Element(index))
        target.FromValueSameKind(*e, -1);
    else
        target.Clear();
}
void VArrayString::CopyToValue(VValue& target, int32_t index) const { GetValue(target, index); }

// ---- setters

#define Q7_STRING_SETTER(Method, Type, Make, Resorts)     \
    void VArrayString::Method(Type v, int32_t index) {    \
        bool created = false;                             \
        VString* e = ElementOrNew(index, Make, &created); \
        if (!e) return;                                   \
        e->Method(v, -1);                                 \
        if ((Resorts) && !created) ResortIfKept();        \
    }

// The string object makes the text from the value itself. Numbers and booleans get a VStr<31> when
// the element is missing, reals, hours and dates a VStr<80>; the last argument says whether a kept
// order is restored.
Q7_STRING_SETTER(FromBoolean, bool, NewStr31, true)
Q7_STRING_SETTER(FromWord, int16_t, NewStr31, true)
Q7_STRING_SETTER(FromLong, int32_t, NewStr31, true)
Q7_STRING_SETTER(FromReal, double, NewStr80, true)
Q7_STRING_SETTER(FromHour, int32_t, NewStr80, false)
Q7_STRING_SETTER(FromDate, const VDateRecord*, NewStr80, false)

#undef Q7_STRING_SETTER

void VArrayString::FromValue(const VValue& source, int32_t index) {
    bool created = false;
    if (VString* e = ElementOrNew(index, NewStr80, &created)) source.GetText(*e, nullptr, -1);
}

void VArrayString::FromValueSameKind(const VValue& source, int32_t index) {
    if (!CheckIndex(&index)) return;
    // Any other kind is first turned into text, then the method calls itself once with that string
    // and the number already resolved.
    if (source.GetValueKind() != kValueKindString) {
        VText text;
        source.GetText(text, nullptr, -1);
        FromValueSameKind(text, index);
        return;
    }
    const VString& s = static_cast<const VString&>(source);
    VString* e = Element(index);
    // The present object is reused when the text fits its capacity. A 40-character text for an
    // element with room for 31 replaces the object, so pointers from GetElementPointer do not
    // survive that.
    if (!e || e->GetCapacity() < s.GetLength()) {
        // Cloned before StoreObject deletes the old element; if cloning fails, the old text stays.
        VValue* copy = s.Clone();
        if (copy) StoreObject(index, copy);
    } else {
        e->CopyFrom(s);
    }
    ResortIfKept();
}

void VArrayString::FromValueOrNull(const VValue& source, int32_t index) {
    bool created = false;
    if (VString* e = ElementOrNew(index, NewGrowable, &created)) e->FromValueOrNull(source, -1);
}

int32_t VArrayString::CompareTo(const VValue& other, bool strict, int32_t index) const {
    const VString* e = Element(index);
    // A missing element comes before any value, in line with CompareElements.
    if (!e) return -1;
    VStr<255> text;
    other.GetText(text, nullptr, -1);
    return e->CompareStrings(text, strict);
}

int32_t VArrayString::CompareElements(const void* a, const void* b) const {
    const VString* x = StringInSlot(a);
    const VString* y = StringInSlot(b);
    // One missing string sorts before a present one, and two missing ones are equal. FindValue's
    // binary search relies on this order.
    if (!x || !y) return x ? 1 : (y ? -1 : 0);
    return x->CompareStrings(*y, false);
}

// ---- element objects

void VArrayString::AdoptElement(VString* s, int32_t index) { StoreObject(index, s); }

VString* VArrayString::TakeElement(int32_t index) { return static_cast<VString*>(ReleaseObject(index)); }

// ---- searching

int32_t VArrayString::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    VStr<255> text;
    value.GetText(text, nullptr, -1);
    return FindValue(&text, start, forward, comparison);
}

int32_t VArrayString::FindValue(const VString* value, int32_t start, bool forward, int32_t comparison) const {
    if (!value || fCount == 0 || start < 1 || start > fCount) return -1;
    // Halving works only for equality over the whole sorted array. With duplicates it returns the
    // one it meets first: among three equal texts that is element 2, where the linear search gives
    // 1.
    if (fKeepSorted && start == 1 && forward && comparison == 0) {
        int32_t lo = 0;
        int32_t hi = fCount - 1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const VString* e = Element(mid + 1);
            // The value stands on the left, so a negative answer means go left. A missing element
            // counts as smaller than the value and sends the search right.
            const int32_t c = e ? value->CompareStrings(*e, false) : 1;
            if (c == 0) return mid + 1;
            if (c < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return -1;
    }
    for (int32_t i = start; i >= 1 && i <= fCount; i += forward ? 1 : -1) {
        const VString* e = Element(i);
        if (!e) {
            // Seen from the value's side, any text is greater than a missing element, so the codes
            // for >= and > match here and the others pass on.
            if (comparison == -2 || comparison == -1) return i;
            continue;
        }
        if (MatchesComparisonOfText(e->CompareStrings(*value, false), comparison)) return i;
    }
    return -1;
}

// ---- stream form

int32_t VArrayString::SaveToStream(VStream& stream, int32_t tag) {
    if (tag == kTagVVAL) stream.PutLong(GetValueKind());
    stream.PutLong(fCount);
    for (int32_t i = 1; i <= fCount && stream.GetError() == 0; ++i) {
        VString* e = Element(i);
        if (!e) {
            stream.PutLong(kMissingElementMarker);
            continue;
        }
        // The class id tells the load which string class to create before it reads the text.
        stream.PutLong(e->GetStringClassId());
        e->SaveToStream(stream, 0);
    }
    return stream.GetError();
}

int32_t VArrayString::LoadFromStream(VStream& stream, int32_t) {
    const int32_t count = stream.GetLong();
    if (stream.GetError() != 0) return stream.GetError();
    // Each element takes at least its 4-byte marker in the stream, so a count that cannot be met
    // is refused before anything is allocated.
    if (count < 0 || int64_t(count) * 4 > mac::kMaxBlockSize || !stream.IsCountAvailable(count, 4)) {
        return FailStream(stream, count < 0 ? kStreamErrDamaged : kStreamErrEndOfData);
    }
    // The elements are read aside and taken in only when all of them came.
    std::unique_ptr<VString*[]> read(count > 0 ? new (std::nothrow) VString*[size_t(count)]() : nullptr);
    if (count > 0 && !read) {
        return FailStream(stream, kStreamErrMemory);
    }
    // The table starts with null pointers, so deleting up to any point is harmless for elements
    // that are missing or were not reached.
    auto dropRead = [&](int32_t upTo) {
        for (int32_t k = 0; k < upTo; ++k) delete read[size_t(k)];
    };
    for (int32_t i = 0; i < count; ++i) {
        const int32_t marker = stream.GetLong();
        // A marker outside the string class range, such as the missing marker, creates no object
        // and leaves the entry null.
        if (stream.GetError() == 0 && marker >= kStrClassUniInMem && marker <= kStrClassAnsiText) {
            read[size_t(i)] = VString::NewStringOfClass(marker);
            if (!read[size_t(i)]) {
                dropRead(i);
                return FailStream(stream, kStreamErrMemory);
            }
            const int32_t answer = read[size_t(i)]->LoadFromStream(stream, 0);
            // An empty or a skipped over-long text leaves the stream in step;
            // any other answer is bad input.
            if (answer != 0 && answer != kStringLoadEmpty && answer != kStringLoadTooLong) {
                dropRead(i + 1);
                return FailStream(stream, int16_t(answer));
            }
        }
        if (stream.GetError() != 0) {
            dropRead(i + 1);
            return stream.GetError();
        }
    }
    // Strings beyond the new count are deleted here; those within it are deleted one by one as
    // AdoptElement replaces them.
    SetCount(count, false);
    if (fCount != count) {
        dropRead(count);
        return mac::MemError();
    }
    // Ownership passes to the array here. The unique_ptr frees only the table, not the strings.
    for (int32_t i = 0; i < count; ++i) AdoptElement(read[size_t(i)], i + 1);
    return stream.GetError();
}

// ---- string lists

void VArrayString::AppendStringList(VResourceFile& file, int16_t id) {
    // The resource file works on this array through a local adapter that lives only for the call.
    EngineTextArray view(this);
    file.AppendStringList(id, view);
}

void VArrayString::SetFromStringList(VResourceFile& file, int16_t id) {
    SetCount(0, false);
    AppendStringList(file, id);
}

int16_t VArrayString::SaveAsStringList(VResourceFile& file, int16_t id, const VString* name) {
    EngineTextArray view(this);
    return file.AddStringList(view, id, name, kResTypeStringList);
}
