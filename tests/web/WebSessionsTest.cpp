// What a session's URL and id are made of, and the borrowing of another
// process's context and rights when there is nothing to borrow: session
// ids from the system's random source, the context suffix read off a URL
// whole, and switchers that change nothing for a number naming no process.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/process/ProcessRecords.h"
#include "engine/process/SchedulerControl.h"
#include "web/WebContext.h"
#include "web/WebSessions.h"

namespace {

using namespace web;

TEST(WebSessions, IdsArePositiveAndDrawnAtRandom) {
    std::set<int32_t> ids;
    for (int i = 0; i < 64; ++i) {
        const int32_t id = DrawSessionId();
        EXPECT_GT(id, 0);
        ids.insert(id);
    }
    // Not a counter: 64 draws of 31 bits are neither in a row nor repeated.
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_GT(*ids.rbegin() - *ids.begin(), 64);
}

TEST(WebSessions, TheContextSuffixIsReadOffTheUrlWhole) {
    struct Case {
        const char* request;
        const char* path;
        int32_t page;
    };
    for (const Case& c : {Case{"GET /Q7Home/%23%2312.3 HTTP/1.0\r\n\r\n", "/Q7Home", 3},
                          Case{"GET /%23%2312.0 HTTP/1.0\r\n\r\n", "/", 0},
                          Case{"GET /Q7Method/M/a/%23%2399.7?x=1 HTTP/1.0\r\n\r\n", "/Q7Method/M/a", 7}}) {
        VWebContext context;
        context.ParseRequest(c.request, FindProcessBySessionId);
        EXPECT_EQ(context.path, c.path) << c.request;
        EXPECT_EQ(context.pageSerial, c.page) << c.request;
        // No live session has the id.
        EXPECT_EQ(context.contextProcess, 0) << c.request;
    }
    EXPECT_EQ(FindProcessBySessionId(-2), -2);
    EXPECT_EQ(FindProcessBySessionId(0), 0);
}

TEST(WebSessions, BorrowingFromNoProcessChangesNothing) {
    const taskuser* record = CurrentProcessRecord();
    for (const int32_t n : {-2, 0, 1, 30000, 70000}) {
        BorrowedContext borrowed(n);
        EXPECT_FALSE(borrowed.task.Switched()) << n;
        EXPECT_FALSE(borrowed.privileges.Switched()) << n;
        EXPECT_EQ(CurrentProcessRecord(), record) << n;
        EXPECT_FALSE(GetNoYieldSwitch()) << n;
        EXPECT_EQ(SessionOf(n), nullptr) << n;
    }
    EXPECT_FALSE(GetNoYieldSwitch());
}

}  // namespace
