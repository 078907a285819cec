// Makes the database of the serial capture benchmark (bench/serial_capture.sh):
// the audiogram plug-in's three host tables and a start-up method that opens
// the audio menu and audiogram areas, chooses the GSI 61 and feeds GSI 61
// long records (1,634 characters) to the capture command as a method reads
// a port: cut into chunks of 1, 64 and 1,634 characters kept in a text
// array, each chunk one call. The method times the calls with Milliseconds,
// and beside them the same loop reading each chunk's length, which is the
// method's own share. Its figures go to the document Q7_BENCH_FIGURES names,
// one line a run: feed, records, ms of the calls, ms of the bare loop, the
// last answer; then "END". Not a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/program/ProgramDatabase.h"

namespace {

using namespace program_test;

// With values every level is 40 dB (some 330 stores a record); without,
// every level is "no value", so that the frame and the reading are measured.
std::string LongRecord(bool values) {
    std::string r = ":6";
    for (int ear = 0; ear < 2; ++ear) {
        std::string block;
        while (block.size() < 814) block += values ? "0050" : "8000";
        block.resize(814);
        r += block;
    }
    unsigned sum = 0;
    for (const unsigned char c : r) sum += c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return r + hex;
}

// The record as a method's expression: literals of at most 200 characters
// joined, then CR LF.
std::string Expression(const std::string& record) {
    std::string e;
    for (size_t at = 0; at < record.size(); at += 200) e += "\"" + record.substr(at, 200) + "\"+";
    return e + "Character(13)+Character(10)";
}

TEST(CaptureBenchSite, MakesTheDatabase) {
    const char* path = std::getenv("Q7_BENCH_DATABASE");
    const char* figures = std::getenv("Q7_BENCH_FIGURES");
    ASSERT_NE(path, nullptr) << "Q7_BENCH_DATABASE names the structure to make";
    ASSERT_NE(figures, nullptr) << "Q7_BENCH_FIGURES names the document of the figures";
    DatabaseLayout layout;
    for (const tonemap_host::HostTable& t : tonemap_host::AllTables()) {
        TableLayout table{t.name, {}};
        for (const tonemap_host::HostField& f : t.fields) table.fields.push_back({f.name, FieldType(f.type)});
        layout.tables.push_back(table);
    }
    layout.pluginCommands = {"SDK Open area", "TM_InitAudioMenu", "TM_InterpretSerialDevice"};
    // Feed($1 record; $2 feed; $3 records; $4 name): a line of figures.
    layout.projectMethods.push_back(
        {"Feed",
         "Array text(aC;0)\n$n:=Length($1)\n$at:=1\nWhile ($at<=$n)\nAppend to array(aC;Substring($1;$at;$2))\n"
         "$at:=$at+$2\nEnd while\n$k:=Size of array(aC)\n$t:=Milliseconds\nFor ($r;1;$3)\nFor ($i;1;$k)\n"
         "vR:=TM_InterpretSerialDevice(vMenu;aC{$i})\nEnd for\nEnd for\n$c:=Milliseconds-$t\n$t:=Milliseconds\n"
         "For ($r;1;$3)\nFor ($i;1;$k)\nvL:=Length(aC{$i})\nEnd for\nEnd for\n$l:=Milliseconds-$t\n"
         "vOut:=vOut+$4+\" \"+Value to text($2)+\" \"+Value to text($3)+\" \"+Value to text($c)+\" \"+Value to text($l)+\" \"+"
         "Character(48+vR)+Character(10)"});
    // Records a run at each feed, divided by Q7_BENCH_DIVISOR (1) for a quick look.
    const char* divisor = std::getenv("Q7_BENCH_DIVISOR");
    const int split = std::max(divisor ? std::atoi(divisor) : 1, 1);
    std::string runs;
    const struct {
        const char* levels;
        const char* record;
        int feed, records;
    } kRuns[] = {{"none", "vEmpty", 1, 100},  {"none", "vEmpty", 64, 2000},  {"none", "vEmpty", 1634, 5000},
                 {"values", "vFull", 1, 20}, {"values", "vFull", 64, 100}, {"values", "vFull", 1634, 100}};
    // Q7_BENCH_ONLY ("none 1", say) keeps one run, for a profile.
    const char* only = std::getenv("Q7_BENCH_ONLY");
    for (const auto& r : kRuns)
        if (only == nullptr || std::string(r.levels) + " " + std::to_string(r.feed) == only)
            runs += "Feed(" + std::string(r.record) + ";" + std::to_string(r.feed) + ";" +
                    std::to_string(std::max(r.records / split, 1)) + ";\"" + r.levels + "\")\n";
    // An error the method meets goes into the figures, which then say so.
    layout.projectMethods.push_back({"Catcher", "vOut:=vOut+\"error \"+Value to text(Error)+Character(10)"});
    // The start-up method as a database method, stored after the project
    // methods so that its calls of Feed are known as calls.
    std::string startup = "On err call(\"Catcher\")\nvOut:=\"\"\nDeclare BLOB(vOpts)\nvMenu:=SDK Open area(\"%TM_AudioMenu\")\n"
                           "vArea:=SDK Open area(\"%TM_AudioArea\")\nCREATE RECORD([Audiogram])\n"
                           "TM_InitAudioMenu(vMenu;vOpts;\"GSI 16 \"+Character(92)+\"GSI 61\";1;vArea;0;0;0;0)\n"
                           "vEmpty:=" + Expression(LongRecord(false)) + "\nvFull:=" + Expression(LongRecord(true)) +
                           "\n"
                           + runs +
                           "vDoc:=Create document(\"" + std::string(figures) +
                           "\")\nSend packet(vDoc;vOut+\"END\")\nClose document(vDoc)\n";
    layout.databaseMethods.push_back({kServerStartupKind, startup});
    MakeDatabase(path, layout);
}

}  // namespace
