// A record stored in a preference document: an element holding one child
// element per numbered field. Each subsystem that keeps records in such a
// file derives its own kind and names and converts its fields; the lists
// of VXmlPrefs read and write them (see VXmlPrefsLists.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"

namespace xml {

class VXmlComplexNode : public VObject {
public:
    VXmlComplexNode(std::string_view name, int32_t fieldCount);
    VXmlComplexNode(const char* name, int32_t fieldCount);
    ~VXmlComplexNode() override = default;

    // A new empty record of the same kind, the caller's: the factory of
    // record-list reads, so it must never answer none.
    virtual VXmlComplexNode* New() const = 0;
    // The element name of field 1..N; false for a number the kind does not
    // know.
    virtual bool GetFieldName(int32_t field, std::string* name) const = 0;
    virtual bool GetFieldValue(int32_t field, std::string* text) const = 0;
    virtual bool SetFieldValue(int32_t field, std::string_view text) = 0;

    const std::string& GetName() const { return fName; }
    int32_t GetFieldCount() const { return fFieldCount; }

private:
    std::string fName;  // in a record list, the element name of each record
    int32_t fFieldCount = 0;
};

// The owning list of records a record-list read fills.
using VXmlComplexNodeList = VArrayListPtrOf<VXmlComplexNode*>;

}  // namespace xml
