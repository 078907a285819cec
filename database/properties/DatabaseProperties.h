// The database properties dialog ("DatabaseProperties"): a form of pages
// chosen from its page list ("lst_Pages"). The pages' owners fill them
// when the dialog opens, react to each event of an object (refusing
// "Apply", the accepting object, by clearing the accept byte) and take
// their items back when it is accepted.
#pragma once

#include <cstdint>

class VDialQ7;

namespace properties {

struct PropertiesPageHooks {
    void (*open)(VDialQ7& dialog) = nullptr;
    // name: a Pascal string.
    void (*event)(VDialQ7& dialog, const uint8_t* name, uint8_t* accept) = nullptr;
    // The dialog was accepted: the pages' result.
    int32_t (*close)() = nullptr;
};
void SetPropertiesPageHooks(const PropertiesPageHooks& hooks);
const PropertiesPageHooks& GetPropertiesPageHooks();

// Runs the dialog modally with item of its page list chosen; true when it
// was accepted.
bool RunDatabasePropertiesDialog(int16_t item);

}  // namespace properties
