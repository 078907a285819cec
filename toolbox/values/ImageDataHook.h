// Creation of picture data for the value readers of the toolbox. Pictures
// live in a higher layer, which installs its factory at start-up; until then
// every kind answers null.
#pragma once

#include <cstdint>

class VValue;

// A new, empty image-data object of the kind (owned by the caller), or null.
using NewImageDataFunction = VValue* (*)(int32_t kind);

// Installs the factory (null uninstalls); answers the previous one.
NewImageDataFunction SetNewImageDataHook(NewImageDataFunction hook);
NewImageDataFunction GetNewImageDataHook();

// Through the installed factory; null without one.
VValue* NewImageDataOfKind(int32_t kind);
