// The toolkit's string lists over the resource file and the built-in texts.
#include "ui/base/ToolkitStrings.h"

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VString.h"

namespace ui_text {
// Lookups try the resource file first and fall back to a table parsed from the built-in text. The
// file pointer and the table are function-local statics: the pointer can be replaced at any time,
// while the table is parsed once, on first use. The views handed out point into that table, which
// is not changed after parsing.
std::string_view BuiltInToolkitStringsText();
}

namespace {

VResourceFile*& ToolkitFile() {
    static VResourceFile* file = nullptr;
    return file;
}

using StringTable = std::map<std::pair<int16_t, int16_t>, std::string>;

// Lines "list item "text"", '#' starting a comment line. The text is built
// in, so a malformed line is a build fault the tests catch, not input.
StringTable ParseTable(std::string_view text) {
    StringTable table;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        // For a last line without a newline this passes the end of the text and stops the loop.
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        char* rest = nullptr;
        const long list = std::strtol(line.c_str(), &rest, 10);
        // Continues where the first number stopped.
        const long item = std::strtol(rest, &rest, 10);
        const size_t open = line.find('"');
        // The last quote closes the text, so it may contain quotes itself.
        const size_t close = line.rfind('"');
        if (open == std::string::npos || close <= open) continue;
        // For 12 3 "Open" the quotes are at 5 and 10, giving 4 characters. A repeated list and
        // item pair replaces the earlier text.
        table[{int16_t(list), int16_t(item)}] = line.substr(open + 1, close - open - 1);
    }
    return table;
}

const StringTable& BuiltIns() {
    static const StringTable table = ParseTable(ui_text::BuiltInToolkitStringsText());
    return table;
}

}  // namespace

void SetToolkitResourceFile(VResourceFile* file) { ToolkitFile() = file; }
VResourceFile* GetToolkitResourceFile() { return ToolkitFile(); }

std::string_view BuiltInToolkitString(int16_t list, int16_t index) {
    const auto& table = BuiltIns();
    const auto it = table.find({list, index});
    return it == table.end() ? std::string_view() : std::string_view(it->second);
}

void GetToolkitString(VString& out, int16_t list, int16_t index) {
    out.Clear();
    if (VResourceFile* file = ToolkitFile()) {
        file->GetIndString(out, list, index);
        // An item that is empty in the file counts as absent and falls through to the built-in
        // text.
        if (!out.IsEmpty()) return;
    }
    const std::string_view text = BuiltInToolkitString(list, index);
    if (!text.empty()) out.SetFromChars(text.data(), 0, int32_t(text.size()), kCharSetUTF8, nullptr);
}
