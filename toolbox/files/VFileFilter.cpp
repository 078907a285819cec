// File filters and the open / save dialog filters, with the readers of the
// 'FGET' and 'FPUT' resource images. Every record is checked against the
// bytes the resource holds before it is read. The constructors that take the
// images from a resource file are with the resource files
// (toolbox/resources/FileDialogFilterResources.cpp).
#include "toolbox/files/VFileFilter.h"

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/files/VFileKinds.h"

namespace {

// A main type whose further types are ignored.
constexpr uint32_t kTypeGrip = mac::FourCharCode("grip");

// Layout of both resources (host order once the resource layer converted it).
constexpr int32_t kHeaderSize = 42;
// The header fills the first 42 bytes: flags at 0, two words at 2 and 4, a 32-byte title at 6, the
// default filter at 38 and the entry count at 40. Entries follow at 42 without gaps.
constexpr int32_t kOffsetHeader1 = 2;
constexpr int32_t kOffsetHeader2 = 4;
constexpr int32_t kOffsetTitle = 6;
constexpr int32_t kOffsetDefault = 38;
constexpr int32_t kOffsetCount = 40;
constexpr int32_t kNameSize = 32;
// 32 name bytes, a 4-byte type and a 2-byte count make 38; each further type then adds 4 bytes.
constexpr int32_t kGetEntryFixed = 38;  // name, main type, further-type count
constexpr int32_t kPutEntrySize = 44;   // name, main type, type, creator

// The result is signed, so a stored 0xFFFF reads as -1. The callers depend on this: a negative
// entry count runs no loop, and a negative default is caught by CheckDefaultFilter.
int16_t ReadWord(const uint8_t* p) { return int16_t(mac::LoadLE16(p)); }

// The 32-byte Pascal name field: at most 31 characters whatever its length byte says.
void ReadName(const uint8_t* field, int32_t charset, VString& out) {
    // The field is copied so that its length byte can be corrected without writing to the resource
    // data. A length byte of 200, for instance, becomes 31, which keeps the conversion inside the
    // 32 bytes.
    uint8_t pascal[kNameSize];
    std::memcpy(pascal, field, kNameSize);
    if (pascal[0] > kNameSize - 1) pascal[0] = kNameSize - 1;
    out.FromPStringInCharSet(pascal, charset);
}

// Reads the flags, header values and title; the entry count goes to count.
// False, with nothing changed, when the image is shorter than its header.
bool ReadHeader(VFileDialogFilter& filter, const uint8_t* data, int32_t size, const uint8_t (&optionOfBit)[8],
                int32_t charset, int16_t* count) {
    // This single check covers every header read below, since the last word ends at byte 42.
    if (!data || size < kHeaderSize) return false;
    for (int32_t bit = 0; bit < 8; ++bit) {
        // A 0 in the table marks a bit without an option; it is skipped and no option changes. A
        // mapped bit is written whether set or clear, so the image overrides earlier settings.
        if (optionOfBit[bit]) filter.SetOption(optionOfBit[bit], (data[0] >> bit) & 1);
    }
    filter.SetHeaderValues(ReadWord(data + kOffsetHeader1), ReadWord(data + kOffsetHeader2));
    VStr<31> title;
    ReadName(data + kOffsetTitle, charset, title);
    filter.SetTitle(title);
    // The default is stored unchecked because no filter has been read yet. The readers must call
    // CheckDefaultFilter once the entries are in.
    filter.SetDefaultFilter(ReadWord(data + kOffsetDefault));
    *count = ReadWord(data + kOffsetCount);
    return true;
}

// Must run after the filters are added, as it compares with their count. With 3 filters a default
// of 5 or -1 becomes 1, while 0 passes and stands for no default.
void CheckDefaultFilter(VFileDialogFilter& filter) {
    int16_t d = filter.GetDefaultFilter();
    if (d < 0 || d > filter.GetFilterCount()) filter.SetDefaultFilter(1);
}

// The table's type for a second type, registering a synthetic one (noted in
// registered) when the table has none.
uint32_t TypeForSecondType(VFileKindTable* kinds, uint32_t code, LangLongArray* registered) {
    // Type 0 is the answer when there is no table; a filter built with it starts with empty lists.
    if (!kinds) return 0;
    uint32_t type = kinds->GetTypeOfSecondType(code, nullptr, false);
    if (type == 0) {
        type = kinds->RegisterSecondType(code);
        // Only types registered here are noted. Those the table already had stay out of the list,
        // so UnregisterAll does not remove them.
        if (registered) registered->AppendLong(int32_t(type), true);
    }
    return type;
}

uint32_t TypeForExtension(VFileKindTable* kinds, uint32_t code, LangLongArray* registered) {
    if (!kinds) return 0;
    // Normalizing comes before both the look-up and the registration, so that the two work on the
    // same form of the code.
    VFileKindTable::NormalizeExtension(code);
    uint32_t type = kinds->GetTypeOfExtension(code);
    if (type == 0) {
        type = kinds->RegisterExtension(code);
        if (registered) registered->AppendLong(int32_t(type), true);
    }
    return type;
}

// Undoes what the two TypeFor functions noted. The list forms of the dialog filters call it from
// their destructors.
void UnregisterAll(LangLongArray* registered) {
    VFileKindTable* kinds = GetFileKindTable();
    if (!registered || !kinds) return;
    for (int32_t i = 1; i <= registered->GetCount(); ++i) kinds->UnregisterFileKind(uint32_t(registered->GetLong(i)));
}

// Builds the filters of the list forms; put dialogs give creator to each.
void BuildFromLists(VFileDialogFilter& filter, const LangLongArray& types, const LangTextArray& names, int32_t mode,
                    bool openDialog, int32_t creator, LangLongArray* registered) {
    VFileKindTable* kinds = GetFileKindTable();
    // The names decide how many filters are built; types are paired with them by the same 1-based
    // index.
    for (int32_t i = 1; i <= names.GetCount(); ++i) {
        const VString* name = names.GetElementPointer(i);
        VText label;
        if (name) label.CopyFrom(*name);
        uint32_t value = uint32_t(types.GetLong(i));
        // In an open dialog the wildcard keeps its value and is not looked up as a second type or
        // extension. A save dialog gets no such exception.
        if (!(openDialog && value == kWildcardFileType)) {
            if (mode == kFilterListSecondTypes) {
                value = TypeForSecondType(kinds, value, registered);
            } else if (mode == kFilterListExtensions) {
                value = TypeForExtension(kinds, value, registered);
            }
        }
        VFileFilter* f = new VFileFilter(label, value, openDialog ? 0 : creator);
        if (!f) break;
        if (value == kWildcardFileType) f->SetMainType(kWildcardFileType);
        filter.AddFilter(f);
    }
}

}  // namespace

