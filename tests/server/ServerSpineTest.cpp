// The client/server spine over a real server on 127.0.0.1: admission and
// the grouping of links into client entries, the open-connection method's
// refusal, the short list served before a login, the identification
// blocks and the session key, notices ahead of a reply, the wait on
// another process's exclusive transaction lock, failed-login back-off,
// and the server's request log as seen from a client's requests.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "server/ClientIdentification.h"
#include "server/ReplyPath.h"
#include "server/RequestDispatcher.h"
#include "server/RequestLogs.h"
#include "server/ServerMain.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"
#include "tests/support/ProcessHarness.h"

namespace {

using namespace test_client;
using spine_test::ServerDriver;

// Each int is cut to its low byte, so hex values and character literals can stand together in one
// list: {0xF4, 0xFF} gives the two bytes F4 FF.
std::vector<uint8_t> SpineBytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

// The client entry that lists more than the server's own processes.
clientserver::ClientEntry* EntryWithProcesses(size_t count) {
    // The size is compared before front() is read, so with a non-zero count an empty entry is
    // passed over. The first match wins, and a first process number of 3 or less rules an entry
    // out. The pointer is borrowed from the client table and holds only while the entry stays
    // there, so callers use it inside one OnServer call.
    for (auto& e : clientserver::Server().clients)
        if (e->processes.size() == count && e->processes.front() > 3) return e.get();
    return nullptr;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so the callers' searches for expected text then fail rather than this helper.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ServerSpineTest, LinksAreAdmittedAndLinksOfOneConnectionShareAClientEntry) {
    ServerDriver driver;
    size_t entries = 0;
    size_t processesInEntry = 0;
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ASSERT_TRUE(c.ok);
        ClientSession first(c, 1);
        ClientSession second(c, 2);
        ASSERT_TRUE(first.Open());
        EXPECT_EQ(first.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_TRUE(second.Open());
        EXPECT_EQ(second.ReadAdmission(), std::optional<int16_t>(-1));
        TransportConnection other(port);
        ClientSession third(other, 1);
        ASSERT_TRUE(third.Open());
        EXPECT_EQ(third.ReadAdmission(), std::optional<int16_t>(-1));
        // The table is read through OnServer and only plain numbers are copied out, so the checks
        // after Run need nothing of the server. If no entry lists two processes, processesInEntry
        // stays 0 and the last check fails.
        driver.OnServer([&] {
            entries = clientserver::Server().clients.size();
            if (auto* e = EntryWithProcesses(2)) processesInEntry = e->processes.size();
        });
        // Code 1 ends the link after its status 0.
        auto reply = first.Request(1);
        ASSERT_TRUE(reply);
        // The status fills the first two bytes of the six-byte header, low byte first; a refusal
        // with -1 reads FF FF there.
        EXPECT_EQ(reply->header, SpineBytes({0, 0, 0, 0, 0, 0}));
    });
    // Two connections carry the three links and make two client entries; the third entry counted
    // here is one that no link of this test opened.
    EXPECT_EQ(entries, 3u);
    EXPECT_EQ(processesInEntry, 2u);
}

