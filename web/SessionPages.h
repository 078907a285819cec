// The links of a page served inside a web session, rewritten so that the
// browser stays in the session: pages of the web folder go through
// "/Q7file/" ("/Q7frame/" in a FRAME), other files through "/Q7Bin/", the
// session's own URLs keep theirs; each link that must name the session
// carries the context suffix. With relative URLs (the session known by its
// cookie) the links carry no suffix and the page's head gets a BASE that
// holds it.
#pragma once

#include <string>
#include <string_view>

namespace web {

struct SessionLinks {
    // The page's path in the web folder ("dir/page.html"): relative links
    // are resolved against its folder.
    std::string pagePath;
    // "/%23%23" with the session's serials: what an absolute link gets.
    std::string suffix;
    // Relative URLs: the links are written without the leading "/" and
    // without suffix, under base (the "http://host/%23%23s.p/" the page's
    // head names).
    bool relative = false;
    std::string base;
};

// The page with its links rewritten; bytes outside the rewritten values
// are copied unchanged.
std::string RewriteSessionLinks(std::string_view page, const SessionLinks& links);

// The path of url resolved against the folder of pagePath, within the web
// folder: ".." stops at its top. A url that starts with "/" starts there.
std::string ResolveAgainstPage(std::string_view pagePath, std::string_view url);

}  // namespace web