// --- file filters

VFileFilter::VFileFilter() { Init(0, 0); }

VFileFilter::VFileFilter(const uint8_t* name, uint32_t type, int32_t creator) {
    fName.FromPString(name);
    Init(type, creator);
}

VFileFilter::VFileFilter(const VString& name, uint32_t type, int32_t creator) {
    fName.CopyFrom(name);
    Init(type, creator);
}

VFileFilter::VFileFilter(const char* name, uint32_t type, int32_t creator) {
    fName.FromCString(name, kCharSetAnsi);
    Init(type, creator);
}

VFileFilter::~VFileFilter() = default;

// Both lists exist even for type 0, so types can be added later. For another type the main type is
// set even if the table does not know it and AddType leaves it unlisted.
void VFileFilter::Init(uint32_t type, int32_t creator) {
    fTypes = NewLangLongArray();
    fCreators = NewLangLongArray();
    if (type != 0) {
        AddType(type, creator);
        fMainType = type;
    }
}

// The two lists run in parallel: a type and its creator are appended together or not at all, so
// one index serves both. An unregistered type is not listed, but it can still become the main type
// when none is set.
void VFileFilter::AddType(uint32_t type, int32_t creator) {
    VFileKindTable* kinds = GetFileKindTable();
    if (kinds && kinds->IsFileTypeRegistered(type) && fTypes && fCreators) {
        fTypes->AppendLong(int32_t(type), true);
        fCreators->AppendLong(creator, true);
    }
    if (fMainType == 0) fMainType = type;
}

int32_t VFileFilter::GetTypeCount() const { return fTypes ? fTypes->GetCount() : 0; }

uint32_t VFileFilter::GetType(int16_t index) const { return fTypes ? uint32_t(fTypes->GetLong(index)) : 0; }

int32_t VFileFilter::GetCreator(int16_t index) const { return fCreators ? fCreators->GetLong(index) : 0; }

bool VFileFilter::ListsType(uint32_t type) const { return fTypes && fTypes->FindValue(int32_t(type), 1, true, 0) > 0; }

// A filter with no listed types accepts everything, as does one listing the wildcard. Since
// AddType drops unregistered types, the list can be empty although a main type is set.
bool VFileFilter::Accepts(uint32_t type) const {
    return GetTypeCount() == 0 || ListsType(kWildcardFileType) || ListsType(type);
}

// --- dialog filters

VFileDialogFilter::VFileDialogFilter() : fKinds(NewLangLongArray()) {}

