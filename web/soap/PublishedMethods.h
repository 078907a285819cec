// The published methods: the project methods offered as web services (the
// SOAP server calls them) and those also published in the WSDL, each with
// the description of its SOAP arguments (which parameters and variables
// are inputs, which variables and $0 outputs, their language types and
// SOAP names). The descriptions come from the method's own code (its type
// declarations and SOAP declarations) and are stored with it as its 'PrTo'
// resource, so that the table is rebuilt at the opening without reading
// code. One table a database, from its opening to its closing; read by the
// web processes and changed by the design side, never across a yield.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

namespace web {

inline constexpr uint32_t kPrototypeResourceType = 0x5072546F;  // 'PrTo'
// Attribute bits of a method-list entry.
inline constexpr uint8_t kMethodOfferedAsWebService = 0x02;
inline constexpr uint8_t kMethodPublishedInWsdl = 0x04;
// An argument's direction.
inline constexpr int32_t kSoapInput = 0;
inline constexpr int32_t kSoapOutput = 1;
// Type 5: no type (and a free slot of the used-type set).
inline constexpr uint8_t kNoSoapType = 5;
inline constexpr int32_t kProcInfoBuckets = 43;
inline constexpr size_t kMostUsedTypes = 100;
inline constexpr int16_t kMostDeclaredParameter = 99;
// The SOAP declaration command and the declarations' directions.
inline constexpr int16_t kSoapDeclarationCommand = 782;
inline constexpr int32_t kSoapOutputConstant = 2;

class ProcInfoArgument : public VObject {
public:
    // The SOAP name; "QSeven_arg" and the parameter number for a parameter
    // without one; empty for a variable without one.
    std::string GetName() const;
    void SetName(std::string_view name);
    bool HasName() const { return fName.has_value(); }
    // The variable holding the value; "$" and the number for a parameter.
    std::string GetVariableName() const;
    // "$" and digits make the argument that parameter.
    void SetVariableName(std::string_view name);
    void SetDirection(int32_t direction) { fDirection = direction; }
    void SetType(uint8_t type) { fType = type; }
    bool IsInputParameter() const { return fDirection == kSoapInput && fParameterNumber >= 0; }

    int16_t ParameterNumber() const { return fParameterNumber; }
    void SetParameterNumber(int16_t n) { fParameterNumber = n; }
    int32_t Direction() const { return fDirection; }
    uint8_t Type() const { return fType; }

private:
    std::optional<std::string> fName;
    std::optional<std::string> fVariableName;
    int16_t fParameterNumber = -1;
    int32_t fDirection = kSoapInput;
    uint8_t fType = 0;
};

class ProcInfoCell : public VObject {
public:
    explicit ProcInfoCell(int16_t methodId) : fMethodId(methodId) {}

    int16_t MethodId() const { return fMethodId; }
    // From the method-list entry (a Pascal name).
    void SetMethodName(const uint8_t* pascalName);
    void SetMethodName(std::string_view name) { fMethodName.assign(name); }
    const std::string& GetMethodName() const { return fMethodName; }
    // Every argument goes, and the documentation is read again on next use.
    void ClearArguments();

    ProcInfoArgument* FirstArgument();
    ProcInfoArgument* NextArgument();
    int32_t Count() const { return int32_t(fArguments.size()); }
    ProcInfoArgument* ArgumentAt(int32_t index) const { return fArguments[size_t(index)].get(); }
    ProcInfoArgument* NewArgument();
    // The first argument of that SOAP name (letter case aside), else a new one.
    ProcInfoArgument* FindOrAddArgument(std::string_view name);
    ProcInfoArgument* FindArgumentByNumber(int16_t n);
    // The first input of that SOAP name (letter case aside), null if none.
    ProcInfoArgument* FindInputArgument(std::string_view name);
    // The largest parameter number among the inputs; 0 when none.
    int16_t GetParameterCount() const;

    // The method's comment, read on first use; null when it has none.
    const std::string* GetDocumentation();
    void SetDocumentation(std::string_view text) { fDocumentation.emplace(text); }

