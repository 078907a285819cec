// Makes the database of the web benchmarks (bench/web_dynamic.sh,
// bench/web_soap.sh): the structure at the path of its argument, with 20
// patients made by its start-up method, a project method sending 200
// bytes as its answer and a method published as a web service that adds
// its two parameters. Not a test.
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
    layout.projectMethods = {{"Answer", "Send HTML text(\"" + std::string(200, 'a') + "\")"},
                             {"SelectPatients", "All records([Patient])"},
                             {"Add",
                              "Declare SOAP argument($1;9;1;\"a\")\nDeclare SOAP argument($2;9;1;\"b\")\n"
                              "Declare SOAP argument($0;9;2;\"sum\")\nIf (Count parameters=2)\n$0:=$1+$2\nEnd if",
                              0x06}};
    MakeDatabase(path, layout);
}

}  // namespace
