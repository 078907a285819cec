// The XML commands on large documents: a file parsed into a DOM document by
// the parse command (720 on a BLOB), the same file read to its end event by
// event by the SAX command (860), and a 1 MB document transformed by the
// XSLT command's transformer. The file is the one named
// by Q7_XML_BENCH_FILE (bench/xml_parse.sh makes 50 MB and times xmllint
// and xsltproc on the same files), else one of 8 MB made here.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "language/commands/channel/Documents.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "xml/XmlLibraries.h"
#include "xml/commands/DomCommands.h"
#include "xml/commands/SaxCommands.h"
#include "xml/commands/XsltCommands.h"

namespace {

// Patients with visits: elements, attributes, text and entities.
std::string ClinicDocument(size_t bytes) {
    // The size is tested before each patient is added, so the text passes the asked size by at
    // most one patient record and then the closing tag. The ids count up from 0, which makes the
    // same size give the same bytes on every run.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<patients>\n";
    for (int i = 0; doc.size() < bytes; ++i)
        doc += "  <patient id=\"" + std::to_string(i) + "\"><name>Name " + std::to_string(i) +
               " &amp; family</name><visit date=\"2004-03-05\">check &lt;ok&gt;</visit></patient>\n";
    return doc + "</patients>\n";
}

std::string Document() {
    // The variable's presence alone picks the file, and the made text serves when it is unset.
    // Binary mode keeps the bytes as they are on disk, so the throughput below counts the file's
    // real size.
    if (const char* path = std::getenv("Q7_XML_BENCH_FILE")) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return ClinicDocument(8u << 20);
}

void BM_DomParseBlob(benchmark::State& state) {
    xml::InitXmlLibraries();
    SetErrorDialogsOn(0);
    const std::string doc = Document();
    lang::LangValue blob = lang::UndefinedValue();
    blob.SetKind(lang::kKindBlob);
    // The block is filled once, outside the timed loop, and the blob value only refers to it. It
    // must outlive the last command call and is disposed after the loop.
    const Handle bytes = mac::NewHandle(int32_t(doc.size()));
    std::memcpy(mac::HandleData(bytes), doc.data(), doc.size());
    // The text is copied without a terminating zero, so this size is what tells where the document
    // ends.
    blob.SetU32(lang::kOffBlockSize, uint32_t(doc.size()));
    blob.SetHandleAt(lang::kOffBlockHandle, bytes);
    for (auto _ : state) {
        lang::LangValue result = lang::UndefinedValue();
        // The call record holds pointers to the result and to this array, so both have to stay in
        // scope until the command returns.
        lang::LangValue* arguments[] = {&blob};
        lang::CommandCall call;
        call.commandNumber = 720;
        call.result = &result;
        call.arguments = arguments;
        call.argumentCount = 1;
        xmlcmd::DomParseVariableCommand(call);
        benchmark::DoNotOptimize(result);
        lang::ClearValue(result);
        // This runs inside the timed loop, so its cost is part of the reported time along with the
        // parse and the clearing of the result.
        xml::ReplaceXmlManager();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    mac::DisposeHandle(bytes);
}
BENCHMARK(BM_DomParseBlob)->Unit(benchmark::kMillisecond);

void BM_SaxReadToEnd(benchmark::State& state) {
    xml::InitXmlLibraries();
    SetErrorDialogsOn(0);
    const std::string doc = Document();
    // The process number in the name keeps two benchmark runs at the same time from writing over
    // each other's file.
    const std::string path = "/tmp/q7-xml-bench-" + std::to_string(::getpid()) + ".xml";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the loop first opens it.
    std::ofstream(path, std::ios::binary).write(doc.data(), std::streamsize(doc.size()));
    int64_t events = 0;
    for (auto _ : state) {
        int16_t ref = 0;
        if (lang::OpenDocumentFile(path, mac::fsRdPerm, &ref) != mac::noErr) break;
        lang::LangValue document = lang::UndefinedValue();
        // The SAX commands take the open document by its reference number, passed as a longint
        // value in the first argument.
        lang::SetValueToLongint(document, ref);
        lang::LangValue result = lang::UndefinedValue();
        lang::LangValue* arguments[] = {&document};
        lang::CommandCall call;
        call.commandNumber = 860;
        call.result = &result;
        call.arguments = arguments;
        call.argumentCount = 1;
        // One call record serves the whole document, and each call puts its event code in the same
        // result as a real. A code of 9 or more, or a negative one, ends the reading. The count
        // goes up before the test, so the ending event is counted too.
        for (;;) {
            xmlcmd::SaxNextEventCommand(call);
            ++events;
            if (result.Real(lang::kOffPayload) >= 9 || result.Real(lang::kOffPayload) < 0) break;
        }
        // The record still carries the document argument, so changing the number is enough to
        // reuse it for the close. Closing in each pass keeps references from piling up over the
        // iterations.
        call.commandNumber = 267;
        xmlcmd::SaxCloseDocument(call);
    }
    ::unlink(path.c_str());
    // The counter is the average for one pass; the lower bound of 1 avoids dividing by zero when
    // no pass was made.
    state.counters["events"] = double(events) / double(std::max<int64_t>(1, state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SaxReadToEnd)->Unit(benchmark::kMillisecond);

// A thousand million laughs: refused at the expansion bound.
void BM_BillionLaughsRefused(benchmark::State& state) {
    xml::InitXmlLibraries();
    SetErrorDialogsOn(0);
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    // Each level refers ten times to the one before it: l1 is 10 times "ha", or 20 bytes, l2 is
    // 200 bytes, and l9 would be 2,000,000,000 bytes. The document that asks for this is itself
    // only about 560 bytes long.
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    // A single reference in the root element sets off the whole chain; without it the entities
    // would be declared but not expanded in the content.
    doc += "]><l>&l9;</l>";
    lang::LangValue blob = lang::UndefinedValue();
    blob.SetKind(lang::kKindBlob);
    const Handle bytes = mac::NewHandle(int32_t(doc.size()));
    std::memcpy(mac::HandleData(bytes), doc.data(), doc.size());
    blob.SetU32(lang::kOffBlockSize, uint32_t(doc.size()));
    blob.SetHandleAt(lang::kOffBlockHandle, bytes);
    for (auto _ : state) {
        lang::LangValue result = lang::UndefinedValue();
        lang::LangValue* arguments[] = {&blob};
        lang::CommandCall call;
        call.commandNumber = 720;
        call.result = &result;
        call.arguments = arguments;
        call.argumentCount = 1;
        xmlcmd::DomParseVariableCommand(call);
        lang::ClearValue(result);
    }
    mac::DisposeHandle(bytes);
}
BENCHMARK(BM_BillionLaughsRefused)->Unit(benchmark::kMillisecond);

void BM_XsltTransform(benchmark::State& state) {
    xml::InitXmlLibraries();
    SetErrorDialogsOn(0);
    // This input is made here whatever the environment names, so the figure does not depend on the
    // file used by the parsing benchmarks.
    const std::string doc = ClinicDocument(1u << 20);
    // For each patient the sheet writes the id, a comma, the name and a semicolon. The first gives
    // "0,Name 0 &amp; family;" in the source's spelling, with a plain ampersand in the result
    // because the output method is text.
    const std::string sheet =
        "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
        "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
        "<xsl:template match=\"/\"><xsl:for-each select=\"patients/patient\"><xsl:value-of select=\"@id\"/>,"
        "<xsl:value-of select=\"name\"/>;</xsl:for-each></xsl:template></xsl:stylesheet>";
    xmlcmd::XSLTCommands transformer;
    for (auto _ : state) {
        // A new string in each pass means that no pass starts with the text or the capacity left
        // by the one before.
        std::string out;
        transformer.TransformBytes({reinterpret_cast<const uint8_t*>(doc.data()), doc.size()},
                                   {reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size()}, out);
        benchmark::DoNotOptimize(out);
    }
    // Only the source document counts towards the throughput, not the stylesheet or the output.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XsltTransform)->Unit(benchmark::kMillisecond);

}  // namespace
