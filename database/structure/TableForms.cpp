// A table's forms as the structure keeps them (see TableForms.h).
#include "database/structure/TableForms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/NameComparison.h"

namespace structure {
namespace {

// Answers questions about a table's forms by reading the structure's resources afresh on each
// call. The table's definitions header names the list resource; its bytes are copied, the stored
// count is held to the descriptors really present, and then one descriptor is decoded. A missing
// resource comes through as an empty vector, which the queries turn into 0, none or false.
constexpr int32_t kFormLayoutHeader = 4;
constexpr uint8_t kStoredFormTag[4] = {'F', 'O', 'R', 'M'};

// The resource's bytes, copied; empty when the structure lacks it.
std::vector<uint8_t> StructureResource(uint32_t type, int16_t id) {
    std::vector<uint8_t> bytes;
    CPseudoResFile* file = StructureFile();
    if (file == nullptr) return bytes;
    const Handle h = file->Get1Resource(type, id, true);
    if (h == 0) return bytes;
    const int32_t size = mac::GetHandleSize(h);
    if (const uint8_t* data = mac::HandleData(h); data != nullptr && size > 0) bytes.assign(data, data + size);
    // The copy above must come first, since a purgeable block may be emptied by the memory
    // manager.
    file->MakePurgeable(h);
    return bytes;
}

std::vector<uint8_t> FormList(int16_t table) {
    if (table < 1 || table > TableCount()) return {};
    TableDefinition header{};
    if (!ReadDefinitionsHeader(TableDefinitions(table), &header)) return {};
    return StructureResource(kTableInfoType, header.tableInfoId);
}

int16_t CountIn(const std::vector<uint8_t>& list) {
    if (list.size() < size_t(kFormListHeaderSize)) return 0;
    int16_t count = 0;
    std::memcpy(&count, list.data(), 2);
    // A count of 5 in a list of 646 bytes gives (646 - 6) / 270 = 2 forms; a negative count gives
    // 0.
    const size_t whole = (list.size() - kFormListHeaderSize) / kFormDescriptorSize;
    return int16_t(std::clamp<int32_t>(count, 0, int32_t(std::min<size_t>(whole, INT16_MAX))));
}

}  // namespace

int16_t TableFormCount(int16_t table) { return CountIn(FormList(table)); }

std::optional<TableForm> TableFormAt(int16_t table, int16_t index) {
    const std::vector<uint8_t> list = FormList(table);
    if (index < 1 || index > CountIn(list)) return std::nullopt;
    // The second form's descriptor starts at 6 + 1 * 270 = 276.
    const uint8_t* entry = list.data() + kFormListHeaderSize + size_t(index - 1) * kFormDescriptorSize;
    TableForm form;
    // A length byte above 31 is cut, so the copy below cannot run past the name slot.
    form.name[0] = std::min<uint8_t>(entry[0], kFormNameSlot - 1);
    std::memcpy(form.name + 1, entry + 1, form.name[0]);
    std::memcpy(&form.formId, entry + kFormIdAt, 2);
    std::memcpy(&form.accessGroup, entry + kFormAccessGroupAt, 2);
    return form;
}

int16_t FindTableFormByName(int16_t table, const uint8_t* name) {
    if (name == nullptr || name[0] == 0) return 0;
    const int16_t count = TableFormCount(table);
    // Each step reads the whole list again; with duplicate names the lowest index wins.
    for (int16_t i = 1; i <= count; ++i)
        if (auto form = TableFormAt(table, i); form && lang::CompareNames(form->name, name) == lang::kOrderEqual)
            return i;
    return 0;
}

std::vector<uint8_t> FormLayoutBytes(int16_t formId) { return StructureResource(kFormLayoutType, formId); }

bool FormLayoutReadable(int16_t formId) {
    const std::vector<uint8_t> layout = StructureResource(kFormLayoutType, formId);
    if (layout.size() >= sizeof kStoredFormTag && std::memcmp(layout.data(), kStoredFormTag, sizeof kStoredFormTag) == 0)
        return true;
    // The length test comes first because the page count occupies bytes 2 and 3.
    if (layout.size() < size_t(kFormLayoutHeader) || layout[0] != kFormLayoutMark) return false;
    int16_t pages = 0;
    std::memcpy(&pages, layout.data() + 2, 2);
    return pages != 0;
}

}  // namespace structure
