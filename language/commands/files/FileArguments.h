// What the file, environment, resource and clipboard commands share: paths
// given by methods (Mac Roman texts, a bare name in the structure's folder)
// as the system's paths and back, the four-character codes of type
// arguments, and the status word with OK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "language/values/CommandCall.h"
#include "platform/os/Paths.h"

namespace lang {

// A method's path (Mac Roman) as a UTF-8 path; a name without a leading
// "/" is taken in the structure's folder. Empty for an empty text or a
// path the system would refuse (too long).
std::string PathOfMacText(std::string_view mac);
// Argument n as a path: "string" arguments are read as at most 255
// characters, "text" ones whole.
std::string PathArgument(const CommandCall& call, int32_t n, bool wholeText = false);

// PathOfMacText's path held where the command keeps it: a short absolute
// ASCII path (the usual one) is copied inline, with nothing allocated and
// nothing more to measure; any other is converted as PathOfMacText does.
class PathText {
public:
    explicit PathText(std::string_view mac);
    PathText(const PathText&) = delete;
    PathText& operator=(const PathText&) = delete;

    // NUL-terminated; characters after an embedded NUL are kept in view().
    const char* c_str() const { return data_; }
    std::string_view view() const { return {data_, size_}; }
    bool empty() const { return size_ == 0; }

private:
    // No name of a path this long can be longer than the system allows.
    static constexpr size_t kInlineBytes = size_t(os::kNameMaxBytes);
    char inline_[kInlineBytes + 1];
    std::string converted_;
    const char* data_ = inline_;
    size_t size_ = 0;
};
// PathArgument into a PathText.
PathText PathTextArgument(const CommandCall& call, int32_t n, bool wholeText = false);
// A UTF-8 name or path in Mac Roman ('?' for a character it has not).
std::string MacTextOfPath(std::string_view utf8);
// The same as a Pascal string of at most 255 characters.
void PascalOfPath(std::string_view utf8, uint8_t out[256]);
// A folder's path ends with one "/".
std::string WithFinalSlash(std::string path);

// The first four characters of a text or string argument, first in the
// high byte; false when it has fewer than four (or is no text).
bool CodeArgument(const CommandCall& call, int32_t n, uint32_t* code);
// The four characters of a code as a text, first character first.
std::string CodeText(uint32_t code);

// The process's status word (published as OK by UpdateOKVariable).
void SetStatus(bool ok);
// The status word and OK at once.
void PublishStatus(bool ok);

}  // namespace lang
