// The plain in-toolbox form of the language arrays, and the factory switch.
#include "toolbox/values/LangArrays.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <vector>

#include "toolbox/strings/VUniString.h"

LangArray::~LangArray() = default;

void LangArray::Link(LangArray* other) { fLinked = other; }

void LangArray::Reverse() {
    int32_t n = GetCount();
    std::vector<int32_t> order(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) order[size_t(i)] = n - i;
    Permute(order);
}

void LangArray::Sort(int32_t order) {
    int32_t n = GetCount();
    if (n < 2) return;
    std::vector<int32_t> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 1);
    std::stable_sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) {
        int32_t c = CompareElements(a, b);
        return order == 0 ? c < 0 : c > 0;
    });
    Permute(perm);
    // A linked chain is walked once; a loop back to this array ends it.
    for (LangArray* other = fLinked; other && other != this; other = other->fLinked) {
        if (other->GetCount() == n) other->Permute(perm);
    }
}

int32_t LangLongArray::FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const {
    int32_t n = GetCount();
    if (start < 1) start = 1;
    if (start > n) {
        if (forward) return -1;
        start = n;
    }
    for (int32_t i = start; forward ? i <= n : i >= 1; i += forward ? 1 : -1) {
        int32_t v = GetLong(i);
        bool hit = false;
        switch (comparison) {
            case 0: hit = v == value; break;
            case 1: hit = v > value; break;
            case 2: hit = v < value; break;
            case 3: hit = v >= value; break;
            case 4: hit = v <= value; break;
            case 5: hit = v != value; break;
            default: hit = v == value; break;
        }
        if (hit) return i;
    }
    return -1;
}