VFileDialogFilter::~VFileDialogFilter() {
    delete fExtraCaption1;
    delete fExtraCaption2;
    fFilters.RemoveAll(false);
}

// Takes ownership at once. An unchanged count shows that the list could not keep the filter, which
// is then deleted, so the caller must not use its pointer afterwards.
void VFileDialogFilter::AddFilter(VFileFilter* filter) {
    if (!filter) return;
    int32_t before = fFilters.GetCount();
    fFilters.AddTail(filter);
    if (fFilters.GetCount() == before) delete filter;
}

// Indexes are 1-based. Index 0 gives null, which is how GetCurrentFilter reports that there is
// neither a choice nor a default.
VFileFilter* VFileDialogFilter::GetFilter(int16_t index) const {
    if (index < 1 || index > fFilters.GetCount()) return nullptr;
    return static_cast<VFileFilter*>(fFilters.GetAt(index));
}

void VFileDialogFilter::SetExtraButtonCaptions(const VString& first, const VString& second) {
    delete fExtraCaption1;
    delete fExtraCaption2;
    // The captions are owned copies. An empty text is kept as null, so GetExtraButtonCaption
    // returns false for it and leaves its output alone.
    fExtraCaption1 = first.IsEmpty() ? nullptr : new VStr<80>(first);
    fExtraCaption2 = second.IsEmpty() ? nullptr : new VStr<80>(second);
}

bool VFileDialogFilter::GetExtraButtonCaption(int16_t which, VString& out) const {
    const VStr<80>* caption = which == 1 ? fExtraCaption1 : which == 2 ? fExtraCaption2 : nullptr;
    if (!caption) return false;
    out.CopyFrom(*caption);
    return true;
}

void VFileDialogFilter::AddKind(int32_t kind) {
    if (fKinds) fKinds->AppendLong(kind, true);
}

// Option 4 admits every kind without consulting the list, and therefore also makes HasKinds true
// when no kind was added.
bool VFileDialogFilter::AcceptsKind(int32_t kind) const {
    return GetOption(4) || (fKinds && fKinds->FindValue(kind, 1, true, 0) > 0);
}

bool VFileDialogFilter::HasKinds() const { return GetOption(4) || (fKinds && fKinds->GetCount() > 0); }

VFileFilter* VFileDialogFilter::GetCurrentFilter() const {
    return GetFilter(fChosenFilter != 0 ? fChosenFilter : fDefaultFilter);
}

uint32_t VFileDialogFilter::GetCurrentType() const {
    VFileFilter* f = GetCurrentFilter();
    return f ? f->GetMainType() : 0;
}

// The creator belongs to the first listed type, whereas GetCurrentType answers the main type. In a
// filter whose main type was set separately, the two can come from different types.
int32_t VFileDialogFilter::GetCurrentCreator() const {
    VFileFilter* f = GetCurrentFilter();
    return f ? f->GetCreator(1) : 0;
}

LangLongArray* VFileDialogFilter::GetFilterTypes(int16_t index) const {
    VFileFilter* f = GetFilter(index);
    return f && f->GetTypeCount() > 0 ? f->GetTypes() : nullptr;
}

LangLongArray* VFileDialogFilter::GetFilterCreators(int16_t index) const {
    VFileFilter* f = GetFilter(index);
    return f && f->GetCreators() && f->GetCreators()->GetCount() > 0 ? f->GetCreators() : nullptr;
}

// A current filter that lists the type is kept, even if another fits better. Otherwise the choice
// is reset, and without a match the default filter applies. Take filters 1 {A,B}, 2 {B}, 3 {B,C}
// and 4 {D}, with 4 current: type B selects 2. Without filter 2, {B,C} would win over {A,B},
// because B leads it.
void VFileDialogFilter::SelectFilterForType(uint32_t type) {
    VFileFilter* current = GetCurrentFilter();
    if (current && current->ListsType(type)) return;
    fChosenFilter = 0;
    const int32_t n = fFilters.GetCount();
    // The filter of that type alone, then a typed one led by it, then any listing it.
    for (int32_t pass = 0; pass < 3; ++pass) {
        for (int32_t i = 1; i <= n; ++i) {
            VFileFilter* f = GetFilter(int16_t(i));
            bool match = false;
            if (pass == 0) {
                match = f->GetTypeCount() == 1 && f->GetType(1) == type;
            } else if (pass == 1) {
                match = f->GetCreators() && f->GetCreators()->GetCount() > 0 && f->GetType(1) == type;
            } else {
                match = f->ListsType(type);
            }
            if (match) {
                fChosenFilter = int16_t(i);
                return;
            }
        }
    }
}

bool VFileDialogFilter::GetOption(int16_t which) const { return which >= 1 && which <= 10 && fOptions[which - 1]; }

