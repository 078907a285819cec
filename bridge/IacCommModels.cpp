// The two device-communication models (see IacCommModel.h). The
// simulator's file:
//
//   <IacSimulator version="1.0.2.0">
//     <Type number="1" name="AT235"/> ...
//     <Instrument type="1" version="2.10" serial="A1234"/>   (none: nothing to connect to)
//     <Data>the XML the instrument sends</Data>              (none: it stays silent)
//   </IacSimulator>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/IacCommModel.h"

namespace iac_bridge {

namespace {

constexpr const char* kUnconnectedVersion = "1.0.2.0";

// Nothing behind it: it never connects, so every request answers that
// there is no connection.
class UnconnectedModel : public IacCommModel {
public:
    // It agrees to connect, yet connecting changes nothing. The bridge therefore runs its connect
    // steps as usual, and the caller learns the outcome from the next data request, which answers
    // "err:No Connection".
    bool CanConnectExecute() override { return true; }
    void InstrumentTypeTypeSelect(int) override {}
    void OnConnectCommandExecute() override {}
    std::string ClientGUID() override { return {}; }
    // With false here the bridge skips the disconnect command for this model.
    bool CanCommandsExecute() override { return false; }
    void OnDisconnectCommandExecute() override {}
    std::string IacCommModelVersion() override { return kUnconnectedVersion; }
    bool ConnectedState() override { return false; }
    std::string GetInstrumentTypeTypeAsStringByTypeNum(int) override { return {}; }
    // Both type names are empty and so compare as equal in the bridge's read of current data; the
    // answer is empty all the same, since there is no data.
    std::string InstrumentTypeTypeAsString() override { return {}; }
    void OnRequestDataCommandExecute() override {}
    int XmlDataStringLength() override { return 0; }
    std::string XmlDataString() override { return {}; }
    void OnClearSessionCommandExecute() override {}
    std::string InstrumentVersionAsString() override { return {}; }
    std::string SerialNumber() override { return {}; }
};

std::string Attribute(const std::string& element, const std::string& name) {
    // The leading space makes the name match as a whole: looking for type does not stop at
    // subtype="3". In an element with number="1" name="AT235", asking for name gives AT235. A
    // missing attribute or closing quote gives an empty text, and only double quotes are
    // recognised.
    const std::string mark = " " + name + "=\"";
    const size_t at = element.find(mark);
    if (at == std::string::npos) return {};
    const size_t from = at + mark.size(), end = element.find('"', from);
    return end == std::string::npos ? std::string() : element.substr(from, end - from);
}

// Each element of the tag from its "<" to its ">", in order.
std::vector<std::string> Elements(const std::string& text, const std::string& tag) {
    std::vector<std::string> found;
    const std::string open = "<" + tag;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t next = at + open.size();
        // The character after the tag has to end the name, so a search for Type passes over an
        // element called TypeList. A line break or tab straight after the tag name is not
        // accepted.
        if (next < text.size() && text[next] != ' ' && text[next] != '/' && text[next] != '>') continue;
        // The element stops at the first ">", so an attribute value must not contain one. Without
        // any further ">" the search ends with what was found so far.
        const size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        found.push_back(text.substr(at, end - at + 1));
    }
    return found;
}

class SimulatedModel : public IacCommModel {
public:
    explicit SimulatedModel(const std::string& text) {
        // A later element overwrites an earlier one, here and for the instrument below, so the
        // last in the file counts.
        for (const std::string& e : Elements(text, "IacSimulator")) version_ = Attribute(e, "version");
        // A missing or non-numeric number reads as 0, and a repeated number keeps the last name.
        for (const std::string& e : Elements(text, "Type"))
            types_[std::atoi(Attribute(e, "number").c_str())] = Attribute(e, "name");
        for (const std::string& e : Elements(text, "Instrument")) {
            // The element's presence alone makes connecting possible, even when its attributes are
            // missing.
            hasInstrument_ = true;
            instrumentType_ = std::atoi(Attribute(e, "type").c_str());
            instrumentVersion_ = Attribute(e, "version");
            serial_ = Attribute(e, "serial");
        }
        const size_t open = text.find("<Data>"), close = text.find("</Data>");
        // Both tags must be there, in this order. The 6 is the length of the opening tag: with the
        // tags at 100 and 120, the data is the 14 characters from 106. They are kept as written,
        // with no entities decoded.
        if (open != std::string::npos && close != std::string::npos && close > open) {
            hasData_ = true;
            data_ = text.substr(open + 6, close - open - 6);
        }
    }
    bool CanConnectExecute() override { return !connected_; }
    void InstrumentTypeTypeSelect(int type) override { selected_ = type; }
    // Without an instrument in the file the state stays disconnected, and no error is raised; the
    // bridge finds out through ConnectedState.
    void OnConnectCommandExecute() override { connected_ = hasInstrument_; }
    std::string ClientGUID() override { return connected_ ? "simulated-client" : ""; }
    bool CanCommandsExecute() override { return connected_; }
    void OnDisconnectCommandExecute() override {
        connected_ = false;
        // Dropping the received text keeps a later connection from showing data of the one before.
        received_.clear();
    }
    std::string IacCommModelVersion() override { return version_; }
    bool ConnectedState() override { return connected_; }
    std::string GetInstrumentTypeTypeAsStringByTypeNum(int type) override {
        const auto it = types_.find(type);
        return it == types_.end() ? std::string() : it->second;
    }
    std::string InstrumentTypeTypeAsString() override {
        // The name comes from the instrument in the file, not from the type selected. If the file
        // holds type 1 and the caller connects with type 2, the connection succeeds, but a data
        // request for type 2 answers "err:Incorrect Device Connected" when the two names differ.
        return connected_ ? GetInstrumentTypeTypeAsStringByTypeNum(instrumentType_) : std::string();
    }
    void OnRequestDataCommandExecute() override {
        // The answer is there at once, so the bridge finds it at its first look. The file's data
        // is copied and not moved, so a request after a cleared session delivers it again. With no
        // data in the file, or an empty data element, the length stays 0 and the bridge waits
        // until its time-out.
        if (connected_ && hasData_) received_ = data_;
    }
    int XmlDataStringLength() override { return int(received_.size()); }
    std::string XmlDataString() override { return received_; }
    // Only the received text goes; the connection and the data for the next request remain.
    void OnClearSessionCommandExecute() override { received_.clear(); }
    std::string InstrumentVersionAsString() override { return instrumentVersion_; }
    std::string SerialNumber() override { return serial_; }

private:
    // What the file offers is in data_, and what the instrument has sent so far is in received_;
    // the text and length that callers read come from the second.
    std::string version_, instrumentVersion_, serial_, data_, received_;
    std::map<int, std::string> types_;
    int instrumentType_ = 0, selected_ = 0;
    bool hasInstrument_ = false, hasData_ = false, connected_ = false;
};

}  // namespace

std::unique_ptr<IacCommModel> NewUnconnectedModel() { return std::make_unique<UnconnectedModel>(); }

std::unique_ptr<IacCommModel> NewSimulatedModel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable path is not reported: the caller gets a model that never connects. A file that
    // opens but has none of the expected elements gives a simulator with no instrument, which does
    // not connect either.
    if (!in) return NewUnconnectedModel();
    std::stringstream text;
    text << in.rdbuf();
    return std::make_unique<SimulatedModel>(text.str());
}

std::unique_ptr<IacCommModel> NewIacCommModel() {
    const char* path = std::getenv("Q7_IAC_SIMULATOR");
    // A variable set to an empty text counts as not set. The environment is read at each call, so
    // every new bridge instance makes its own choice and its own model.
    return path && path[0] ? NewSimulatedModel(path) : NewUnconnectedModel();
}

}  // namespace iac_bridge
