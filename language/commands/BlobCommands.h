// The BLOB commands: the size of a BLOB, 16- and 32-bit integers and reals
// written and read at an offset in a chosen byte order, texts in four
// layouts, any variable stored into a BLOB and read back in the tagged,
// byte-order aware form, byte ranges copied, inserted and deleted, whether
// a BLOB is compressed, and whole documents read into and written from BLOBs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// The tag before a variable's value: its bytes 52 56 4C 42 in this order,
// 42 4C 56 52 from a big-endian writer.
inline constexpr uint32_t kVariableInBlobTag = 0x424C5652;
inline constexpr int16_t kErrOffsetOutsideBlob = -111;
inline constexpr int16_t kActionWriteBlob = 105;
inline constexpr int16_t kActionReadBlob = 116;
inline constexpr int16_t kErrCannotAssign = 61;
inline constexpr int16_t kErrNotAVariable = 30;

// Where a variable's value stored at offset in bytes reads from: the value
// (owned by the caller) and the offset just past it. False, with value
// undefined, when the tag is wrong or the data short or damaged; every
// length in the data is bounded by the bytes.
bool ReadVariableFromBytes(std::span<const uint8_t> bytes, int32_t offset, LangValue& value, int32_t& end);

void WriteBlobNumberCommand(CommandCall& call);  // 548, 550, 552
void ReadBlobNumberCommand(CommandCall& call);   // 549, 551
void BlobSizeCommand(CommandCall& call);         // 605
void SetBlobSizeCommand(CommandCall& call);      // 606
void VariableToBlobCommand(CommandCall& call);   // 532
void BlobToVariableCommand(CommandCall& call);   // 533
void DocumentToBlobCommand(CommandCall& call);   // 525
void BlobPropertiesCommand(CommandCall& call);   // 536
void BlobToRealCommand(CommandCall& call);       // 553
void TextToBlobCommand(CommandCall& call);       // 554
void BlobToTextCommand(CommandCall& call);       // 555
void CopyBlobCommand(CommandCall& call);         // 558
void InsertInBlobCommand(CommandCall& call);     // 559
void DeleteFromBlobCommand(CommandCall& call);   // 560

// The bytes of the BLOB argument n names; false when it names none or a
// BLOB without data.
bool ReadBlobArgument(const CommandCall& call, int32_t n, std::vector<uint8_t>& bytes);
// The writer the BLOB-writing commands share: the BLOB of argument 2 is
// appended to when argument 3 or 4 is the "*", written at the offset the
// variable of argument 4 holds (which then moves past the bytes), else
// replaced by the bytes. Sets OK; false, reported, when nothing is written.
bool WriteBytesToBlobArgument(CommandCall& call, std::span<const uint8_t> bytes);
// The reader: destination's size in bytes from the BLOB of argument 1, at
// the offset the variable of argument 3 holds (moved past them), else 0.
// Sets OK; a negative offset or a read past the end reports -111.
bool ReadBytesFromBlobArgument(CommandCall& call, std::span<uint8_t> destination);
void BlobToDocumentCommand(CommandCall& call);   // 526

inline constexpr int16_t kActionReadDocument = 75;
inline constexpr int16_t kActionWriteDocument = 76;
// The folder a document named without a path is taken in (the structure's
// folder); without a source, the process's current folder.
using DocumentFolderSource = std::string (*)();
void SetDocumentFolderSource(DocumentFolderSource source);
DocumentFolderSource GetDocumentFolderSource();

std::span<const CommandBodyEntry> BlobCommandBodies();

}  // namespace lang
