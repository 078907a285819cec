// The filters a plug-in installs on the web server: the request filter,
// which may rewrite a contextual request before it is handled, and the
// page filter, which may rewrite the answer a context process built.
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct WebProcessState;

// The most bytes a filter's answer may hold; a longer one is not taken.
inline constexpr int32_t kMaxFilteredBytes = 64 * 1024 * 1024;

// Whether the plug-in's filters see this request: contextual, served for a
// context process.
bool FiltersApply(const WebProcessState& p);
// Whether a plug-in gave a page filter.
bool PageFilterInstalled();
// Whether the page filter sees the answer before its conversion to the web
// character set.
bool FiltersTakeRawText(const WebProcessState& p);

// The request buffer handed to the request filter; what it answers
// replaces it. Nothing happens without a filter or outside a context.
void ApplyRequestFilter(WebProcessState& p);
// The answer handed to the page filter; true when it answered new bytes,
// which replace `data`.
bool ApplyPageFilter(const WebProcessState& p, std::string& data);

}  // namespace web
