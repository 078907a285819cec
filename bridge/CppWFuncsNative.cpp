// The device bridge's exports (see CppWFuncsNative.h).
#include "bridge/CppWFuncsNative.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace CppWFuncsNative {

namespace {

// One look at the model every 50 ms, with the caller's yield run about every 5 ms in between,
// gives roughly ten yields for each look. A slow yield or a late wake-up lowers that number.
constexpr auto kPollStep = std::chrono::milliseconds(50);
constexpr auto kYieldStep = std::chrono::milliseconds(5);
// A time-out beyond this is cut to it: a caller waits a bounded time.
constexpr int kLongestTimeoutSeconds = 300;

// These numbers are the contract with callers of the C entry, which pass them as plain integers,
// so an existing value must not be given a new meaning.
enum Command : int {
    eConnect = 0,
    eVersion = 1,
    eRequestData = 2,
    eCurrentData = 3,
    eDeviceType = 4,
    eDeviceVersion = 5,
    eSerialNumber = 6,
    eClearSession = 7,
    eDisconnect = 8,
    eTypeFromList = 9,
    eRelease = -1,
};

// One hook is shared by all instances. While it is null, waiting is plain sleeping.
void (*gYield)() = nullptr;

// The live instances by the number their callers keep.
struct Instances {
    // The map owns the instances: erasing an entry destroys the bridge and, through it, its model.
    std::map<uintptr_t, std::unique_ptr<CppWFuncsNative>> live;
    // It is raised before use, so the first instance is number 1 and a null slot, which reads as
    // 0, never finds one. Numbers are not handed out again after a release, so an old copy of a
    // slot does not reach a newer instance.
    uintptr_t last = 0;
};
Instances& TheInstances() {
    static Instances instances;
    return instances;
}

CppWFuncsNative* Instance(char** slot) {
    if (slot == nullptr) return nullptr;
    // The slot's pointer is used only as an integer key and is never followed.
    const auto it = TheInstances().live.find(reinterpret_cast<uintptr_t>(*slot));
    return it == TheInstances().live.end() ? nullptr : it->second.get();
}

// A new zero-terminated copy for the caller; null when there is no memory,
// and the out parameter then keeps what it held.
void Answer(const std::string& text, char** out) {
    if (out == nullptr) return;
    // The copy comes from malloc because ReleaseBridgeText frees it with free; the two must stay
    // paired. An empty text still gets a one-byte block, which the caller has to release as well.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    *out = copy;
}

// Waits one poll step, letting the caller's other work run meanwhile.
void WaitOneStep() {
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + kPollStep;
    while (std::chrono::steady_clock::now() < until) {
        if (gYield) gYield();
        std::this_thread::sleep_for(kYieldStep);
    }
}

}  // namespace

CppWFuncsNative::CppWFuncsNative() : model_(iac_bridge::NewIacCommModel()) {}
CppWFuncsNative::~CppWFuncsNative() = default;

void CppWFuncsNative::ConnectIacPipe(int type) {
    // When the model refuses, the type selection is skipped as well as the connect. The type has
    // to be selected before the connect command runs.
    if (!model_->CanConnectExecute()) return;
    model_->InstrumentTypeTypeSelect(type);
    model_->OnConnectCommandExecute();
}

void CppWFuncsNative::DisconnectIacPipe() {
    // The check lets the release command call this without knowing whether a connection exists.
    if (model_->CanCommandsExecute()) model_->OnDisconnectCommandExecute();
}

void CppWFuncsNative::GetIacCommModelVersion(char** out) { Answer(model_->IacCommModelVersion(), out); }

// Failures come back through the same out parameter as the data, as texts that begin with "err:",
// so a caller tells them apart by that prefix.
void CppWFuncsNative::Request_GetIacXMLDataString(int type, int timeoutSeconds, char** out) {
    if (!model_->ConnectedState()) return Answer("err:No Connection", out);
    // The names are compared, not the numbers, because the model reports the connected instrument
    // by name.
    if (model_->GetInstrumentTypeTypeAsStringByTypeNum(type) != model_->InstrumentTypeTypeAsString())
        return Answer("err:Incorrect Device Connected", out);
    model_->OnRequestDataCommandExecute();
    // Only the upper end is cut: 1000 becomes 300. Zero or a negative number still gets one poll
    // step and one look at the data before the time-out answer.
    const int seconds = timeoutSeconds < kLongestTimeoutSeconds ? timeoutSeconds : kLongestTimeoutSeconds;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        WaitOneStep();
        // The data is looked at before the clock, so an answer that arrives during the last step
        // is still delivered.
        if (model_->XmlDataStringLength() > 0) return Answer(model_->XmlDataString(), out);
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds))
            return Answer("err:Time out", out);
    }
}

