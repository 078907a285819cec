// The XML document behind the data file's preferences, as the link code sees
// it: parse from bytes, read and write text at a path, serialise to bytes.
// The XML library lives above the database; it installs its maker at
// start-up. Without one no document can be made, so the preferences read as
// unreadable (never as empty).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datafile {

class DataPrefsDocument {
public:
    virtual ~DataPrefsDocument() = default;
    // False when the bytes are not a well-formed document; the message is
    // then in ParseError. No bytes make an empty document.
    virtual bool Parse(std::span<const uint8_t> bytes) = 0;
    virtual std::string ParseError() const = 0;
    // Texts are UTF-8. GetText answers false when the path is missing.
    virtual bool GetText(std::string_view path, std::string* text) = 0;
    virtual bool SetText(std::string_view path, std::string_view text) = 0;
    // The whole document as XML text; false when there is none.
    virtual bool Serialize(std::vector<uint8_t>* bytes) = 0;
};

using DataPrefsDocumentMaker = std::unique_ptr<DataPrefsDocument> (*)();
// nullptr takes the maker away again.
void SetDataPrefsDocumentMaker(DataPrefsDocumentMaker maker);
std::unique_ptr<DataPrefsDocument> MakeDataPrefsDocument();

}  // namespace datafile
