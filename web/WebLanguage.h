// What the dynamic pages and web methods take from the language: an
// expression's text evaluated in the current process, a value written as
// page text, a posted text stored into a variable by its name, project
// methods found and run with text parameters; and, through the hooks the
// start-up installs, what lies above the web server (database methods,
// method attributes, users and their tokens).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/LangValue.h"

namespace web {

// What an expression's text names, as the tags read it.
enum class ItemKind : uint8_t { kExpression, kInterprocessVariable, kProcessVariable, kTable, kMethod };

// A value owned by its holder (cleared when it goes).
class OwnedValue {
public:
    OwnedValue() { value.MakeUndefined(); }
    ~OwnedValue();
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    lang::LangValue value;
};

// The item an expression's text names: a variable ("v", "<>v", "a{2}"),
// a table ("[Patients]"), a project method, or any other expression.
ItemKind ClassifyItemText(std::string_view text, std::string* name);

// Evaluates text in the current process: true with the value, or false
// with the error's message (the pending error is cleared either way).
bool EvaluateText(std::string_view text, lang::LangValue& out, std::string* message);

// Runs text as one statement in the current process; its run-time error
// (0: none), cleared.
int16_t RunStatementText(std::string_view text);
// Both parse a text once and keep its code until the structure's
// resources, its method list or the plug-ins' commands change.
size_t CompiledTextCount();
void ForgetCompiledTexts();

// What the parser resolved names from: the structure's resources, its
// method list, the plug-ins' commands and the command syntax. Code parsed
// under one fingerprint is run only while it stands.
struct CodeFingerprint {
    uint32_t resourceEdits = 0;
    Handle methodList = 0;
    int16_t methodCount = 0;
    uint64_t pluginCommands = 0;
    uint32_t syntax = 0;
    bool operator==(const CodeFingerprint&) const = default;
};
CodeFingerprint CurrentCodeFingerprint();

// A text's code parsed once for a holder that runs it many times (a kept
// page's tags). While the fingerprint it was parsed under stands it runs
// that code; afterwards it goes through EvaluateText and RunStatementText,
// which parse it again: the answer is always the one they would give.
class KeptCode {
public:
    KeptCode() = default;
    explicit KeptCode(std::string text);
    ~KeptCode();
    KeptCode(const KeptCode&) = delete;
    KeptCode& operator=(const KeptCode&) = delete;
    const std::string& Text() const { return text_; }
    // As EvaluateText.
    bool Evaluate(lang::LangValue& out, std::string* message) const;
    // As RunStatementText; RunWith gives the code the one parameter $1, a
    // long integer.
    int16_t Run() const;
    int16_t RunWith(int32_t parameter) const;

private:
    bool Current() const;
    std::string text_;
    Handle code_ = 0;
    int16_t parseError_ = 0;
    CodeFingerprint parsedUnder_;
};

// A value as the page shows it, in the display format when one is given
// (numbers "###,##0.00" and the like, dates and times by format number).
std::string ValueText(const lang::LangValue& value, std::string_view format);
// ValueText's answer for a text, string or alpha value, where its
// characters lie (valid while the value is); false for any other kind.
bool TextViewOfValue(const lang::LangValue& v, std::string_view* text);

// A posted name read as a process variable with an optional literal
// index: "v", "a{3}"; a "." becomes "_". False for anything else
// (interprocess names, fields, tables, calls, expressions).
bool ReadPostedName(std::string_view name, std::string* variable, int32_t* index);
// Stores text into the process variable (converted to its type: numbers,
// dates, times, booleans, strings cut to their capacity, BLOBs the bytes
// as they are, texts at most 32,767 characters); an undefined one becomes
// a text (code is never compiled on this server, so posted names may
// create variables). index 0: the variable itself, else that array element (past the
// end: nothing). False when nothing was stored.
bool StorePostedValue(const std::string& variable, int32_t index, std::string_view text);

// The bytes of a picture field of a record, read for the current user:
// false for a table, field or record that does not exist, a field of
// another type, an empty picture, or a user outside the table's load
// group. The record is loaded read-only and released again.
bool ReadPictureField(int16_t table, int16_t field, int32_t record, std::string* bytes);

// The table and field a text names when it is a field reference
// ("[Table]Field"); false for anything else.
bool FieldOfText(std::string_view text, int16_t* table, int16_t* field);
// The current record of the table in the current process; -1 when none.
int32_t CurrentRecordOf(int16_t table);
// The number of the table a name (without brackets) names; 0 when none.
int16_t TableNumberOfName(std::string_view name);
// Whether the current process's user is in the table's load group.
bool UserMayLoadTable(int16_t table);

// The language's message of a run-time error.
std::string RuntimeErrorMessage(int16_t code);
// Item of a string list of the application (empty when none).
std::string ApplicationString(int16_t list, int16_t item);

// A project method of the open structure.
struct WebMethodInfo {
    int16_t number = 0;  // 0: none
    uint8_t attributes = 0;
    int16_t accessGroup = 0;
};
inline constexpr uint8_t kMethodNotForWeb = 0x08;
WebMethodInfo FindWebMethod(std::string_view name);
// A method's number found by its name once for a holder that asks again
// and again (a kept page's method tag), looked up again for another name
// or once the code fingerprint moved, as kept code is parsed again; the
// attributes are asked at every call.
struct KeptMethodName {
    bool found = false;
    std::string name;
    int16_t number = 0;
    CodeFingerprint foundUnder;
};
WebMethodInfo FindWebMethod(std::string_view name, KeptMethodName& kept);
// Runs the method with text parameters (each a text value) and, when
// result is given, its $0 as text (resultKind its kind). Answers the
// run-time error it left (0: none), which is cleared.
int16_t RunProjectMethod(int16_t number, const std::vector<std::string>& parameters, std::string* result,
                         uint8_t* resultKind = nullptr);
// The same over a parameter array whose slots 1..count are filled (the
// array is used up); $0 comes back in result, owned by the caller.
int16_t RunProjectMethodOver(int16_t number, Handle parameters, int16_t count, lang::LangValue& result);
// The same with one long-integer parameter; its $0 as a boolean.
int16_t RunLoopMethod(int16_t number, int32_t index, bool* answer);

// Database methods of the web.
inline constexpr int16_t kWebConnectionMethod = 6;
inline constexpr int16_t kWebAuthenticationMethod = 8;

// What the debug log is told of a request.
enum class WebTrace : uint8_t { kUrl, kConnectionMethod, kAuthenticationMethod };

struct WebDynamicHooks {
    // Whether the open structure has a database method of that kind, and
    // running it with text parameters ($1..$n); $0 as a boolean when asked.
    bool (*hasDatabaseMethod)(int16_t kind) = nullptr;
    int16_t (*runDatabaseMethod)(int16_t kind, const std::vector<std::string>& parameters, bool* result) = nullptr;
    // A project method's attribute byte and access group.
    void (*methodAttributes)(int16_t number, uint8_t* attributes, int16_t* group) = nullptr;
    // Whether the current process's user is in the group (0: everybody).
    bool (*userInGroup)(int16_t group) = nullptr;
    // Whether the database has users and its first user a password; a
    // user's check (-1 no such user, 0 wrong password, 1 good) and its number.
    bool (*passwordsApply)() = nullptr;
    int32_t (*checkUser)(const std::string& name, const std::string& password, int16_t* user) = nullptr;
    // The numbers of the Designer and the Administrator.
    bool (*isSuperUserNumber)(int16_t user) = nullptr;
    // Makes the user the current process's (kGuestUser: a guest in no
    // group); false when it cannot.
    bool (*becomeUser)(int16_t user) = nullptr;
    // Gives the process back the rights it had before becomeUser.
    void (*dropUser)() = nullptr;
    void (*logLine)(const std::string& line) = nullptr;
    // The debug log: a request's URL is served, a web database method is
    // run for it (the URL is given), and each ends.
    void (*traceBegin)(WebTrace what, const std::string& url) = nullptr;
    void (*traceEnd)(WebTrace what) = nullptr;
};
inline constexpr int16_t kGuestUser = -1;
void SetWebDynamicHooks(const WebDynamicHooks& hooks);
const WebDynamicHooks& GetWebDynamicHooks();

}  // namespace web
