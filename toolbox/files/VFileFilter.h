// File filters (a label and the file types it accepts) and the descriptions
// of the standard open and save dialogs built from 'FGET' / 'FPUT' resources
// or from parallel lists of types and names. A dialog filter that registers
// file kinds unknown to the file-kind table removes them again when it is
// destroyed, so its registrations never outlive the dialog.
#pragma once

#include <cstdint>
#include <memory>

#include "toolbox/containers/VChainListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

class VPath;
class VResourceFile;

// The type standing for every file.
inline constexpr uint32_t kWildcardFileType = 0x3F3F3F3F;  // '????'

// Modes of the list forms of the dialog filters: what each value of the
// types list is.
inline constexpr int32_t kFilterListSecondTypes = 0;
inline constexpr int32_t kFilterListExtensions = 1;
inline constexpr int32_t kFilterListTypes = 2;

class VFileFilter : public VObject {
public:
    VFileFilter();
    VFileFilter(const uint8_t* name, uint32_t type, int32_t creator);
    VFileFilter(const VString& name, uint32_t type, int32_t creator);
    VFileFilter(const char* name, uint32_t type, int32_t creator);
    ~VFileFilter() override;

    VFileFilter(const VFileFilter&) = delete;
    VFileFilter& operator=(const VFileFilter&) = delete;

    // Appends type and creator when the file-kind table knows type; the
    // main type becomes type while it is still 0, known or not.
    void AddType(uint32_t type, int32_t creator);

    int32_t GetTypeCount() const;
    // 1-based; 0 outside the list.
    uint32_t GetType(int16_t index) const;
    int32_t GetCreator(int16_t index) const;
    // The arrays themselves; null only when they could not be made.
    LangLongArray* GetTypes() const { return fTypes.get(); }
    LangLongArray* GetCreators() const { return fCreators.get(); }
    uint32_t GetMainType() const { return fMainType; }
    void SetMainType(uint32_t type) { fMainType = type; }
    const VString& GetName() const { return fName; }
    void SetName(const VString& name) { fName.CopyFrom(name); }

    // True when the filter has no types, lists '????' or lists type.
    bool Accepts(uint32_t type) const;
    bool ListsType(uint32_t type) const;

private:
    void Init(uint32_t type, int32_t creator);

    VStr<63> fName;
    uint32_t fMainType = 0;
    std::unique_ptr<LangLongArray> fTypes;
    std::unique_ptr<LangLongArray> fCreators;
};

class VFileDialogFilter : public VObject {
public:
    VFileDialogFilter();
    ~VFileDialogFilter() override;

    VFileDialogFilter(const VFileDialogFilter&) = delete;
    VFileDialogFilter& operator=(const VFileDialogFilter&) = delete;

    // Appends filter, which the dialog filter then owns (deleted at once when
    // it cannot be appended).
    void AddFilter(VFileFilter* filter);
    int32_t GetFilterCount() const { return fFilters.GetCount(); }
    // 1-based; null outside the list.
    VFileFilter* GetFilter(int16_t index) const;

    void SetExtraButtonCaptions(const VString& first, const VString& second);
    // which 1 or 2: true with out set when that caption exists.
    bool GetExtraButtonCaption(int16_t which, VString& out) const;

    void AddKind(int32_t kind);
    bool AcceptsKind(int32_t kind) const;
    bool HasKinds() const;
    LangLongArray* GetKinds() const { return fKinds.get(); }

    VFileFilter* GetCurrentFilter() const;
    uint32_t GetCurrentType() const;
    int32_t GetCurrentCreator() const;
    LangLongArray* GetFilterTypes(int16_t index) const;
    LangLongArray* GetFilterCreators(int16_t index) const;
    void SelectFilterForType(uint32_t type);

    void SetTitle(const VString& title) { fTitle.CopyFrom(title); }
    void GetTitle(VString& out) const { out.CopyFrom(fTitle); }
    void SetSecondText(const VString& text) { fSecondText.CopyFrom(text); }
    void SetDefaultFileName(const VString& name) { fDefaultFileName.CopyFrom(name); }
    VString& GetDefaultFileName() { return fDefaultFileName; }
    void SetHeaderValues(int16_t first, int16_t second) {
        fHeader1 = first;
        fHeader2 = second;
    }
    void GetHeaderValues(int16_t* first, int16_t* second) const {
        if (first) *first = fHeader1;
        if (second) *second = fHeader2;
    }
    void SetExtraButtonPressed(int16_t pressed) { fExtraPressed = pressed; }
    int16_t GetExtraButtonPressed() const { return fExtraPressed; }
    void SetDefaultFilter(int16_t index) { fDefaultFilter = index; }
    int16_t GetDefaultFilter() const { return fDefaultFilter; }
    void SetChosenFilter(int16_t index) { fChosenFilter = index; }
    int16_t GetChosenFilter() const { return fChosenFilter; }
    void SetOwnerWindow(uint32_t window) { fOwnerWindow = window; }
    uint32_t GetOwnerWindow() const { return fOwnerWindow; }
    void SetResourceId(int32_t id) { fResourceId = id; }
    int32_t GetResourceId() const { return fResourceId; }
    // Option flags f1..f10; false outside.
    bool GetOption(int16_t which) const;
    void SetOption(int16_t which, bool on);
    // Not owned.
    void SetStartItem(VPath* item) { fStartItem = item; }
    VPath* GetStartItem() const { return fStartItem; }

private:
    int16_t fHeader1 = -1;
    int16_t fHeader2 = -1;
    VStr<255> fTitle;
    VStr<255> fSecondText;
    VStr<255> fDefaultFileName;
    VChainListPtrOf<VObject*> fFilters;
    int16_t fDefaultFilter = 1;
    int16_t fChosenFilter = 0;
    int16_t fExtraPressed = 0;
    VStr<80>* fExtraCaption1 = nullptr;
    VStr<80>* fExtraCaption2 = nullptr;
    std::unique_ptr<LangLongArray> fKinds;
    uint32_t fOwnerWindow = 0;
    int32_t fResourceId = 0;
    uint8_t fOptions[10] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    VPath* fStartItem = nullptr;
};

// Open dialogs.
class VGetFileDialogFilter : public VFileDialogFilter {
public:
    VGetFileDialogFilter(VResourceFile& file, int16_t id);
    VGetFileDialogFilter(const LangLongArray& types, const LangTextArray& names, int32_t mode);
    ~VGetFileDialogFilter() override;

    // The kinds this filter registered in the file-kind table.
    LangLongArray* GetRegisteredKinds() const { return fRegistered.get(); }

private:
    std::unique_ptr<LangLongArray> fRegistered;
};

// Save dialogs.
class VPutFileDialogFilter : public VFileDialogFilter {
public:
    VPutFileDialogFilter(VResourceFile& file, int16_t id);
    VPutFileDialogFilter(const LangLongArray& types, const LangTextArray& names, int32_t mode, int32_t creator);
    ~VPutFileDialogFilter() override;

    LangLongArray* GetRegisteredKinds() const { return fRegistered.get(); }

private:
    std::unique_ptr<LangLongArray> fRegistered;
};

// Parsing of the resource images, shared by the resource constructors and
// open to tests: data is the image in the machine's byte order (after the
// resource layer's conversion), size its byte count. Every entry is checked
// against size; a truncated entry ends the list there.
void ReadGetFileResource(VFileDialogFilter& filter, const uint8_t* data, int32_t size, int32_t charset,
                         LangLongArray* registered);
void ReadPutFileResource(VFileDialogFilter& filter, const uint8_t* data, int32_t size, int32_t charset);
