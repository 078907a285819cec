// The start-up step that builds the engine's character tables and its
// sorted name indexes. The builders live in the shell, above this library,
// and are installed from there; until then the step builds the default
// sort tables only.
#pragma once

namespace structure {

struct CharAndNameTableBuilders {
    void (*buildCharacterTables)() = nullptr;
    void (*buildNameIndexes)() = nullptr;
    void (*sortNameIndexes)() = nullptr;
    void (*buildShortTextIndexes)() = nullptr;
};
void SetCharAndNameTableBuilders(const CharAndNameTableBuilders& builders);

// Runs the builders in that order, once at start-up.
void InitCharAndNameTables();

// Back to the state at load: no builders.
void ResetCharAndNameTables();

}  // namespace structure
