// The check pass run before an older structure is converted: every design
// resource of the current resource file is read in its old layout (table
// definitions and their sub-tables, forms and their font lists, methods and
// their tokens, menu bars, 'ENQ7' resources, password resources) and each
// problem becomes a line of the conversion log. Nothing is written here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace openfolders {

inline constexpr int16_t kConversionStrings = 1012;
// Log codes (the text is item code + 9 of the conversion strings).
inline constexpr int16_t kLogCancelled = 1, kLogBadPasswords = 2, kLogNoHeader = 3, kLogBadDefinition = 4,
                         kLogBadTableNames = 5, kLogNoProcedures = 6, kLogBadMethod = 7, kLogBadForm = 8,
                         kLogBadFontList = 11;
// Items logged as they stand: a resource counted by index cannot be read.
inline constexpr int16_t kUnreadableMethodItem = 16, kUnreadableFormItem = 17, kUnreadableMenuItem = 18,
                         kUnreadableEnqItem = 19;
inline constexpr int32_t kNoNumber = 0x7FFFFFFF;

struct ConversionCheckContext {
    std::string log;  // lines ended by "\r\n"
    int32_t progress = 0;
    int32_t progressMaximum = 0;
    std::string notFoundName;
    struct Table {
        int16_t definitionId = 0;
        int16_t formListId = 0;
        std::string name;
    };
    std::vector<Table> tables;
    // Kind 1: a form (first: its 'FOQ7', second: its method); kind 2: a
    // table's method (first: the 'FIQ7', second: the method).
    struct Object {
        int16_t kind = 0;
        int16_t firstId = 0;
        int16_t secondId = 0;
        std::string name;
    };
    std::vector<Object> objects;
    bool failed = false;
    bool cancelled = false;
    // Called once per item checked; false when the user cancelled.
    bool (*advance)(int32_t value, int32_t maximum) = nullptr;
};

void LogConversionProblem(ConversionCheckContext& context, int16_t code, int32_t number, std::string_view name);
void LogConversionItem(ConversionCheckContext& context, int16_t item, int32_t number, std::string_view name);

// The whole-resource scramble of old password resources (its own key, not
// the one of the current form); applying it twice restores the bytes.
std::vector<uint8_t> UnscrambleOldPasswords(std::span<const uint8_t> stored);
std::vector<uint8_t> ScrambleOldPasswords(std::span<const uint8_t> plain);

enum class PasswordForm { kAbsent, kEmpty, kOld, kOther };
// The form of a stored 'PAQ7' body: kOld when, unscrambled, it holds the
// old counts, 96-byte users and groups each repeating its count, ending
// exactly at its end.
PasswordForm OldPasswordResourceForm(std::span<const uint8_t> stored);
// The form of the current file's 'PAQ7' id 0.
PasswordForm CheckOldPasswordResources();

// The layouts, each answering whether the bytes parse to their end.
bool OldFormParses(std::span<const uint8_t> form, ConversionCheckContext* context, const std::string& formName);
bool OldFontListParses(std::span<const uint8_t> fonts);
bool OldMethodParses(std::span<const uint8_t> method);

// The checks on the current resource file, in their order; false when one
// failed or the user cancelled (context.failed / cancelled say which).
// olderFile: the header is in the old long layout.
bool RunConversionChecks(ConversionCheckContext& context, bool olderFile);
// What the progress counts for the current file.
int32_t ConversionCheckMaximum();

}  // namespace openfolders
