// The record-entry context's page chaining and objects.
#include "forms/context/RecordEntryContext.h"

namespace forms {
namespace {

// Keeps each form page's objects as a linked list and joins the shown page's list to the end of
// page 0's. Tail finds the last object before a stop, which is how AddObject and ChainFormPage
// tell page 0's own objects from those chained behind them.
FormObject* Tail(FormObject* head, const FormObject* stop) {
    FormObject* last = nullptr;
    for (FormObject* o = head; o != nullptr && o != stop; o = o->next) last = o;
    return last;
}

}  // namespace

FormObject& RecordEntryContext::AddObject(int16_t page, const FormObject& object) {
    if (page < 0) page = 0;
    if (pages.size() <= size_t(page)) pages.resize(size_t(page) + 1, nullptr);
    // Adding at the end of a deque does not move its elements, so the next links and page heads
    // stay valid.
    objects.push_back(object);
    FormObject& added = objects.back();
    added.next = nullptr;
    const FormObject* chained =
        (page == 0 && currentPage > 0 && size_t(currentPage) < pages.size()) ? pages[size_t(currentPage)] : nullptr;
    if (FormObject* last = Tail(pages[size_t(page)], chained)) {
        // On page 0 the new object takes over the link to the chained page: A -> C becomes A -> B
        // -> C, where C heads the current page.
        added.next = last->next;
        last->next = &added;
    } else {
        added.next = pages[size_t(page)];
        pages[size_t(page)] = &added;
    }
    return added;
}

bool RecordEntryContext::SkipsChecks() const { return skipChecks || listForm || (source && source->skipChecks); }

void ChainFormPage(RecordEntryContext& context, bool chained) {
    if (context.pages.empty() || context.currentPage <= 0 || size_t(context.currentPage) >= context.pages.size())
        return;
    FormObject* current = context.pages[size_t(context.currentPage)];
    FormObject* last = Tail(context.pages[0], current);
    if (last == nullptr) return;
    // When undoing, currentPage must still name the page that was chained, since its head is where
    // Tail stops.
    last->next = chained ? current : nullptr;
}

int16_t ExternalControlKind(const FormObject& object) { return object.externalKind; }

}  // namespace forms
