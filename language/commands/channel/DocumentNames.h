// Documents named by methods: a name (Mac Roman, at most 255 characters)
// as a path, a name that designates a document taken as it is and any
// other left to the file dialog (which, with no one at a screen, answers
// cancel), and the creation and deletion of the files themselves.
#pragma once

#include <cstdint>
#include <string>

#include "language/values/CommandCall.h"

namespace lang {

inline constexpr uint32_t kDocumentCreator = 0x51373E36;  // 'Q7>6'
inline constexpr uint32_t kTextType = 0x54455854;         // 'TEXT'
inline constexpr uint32_t kAnyType = 0x40404040;          // '@@@@'

// Argument n as a name (a string or text, cut to 255 characters); empty
// for other kinds and beyond the count.
void DocumentNameArgument(const CommandCall& call, int32_t n, uint8_t name[256]);

// A full path stands; a bare name is in the document folder (the
// structure's). Empty for an empty name or one the file layer refuses.
std::string DocumentPathOfName(const uint8_t* name);
// The path as a name for the reports and the DOCUMENT variable.
void NameOfDocumentPath(const std::string& path, uint8_t name[256]);

// The document to open (an existing file) or to save under (a file whose
// folder exists): the name's, else the one the dialog gives. The chosen
// path goes into DOCUMENT. False when the dialog was cancelled.
bool ChooseDocumentToOpen(const uint8_t* name, uint32_t type, std::string* path);
bool ChooseDocumentToSave(const uint8_t* name, uint32_t type, std::string* path);

// A new empty file with the program's creator and the type (private
// permissions): 0, dupFNErr when something is there already, or the
// error.
int16_t CreateDocumentFile(const std::string& path, uint32_t type);
// The file deleted, then made again empty.
int16_t ReplaceDocumentFile(const std::string& path, uint32_t type);
int16_t DeleteDocumentFile(const std::string& path);
bool DocumentExists(const std::string& path);

}  // namespace lang
