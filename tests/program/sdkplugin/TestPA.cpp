// A plug-in built on the support library alone, as a plug-in author builds
// one: its commands read a longint parameter and a process variable, answer
// their sum, set a text variable and echo a text; others count the tables
// and fields of the structure, make records and set their fields, query and
// sort a table, run code and evaluate an expression, find a folder of the
// engine's, and open a plug-in area in a window; its own area, "SDK Probe",
// writes each press (its point), wheel turn (its notches) and key (its
// character, not taken) it gets
// into the file Q7_TEST_AREA_LOG names. It notes its initialise
// and teardown calls, with its own file's name, in the file that
// Q7_TEST_PLUGIN_LOG names.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"

namespace {

enum Command : int32_t {
    kAdd = 1,
    kInitAnswer = 2,
    kEcho = 3,
    kHandles = 4,
    kCountTables = 5,
    kCountFields = 6,
    kNames = 7,
    kMakeVisits = 8,
    kMakePatient = 9,
    kQueryVisits = 10,
    kSortVisits = 11,
    kExecute = 12,
    kEvaluate = 13,
    kFolder = 14,
    kSets = 15,
    kAlerts = 16,
    kDialog = 17,
    kProcesses = 18,
    kResources = 19,
    kUsers = 20,
    kOpenArea = 21,
    kProbeArea = 22,
};

// The served structure: visits (a number and a label) and patients.
constexpr int16_t kVisits = 1, kVisitNumber = 1, kVisitLabel = 2;
constexpr int16_t kPatients = 2, kPatientName = 1, kPatientWeight = 2, kPatientBorn = 3, kPatientNotes = 4;
constexpr char kGreaterOrEqual = 4;

int32_t gInterfaceVersion = 0;

// This library's file name, told apart from a copy of it in another bundle.
std::string OwnName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnName), &info) == 0 || info.dli_fname == nullptr) return "?";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Note(const char* what) {
    const char* log = std::getenv("Q7_TEST_PLUGIN_LOG");
    if (log == nullptr) return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s\n", OwnName().c_str(), what);
        std::fclose(f);
    }
}

int32_t NumberOf(const PA_Variable& v) {
    if (PA_GetVariableKind(v) == 1) return int32_t(PA_GetRealVariable(v));
    return PA_GetLongintVariable(v);
}

// Parameter 1 plus the process variable vIn; vOut becomes a text.
void Add(PA_PluginParameters params) {
    PA_Variable in = PA_GetVariable("vIn");
    const int32_t sum = PA_GetLongParameter(params, 1) + NumberOf(in);
    PA_ClearVariable(&in);
    PA_Variable out{};
    PA_SetTextVariable(&out, "Caf\xE9", 4);
    PA_SetVariable("vOut", out, 1);
    PA_ClearVariable(&out);  // the engine took its own copy
    PA_ReturnLong(params, sum);
}

