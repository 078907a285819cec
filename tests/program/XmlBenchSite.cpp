// Makes the database of the XML benchmark (bench/xml_parse.sh): the
// structure at Q7_BENCH_DATABASE whose start-up method reads the document
// at Q7_BENCH_XML as Q7_BENCH_WAY says ("sax": event by event to its end,
// "dom": parsed and closed, anything else: not at all), then writes the
// file Q7_BENCH_DONE. Not a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/program/ProgramDatabase.h"

namespace {

using namespace program_test;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(XmlBenchSite, MakesTheDatabase) {
    const std::string path = Setting("Q7_BENCH_DATABASE"), file = Setting("Q7_BENCH_XML"),
                      way = Setting("Q7_BENCH_WAY"), done = Setting("Q7_BENCH_DONE");
    ASSERT_FALSE(path.empty() || done.empty()) << "Q7_BENCH_DATABASE and Q7_BENCH_DONE name the files to make";
    std::string method = "Declare BLOB(vOut)\nvN:=0\n";
    if (way == "sax")
        method += "vDoc:=Open document(\"" + file +
                  "\")\nRepeat\nvKind:=SAX get XML node(vDoc)\nvN:=vN+1\nUntil ((vKind=9) | (vKind=-1))\n"
                  "Close document(vDoc)\n";
    else if (way == "dom")
        method += "vRef:=DOM parse XML source(\"" + file + "\")\nvN:=OK\nDOM close XML(vRef)\n";
    method += "Longint to BLOB(vN;vOut)\nBLOB to document(\"" + done + "\";vOut)\n";
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}}};
    layout.startupMethod = method;
    MakeDatabase(path, layout);
}

}  // namespace
