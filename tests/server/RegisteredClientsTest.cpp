// The registered clients and the procedures posted for them, as objects:
// a posting targets the clients whose name matches (wildcards too) and
// lives until each has been served or left; withdrawing the last target
// deletes it; the end of the run deletes everything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/Memory.h"
#include "server/RegisteredClients.h"

namespace {

using namespace clientserver;

void Register(uint32_t id, const std::string& name) {
    uint8_t record[kRegistrationSize] = {};
    record[kClientNameAt] = uint8_t(name.size());
    std::memcpy(record + kClientNameAt + 1, name.data(), name.size());
    new CCClient(id, record);
}

void Post(const std::string& pattern) {
    const Handle data = mac::NewHandleClear(kProcedureSerialAt + 4);
    uint8_t* p = mac::HandleData(data);
    p[kPatternAt] = uint8_t(pattern.size());
    std::memcpy(p + kPatternAt + 1, pattern.data(), pattern.size());
    PostProcedure(data);
    mac::DisposeHandle(data);
}

int32_t Pending(uint32_t id) {
    const CCClient* c = FindRegisteredClient(id);
    return c != nullptr ? c->pending : -1;
}

class RegisteredClientsTest : public ::testing::Test {
protected:
    void TearDown() override { DeleteAllClientsAndProcedures(); }
};

TEST_F(RegisteredClientsTest, AProcedureLivesUntilItsLastTargetIsServedOrGone) {
    Register(1, "Ward A");
    Register(2, "Ward B");
    Register(3, "Desk");
    Post("Ward@");
    ASSERT_EQ(ProcedureCount(), 1);
    EXPECT_EQ(Pending(1), 1);
    EXPECT_EQ(Pending(2), 1);
    EXPECT_EQ(Pending(3), 0);
    EXPECT_EQ(FindProcedureFor(3), nullptr);
    // Served: the slot is cleared, the other target still waits.
    CCProcedure* p = FindProcedureFor(1);
    ASSERT_NE(p, nullptr);
    p->RemoveTarget(1);
    EXPECT_EQ(Pending(1), 0);
    EXPECT_EQ(FindProcedureFor(1), nullptr);
    EXPECT_EQ(ProcedureCount(), 1);
    // The last target leaves: the procedure goes with it.
    WithdrawRegisteredClient(2);
    EXPECT_EQ(ProcedureCount(), 0);
    EXPECT_EQ(RegisteredClientCount(), 2);
    // A client registered after a posting is not its target.
    Post("Desk");
    Register(4, "Desk");
    EXPECT_EQ(Pending(4), 0);
    EXPECT_EQ(Pending(3), 1);
    DeleteAllClientsAndProcedures();
    EXPECT_EQ(RegisteredClientCount(), 0);
    EXPECT_EQ(ProcedureCount(), 0);
}

TEST_F(RegisteredClientsTest, ProceduresAreServedOldestFirstAndNumberedInOrder) {
    Register(7, "A");
    Post("A");
    Post("A");
    Post("Nobody");
    EXPECT_EQ(ProcedureCount(), 2);
    CCProcedure* first = FindProcedureFor(7);
    ASSERT_NE(first, nullptr);
    const uint32_t serial = *reinterpret_cast<const uint32_t*>(mac::HandleData(first->data) + kProcedureSerialAt);
    first->RemoveTarget(7);
    CCProcedure* second = FindProcedureFor(7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(mac::HandleData(second->data) + kProcedureSerialAt), serial + 1);
    const Handle list = BuildRegisteredClientList();
    ASSERT_NE(list, 0u);
    ASSERT_EQ(mac::GetHandleSize(list), 2 + kRegisteredClientEntrySize);
    const uint8_t* bytes = mac::HandleData(list);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 3), bytes[2]), "A");
    EXPECT_EQ(bytes[2 + 32], 1);  // one procedure still pending
    mac::DisposeHandle(list);
}

}  // namespace
