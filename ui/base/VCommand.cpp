// Commands and their sub-command lists.
#include "ui/base/VCommand.h"

VCommand::VCommand(uint32_t number, const VString& text, bool hasSubCommands)
    : fNumber(number), fText(text), fHasSubCommands(hasSubCommands) {
    if (hasSubCommands) fSubCommands.reset(new VArrayListOf<VCommand*>);
}

void VCommand::AddSubCommand(VCommand* child) {
    if (fSubCommands && child) fSubCommands->AddTail(child);
}

int32_t VCommand::CountSubCommands() const { return fSubCommands ? fSubCommands->GetCount() : 0; }

VCommand* VCommand::GetSubCommand(int32_t position) const {
    return fSubCommands ? fSubCommands->GetAt(position) : nullptr;
}
