// The property-set registry and the synonym groups.
#include "server/PropertySets.h"

#include <algorithm>
#include <cstring>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "server/ResourceByteOrderByType.h"
#include "toolbox/strings/VUniString.h"

namespace shell {

namespace {

// A set's data is a 32-byte name field, the count in bytes 32 and 33, then 4-byte numbers from
// byte 34, so n numbers need 34 + 4 * n bytes.
constexpr size_t kSetNameField = 32, kSetCountAt = 32, kSetNumbersAt = 34;
constexpr int32_t kSetNameLimit = 40, kSecondSetNameLimit = 31, kSetStoredNameLimit = 31;
constexpr int16_t kPluginSetBase = 100, kPluginSetOffset = 60, kPluginGroupFirst = 35;

// The set-number lists of the first eight named groups; the ninth is built
// from the plug-in names.
const std::vector<std::vector<int16_t>>& FixedGroupNumbers() {
    // Each list must end in -1: MakeSetNameGroup gets only a bare pointer and stops at that value.
    static const std::vector<std::vector<int16_t>> lists = {
        {1, 2, 3, 9, -1},
        {5, 6, -1},
        {7, 8, -1},
        {12, 13, -1},
        {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, -1},
        {25, 26, 37, -1},
        {27, 28, 29, 30, -1},
        {32, 33, 34, -1},
    };
    return lists;
}

PropertySetRegistry& Registry() {
    static PropertySetRegistry registry;
    return registry;
}

// A resource of the open structure, brought to this machine's order by the
// shell's converter (the structure converts only its own types).
bool ReadStructureResource(uint32_t type, int16_t id, std::vector<uint8_t>* out) {
    // False here, with no structure open or no such resource in it, is what sends ReadDefault on
    // to the toolbox chain. The handle is a copy owned by this function, so it is disposed once
    // its bytes are in the vector, and the swap works on the vector.
    if (!CurrentPseudoResManager()) return false;
    Handle h = PseudoGetResourceCopy(type, id, nullptr);
    if (!h) return false;
    const uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    out->assign(data, data + std::max(size, 0));
    mac::DisposeHandle(h);
    SwapResourceData(1, type, int32_t(out->size()), out->data());
    return true;
}

bool ReadDefault(uint32_t type, int16_t id, std::vector<uint8_t>* out) {
    if (ReadStructureResource(type, id, out)) return true;
    Handle h = mac::GetResource(type, id);
    if (!h) return false;
    // A handle can exist without its data, as when resources are listed with loading off. The data
    // is brought in before it is read, and a pointer still null afterwards counts as a missing
    // resource.
    if (mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
    const uint8_t* data = mac::HandleData(h);
    if (!data) return false;
    out->assign(data, data + mac::GetHandleSize(h));
    return true;
}

std::vector<int16_t> DefaultIds(uint32_t type) {
    std::vector<int16_t> ids;
    if (CurrentPseudoResManager()) {
        int16_t count = 0;
        if (Handle h = PseudoGetIDsOfTypeAsHandle(type, &count)) {
            // The reported count is cut to the 2-byte ids the handle really holds: a count of 5
            // with 6 bytes gives 3 ids.
            const int32_t held = std::min<int32_t>(count, mac::GetHandleSize(h) / 2);
            ids.resize(size_t(std::max(held, 0)));
            if (!ids.empty()) std::memcpy(ids.data(), mac::HandleData(h), ids.size() * 2);
            mac::DisposeHandle(h);
            // Once the structure returns a list, even an empty one, the chain's ids are not added
            // to it.
            return ids;
        }
    }
    const bool loading = mac::ResourceLoading();
    // Only ids are wanted, so loading is off while the resources are walked. The earlier setting
    // is put back afterwards, because it is shared by all users of the resource calls.
    mac::SetResourceLoading(false);
    const int16_t count = mac::CountResourcesInAllFiles(type);
    for (int16_t i = 1; i <= count; ++i) {
        int16_t id = 0;
        mac::ResType found = 0;
        if (Handle h = mac::GetIndexedResourceFromAllFiles(type, i)) {
            mac::GetResourceInfo(h, &id, &found, nullptr);
            ids.push_back(id);
        }
    }
    mac::SetResourceLoading(loading);
    return ids;
}

PropertyResourceSource& Source() {
    static PropertyResourceSource source;
    return source;
}

bool ReadResource(uint32_t type, int16_t id, std::vector<uint8_t>* out) {
    return (Source().read ? Source().read : ReadDefault)(type, id, out);
}

// One 'XPRO' set: its name and the property numbers inside 1..32,767, the
// count cut to what the data holds.
struct PropertySetData {
    std::string name;
    std::vector<int32_t> numbers;
};

// False means only that the resource is missing. Short data still succeeds with whatever part of
// the name and numbers it holds.
bool ReadPropertySet(int16_t id, PropertySetData* set) {
    std::vector<uint8_t> data;
    if (!ReadResource(kPropertySetType, id, &data)) return false;
    set->name.clear();
    set->numbers.clear();
    if (!data.empty()) {
        // The length byte is bounded by the name field and by the data: 10 bytes of data with a
        // length byte of 20 give a name of 9 characters.
        const size_t length = std::min<size_t>({data[0], size_t(kSetStoredNameLimit), data.size() - 1});
        set->name.assign(reinterpret_cast<const char*>(data.data()) + 1, length);
    }
    if (data.size() < kSetNumbersAt) return true;
    int16_t count = 0;
    std::memcpy(&count, data.data() + kSetCountAt, 2);
    const size_t held = (data.size() - kSetNumbersAt) / 4;
    // A negative count becomes 0 and a large one stops at the data's end: 46 bytes hold (46 - 34)
    // / 4 = 3 numbers, so a count of 5 uses 3.
    const size_t used = std::min(size_t(std::max<int16_t>(count, 0)), held);
    for (size_t i = 0; i < used; ++i) {
        int32_t number = 0;
        std::memcpy(&number, data.data() + kSetNumbersAt + 4 * i, 4);
        if (number >= 1 && number <= kMaxPropertyNumber) set->numbers.push_back(number);
    }
    return true;
}

// Property numbers are used directly as 1-based positions. Numbers above size are left out, which
// matters for the second sets: with their 527 entries, number 600 is dropped.
std::unique_ptr<VArrayBoolean> MembershipArray(const PropertySetData& set, int32_t size) {
    auto members = std::make_unique<VArrayBoolean>(size);
    for (int32_t number : set.numbers)
        if (number <= size) members->FromBoolean(true, number);
    return members;
}

// The limit must stay below 256, for the length byte and the buffer. The new string is handed to
// the list and not deleted here.
void AppendName(VArrayString& list, const std::string& name, int32_t limit) {
    uint8_t pascal[256];
    const size_t length = std::min<size_t>(name.size(), size_t(limit));
    pascal[0] = uint8_t(length);
    std::memcpy(pascal + 1, name.data(), length);
    auto* text = new VStr<kSetNameLimit>();
    text->FromPString(pascal);
    list.AppendText(text, false);
}

}  // namespace

void SetPropertyResourceSource(const PropertyResourceSource& source) { Source() = source; }
const PropertyResourceSource& GetPropertyResourceSource() { return Source(); }

const PropertySetRegistry& PropertySets() { return Registry(); }

std::unique_ptr<VArrayString> MakeSetNameGroup(const int16_t* setNumbers) {
    if (!setNumbers || *setNumbers == kEndOfSetNumbers) return nullptr;
    auto group = std::make_unique<VArrayString>();
    const VArrayString* names = Registry().setNames.get();
    for (const int16_t* n = setNumbers; *n != kEndOfSetNumbers; ++n) {
        // Numbers from 100 up are moved down by 60, so 102 means position 42, while 35 stays 35.
        // The range check then skips positions outside the name list, so a group can be non-null
        // and still empty.
        const int32_t position = *n < kPluginSetBase ? *n : *n - kPluginSetOffset;
        if (!names || position < 1 || position > names->GetCount()) continue;
        auto* name = new VStr<kSetNameLimit>();
        names->GetText(*name, nullptr, position);
        group->AppendText(name, false);
    }
    return group;
}

void BuildPropertySets() {
    FreePropertySets();
    PropertySetRegistry& r = Registry();
    r.setNames = std::make_unique<VArrayString>();
    r.secondSetNames = std::make_unique<VArrayString>();

    // All sets are read before any array is made, because every array in this range takes the size
    // of the highest number found in any of them.
    std::array<PropertySetData, 101> sets;
    std::array<bool, 101> present{};
    int32_t highest = kMinPropertyCount;
    for (int16_t id = kFirstPropertySetId; id <= kLastPropertySetId; ++id) {
        const size_t i = size_t(id - kFirstPropertySetId);
        present[i] = ReadPropertySet(id, &sets[i]);
        for (int32_t number : sets[i].numbers) highest = std::max(highest, number);
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        if (!present[i]) continue;
        r.sets[i] = MembershipArray(sets[i], highest);
        // Id 2000 gets an array but no name. A missing set adds no name either, so later names
        // move up: without 2002, the name of 2003 is at position 2.
        if (i > 0) AppendName(*r.setNames, sets[i].name, kSetNameLimit);
    }
    for (size_t i = 0; i < r.secondSets.size(); ++i) {
        PropertySetData set;
        if (!ReadPropertySet(kSecondPropertySetIds[i], &set)) continue;
        r.secondSets[i] = MembershipArray(set, kMinPropertyCount);
        AppendName(*r.secondSetNames, set.name, kSecondSetNameLimit);
    }

    r.pluginNames = std::make_unique<VArrayString>();
    // With two plug-in names the list becomes 35, 100, 101, -1.
    r.pluginSetNumbers = {kPluginGroupFirst};
    if (Source().flaggedPluginNames) {
        int16_t number = kPluginSetBase;
        for (const std::string& name : Source().flaggedPluginNames()) {
            AppendName(*r.pluginNames, name, kSetNameLimit);
            AppendName(*r.setNames, name, kSetNameLimit);
            if (number < INT16_MAX) r.pluginSetNumbers.push_back(number++);
        }
    }
    r.pluginSetNumbers.push_back(kEndOfSetNumbers);

    // The groups copy their texts out of setNames, so they are built only after the last set and
    // plug-in name has been appended.
    const auto& fixed = FixedGroupNumbers();
    for (size_t g = 0; g < fixed.size(); ++g) r.namedGroups[g] = MakeSetNameGroup(fixed[g].data());
    r.namedGroups[8] = MakeSetNameGroup(r.pluginSetNumbers.data());
    r.emptyTexts = std::make_unique<VArrayString>();
    r.emptyWords = std::make_unique<VArrayWord>();
    r.emptyLongs = std::make_unique<VArrayLong>();
    r.noneList = std::make_unique<VArrayString>();
    AppendName(*r.noneList, "<None>", kSetNameLimit);
}

// The registry object itself stays, with null pointers and no plug-in numbers, so calling this
// twice is harmless. Raw pointers taken from it earlier no longer point to live objects.
void FreePropertySets() {
    PropertySetRegistry& r = Registry();
    for (auto& set : r.sets) set.reset();
    for (auto& set : r.secondSets) set.reset();
    r.pluginSetNumbers.clear();
    r.setNames.reset();
    r.secondSetNames.reset();
    r.pluginNames.reset();
    for (auto& group : r.namedGroups) group.reset();
    r.emptyTexts.reset();
    r.emptyWords.reset();
    r.emptyLongs.reset();
    r.noneList.reset();
}

void ResetPropertySets() {
    FreePropertySets();
    Source() = PropertyResourceSource{};
}

CSynonymProperties::CSynonymProperties() : fEntries(int16_t(sizeof(Entry)), 16, 0) {}

CSynonymProperties::~CSynonymProperties() = default;

void CSynonymProperties::Load() {
    if (fLoaded) return;
    // Set before reading, so a load that finds no groups is not tried again.
    fLoaded = true;
    const std::vector<int16_t> ids = Source().ids ? Source().ids(kSynonymGroupType) : DefaultIds(kSynonymGroupType);
    for (int16_t id : ids) {
        std::vector<uint8_t> data;
        if (!ReadResource(kSynonymGroupType, id, &data)) continue;
        // The resource id is itself the first entry of its group and shares the key space: id 5
        // with keys 12 and 40 is stored as 5, 12, 40, -1.
        const Entry head{id, kSynonymUndecided};
        fEntries.Add(&head);
        // Leftover bytes too few for a key are ignored: 10 bytes give two keys.
        for (size_t at = 0; at + 4 <= data.size(); at += 4) {
            Entry e{0, kSynonymUndecided};
            std::memcpy(&e.key, data.data() + at, 4);
            fEntries.Add(&e);
        }
        const Entry separator{kSynonymSeparator, kSynonymUndecided};
        fEntries.Add(&separator);
    }
}

void CSynonymProperties::LoadAllUndecided() {
    Load();
    // Separators are reset too, which changes nothing for ResolveGroups, since it recognises them
    // by key.
    for (int32_t i = 0; i < GetCount(); ++i) SetState(i, kSynonymUndecided);
}

CSynonymProperties::Entry CSynonymProperties::GetEntry(int32_t index) const {
    // An index out of range yields a separator, so callers need no check of their own when
    // reading.
    Entry e{kSynonymSeparator, kSynonymUndecided};
    if (index >= 0 && index < GetCount()) std::memcpy(&e, fEntries.GetItemPtr(index), sizeof e);
    return e;
}

// The entry is read, changed and written back whole so that its key is kept. The index must be one
// that exists; the callers here take it from FindKey or from a loop over the count.
void CSynonymProperties::SetState(int32_t index, int32_t state) {
    Entry e = GetEntry(index);
    e.state = state;
    fEntries.SetItem(index, &e);
}

int32_t CSynonymProperties::FindKey(int32_t key) const {
    // Searching from the end makes the last duplicate win: in 5, 12, -1, 12, -1 key 12 is found at
    // index 3.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (GetEntry(i).key == key) return i;
    return -1;
}

void CSynonymProperties::ChooseKey(int32_t key) {
    const int32_t index = FindKey(key);
    // An unknown key is ignored. With duplicates only the last entry is marked, so an earlier
    // group holding the same key does not count as chosen.
    if (index >= 0) SetState(index, kSynonymChosen);
}

int32_t CSynonymProperties::GetState(int32_t key) const {
    const int32_t index = FindKey(key);
    return index < 0 ? kSynonymUndecided : GetEntry(index).state;
}

// For 5, 12, 40, -1 with 12 chosen, 5 and 40 become unused. With nothing chosen, 5 becomes the
// default and 12 and 40 unused. Defaults and unused states are not cleared here, so a new round of
// choices starts with LoadAllUndecided.
void CSynonymProperties::ResolveGroups() {
    int32_t first = 0;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (GetEntry(i).key != kSynonymSeparator) continue;
        bool chosen = false;
        for (int32_t m = first; m < i; ++m) chosen = chosen || GetEntry(m).state == kSynonymChosen;
        // The default must be set before the next loop, which would otherwise turn the still
        // undecided first entry into an unused one.
        if (!chosen && first < i) SetState(first, kSynonymGroupDefault);
        for (int32_t m = first; m < i; ++m)
            if (GetEntry(m).state == kSynonymUndecided) SetState(m, kSynonymUnused);
        first = i + 1;
    }
}

}  // namespace shell
