// A world for the data file's tests: a scratch folder with a structure file
// (current and the engine's structure), the space allocator and the data
// file's code started, data files created and opened through the real code,
// a power cut at the n-th write made in a child process, and a plain
// preferences document for the tests that run without the XML library.
// Header-only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataFileStart.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

namespace test_support {

// "path=text" lines after a first line "PREFS"; anything else does not parse.
class PlainPrefsDocument : public datafile::DataPrefsDocument {
public:
    bool Parse(std::span<const uint8_t> bytes) override {
        fValues.clear();
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) return true;
        if (text.rfind("PREFS\n", 0) != 0) return false;
        size_t at = 6;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t eq = line.find('=');
            if (eq == std::string::npos) return false;
            fValues[line.substr(0, eq)] = line.substr(eq + 1);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return true;
    }
    std::string ParseError() const override { return "not a preferences text"; }
    bool GetText(std::string_view path, std::string* text) override {
        const auto it = fValues.find(std::string(path));
        if (it == fValues.end()) return false;
        *text = it->second;
        return true;
    }
    bool SetText(std::string_view path, std::string_view text) override {
        fValues[std::string(path)] = std::string(text);
        return true;
    }
    bool Serialize(std::vector<uint8_t>* bytes) override {
        std::string text = "PREFS";
        for (const auto& [k, v] : fValues) text += "\n" + k + "=" + v;
        bytes->assign(text.begin(), text.end());
        return true;
    }

private:
    std::map<std::string, std::string> fValues;
};

inline std::unique_ptr<datafile::DataPrefsDocument> MakePlainPrefs() { return std::make_unique<PlainPrefsDocument>(); }

class DataFileWorld {
public:
    explicit DataFileWorld(const char* name = "datafile") : fFolder(name) {
        InitPseudoResManager();
        StructurePathText() = fFolder.Join("Base.Q7B");
        fStructure = PseudoCreateResFileAt(StructurePathText().c_str(), 0x42415335, 0x51373E36);
        if (fStructure > 0) SetStructureFile(FindPseudoFileByRef(fStructure));
        StartDataFileSpace();
        datafile::StartDataFile();
        datafile::DataSegmentHooks hooks;
        hooks.structurePath = [] { return StructurePathText(); };
        // The save dialog takes the proposed name.
        hooks.askFileToSave = [](uint32_t, std::string*) { return true; };
        datafile::SetDataSegmentHooks(hooks);
    }
    ~DataFileWorld() {
        datafile::CloseDataFile();
        datafile::ResetDataFile();
        ResetDataFileSpace();
        ShutdownPseudoResManager();
        mac::ResetFileManager();
    }
    DataFileWorld(const DataFileWorld&) = delete;
    DataFileWorld& operator=(const DataFileWorld&) = delete;

    bool Ok() const { return fFolder.Ok() && fStructure > 0; }
    std::string Path(const std::string& name) const { return fFolder.Join(name); }
    const std::string& Folder() const { return fFolder.Path(); }
    int16_t Structure() const { return fStructure; }

    // A new data file at path, through CreateDataFile; open afterwards.
    int16_t Create(const std::string& path) {
        datafile::TheOpenDataFile().namedInAdvance = path;
        return datafile::CreateDataFile(false);
    }
    int16_t Open(const std::string& path, int16_t* indexNumber = nullptr) {
        bool rebuild = false;
        int16_t index = -1;
        const int16_t err = datafile::OpenDataFile(path, &rebuild, indexNumber ? indexNumber : &index);
        return err;
    }
    void Close() { datafile::CloseDataFile(); }

    static std::string& StructurePathText() {
        static std::string path;
        return path;
    }

private:
    TempFolder fFolder;
    int16_t fStructure = 0;
};

// Runs body in a child process whose n-th write and every later one fail,
// as a power cut would leave the files; true when the child ran.
inline bool CutAtWrite(int32_t n, const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        mac::FailFileCallAfter(mac::FileCallKind::kWrite, n, mac::ioErr, 1 << 30);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status);
}

}  // namespace test_support