void Echo(PA_PluginParameters params) {
    const int32_t n = PA_GetTextParameter(params, 1, nullptr);
    std::string text(size_t(n), '\0');
    PA_GetTextParameter(params, 1, text.data());
    text += "!";
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

// Engine handles made, written through their locked address, grown and
// read back, and a picture recorded and moved to the origin: 1 when all
// held, else the number of the step that failed.
int32_t Handles() {
    const PA_Handle h = PA_NewHandle(4);
    if (h == 0) return -1;
    char* data = PA_LockHandle(h);
    if (data == nullptr) return -2;
    std::memcpy(data, "abcd", 4);
    PA_UnlockHandle(h);
    if (!PA_SetHandleSize(h, 8) || PA_GetHandleSize(h) != 8) return -3;
    data = PA_LockHandle(h);
    const bool kept = data != nullptr && std::memcmp(data, "abcd", 4) == 0;
    PA_UnlockHandle(h);
    PA_DisposeHandle(h);
    if (!kept) return -4;
    if (!ptoolbox::OpenPicture(PA_Rect{10, 20, 60, 120})) return -5;
    const PA_Handle picture = ptoolbox::ClosePicture();
    PA_Rect frame{10, 20, 60, 120};
    const PA_Handle moved = ResizePICT(picture, &frame);
    PA_Rect recorded{};
    const bool framed = ptoolbox::PictureFrame(moved, &recorded) && recorded.top == 0 && recorded.bottom == 50 &&
                        recorded.right == 100;
    PA_DisposeHandle(picture);
    PA_DisposeHandle(moved);
    return framed ? 1 : -6;
}

// 1 when the names and the types read through the structure requests
// are the structure's, else the number of the check that failed.
int32_t Names() {
    char name[256] = {};
    PA_GetTableName(kPatients, name);
    if (std::strcmp(name, "Patients") != 0) return -1;
    PA_GetFieldName(kVisits, kVisitLabel, name);
    if (std::strcmp(name, "Label") != 0) return -2;
    int32_t type = -1;
    PA_GetFieldProperties(kPatients, kPatientWeight, &type, nullptr, nullptr, nullptr);
    if (type != eFK_RealField) return -3;
    int16_t table = 0, field = 0;
    PA_GetTableAndFieldNumbers("[Patients]Born", &table, &field);
    if (table != kPatients || field != kPatientBorn) return -4;
    if (!PA_IsTableVisible(kVisits)) return -5;
    return 1;
}

// n visits numbered 1 to n in a scrambled order; n, or the engine's error
// negated.
int32_t MakeVisits(int32_t n) {
    for (int32_t i = 1; i <= n; ++i) {
        PA_CreateRecord(kVisits);
        PA_SetLongintField(kVisits, kVisitNumber, (i * 7) % n + 1);
        PA_SetStringField(kVisits, kVisitLabel, ("visit " + std::to_string(i)).c_str());
        PA_SaveRecord(kVisits);
        if (PA_GetLastError() != 0) return -PA_GetLastError();
    }
    return n;
}

// One patient with an alpha, a real, a date and a text; 0, or the error
// of the step that failed.
int32_t MakePatient() {
    PA_CreateRecord(kPatients);
    PA_SetStringField(kPatients, kPatientName, "Caf\xE9");
    PA_SetRealField(kPatients, kPatientWeight, 71.5);
    PA_SetDateField(kPatients, kPatientBorn, 3, 4, 1950);
    const std::string notes = "Seen on a Tuesday.";
    PA_SetTextField(kPatients, kPatientNotes, notes.data(), int32_t(notes.size()));
    if (PA_GetLastError() != 0) return PA_GetLastError();
    // Read back before the save, through the getters.
    char text[64] = {};
    if (PA_GetTextField(kPatients, kPatientNotes, text) != int32_t(notes.size()) || notes != text) return -1;
    PA_SaveRecord(kPatients);
    return PA_GetLastError();
}

// The visits numbered from least on: the count kept, or the error negated.
int32_t QueryVisits(int32_t least) {
    const PA_Handle query = PA_OpenQuery(kVisits);
    PA_QueryLongint(query, kVisits, kVisitNumber, 0, kGreaterOrEqual, least);
    PA_CloseQuery(query);
    if (PA_GetLastError() != 0) return -PA_GetLastError();
    return PA_RecordsInSelection(kVisits);
}

// The selection sorted by number, descending, read back: the numbers in
// order, two digits each.
int32_t SortVisits() {
    PA_OrderBy(kVisits, kVisitNumber, 0);
    if (PA_GetLastError() != 0) return -PA_GetLastError();
    int32_t code = 0;
    PA_FirstRecord(kVisits);
    for (int32_t guard = 0; guard < 20 && !PA_EndSelection(kVisits); ++guard) {
        code = code * 100 + PA_GetLongintField(kVisits, kVisitNumber);
        PA_NextRecord(kVisits);
    }
    return code;
}

int32_t Evaluate() {
    PA_Variable v = PA_ExecuteFunction("2*21", 4);
    const int32_t error = PA_GetLastError();
    const int32_t answer = error != 0 ? -error : NumberOf(v);
    PA_ClearVariable(&v);
    return answer;
}

// 1 when the engine's folder of the structure is a path ending with "/"
// and the folder the structure is in; else which check failed.
int32_t Folder() {
    char path[256] = {}, structure[256] = {};
    PA_GetQ7folder(path, 4, 0);
    PA_GetStructureFullPath(structure);
    const std::string folder = path;
    if (folder.empty()) return -1;
    if (folder.back() != '/') return -2;
    std::error_code e;
    if (!std::filesystem::is_directory(folder, e)) return -3;
    if (!std::filesystem::equivalent(folder, structure, e)) return -4;
    return 1;
}

// A set and a named selection of the visits kept by the query, used again
// after another query, the named one cleared; the current visit packed and
// unpacked. 1, or which check failed.
int32_t Sets() {
    const int32_t kept = PA_RecordsInSelection(kVisits);
    PA_CreateSet(kVisits, "kept");
    PA_CopyNamedSelection(kVisits, "named");
    if (PA_GetLastError() != 0) return -1;
    if (QueryVisits(10) != 1) return -2;
    PA_UseSet("kept");
    if (PA_GetLastError() != 0 || PA_RecordsInSelection(kVisits) != kept) return -3;
    if (QueryVisits(10) != 1) return -4;
    PA_UseNamedSelection("named");
    if (PA_GetLastError() != 0 || PA_RecordsInSelection(kVisits) != kept) return -5;
    PA_ClearNamedSelection("named");
    PA_UseNamedSelection("named");
    if (PA_GetLastError() != -9977) return -6;
    PA_DeleteSet("kept");
    PA_FirstRecord(kVisits);
    const int32_t size = PA_GetPackedRecord(kVisits, nullptr);
    if (size <= 0) return -7;
    std::string image(size_t(size), '\0');
    if (PA_GetPackedRecord(kVisits, image.data()) != size) return -8;
    PA_SetPackedRecord(kVisits, image.data(), size);
    if (PA_GetLastError() != 0) return -9;
    return 1;
}

// No one answers a dialog of this server: the notice is acknowledged, the
// question and the request cancelled, the value given back as it was.
int32_t Alerts() {
    PA_Alert("Hello from the plug-in");
    if (PA_GetLastError() != 0) return -1;
    if (PA_Confirm("Go on?") != 0) return -2;
    char value[256] = "as typed";
    if (PA_Request("Your name?", value, "OK", "Cancel") != 0) return -3;
    if (std::strcmp(value, "as typed") != 0) return -4;
    return 1;
}

// A dialog context's variables written and read back by name.
int32_t Dialog() {
    const int32_t dialog = PA_NewDialog();
    if (dialog == 0) return -1;
    if (PA_OpenDialog(dialog, "No such form", 0) != 0) return -2;
    PA_DialQ7SetLong(dialog, "vCount", 41);
    const int32_t count = PA_DialQ7GetLong(dialog, "vCount");
    PA_DialQ7SetString(dialog, "vLabel", "label");
    char label[256] = {};
    PA_DialQ7GetString(dialog, "vLabel", label);
    PA_DialQ7DisposeEmptyDialog(dialog);
    if (count != 41) return -3;
    if (std::strcmp(label, "label") != 0) return -4;
    return 1;
}

// The calling process as the engine knows it.
int32_t Processes(int32_t process) {
    // The scheduler counts a process alive from its first turn's end.
    PA_YieldAbsolute();
    if (PA_GetCurrentProcessNumber() != process) return -1;
    if (PA_CountActiveProcess() < 1 || PA_CountTotalProcess() < PA_CountActiveProcess()) return -2;
    char name[256] = {};
    int32_t state = -1;
    PA_GetProcessInfo(process, name, &state, nullptr);
    if (std::strcmp(name, "Runner") != 0) return -3;
    if (PA_IsProcessDying()) return -4;
    PA_Yield();
    return 1;
}

// A resource of the structure file read, and one made, read, named and
// removed again.
int32_t Resources() {
    constexpr uint32_t kMethodList = 0x54505137;  // 'TPQ7'
    constexpr uint32_t kMade = 0x53444B74;        // 'SDKt'
    const int16_t file = PA_GetDatabaseResFile();
    if (file <= 0) return -1;
    const int32_t size = PA_GetResource(file, kMethodList, 0, nullptr, 0);
    if (size != 44) return -2;
    char list[44] = {};
    if (PA_GetResource(file, kMethodList, 0, list, 10) != 0) return -3;  // too small: nothing copied
    if (PA_GetResource(file, kMethodList, 0, list, 44) != 44 || std::memcmp(list, "\x06Runner", 7) != 0) return -4;
    const int16_t number = PA_CreateResource(file, kMade, 65535, "made", "abc", 3);
    if (PA_GetLastError() != 0) return -5;
    char bytes[3] = {};
    if (PA_GetResource(file, kMade, number, bytes, 3) != 3 || std::memcmp(bytes, "abc", 3) != 0) return -6;
    char name[256] = {};
    PA_GetResourceName(file, kMade, number, name);
    if (std::strcmp(name, "made") != 0) return -7;
    if (PA_CountResources(file, kMade) != 1) return -8;
    int16_t numbers[4] = {};
    if (PA_GetResourceIDList(file, kMade, numbers, 4) != 1 || numbers[0] != number) return -9;
    // A removed resource's handle is no longer the resource layer's.
    const PA_Handle made = PA_GetResourceHandle(file, kMade, number);
    PA_RemoveResourceByID(file, kMade, number);
    PA_DisposeHandle(made);
    if (PA_CountResources(file, kMade) != 0) return -10;
    return 1;
}

// The user lists (a database without a password system has none), the
// web server's time-out and the print session.
int32_t Users() {
    const int32_t users = PA_CountUsers(0);
    if (users < 0 || PA_GetLastError() != 0 || PA_CountUserGroups(1) < 0) return -1;
    char first[256] = {}, past[256] = "kept";
    PA_GetIndUserName(1, 0, first);
    PA_GetIndUserName(users + 1, 0, past);
    if ((users > 0 && first[0] == 0) || std::strcmp(past, "kept") != 0) return -2;
    const int32_t timeout = PA_GetWebTimeOut();
    PA_SetWebTimeOut(3);
    const int32_t set = PA_GetWebTimeOut();
    PA_SetWebTimeOut(timeout);
    if (set != 3) return -3;
    if (PA_TryToOpenPrinterSession() != 1) return -4;
    if (PA_TryToOpenPrinterSession() != 0) return -5;  // already this process's
    PA_ClosePrinterSession();
    if (PA_OpenPrinterSession() != 1) return -6;
    PA_ClosePrinterSession();
    return 1;
}

}  // namespace

