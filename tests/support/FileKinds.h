// A file-kind table installed for the life of a test, as the system services
// install theirs when they are made: ended by the row of '????' as a loaded
// table is, and the table installed before it put back at the end.
// Header-only; needs the toolbox's files.
#pragma once

#include "toolbox/files/VFileKinds.h"

class InstalledFileKinds {
public:
    InstalledFileKinds() : fPrevious(GetFileKindTable()) {
        fTable.AppendWildcardKind();
        SetFileKindTable(&fTable);
    }
    ~InstalledFileKinds() { SetFileKindTable(fPrevious); }
    InstalledFileKinds(const InstalledFileKinds&) = delete;
    InstalledFileKinds& operator=(const InstalledFileKinds&) = delete;

    VFileKindTable& Table() { return fTable; }

private:
    VFileKindTable fTable;
    VFileKindTable* fPrevious;
};
