// Makes the database of the web benchmarks (bench/web_dynamic.sh,
// bench/web_soap.sh): the structure at the path of its argument, with 20
// patients made by its start-up method, a project method sending 200
// bytes as its answer, a method published as a web service that adds its
// two parameters, the keep-alive maximum Q7_BENCH_KEEP_ALIVE_MOST names
// and, when Q7_BENCH_CORPUS names a document, a method that
// compresses and expands it in a BLOB with both methods, timed
// (bench/blob_compress.sh). Not a test.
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
    // The keep-alive maximum the yardstick is given too ('keMR').
    if (const char* most = std::getenv("Q7_BENCH_KEEP_ALIVE_MOST"))
        layout.settingLongs = {{"keMR", -1, int32_t(std::strtol(most, nullptr, 10))}};
    if (const char* corpus = std::getenv("Q7_BENCH_CORPUS")) {
        // One line per method: method, packed size, ms to compress, ms to
        // expand; the expanded BLOB goes to "<corpus>.<method>" for cmp.
        const std::string file = "\"" + std::string(corpus) + "\"";
        layout.projectMethods.push_back(
            {"PackCorpus",
             "Declare BLOB(vB)\nvR:=\"\"\nFor ($m;1;2)\nDocument to BLOB(" + file + ";vB)\n$t:=Milliseconds\n"
             "Compress BLOB(vB;$m)\n$c:=Milliseconds-$t\n$s:=BLOB size(vB)\n$t:=Milliseconds\nExpand BLOB(vB)\n"
             "$e:=Milliseconds-$t\nBLOB to document(" + file + "+\".\"+Value to text($m);vB)\n"
             "vR:=vR+Value to text($m)+\" \"+Value to text($s)+\" \"+Value to text($c)+\" \"+Value to text($e)+"
             "Character(10)\nEnd for\nSend HTML text(vR)"});
    }
    MakeDatabase(path, layout);
}

}  // namespace
