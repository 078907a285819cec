// The device-communication model the bridge drives: the operations of the
// equipment maker's component that the bridge's exports use, and the two
// models this system has: one with no equipment behind it (the default),
// and a simulator whose instrument and answers an XML file describes.
#pragma once

#include <memory>
#include <string>

namespace iac_bridge {

class IacCommModel {
public:
    virtual ~IacCommModel() = default;
    virtual bool CanConnectExecute() = 0;
    virtual void InstrumentTypeTypeSelect(int type) = 0;
    virtual void OnConnectCommandExecute() = 0;
    virtual std::string ClientGUID() = 0;
    virtual bool CanCommandsExecute() = 0;
    virtual void OnDisconnectCommandExecute() = 0;
    virtual std::string IacCommModelVersion() = 0;
    virtual bool ConnectedState() = 0;
    virtual std::string GetInstrumentTypeTypeAsStringByTypeNum(int type) = 0;
    virtual std::string InstrumentTypeTypeAsString() = 0;
    virtual void OnRequestDataCommandExecute() = 0;
    virtual int XmlDataStringLength() = 0;
    virtual std::string XmlDataString() = 0;
    virtual void OnClearSessionCommandExecute() = 0;
    virtual std::string InstrumentVersionAsString() = 0;
    virtual std::string SerialNumber() = 0;
};

// The simulator when the environment names its file (Q7_IAC_SIMULATOR),
// else the model without equipment.
std::unique_ptr<IacCommModel> NewIacCommModel();
std::unique_ptr<IacCommModel> NewUnconnectedModel();
// The simulator of the file; the model without equipment when the file
// cannot be read.
std::unique_ptr<IacCommModel> NewSimulatedModel(const std::string& path);

}  // namespace iac_bridge
