// The links of a session's page: which are rewritten and how, with
// absolute URLs (the context suffix on pages and session URLs) and relative
// ones (no suffix, and a base in the page's head), and the resolution of a
// link against the page's folder, which never climbs out of the web folder.
#include <gtest/gtest.h>

#include <string>

#include "web/SessionPages.h"

namespace {

using namespace web;

SessionLinks Absolute() {
    SessionLinks links;
    links.pagePath = "dir/page.html";
    links.suffix = "/%23%2377.3";
    return links;
}

std::string Rewritten(const std::string& tag, const SessionLinks& links = Absolute()) {
    return RewriteSessionLinks(tag, links);
}

TEST(SessionPages, LinksOfAbsolutePagesAreRewrittenByTheirKind) {
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {R"(<A HREF="next.html">)", R"(<A HREF="/Q7file/dir/next.html/%23%2377.3">)"},
        {R"(<a href = "next.html#top">)", R"(<a href = "/Q7file/dir/next.html/%23%2377.3#top">)"},
        {R"(<img src="/img/a b.gif">)", R"(<img src="/Q7Bin/_/img/a%20b.gif">)"},
        {R"(<FRAME SRC="../top.htm">)", R"(<FRAME SRC="/Q7frame/top.htm/%23%2377.3">)"},
        {R"(<form action="/Q7METHOD/Visit?x=1">)", R"(<form action="/Q7METHOD/Visit/%23%2377.3?x=1">)"},
        {R"(<body background="b.jpg" bgcolor="red">)", R"(<body background="/Q7Bin/dir/b.jpg" bgcolor="red">)"},
        // Left alone: other sites, mail, scripts, the server's pictures, gateways.
        {R"(<a href="http://example.org/x.html">)", R"(<a href="http://example.org/x.html">)"},
        {R"(<a href="MAILTO:desk@clinic">)", R"(<a href="MAILTO:desk@clinic">)"},
        {R"x(<a href="javascript:go()">)x", R"x(<a href="javascript:go()">)x"},
        {R"(<img src="/Q7Img/Q7Var.v">)", R"(<img src="/Q7Img/Q7Var.v">)"},
        {R"(<a href="/cgi-bin/run">)", R"(<a href="/cgi-bin/run">)"},
        // Only quoted values of the five attributes; text outside tags stays.
        {R"(<a href=next.html title="next.html">HREF="x.html")", R"(<a href=next.html title="next.html">HREF="x.html")"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rewritten(c.page), c.expected) << c.page;
    const std::string longLink = "<a href=\"" + std::string(256, 'a') + ".html\">";
    EXPECT_EQ(Rewritten(longLink), longLink);
}

TEST(SessionPages, RelativePagesCarryNoSuffixAndTheirHeadNamesTheSession) {
    SessionLinks links = Absolute();
    links.relative = true;
    links.base = "http://host:80/%23%2377.3/";
    EXPECT_EQ(Rewritten(R"(<html><HEAD><title>t</title></HEAD><a href="next.html#n"><a href="/Q7ACTION/M">)", links),
              "<html><HEAD><BASE HREF=\"http://host:80/%23%2377.3/\">\r\n<title>t</title></HEAD>"
              R"(<a href="Q7file/dir/next.html#n"><a href="Q7ACTION/M">)");
    // A page without a head has nowhere to hold the base: absolute links.
    EXPECT_EQ(Rewritten(R"(<a href="next.html">)", links), R"(<a href="/Q7file/dir/next.html/%23%2377.3">)");
}

TEST(SessionPages, ALinkResolvesAgainstThePagesFolderWithinTheWebFolder) {
    EXPECT_EQ(ResolveAgainstPage("dir/page.html", "next.html"), "dir/next.html");
    EXPECT_EQ(ResolveAgainstPage("dir/page.html", "./sub/../x.html"), "dir/x.html");
    EXPECT_EQ(ResolveAgainstPage("dir/page.html", "../../../etc/passwd"), "etc/passwd");
    EXPECT_EQ(ResolveAgainstPage("dir/page.html", "/img/"), "img/");
    EXPECT_EQ(ResolveAgainstPage("page.html", "a.html"), "a.html");
}

}  // namespace