// Other layers read a client process's link and request counts from its
// process record; the record follows the server's own state.
TEST(ServerSpineTest, TheProcessRecordCarriesTheLinkAndTheRequestCounts) {
    ServerDriver driver;
    // One shape is filled twice, from the process record and from the server's own state, and then
    // compared. The starting values fail the checks if the block below never fills them: inRequest
    // starts at 9 where 0 is expected, component at 0 where a positive number is.
    struct Seen {
        int16_t component = 0;
        uint32_t link = 0, clientId = 0, clientIdCopy = 0;
        uint64_t requests = 0;
        uint8_t accepted = 0, inRequest = 9;
        uint32_t key = 0;
    } seen, state;
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(test_client::PlaceholderUser(), Pascal(""))->status, 0);
        ASSERT_TRUE(s.Request(51));
        ASSERT_TRUE(s.Request(51));
        driver.OnServer([&] {
            auto* e = EntryWithProcesses(1);
            // An ASSERT inside this lambda leaves only the lambda. The test body goes on, and the
            // untouched starting values of seen make the later checks fail as well.
            ASSERT_NE(e, nullptr);
            const int16_t n = e->processes.front();
            const taskuser* r = GetProcessRecordByNumber(n);
            ASSERT_NE(r, nullptr);
            seen = {r->networkComponent, r->linkId,   r->clientId,  r->clientIdCopy,
                    r->requestCounter,   r->accepted, r->inRequest, r->scrambleKey};
            const clientserver::ClientProcessState& p = *clientserver::ClientStateOf(n);
            // The 0 only fills the place of inRequest, which is not taken from the server's state
            // and is checked on the record alone.
            state = {p.component, p.link, p.clientId, p.clientIdCopy, p.requestCounter, p.accepted, 0, p.scrambleKey};
        });
    });
    EXPECT_GT(seen.component, 0);
    EXPECT_EQ(seen.component, state.component);
    EXPECT_NE(seen.link, 0u);
    EXPECT_EQ(seen.link, state.link);
    EXPECT_EQ(seen.clientId, state.clientId);
    EXPECT_EQ(seen.clientIdCopy, seen.clientId);
    EXPECT_EQ(seen.requests, 3u);  // the login and two counts
    EXPECT_EQ(seen.accepted, 1);
    EXPECT_EQ(seen.inRequest, 0);
    // The identification gave the session a key, so 0 here would mean that the record never
    // received it.
    EXPECT_NE(seen.key, 0u);
    EXPECT_EQ(seen.key, state.key);
}

TEST(ServerSpineTest, AnOpenConnectionMethodAnsweringOneRefusesAndClosesLater) {
    ServerDriver driver;
    // Both methods are present, so the zero count of close-method runs at the end comes from the
    // refusal and not from a missing method.
    driver.openMethod = true;
    driver.closeMethod = true;
    driver.openResult = 1;
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        // The clock starts before the admission is read and stops when the link closes, so the
        // bounds below cover the answer and the delay after it together.
        const auto start = std::chrono::steady_clock::now();
        const auto admission = c.ReadMessage(1);
        ASSERT_TRUE(admission);
        // F4 FF is 0xFFF4 with the low byte first, or -12 as a signed 16-bit number, where an
        // admitted link reads -1.
        EXPECT_EQ(*admission, SpineBytes({0xF4, 0xFF}));
        EXPECT_FALSE(c.ReadMessage(1));  // the link's close
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The lower bound shows that the link stays open for some seconds after the refusal
        // instead of closing at once; the upper one leaves room for a slow machine.
        EXPECT_GT(seconds, 4.5);
        EXPECT_LT(seconds, 8.0);
    });
    EXPECT_EQ(driver.closeMethodRuns.load(), 0);
}