// A plug-in area, of this package or another, in a window of its own: the
// area's reference, which its own commands take (0 when it did not open).
int32_t OpenArea(PA_PluginParameters params) {
    const int32_t n = PA_GetTextParameter(params, 1, nullptr);
    if (n < 1 || n > 31) return 0;
    std::string name(size_t(n) + 1, '\0');
    PA_GetTextParameter(params, 1, name.data());
    name.resize(size_t(n));
    return PA_OpenPluginWindow(name.c_str(), "", PA_Rect{40, 40, 240, 440});
}

// The probe area: any window may take it; what reaches it is written down.
void ProbeArea(PA_PluginParameters params) {
    const int16_t event = PA_GetAreaEvent(params);
    if (event == eAE_Init) {
        PA_SetAreaReference(params, 1);
        return;
    }
    const char* log = std::getenv("Q7_TEST_AREA_LOG");
    FILE* f = log ? std::fopen(log, "a") : nullptr;
    if (event == eAE_MouseDown) {
        int16_t x = 0, y = 0;
        PA_GetClick(params, &x, &y);
        if (f) std::fprintf(f, "down %d %d\n", x, y);
    } else if (event == eAE_MouseWheel) {
        if (f) std::fprintf(f, "wheel %d\n", PA_GetMouseWheelIncrement(params));
    } else if (event == eAE_KeyDown) {
        if (f) std::fprintf(f, "key %d\n", int(uint8_t(PA_GetKey(params))));
        PA_DontTakeEvent(params);
    }
    if (f) std::fclose(f);
}

