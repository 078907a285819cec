// The documents methods open: a document reference is the toolbox layer's
// 16-bit file reference carried in a time value, valid in every process,
// open until a method closes it (or the channel that opened it is closed)
// and closed when the database closes. Only references opened here are
// ever written, read or closed through a reference a method gives, so no
// number a method makes up reaches the data file or the structure.
//
// The commands of other families that take document references (the
// document and folder commands, the XML commands) open and close them
// through these calls as well.
#pragma once

#include <cstdint>
#include <string>

#include "language/values/LangValue.h"

namespace lang {

// A value of the time kind whose payload is the reference, sign-extended.
void SetDocumentReferenceValue(LangValue& value, int16_t reference);
// The reference a time, longint, integer or real value carries; 0 for
// other kinds.
int16_t DocumentReferenceOfValue(const LangValue& value);

// Opens the file at path (UTF-8) with the toolbox layer's permission and
// keeps the reference as an open document; 0 or the layer's error.
int16_t OpenDocumentFile(const std::string& path, int8_t permission, int16_t* reference);
// Takes a reference opened elsewhere as an open document.
bool AdoptDocument(int16_t reference);
// The reference names a document open here.
bool IsOpenDocument(int16_t reference);
// A number that tells this opening of the document from every other one in
// the run (what is kept for a document sees its reference reused for another
// opening); 0 when the reference names no open document.
uint32_t DocumentOpening(int16_t reference);
// Closes an open document and forgets it: 0, the close's error, or
// rfNumErr (nothing done) for a reference that is no open document.
int16_t CloseDocument(int16_t reference);
// Every open document closed (the database closes).
void CloseAllDocuments();
int32_t OpenDocumentCount();

}  // namespace lang
