// Many clients at once on the real q7server for a minute: each creates,
// changes, locks, finds and deletes patients in a key range of its own and
// reads the others' records, and some vanish with half a request sent.
// Afterwards every record a client was told was stored holds what it last
// wrote, no deleted or half-sent record is found, no record is left locked,
// and the program still serves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ServedProgram.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSearchRequests.h"
#include "tests/support/ClientSetRequests.h"

namespace q7server_soak {

using namespace program_test;
using namespace test_client;
using namespace served_clinic;

constexpr int kClients = 200;
constexpr int kCutClients = 20;
constexpr auto kSoak = std::chrono::seconds(60);
// A client's keys: its index times this, plus a count of its own.
constexpr int32_t kKeysPerClient = 1000000;
// The records a client keeps at most (it deletes one before it makes more).
constexpr size_t kMostKept = 12;
// Generous: 200 clients share one server, sanitized in one of the builds.
constexpr int kReplyWithinMs = 120000;

constexpr int16_t kLockedElsewhere = -9986;
constexpr int16_t kCurrentRecordLocked = -9967;

struct Patient {
    int32_t key = 0;
    std::string name;
};

// What one client did and was told.
struct Outcome {
    std::map<int32_t, Patient> kept;  // by record number
    std::set<int32_t> goneKeys;       // deleted, or sent in half only
    std::string failure;              // the first answer that should not be
};

bool IsLockRefusal(int16_t status) { return status == kLockedElsewhere || status == kCurrentRecordLocked; }

// One client's minute; cutAt: when it vanishes with half a request sent
// (never for most).
class SoakClient {
public:
    SoakClient(int index, uint16_t port, Clock::time_point deadline, std::optional<Clock::time_point> cutAt,
               std::atomic<int32_t>& highestRecord)
        : fIndex(index), fPort(port), fDeadline(deadline), fCutAt(cutAt), fHighest(highestRecord), fRandom(index) {}

    Outcome Run() {
        LoggedInClient c(fPort, {}, {}, kReplyWithinMs);
        if (!c.ok) return Fail("login " + std::to_string(c.loginStatus) + ", " + c.connection.failure);
        while (fOutcome.failure.empty() && Clock::now() < fDeadline) {
            if (fCutAt && Clock::now() >= *fCutAt) {
                Vanish(c);
                break;
            }
            const uint32_t pick = fRandom() % 10;
            if (pick < 3) {
                if (fOutcome.kept.size() < kMostKept) {
                    Create(c);
                } else {
                    Delete(c);
                }
            } else if (pick < 5) {
                Change(c);
            } else if (pick == 5) {
                Lock(c);
            } else if (pick == 6) {
                Find(c);
            } else if (pick == 7) {
                Delete(c);
            } else {
                ReadAnothers(c);
            }
        }
        return fOutcome;
    }

private:
    Outcome Fail(const std::string& what) {
        if (fOutcome.failure.empty()) fOutcome.failure = "client " + std::to_string(fIndex) + ": " + what;
        return fOutcome;
    }
    std::optional<Reply> Ask(LoggedInClient& c, int16_t code, const std::vector<uint8_t>& data) {
        auto r = c.Request(code, data);
        if (!r) Fail("no reply to " + std::to_string(code));
        return r;
    }
    // One of the client's own records; -1 when it keeps none.
    int32_t AnyKept() {
        if (fOutcome.kept.empty()) return -1;
        auto it = fOutcome.kept.begin();
        std::advance(it, std::ptrdiff_t(fRandom() % fOutcome.kept.size()));
        return it->first;
    }
    int32_t NextKey() { return fIndex * kKeysPerClient + fCount++; }

    void Create(LoggedInClient& c) {
        const int32_t key = NextKey();
        const std::string name = "p" + std::to_string(key);
        const auto r = Ask(c, kNewRecordCode, FieldValues(kPatients).Alpha(kName, name).LongInteger(kNumber, key));
        if (!r) return;
        const auto record = ReadLongAnswer(*r);
        if (r->status != 0 || !record || *record < 0) {
            Fail("55 answered " + std::to_string(r->status));
            return;
        }
        if (fOutcome.kept.count(*record) != 0) {
            Fail("55 gave record " + std::to_string(*record) + " twice");
            return;
        }
        fOutcome.kept[*record] = {key, name};
        int32_t seen = fHighest.load();
        while (seen < *record && !fHighest.compare_exchange_weak(seen, *record)) {
        }
    }

