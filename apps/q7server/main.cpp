// The Q7 server program: q7server [-s] <structure file>.
#include "server/ProgramEntry.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps one allocation of its own past exit when it finds no
// usable font cache (a fresh home folder); libX11 and SDL keep their
// one-time allocations of the X connection (its locale and input method
// tables, the D-Bus connection SDL opens for input methods). They are the
// libraries', not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libSDL2\nleak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) { return shell::ProgramMain(argc, argv); }
