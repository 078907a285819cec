// The language's DOM commands: parse an XML file or variable into a
// document, walk it, read names, values and attributes, build and change
// it, write it out and close it. Each works through the XML manager's
// documents and the references of XmlReferences.h, and sets OK.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace xmlcmd {

// The XML error codes the commands raise.
inline constexpr int32_t kErrNoSaxObject = 9915;
inline constexpr int32_t kErrNoElementOpen = 9916;
inline constexpr int32_t kErrNotATextArray = 9917;
inline constexpr int32_t kErrBadElementName = 9918;
inline constexpr int32_t kErrBadEncoding = 9919;
inline constexpr int32_t kErrNoSaxEvent = 9920;
inline constexpr int32_t kErrSaxNotAtStart = 9921;
inline constexpr int32_t kErrMissingValue = 9922;
inline constexpr int32_t kErrEmptyAttributeName = 9923;
inline constexpr int32_t kErrNoElement = 9925;
inline constexpr int32_t kErrNoDocument = 9926;
inline constexpr int32_t kErrNoDocumentToWrite = 9927;
inline constexpr int32_t kErrNoSuchChild = 9928;
inline constexpr int32_t kErrBadChildIndex = 9929;
inline constexpr int32_t kErrNoSuchAttribute = 9930;
inline constexpr int32_t kErrBadAttributeIndex = 9931;
inline constexpr int32_t kErrNoXmlLibrary = 9932;
inline constexpr int32_t kErrCannotCreateFile = 45;
// The title items of the XML error list.
inline constexpr int16_t kParseErrorItem = 1, kXmlErrorItem = 2, kNoLibraryItem = 3;

void DomParseFileCommand(lang::CommandCall& call);         // 719
void DomParseVariableCommand(lang::CommandCall& call);     // 720
void DomDocumentInfoCommand(lang::CommandCall& call);      // 721
void DomCloseCommand(lang::CommandCall& call);             // 722
void DomMoveCommand(lang::CommandCall& call);              // 723, 724, 923, 924, 925
void DomChildByNameCommand(lang::CommandCall& call);       // 725
void DomCountChildrenCommand(lang::CommandCall& call);     // 726
void DomCountAttributesCommand(lang::CommandCall& call);   // 727
void DomAttributeByNameCommand(lang::CommandCall& call);   // 728
void DomAttributeByIndexCommand(lang::CommandCall& call);  // 729
void DomGetNameCommand(lang::CommandCall& call);           // 730
void DomGetValueCommand(lang::CommandCall& call);          // 731
void DomGetErrorCommand(lang::CommandCall& call);          // 732
void DomSetOptionsCommand(lang::CommandCall& call);        // 859
void DomNewDocumentCommand(lang::CommandCall& call);       // 861
void DomExportFileCommand(lang::CommandCall& call);        // 862
void DomExportVariableCommand(lang::CommandCall& call);    // 863
void DomFindByPathCommand(lang::CommandCall& call);        // 864
void DomCreateElementCommand(lang::CommandCall& call);     // 865
void DomSetAttributesCommand(lang::CommandCall& call);     // 866
void DomRenameCommand(lang::CommandCall& call);            // 867
void DomSetValueCommand(lang::CommandCall& call);          // 868
void DomRemoveCommand(lang::CommandCall& call);            // 869

std::span<const lang::CommandBodyEntry> DomCommandBodies();

}  // namespace xmlcmd
