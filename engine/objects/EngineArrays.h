// The toolbox's language-array interfaces over the engine's arrays, and the
// start-up call that installs them, so that every array the toolbox makes
// is an engine array. An adapter either owns its array or views one that
// the caller keeps (for the toolbox calls that fill a given list).
#pragma once

#include <cstdint>
#include <span>

#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "toolbox/values/LangArrays.h"

// Applies a 1-based permutation to an engine array; false when order is not
// a permutation of 1..count.
bool PermuteArray(VArrayValue& array, std::span<const int32_t> order);

// Sorting, reversing and the toolbox's own links and search codes keep the
// toolbox interface's meaning; storage, counts, the current element and
// appends (which keep the current element) are the engine array's.
template <typename Array, typename Interface>
class EngineArrayAdapter : public Interface {
public:
    EngineArrayAdapter() : fOwned(new Array()), fArray(fOwned) {}
    explicit EngineArrayAdapter(Array* viewed) : fArray(viewed) {}
    ~EngineArrayAdapter() override { delete fOwned; }
    EngineArrayAdapter(const EngineArrayAdapter&) = delete;
    EngineArrayAdapter& operator=(const EngineArrayAdapter&) = delete;

    // Null only when the owned array could not be made.
    Array* GetArray() const { return fArray; }

    int32_t GetCount() const override { return fArray->GetCount(); }
    void SetCount(int32_t count, int32_t flag = 0) override { fArray->SetCount(count, flag != 0); }
    void Clear() override { fArray->Clear(); }
    void DeleteElements(int32_t from, int32_t count) override { fArray->DeleteElements(from, count); }
    int32_t GetCurrentElement() const override { return fArray->GetCurrentElement(); }
    void SetCurrentElement(int32_t index) override { fArray->SetCurrentElement(index); }
    int32_t CompareElements(int32_t a, int32_t b) const override { return fArray->CompareElementsAt(a, b); }
    // order is 1-based; anything but a permutation of 1..count is ignored.
    void Permute(std::span<const int32_t> order) override { PermuteArray(*fArray, order); }

protected:
    Array* fOwned = nullptr;
    Array* fArray;
};

class EngineLongArray : public EngineArrayAdapter<VArrayLong, LangLongArray> {
public:
    using EngineArrayAdapter::EngineArrayAdapter;
    int32_t GetLong(int32_t index) const override { return fArray->GetLong(index); }
    void FromLong(int32_t value, int32_t index) override { fArray->FromLong(value, index); }
    void AppendLong(int32_t value, bool sync) override { fArray->AppendLong(value, sync); }
};

class EngineWordArray : public EngineArrayAdapter<VArrayWord, LangWordArray> {
public:
    using EngineArrayAdapter::EngineArrayAdapter;
    int16_t GetWord(int32_t index) const override { return fArray->GetWord(index); }
    void FromWord(int16_t value, int32_t index) override { fArray->FromWord(value, index); }
    void AppendWord(int16_t value, bool sync) override { fArray->AppendWord(value, sync); }
};

class EngineBoolArray : public EngineArrayAdapter<VArrayBoolean, LangBoolArray> {
public:
    using EngineArrayAdapter::EngineArrayAdapter;
    bool GetBoolean(int32_t index) const override { return fArray->GetBoolean(index); }
    void FromBoolean(bool value, int32_t index) override { fArray->FromBoolean(value, index); }
    void AppendBoolean(bool value, bool sync) override { fArray->AppendBoolean(value, sync); }
};

class EngineTextArray : public EngineArrayAdapter<VArrayString, LangTextArray> {
public:
    using EngineArrayAdapter::EngineArrayAdapter;
    VString* GetElementPointer(int32_t index) const override { return fArray->GetElementPointer(index); }
    void SetElementObject(VString* s, int32_t index) override { fArray->AdoptElement(s, index); }
    void AppendText(VString* s, bool sync) override { fArray->AppendText(s, sync); }
    void AppendValue(const VValue& value, bool sync) override;
};

// Installs the engine's arrays behind the toolbox's array factory (called at
// start-up); answers the factory that was installed before.
const LangArrayFactory* InstallEngineArrays();
