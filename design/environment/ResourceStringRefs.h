// Resource string references: wherever a label can be typed, a text made of
// ':', a list id, ',' and an index stands for that item of the open
// database's string lists ('STR#'). Either number may instead name an
// interprocess variable (after the mark 0xD7, "<>" or the language's
// interprocess mark), so one label can follow a value chosen at run time.
#pragma once

#include <cstdint>

// The open database's resource file; missing or answering 0: no database
// is open and the current file stays as it is.
struct ResourceStringRefHooks {
    int16_t (*databaseResourceFile)() = nullptr;
};
void SetResourceStringRefHooks(const ResourceStringRefHooks& hooks);
const ResourceStringRefHooks& GetResourceStringRefHooks();

// In place (a Pascal text of 256 bytes): the text becomes the item it
// refers to, or keeps its value when it is no complete reference. Callers
// test that the first character is ':' before calling.
void ResolveResourceStringRef(uint8_t* text);
// The number one part stands for, 0 when it stands for none.
int16_t EvaluateStringRefPart(const uint8_t* part);

// Installs ResolveResourceStringRef as the language's string reference
// resolver; ResetDesign removes it and the hooks.
void StartDesign();
void ResetDesign();