TEST(ServerSpineTest, BeforeALoginOnlyTheShortListIsServed) {
    ServerDriver driver;
    driver.passwordsOn = true;
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        struct Case {
            int16_t code;
            std::vector<uint8_t> data;
            int16_t status;
        };
        // Code 24 is tried with its four characters in both byte orders, so the refusal can't
        // depend on how the type is read.
        const std::vector<Case> refused = {{5, {}, -1},
                                           {0, {}, -1},
                                           {202, {}, -1},
                                           {51, {}, -1},
                                           {-3, {}, -1},
                                           {24, SpineBytes({'P', 'A', 'Q', '7', 0, 0}), -1},
                                           {24, SpineBytes({'7', 'Q', 'A', 'P', 0, 0}), -1},
                                           {30, SpineBytes({'Y', 'E', 'K', 'P', 1, 0}), -1}};
        for (const Case& k : refused) {
            auto r = s.Request(k.code, k.data);
            ASSERT_TRUE(r) << k.code;
            // The whole header is compared, not just the status: FF FF is -1, and the other four
            // bytes must be zero.
            EXPECT_EQ(r->header, SpineBytes({0xFF, 0xFF, 0, 0, 0, 0})) << k.code;
        }
        auto signature = s.Request(195);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->status, 0);
        // The placeholder gets the connection block but no user.
        auto block = s.Identify(PlaceholderUser(), Pascal(""));
        ASSERT_TRUE(block);
        ASSERT_EQ(block->data.size(), 16u);
        // Only the first ten of the 16 bytes are compared. The key differs from session to
        // session, so it is checked apart, through s.key.
        EXPECT_EQ(std::vector<uint8_t>(block->data.begin(), block->data.begin() + 10),
                  SpineBytes({0xFF, 0xFF, 0x08, 0x08, 0x01, 0xF0, 0x05, 0x08, 0x01, 0xF0}));
        EXPECT_NE(s.key, 0u);
        // Having the block and a key is not a login: code 51 is still refused with the status it
        // had before.
        EXPECT_EQ(s.Request(51)->status, -1);
        // A wrong password keeps the connection; the right one logs in.
        auto wrong = s.Identify(Pascal("Carol"), Pascal("guess"));
        ASSERT_TRUE(wrong);
        EXPECT_EQ(wrong->status, -9978);
        EXPECT_TRUE(wrong->data.empty());
        auto right = s.Identify(Pascal("Carol"), Pascal("pw3"));
        ASSERT_TRUE(right);
        EXPECT_EQ(right->status, 0);
        // The block was already answered on this link, so the successful login brings a status of
        // 0 and no data. The key from the first identification stays in use, and s.key is compared
        // again further down.
        EXPECT_TRUE(right->data.empty());
        auto tables = s.Request(51);
        ASSERT_TRUE(tables);
        EXPECT_EQ(tables->status, 0);
        // The two bytes are the number 7, low byte first.
        EXPECT_EQ(tables->data, SpineBytes({7, 0}));
        // Code 196 answers the long block.
        TransportConnection c2(port);
        ClientSession s2(c2, 1);
        ASSERT_TRUE(s2.Open());
        ASSERT_EQ(s2.ReadAdmission(), std::optional<int16_t>(-1));
        // The third argument replaces the request code that Identify sends by default; the same
        // placeholder then gets 60 bytes instead of 16.
        auto longBlock = s2.Identify(PlaceholderUser(), Pascal(""), 196);
        ASSERT_TRUE(longBlock);
        EXPECT_EQ(longBlock->data.size(), 60u);
        // Each session's key is drawn afresh, with the fixed bits set.
        EXPECT_EQ(s.key & clientserver::kSessionKeyBits, clientserver::kSessionKeyBits);
        EXPECT_EQ(s2.key & clientserver::kSessionKeyBits, clientserver::kSessionKeyBits);
        EXPECT_NE(s.key, s2.key);
    });
    for (const std::string& e : driver.Events()) {
        EXPECT_EQ(e.find("guess"), std::string::npos) << e;
        EXPECT_NE(e.find("Carol"), std::string::npos) << e;
    }
    // The loop above would also pass on an empty list, so the count matters. One event means that
    // the wrong password was recorded, while the placeholder, the refused requests and the good
    // login left nothing.
    EXPECT_EQ(driver.Events().size(), 1u);
}

TEST(ServerSpineTest, RepliesAreScrambledWithTheKeyAndTheBufferIsLeftAsItWas) {
    ServerDriver driver;
    driver.Run([&](uint16_t port) {
        // Three words take 12 bytes, so the text that follows them in the signature starts at
        // offset 12 of the reply, with its length byte first.
        const uint32_t words[3] = {0x11223344, 2, 3};
        const uint8_t text[] = {5, 'c', 'l', 'i', 'n', 'c'};
        driver.OnServer([&] { clientserver::SetServerSignature(words, text); });
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        auto block = s.Identify(PlaceholderUser(), Pascal(""));
        ASSERT_TRUE(block && block->data.size() == 16);
        const uint32_t key = s.key;
        ASSERT_NE(key, 0u);
        // Read the raw bytes: the session does not unscramble them.
        s.key = 0;
        auto raw = s.Request(195);
        ASSERT_TRUE(raw);
        // The reply has a fixed size: 12 bytes of words and 256 for the text, however short the
        // text is.
        ASSERT_EQ(raw->data.size(), 268u);
        // Scrambling is an exclusive or of each whole word with the key. With a key of 0x01020304
        // the word 0x11223344 would travel as 0x10203040.
        EXPECT_EQ(Little32(raw->data.data()), 0x11223344u ^ key);
        EXPECT_EQ(Little32(raw->data.data() + 12), Little32(SpineBytes({5, 'c', 'l', 'i'}).data()) ^ key);
        // The stored signature must still read in the clear after the reply has gone out. If the
        // scrambling stayed in the server's buffer, the next client would get it scrambled with
        // this session's key as well.
        driver.OnServer([&] { EXPECT_EQ(Little32(clientserver::Server().signature), 0x11223344u); });
        // A request sent in the clear after the key is read scrambled.
        auto tables = s.Request(51);
        ASSERT_TRUE(tables);
        EXPECT_EQ(tables->status, 0);
    });
}

