// The data file's preferences document over VXmlPrefs (see XmlDataPrefs.h).
#include "xml/XmlDataPrefs.h"

#include <memory>

#include "database/datafile/DataPrefsDocument.h"
#include "xml/VXmlPrefs.h"

namespace xml {

namespace {

// Lets the data file code use an XML preferences document through the DataPrefsDocument interface.
// Each object owns one VXmlPrefs and forwards to it, and the install function registers the maker
// that creates these objects.
class XmlDataPrefsDocument : public datafile::DataPrefsDocument {
public:
    bool Parse(std::span<const uint8_t> bytes) override {
        // An empty span may still carry a non-null pointer; both forms end as a released document.
        return fPrefs.Parse(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    }
    std::string ParseError() const override { return fPrefs.LastParseError(); }
    bool GetText(std::string_view path, std::string* text) override { return fPrefs.GetText(path, text); }
    bool SetText(std::string_view path, std::string_view text) override { return fPrefs.SetText(path, text); }
    bool Serialize(std::vector<uint8_t>* bytes) override {
        // With no document the caller's bytes stay untouched.
        if (fPrefs.Document() == nullptr) return false;
        fPrefs.Serialize(false, nullptr);
        *bytes = fPrefs.SerializedBytes();
        return fPrefs.HasSerialized();
    }

private:
    VXmlPrefs fPrefs;
};

std::unique_ptr<datafile::DataPrefsDocument> MakeXmlDataPrefs() { return std::make_unique<XmlDataPrefsDocument>(); }

}  // namespace

void InstallDataPrefsDocuments() {
    // The library is started before the maker is registered, so no document can be requested
    // through it earlier.
    StartXml();
    datafile::SetDataPrefsDocumentMaker(MakeXmlDataPrefs);
}

}  // namespace xml
