// The started system on a database it made, in which the XML commands run
// from method lines one at a time in one engine process, and the helpers
// that put texts and BLOBs into process variables and read them back; the
// peer xmllint reads the same documents from files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "server/EngineStartup.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/TempFolder.h"

namespace xml_commands_test {

using namespace method_runner;

// Runs one line as a method; answers the error it left and clears it.
inline int16_t Line(const std::string& text) {
    const CodeHandle code = ParseLine(text);
    const Handle lines = LineList({code});
    const Handle parameters = NewParameterArray();
    CallMethod(lines, -1, 0, 0, 0, 0, 0, -1, parameters, 0);
    LangValue none;
    FinishParameterArray(parameters, 0, &none);
    ClearValue(none);
    DisposeLineList(lines, 1);
    const int16_t error = PendingRuntimeError();
    ClearPendingRuntimeError();
    return error;
}

inline LangValue Variable(const char* name) {
    LangValue v;
    GetVariable(kScopeProcess, *PName(name), &v, 0);
    return v;
}

inline std::string TextVar(const char* name) { return std::string(TextViewOf(&(const LangValue&)Variable(name))); }

inline double NumberVar(const char* name) {
    const LangValue v = Variable(name);
    if (v.Kind() == kKindReal) return v.Real(kOffPayload);
    if (v.Kind() == kKindLongint) return v.I32(kOffPayload);
    return -1;
}

inline int OK() { return int(NumberVar("OK")); }

// The variable's old value is freed first: storing writes over it.
inline void StoreOwned(const char* name, LangValue& v) {
    LangValue old = Variable(name);
    ClearValue(old);
    SetVariable(kScopeProcess, *PName(name), &v, 0);
}

inline void SetBlob(const char* name, const std::string& bytes) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindBlob);
    const Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    v.SetU32(kOffBlockSize, uint32_t(bytes.size()));
    v.SetHandleAt(kOffBlockHandle, h);
    StoreOwned(name, v);
}

inline void SetText(const char* name, const std::string& text) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    const Handle h = mac::NewHandle(int32_t(text.size()));
    if (!text.empty()) std::memcpy(mac::HandleData(h), text.data(), text.size());
    v.SetU16(kOffTextLength, uint16_t(text.size()));
    v.SetHandleAt(kOffTextHandle, h);
    StoreOwned(name, v);
}

inline std::string BlobVar(const char* name) {
    const LangValue v = Variable(name);
    if (v.Kind() != kKindBlob) return {};
    const mac::HandleBytes b = mac::BytesOfHandle(v.HandleAt(kOffBlockHandle));
    return b.data ? std::string(reinterpret_cast<const char*>(b.data), size_t(b.size)) : std::string();
}

// xmllint's verdict on a file: 0 well-formed (or valid), else its failure.
inline int Xmllint(const std::string& options, const std::string& path, std::string* errors = nullptr) {
    const std::string out = path + ".lint";
    const int rc = std::system(("xmllint " + options + " '" + path + "' >/dev/null 2>'" + out + "'").c_str());
    if (errors) *errors = ReadWholeFile(out);
    return rc;
}

inline std::string Canonical(const std::string& path) {
    const std::string out = path + ".c14n";
    std::system(("xmllint --c14n '" + path + "' >'" + out + "' 2>/dev/null").c_str());
    return ReadWholeFile(out);
}

class XmlCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        // As the program starts its engine: the XML libraries come up here.
        shell::InitEngine(fFolder.Path());
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(fFolder.Join("Clinic.Q7B")), 0);
    }
    void TearDown() override {
        opening::CloseOpenedDatabase();
        ResetSystem();
    }
    // Writes a document into the test's folder: its path.
    std::string File(const std::string& name, const std::string& content) const {
        const std::string path = fFolder.Join(name);
        WriteWholeFile(path, content);
        return path;
    }

    TempFolder fFolder{"xmlcommands"};
    ProcessHarness fHarness;
    Processes fProcesses{fHarness};
};

}  // namespace xml_commands_test

