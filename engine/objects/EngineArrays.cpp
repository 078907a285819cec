// The engine's arrays behind the toolbox's language-array factory.
#include "engine/objects/EngineArrays.h"

#include <memory>
#include <new>

#include "toolbox/strings/VUniString.h"

// Connects the toolbox's array factory to the engine's arrays and carries out their 1-based
// reordering. A permutation is turned into a zero-based copy, checked there, and applied only when
// it is whole, so a refused order leaves the array as it was. The factory table makes owning
// adapters, which the toolbox then uses through its own interfaces.
bool PermuteArray(VArrayValue& array, std::span<const int32_t> order) {
    const int32_t count = array.GetCount();
    if (int64_t(order.size()) != count) return false;
    std::unique_ptr<int32_t[]> zeroBased(new (std::nothrow) int32_t[size_t(count) + 1]);
    if (!zeroBased) return false;
    // With three elements, 3 1 2 becomes 2 0 1.
    for (int32_t i = 0; i < count; ++i) zeroBased[size_t(i)] = order[size_t(i)] - 1;
    if (!VArrayValue::IsPermutation(zeroBased.get(), count)) return false;
    array.ApplyPermutation(zeroBased.get());
    return true;
}

void EngineTextArray::AppendValue(const VValue& value, bool sync) {
    VText* text = new VText();
    if (text) value.GetText(*text, nullptr, -1);
    fArray->AppendText(text, sync);
}

namespace {

template <typename Adapter, typename Interface>
Interface* NewAdapter() {
    Adapter* adapter = new (std::nothrow) Adapter();
    // An adapter without an array is deleted, so the factory answers null and not an object whose
    // methods would dereference a null fArray.
    if (adapter && !adapter->GetArray()) {
        delete adapter;
        adapter = nullptr;
    }
    return adapter;
}

// Filled by position: the order must match the members of LangArrayFactory.
const LangArrayFactory kEngineArrayFactory = {
    NewAdapter<EngineLongArray, LangLongArray>,
    NewAdapter<EngineWordArray, LangWordArray>,
    NewAdapter<EngineBoolArray, LangBoolArray>,
    NewAdapter<EngineTextArray, LangTextArray>,
};

}  // namespace

const LangArrayFactory* InstallEngineArrays() { return InstallLangArrayFactory(&kEngineArrayFactory); }
