// The character and name table step of the start-up sequence.
#include "database/structure/CharAndNameTables.h"

#include "engine/core/TextComparison.h"

namespace structure {

namespace {

// Holds the installed builder callbacks and runs them in a fixed order at start-up, with the
// default sort tables standing in when there is no character table builder.
CharAndNameTableBuilders gBuilders;

}  // namespace

void SetCharAndNameTableBuilders(const CharAndNameTableBuilders& builders) { gBuilders = builders; }

void InitCharAndNameTables() {
    if (gBuilders.buildCharacterTables)
        gBuilders.buildCharacterTables();
    else
        BuildDefaultSortTables();
    // Each remaining builder is optional: a null one is skipped and the next still runs.
    if (gBuilders.buildNameIndexes) gBuilders.buildNameIndexes();
    if (gBuilders.sortNameIndexes) gBuilders.sortNameIndexes();
    if (gBuilders.buildShortTextIndexes) gBuilders.buildShortTextIndexes();
}

void ResetCharAndNameTables() { gBuilders = CharAndNameTableBuilders{}; }

}  // namespace structure
