// Lists of texts, numbers, dates and times, and records of named fields,
// below elements of a preference document (see VXmlPrefs.h). A list is a
// base element with "ItemsCount" and "Item1".."ItemN"; a record list is
// the records' repeated elements, the i-th addressed as "Name[i]".
#include <cstdio>
#include <memory>

#include "xml/PrefsNumbers.h"
#include "xml/VXmlPrefs.h"

namespace xml {

namespace {

// The stored forms of dates and times, as the single values have them.
XmlDate DateOf(std::string_view text) {
    return XmlDate{int16_t(Digits(text, 0, 4)), int16_t(Digits(text, 5, 2)), int16_t(Digits(text, 8, 2))};
}

std::string DateText(const XmlDate& date) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", int(date.year), int(date.month), int(date.day));
    return text;
}

int32_t TimeOf(std::string_view text) {
    return Digits(text, 11, 2) * 3600 + Digits(text, 14, 2) * 60 + Digits(text, 17, 2);
}

std::string TimeText(int32_t seconds) {
    char text[40] = {};
    std::snprintf(text, sizeof text, "0000-00-00T%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    return text;
}

std::string ItemPath(std::string_view base, std::string_view name, int32_t i) {
    std::string path(base);
    path += '/';
    path += name;
    path += std::to_string(i);
    return path;
}

std::string RecordPath(std::string_view base, std::string_view name, int32_t i) {
    std::string path(base);
    path += '/';
    path += name;
    path += '[' + std::to_string(i) + ']';
    return path;
}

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
        if (ok) items->push_back(text);
    }
    return ok;
}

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
    if (element == nullptr) return false;
    bool any = false;
    for (int32_t i = 1; i <= record->GetFieldCount(); ++i) {
        std::string name;
        if (!record->GetFieldName(i, &name)) continue;
        xc::DOMElement* field = nullptr;
        if (!FindChild(element, name, false, &field, false, true, false)) continue;
        xc::DOMNode* first = field->getFirstChild();
        if (first == nullptr) continue;
        if (record->SetFieldValue(i, FromXmlText(first->getNodeValue()))) any = true;
    }
    return any;
}

bool VXmlPrefs::SetComplex(std::string_view path, const VXmlComplexNode& record) {
    xc::DOMElement* element = Walk(path, true);
    if (element == nullptr) return false;
    for (int32_t i = 1; i <= record.GetFieldCount(); ++i) {
        std::string name, value;
        if (!record.GetFieldName(i, &name)) continue;
        record.GetFieldValue(i, &value);
        xc::DOMElement* field = nullptr;
        if (!FindChild(element, name, true, &field, false, true, false)) continue;
        try {
            const std::u16string text = ToXmlText(value);
            xc::DOMText* node = fDocument->createTextNode(text.c_str());
            if (xc::DOMNode* first = field->getFirstChild(); first != nullptr)
                field->replaceChild(node, first)->release();
            else
                field->appendChild(node);
        } catch (const xc::DOMException&) {
        }
    }
    return true;
}

bool VXmlPrefs::GetComplexList(std::string_view base, std::string_view itemName, const VXmlComplexNode& prototype,
                               VXmlComplexNodeList* list) {
    if (list == nullptr) return false;
    int32_t read = 0;
    for (int32_t i = 1;; ++i) {
        std::unique_ptr<VXmlComplexNode> record(prototype.New());
        if (!record || !GetComplex(RecordPath(base, itemName, i), record.get())) break;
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
    const std::string name = first->GetName();
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        if (const VXmlComplexNode* record = list.GetAt(i); record != nullptr)
            SetComplex(RecordPath(base, name, i), *record);
    }
    return true;
}

}  // namespace xml
