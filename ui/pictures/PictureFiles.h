// Pictures written to files of another format and picture files chosen to
// open: the media layer's exporter of a subtype writes a PICT to a file,
// or, when the user is to be asked, a save dialog offers the exporters and
// the file; the open dialog offers picture files. Without anyone to ask
// (no display, a server) the dialogs answer cancel at once.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

class VFile;

// What ExportPictToFile answers beyond the media layer's own errors.
inline constexpr int32_t kExportCancelled = -128;
// Paths longer than this many bytes are refused, never cut.
inline constexpr int32_t kMostExportPathBytes = 255;

// The toolbox picture (header in host order) through the exporter of the
// subtype into the file: 0 when written; -108 without memory; the path
// error (-37) for a path over the limit; 600 (media failure) for a subtype
// without exporter or a picture that does not play, nothing written. With
// askUser the path and the subtype are the save dialog's (the file's path
// not used); a cancel answers kExportCancelled with nothing written, and a
// given *chosen then receives a file of empty path. *chosen (the caller's)
// gets a new file of type '????' for the path written when askUser is set.
// Settings dialogs of the exporters do not exist: showSettings changes
// nothing.
int32_t ExportPictToFile(VFile* file, Handle picture, uint32_t subtype, bool showSettings, bool askUser,
                         VFile** chosen);
// The open dialog for one picture file (the importers' kinds); the chosen
// file (the caller's, of type '????') or null when cancelled.
VFile* ChoosePictureFile();