    // Makes the record the selection, changes its name and lets it go; a
    // record another client is reading stays as it was.
    void Change(LoggedInClient& c) {
        const int32_t record = AnyKept();
        if (record < 0) return;
        const auto loaded = Ask(c, kLoadRecordAsSelectionCode, NumberAndTable(record, kPatients));
        if (!loaded) return;
        if (loaded->status != 0) {
            Fail("3 of an own record answered " + std::to_string(loaded->status));
            return;
        }
        Patient& p = fOutcome.kept[record];
        const std::string name = "c" + std::to_string(p.key) + "-" + std::to_string(fCount++ % 1000);
        const auto changed = Ask(c, kModifyRecordCode, FieldValues(kPatients).Alpha(kName, name));
        if (!changed) return;
        if (changed->status == 0) {
            p.name = name;
        } else if (!IsLockRefusal(changed->status)) {
            Fail("54 answered " + std::to_string(changed->status));
            return;
        }
        Release(c, record);
    }

    // The lock is this client's, or a reader's that held the record first
    // (and may have let it go since); the record is there either way.
    void Lock(LoggedInClient& c) {
        const int32_t record = AnyKept();
        if (record < 0) return;
        const auto locked = Ask(c, kLockRecordCode, NumberAndTable(record, kPatients));
        if (!locked) return;
        if (locked->status != 0) {
            Fail("135 answered " + std::to_string(locked->status));
            return;
        }
        const auto owner = Ask(c, kRecordLockerCode, NumberAndTable(record, kPatients));
        if (!owner) return;
        if (ReadWordAnswer(*owner).value_or(-1) < 0) {
            Fail("125 of kept record " + std::to_string(record) + " answered it missing");
            return;
        }
        Release(c, record);
    }

    // Only this client writes its keys: one found, of its record.
    void Find(LoggedInClient& c) {
        const int32_t record = AnyKept();
        if (record < 0) return;
        const int32_t key = fOutcome.kept[record].key;
        const auto found =
            RequestWithProgress(c, kSearchCode, SearchData(kPatients, {LongLine(kNumber, kEqualOp, key)}), 1);
        if (!found) {
            Fail("no answer to 35");
            return;
        }
        const auto result = ReadSearchResult(found->result);
        if (found->reply.status != 0 || !result || result->found != 1) {
            Fail("35 of key " + std::to_string(key) + " did not find it once");
            return;
        }
        const auto numbers = Ask(c, kRecordNumbersCode, RecordNumbersData(0, kPatients, 1));
        if (numbers && ReadLongs(*numbers) != std::vector<int32_t>{record})
            Fail("35 of key " + std::to_string(key) + " found another record");
    }

    void Delete(LoggedInClient& c) {
        const int32_t record = AnyKept();
        if (record < 0) return;
        const auto deleted = Ask(c, kDeleteRecordCode, NumberAndTable(record, kPatients));
        if (!deleted) return;
        if (deleted->status == 0) {
            fOutcome.goneKeys.insert(fOutcome.kept[record].key);
            fOutcome.kept.erase(record);
        } else if (!IsLockRefusal(deleted->status)) {
            Fail("8 answered " + std::to_string(deleted->status));
        }
    }

    // Any record, maybe another client's, maybe deleted: some answer, and
    // a record read is let go again.
    void ReadAnothers(LoggedInClient& c) {
        const int32_t record = int32_t(fRandom() % uint32_t(fHighest.load() + 1));
        const auto loaded = Ask(c, kLoadRecordCode, NumberAndTable(record, kPatients));
        if (loaded && loaded->status == 0) Release(c, record);
    }

    void Release(LoggedInClient& c, int32_t record) {
        const auto released = Ask(c, kReleaseRecordCode, NumberAndTable(record, kPatients));
        if (released && released->status != 0) Fail("10 answered " + std::to_string(released->status));
    }

    // Holds one of its records, sends a new record's request in half and
    // drops the connection.
    void Vanish(LoggedInClient& c) {
        if (const int32_t record = AnyKept(); record >= 0) {
            const auto loaded = Ask(c, kLockRecordCode, NumberAndTable(record, kPatients));
            if (!loaded) return;
        }
        const int32_t key = NextKey();
        const std::vector<uint8_t> data =
            FieldValues(kPatients).Alpha(kName, "half").LongInteger(kNumber, key);
        fOutcome.goneKeys.insert(key);
        if (!c.connection.Write(HalfSentRequest(kNewRecordCode, data, data.size() - 1))) Fail("half request unsent");
        c.connection.Abort();
    }

