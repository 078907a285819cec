# Turns a text resource into a C++ source holding it as a string, so the
# program carries the text and cannot start without it.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -P EmbedText.cmake
file(READ "${INPUT}" _text)
string(FIND "${_text}" ")q7text\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
get_filename_component(_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${_name} at build time; edit the text, not this file.
#include <string_view>

namespace ${NAMESPACE} {

std::string_view ${FUNCTION}() {
    static constexpr std::string_view kText = R\"q7text(${_text})q7text\";
    return kText;
}

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