void VFileDialogFilter::SetOption(int16_t which, bool on) {
    if (which >= 1 && which <= 10) fOptions[which - 1] = on ? 1 : 0;
}

// --- the resource images

void ReadGetFileResource(VFileDialogFilter& filter, const uint8_t* data, int32_t size, int32_t charset,
                         LangLongArray* registered) {
    // Indexed by bit, lowest first. A flags byte of 0x06 sets options 4 and 2 and clears 1, 3 and
    // 5 to 8.
    static constexpr uint8_t kOptionOfBit[8] = {1, 4, 2, 3, 5, 6, 7, 8};
    int16_t count = 0;
    if (!ReadHeader(filter, data, size, kOptionOfBit, charset, &count)) return;
    VFileKindTable* kinds = GetFileKindTable();
    int32_t offset = kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        // The fixed part must fit before the further-type count can be read; the whole entry is
        // checked once that count is known. With 2 further types an entry takes 38 + 8 = 46 bytes,
        // so the one after the first starts at 88.
        if (size - offset < kGetEntryFixed) break;
        const uint8_t* entry = data + offset;
        int16_t further = ReadWord(entry + kNameSize + 4);
        if (further < 0) further = 0;
        const int32_t entrySize = kGetEntryFixed + 4 * int32_t(further);
        if (size - offset < entrySize) break;  // a truncated entry ends the list
        offset += entrySize;

        VStr<31> name;
        ReadName(entry, charset, name);
        uint32_t mainType = mac::LoadLE32(entry + kNameSize);
        VFileFilter* f = new VFileFilter(name, 0, 0);
        if (!f) break;
        f->AddType(mainType, 0);
        f->SetMainType(mainType);
        // The offset has already moved past the whole entry, so ignoring the further types does
        // not disturb the next one.
        if (mainType != kTypeGrip) {
            for (int32_t k = 0; k < further; ++k) {
                uint32_t type = mac::LoadLE32(entry + kGetEntryFixed + 4 * k);
                // A registered code is used as it stands. Any other is taken as a second type and
                // replaced by the table's type for it, because AddType would not list an
                // unregistered code.
                if (!kinds || !kinds->IsFileTypeRegistered(type)) type = TypeForSecondType(kinds, type, registered);
                f->AddType(type, 0);
            }
        }
        filter.AddFilter(f);
    }
    CheckDefaultFilter(filter);
}

void ReadPutFileResource(VFileDialogFilter& filter, const uint8_t* data, int32_t size, int32_t charset) {
    // Only the three lowest bits carry options here: 1, 4 and 9.
    static constexpr uint8_t kOptionOfBit[8] = {1, 4, 9, 0, 0, 0, 0, 0};
    int16_t count = 0;
    if (!ReadHeader(filter, data, size, kOptionOfBit, charset, &count)) return;
    int32_t offset = kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        // Entries have a fixed size, so an incomplete last one is dropped. An image of 150 bytes
        // holds two, ending at 130, whatever its count claims.
        if (size - offset < kPutEntrySize) break;
        const uint8_t* entry = data + offset;
        offset += kPutEntrySize;
        VStr<31> name;
        ReadName(entry, charset, name);
        uint32_t mainType = mac::LoadLE32(entry + kNameSize);
        uint32_t type = mac::LoadLE32(entry + kNameSize + 4);
        int32_t creator = int32_t(mac::LoadLE32(entry + kNameSize + 8));
        VFileFilter* f = new VFileFilter(name, type, creator);
        if (!f) break;
        // A stored main type replaces the one the constructor took from type; 0 leaves that one in
        // place.
        if (mainType != 0) f->SetMainType(mainType);
        filter.AddFilter(f);
    }
    CheckDefaultFilter(filter);
}

VGetFileDialogFilter::VGetFileDialogFilter(const LangLongArray& types, const LangTextArray& names, int32_t mode)
    : fRegistered(NewLangLongArray()) {
    BuildFromLists(*this, types, names, mode, true, 0, fRegistered.get());
}

// Synthetic types live only as long as this object, so a type code taken from its filters may no
// longer be registered afterwards.
VGetFileDialogFilter::~VGetFileDialogFilter() { UnregisterAll(fRegistered.get()); }

VPutFileDialogFilter::VPutFileDialogFilter(const LangLongArray& types, const LangTextArray& names, int32_t mode,
                                           int32_t creator)
    : fRegistered(NewLangLongArray()) {
    // The creator goes to each filter built, unlike the open form, where it is 0.
    BuildFromLists(*this, types, names, mode, false, creator, fRegistered.get());
}

VPutFileDialogFilter::~VPutFileDialogFilter() { UnregisterAll(fRegistered.get()); }
