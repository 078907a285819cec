// Lists of texts, numbers, dates and times, and records of named fields,
// below elements of a preference document (see VXmlPrefs.h). A list is a
// base element with "ItemsCount" and "Item1".."ItemN"; a record list is
// the records' repeated elements, the i-th addressed as "Name[i]".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "xml/PrefsNumbers.h"
#include "xml/VXmlPrefs.h"

namespace xml {

namespace {

// The stored forms of dates and times, as the single values have them.
XmlDate DateOf(std::string_view text) {
    // The offsets follow the layout DateText writes: in "2024-03-09T00:00:00" the year starts at
    // 0, the month at 5 and the day at 8. The time part is ignored.
    return XmlDate{int16_t(Digits(text, 0, 4)), int16_t(Digits(text, 5, 2)), int16_t(Digits(text, 8, 2))};
}

std::string DateText(const XmlDate& date) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", int(date.year), int(date.month), int(date.day));
    return text;
}

int32_t TimeOf(std::string_view text) {
    // Reverses TimeText: "0000-00-00T01:02:03" has its hours at 11, minutes at 14 and seconds at
    // 17, which gives 3600 + 120 + 3 = 3723.
    return Digits(text, 11, 2) * 3600 + Digits(text, 14, 2) * 60 + Digits(text, 17, 2);
}

std::string TimeText(int32_t seconds) {
    char text[40] = {};
    // Minutes and seconds wrap at 60 but hours are not reduced to a day: 3723 becomes 01:02:03 and
    // 90000 becomes 25:00:00, which TimeOf turns back into 90000.
    std::snprintf(text, sizeof text, "0000-00-00T%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    return text;
}

// The number is joined to the name itself: "/Root/List", "Item" and 3 give "/Root/List/Item3", an
// element name of its own and not a bracketed index.
std::string ItemPath(std::string_view base, std::string_view name, int32_t i) {
    std::string path(base);
    path += '/';
    path += name;
    path += std::to_string(i);
    return path;
}

// Fetches the complete text list into a local vector before converting anything, so a list that
// breaks off half way leaves items empty and not partly filled. Convert has no way to report
// failure: a text it cannot make sense of still yields an element.
template <typename T, typename Convert>
bool ReadTyped(VXmlPrefs& prefs, std::string_view base, std::vector<T>* items, Convert convert) {
    if (items == nullptr) return false;
    items->clear();
    std::vector<std::string> texts;
    if (!prefs.GetTextList(base, &texts)) return false;
    items->reserve(texts.size());
    for (const std::string& text : texts) items->push_back(convert(text));
    return true;
}

// Compares without regard to case. The sizes must be checked first, because this form of
// std::equal reads as many characters from b as a has. The casts matter too: tolower is undefined
// for the negative values a plain char can take in UTF-8 text.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The element of the name after `after` among parent's children (the first
// one when after is null); null at the end.
xc::DOMElement* NextRecord(xc::DOMElement* parent, xc::DOMElement* after, std::string_view name) {
    if (parent == nullptr) return nullptr;
    // Starting at the sibling of the previous match is what lets a caller go through all records
    // in one pass over the children.
    for (xc::DOMNode* child = after != nullptr ? after->getNextSibling() : parent->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        // Whitespace text and comments between the records are children too, and the cast below is
        // valid for elements only.
        if (child->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
        auto* element = static_cast<xc::DOMElement*>(child);
        if (SameName(name, VXmlPrefs::GetNodeName(name, element))) return element;
    }
    return nullptr;
}

// The record's fields from the element's children of their names; false
// when none held a value.
bool ReadRecord(VXmlPrefs& prefs, xc::DOMElement* element, VXmlComplexNode* record) {
    bool any = false;
    // Field numbers run from 1 to GetFieldCount inclusive, here and in WriteRecord.
    for (int32_t i = 1; i <= record->GetFieldCount(); ++i) {
        std::string name;
        if (!record->GetFieldName(i, &name)) continue;
        xc::DOMElement* field = nullptr;
        // Reading creates nothing. A field whose element is absent or has no child is skipped, so
        // the record keeps the value it already had there.
        if (!prefs.FindChild(element, name, false, &field, false, true, false)) continue;
        xc::DOMNode* first = field->getFirstChild();
        if (first == nullptr) continue;
        if (record->SetFieldValue(i, FromXmlText(first->getNodeValue()))) any = true;
    }
    return any;
}

// Creates the field elements that are missing and puts each value in as text. A DOM exception is
// caught per field, so one refused value does not keep the later fields from being written.
void WriteRecord(VXmlPrefs& prefs, xc::DOMElement* element, const VXmlComplexNode& record) {
    for (int32_t i = 1; i <= record.GetFieldCount(); ++i) {
        std::string name, value;
        if (!record.GetFieldName(i, &name)) continue;
        record.GetFieldValue(i, &value);
        xc::DOMElement* field = nullptr;
        if (!prefs.FindChild(element, name, true, &field, false, true, false)) continue;
        try {
            const std::u16string text = ToXmlText(value);
            // The text node has to come from the document that owns the field, or the DOM refuses
            // to insert it.
            xc::DOMText* node = prefs.Document()->createTextNode(text.c_str());
            // Only the first child is exchanged, the same one ReadRecord reads. replaceChild hands
            // back the detached old node, and release gives it up at once; otherwise it would stay
            // allocated until the document goes.
            if (xc::DOMNode* first = field->getFirstChild(); first != nullptr)
                field->replaceChild(node, first)->release();
            else
                field->appendChild(node);
        } catch (const xc::DOMException&) {
        }
    }
}

template <typename T, typename Convert>
bool WriteTyped(VXmlPrefs& prefs, std::string_view base, const std::vector<T>& items, Convert convert) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const T& item : items) texts.push_back(convert(item));
    return prefs.SetTextList(base, texts);
}

}  // namespace

