// Arguments that hold a block of bytes: a BLOB or a picture variable, an
// element of an array of them, a field of the current record (BLOB fields,
// through the field data access), or a value of that kind given as it is.
// The bytes are read once for a body and written back at most once.
#pragma once

#include <cstdint>
#include <vector>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "language/values/LangValueOps.h"
#include "language/values/VariableRefs.h"

namespace lang {

// The argument names a variable (interpreted) or carries a variable's long
// designator (compiled code).
bool DesignatesVariable(const LangValue& argument);

class HandleArgument {
public:
    // kind: kKindBlob or kKindPicture.
    HandleArgument(const CommandCall& call, int32_t n, uint8_t kind);
    ~HandleArgument();
    HandleArgument(const HandleArgument&) = delete;
    HandleArgument& operator=(const HandleArgument&) = delete;

    // The argument held a value of the kind (an empty one counts).
    bool HasData() const { return fHasData; }
    // The argument names something the bytes can be written back to: a
    // variable (or element) of the kind or still undefined, or a field.
    bool Named() const { return fRead; }
    std::vector<uint8_t>& Bytes() { return fBytes; }

    // Writes the bytes back as the value's content; false on a memory error
    // or when nothing is named.
    bool Store();

private:
    void ReadField(const LangValue& reference);

    uint8_t fKind;
    LangValue fField = UndefinedValue();
    bool fIsField = false;
    VariableRef fRef;
    LangValue fValue = UndefinedValue();
    std::vector<uint8_t> fBytes;
    bool fRead = false;
    bool fHasData = false;
};

}  // namespace lang
