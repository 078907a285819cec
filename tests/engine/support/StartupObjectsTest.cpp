// The start-up services: the semaphore list, the event-log binding through
// its resolver, and field companion resources in a real structure file.
#include "engine/support/StartupObjects.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/core/Semaphores.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/FreshEachTest.h"
#include "tests/support/TempFolder.h"

namespace {

// Drives three start-up services: a semaphore list made once and then handed out again, an
// event-log binding filled through a replaceable resolver, and resources found from a field's
// definitions. The two resolver functions below read shared globals on each call, so a test sets
// those before binding and puts them back afterwards. The socket test sends a report through the
// bound pointers and reads the datagram at the other end. The companion tests work on a resource
// file made in a temporary folder.
const bool kFreshSupport = test_support::ResetBeforeEachTest({&ResetEngineSupport});

TEST(SemaphoreListCreationTest, AnswersTheEngineListOrNullWhenMemoryIsOut) {
    // An existing list would be returned without any allocation, and the forced failure would then
    // never be met.
    DeleteSemaphoreList();
    {
        // The failure ends with this block, so the creation after it can succeed; the check in
        // between shows that a failed attempt leaves no list registered.
        mac::ScopedAllocationFailure failure(1);
        EXPECT_EQ(CreateSemaphoreList(), nullptr);
    }
    EXPECT_EQ(SemaphoreList(), nullptr);
    ASemaList* list = CreateSemaphoreList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SemaphoreList(), list);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(CreateSemaphoreList(), list);  // one list, made once
    DeleteSemaphoreList();
}

// A resolver that hides one entry, or the whole module.
const char* gHiddenEntry = nullptr;
bool gNoModule = false;

const void* OpenModuleUnlessHidden(const char* name) { return gNoModule ? nullptr : os::OpenEventLogModule(name); }

void* FindEntryUnlessHidden(const void* module, const char* name) {
    if (gHiddenEntry != nullptr && std::strcmp(name, gHiddenEntry) == 0) return nullptr;
    return os::FindEventLogEntry(module, name);
}

TEST(EventLogBindingTest, AvailableOnlyWhenAllThreeEntriesAreFound) {
    EventLogBinding bound;
    BindEventLogFunctions(&bound);
    EXPECT_EQ(bound.available, 1);
    EXPECT_EQ(bound.module, os::OpenEventLogModule("advapi32.dll"));
    EXPECT_EQ(bound.reportEvent, &os::ReportEvent);
    EXPECT_EQ(bound.registerEventSource, &os::RegisterEventSource);
    EXPECT_EQ(bound.deregisterEventSource, &os::DeregisterEventSource);
    EXPECT_EQ(bound.eventSource, nullptr);

    SetEventLogResolver({&OpenModuleUnlessHidden, &FindEntryUnlessHidden});
    for (const char* hidden : {"ReportEventA", "RegisterEventSourceA", "DeregisterEventSource"}) {
        gHiddenEntry = hidden;
        // A new binding for each name, so that pointers bound in an earlier pass cannot add to the
        // count.
        EventLogBinding partial;
        BindEventLogFunctions(&partial);
        EXPECT_EQ(partial.available, 0) << hidden;
        // The entries that were found are kept all the same.
        const int found = (partial.reportEvent != nullptr) + (partial.registerEventSource != nullptr) +
                          (partial.deregisterEventSource != nullptr);
        // With ReportEventA hidden the sum is 0 + 1 + 1: one missing entry clears the flag but not
        // the other two pointers.
        EXPECT_EQ(found, 2) << hidden;
    }
    // The replaced resolver stays installed; with no entry hidden it passes each look-up on
    // unchanged.
    gHiddenEntry = nullptr;

    gNoModule = true;
    EventLogBinding none;
    // Set to 1 beforehand, so the 0 checked below must have been written by the binding itself.
    none.available = 1;
    BindEventLogFunctions(&none);
    gNoModule = false;
    EXPECT_EQ(none.available, 0);
    EXPECT_EQ(none.module, nullptr);
    EXPECT_EQ(none.reportEvent, nullptr);
}

TEST(EventLogBindingTest, TheBoundEntriesWriteToTheLogSocket) {
    TempFolder folder("boundlog");
    ASSERT_TRUE(folder.Ok());
    const std::string socketPath = folder.Join("log");
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Without this two-second limit a lost report would hang the test in recv; with it recv
    // returns -1 and the assertion fails.
    timeval wait{2, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    os::SetEventLogSocketPath(socketPath.c_str());

    EventLogBinding logger;
    BindEventLogFunctions(&logger);
    ASSERT_EQ(logger.available, 1);
    logger.eventSource = logger.registerEventSource(nullptr, "q7server");
    ASSERT_NE(logger.eventSource, nullptr);
    const char* texts[] = {"started"};
    EXPECT_TRUE(logger.reportEvent(logger.eventSource, os::kEventLogWarning, 0, 1, 1, texts));
    char buffer[2048];
    const ssize_t n = ::recv(listener, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    const std::string datagram(buffer, size_t(n));
    // The syslog priority is facility times 8 plus severity: user (1) and warning (4) give 12.
    EXPECT_EQ(datagram.substr(0, 4), "<12>");
    EXPECT_NE(datagram.find(" q7server["), std::string::npos);
    // The nine characters of ": started" must come last, so no newline or zero byte may follow the
    // message.
    EXPECT_EQ(datagram.substr(datagram.size() - 9), ": started");
    EXPECT_TRUE(logger.deregisterEventSource(logger.eventSource));
    ::close(listener);
    os::ResetEventLog();
}

class FieldCompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        ASSERT_GT(PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                        mac::FourCharCode("Q7>6")),
                  0);
    }
    // TearDown runs before the fixture's members are destroyed, so the manager shuts down while
    // the folder still exists.
    void TearDown() override { ShutdownPseudoResManager(); }
    static bool Add(uint32_t type, int16_t id, const std::string& bytes) {
        return PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0);
    }
    TempFolder fFolder{"companion"};
};

TEST_F(FieldCompanionTest, TheTypeIsFormedFromTheDefinitionsIdAndTheIdIsTheField) {
    EXPECT_EQ(FieldCompanionType(3), 0x46690003u);
    EXPECT_EQ(FieldCompanionType(258), 0x46690102u);
    // The id fills the low 16 bits under a fixed 0x4669: 258 is 0x0102, and -10000 becomes 65536 -
    // 10000 = 55536, or 0xD8F0, without its sign reaching the upper half.
    EXPECT_EQ(FieldCompanionType(-10000), 0x4669D8F0u);

    ASSERT_TRUE(Add(mac::FourCharCode("FIQ7"), 258, std::string(30, '\0')));
    ASSERT_TRUE(Add(0x46690102, 4, "tip of field 4"));
    Handle definitions = PseudoGetResource(mac::FourCharCode("FIQ7"), 258, true);
    ASSERT_NE(definitions, 0u);

    Handle companion = GetFieldCompanionResource(definitions, 4);
    ASSERT_NE(companion, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(companion)), 14), "tip of field 4");

    const int16_t types = PseudoCount1Types();
    // The companion type exists here but holds only id 4, so this is a miss on the id alone: a
    // null handle and an error code.
    EXPECT_EQ(GetFieldCompanionResource(definitions, 5), 0u);
    EXPECT_NE(PseudoResError, 0);
    EXPECT_EQ(PseudoCount1Types(), types);  // nothing was added

    // A handle that is no resource names no companion.
    Handle plain = mac::NewHandle(4);
    EXPECT_EQ(GetFieldCompanionResource(plain, 4), 0u);
    mac::DisposeHandle(plain);
}

}  // namespace
