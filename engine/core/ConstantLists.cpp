// Loading the constant lists into the constants table.
#include "engine/core/ConstantLists.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Resources.h"

namespace {

// Fills the process-wide table from the list resources: LoadConstantLists walks the resources,
// LoadList splits each one into Pascal-style items, and AddItem parses an item and stores its
// value together with its list and position. ParseConstantItem does not touch the table and can be
// used alone. The table comes from the newTable hook and is owned here, so pointers from
// TheConstantsTable end with the next load or release.
ConstantListHooks gConstantListHooks;
std::unique_ptr<ConstantsTable> gTable;

// Every decimal digit counts, everything else is skipped, each '-' flips the sign.
int32_t DigitsToLong(std::string_view text) {
    // Unsigned arithmetic makes an overflowing number wrap instead of being undefined. "1-2-3"
    // gives 123, because the two signs cancel; "4294967295" gives -1.
    uint32_t value = 0;
    bool negative = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            value = value * 10 + uint32_t(c - '0');
        else if (c == '-')
            negative = !negative;
    }
    return int32_t(negative ? 0u - value : value);
}

// The value up to the first character that is no part of a number.
double TextToReal(std::string text, char separator) {
    if (separator != '.') std::replace(text.begin(), text.end(), separator, '.');
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '+')) ++begin;
    // std::from_chars accepts neither leading blanks nor '+', hence the skipping above. It ignores
    // the locale and leaves the 0 in place when no number can be read.
    double value = 0;
    std::from_chars(begin, end, value);
    return value;
}

double RealFromItemText(std::string text, char separator) {
    size_t at = text.find('.');
    // A comma is looked for only when the text has no point. "3,14" thus reads as 3.14 whatever
    // the current separator is.
    if (at == std::string::npos) at = text.find(',');
    if (at != std::string::npos) text[at] = separator;
    return TextToReal(std::move(text), separator);
}

char DecimalSeparator() { return gConstantListHooks.decimalSeparator ? gConstantListHooks.decimalSeparator() : '.'; }

void ShowTooLong() {
    // \x13 is the Pascal length, 19, and must follow any change of the text. The literal is split
    // because the C of "Constant" would otherwise be read as another hex digit.
    static const uint8_t kMessage[] =
        "\x13"
        "Constant Too Long !";
    mac::ShowDebugMessage(kMessage);
}

void AddItem(const uint8_t* item, int32_t length, int16_t listId, int16_t index) {
    std::string name;
    ConstantValue value;
    if (!ParseConstantItem(item, length, DecimalSeparator(), &name, &value)) return;
    if (!gTable->Add(name, value)) return;
    // The table may know a long name only in its shortened form, so a refused origin is tried
    // again with the first 31 characters.
    if (gTable->SetOrigin(name, listId, index)) return;
    ShowTooLong();
    if (name.size() > size_t(kMaxStoredConstantName)) name.resize(size_t(kMaxStoredConstantName));
    gTable->SetOrigin(name, listId, index);
}

// The items of one list; counts and lengths are checked against the data.
void LoadList(Handle list, int16_t listId) {
    const int32_t size = mac::GetHandleSize(list);
    const uint8_t* data = mac::HandleData(list);
    if (data == nullptr || size < 2) return;
    int16_t count = 0;
    std::memcpy(&count, data, 2);
    int32_t at = 2;
    // Each item is a length byte and its text. With "A:1" first, the bytes 03 'A' ':' '1' start at
    // offset 2 and the next item at 6.
    for (int16_t i = 1; i <= count && at < size; ++i) {
        const int32_t length = data[at];
        // An item that runs past the end of the resource ends the list; the items before it stay
        // loaded.
        if (at + 1 + length > size) return;
        AddItem(data + at + 1, length, listId, i);
        at += 1 + length;
    }
}

}  // namespace

void SetConstantListHooks(const ConstantListHooks& hooks) { gConstantListHooks = hooks; }

const ConstantListHooks& GetConstantListHooks() { return gConstantListHooks; }

ConstantsTable* TheConstantsTable() { return gTable.get(); }

void ReleaseConstantsTable() { gTable.reset(); }

bool ParseConstantItem(const uint8_t* item, int32_t length, char decimalSeparator, std::string* name,
                       ConstantValue* value) {
    const std::string_view text(reinterpret_cast<const char*>(item), size_t(std::max(length, 0)));
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    *name = std::string(text.substr(0, std::min(colon, size_t(kMaxConstantNameLength))));
    std::string_view valueText = text.substr(colon + 1);
    char letter = 0;
    if (const size_t second = valueText.find(':'); second != std::string_view::npos) {
        // The value ends at the second ':'; the letter follows the last one,
        // so "Note:a:b:t" is the text "a".
        const size_t last = valueText.rfind(':');
        // Only the first character after the last ':' counts, so "X:5:long" has the letter l.
        if (last + 1 < valueText.size()) letter = valueText[last + 1];
        valueText = valueText.substr(0, second);
        if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
        // A second ':' with nothing after it names no known type.
        if (letter == 0) return false;
    }
    *value = ConstantValue{};
    // 0 is left only for an item with a single ':', so "X:5" is a long.
    switch (letter) {
        case 0:
        case 'i':
        case 'l':
            value->type = kConstantLong;
            value->longValue = DigitsToLong(valueText);
            return true;
        case 'r':
            value->type = kConstantReal;
            value->realValue = RealFromItemText(std::string(valueText), decimalSeparator);
            return true;
        case 's':
            value->type = kConstantString;
            value->text = std::string(valueText.substr(0, size_t(kMaxConstantStringLength)));
            return true;
        case 't':
            value->type = kConstantText;
            value->text = std::string(valueText);
            return true;
        default: return false;
    }
}

void LoadConstantLists() {
    // The factory runs before the old table is deleted, so both exist for a moment. A null answer
    // still drops the old one.
    gTable.reset(gConstantListHooks.newTable ? gConstantListHooks.newTable() : nullptr);
    if (gTable == nullptr) return;
    // Put back at the end, because selecting the plug-in file changes the current resource file
    // for the whole process.
    const int16_t saved = mac::CurResFile();
    if (const int16_t plugins = gConstantListHooks.pluginResourceFile ? gConstantListHooks.pluginResourceFile() : 0;
        plugins != 0)
        mac::UseResFile(plugins);
    std::vector<int16_t> taken;
    const int16_t count = mac::CountResourcesInAllFiles(kConstantListType);
    // With a count of 32767 the increment would turn index negative; the second test ends the loop
    // then.
    for (int16_t index = 1; index <= count && index > 0; ++index) {
        Handle list = mac::GetIndexedResourceFromAllFiles(kConstantListType, index);
        if (list == 0) continue;
        int16_t id = 0;
        mac::ResType type = 0;
        uint8_t resName[256];
        mac::GetResourceInfo(list, &id, &type, resName);
        // List 200 present in two files is loaded once, from the file met first; list 15000 is
        // loaded from both.
        if (id < kFirstSharedConstantList) {
            if (std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
            taken.push_back(id);
        }
        // Locked because adding constants allocates memory, which could move the block while
        // LoadList holds a pointer into it.
        mac::HandleLock lock(list);
        LoadList(list, id);
    }
    mac::UseResFile(saved);
}
