// The check that refuses a record whose mandatory fields are empty, before a
// record-entry context (a form or a web form) accepts it: first the fields
// the table's descriptions mark mandatory, sub-records included, then the
// field objects the form's entry properties mark mandatory. The first empty
// one is reported by one alert naming the field and its table.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/upper/UpperLayerServices.h"

namespace upper {

// String list of the alert's pieces, and its items.
inline constexpr int16_t kMandatoryAlertList = 146;

// The emptiness rule by type code; false for types that are never empty.
bool IsFieldValueEmpty(const FieldValueView& value);
// Reads the field through the services first; false when it cannot be read.
bool IsFieldValueEmpty(int16_t field, Handle descriptions, Handle record);

// True when an empty mandatory field was found and the alert shown.
bool CheckTableMandatoryFields(Handle descriptions, Handle record, const uint8_t* tableName, const void* context);
bool CheckFormMandatoryFields(void* context);
// The entry point: true means the alert was shown and the record must not
// be accepted.
bool CheckMandatoryEntries(void* context);

// The alert's text for a field of a table (ownTable: the context's own),
// at most 255 characters.
void ComposeMandatoryAlert(uint8_t* out256, const uint8_t* fieldName, const uint8_t* tableName, bool ownTable);

}  // namespace upper
