// The flush's index-page step: every dirty page of every index, in its
// stored form at its address, its dirty mark cleared once in place.
#pragma once

#include "platform/toolbox/Memory.h"

class FlushPieces;
OSErr GatherChangedIndexPages(FlushPieces& pieces);
// Installs the step in the cache flush.
void StartIndexPageFlush();
