// Makes the database of the dynamic-page benchmark (bench/web_dynamic.sh):
// the structure at the path of its argument, with 20 patients made by its
// start-up method and a project method answering 200 bytes. Not a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/program/ProgramDatabase.h"

namespace {

using namespace program_test;

TEST(WebBenchSite, MakesTheDatabase) {
    const char* path = std::getenv("Q7_BENCH_DATABASE");
    ASSERT_NE(path, nullptr) << "Q7_BENCH_DATABASE names the structure to make";
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}, {"Number", FieldType::longInteger}}}};
    layout.startupMethod = "<>v:=\"value\"\nFor (vI;1;20)\nCreate record([Patient])\n[Patient]Name:=\"Patient\"\n"
                           "[Patient]Number:=vI\nSave record([Patient])\nEnd for\nUnload record([Patient])";
    layout.projectMethods = {{"Answer", "$0:=\"" + std::string(200, 'a') + "\""},
                             {"SelectPatients", "All records([Patient])"}};
    MakeDatabase(path, layout);
}

}  // namespace
