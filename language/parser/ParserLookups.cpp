// The parser's installable look-ups and the language's own defaults for
// commands, project methods and plug-in commands.
#include "language/parser/ParserLookups.h"

#include <cstring>

#include "language/values/CommandLookups.h"

namespace {

// Keeps one program-wide set of look-up hooks, and supplies the defaults for commands, methods and
// plug-in commands. These pass the search to the language's command look-ups and turn the result
// into a number, a spelling or a token payload.
ParserLookupHooks gParserLookupHooks;

}  // namespace

bool CParserFilter::AcceptsCommand(int16_t) { return true; }

bool CParserFilter::AcceptsMethod(const uint8_t*) { return true; }

// Replaces the whole set: an entry left null clears the one installed before, so changing one
// means starting from a copy of the current set.
void SetParserLookupHooks(const ParserLookupHooks& hooks) { gParserLookupHooks = hooks; }

const ParserLookupHooks& GetParserLookupHooks() { return gParserLookupHooks; }

namespace parser_defaults {

int16_t FindCommand(const uint8_t* name) { return lang::FindCommandByName(name); }

bool FindMethod(const uint8_t* name, uint8_t methodMode, uint8_t* spelling) {
    const lang::MethodSource& source = lang::GetMethodSource();
    if (!source.methodList || !source.methodCount) return false;
    const Handle list = source.methodList();
    const int16_t count = source.methodCount();
    const int16_t number = lang::FindMethodByName(list, count, name, methodMode != 0);
    if (number < 1) return false;
    // The method's own spelling, from its entry when the entry is there.
    const int32_t offset = (int32_t(number) - 1) * lang::kMethodEntrySize;
    const uint8_t* data = mac::HandleData(list);
    if (data && offset + lang::kMethodNameField <= mac::GetHandleSize(list)) {
        // A length byte too big for the name field is cut to the field size less one, keeping the
        // copy inside it.
        const uint8_t length = data[offset] < lang::kMethodNameField ? data[offset] : lang::kMethodNameField - 1;
        spelling[0] = length;
        std::memcpy(spelling + 1, data + offset + 1, length);
    } else {
        // At most 31 characters plus the length byte fill the caller's 32 bytes.
        const uint8_t length = name[0] < 31 ? name[0] : 31;
        spelling[0] = length;
        std::memcpy(spelling + 1, name + 1, length);
    }
    return true;
}

bool FindPluginCommand(const uint8_t* name, uint8_t* payload) {
    const int16_t position = lang::FindPluginCommand(name, false);
    if (position < 1) return false;
    // Cleared first, so a payload left unwritten counts as not found.
    payload[0] = 0;
    lang::PluginCommandPayload(payload, position);
    return payload[0] != 0;
}

}  // namespace parser_defaults