    // The arguments from the method's 'PrTo' resource, when it has one.
    void LoadPrototypes();
    void ReadPrototypes(std::span<const uint8_t> data);
    // The arguments as a 'PrTo' resource's bytes, and stored so.
    std::vector<uint8_t> PrototypeBytes();
    int16_t SavePrototypes();
    // The arguments from the method's code, then stored when save is set.
    void ParseDeclarations(bool save);
    // The declarations of these lines (code handles of method lines).
    void ParseDeclarationLines(std::span<const Handle> lines);

    std::unique_ptr<ProcInfoCell> next;

private:
    int16_t fMethodId;
    std::string fMethodName;
    int32_t fCursor = 0;
    std::optional<std::string> fDocumentation;
    std::vector<std::unique_ptr<ProcInfoArgument>> fArguments;
};

// An entry of the structure's method list as the table reads it.
struct MethodListEntry {
    std::string name;
    int16_t id = 0;
    uint8_t attributes = 0;
};

class ProcInfoManager : public VObject {
public:
    ProcInfoManager();
    ~ProcInfoManager() override;
    ProcInfoManager(const ProcInfoManager&) = delete;
    ProcInfoManager& operator=(const ProcInfoManager&) = delete;

    // A cell for every method offered as a web service, from its 'PrTo'.
    void LoadAll();
    ProcInfoCell* FindByNumber(int16_t methodId, ProcInfoCell** previous = nullptr) const;
    // Replaces a cell of the same method.
    void Add(std::unique_ptr<ProcInfoCell> cell);
    void Remove(int16_t methodId);
    // Among the methods offered as web services, letter case aside; a name
    // longer than 31 characters is never found.
    ProcInfoCell* FindByName(std::string_view name);

    // The method-list index of the next method published in the WSDL whose
    // name is an XML name (others are skipped, and noted while errors are
    // collected), and of the next offered as a web service; -1 at the end.
    int32_t FirstPublishedInWsdl();
    int32_t NextPublishedInWsdl();
    int32_t FirstWebService();
    int32_t NextWebService();

    void AddUsedType(uint8_t type);
    void ClearUsedTypes();
    const uint8_t* UsedTypes() const { return fUsedTypes; }
    // The argument types of the WSDL's methods into the used types, and
    // their name errors; true when there are errors.
    bool CollectTypesAndErrors();
    const std::string& Errors() const { return fErrors; }

    // After a method's code or attributes were saved.
    void UpdateMethod(int16_t methodId, bool save);
    // After its 'PrTo' changed: an existing cell is read again from it.
    void UpdateFromResource(int16_t methodId);
    // The resource listener of 'PrTo' (change kind 3: removed).
    void OnPrototypeResourceChanged(uint32_t type, int16_t id, int16_t changeKind);
    // Removes the cells of methods the list no longer holds.
    void RemoveAllBut(const std::vector<int16_t>& ids);

    // The method list: its count and an entry by index (0-based).
    static int32_t MethodCount();
    static bool MethodEntry(int32_t index, MethodListEntry* entry);
    static int32_t MethodIndexOfId(int16_t methodId);
    // An XML name: at least one character, no space, no digit first.
    static bool IsXmlConformName(std::string_view name);

private:
    int32_t NextMarked(int32_t from, uint8_t bits, bool wsdl);
    std::unique_ptr<ProcInfoCell> NewCellFromCode(int16_t methodId, int32_t index, bool save);

    uint8_t fUsedTypes[kMostUsedTypes];
    std::string fErrors;
    std::unique_ptr<ProcInfoCell> fBuckets[kProcInfoBuckets];
    int32_t fWsdlIndex = -1;
    int32_t fServiceIndex = -1;
    bool fCollectErrors = false;
};

// The open database's table (null while none is open).
ProcInfoManager* TheProcInfoManager();
// The database was opened: a new table, loaded.
void CreateProcInfoManager();
// The database closes.
void DeleteProcInfoManager();
// The listener the server registers for 'PrTo' changes.
void PrototypeResourceChanged(uint32_t type, int16_t id, int16_t changeKind);
// Every method of the method list brought in step with its code (the
// design side saved them): offered ones rebuilt and stored, others removed.
void UpdateAllPublishedMethods();

}  // namespace web
