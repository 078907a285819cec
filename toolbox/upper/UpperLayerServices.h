// The one table through which the upper-layer routines of this folder reach
// what lies above the toolbox: the forms' record-entry contexts and objects,
// the records and their field descriptions, the structure's resources, the
// users and groups, the log file, the alerts. The start of the system
// installs it; until then every entry is empty and the routines act on
// nothing (no field is read, no resource written, no alert shown).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace upper {

// The flag bit of a field description that marks a mandatory field.
inline constexpr uint8_t kMandatoryFieldFlag = 0x20;
// Field type codes the routines tell apart.
inline constexpr uint8_t kSubtableFieldType = 7;

struct FieldInfo {
    uint8_t name[32] = {};  // Pascal, at most 31 characters
    uint8_t type = 0;
    uint8_t flags = 0;
};

// A field's value as the emptiness rule reads it.
struct FieldValueView {
    uint8_t type = 0;
    int16_t alphaLength = 0;
    double real = 0;
    bool hasData = false;  // text, picture: a handle holding data
    int16_t day = 0, month = 0, year = 0;
    int16_t word = 0;
    int32_t number = 0;
    int64_t number8 = 0;
};

// A field object of a form page, as the check reads it.
struct FormFieldObject {
    int16_t kind = 0;         // 1: a field object
    int16_t fieldNumber = 0;  // 1-based
    int16_t tableNumber = 0;  // 0: the context's table
    bool hasAttributes = false;
    bool entryFlag = false;
    bool mandatoryFlag = false;
};

// One of the two lists of the users and groups file: 'PAQ7' 1 (users and
// groups) and 'PHQ7' 1 (their password hashes).
inline constexpr uint32_t kUsersResourceType = 0x50415137;   // 'PAQ7'
inline constexpr uint32_t kHashesResourceType = 0x50485137;  // 'PHQ7'
inline constexpr int16_t kExportedListId = 1;

struct UpperLayerServices {
    // --- record-entry contexts (the forms runtime)
    bool (*entrySkipsCheck)(const void* context) = nullptr;  // any of its skip flags
    int16_t (*entryTable)(const void* context) = nullptr;
    Handle (*entryRecord)(const void* context) = nullptr;
    int16_t (*formLastPage)(const void* context) = nullptr;
    // Chains (or unchains) the current page's objects behind page 0's.
    void (*chainCurrentPage)(void* context, bool chained) = nullptr;
    // Visits the field objects of a page in order until visit answers false.
    void (*forEachPageObject)(const void* context, int16_t page,
                              const std::function<bool(const FormFieldObject&)>& visit) = nullptr;

    // --- tables, records, field descriptions (the engine)
    Handle (*tableDescriptions)(int16_t table) = nullptr;
    Handle (*tableCurrentRecord)(int16_t table) = nullptr;
    void (*tableName)(int16_t table, uint8_t* out32) = nullptr;
    int16_t (*fieldCount)(Handle descriptions) = nullptr;
    bool (*fieldInfo)(Handle descriptions, int16_t field, FieldInfo* out) = nullptr;
    bool (*fieldValue)(Handle descriptions, Handle record, int16_t field, FieldValueView* out) = nullptr;
    // The index-th (0-based) sub-record of a sub-table field, with the
    // sub-table's descriptions; 0 past the last.
    Handle (*subrecord)(Handle descriptions, Handle record, int16_t field, int32_t index,
                        Handle* subDescriptions) = nullptr;

    // --- texts and alerts
    void (*getString)(uint8_t* out256, int16_t list, int16_t item) = nullptr;
    void (*nameQuotes)(uint8_t* opening256, uint8_t* closing256) = nullptr;
    void (*showAlert)(const uint8_t* text) = nullptr;
    void (*showActionError)(int16_t action, int16_t error) = nullptr;
    void (*resolveStringRef)(uint8_t* text256) = nullptr;
    void (*log)(const char* text) = nullptr;

