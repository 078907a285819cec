// A command of the interface: its number and text, its parent, and - for a
// command made with sub-commands - the list of them. The sub-command list
// only refers to the children; whoever made them owns them.
#pragma once

#include <cstdint>
#include <memory>

#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VCommand : public VObject {
public:
    VCommand(uint32_t number, const VString& text, bool hasSubCommands);

    // Appends child when this command was made with sub-commands; otherwise
    // nothing.
    void AddSubCommand(VCommand* child);
    void SetParent(VCommand* parent) { fParent = parent; }

    uint32_t GetNumber() const { return fNumber; }
    const VString& GetText() const { return fText; }
    bool HasSubCommands() const { return fHasSubCommands; }
    VCommand* GetParent() const { return fParent; }
    int32_t CountSubCommands() const;
    // position from 1; null outside the list.
    VCommand* GetSubCommand(int32_t position) const;

private:
    uint32_t fNumber;
    VText fText;
    bool fHasSubCommands;
    VCommand* fParent = nullptr;
    std::unique_ptr<VArrayListOf<VCommand*>> fSubCommands;
};
