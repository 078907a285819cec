// Tag expansion of the pages a web process sends: value tags, IF / ELSE /
// ENDIF blocks, LOOP blocks over arrays, the current selection of a table
// or a project method, included pages and the text of project methods.
// Tags are written in HTML comments (or, with 'wvar' 0, values between
// square brackets); letter case does not matter. A faulty tag never stops
// the page: it becomes a visible error text. A text a tag inserts is never
// expanded again, so no value, stored text or posted field can run a tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/WebFiles.h"
#include "web/WebProcess.h"

namespace web {

struct PageTagContext {
    // The page is itself being included: its include tags are refused.
    bool includeRefused = false;
    // The page's own path inside the web folder (an include of it is refused).
    std::string pageName;
};

// Loop errors, as StepTagLoop reports them.
inline constexpr int32_t kLoopNoArgument = 1;
inline constexpr int32_t kLoopBadTable = 2;
inline constexpr int32_t kLoopNotArray = 3;
inline constexpr int32_t kLoopNoMethod = 4;
inline constexpr int32_t kLoopRefused = 5;
inline constexpr int32_t kLoopMethodFailed = 6;

// Expands page in place.
void ExpandPageTags(WebProcessState& p, std::string& page, const PageTagContext& context);

// Expands the tags of a page of the web folder into out. What the page's
// text says is read once and kept, with its expressions' code, while the
// file (its exact version), the tag form and the code fingerprint stand;
// the expansion is the one ExpandPageTags gives. ready, when given, runs
// between reading and expanding and may refuse. False when the file cannot
// be read or ready refused.
bool ExpandPageFile(WebProcessState& p, const WebFile& file, const PageTagContext& context, std::string* out,
                    bool (*ready)(WebProcessState&) = nullptr);
// The pages kept, and how many times a page file was read into steps.
size_t KeptPageCount();
uint64_t KeptPageReads();
void ForgetKeptPages();

// The text of one value tag (the whole tag, kind as the expansion numbers
// them), of an IF condition and the steps of a LOOP.
std::string ExpandValueTag(WebProcessState& p, std::string_view tag, int32_t kind);
bool EvaluateTagCondition(WebProcessState& p, std::string_view text, bool* failed);

// The user agent can show positioned blocks ("Mozilla/4" or "Mozilla/5").
bool AcceptsPositionedBlocks(const WebProcessState& p);

}  // namespace web
