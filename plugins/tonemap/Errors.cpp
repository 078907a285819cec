// Error texts, reports, the accumulated list, version, copyright and the
// area information panel (see Errors.h).
#include "plugins/tonemap/Errors.h"

#include <cstdlib>
#include <cstring>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"
#include "plugins/tonemap/Package.h"

namespace tonemap {

namespace error_texts {

constexpr uint32_t kVersionType = 0x76657273;     // 'vers'
constexpr uint32_t kStringListType = 0x53545223;  // 'STR#'
constexpr int16_t kCopyrightList = 20010;
constexpr const char* kVersionName = "ZRN_Tonemap Version";
// Offset of the length byte of the short version string in a 'vers' resource, after four bytes of
// version numbers and two of region code.
constexpr int32_t kShortVersionAt = 6;

// One row per pair. TextOfCodes takes the first row that matches both numbers, so a repeated pair
// would never reach its second text.
struct Fixed {
    int32_t code, subCode;
    const char* text;
};

// The pairs whose text holds no number.
constexpr Fixed kFixed[] = {
    {2, 0, "TM_InitAudioArea param 1 is not a valid %TM_AudioArea."},
    {2, 3, "TM_InitAudioArea param 4 is not a valid %TM_IconSelect."},
    {3, 0, "TM_DrawAudioGraph param 1 is not a valid %TM_AudioArea."},
    {4, 0, "TM_SetAudioDisplayOption param 1 is not a valid %TM_AudioArea."},
    {4, 1, "TM_SetAudioDisplayOption param 2 must be >= 0, <= 53."},
    {5, 0, "TM_GetAudioDisplayOption param 1 is not a valid %TM_AudioArea."},
    {5, 1, "TM_GetAudioDisplayOption param 2 must be >= 0, <= 15."},
    {6, 0, "TM_SetAllAudioDisplayOptions param 1 is not a valid %TM_AudioArea."},
    {7, 0, "TM_GetAllAudioDisplayOptions param 1 is not a valid %TM_AudioArea."},
    {8, 0, "TM_GetDefaultAudioDispOptions: no options"},
    {10, 0, "TM_DrawPIPBArea param 1 is not a valid %TM_PIPBArea."},
    {11, 0, "TM_SetPIPBSelection param 1 is not a valid %TM_PIPBArea."},
    {11, 1, "TM_SetPIPBSelection param 2 must be > 0, < 5."},
    {12, 0, "TM_GetPIPBSelection param 1 is not a valid %TM_PIPBArea."},
    {14, 0, "TM_GetIcon param 1 must be > 0, <  56."},
    {16, 0, "TM_InitAudioMenu param 1 is not a valid %TM_AudioMenu."},
    {16, 2, "TM_InitAudioMenu param 3 must be > -1, <  5."},
    {17, 0, "TM_AppendAudioMenu param 1 is not a valid %TM_AudioMenu."},
    {18, 0, "TM_HandleAudioMenu param 1 is not a valid %TM_AudioMenu."},
    {21, 0, "TM_RecalcPTAverage param 1 is not a valid %TM_AudioArea."},
    {83, 0, "TM_InitTympArea param 1 is not a valid %TM_TympArea."},
    {91, 0, "TM_ReloadAssociatedTympAreas params  are not %TM_TympAreas."},
    {91, 1, "TM_ReloadAssociatedTympAreas params  are not associated %TM_TympAreas."},
    {94, 0, "TM_GetIconKey param 1 must be > 0, <  6."},
    {130, 0, "TM_GetPIPBTrialGroupStatus param 1 is not a valid %TM_PIPBArea."},
    {131, 0, "TM_SetPIPBTrialGroupStatus param 1 is not a valid %TM_PIPBArea."},
    {301, 2, "CalcAudioDrawingPositions: Problem in DownloadNR_CommentFlags subroutine. "},
    {307, 1, "ChangeAudioArea_AudiogramType: Requested type is out of range. Standard used."},
    {307, 2, "ChangeAudioArea_AudiogramType: Requested type is out of range."},
    {308, 1, "AudioMenuLoad: The number of serial device menu items don't match."},
    {309, 1, "The max number of record types has been loaded.  You need to remove an old one."},
    {311, 0, "Error in standard/special frequency field types: see resource file."},
    {400, 0, "Not presently implemented "},
};

std::string Number(int32_t value) {
    // Twelve bytes fit the longest value, -2147483648, which is 11 characters, and its terminator.
    char digits[12];
    LongToString(value, digits);
    return digits;
}

bool In(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The pairs whose text carries a number, for the sub-codes the plug-in sends.
std::string WithNumber(int32_t code, int32_t sub) {
    // A sub-code outside a case's condition breaks out to the empty string, which callers take as
    // no text. A new pair has to be added here or in kFixed before it can be reported.
    switch (code) {
        case 1:
            if (sub == 0 || sub == 2) return "%TM_AudioArea init error: #" + Number(sub) + " resource failure.";
            break;
        case 9:
            if (In(sub, 0, 1)) return "%TM_PIPBArea init error: #" + Number(sub) + " resource failure.";
            break;
        case 10:
            if (sub == 1) return "TM_DrawPIPBArea param 2 (=" + Number(sub / 10) + ") must be > 0, < 5.";
            break;
        case 15:
            if (sub == 0) return "%TM_AudioMenu init error: #" + Number(sub) + " resource failure.";
            break;
        case 16:
            // The sub-code counts parameters from 0 and the text from 1, so 3 gives "param 4".
            // Sub-code 2 of the same code has its fixed text in the table.
            if (In(sub, 3, 7))
                return "TM_InitAudioMenu param " + Number(sub + 1) + " is not a valid %TM_AudioArea or %TM_TympArea.";
            break;
        case 301:
            if (sub != 2) return "CalcAudioDrawingPositions: Problem in Audiogram table. " + Number(sub);
            break;
        case 302:
            if (sub == -1) return "DownloadFlagField: Problem with flag# " + Number(sub);
            break;
        case 303:
            if (sub == 2) return "UploadFlagField: Problem with flag# " + Number(sub);
            break;
        case 304:
            if (In(sub, 0, 3)) return "PureToneAverage_1: Problem with flag# " + Number(sub);
            break;
        case 305:
            if (In(sub, 1, 2)) return "TM_GetDrawingMenuBitList memory error " + Number(sub + 1);
            break;
        default: break;
    }
    return {};
}

// Answers 1 when text was written and 0 when there is none, and in the latter case leaves the
// buffer as it was. The buffer must hold kErrorTextSize bytes; longer text is cut to leave room
// for the terminator.
int32_t WriteText(char* buffer, const std::string& text) {
    if (buffer == nullptr || text.empty()) return 0;
    const size_t n = text.size() < size_t(kErrorTextSize) ? text.size() : size_t(kErrorTextSize) - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 1;
}

int32_t TextOfCodes(int32_t code, int32_t sub, int32_t low, int32_t high, char* buffer) {
    // The range test comes first so that each of the three public functions answers for its own
    // codes only, and a code outside the range costs no search.
    if (code < low || code > high) return 0;
    for (const Fixed& f : kFixed)
        if (f.code == code && f.subCode == sub) return WriteText(buffer, f.text);
    return WriteText(buffer, WithNumber(code, sub));
}

// The items of a string list's image, from 1; empty when missing.
std::string ListItem(const std::vector<uint8_t>& list, int32_t item) {
    if (list.size() < 2 || item < 1) return {};
    // The count is 16 bits with the high byte first, followed by strings that each begin with a
    // length byte. In the bytes 0, 2, 1, 'A', 2, 'B', 'C', item 2 starts from p = 2, steps over 1
    // + 1 bytes to p = 4, reads the length 2 and gives "BC".
    const int32_t count = int32_t(list[0]) << 8 | list[1];
    size_t p = 2;
    for (int32_t i = 1; i <= count && p < list.size(); ++i) {
        const size_t n = list[p];
        // A length that runs past the image ends the search, so damaged data gives an empty item
        // rather than a read beyond the vector.
        if (p + 1 + n > list.size()) return {};
        if (i == item) return std::string(reinterpret_cast<const char*>(&list[p + 1]), n);
        p += 1 + n;
    }
    return {};
}

// Takes over the handle and disposes of it, so callers must not use it afterwards. A zero handle,
// an empty one or a failed lock gives an empty vector.
std::vector<uint8_t> BytesOf(PA_Handle h) {
    std::vector<uint8_t> bytes;
    const int32_t size = h != 0 ? PA_GetHandleSize(h) : 0;
    if (size > 0) {
        bytes.resize(size_t(size));
        if (const char* data = PA_LockHandle(h))
            std::memcpy(bytes.data(), data, bytes.size());
        else
            bytes.clear();
        PA_UnlockHandle(h);
    }
    if (h != 0) PA_DisposeHandle(h);
    return bytes;
}

void CopyString(char* buffer, const std::string& text) {
    if (buffer == nullptr) return;
    // Buffers passed here must hold 256 bytes: up to 255 characters and the terminator. Empty text
    // still writes the terminator, so the buffer is always a valid string afterwards.
    const size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace error_texts

int32_t EntryError_TM_Sub1(int32_t code, int32_t subCode, char* buffer) {
    // The three functions split the whole 32-bit range at 100 and 300 without gap or overlap, so
    // one code belongs to exactly one of them.
    return error_texts::TextOfCodes(code, subCode, INT32_MIN, 99, buffer);
}
int32_t EntryError_TM_Sub2(int32_t code, int32_t subCode, char* buffer) {
    return error_texts::TextOfCodes(code, subCode, 100, 299, buffer);
}
int32_t EntryError_TM_Sub3(int32_t code, int32_t subCode, char* buffer) {
    return error_texts::TextOfCodes(code, subCode, 300, INT32_MAX, buffer);
}

std::string ErrorText(int32_t code, int32_t subCode) {
    // The buffer starts zeroed because nothing is written for an unknown pair; the result is then
    // an empty string.
    char buffer[kErrorTextSize] = {};
    if (EntryError_TM_Sub1(code, subCode, buffer) == 0 && EntryError_TM_Sub2(code, subCode, buffer) == 0)
        EntryError_TM_Sub3(code, subCode, buffer);
    return buffer;
}

void EntryError_TM_3(int32_t code, int32_t subCode, bool force, bool accumulate, bool reset) {
    // Without force, a report goes out only while the status is 1. The test comes before the text
    // is built, so a suppressed report costs little.
    if (Package().gErrorDisplay_Status != 1 && !force) return;
    const std::string text = ErrorText(code, subCode);
    // A pair without text is dropped silently: there is no alert, and no list entry either. The
    // reset flag then has no effect, since the list is not reached.
    if (text.empty()) return;
    if (accumulate)
        AccumulatedErrorList_AddError(text.c_str(), reset);
    else
        PA_Alert(text.c_str());
}

void EntryError_TM_1(int32_t code, int32_t subCode) { EntryError_TM_3(code, subCode, false, false, false); }

// ---- the accumulated text -------------------------------------------------

AccumulatedErrors& AccumulatedTonemapErrors() {
    static AccumulatedErrors errors;
    return errors;
}

// Also valid on an empty list, since free accepts null. Pointer and size are cleared together
// because the next append reallocates from one and writes at the other.
void AccumulatedErrorList_Erase(char** text, int16_t* size) {
    std::free(*text);
    *text = nullptr;
    *size = 0;
}

// The block must come from malloc or realloc, as it is resized and freed here. The text has no
// terminator; its length is held only in size, and each message ends in a carriage return.
void AccumulatedErrorList_AddError(char** text, int16_t* size, const char* message, bool reset) {
    // The reset happens before the message is looked at, so a null or empty message with reset set
    // just empties the list.
    if (reset) AccumulatedErrorList_Erase(text, size);
    const size_t length = message ? std::strlen(message) : 0;
    // The cap keeps the conversion to 16 bits from wrapping. A capped message still fails the
    // limit test below, because its 32767 characters and the carriage return make at least 32768.
    const int16_t n = int16_t(length > size_t(INT16_MAX) ? INT16_MAX : length);
    if (n < 1) return;
    // The count is 16 bits: a message that would pass it is not added, and
    // what was collected stays.
    const int32_t grown = int32_t(*size) + n + 1;
    if (grown > INT16_MAX) return;
    char* block = static_cast<char*>(std::realloc(*text, size_t(grown)));
    if (block == nullptr) {
        // A failed realloc leaves the old block allocated and still owned by the list, so it is
        // freed here. The messages collected so far are lost with it.
        AccumulatedErrorList_Erase(text, size);
        return;
    }
    std::memcpy(block + *size, message, size_t(n));
    // With 10 bytes held and a message of 5, grown is 16: the message fills 10 to 14 and the
    // carriage return goes to 15.
    block[*size + n] = '\r';
    *text = block;
    *size = int16_t(grown);
}

void AccumulatedErrorList_AddError(const char* message, bool reset) {
    AccumulatedErrors& e = AccumulatedTonemapErrors();
    AccumulatedErrorList_AddError(&e.gAccumulatedTonemapErrors_theText, &e.gAccumulatedTonemapErrors_size, message,
                                  reset);
}

void AccumulatedErrorList_Erase() {
    AccumulatedErrors& e = AccumulatedTonemapErrors();
    AccumulatedErrorList_Erase(&e.gAccumulatedTonemapErrors_theText, &e.gAccumulatedTonemapErrors_size);
}

void Entry_GetTonemapErrs(PA_PluginParameters params) {
    AccumulatedErrors& e = AccumulatedTonemapErrors();
    if (e.gAccumulatedTonemapErrors_theText == nullptr) {
        // An empty list gets a one-byte block so that a non-null pointer goes with the zero size.
        // If even that fails, the literal stands in for it.
        e.gAccumulatedTonemapErrors_theText = static_cast<char*>(std::malloc(1));
        e.gAccumulatedTonemapErrors_size = 0;
    }
    PA_ReturnText(params, e.gAccumulatedTonemapErrors_theText ? e.gAccumulatedTonemapErrors_theText : "",
                  e.gAccumulatedTonemapErrors_size);
    // Reading empties the list, so a second call in a row returns empty text. The erase must
    // follow the return call, which still reads the block.
    AccumulatedErrorList_Erase();
}

// ---- version and copyright ---------------------------------------------------

void GetPlugInVersion(char* buffer) {
    using namespace error_texts;
    const std::vector<uint8_t> vers = BytesOf(ptoolbox::GetNamedResource(kVersionType, kVersionName));
    std::string version;
    // The image must reach past offset 6 before the length byte there is read, and then hold the
    // whole string: a length of 5 needs 7 + 5 = 12 bytes. Otherwise the version stays empty.
    if (vers.size() > size_t(kShortVersionAt)) {
        const size_t n = vers[kShortVersionAt];
        if (kShortVersionAt + 1 + n <= vers.size())
            version.assign(reinterpret_cast<const char*>(&vers[kShortVersionAt + 1]), n);
    }
    CopyString(buffer, version);
}

void GetPlugInCopyright(char* buffer) {
    using namespace error_texts;
    // A missing resource becomes an empty vector and then an empty item, so the buffer receives an
    // empty string.
    CopyString(buffer, ListItem(BytesOf(ptoolbox::GetResource(kStringListType, kCopyrightList)), 1));
}

void Entry_GetPlugInVersion(PA_PluginParameters params) {
    char version[256];
    GetPlugInVersion(version);
    PA_ReturnString(params, version);
}

void Entry_GetPlugInCopyright(PA_PluginParameters params) {
    char copyright[256];
    GetPlugInCopyright(copyright);
    PA_ReturnString(params, copyright);
}

// ---- the information panel ----------------------------------------------------

std::vector<std::string> AreaInfoLines(const char* areaName, const PA_Rect& rect, const char* kindName,
                                       int16_t pictureId) {
    using namespace error_texts;
    char version[256], copyright[256];
    GetPlugInVersion(version);
    GetPlugInCopyright(copyright);
    // Height comes before width here and in the lines below; keep that order so the sizes can be
    // compared.
    const int32_t height = rect.bottom - rect.top, width = rect.right - rect.left;
    std::vector<std::string> lines = {
        areaName ? areaName : "",
        "",
        std::string("%TM_") + (kindName ? kindName : "") + " plug-in area",
        copyright,
        std::string("Version: ") + version,
        "",
        "----PLUG-IN AREA NOTES----",
        "Current variable size: " + Number(height) + " x " + Number(width),
    };
    // An id below 1 means the area has no standard picture; DrawAreaInfo_1 passes -1 for this.
    if (pictureId < 1) {
        lines.push_back("  There is no 'expected' size.");
        return lines;
    }
    const PA_Handle picture = ptoolbox::GetPicture(pictureId);
    PA_Rect frame{};
    const bool framed = picture != 0 && ptoolbox::PictureFrame(picture, &frame);
    // The picture is disposed of before the result is examined, so both ways out below are free of
    // it. The frame has already been copied by value.
    if (picture != 0) PA_DisposeHandle(picture);
    if (!framed) {
        lines.push_back("  [--Std size resource not available--].");
        return lines;
    }
    const int32_t pictureHeight = frame.bottom - frame.top, pictureWidth = frame.right - frame.left;
    lines.push_back("Expected area size: " + Number(pictureHeight) + " x " + Number(pictureWidth));
    // Current size minus expected size: a height of 200 against 180 gives 20, and a smaller area
    // gives a negative number.
    lines.push_back("Differential size: " + Number(height - pictureHeight) + " x " + Number(width - pictureWidth));
    return lines;
}

// The plug-in side has no drawing surface of a form's window on this
// system: the panel's lines are made, and the engine is told the area
// draws itself, as the form editor expects of these areas.
void DrawAreaInfo_2(const char* areaName, const PA_Rect& rect, const char* kindName, int16_t pictureId) {
    (void)AreaInfoLines(areaName, rect, kindName, pictureId);
}

void DrawAreaInfo_1(const char* areaName, const PA_Rect& rect) { DrawAreaInfo_2(areaName, rect, "", -1); }

void HandleDesignEvent(PA_PluginParameters params, const char* kindName, int16_t pictureId) {
    // Zeroed first, so the name is an empty string if nothing is written to it.
    char name[256] = {};
    PA_GetAreaName(params, name);
    const PA_Rect rect = PA_GetAreaRect(params);
    DrawAreaInfo_2(name, rect, kindName, pictureId);
    PA_CustomizeDesignMode(params);
}

}  // namespace tonemap
