// The language's SAX commands on document files the language opened:
// writing a document piece by piece (declaration, document type, comments,
// processing instructions, elements with attributes, values, CDATA) and
// reading one event after another with the details of each; and the XML
// side of closing such a file.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace xmlcmd {

void SaxStartDocumentCommand(lang::CommandCall& call);          // 858
void SaxDoctypeCommand(lang::CommandCall& call);                // 851
void SaxCommentCommand(lang::CommandCall& call);                // 852
void SaxProcessingInstructionCommand(lang::CommandCall& call);  // 857
void SaxOpenElementCommand(lang::CommandCall& call);            // 853, 921
void SaxElementValueCommand(lang::CommandCall& call);           // 855
void SaxCDataCommand(lang::CommandCall& call);                  // 856
void SaxCloseElementCommand(lang::CommandCall& call);           // 854
void SaxNextEventCommand(lang::CommandCall& call);              // 860
void SaxEventDataCommand(lang::CommandCall& call);              // 873 to 879

// Before the language closes a document file: a writer's open elements
// are closed and the writer goes; a reader goes and closes the file (true:
// nothing is left for the language to close).
bool SaxCloseDocument(lang::CommandCall& call);

std::span<const lang::CommandBodyEntry> SaxCommandBodies();

}  // namespace xmlcmd
