// The device bridge's exports: the bridge instance class, which drives one
// device-communication model, and the single entry the audiogram plug-in
// calls. A caller's instance slot holds the instance's number, never an
// address: a number that names no live instance is ignored. Texts handed
// back are the caller's, freed with ReleaseBridgeText.
#pragma once

#include <memory>

#include "bridge/IacCommModel.h"

#define Q7_BRIDGE_EXPORT __attribute__((visibility("default")))

namespace CppWFuncsNative {

class Q7_BRIDGE_EXPORT CppWFuncsNative {
public:
    CppWFuncsNative();
    ~CppWFuncsNative();
    CppWFuncsNative(const CppWFuncsNative&) = delete;
    CppWFuncsNative& operator=(const CppWFuncsNative&) = delete;

    void ConnectIacPipe(int type);
    void DisconnectIacPipe();
    void GetIacCommModelVersion(char** out);
    void Request_GetIacXMLDataString(int type, int timeoutSeconds, char** out);
    void GetIacXMLDataString(int type, char** out);
    void ClearIacSession(char** out);
    void GetIacDeviceType(char** out);
    void GetIacDeviceVersion(char** out);
    void GetIacDeviceSerialNum(char** out);
    void GetIacDeviceTypeFromList(int type, char** out);

private:
    std::unique_ptr<iac_bridge::IacCommModel> model_;
};

}  // namespace CppWFuncsNative

extern "C" {
// The operations by number (see the README); the slot is written for 0 and -1.
Q7_BRIDGE_EXPORT void CallAndInstantiateWrapper(char** slot, int a, int command, int b, char** out);
// A text the bridge handed back, freed.
Q7_BRIDGE_EXPORT void ReleaseBridgeText(char* text);
// What the bridge runs between two looks at the equipment while it waits,
// so that the caller's other work goes on; none by default.
Q7_BRIDGE_EXPORT void SetBridgeYield(void (*yield)());
}
