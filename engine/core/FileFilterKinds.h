// Adding a file kind to a file filter: a kind that the system's file-kind
// table knows is appended with its companion value to the filter's parallel
// lists; known or not, it becomes the filter's default kind while the filter
// has none. Duplicates are not checked.
#pragma once

#include <cstdint>

class VFileFilter;

void AddFileKind(VFileFilter& filter, int32_t kind, int32_t companion);
