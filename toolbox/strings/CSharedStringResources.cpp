// The shared string read from an item of a string-list resource of the open
// resource files.
#include "platform/toolbox/Resources.h"
#include "toolbox/strings/CSharedString.h"

void CSharedString::AssignFromStringList(int16_t listId, int16_t index) noexcept {
    uint8_t pascal[256];
    pascal[0] = 0;
    mac::GetListString(pascal, listId, index);
    AssignMacPString(pascal);
}
