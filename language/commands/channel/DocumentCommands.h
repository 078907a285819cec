// The document commands: a document opened (264), opened at its end (265)
// or created (266), giving a document reference; one closed (267, through
// the dispatcher); one deleted by name (159); a file type given its name
// extension for the file dialogs (366); and the translation maps of the
// text transfers loaded from a 'FILT' document or reset (205).
#pragma once

#include <cstdint>

#include "language/values/CommandCall.h"

namespace lang {

inline constexpr uint32_t kMapDocumentType = 0x46494C54;  // 'FILT'
inline constexpr int16_t kActionOpenDocument = 75;
inline constexpr int16_t kActionCreateDocument = 76;
inline constexpr int16_t kActionDeleteDocument = 110;
inline constexpr int16_t kActionLoadMap = 33;
inline constexpr int16_t kErrBadFileType = 65;
inline constexpr int16_t kErrBadExtension = 66;
// Open modes of 264.
inline constexpr int32_t kModeReadWrite = 0;
inline constexpr int32_t kModeWriteOnly = 1;
inline constexpr int32_t kModeReadOnly = 2;
inline constexpr int32_t kModeChooseOnly = 3;

void OpenDocumentCommand(CommandCall& call);     // 264, 265, 266
void DeleteDocumentCommand(CommandCall& call);   // 159
void MapFileTypesCommand(CommandCall& call);     // 366
void UseCharacterMapCommand(CommandCall& call);  // 205
// 267's close of a reference that is no XML document's: only a document
// opened by these commands is closed.
bool CloseDocumentReference(int16_t reference);

}  // namespace lang