TEST(ServerSpineTest, ScrambleWordsLeavesTrailingBytesAndShortDataAlone) {
    struct Case {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // In memory the key's bytes are 4, 3, 2, 1, and a zero word xored with it shows just those
    // bytes. Six bytes hold one whole word, so the two 9s stay; three bytes hold none, so nothing
    // changes.
    const uint32_t key = 0x01020304;
    const std::vector<Case> cases = {
        {SpineBytes({0, 0, 0, 0, 9, 9}), SpineBytes({4, 3, 2, 1, 9, 9})},
        {SpineBytes({1, 2, 3}), SpineBytes({1, 2, 3})},
        {SpineBytes({}), SpineBytes({})},
        {SpineBytes({0, 0, 0, 0, 0, 0, 0, 0}), SpineBytes({4, 3, 2, 1, 4, 3, 2, 1})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = c.in;
        clientserver::ScrambleWords(data, key);
        EXPECT_EQ(data, c.out);
        // A second pass with the same key gives the input back, which is why one routine serves
        // both directions.
        clientserver::ScrambleWords(data, key);
        EXPECT_EQ(data, c.in);
    }
}

TEST(ServerSpineTest, NoticesComeAheadOfTheReplyOnceEach) {
    ServerDriver driver;
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0);
        driver.OnServer([&] {
            // Client numbers count from 1, so the size of the table is the number of the newest
            // client, here the one just logged in.
            const int16_t client = int16_t(clientserver::Server().clients.size());
            clientserver::ClientEntry* e = clientserver::ClientAt(client);
            // Without the enabled flag nothing goes out; the queue keeps it.
            clientserver::NotifyClientOfChange(client, FourChar("TEXT"), 128, 7, 5);
            clientserver::NotifyClientOfChange(client, FourChar("TEXT"), 128, 7, 5);
            clientserver::NotifyClientOfChange(client, FourChar("PICT"), -3, 7, 5);
            // Three calls leave two notices: the repeated 'TEXT' 128 is merged with the one
            // already waiting.
            EXPECT_EQ(e->notices.size(), 2u);
        });
        auto quiet = s.Request(51);
        ASSERT_TRUE(quiet);
        EXPECT_TRUE(quiet->notices.empty());
        driver.OnServer([&] {
            clientserver::ClientAt(int16_t(clientserver::Server().clients.size()))->notificationsEnabled = 1;
            clientserver::AnnounceShortNotice(90);
        });
        auto reply = s.Request(51);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->notices.size(), 2u);
        // The short notice was announced last but goes out first, ahead of the queued resource
        // changes.
        EXPECT_EQ(reply->notices[0].kind, 4);
        EXPECT_EQ(reply->notices[0].value, 90);
        EXPECT_EQ(reply->notices[1].kind, 3);
        // The value is the length of the data: two changes and the closing record at 12 bytes each
        // make 36.
        EXPECT_EQ(reply->notices[1].value, 36);
        ASSERT_EQ(reply->notices[1].data.size(), 36u);
        const uint8_t* d = reply->notices[1].data.data();
        EXPECT_EQ(Little32(d), FourChar("TEXT"));
        // Within a 12-byte record the type is at 0, the resource number at 4 and the four-byte
        // stamp at 6, with one more byte read at 10. The second record therefore starts at 12 and
        // the closing one at 24.
        EXPECT_EQ(Little16(d + 4), 128);
        EXPECT_EQ(Little32(d + 12), FourChar("PICT"));
        EXPECT_EQ(d[24 + 10], 4);                          // the closing record
        EXPECT_EQ(Little32(d + 24 + 6), Little32(d + 6));  // repeats the first stamp
        EXPECT_EQ(reply->status, 0);
        // A further request shows that sending emptied the queue; the enabled flag is still on, so
        // it is not what keeps this reply quiet.
        auto after = s.Request(51);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->notices.empty());
    });
}

