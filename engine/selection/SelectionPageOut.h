// The purge's last resort: the processes' selections go to their swap
// files. Installed into the purge from above, with the swap files.
#pragma once

#include <cstdint>

// For every live process with table entries (its record and entries made
// current for the walk, as they were after): each loaded page of a paged
// selection is written to the table's file when it changed and let go, to
// be read back when next asked for; then, when still short, one selection
// of another process holding more than 1,024 numbers in memory is made
// paged, which ends the step. Entries being resized are left alone, and so
// are the plain selections of the running process, whose code may be
// using their numbers. Answers the bytes released; nothing when another
// process's entries are already borrowed.
int32_t PageOutSelections(int32_t wanted);
