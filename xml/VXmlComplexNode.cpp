// The record base of preference documents (see VXmlComplexNode.h).
#include "xml/VXmlComplexNode.h"

namespace xml {

VXmlComplexNode::VXmlComplexNode(std::string_view name, int32_t fieldCount)
    : fName(name), fFieldCount(fieldCount < 0 ? 0 : fieldCount) {}

VXmlComplexNode::VXmlComplexNode(const char* name, int32_t fieldCount)
    : VXmlComplexNode(std::string_view(name ? name : ""), fieldCount) {}

}  // namespace xml