// With statistics on, the requests of a 180-tick window show in the next
// as requests per second (the window is three seconds).
TEST(ServerSpineTest, NinetyRequestsInAWindowShowAsThirtyPerSecond) {
    ProcessHarness harness;
    uint32_t perSecond = 99;
    uint64_t total = 0;
    bool done = false;
    harness.Launch([&] {
        clientserver::SetRequestStatistics(true);
        // No link is involved: the process plays the client itself, so the code that
        // DispatchRequest is to serve is put straight into its state.
        clientserver::ClientStateOf(int16_t(GetCurrentProcessNumber()))->requestCode = 51;
        for (int i = 0; i < 90; ++i) {
            clientserver::DispatchRequest();
            // The clock moves after each tenth request, nine times in all, which makes 9 × 19 =
            // 171 ticks and keeps all 90 requests inside one window of 180.
            if (i % 10 == 9) ProcessHarness::AdvanceTicks(19);
        }
        EXPECT_EQ(clientserver::RequestsPerSecond(), 0u);  // the window is not over
        // 171 + 12 = 183 ticks, so the next request falls past the window's end. It closes the old
        // window with 90 requests over three seconds, or 30 per second, and counts only in the
        // total, which becomes 91.
        ProcessHarness::AdvanceTicks(12);
        clientserver::DispatchRequest();  // past 180 ticks: a new window
        perSecond = clientserver::RequestsPerSecond();
        total = clientserver::TotalRequests();
        clientserver::SetRequestStatistics(false);
        // The statistics are server-wide state, so they are switched off and cleared here for the
        // tests that run later in the same program.
        clientserver::ResetClientServer();
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    EXPECT_EQ(perSecond, 30u);
    EXPECT_EQ(total, 91u);
}

// The owner's process number, or 0 for none. It stands outside the test because the hook's lambda
// captures nothing, and it is atomic because the test body also writes it directly, outside
// OnServer.
std::atomic<uint16_t> gExclusiveOwner{0};

TEST(ServerSpineTest, ARequestWaitsForAnotherProcessesExclusiveLockButNotItsOwn) {
    ServerDriver driver;
    gExclusiveOwner = 0;
    driver.hooks.exclusiveTransactionOwner = [] { return gExclusiveOwner.load(); };
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0);
        // Held by the agent process (alive): the request waits.
        driver.OnServer([] { gExclusiveOwner = uint16_t(GetCurrentProcessNumber()); });
        // Send and ReadReply are used apart, so that the test can look at the link while the
        // request is still waiting.
        ASSERT_TRUE(s.Send(51));
        // Silence for 400 ms is the sign of waiting. The reply must then come once the owner is 0
        // again, without the request being sent anew.
        EXPECT_FALSE(c.DataWithin(400));
        driver.OnServer([] { gExclusiveOwner = 0; });
        auto released = s.ReadReply();
        ASSERT_TRUE(released);
        EXPECT_EQ(released->status, 0);
        // Held by the client's own process: no wait.
        driver.OnServer([] {
            gExclusiveOwner =
                uint16_t(clientserver::ClientAt(int16_t(clientserver::Server().clients.size()))->processes.front());
        });
        ASSERT_TRUE(s.Send(51));
        EXPECT_TRUE(c.DataWithin(3000));
        EXPECT_TRUE(s.ReadReply());
        gExclusiveOwner = 0;
    });
}

