// Section "All" of "Q7.INI", the journal header checks and the forwarders.
#include "server/IniOptions.h"

#include "engine/core/Alerts.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "server/ShellServices.h"

namespace shell {

namespace {

constexpr int16_t kLogMessagesList = 171;
constexpr int32_t kPostScriptDontEraseOption = 157;
constexpr uint32_t kDibMask = 0x1400;

IniOptions gIniOptions;
ShellForwardHooks gForwardHooks;

// Only the bits under mask change. With flags 0x1400, mask 0x1400 and value 0x0400 the result is
// 0x0400, and bits outside the mask keep their state.
void ApplyDrawingFlags(uint32_t mask, uint32_t value) {
    IniOptions& o = gIniOptions;
    o.layerDrawingFlags = (o.layerDrawingFlags & ~mask) | (value & mask);
}

int32_t ReadAllSection(const std::string& path, const char* key, int32_t defaultValue) {
    return ReadProfileInt(path, "All", key, defaultValue);
}

// Negative when a is earlier than b.
int32_t CompareStamps(const JournalStamp& a, const JournalStamp& b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

}  // namespace

IniOptions& GetIniOptions() { return gIniOptions; }

void ReadClipboardOptions() {
    const std::string path = ServerProfilePath();
    IniOptions& o = gIniOptions;
    o.dibFlags = 0x1000;
    ApplyDrawingFlags(0x1000, 0x1000);
    struct DibKey {
        const char* key;
        uint32_t flags;
    };
    // A key that reads as 0 is skipped and clears nothing, so with none set the 0x1000 stored
    // above stays. With DIB and DIB8 both set, dibFlags goes 0x1400, then 0x0400, and the two-bit
    // mask drops 0x1000 from the drawing flags.
    for (const DibKey& k : {DibKey{"DIB", 0x1400}, DibKey{"DIB16", 0x1000}, DibKey{"DIB8", 0x0400}}) {
        if (ReadAllSection(path, k.key, 0) == 0) continue;
        o.dibFlags = k.flags;
        ApplyDrawingFlags(kDibMask, k.flags);
    }
    // This switch needs a value above zero, so -1 turns it off, while for the next two -1 counts
    // as on.
    o.delayClipConversion = ReadAllSection(path, "DelayClipConversion", 1) > 0;
    o.clipPrintLayout = ReadAllSection(path, "ClipPrintLayout", 1) != 0;
    o.printEps = ReadAllSection(path, "PrintEPS", 1) != 0;
    o.layerOption157 = ReadAllSection(path, "PostScriptDontErase", 0);
    mac::SetLayerOption(0, kPostScriptDontEraseOption, o.layerOption157);
}

int16_t CompareLogWithDatabase(const JournalIdentity& header, const JournalIdentity& database) {
    if (header.databaseId != database.databaseId) return 1;
    // The sum is made in 64 bits so that a database sequence of 0xFFFFFFFF plus one does not wrap
    // to 0. Against a database at 10, a header at 11 passes and one at 12 gives code 2.
    if (int64_t(header.sequence) > int64_t(database.sequence) + 1) return 2;
    const int32_t first = CompareStamps(header.first, database.first);
    if (first == 0) return 0;
    if (first < 0) return 5;
    // Reached only when the header's first stamp is the later one; equal second stamps give 4.
    return CompareStamps(header.second, database.second) > 0 ? 3 : 4;
}

int16_t CompareLogWithDatabase(const JournalIdentity& header) {
    JournalIdentity database;
    if (!gForwardHooks.databaseJournal || !gForwardHooks.databaseJournal(&database)) return 1;
    return CompareLogWithDatabase(header, database);
}

void ReportLogMismatch(int16_t code) {
    int16_t item = 0;
    switch (code) {
        case 1: item = 11; break;
        case 2: item = 12; break;
        case 4: item = 6; break;
        case 5: item = 8; break;
        // Codes 0 and 3 end here without an alert.
        default: return;
    }
    // Room for a Pascal string at its longest: the length byte and 255 characters.
    uint8_t text[256];
    mac::GetListString(text, kLogMessagesList, item);
    ShowAlertMessage(text);
}

void SetShellForwardHooks(const ShellForwardHooks& hooks) { gForwardHooks = hooks; }
const ShellForwardHooks& GetShellForwardHooks() { return gForwardHooks; }

bool ChooseDatabaseQuietly() {
    constexpr int16_t kQuietMode = 3;
    return gForwardHooks.chooseDatabase && gForwardHooks.chooseDatabase(kQuietMode);
}

void RequestServerWindowRefresh(int16_t flag) {
    if (gForwardHooks.refreshServerWindow) gForwardHooks.refreshServerWindow(flag);
}

bool IsAnyTransactionOpen() { return gForwardHooks.anyTransactionOpen && gForwardHooks.anyTransactionOpen(); }

// The hooks go too, so SetShellForwardHooks must run again before the forwarders reach anything.
void ResetIniOptions() {
    gIniOptions = IniOptions{};
    gForwardHooks = ShellForwardHooks{};
}

}  // namespace shell
