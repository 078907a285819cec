// The browser's program read from a command text, and the addresses the
// launch refuses before it starts anything.
#include <gtest/gtest.h>

#include <cstdlib>

#include "web/BrowserLaunch.h"

namespace browser_launch_test {

TEST(BrowserLaunch, TheProgramIsReadFromTheCommandText) {
    // A closed quote bounds the program. Otherwise the text is cut at the first space after the
    // last slash of the path, so spaces in folder names survive; with no slash it stays whole, and
    // an unclosed quote is kept as text.
    const struct {
        const char* command;
        const char* program;
    } kCases[] = {
        {"\"/opt/My Browser/run\" %1", "/opt/My Browser/run"},
        {"/opt/my browser/bin/firefox -new-tab %s", "/opt/my browser/bin/firefox"},
        {"/usr/bin/firefox", "/usr/bin/firefox"},
        {"firefox --new-window", "firefox --new-window"},
        {"\"unclosed /bin/x y", "\"unclosed /bin/x"},
    };
    for (const auto& c : kCases) EXPECT_EQ(web::ReduceBrowserCommand(c.command), c.program) << c.command;
}

TEST(BrowserLaunch, OnlyWebAndFileAddressesOpenAndOnlyWithADisplay) {
    ::setenv("BROWSER", "/bin/true", 1);
    ::setenv("DISPLAY", ":78", 1);
    // The scheme matches in any case, and /bin/true stands in for the browser.
    EXPECT_TRUE(web::OpenUrl("HTTPS://example.com/"));
    EXPECT_FALSE(web::OpenUrl("javascript:alert(1)"));
    EXPECT_FALSE(web::OpenUrl("-e http://example.com/"));
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // This address has an accepted scheme, so only the missing display refuses it.
    EXPECT_FALSE(web::OpenUrl("http://example.com/"));
    ::unsetenv("BROWSER");
}

}  // namespace browser_launch_test
