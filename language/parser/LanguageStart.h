// The language runtime's part of the start-up sequence: what it installs
// into the engine and the toolbox, the state it sets up, and putting all of
// its state back. It lives with the values, which may call the rest of the
// runtime.
#pragma once

namespace lang {

// Installs the byte-swap templates (as the engine's resource converters'
// and the byte buffers' converters), the pointer relocation of packed
// records and the per-process variables tables; makes the interprocess
// table and reads the lexer's tables and the display formats' characters
// from the resource files open then, making those formats the toolbox's.
// Once, after the engine's start; false when memory ran out or the built-in
// templates do not parse (what could be installed is).
bool StartLanguage();

// Back to the state at load: no interprocess table, no command or method
// index, lexer tables to be read again, every runtime setting and hook
// table of the language as it was.
void ResetLanguage();

}  // namespace lang
