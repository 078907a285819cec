// The security part of the database library's start-up: the engine-wide
// security manager, libsodium, and the tables through which the engine (its
// user questions, the end of a process) reaches it.
#pragma once

// Once, after the engine's and the language's start; false when libsodium
// could not start (then no password can be checked, so none is accepted).
bool StartSecurity();
// Back to the state at load: every token released (those of process
// records too), the provider and the module closed, the manager gone, the
// lists, hashes, settings and hooks as at load.
void ResetSecurity();
