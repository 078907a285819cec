// The engine-call executor: the one entry through which plug-ins, the chart
// component and the engine object layer ask the engine to act, a request
// number and a 400-byte block. The entry saves and restores the engine state
// around every request, clears the error word and answers -1 for a request
// this engine does not serve; the request families sit beside it in this
// folder.
//
// What the executor asks of subsystems that are not built yet (the debug
// log, database opening, the structure model, the language's plug-in calls)
// comes through EngineCallHooks; each empty member has a neutral answer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/EngineBlock.h"

// Selector: a request number, sent positive or negated. The block is the
// caller's; every result travels in it.
void ExecuteEngineCall(int16_t selector, EngineBlock* block);
// ExecuteEngineCall of a block as the package table hands the executor to
// plug-ins: by a function of its own kind, called without a go-between.
void ExecutePluginEngineCall(int16_t selector, void* block);

// Whether the caller of the request being served sent its block with the
// native-reals flag set (the executor sets it on entry): a caller that
// cleared it passes reals as 10-byte extended numbers to the requests that
// run code or touch variables. True outside a request.
bool CallerSentNativeReals();

// Error words of the executor itself.
inline constexpr int16_t kEngineCallUnknown = -1;
inline constexpr int16_t kEngineCallBadTable = 4001;

// The engine's version, as the package caller hands it to packages: the
// build stage in the high half, the version in the low half.
inline constexpr int32_t kEngineVersion = int32_t(0xF0010808u);
// The platform interface code of this system (request 164) and its platform
// code of the operating system's generation (request 56).
inline constexpr int32_t kPlatformInterfaceCode = 3;
inline constexpr int32_t kEnginePlatformCode = 8;

struct EngineCallHooks {
    // The debug log of engine calls: the selector as received, then the end
    // of its entry.
    void (*traceBegin)(int16_t selector) = nullptr;
    void (*traceEnd)(int16_t selector) = nullptr;
    // The standard initial contents of a new structure file, written into
    // the pseudo resource file of that reference (request 346); false when
    // they could not be written. Empty: the file stays empty.
    bool (*createStructureResources)(int16_t reference) = nullptr;
    // The toolbox resource file the engine keeps open beside the structure
    // (-1 or 0 when none), the log file's and the data file's references.
    int16_t (*secondResourceFile)() = nullptr;
    int16_t (*logFileReference)() = nullptr;
    int16_t (*dataFileReference)() = nullptr;
    // The open database's name (a Pascal string written into out, at most
    // 247 characters) and the engine folder's name (at most 80).
    void (*databaseName)(uint8_t* out) = nullptr;
    void (*engineFolderName)(uint8_t* out) = nullptr;
    // The full path of the engine's preferences file ("" when none).
    std::string (*preferencesFilePath)() = nullptr;
    // The open database could not be opened for writing.
    bool (*databaseReadOnly)() = nullptr;
    // The database runs compiled code.
    bool (*runsCompiledCode)() = nullptr;
    // The current process runs language code for a plug-in call or a web
    // request (its first plug-in-call flag), or serves web requests.
    bool (*inPluginCall)() = nullptr;
    bool (*isWebProcess)() = nullptr;
    // The current process shows its progress messages.
    bool (*showsMessages)() = nullptr;
    // The structure's version byte (0 when no structure is open).
    uint8_t (*structureVersion)() = nullptr;
    // The requests the application shell answers (variables, methods,
    // tokens run as statements, the tool bar, text conversions...), from
    // the table the shell installs; false for one it does not know, which
    // answers -1 like an empty table.
    bool (*shellRequest)(int16_t request, EngineBlock& block) = nullptr;
    // Runs aggregate command 1 to 4 (sum, average, maximum, minimum) on a
    // field through the command dispatcher; false when the result is not
    // a number.
    bool (*runAggregate)(int16_t command, int16_t table, int16_t field, double* result) = nullptr;
    // The package the engine is calling now (0 when none).
    int16_t (*currentPackage)() = nullptr;
    // The registry id of the current process's export or import filter
    // string (0 when none).
    uint32_t (*filterString)(bool import) = nullptr;
    // The current process's switch that holds back its progress messages.
    void (*setMessagesOff)(bool off) = nullptr;
    // The database header handle and the registry id of the data segment
    // table (0 when no data file is open).
    uint32_t (*databaseHeader)() = nullptr;
    uint32_t (*segmentTable)() = nullptr;
    // A backup or a log integration runs.
    bool (*backupRunning)() = nullptr;
    // A progress indicator is open, a print job is open.
    bool (*progressOpen)() = nullptr;
    bool (*printJobOpen)() = nullptr;
    // The resource file current right after the printer was opened for the
    // running print job (0 while the printer is closed).
    int16_t (*printerResourceFile)() = nullptr;
    // The structure's web TCP port is changed.
    void (*setWebPort)(int16_t port) = nullptr;
    // Asks the program to quit as a stop from outside would: the quit
    // sequence runs at the next event wait, not inside the caller's call.
    void (*quitProgram)() = nullptr;
    // The web server's start (false when it does not run afterwards) and
    // the stop of its processes (172, 173).
    bool (*startWebServer)() = nullptr;
    void (*stopWebServer)() = nullptr;
    // The web server's port and its listener's process number, 0 while
    // stopped (174): missing, 0 and 0.
    void (*webServerInfo)(int32_t* port, int32_t* listener) = nullptr;
    // The About box (220); false when it was refused.
    bool (*showAbout)() = nullptr;
    // A picture handle converted to the target format, with the wanted
    // format of the platform's converter (254): a new handle, 0 when it
    // cannot be made. A picture repaired before use (562): false when the
    // handle holds no picture, changed telling whether it was repaired.
    uint32_t (*convertPicture)(uint32_t picture, uint32_t target, uint32_t subformat) = nullptr;
    bool (*repairPicture)(uint32_t picture, bool* changed) = nullptr;
};
void SetEngineCallHooks(const EngineCallHooks& hooks);
const EngineCallHooks& GetEngineCallHooks();
