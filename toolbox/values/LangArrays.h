// The language's arrays as the toolbox makes and fills them.
//
// The arrays themselves belong to the engine's object layer, above the
// toolbox; the toolbox reaches them only through these interfaces and a
// factory that the object layer installs at start-up. Until one is installed
// (tools, tests) a plain in-toolbox form answers. Indexes are 1-based; index
// -1 means the current element; reads outside 1..count answer 0 or null.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class VString;
class VValue;

class LangArray {
public:
    virtual ~LangArray();
    virtual int32_t GetCount() const = 0;
    // New elements are 0 / false / empty text.
    virtual void SetCount(int32_t count, int32_t flag = 0) = 0;
    virtual void Clear() { SetCount(0, 0); }
    virtual void DeleteElements(int32_t from, int32_t count) = 0;
    virtual int32_t GetCurrentElement() const = 0;
    virtual void SetCurrentElement(int32_t index) = 0;  // clamped to 0..count
    virtual void Reverse();
    // Sorts (0 ascending, 1 descending), reordering every linked array with it.
    virtual void Sort(int32_t order);
    // Makes other follow this array's sorts; the arrays must have equal counts.
    void Link(LangArray* other);

    // What Sort is built on: element order and moving elements.
    virtual int32_t CompareElements(int32_t a, int32_t b) const = 0;  // <0, 0, >0
    // Element i of the result is old element order[i] (both 1-based).
    virtual void Permute(std::span<const int32_t> order) = 0;

private:
    LangArray* fLinked = nullptr;
};

class LangLongArray : public LangArray {
public:
    virtual int32_t GetLong(int32_t index) const = 0;
    virtual void FromLong(int32_t value, int32_t index) = 0;
    // Adds one element after the last, sets it and makes it current.
    virtual void AppendLong(int32_t value, bool sync) = 0;
    // 1-based index of the first element from start (forward or backward)
    // comparing as asked (0 = equal), -1 when none.
    virtual int32_t FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const;
};

class LangWordArray : public LangArray {
public:
    virtual int16_t GetWord(int32_t index) const = 0;
    virtual void FromWord(int16_t value, int32_t index) = 0;
    virtual void AppendWord(int16_t value, bool sync) = 0;
};

class LangBoolArray : public LangArray {
public:
    virtual bool GetBoolean(int32_t index) const = 0;
    virtual void FromBoolean(bool value, int32_t index) = 0;
    virtual void AppendBoolean(bool value, bool sync) = 0;
};

class LangTextArray : public LangArray {
public:
    // The string object of an element; null outside 1..count.
    virtual VString* GetElementPointer(int32_t index) const = 0;
    // Gives s to the array (the element's previous string is deleted; s is
    // deleted when the index is outside the array).
    virtual void SetElementObject(VString* s, int32_t index) = 0;
    // Adds one element after the last holding s (taken over) and makes it current.
    virtual void AppendText(VString* s, bool sync) = 0;
    // Adds one element holding a copy of the value's text.
    virtual void AppendValue(const VValue& value, bool sync) = 0;
};

// What the object layer installs. Each function answers a new empty array.
struct LangArrayFactory {
    LangLongArray* (*newLongArray)();
    LangWordArray* (*newWordArray)();
    LangBoolArray* (*newBoolArray)();
    LangTextArray* (*newTextArray)();
};

// Installs the factory (null puts the plain form back); answers the previous one.
const LangArrayFactory* InstallLangArrayFactory(const LangArrayFactory* factory);
const LangArrayFactory* GetLangArrayFactory();

// New empty arrays, owned by the caller; null only when memory ran out.
std::unique_ptr<LangLongArray> NewLangLongArray();
std::unique_ptr<LangWordArray> NewLangWordArray();
std::unique_ptr<LangBoolArray> NewLangBoolArray();
std::unique_ptr<LangTextArray> NewLangTextArray();

// Appends a copy of text to list; false, with list unchanged, when memory ran out.
bool AppendTextCopy(LangTextArray& list, const VString& text);
