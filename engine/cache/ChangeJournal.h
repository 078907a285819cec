// A change to the database in memory that must take place whole or not at
// all: a record stored, a validated transaction replayed. While one runs,
// the layers that hold the data file's state (the record images, the
// address tables, the index pages and entries, the space bitmaps, the
// records released for the flush) note in the journal how to put back what
// they change; a change that fails part way is put back as it was when it
// began, and one that ends well lets go of what was kept.
//
// Changes nest: only the outermost puts back or lets go, and a change that
// failed inside another makes the outer one fail as a whole. A change holds
// the database for its process: another process's change (or deletion)
// waits for its end, so that nothing put back undoes another's work. The
// main fiber cannot wait for a process: its change inside a process's sets
// that one aside and is journaled on its own, put back or let go alone.
// Inside one, a layer short of memory fails rather than writing to the file
// directly, which could not be put back.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/process/Scheduler.h"

class ChangeScope {
public:
    // Waits, yielding, while another process's change is under way (the
    // main fiber sets it aside instead). A scope not noted (a store in a
    // transaction, which changes only the transaction's own images and
    // keys, dropped whole when it fails) takes no part.
    explicit ChangeScope(bool noted = true);
    // The outermost: puts everything back when the change failed, else
    // lets go of what was kept.
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    // The change failed: all of it, the outermost's too, is put back when
    // the outermost ends.
    void Fail();
    // This or a change inside the same outermost one failed.
    bool Failed() const;

private:
    bool fJoined = false;
};

// The journal's state the layers ask at every step (read in place: most
// steps run outside any change).
namespace change_journal {
extern bool gHeld;
extern uint16_t gOwner;
extern uint32_t gGeneration;
}  // namespace change_journal

// The running process is inside a change: the layers note what they change.
inline bool ChangeJournalActive() {
    return change_journal::gHeld && change_journal::gOwner == GetCurrentProcessNumber();
}
// Another process is inside one, or holds every change (the running
// process must wait to change).
bool ChangeHeldByOther();
// A process that keeps every other process from beginning a change while
// it lives (a backup taking the database as one state); it first waits for
// the change under way to end. Taken only by a process.
class ChangeHold {
public:
    ChangeHold();
    ~ChangeHold();
    ChangeHold(const ChangeHold&) = delete;
    ChangeHold& operator=(const ChangeHold&) = delete;
};
// The process holding the changes, 0 when none does.
uint16_t ChangeHolder();
// Yields while another process is inside a change (the main fiber goes on).
void WaitWhileChangeHeldByOther();
// Counts outermost changes: a layer's mark of "noted already" holds for
// the change whose number it keeps.
inline uint32_t ChangeGeneration() { return change_journal::gGeneration; }

// One step of the journal: a small callable kept in place (a store notes a
// few of them, a validation thousands, none worth a trip to the heap).
struct ChangeStep {
    static constexpr size_t kBytes = 48;
    // The bytes are left as they are: the callable is built in them at once.
    ChangeStep() {}
    void (*run)(void* bytes) = nullptr;
    alignas(8) unsigned char bytes[kBytes];
};

// A new step at the end of the undo (release) list, for its callable to be
// built in place: a store notes several, each once copied before.
ChangeStep& NewUndoStep();
ChangeStep& NewReleaseStep();

template <typename F>
void PlaceChangeStep(ChangeStep& step, F&& f) {
    using Callable = std::decay_t<F>;
    static_assert(sizeof(Callable) <= ChangeStep::kBytes && alignof(Callable) <= 8 &&
                  std::is_trivially_copyable_v<Callable>);
    step.run = [](void* bytes) { (*static_cast<Callable*>(bytes))(); };
    ::new (static_cast<void*>(step.bytes)) Callable(std::forward<F>(f));
}

// A step that puts one item back; the steps run last noted first.
template <typename F>
void NoteUndo(F undo) {
    if (ChangeJournalActive()) PlaceChangeStep(NewUndoStep(), std::move(undo));
}
// A step run once the outermost change ended well (it frees what was kept
// for putting back).
template <typename F>
void NoteRelease(F release) {
    if (ChangeJournalActive()) PlaceChangeStep(NewReleaseStep(), std::move(release));
}

// A layer's marks of the items the running change has noted, each with a
// value: a short list looked through (a store marks a few), a map past it
// (a validation may mark hundreds); forgotten when another change begins.
template <typename Key, typename Value = char>
class ChangeMarks {
public:
    // The value marked for key in the running change, or null.
    Value* Find(const Key& key) {
        Renew();
        if (fLarge) {
            const auto it = fMap.find(key);
            return it == fMap.end() ? nullptr : &it->second;
        }
        for (auto& [k, v] : fList)
            if (k == key) return &v;
        return nullptr;
    }
    // Marks key with value: true the first time in the running change.
    bool Insert(const Key& key, const Value& value = Value()) {
        if (Find(key) != nullptr) return false;
        Add(key, value);
        return true;
    }
    // Marks key, which Find has just answered null for.
    void Add(const Key& key, const Value& value = Value()) {
        Renew();
        assert(Find(key) == nullptr);
        if (!fLarge && fList.size() < kListed) {
            fList.emplace_back(key, value);
            return;
        }
        if (!fLarge) {
            fMap.insert(fList.begin(), fList.end());
            fList.clear();
            fLarge = true;
        }
        fMap.emplace(key, value);
    }
    void Erase(const Key& key) {
        Renew();
        if (fLarge) {
            fMap.erase(key);
            return;
        }
        for (size_t i = 0; i < fList.size(); ++i)
            if (fList[i].first == key) {
                fList[i] = fList.back();
                fList.pop_back();
                return;
            }
    }

private:
    void Renew() {
        if (fGeneration == ChangeGeneration()) return;
        fGeneration = ChangeGeneration();
        fList.clear();
        fMap.clear();
        fLarge = false;
    }
    static constexpr size_t kListed = 32;
    uint32_t fGeneration = 0;
    bool fLarge = false;
    std::vector<std::pair<Key, Value>> fList;
    std::map<Key, Value> fMap;
};

// A process ended inside a change: what it changed is put back.
void DropChangeOf(uint16_t process);
void ResetChangeJournal();
