// An item reference into one list, through which code that walks any
// multi-value can read a list's positions. The reference does not own its list
// and must not outlive it.
#pragma once

#include <cstdint>

#include "toolbox/values/VValueMultiple.h"

template <typename T>
class VListOf;

template <typename T>
class VItemRefOf : public VItemRef {
public:
    explicit VItemRefOf(VListOf<T>* list) : fList(list) {}

    VValueMultiple* GetList() override { return fList; }

    int16_t GetListTag() override {
        if (VItemRef* nested = GetNested()) return nested->GetListTag();
        return fList ? fList->GetListTag() : int16_t(-1);
    }

    VItemRef* Clone() override {
        if (!fList) return nullptr;
        VItemRef* copy = fList->NewIterator(1, 0);
        if (copy && !CopyStateTo(*copy)) {
            delete copy;
            copy = nullptr;
        }
        return copy;
    }

    bool IsLast() override { return fList && GetPosition() == fList->GetCount(); }
    bool IsFirst() override { return GetPosition() == 1; }

private:
    VListOf<T>* fList;
};

#include "toolbox/containers/VListOf.h"