TEST(ServerSpineTest, RepeatedFailedLoginsWaitAndTheTenthEndsTheConnection) {
    ServerDriver driver;
    driver.passwordsOn = true;
    // The base shrinks from 1000 ms to 10 ms to keep the test short: the third failure waits about
    // 10 ms and the fourth about 20.
    clientserver::SetLoginBackoffBase(10);
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        for (int i = 1; i <= 10; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto r = s.Identify(Pascal("Carol"), Pascal("nope"));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(r->status, -9978);
            // The first two failures have no delay to measure. From the third on, a tenth is
            // allowed for clock and timer rounding.
            if (i >= 3) {
                EXPECT_GE(ms, clientserver::LoginFailureDelayMs(i) * 0.9) << i;
            }
        }
        EXPECT_FALSE(s.Request(51));  // the tenth ended the connection
        // The address is remembered: a new connection's first failure waits.
        TransportConnection again(port);
        ClientSession s2(again, 1);
        ASSERT_TRUE(s2.Open());
        ASSERT_EQ(s2.ReadAdmission(), std::optional<int16_t>(-1));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s2.Identify(Pascal("Carol"), Pascal("nope"))->status, -9978);
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Only the base delay is demanded. Two failures are free, so a wait on the first try of a
        // new connection shows that earlier failures were carried over.
        EXPECT_GE(waited, 10.0);
        // The remembered failures slow the address down but don't lock it out: the right password
        // still logs in.
        EXPECT_EQ(s2.Identify(Pascal("Carol"), Pascal("pw3"))->status, 0);
    });
    // The base is shared by the whole program, and the table of delays tested further down counts
    // on 1000. An ASSERT that fails inside Run's lambda leaves only the lambda, so this line is
    // still reached.
    clientserver::SetLoginBackoffBase(1000);
    // Ten failures on the first connection and one on the second make 11; the final good login
    // adds no event.
    EXPECT_EQ(driver.Events().size(), 11u);
    for (const std::string& e : driver.Events()) EXPECT_EQ(e.find("nope"), std::string::npos);
}

// However many clients log in at once, two password checks run at a time
// (each holds the hash's memory), and every login is answered.
int gChecksNow = 0;
// The highest number of checks seen under way at once. The hook raises it on entry, and it is read
// only after Run has returned.
int gChecksMost = 0;

TEST(ServerSpineTest, PasswordChecksRunTwoAtATime) {
    ServerDriver driver;
    driver.passwordsOn = true;
    gChecksNow = gChecksMost = 0;
    // The hook takes the place of the real check and accepts whatever it is given, so the test
    // measures only how many run together.
    driver.hooks.logInUser = [](const uint8_t*, const uint8_t*) {
        gChecksMost = std::max(gChecksMost, ++gChecksNow);
        // A check takes a while: the others get their turns meanwhile.
        for (int i = 0; i < 5; ++i) {
            // Sleeping and yielding stretches a check over several turns. If each one ran straight
            // through, none would overlap and the highest count would stay at 1 whatever the
            // limit.
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
            YieldAbsolute();
        }
        --gChecksNow;
        return true;
    };
    std::atomic<int> loggedIn{0};
    driver.Run([&](uint16_t port) {
        std::vector<std::thread> clients;
        for (int i = 0; i < 6; ++i)
            clients.emplace_back([&] {
                TransportConnection c(port);
                ClientSession s(c, 1);
                // A client that can't get in simply returns; the failure then shows as fewer than
                // six logins in the final count.
                if (!s.Open() || s.ReadAdmission() != std::optional<int16_t>(-1)) return;
                const auto login = s.Identify(Pascal("Carol"), Pascal("pw3"));
                if (login && login->status == 0) ++loggedIn;
            });
        // The threads use port and loggedIn by reference, so they must have ended before this
        // lambda returns.
        for (auto& t : clients) t.join();
    });
    EXPECT_EQ(loggedIn.load(), 6);
    // Exactly 2 is asked for: 3 would mean that the limit was passed, and 1 that the checks never
    // overlapped.
    EXPECT_EQ(gChecksMost, 2);
}

