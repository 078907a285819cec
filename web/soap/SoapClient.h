// The language's SOAP client: each engine process owns at most one, made
// by its first web-service command and let go when the process ends. A
// call is prepared (parameters, header elements, credentials, options),
// sent in one step (the request envelope in a message chain, posted by the
// HTTP client, the answer read by the SOAP reader) and its results or its
// fault kept until the language fetches them. Failures raise 9910 to 9914
// with a kind text and a detail.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

struct taskuser;

namespace web {

// Failures of the client.
inline constexpr int32_t kSoapErrFault = 9910;
inline constexpr int32_t kSoapErrUnreadable = 9911;
inline constexpr int32_t kSoapErrHttp = 9912;
inline constexpr int32_t kSoapErrConnection = 9913;
inline constexpr int32_t kSoapErrArgument = 9914;

// Kinds of a failure: the item of the kind texts the message starts with.
inline constexpr int16_t kKindArrayToParameter = 1;
inline constexpr int16_t kKindValue = 2;
inline constexpr int16_t kKindNoSuchResult = 3;
inline constexpr int16_t kKindBadName = 4;
inline constexpr int16_t kKindConnection = 5;
inline constexpr int16_t kKindRedirection = 6;
inline constexpr int16_t kKindHttp = 7;
inline constexpr int16_t kKindFault = 8;
inline constexpr int16_t kKindXml = 9;
inline constexpr int16_t kKindUnresolved = 10;
inline constexpr int16_t kKindNoXsdType = 11;

// Call modes: bits of complex input and complex output.
inline constexpr int32_t kComplexInput = 1;
inline constexpr int32_t kComplexOutput = 2;

inline constexpr int32_t kDefaultSoapTimeout = 120;
inline constexpr size_t kHeaderReferenceLength = 16;

// The web-service commands.
inline constexpr int16_t kSetWebServiceParameterCommand = 777;
inline constexpr int16_t kCallWebServiceCommand = 778;
inline constexpr int16_t kGetWebServiceResultCommand = 779;
inline constexpr int16_t kWebServiceInfoCommand = 780;
inline constexpr int16_t kAuthenticateWebServiceCommand = 781;
inline constexpr int16_t kSetWebServiceOptionCommand = 783;

// Options of the option command.
inline constexpr int32_t kOptionTimeout = 1;
inline constexpr int32_t kOptionHeaderElement = 2;
inline constexpr int32_t kOptionSoapVersion = 3;

// One parameter or one result.
struct SoapArgument {
    std::string name;
    bool hasName = false;
    uint8_t kind = 0;
    // A parameter's xsd type given by the caller (written after "xsd:").
    std::string typeName;
    bool hasTypeName = false;
    bool isArray = false;
    std::string text;
    bool hasData = false;
    std::vector<std::string> items;
};

// At least one character, no space, not led by a digit.
bool IsValidSoapName(std::string_view name);

class SoapClient : public VObject {
public:
    SoapClient();
    ~SoapClient() override;
    SoapClient(const SoapClient&) = delete;
    SoapClient& operator=(const SoapClient&) = delete;

    // 0 when the parameter was added, 1 otherwise.
    int32_t AddParameter(std::string_view name, const lang::LangValue& designator, const std::string* typeName);
    // 0 when the call succeeded.
    int32_t Call(std::string_view url, std::string_view action, std::string_view methodName,
                 std::string_view methodNamespace, int32_t mode);
    void GetResult(const lang::LangValue& designator, const std::string* name, bool clear);
    std::string GetInfo(int32_t kind) const;
    void SetAuthentication(std::string_view user, std::string_view password);
    void AddHeaderElement(std::string_view reference);
    void ReportError(int32_t code, int16_t kind, std::string_view detail = {});
    void ResetStatus();

    // The result mode of the last call, and the XML kept from a complex
    // answer (the same fields as callMode and documentResult).
    int32_t SetReplyMode(int32_t mode);
    int32_t GetReplyMode() const { return callMode; }
    void SetReplyXml(Handle xml);
    Handle GetReplyXml() const { return documentResult; }
    void SetDocumentResult(Handle xml) { SetReplyXml(xml); }
    // Takes the list (the one held before is let go).
    std::vector<std::string>* SetAddedTexts(std::unique_ptr<std::vector<std::string>> texts);
    std::vector<std::string>* GetAddedTexts() const { return headerElements.get(); }

    std::vector<SoapArgument> results;
    int32_t faultKind = 0;
    std::string faultText;
    bool hasFault = false;
    std::vector<SoapArgument> parameters;
    std::string userName;
    std::string password;
    bool hasCredentials = false;
    int32_t callMode = 0;
    Handle documentResult = 0;
    int32_t timeout = kDefaultSoapTimeout;
    int32_t soapVersion = 0;
    std::unique_ptr<std::vector<std::string>> headerElements;
    int32_t answerStatus = 0;
    int32_t errorCode = 0;
    Handle errorText = 0;

private:
    void ReadAnswer(class HTTP& http, int32_t* result);
    void StoreText(const lang::LangValue& designator, const std::string& text, bool blobBytes);
    void StoreArray(const lang::LangValue& designator, const SoapArgument& result);
};

// The current process's client; made when missing unless told not to
// (null then, and null when it cannot be made).
SoapClient* CurrentSoapClient(bool create);
void ReleaseProcessSoapClient(const taskuser& record);

// The commands, for the command table.
std::span<const lang::CommandBodyEntry> SoapClientCommandBodies();

}  // namespace web