void PluginMain(int32_t selector, PA_PluginParameters params) {
    switch (selector) {
        case -1:
        case -200:
            gInterfaceVersion = int32_t(static_cast<q7plugin::PluginInitBlock*>(params->params)->interfaceVersion);
            Note("init");
            break;
        case -2: Note("close"); break;
        case kAdd: Add(params); break;
        case kInitAnswer: PA_ReturnLong(params, gInterfaceVersion); break;
        case kEcho: Echo(params); break;
        case kHandles: PA_ReturnLong(params, Handles()); break;
        case kCountTables: PA_ReturnLong(params, PA_CountTables()); break;
        case kCountFields: PA_ReturnLong(params, PA_CountFields(int16_t(PA_GetLongParameter(params, 1)))); break;
        case kNames: PA_ReturnLong(params, Names()); break;
        case kMakeVisits: PA_ReturnLong(params, MakeVisits(PA_GetLongParameter(params, 1))); break;
        case kMakePatient: PA_ReturnLong(params, MakePatient()); break;
        case kQueryVisits: PA_ReturnLong(params, QueryVisits(PA_GetLongParameter(params, 1))); break;
        case kSortVisits: PA_ReturnLong(params, SortVisits()); break;
        case kExecute:
            PA_ExecuteMethod("vX:=1+1", 7);
            PA_ReturnLong(params, PA_GetLastError());
            break;
        case kEvaluate: PA_ReturnLong(params, Evaluate()); break;
        case kFolder: PA_ReturnLong(params, Folder()); break;
        case kSets: PA_ReturnLong(params, Sets()); break;
        case kAlerts: PA_ReturnLong(params, Alerts()); break;
        case kDialog: PA_ReturnLong(params, Dialog()); break;
        case kProcesses: PA_ReturnLong(params, Processes(PA_GetLongParameter(params, 1))); break;
        case kResources: PA_ReturnLong(params, Resources()); break;
        case kUsers: PA_ReturnLong(params, Users()); break;
        case kOpenArea: PA_ReturnLong(params, OpenArea(params)); break;
        case kProbeArea: ProbeArea(params); break;
        default: break;
    }
}