// Code 73 tests a user's password: a wrong one answers no data and counts
// as a failed login, so guesses wait and the tenth ends the connection.
TEST(ServerSpineTest, WrongPasswordTestsCountAsFailedLogins) {
    ServerDriver driver;
    driver.passwordsOn = true;
    // The password arrives with its length in the first byte, so the text starts one byte further
    // on.
    driver.hooks.testPassword = [](int16_t user, const uint8_t* password) {
        return user == 3 && std::string(reinterpret_cast<const char*>(password + 1), password[0]) == "pw3";
    };
    clientserver::SetLoginBackoffBase(10);
    // Builds the request's 18 bytes: the password with its length byte, filled with zeros to 16,
    // then the user number, low byte first. For "pw3" and user 3 that is 3, 'p', 'w', '3', twelve
    // zeros, 3, 0. Text beyond 15 characters would be cut.
    auto test = [](const std::string& password, int16_t user) {
        std::vector<uint8_t> data = Pascal(password);
        data.resize(16);
        data.push_back(uint8_t(user));
        data.push_back(uint8_t(user >> 8));
        return data;
    };
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        auto right = s.Request(73, test("pw3", 3));
        ASSERT_TRUE(right);
        EXPECT_EQ(right->status, 0);
        EXPECT_EQ(right->data, SpineBytes({1, 0}));
        // A right test logs nobody in.
        EXPECT_EQ(s.Request(5)->status, -1);
        for (int i = 1; i <= 10; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto r = s.Request(73, test("guess", 3));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ASSERT_TRUE(r) << i;
            // Unlike a failed login with its -9978, a wrong test has status 0; only the missing
            // data tells it from a right one, which answers 1, 0.
            EXPECT_EQ(r->status, 0);
            EXPECT_TRUE(r->data.empty());
            if (i >= 3) {
                EXPECT_GE(ms, clientserver::LoginFailureDelayMs(i) * 0.9) << i;
            }
        }
        EXPECT_FALSE(s.Request(51));
    });
    clientserver::SetLoginBackoffBase(1000);
    // Each wrong test leaves one event and the right one none, hence 10 and not 11.
    EXPECT_EQ(driver.Events().size(), 10u);
    for (const std::string& e : driver.Events()) EXPECT_EQ(e.find("guess"), std::string::npos);
}

TEST(ServerSpineTest, LoginDelaysDoubleFromTheThirdFailureUpToThirtySeconds) {
    struct Case {
        int32_t failures;
        int32_t ms;
    };
    // From the third failure the delay is 1000 ms doubled each time, so the seventh gives 1000 ×
    // 16 = 16000. The eighth would be 32000 and is held at 30000; 50 failures show that the
    // doubling doesn't overflow.
    for (const Case& c : std::vector<Case>{{1, 0}, {2, 0}, {3, 1000}, {4, 2000}, {7, 16000}, {8, 30000}, {50, 30000}})
        EXPECT_EQ(clientserver::LoginFailureDelayMs(c.failures), c.ms) << c.failures;
}