void CppWFuncsNative::GetIacXMLDataString(int type, char** out) {
    // This neither asks the instrument nor waits; it hands over what the model already holds.
    // Another type gives an empty text and no "err:" message.
    const bool same = model_->GetInstrumentTypeTypeAsStringByTypeNum(type) == model_->InstrumentTypeTypeAsString();
    Answer(same ? model_->XmlDataString() : std::string(), out);
}

void CppWFuncsNative::ClearIacSession(char** out) {
    if (!model_->ConnectedState()) return Answer("", out);
    model_->OnClearSessionCommandExecute();
    // The text is read after the clearing, so the caller sees what the model holds then; with the
    // simulator that is an empty text.
    Answer(model_->XmlDataString(), out);
}

void CppWFuncsNative::GetIacDeviceType(char** out) { Answer(model_->InstrumentTypeTypeAsString(), out); }

void CppWFuncsNative::GetIacDeviceVersion(char** out) {
    // The simulator knows its version and serial number even while disconnected, so the connection
    // check has to be made here.
    Answer(model_->ConnectedState() ? model_->InstrumentVersionAsString() : std::string(), out);
}

void CppWFuncsNative::GetIacDeviceSerialNum(char** out) {
    Answer(model_->ConnectedState() ? model_->SerialNumber() : std::string(), out);
}

void CppWFuncsNative::GetIacDeviceTypeFromList(int type, char** out) {
    Answer(model_->GetInstrumentTypeTypeAsStringByTypeNum(type), out);
}

}  // namespace CppWFuncsNative

extern "C" void CallAndInstantiateWrapper(char** slot, int a, int command, int b, char** out) {
    using namespace CppWFuncsNative;
    if (slot == nullptr) return;
    if (command == eConnect) {
        // A slot that already names a live instance keeps it and only connects again. Any other
        // content is replaced by a new number.
        if (Instance(slot) == nullptr) {
            Instances& all = TheInstances();
            const uintptr_t number = ++all.last;
            all.live.emplace(number, std::make_unique<CppWFuncsNative::CppWFuncsNative>());
            *slot = reinterpret_cast<char*>(number);
        }
        Instance(slot)->ConnectIacPipe(a);
        return;
    }
    CppWFuncsNative::CppWFuncsNative* bridge = Instance(slot);
    // The out parameter is left untouched here and for an unknown command, so a caller should set
    // it to null beforehand.
    if (bridge == nullptr) return;
    switch (command) {
        case eVersion: bridge->GetIacCommModelVersion(out); break;
        case eRequestData: bridge->Request_GetIacXMLDataString(a, b, out); break;
        case eCurrentData: bridge->GetIacXMLDataString(a, out); break;
        case eDeviceType: bridge->GetIacDeviceType(out); break;
        case eDeviceVersion: bridge->GetIacDeviceVersion(out); break;
        case eSerialNumber: bridge->GetIacDeviceSerialNum(out); break;
        case eClearSession: bridge->ClearIacSession(out); break;
        case eDisconnect: bridge->DisconnectIacPipe(); break;
        case eTypeFromList: bridge->GetIacDeviceTypeFromList(a, out); break;
        case eRelease:
            // The order matters: disconnect while the instance exists, erase it by the number
            // still in the slot, then clear the slot. After the erase the bridge pointer must not
            // be used.
            bridge->DisconnectIacPipe();
            TheInstances().live.erase(reinterpret_cast<uintptr_t>(*slot));
            *slot = nullptr;
            break;
        default: break;
    }
}

extern "C" void ReleaseBridgeText(char* text) { std::free(text); }

extern "C" void SetBridgeYield(void (*yield)()) { CppWFuncsNative::gYield = yield; }
