// The handle and memory-block forms of the object root's persistence
// protocol, written over the memory streams: a stream over the block is
// opened, the object loads or saves itself through it, and the stream is
// always closed again. Installed into the object root at start-up.
#pragma once

void InstallObjectMemoryForms();
