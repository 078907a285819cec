// The picture services the engine-call requests reach: a picture converted
// to another format (request 254) and a picture repaired before use
// (request 562). A PICT converts to an enhanced metafile (its pixels as
// one bit copy); a metafile converts to a PICT of what it draws.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// Four-character codes of the targets of request 254.
inline constexpr uint32_t kTargetEmf = 0x454D4620;       // 'EMF '
inline constexpr uint32_t kTargetWmf = 0x574D4620;       // 'WMF '
inline constexpr uint32_t kTargetConverter = 0x5154494D;  // 'QTIM', the format in the subformat
inline constexpr uint32_t kFormatPict = 0x50494354;      // 'PICT'

// A new handle (the caller's) holding the picture in the target format, 0
// when it cannot be converted. 'EMF ' gives the metafile's bits, 'WMF ' a
// Windows metafile (standard header) of its pixels as one stretched DIB. Through the converter ('QTIM'), a PICT
// asked for as a PICT is a copy of its bytes, any other subtype the file
// bytes of the media layer's exporter of it (none for a subtype without
// one, Photoshop's among them).
Handle ConvertPictToFormat(Handle picture, uint32_t target, uint32_t subformat);

// The enhanced metafile's bits played over white into an off-screen
// painter of its frame and written as a version 2 PICT (header in host
// order, the caller's); 0 for bits that are no metafile or one that does
// not play.
Handle PictOfMetafile(Handle emf);

// The repair of a picture before use: the component size of its direct
// pixel maps capped at 8; true when the picture was changed. The picture is
// checked to be a block holding at least a PICT's size word and frame; ok
// is false when it is not.
bool LimitPictComponentSize(Handle picture, bool* ok);