TEST(ServerSpineTest, TheRequestLogRecordsEachRequestOfAClient) {
    ServerDriver driver;
    std::string path;
    std::string rotated;
    std::string taken;
    driver.Run([&](uint16_t port) {
        driver.OnServer([&] {
            clientserver::Server().requestLogger->Start(3);
            path = clientserver::Server().requestLogger->Path();
        });
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        EXPECT_EQ(s.Request(5)->status, -1);
        EXPECT_EQ(s.Identify(Pascal("Dan"), Pascal("secret"))->status, 0);
        // Past 10,485,760 bytes the next line goes to the next file.
        driver.OnServer([&] { ASSERT_EQ(truncate(path.c_str(), kRequestLogRotationBytes + 1), 0); });
        EXPECT_EQ(s.Request(51)->status, 0);
        driver.OnServer([&] {
            rotated = clientserver::Server().requestLogger->Path();
            // A taken number is never written over: the next free one is.
            VRequestLogger other;
            // Files 3 and 4 exist by now, so a second logger asked to start at 3 has to settle on
            // 5.
            other.Start(3);
            taken = other.Path();
        });
    });
    EXPECT_NE(taken.find("Q7RequestsLog_5.txt"), std::string::npos) << taken;
    ASSERT_NE(rotated.find("Q7RequestsLog_4.txt"), std::string::npos) << rotated;
    const std::string next = FileText(rotated);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // file begins with its own number.
    EXPECT_EQ(next.rfind("4 nth log opened on ", 0), 0u) << next;
    // The columns are request, bytes in and bytes out: code 51 sent no data and was answered with
    // 8 bytes, the six of the header and two of data.
    EXPECT_NE(next.find("\t51\t0\t8\t"), std::string::npos) << next;
    EXPECT_NE(next.find("\treq_CountFiles\n"), std::string::npos) << next;
    ASSERT_NE(path.find("Q7RequestsLog_3.txt"), std::string::npos) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the file's owner may read or write the log.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // This file was stretched by truncate, so a long run of zero bytes follows its lines. The
    // string carries them, and the searches still find the text before them.
    const std::string text = FileText(path);
    EXPECT_EQ(text.rfind("3 nth log opened on ", 0), 0u) << text;
    EXPECT_NE(text.find("\ntime\tpid\tuid\tcid\trequest\tbytes in\tbytes out\tduration\trequest name\n"),
              std::string::npos);
    // The refused request is logged like a served one, with 6 bytes out for the bare header.
    EXPECT_NE(text.find("\t5\t0\t6\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\treq_getfic\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t44\t129\t6\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(ServerSpineTest, TheRequestLogParameterReadsStartsAndStopsTheLog) {
    ServerDriver driver;
    // -1 is none of the expected answers, so a call that never ran can't pass for a result of 0.
    int32_t closed = -1;
    int32_t started = -1;
    int32_t stopped = -1;
    std::string path;
    driver.Run([&](uint16_t) {
        driver.OnServer([&] {
            // With false the call only reads, and the second argument doesn't start a log. With
            // true it sets: 7 starts log number 7 and 0 stops it, and the answer is the state
            // afterwards.
            closed = clientserver::RequestLogParameter(false, 0);
            started = clientserver::RequestLogParameter(true, 7);
            // The path is taken while the log is running, before the next call stops it.
            path = clientserver::Server().requestLogger->Path();
            stopped = clientserver::RequestLogParameter(true, 0);
        });
    });
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(started, 7);
    EXPECT_EQ(stopped, 0);
    EXPECT_NE(path.find("Q7RequestsLog_7.txt"), std::string::npos) << path;
    // Without a server nothing is logged and nothing fails.
    EXPECT_EQ(clientserver::RequestLogParameter(true, 2), 0);
}

// 45 keeps the resource error it answers in the server's last-lock-error
// word: not found for a resource no file holds, then 0 for one that exists.
TEST(ServerSpineTest, TheLockHolderQuestionKeepsItsErrorInTheLastLockErrorWord) {
    ServerDriver driver;
    driver.Run([&](uint16_t port) {
        driver.OnServer([&] {
            const Handle h = mac::NewHandleClear(4);
            PseudoAddResource(h, FourChar("LOCK"), 300);
        });
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0);
        // The record is ten bytes: four left at zero, the type at 4 and the resource number at 8,
        // both low byte first. Number 300 is 0x012C and goes out as 2C 01.
        auto record = [](uint32_t type, int16_t id) {
            std::vector<uint8_t> d(10, 0);
            PutLittle32(d.data() + 4, type);
            d[8] = uint8_t(id);
            d[9] = uint8_t(uint16_t(id) >> 8);
            return d;
        };
        const auto missing = s.Request(45, record(FourChar("NONE"), 1));
        ASSERT_TRUE(missing);
        EXPECT_NE(missing->status, 0);
        // The two data bytes come even with an error status, so the caller must look at the status
        // to tell a missing resource from an existing one.
        EXPECT_EQ(missing->data, SpineBytes({0, 0}));
        driver.OnServer([&] { EXPECT_EQ(clientserver::Server().lastLockError, missing->status); });
        const auto present = s.Request(45, record(FourChar("LOCK"), 300));
        ASSERT_TRUE(present);
        EXPECT_EQ(present->status, 0);
        // The word was non-zero after the first question, so 0 here shows that a success
        // overwrites the old error instead of leaving it.
        driver.OnServer([&] { EXPECT_EQ(clientserver::Server().lastLockError, 0); });
    });
}

}  // namespace
