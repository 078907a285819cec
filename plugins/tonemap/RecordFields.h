// Raw access to the host record's byte fields: the flag, masking and text
// fields the audiogram plug-in keeps may be text or BLOB fields, and both
// are read and written as the bytes they hold (texts in the engine's own
// set, no terminator added). Also the writers' common gate: a table whose
// current record another process holds locked is not written, and the
// refusal is told through the accumulated error list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tonemap {

// The field's bytes; false when its kind is neither text nor BLOB or a
// read fails (onSizeError runs when the size cannot be asked).
bool ReadRawField(int16_t table, int16_t field, std::vector<uint8_t>* bytes,
                  const std::function<void()>& onSizeError = {});
// The bytes into the field; the engine's error (0 also when the kind is
// neither text nor BLOB and nothing was written).
int16_t WriteRawField(int16_t table, int16_t field, const uint8_t* bytes, int32_t length);
// A readable text field's text, in the plug-in's set, and a text written.
std::string ReadText(int16_t table, int16_t field);
void WriteText(int16_t table, int16_t field, const std::string& text);

// True when the table's current record may be written; otherwise the
// refusal is added to the accumulated error list.
bool WritableOrNoted(int16_t table);

}  // namespace tonemap