    // --- resources: the program's own and the structure's
    Handle (*programResource)(uint32_t type, int16_t id) = nullptr;  // a detached copy
    int16_t (*structureCount)(uint32_t type) = nullptr;
    Handle (*structureResourceAt)(uint32_t type, int16_t index) = nullptr;  // 1-based
    bool (*resourceId)(Handle resource, int16_t* id) = nullptr;
    bool (*resourceName)(uint32_t type, int16_t id, uint8_t* out256) = nullptr;
    bool (*setResourceName)(uint32_t type, int16_t id, const uint8_t* name) = nullptr;
    int16_t (*uniqueId)(uint32_t type) = nullptr;
    // Adds the handle as a resource of the structure; the resource error.
    int16_t (*addResource)(Handle h, uint32_t type, int16_t id) = nullptr;
    void (*writeResource)(Handle resource, bool update) = nullptr;
    void (*flushDatabaseVolumes)() = nullptr;
    void (*saveProcedures)() = nullptr;
    // Copies of the structure's resource bytes (false when missing) and their
    // replacement (the resource error; a failure leaves the old bytes).
    bool (*readResourceBytes)(uint32_t type, int16_t id, std::vector<uint8_t>* out) = nullptr;
    int16_t (*replaceResourceBytes)(uint32_t type, int16_t id, std::span<const uint8_t> bytes) = nullptr;

    // --- users and groups (the password system)
    bool (*isSuperUser)() = nullptr;
    int16_t (*currentUserId)() = nullptr;
    int16_t (*userCount)() = nullptr;
    int16_t (*groupCount)() = nullptr;
    int16_t (*ownerOfUser)(int16_t id) = nullptr;
    int16_t (*ownerOfGroup)(int16_t id) = nullptr;
    // The in-memory lists stored into the resources (the error).
    int16_t (*storeUsersAndGroups)() = nullptr;
    // The lists reloaded from the resources (the error).
    int16_t (*reloadUsersAndGroups)() = nullptr;
    // The length of the users resource at the front of the bytes (its
    // stored form), its records checked; negative: damaged.
    int32_t (*checkedUsersLength)(std::span<const uint8_t> bytes) = nullptr;
    // True when the bytes are a whole, readable hashes resource.
    bool (*hashesAreReadable)(std::span<const uint8_t> bytes) = nullptr;
    // Visits each membership list of the imported lists; the visitor may
    // shorten it. True when any list changed.
    bool (*pruneMemberships)(const std::function<void(std::vector<int16_t>&)>& prune) = nullptr;
    int16_t (*importedGroupCount)() = nullptr;
    int16_t (*importedUserCount)() = nullptr;
    // Users whose field says "has a password" without a hash get none; true
    // when any did.
    bool (*clearPasswordsWithoutHash)() = nullptr;
    void (*clearPasswordChangeWord)() = nullptr;

    // --- files (the file dialogs and the file layer)
    // A path chosen to save under, empty when cancelled.
    bool (*askFileToSave)(const uint8_t* prompt, uint32_t fileType, std::string* path) = nullptr;
    bool (*askFileToOpen)(const uint8_t* prompt, uint32_t fileType, std::string* path) = nullptr;
    void (*restoreCursor)() = nullptr;

    // --- language, transactions, printing, forms objects
    void (*getVariable)(int16_t scope, const uint8_t* name, void* value, int16_t last) = nullptr;
    bool (*autoTransactionsOn)() = nullptr;
    bool (*contextHasTransaction)(const void* context) = nullptr;
    void (*validateTransaction)(int16_t how) = nullptr;
    void (*cancelTransaction)(int16_t how) = nullptr;
    void (*clearTransactionWord)() = nullptr;
    bool (*objectPrinting)(const void* object) = nullptr;
    void (*finishPrintJobIfOwner)(const void* object) = nullptr;
    void (*setControlFlag)(void* object, bool flag) = nullptr;
    void (*copyListObjectField)(void* object) = nullptr;
    int16_t (*externalControlKind)(const void* object) = nullptr;  // -1: none
    int32_t (*objectFourthLong)(const void* object) = nullptr;

    // --- the log file and the data cache (backup, engine)
    bool (*runStopLogDialog)() = nullptr;
    void (*stopUsingLogFile)() = nullptr;
    void (*closeLogFile)() = nullptr;
    void (*setRenewStampFlag)() = nullptr;
    void (*markCacheChanged)() = nullptr;
    void (*flushDataCache)(bool immediately) = nullptr;
};

// Installs the table (a copy is kept); a default-constructed one uninstalls.
void SetUpperLayerServices(const UpperLayerServices& services);
const UpperLayerServices& GetUpperLayerServices();
// Back to the state at load: no services, no menu-bar sets, flags cleared.
void ResetUpperLayer();

}  // namespace upper
