// Raw byte fields and the writers' lock gate (see RecordFields.h).
#include "plugins/tonemap/RecordFields.h"

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace record_fields {

// The text switches as a raw read or write needs them, put back after.
class RawTextScope {
public:
    // The members read the two text switches before the body changes them, so the destructor knows
    // what to put back on every return path.
    RawTextScope() : charSet_(PA_GetUserCharSet()), terminated_(PA_IsReturningNullTerminatedText()) {
        PA_UseMacCharacters();
        PA_ReturnNullTerminatedText(0);
    }
    // Mac characters are already on when the scope ends, so only a caller who had the ANSI set
    // needs a switch back; the terminator setting is restored in either case.
    ~RawTextScope() {
        if (charSet_ == kAnsiCharSet) PA_UseAnsiCharacters();
        PA_ReturnNullTerminatedText(terminated_);
    }
    // A copy would restore the switches a second time, at the end of its own life.
    RawTextScope(const RawTextScope&) = delete;
    RawTextScope& operator=(const RawTextScope&) = delete;

private:
    int32_t charSet_;
    char terminated_;
};

int32_t KindOf(int16_t table, int16_t field, bool* ok) {
    int32_t type = 0;
    int16_t length = 0;
    char indexed = 0;
    int32_t attributes = 0;
    PA_GetFieldProperties(table, field, &type, &length, &indexed, &attributes);
    *ok = PA_GetLastError() == 0;
    return type;
}

}  // namespace record_fields

// Reads in two passes, one with a null buffer for the size and one for the bytes. An empty field
// returns true with an empty vector, so false means a failure or a wrong kind.
bool ReadRawField(int16_t table, int16_t field, std::vector<uint8_t>* bytes, const std::function<void()>& onSizeError) {
    using namespace record_fields;
    bytes->clear();
    bool ok = false;
    const int32_t kind = KindOf(table, field, &ok);
    if (!ok || (kind != eFK_TextField && kind != eFK_BlobField)) return false;
    // Set before the size is asked, so that both passes count the same bytes: a character
    // conversion or an added terminator in only one of them would make the sizes disagree.
    RawTextScope raw;
    const int32_t size =
        kind == eFK_TextField ? PA_GetTextField(table, field, nullptr) : PA_GetBlobField(table, field, nullptr);
    // Only a failed size query runs the callback; a wrong kind or a failed second pass just
    // returns false.
    if (PA_GetLastError() != 0 || size < 0) {
        if (onSizeError) onSizeError();
        return false;
    }
    if (size == 0) return true;
    bytes->resize(size_t(size));
    const int32_t read = kind == eFK_TextField ? PA_GetTextField(table, field, reinterpret_cast<char*>(bytes->data()))
                                               : PA_GetBlobField(table, field, bytes->data());
    // A short read counts as a failure, and the buffer is emptied so the caller never gets partial
    // bytes.
    if (PA_GetLastError() != 0 || read != size) {
        bytes->clear();
        return false;
    }
    return true;
}

int16_t WriteRawField(int16_t table, int16_t field, const uint8_t* bytes, int32_t length) {
    using namespace record_fields;
    bool ok = false;
    const int32_t kind = KindOf(table, field, &ok);
    if (!ok) return int16_t(PA_GetLastError());
    RawTextScope raw;
    if (kind == eFK_TextField)
        PA_SetTextField(table, field, reinterpret_cast<const char*>(bytes), length);
    else if (kind == eFK_BlobField)
        PA_SetBlobField(table, field, bytes, length);
    else
        return 0;
    return int16_t(PA_GetLastError());
}

std::string ReadText(int16_t table, int16_t field) {
    const int32_t n = PA_GetTextField(table, field, nullptr);
    if (PA_GetLastError() != 0 || n <= 0) return {};
    std::string text(size_t(n), '\0');
    const int32_t read = PA_GetTextField(table, field, text.data());
    // A count that is negative or larger than the buffer gives an empty text.
    text.resize(size_t(read > 0 && read <= n ? read : 0));
    // A terminator the text switch adds is not part of the text.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

void WriteText(int16_t table, int16_t field, const std::string& text) {
    PA_SetTextField(table, field, text.data(), int32_t(text.size()));
}

bool WritableOrNoted(int16_t table) {
    if (RecordIsWritable(table)) return true;
    char name[256] = {};
    if (table > 0) PA_GetTableName(table, name);
    const std::string message =
        std::string("The current ") + name + " record is locked by another process: nothing was written.";
    AccumulatedErrorList_AddError(message.c_str(), false);
    return false;
}

}  // namespace tonemap