bool VXmlPrefs::GetTextList(std::string_view base, std::vector<std::string>* items) {
    if (items != nullptr) items->clear();
    std::string text;
    bool ok = GetText(std::string(base) + "/ItemsCount", &text);
    if (!ok || items == nullptr) return false;
    const uint32_t count = uint32_t(ParseLong(text));
    for (uint32_t i = 1; ok && i <= count; ++i) {
        ok = GetText(ItemPath(base, "Item", int32_t(i)), &text);
        // A missing item ends the loop with false while the texts before it remain in items.
        // ReadTyped hides this from its callers by passing its own vector.
        if (ok) items->push_back(text);
    }
    return ok;
}

// Writes the count first, then the items numbered from 1: two texts give ItemsCount "2", Item1 and
// Item2. The first failed write stops the rest. Items left from a longer list are not removed, but
// GetTextList stops at the count and does not reach them.
bool VXmlPrefs::SetTextList(std::string_view base, const std::vector<std::string>& items) {
    bool ok = SetText(std::string(base) + "/ItemsCount", std::to_string(items.size()));
    for (size_t i = 0; ok && i < items.size(); ++i) ok = SetText(ItemPath(base, "Item", int32_t(i + 1)), items[i]);
    return ok;
}

bool VXmlPrefs::GetLongList(std::string_view base, std::vector<int32_t>* items) {
    return ReadTyped(*this, base, items, [](const std::string& t) { return ParseLong(t); });
}

bool VXmlPrefs::SetLongList(std::string_view base, const std::vector<int32_t>& items) {
    return WriteTyped(*this, base, items, [](int32_t v) { return std::to_string(v); });
}

bool VXmlPrefs::GetDateList(std::string_view base, std::vector<XmlDate>* items) {
    return ReadTyped(*this, base, items, [](const std::string& t) { return DateOf(t); });
}

bool VXmlPrefs::SetDateList(std::string_view base, const std::vector<XmlDate>& items) {
    return WriteTyped(*this, base, items, [](const XmlDate& d) { return DateText(d); });
}

bool VXmlPrefs::GetTimeList(std::string_view base, std::vector<int32_t>* seconds) {
    return ReadTyped(*this, base, seconds, [](const std::string& t) { return TimeOf(t); });
}

bool VXmlPrefs::SetTimeList(std::string_view base, const std::vector<int32_t>& seconds) {
    return WriteTyped(*this, base, seconds, [](int32_t s) { return TimeText(s); });
}

bool VXmlPrefs::GetComplex(std::string_view path, VXmlComplexNode* record) {
    if (record == nullptr || fDocument == nullptr) return false;
    xc::DOMElement* element = Walk(path, false);
    return element != nullptr && ReadRecord(*this, element, record);
}

bool VXmlPrefs::SetComplex(std::string_view path, const VXmlComplexNode& record) {
    xc::DOMElement* element = Walk(path, true);
    if (element == nullptr) return false;
    WriteRecord(*this, element, record);
    return true;
}

// The lists walk the records' elements in order once: addressing each as
// "Name[i]" from the base would look at every earlier one again.
bool VXmlPrefs::GetComplexList(std::string_view base, std::string_view itemName, const VXmlComplexNode& prototype,
                               VXmlComplexNodeList* list) {
    if (list == nullptr) return false;
    int32_t read = 0;
    // Without a document the parent is null, NextRecord then returns null at once, and the result
    // is false.
    xc::DOMElement* parent = fDocument != nullptr ? Walk(base, false) : nullptr;
    for (xc::DOMElement* element = NextRecord(parent, nullptr, itemName); element != nullptr;
         element = NextRecord(parent, element, itemName)) {
        std::unique_ptr<VXmlComplexNode> record(prototype.New());
        // A record in which no field took a value ends the reading, even if further elements of
        // the name follow it.
        if (!record || !ReadRecord(*this, element, record.get())) break;
        // AddTail's outcome is judged by the count. Only when it has grown does the unique_ptr let
        // go of the record; releasing earlier would leak a refused one, and not releasing would
        // delete one the list still holds.
        const int32_t before = list->GetCount();
        list->AddTail(record.get());
        if (list->GetCount() == before) break;  // no room: the record stays ours and goes
        record.release();
        ++read;
    }
    if (read == 0) {
        list->RemoveAll(false);
        return false;
    }
    return true;
}

bool VXmlPrefs::SetComplexList(std::string_view base, const VXmlComplexNodeList& list) {
    if (list.GetCount() == 0) return true;
    const VXmlComplexNode* first = list.GetFirst();
    if (first == nullptr) return true;
    // The first record's name serves for every element, whatever the later records are called.
    const std::string name = first->GetName();
    xc::DOMElement* parent = Walk(base, true);
    if (parent == nullptr) return true;
    const std::u16string tag = ToXmlText(name);
    xc::DOMElement* element = nullptr;
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        // The i-th element of the name, made when the document has fewer.
        xc::DOMElement* next = NextRecord(parent, element, name);
        try {
            if (next == nullptr)
                next = static_cast<xc::DOMElement*>(parent->appendChild(fDocument->createElement(tag.c_str())));
        } catch (const xc::DOMException&) {
            return true;
        }
        // The element just filled is where the next search begins. With two elements in the
        // document and three records, the first two are overwritten and the third is appended; for
        // a fourth, the search after the new last element finds nothing and appends again.
        element = next;
        if (const VXmlComplexNode* record = list.GetAt(i); record != nullptr) WriteRecord(*this, element, *record);
    }
    return true;
}

}  // namespace xml
