// A client's shared sets and named selections on the serving server go with
// it, whether it vanishes in the middle of a request, vanishes between
// requests or says goodbye; the other clients' stay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "server/ClientTable.h"
#include "server/SharedRequestRoutines.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"

namespace {

using namespace test_client;
using spine_test::ServerDriver;

// What the server held for one client at one moment. It is filled in while the driver runs and
// checked after the run has ended.
struct Names {
    std::string kept;  // as the server keeps "<>Mine" for the client
    bool set = false;
    bool selection = false;
};

// The processes of logged-in clients.
std::set<int16_t> ClientProcesses() {
    // This reads the server's own table, so call it through OnServer. A process without a login or
    // link, or whose client entry is marked removed, is passed over and cannot be taken for a new
    // client.
    std::set<int16_t> out;
    for (const auto& [process, state] : clientserver::Server().processes)
        if (state.loggedIn && state.link != 0 && state.clientId != clientserver::kClientEntryRemoved)
            out.insert(process);
    return out;
}

// Makes the client's "<>Mine" set and named selection; the name kept.
std::string MakeNames(int16_t process) {
    const std::vector<uint8_t> given = Pascal("<>Mine");
    uint8_t kept[256];
    // The kept name carries the client's suffix, such as "<>Mine_5.1" for client 5 of component 1.
    // The set and the selection are both stored under it.
    clientserver::MakeClientSetNameFor(clientserver::ClientStateOf(process), given.data(), kept);
    InsertNamedSet(NewNamedSet(kept));
    const int32_t numbers[1] = {0};
    MakeNamedSelectionFromNumbers(1, kept, 1, numbers);
    return std::string(reinterpret_cast<const char*>(kept + 1), kept[0]);
}

bool Present(const std::string& kept, bool* selection) {
    // The two lookups are independent: the set's result is returned and the selection's goes
    // through the pointer, so a leftover of either kind shows up.
    const std::vector<uint8_t> name = Pascal(kept);
    *selection = FindNamedSelection(name.data(), nullptr) != 0;
    return FindNamedSet(name.data()) != 0;
}

TEST(ClientEndNamesTest, AClientsNamesGoWithItWhicheverWayItEnds) {
    ServerDriver driver;
    std::vector<Names> after;  // A, B, C once A and C vanished; then B once it left
    std::vector<Names> last;
    size_t entriesAfterVanish = 0;
    size_t entriesAtEnd = 0;
    // An ASSERT inside this lambda leaves only the lambda, not the test. The vectors may then be
    // short, which is why their sizes are asserted before they are indexed below.
    driver.Run([&](uint16_t port) {
        struct Client {
            explicit Client(uint16_t port) : connection(port), session(connection, 1) {}
            // The session is constructed with the connection, so the connection must be declared
            // first.
            TransportConnection connection;
            ClientSession session;
            int16_t process = 0;
            std::string kept;
        };
        // The clients are held by pointer so that a connection and its session keep their
        // addresses when the vector grows.
        std::vector<std::unique_ptr<Client>> clients;
        std::set<int16_t> known;
        for (int i = 0; i < 3; ++i) {
            auto c = std::make_unique<Client>(port);
            ASSERT_TRUE(c->session.Open());
            ASSERT_EQ(c->session.ReadAdmission(), std::optional<int16_t>(-1));
            const auto login = c->session.Identify(Pascal("Dan"), Pascal(""));
            ASSERT_TRUE(login && login->status == 0);
            // The new client's process.
            std::set<int16_t> now;
            // The process is looked for up to 100 times, since it need not show as logged in at
            // the first look. It is recognised as the one not yet in known.
            for (int tries = 0; tries < 100 && c->process == 0; ++tries) {
                driver.OnServer([&] { now = ClientProcesses(); });
                for (const int16_t p : now)
                    if (!known.count(p)) c->process = p;
            }
            ASSERT_NE(c->process, 0);
            known.insert(c->process);
            driver.OnServer([&] { c->kept = MakeNames(c->process); });
            clients.push_back(std::move(c));
        }
        // All three clients gave the same user name and the same set name, so only the suffixes
        // can make the kept names differ.
        EXPECT_NE(clients[0]->kept, clients[1]->kept);
        EXPECT_NE(clients[1]->kept, clients[2]->kept);
        // A vanishes with half of a request sent; C between requests.
        std::vector<uint8_t> half = LinkHeader(kLinkData, 1, 6);
        const std::vector<uint8_t> header = BlockHeader(157, 120);
        half.insert(half.end(), header.begin(), header.end());
        // This header announces 120 bytes but only 50 follow, so the server is still 70 bytes
        // short when the connection breaks.
        const std::vector<uint8_t> data = LinkHeader(kLinkData, 1, 120);
        half.insert(half.end(), data.begin(), data.end());
        half.insert(half.end(), 50, uint8_t(0));
        ASSERT_TRUE(clients[0]->connection.Write(half));
        clients[0]->connection.Abort();
        clients[2]->connection.Abort();
        auto entries = [&] {
            size_t n = 0;
            driver.OnServer([&] { n = clientserver::Server().clients.size(); });
            return n;
        };
        // The server notices a broken link in its own time, so this waits up to 200 times 20 ms,
        // about 4 seconds. Running out of time is no failure here; the count checked after the run
        // shows it.
        for (int i = 0; i < 200 && entries() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        entriesAfterVanish = entries();
        // The names are looked up only after the wait for the entries, in the order A, B, C that
        // the checks rely on.
        driver.OnServer([&] {
            for (const auto& c : clients) {
                Names n{c->kept};
                n.set = Present(c->kept, &n.selection);
                after.push_back(n);
            }
        });
        // B says goodbye.
        const auto bye = clients[1]->session.Request(1);
        EXPECT_TRUE(bye && bye->status == 0);
        for (int i = 0; i < 200 && entries() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        entriesAtEnd = entries();
        driver.OnServer([&] {
            Names n{clients[1]->kept};
            n.set = Present(clients[1]->kept, &n.selection);
            last.push_back(n);
        });
    });
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(entriesAfterVanish, 2u);
    EXPECT_FALSE(after[0].set) << after[0].kept;
    EXPECT_FALSE(after[0].selection) << after[0].kept;
    EXPECT_TRUE(after[1].set) << after[1].kept;
    EXPECT_TRUE(after[1].selection) << after[1].kept;
    EXPECT_FALSE(after[2].set) << after[2].kept;
    EXPECT_FALSE(after[2].selection) << after[2].kept;
    ASSERT_EQ(last.size(), 1u);
    // One entry remains after all three clients have left, so the waits above aim at 2 with B
    // still there and at 1 without it.
    EXPECT_EQ(entriesAtEnd, 1u);
    EXPECT_FALSE(last[0].set) << last[0].kept;
    EXPECT_FALSE(last[0].selection) << last[0].kept;
}

}  // namespace