    const int fIndex;
    const uint16_t fPort;
    const Clock::time_point fDeadline;
    const std::optional<Clock::time_point> fCutAt;
    std::atomic<int32_t>& fHighest;
    std::mt19937 fRandom;
    int32_t fCount = 0;
    Outcome fOutcome;
};

// The number and name of every patient stored, by record number.
std::map<int32_t, Patient> StoredPatients(LoggedInClient& c) {
    std::map<int32_t, Patient> out;
    const auto all = c.Request(kSelectAllCode, TableOnly(kPatients));
    if (!all) return out;
    const int32_t count = ReadLongAnswer(*all).value_or(0);
    const auto numbers = c.Request(kRecordNumbersCode, RecordNumbersData(0, kPatients, count));
    if (!numbers) return out;
    for (const int32_t record : ReadLongs(*numbers)) {
        const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(record, kPatients));
        const auto fields = c.Request(kGetFieldsCode, GetFieldsData(kPatients, {kName, kNumber}));
        if (!loaded || !fields) return out;
        const auto values = ReadFieldSlices(*fields, 2);
        if (!values) continue;
        ReplyData number((*values)[1]);
        out[record] = {number.Long(), AlphaValue((*values)[0])};
        c.Request(kReleaseRecordCode, NumberAndTable(record, kPatients));
    }
    return out;
}

TEST(Q7ServerSoak, ManyClientsForAMinuteLoseNothingAndLeaveNoLock) {
    ServedProgram program("q7server-soak");
    ASSERT_TRUE(program.Made());
    // Every client comes from this machine's one address, all at once.
    const std::string most = "=" + std::to_string(2 * kClients);
    const uint16_t port =
        program.Start({"Q7_MAX_UNIDENTIFIED_CONNECTIONS" + most, "Q7_MAX_UNIDENTIFIED_PER_ADDRESS" + most});
    ASSERT_NE(port, 0) << program.Output();

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + kSoak;
    std::atomic<int32_t> highest{0};
    std::vector<Outcome> outcomes(kClients);
    std::vector<std::thread> threads;
    std::mt19937 random(2026);
    for (int i = 0; i < kClients; ++i) {
        std::optional<Clock::time_point> cutAt;
        // Every tenth client vanishes somewhere in the minute's middle.
        if (i % (kClients / kCutClients) == 0)
            cutAt = start + std::chrono::milliseconds(5000 + random() % 50000);
        threads.emplace_back([&, i, cutAt] { outcomes[size_t(i)] = SoakClient(i, port, deadline, cutAt, highest).Run(); });
    }
    for (std::thread& t : threads) t.join();

    std::map<int32_t, Patient> kept;
    std::set<int32_t> goneKeys;
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.failure, "");
        kept.insert(o.kept.begin(), o.kept.end());
        goneKeys.insert(o.goneKeys.begin(), o.goneKeys.end());
    }

    LoggedInClient checker(port, {}, {}, kReplyWithinMs);
    ASSERT_TRUE(checker.ok);
    // The vanished clients' ends have run once only this one is counted.
    std::optional<int32_t> clients;
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
        const auto r = checker.Request(sets::kCountClients);
        ASSERT_TRUE(r);
        clients = ReadWordAnswer(*r);
        if (clients == std::optional<int32_t>(1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(clients, std::optional<int32_t>(1));
    // Nobody holds a record.
    for (const auto& [record, patient] : kept) {
        const auto owner = checker.Request(kRecordLockerCode, NumberAndTable(record, kPatients));
        ASSERT_TRUE(owner);
        EXPECT_EQ(ReadWordAnswer(*owner), std::optional<int16_t>(0)) << "record " << record;
    }
    // Exactly what the clients were told was stored, as they last wrote it.
    const std::map<int32_t, Patient> stored = StoredPatients(checker);
    EXPECT_EQ(stored.size(), kept.size());
    for (const auto& [record, patient] : kept) {
        const auto it = stored.find(record);
        ASSERT_NE(it, stored.end()) << "record " << record << " of key " << patient.key << " is gone";
        EXPECT_EQ(it->second.key, patient.key) << "record " << record;
        EXPECT_EQ(it->second.name, patient.name) << "record " << record;
    }
    for (const auto& [record, patient] : stored)
        EXPECT_EQ(goneKeys.count(patient.key), 0u) << "key " << patient.key << " was deleted or never sent whole";
    EXPECT_FALSE(kept.empty());

    // Still serving: a new patient is stored and found.
    const auto made = checker.Request(kNewRecordCode, FieldValues(kPatients).Alpha(kName, "after").LongInteger(kNumber, -5));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 0);
    const auto found = RequestWithProgress(checker, kSearchCode, SearchData(kPatients, {LongLine(kNumber, kEqualOp, -5)}), 1);
    ASSERT_TRUE(found);
    const auto result = ReadSearchResult(found->result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->found, 1);
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

}  // namespace q7server_soak
