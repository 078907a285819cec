// A command called again from its kept walk of fields, whose variables come after a table
// that has no place: each variable argument gets the place where its variable was found,
// that variable's own, and the command's outputs are written into those variables.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "language/dispatch/CommandTable.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "tests/support/LanguageSuite.h"

namespace kept_walk_places_test {
namespace {

using language_suite::SuiteMethod;
using language_suite::SuiteWorld;

constexpr int16_t kLockedByCommand = 353;
constexpr const char* kOutputs[] = {"vP", "vU", "vM", "vN"};

// What each call saw of its arguments' places once its body wrote its outputs: for the table
// and each variable, "-" for no place, "=" for the variable's own, "?" for another.
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}
lang::CommandBody& OwnBody() {
    static lang::CommandBody own = nullptr;
    return own;
}

void NotingPlaces(lang::CommandCall& call, std::span<const int32_t> selectors) {
    OwnBody()(call, selectors);
    std::string seen;
    for (int16_t n = 1; n <= call.argumentCount; ++n) {
        const lang::VariablePlace* place = lang::ArgumentPlace(call, n, lang::CommandArgument(call, n));
        if (place == nullptr) {
            seen += '-';
            continue;
        }
        const Handle own =
            n >= 2 ? lang::FindScopeVariableRecord(lang::kScopeProcess, SuiteWorld::Name(kOutputs[n - 2]).data()) : 0;
        seen += own != 0 && place->record == own ? '=' : '?';
    }
    Seen().push_back(seen);
}

TEST(KeptWalkPlaces, EachVariableAfterATableGetsItsOwnPlaceAndItsOutput) {
    const SuiteMethod locker = {"Lockers",
                                "vP:=7\nvU:=\"u\"\nvM:=\"m\"\nvN:=\"n\"\n"
                                "For ($i;1;4)\n"
                                "Locked by([Visits];vP;vU;vM;vN)\n"
                                "End for\n"
                                "$0:=vP+Length(vU+vM+vN)"};
    SuiteWorld world({locker});
    ASSERT_EQ(world.Failure(), "");
    const int16_t body = lang::CommandTraitsOf(kLockedByCommand).body;
    OwnBody() = lang::InstalledCommandBody(body);
    ASSERT_NE(OwnBody(), nullptr);
    ASSERT_TRUE(lang::InstallCommandBody(body, &NotingPlaces));
    // The method's first run reads its lines once more than the next, whose calls all come
    // from the kept walk after the first.
    for (int run = 0; run < 2; ++run) {
        Seen().clear();
        const auto answer = world.RunLine("vAnswer:=Lockers");
        ASSERT_TRUE(answer.ok) << answer.failure;
        // No record is current: nobody locks it, and every text is empty.
        EXPECT_EQ(answer.number, 0) << run;
        EXPECT_EQ(Seen(), std::vector<std::string>(4, "-====")) << run;
    }
    ASSERT_TRUE(lang::InstallCommandBody(body, OwnBody()));
}

}  // namespace
}  // namespace kept_walk_places_test
