// The Q7 server program: q7server [-s] <structure file>.
#include "server/ProgramEntry.h"

int main(int argc, char** argv) { return shell::ProgramMain(argc, argv); }
