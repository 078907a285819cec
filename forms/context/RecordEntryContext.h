// The record-entry context as the checks before accepting a record read it:
// its skip flags, its table and record source, and the form's pages of
// objects with the entry properties of the field objects. The form keeps the
// current page's objects chained behind page 0's, so that page 0's objects
// are always walked with the page shown.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace forms {

// Kinds of form objects the checks tell apart.
inline constexpr int16_t kFieldObjectKind = 1;

// The entry properties of a field object.
struct EntryAttributes {
    bool enterable = false;
    bool mandatory = false;
};

struct FormObject {
    int16_t kind = 0;
    int16_t fieldNumber = 0;  // 1-based; 0 none
    int16_t tableNumber = 0;  // 0: the context's table
    bool hasAttributes = false;
    EntryAttributes attributes;
    // The external control the object is, -1 for none.
    int16_t externalKind = -1;
    bool printing = false;
    uint8_t controlFlag = 0;
    // The list-form fields the copy moves: source into destination.
    int16_t listSourceField = 0;
    int16_t listDestinationField = 0;
    int32_t longs[4] = {0, 0, 0, 0};
    FormObject* next = nullptr;
};

struct RecordSource {
    bool skipChecks = false;
    Handle currentRecord = 0;
};

struct RecordEntryContext {
    bool skipChecks = false;  // the entry is restricted or in query mode
    bool listForm = false;    // a list form checks nothing
    RecordSource* source = nullptr;
    int16_t table = 0;
    bool ownTransaction = false;
    // The objects, owned here; each page's list starts at pages[p].
    std::deque<FormObject> objects;
    std::vector<FormObject*> pages;
    int16_t currentPage = 0;

    // A new object at the end of a page's list.
    FormObject& AddObject(int16_t page, const FormObject& object);
    bool SkipsChecks() const;
    Handle CurrentRecord() const { return source ? source->currentRecord : 0; }
    int16_t LastPage() const { return pages.empty() ? 0 : int16_t(pages.size() - 1); }
};

// Chains the current page's objects behind page 0's (or undoes it).
void ChainFormPage(RecordEntryContext& context, bool chained);
// The external control an object is, -1 for none.
int16_t ExternalControlKind(const FormObject& object);

}  // namespace forms
