// The measuring painter's metrics.
#include "ui/graphics/VComputingPainter.h"

#include "toolbox/strings/VString.h"

int32_t VComputingPainter::GetTextWidth(const VString& text) const { return text.GetLength() * kCharWidth; }
