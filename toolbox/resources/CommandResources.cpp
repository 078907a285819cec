// The 'XKEY' and 'XCOM' readers. Records are read only as far as the
// resource's data goes, whatever its count says.
#include "toolbox/resources/CommandResources.h"

#include <cstring>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/UiHooks.h"

namespace {

constexpr uint32_t kCountSize = 2;
constexpr uint32_t kShortcutRecordSize = 6;
constexpr uint32_t kCommandRecordSize = 36;
constexpr uint32_t kCommandTextSize = 32;

// The number of whole records the data holds, at most its count.
uint32_t RecordCount(const uint8_t* data, uint32_t size, uint32_t recordSize) {
    if (!data || size < kCountSize) return 0;
    int16_t count;
    std::memcpy(&count, data, sizeof count);
    if (count <= 0) return 0;
    const uint32_t available = (size - kCountSize) / recordSize;
    return uint32_t(count) < available ? uint32_t(count) : available;
}

// Appends an object the list is to own; when the list cannot take it, the
// object is deleted and false answered.
bool AppendOwned(VListOf<VObject*>& list, VObject* object) {
    const int32_t before = list.GetCount();
    list.AddTail(object);
    if (list.GetCount() > before) return true;
    delete object;
    return false;
}

// A command record's number and its text resolved through the file.
struct CommandRecord {
    int32_t number;
    uint32_t magnitude;
};

CommandRecord ReadCommandRecord(VResourceFile& file, const uint8_t* record, VString& text) {
    CommandRecord out;
    std::memcpy(&out.number, record, sizeof out.number);
    out.magnitude = out.number < 0 ? 0u - uint32_t(out.number) : uint32_t(out.number);
    // The text field is a Pascal string of at most 31 characters; a longer
    // length byte is cut to the field.
    uint8_t pascal[kCommandTextSize];
    std::memcpy(pascal, record + 4, kCommandTextSize);
    if (pascal[0] > kCommandTextSize - 1) pascal[0] = kCommandTextSize - 1;
    file.ResolveString(text, pascal);
    return out;
}

}  // namespace

void ReadShortcuts(VResourceFile& file, int16_t id, VListOf<VObject*>& list) {
    const ResHandle h = file.GetByID(kResTypeShortcuts, id, nullptr);
    if (h == kNoResHandle) return;
    list.RemoveAll(false);
    const UiHooks& hooks = GetUiHooks();
    const uint32_t size = file.GetSize(h);
    if (const auto* data = static_cast<const uint8_t*>(file.Lock(h))) {
        const uint32_t count = hooks.newShortcut ? RecordCount(data, size, kShortcutRecordSize) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* record = data + kCountSize + kShortcutRecordSize * i;
            uint32_t command;
            std::memcpy(&command, record, sizeof command);
            const uint8_t key = record[4];
            const uint8_t flags = record[5];
            uint8_t options = 0;
            if (flags & 0x08) options |= 0x02;
            if (flags & 0x04) options |= 0x08;
            if (flags & 0x02) options |= 0x20;
            VObject* shortcut = hooks.newShortcut(command, key, (flags & 0x80) != 0, (flags & 0x40) != 0,
                                                  (flags & 0x20) != 0, (flags & 0x10) != 0, options);
            if (shortcut) AppendOwned(list, shortcut);
        }
        file.Unlock(h);
    }
    file.Release(h);
}

void ReadCommands(VListOf<VObject*>& list, VResourceFile& file, int16_t id) {
    const ResHandle h = file.GetByID(kResTypeCommands, id, nullptr);
    if (h == kNoResHandle) return;
    list.RemoveAll(false);
    const UiHooks& hooks = GetUiHooks();
    const uint32_t size = file.GetSize(h);
    const auto* data = static_cast<const uint8_t*>(file.Lock(h));
    if (!data) {
        file.Release(h);
        return;
    }
    const uint32_t count = hooks.newCommand ? RecordCount(data, size, kCommandRecordSize) : 0;
    VStr<255> text;
    for (uint32_t i = 0; i < count; ++i) {
        const CommandRecord entry = ReadCommandRecord(file, data + kCountSize + kCommandRecordSize * i, text);
        const bool hasSubCommands = entry.number < 0;
        VObject* command = hooks.newCommand(entry.magnitude, text, hasSubCommands);
        if (!command || !AppendOwned(list, command) || !hasSubCommands) continue;

        const ResHandle s = file.GetByText(kResTypeCommands, text, nullptr);
        if (s == kNoResHandle) continue;
        // A list naming itself is read from the data already held, so that
        // releasing it does not pull that data away mid-loop.
        const bool same = s == h;
        const uint32_t subSize = same ? size : file.GetSize(s);
        const auto* subData = same ? data : static_cast<const uint8_t*>(file.Lock(s));
        if (subData) {
            const uint32_t subCount = RecordCount(subData, subSize, kCommandRecordSize);
            VStr<255> subText;
            for (uint32_t k = 0; k < subCount; ++k) {
                const CommandRecord sub =
                    ReadCommandRecord(file, subData + kCountSize + kCommandRecordSize * k, subText);
                VObject* child = hooks.newCommand(sub.magnitude, subText, false);
                if (!child) continue;
                if (hooks.setCommandParent) hooks.setCommandParent(child, command);
                if (AppendOwned(list, child) && hooks.addSubCommand) hooks.addSubCommand(command, child);
            }
            if (!same) file.Unlock(s);
        }
        if (!same) file.Release(s);
    }
    file.Unlock(h);
    file.Release(h);
}