namespace {

// Element storage shared by the scalar forms; element 0 is not kept.
template <typename Base, typename T>
class PlainScalarArray : public Base {
public:
    int32_t GetCount() const override { return int32_t(fItems.size()); }
    void SetCount(int32_t count, int32_t) override {
        fItems.resize(size_t(count > 0 ? count : 0), T{});
        if (fCurrent > GetCount()) fCurrent = GetCount();
    }
    void DeleteElements(int32_t from, int32_t count) override {
        int32_t n = GetCount();
        if (from < 1 || from > n || count <= 0) return;
        int32_t last = std::min<int64_t>(int64_t(from) + count - 1, n);
        fItems.erase(fItems.begin() + (from - 1), fItems.begin() + last);
        if (fCurrent > GetCount()) fCurrent = GetCount();
    }
    int32_t GetCurrentElement() const override { return fCurrent; }
    void SetCurrentElement(int32_t index) override { fCurrent = std::clamp(index, int32_t(0), GetCount()); }
    int32_t CompareElements(int32_t a, int32_t b) const override {
        T x = Get(a), y = Get(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    void Permute(std::span<const int32_t> order) override {
        std::vector<T> next;
        next.reserve(order.size());
        for (int32_t i : order) next.push_back(Get(i));
        fItems = std::move(next);
    }

protected:
    T Get(int32_t index) const {
        if (index == -1) index = fCurrent;
        return index >= 1 && index <= GetCount() ? fItems[size_t(index - 1)] : T{};
    }
    void Set(T value, int32_t index) {
        if (index == -1) index = fCurrent;
        if (index >= 1 && index <= GetCount()) fItems[size_t(index - 1)] = value;
    }
    void Append(T value) {
        fItems.push_back(value);
        fCurrent = GetCount();
    }

private:
    std::vector<T> fItems;
    int32_t fCurrent = 0;
};

class PlainLongArray : public PlainScalarArray<LangLongArray, int32_t> {
public:
    int32_t GetLong(int32_t index) const override { return Get(index); }
    void FromLong(int32_t value, int32_t index) override { Set(value, index); }
    void AppendLong(int32_t value, bool) override { Append(value); }
};

class PlainWordArray : public PlainScalarArray<LangWordArray, int16_t> {
public:
    int16_t GetWord(int32_t index) const override { return Get(index); }
    void FromWord(int16_t value, int32_t index) override { Set(value, index); }
    void AppendWord(int16_t value, bool) override { Append(value); }
};

class PlainBoolArray : public PlainScalarArray<LangBoolArray, bool> {
public:
    bool GetBoolean(int32_t index) const override { return Get(index); }
    void FromBoolean(bool value, int32_t index) override { Set(value, index); }
    void AppendBoolean(bool value, bool) override { Append(value); }
};

class PlainTextArray : public LangTextArray {
public:
    int32_t GetCount() const override { return int32_t(fItems.size()); }
    void SetCount(int32_t count, int32_t) override {
        size_t n = size_t(count > 0 ? count : 0);
        while (fItems.size() > n) fItems.pop_back();
        while (fItems.size() < n) fItems.push_back(std::make_unique<VText>());
        if (fCurrent > GetCount()) fCurrent = GetCount();
    }
    void DeleteElements(int32_t from, int32_t count) override {
        int32_t n = GetCount();
        if (from < 1 || from > n || count <= 0) return;
        int32_t last = std::min<int64_t>(int64_t(from) + count - 1, n);
        fItems.erase(fItems.begin() + (from - 1), fItems.begin() + last);
        if (fCurrent > GetCount()) fCurrent = GetCount();
    }
    int32_t GetCurrentElement() const override { return fCurrent; }
    void SetCurrentElement(int32_t index) override { fCurrent = std::clamp(index, int32_t(0), GetCount()); }
    int32_t CompareElements(int32_t a, int32_t b) const override {
        return GetElementPointer(a)->CompareStrings(*GetElementPointer(b), false);
    }
    void Permute(std::span<const int32_t> order) override {
        std::vector<std::unique_ptr<VString>> next;
        next.reserve(order.size());
        for (int32_t i : order) next.push_back(std::move(fItems[size_t(i - 1)]));
        fItems = std::move(next);
    }
    VString* GetElementPointer(int32_t index) const override {
        if (index == -1) index = fCurrent;
        return index >= 1 && index <= GetCount() ? fItems[size_t(index - 1)].get() : nullptr;
    }
    void SetElementObject(VString* s, int32_t index) override {
        std::unique_ptr<VString> owned(s);
        if (index == -1) index = fCurrent;
        if (index >= 1 && index <= GetCount()) fItems[size_t(index - 1)] = std::move(owned);
    }
    void AppendText(VString* s, bool) override {
        fItems.emplace_back(s ? s : new VText());
        fCurrent = GetCount();
    }
    void AppendValue(const VValue& value, bool) override {
        auto s = std::make_unique<VText>();
        value.GetText(*s, nullptr, -1);
        fItems.push_back(std::move(s));
        fCurrent = GetCount();
    }

private:
    std::vector<std::unique_ptr<VString>> fItems;
    int32_t fCurrent = 0;
};

const LangArrayFactory* gFactory = nullptr;

template <typename T, typename Plain>
std::unique_ptr<T> Make(T* (*installed)()) {
    if (installed) return std::unique_ptr<T>(installed());
    return std::unique_ptr<T>(new (std::nothrow) Plain());
}

}  // namespace

const LangArrayFactory* InstallLangArrayFactory(const LangArrayFactory* factory) {
    const LangArrayFactory* previous = gFactory;
    gFactory = factory;
    return previous;
}
const LangArrayFactory* GetLangArrayFactory() { return gFactory; }

std::unique_ptr<LangLongArray> NewLangLongArray() {
    return Make<LangLongArray, PlainLongArray>(gFactory ? gFactory->newLongArray : nullptr);
}
std::unique_ptr<LangWordArray> NewLangWordArray() {
    return Make<LangWordArray, PlainWordArray>(gFactory ? gFactory->newWordArray : nullptr);
}
std::unique_ptr<LangBoolArray> NewLangBoolArray() {
    return Make<LangBoolArray, PlainBoolArray>(gFactory ? gFactory->newBoolArray : nullptr);
}
std::unique_ptr<LangTextArray> NewLangTextArray() {
    return Make<LangTextArray, PlainTextArray>(gFactory ? gFactory->newTextArray : nullptr);
}

bool AppendTextCopy(LangTextArray& list, const VString& text) {
    VText* copy = new VText(text);
    if (!copy) return false;
    list.AppendText(copy, false);
    return true;
}
