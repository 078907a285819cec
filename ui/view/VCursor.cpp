// The cursor: loading 'CURS' records and showing them through the layer.
#include "ui/view/VCursor.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/resources/VResourceFile.h"
#include "ui/base/ToolkitStrings.h"

namespace ui_text {
std::string_view BuiltInToolkitCursorsText();
}

namespace {

using CursorRecord = std::array<uint8_t, mac::kCursorRecordSize>;
constexpr mac::ResType kCursorType = mac::FourCharCode("CURS");

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lines "id hex"; the text is built in, so a line that is not whole is a
// build fault the tests catch.
std::map<int32_t, CursorRecord> ParseCursors(std::string_view text) {
    std::map<int32_t, CursorRecord> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        char* rest = nullptr;
        const long id = std::strtol(line.c_str(), &rest, 10);
        std::string_view hex(rest);
        while (!hex.empty() && hex.front() == ' ') hex.remove_prefix(1);
        if (hex.size() != 2 * mac::kCursorRecordSize) continue;
        CursorRecord record{};
        bool whole = true;
        for (size_t i = 0; i < record.size() && whole; ++i) {
            const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
            whole = hi >= 0 && lo >= 0;
            record[i] = uint8_t(hi << 4 | lo);
        }
        if (whole) out[int32_t(id)] = record;
    }
    return out;
}

const std::map<int32_t, CursorRecord>& BuiltInCursors() {
    static const std::map<int32_t, CursorRecord> cursors = ParseCursors(ui_text::BuiltInToolkitCursorsText());
    return cursors;
}

bool CopyRecord(const void* data, uint32_t size, CursorRecord* out) {
    if (!data || size < mac::kCursorRecordSize) return false;
    std::memcpy(out->data(), data, out->size());
    return true;
}

// A 'CURS' resource: the toolkit's file first, then the layer's open files.
bool ResourceCursor(int16_t id, CursorRecord* out) {
    if (VResourceFile* file = GetToolkitResourceFile()) {
        const ResHandle h = file->GetByID(kCursorType, id, nullptr);
        if (h != kNoResHandle) {
            const bool ok = CopyRecord(file->Lock(h), file->GetSize(h), out);
            file->Unlock(h);
            file->Release(h);
            if (ok) return true;
        }
    }
    if (Handle h = mac::GetResource(kCursorType, id)) {
        const bool ok = CopyRecord(mac::HandleData(h), uint32_t(mac::GetHandleSize(h)), out);
        mac::ReleaseResource(h);
        if (ok) return true;
    }
    return BuiltInCursorRecord(id, out);
}

}  // namespace

bool BuiltInCursorRecord(int32_t id, CursorRecord* out) {
    const auto& cursors = BuiltInCursors();
    const auto it = cursors.find(id);
    if (it == cursors.end()) return false;
    if (out) *out = it->second;
    return true;
}

VCursor::VCursor() { ApplyCursor(); }

void VCursor::SetCursorId(int32_t id) {
    if (id == fId) return;
    fId = id;
    if (id != kUnchanged) ApplyCursor();
}

void VCursor::ApplyCursor() {
    fRecord.reset();
    if (fId == kInitialId) fId = kWatch;
    CursorRecord record{};
    bool loaded = false;
    if (fId != kArrow) {
        // 1..4 compared unsigned: negative ids are resources too.
        if (uint32_t(fId) - 1 < 4)
            loaded = BuiltInCursorRecord(fId, &record);
        else
            loaded = ResourceCursor(int16_t(fId), &record);
    }
    if (loaded) fRecord = record;
    mac::SetCursor(loaded ? fRecord->data() : nullptr);
}
