// libX11 and SDL keep one-time allocations of the X connection (its locale
// and input method tables, and the D-Bus connection SDL opens for input
// methods) past exit; they are the libraries', not ours.
// Included by one file of each display test program (a second definition
// would not link).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\nleak:libSDL2\nleak:libdbus-1.so\nleak:libfontconfig.so\n"; }
#endif
