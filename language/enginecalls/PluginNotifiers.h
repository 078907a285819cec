// Change notifiers of plug-ins: a plug-in that shows a variable, a field of
// the current record or a table's selection in one of its windows or areas
// asks to be told when it changes (requests 500 to 502), removes (503) and
// re-arms (539) them by its own reference. Each owner (a plug-in window or
// area, named by the request's Handle) keeps one list with the plug-in's
// routine; a check of the list calls the routine once with the references
// of every notifier that fired.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

// The plug-in's routine: the owner's reference, the fired references and
// their count. A plug-in hands its address as a registry id of this type.
using PluginNotificationRoutine = void(int32_t owner, const int32_t* references, int32_t count);

class PlugInNotifier : public VObject {
public:
    PlugInNotifier(int32_t reference, int16_t process) : fReference(reference), fProcess(process) {}
    int32_t Reference() const { return fReference; }
    int16_t Process() const { return fProcess; }
    // Appends the reference to the fired list when what it watches changed
    // since it last looked.
    virtual void CheckForChange(Handle* fired) = 0;
    // Takes the current stamp without reporting it.
    virtual bool Rearm() = 0;

protected:
    // Only the installing process's own contexts are looked at.
    bool InOwnProcess() const;

private:
    int32_t fReference;
    int16_t fProcess;
};

class PlugInVarChangeNotifier : public PlugInNotifier {
public:
    PlugInVarChangeNotifier(int32_t reference, int16_t process, const uint8_t* name, bool interprocess);
    void CheckForChange(Handle* fired) override;
    bool Rearm() override;

private:
    bool ReadStamp(uint32_t* stamp) const;
    uint32_t fStamp = 0;
    uint8_t fName[32] = {};
    bool fInterprocess;
};

class PlugInSelChangeNotifier : public PlugInNotifier {
public:
    PlugInSelChangeNotifier(int32_t reference, int16_t process, int16_t table);
    void CheckForChange(Handle* fired) override;
    bool Rearm() override;

private:
    uint32_t Stamp() const;
    int16_t fTable;
    uint32_t fStamp = 0;
};

class PlugInFieldChangeNotifier : public PlugInNotifier {
public:
    PlugInFieldChangeNotifier(int32_t reference, int16_t process, int16_t table, int16_t field);
    void CheckForChange(Handle* fired) override;
    bool Rearm() override;

private:
    uint32_t Stamp() const;
    int16_t fTable;
    int16_t fField;
    uint32_t fStamp = 0;
};

// The notifiers of one owner, in installation order, with the routine
// they call and the package that installed them.
class VPlugInNotifierList : public VObject {
public:
    VPlugInNotifierList(uint32_t callback, int16_t package, int32_t ownerReference)
        : fCallback(callback), fPackage(package), fOwnerReference(ownerReference) {}
    void Add(std::unique_ptr<PlugInNotifier> notifier) { fNotifiers.push_back(std::move(notifier)); }
    void SetCallback(uint32_t callback, int32_t ownerReference) {
        fCallback = callback;
        fOwnerReference = ownerReference;
    }
    uint32_t Callback() const { return fCallback; }
    int16_t Package() const { return fPackage; }
    int32_t OwnerReference() const { return fOwnerReference; }
    bool Empty() const { return fNotifiers.empty(); }
    size_t Count() const { return fNotifiers.size(); }
    std::vector<std::unique_ptr<PlugInNotifier>>& Notifiers() { return fNotifiers; }

private:
    uint32_t fCallback;
    int16_t fPackage;
    int32_t fOwnerReference;
    std::vector<std::unique_ptr<PlugInNotifier>> fNotifiers;
};

// The fired list grows by one reference; on a failure nothing is appended.
void AppendFiredReference(const PlugInNotifier& notifier, Handle* fired);
// Checks every notifier of the list and calls the routine back once when
// any fired.
void CheckNotifiers(VPlugInNotifierList& list);
void RemoveNotifiers(VPlugInNotifierList& list, int32_t reference);
void RearmNotifiers(VPlugInNotifierList& list, int32_t reference);

// The list of an owner (null when it has none), and the list of every
// plug-in window checked in the window table's order, for the event loop
// of plug-in windows; the lists of owners that have gone are deleted.
VPlugInNotifierList* NotifierListOf(uint32_t owner);
void CheckPluginWindowNotifiers();
// Every list deleted (an owner goes; between tests).
void DeleteNotifierList(uint32_t owner);
void ResetPluginNotifiers();
