// An index over the data file on disk of AddressTableWorld: the index
// table's first entry of a chosen key type, its pages placed by the world's
// allocator, errors and damaged indexes recorded, and a switch for "in a
// transaction".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexTrees.h"
#include "tests/support/AddressTableWorld.h"
#include "tests/support/SpareSpace.h"

class IndexTestWorld {
public:
    struct Log {
        std::vector<int16_t> errors;
        std::vector<int16_t> damaged;
        std::vector<std::pair<int32_t, int32_t>> freed;  // every free, in turn
        SpareSpace spare;                                // freed space to reuse
        bool inTransaction = false;
    };
    static Log& TheLog() {
        static Log log;
        return log;
    }

    explicit IndexTestWorld(uint8_t keyType, int16_t alphaLength = 0, bool native = true) : fWorld(native) {
        ResetIndexes();
        TheLog() = Log{};
        StartIndexes();
        IndexHooks hooks;
        hooks.inTransaction = [] { return TheLog().inTransaction; };
        // Freed blocks are reused, so the world's one segment holds a large index.
        hooks.allocateSpace = [](int32_t size) {
            if (const int32_t reused = TheLog().spare.Take(size); reused != -1) return reused;
            uint32_t address = 0;
            return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
        };
        hooks.freeSpace = [](int32_t address, int32_t size) {
            TheLog().freed.emplace_back(address, size);
            TheLog().spare.Give(address, size);
        };
        hooks.reportError = [](int16_t, int16_t error, int16_t) { TheLog().errors.push_back(error); };
        hooks.indexDamaged = [](int16_t index) { TheLog().damaged.push_back(index); };
        SetIndexHooks(hooks);
        IndexFieldPath path;
        path.words[0] = 1;
        path.words[1] = 1;
        fIndex = AddIndexEntry(keyType, alphaLength, path);
        EXPECT_EQ(fIndex, 1);
    }
    ~IndexTestWorld() {
        DisposeIndexPageCache();
        DropIndexAddressMemory(fIndex);
        ResetIndexes();
    }
    IndexTestWorld(const IndexTestWorld&) = delete;
    IndexTestWorld& operator=(const IndexTestWorld&) = delete;

    int16_t Index() const { return fIndex; }
    IndexEntry& Entry() const { return *GetIndexEntry(fIndex); }

    // body between BeginTableIndexAccess and EndTableIndexAccess.
    void Access(const std::function<void()>& body) const {
        ASSERT_TRUE(BeginTableIndexAccess(fIndex));
        body();
        EndTableIndexAccess();
    }

    // Every entry of the tree from root, in key order (inside an access).
    static void Collect(int32_t root, std::vector<IndexKeyRecord>* out, int32_t depth = 0) {
        if (root == kNoIndexPage || depth > 40) return;
        Handle page = 0;
        LoadIndexPage(root, &page);
        ASSERT_FALSE(IndexIOError()) << IndexLastError();
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        Collect(c.firstChild, out, depth + 1);
        for (const IndexKeyRecord& e : c.entries) {
            out->push_back(e);
            Collect(e.child, out, depth + 1);
        }
        ReleaseIndexPage(&page);
    }

    // Every page number of the tree.
    static void Pages(int32_t root, std::vector<int32_t>* out, int32_t depth = 0) {
        if (root == kNoIndexPage || depth > 40) return;
        out->push_back(root);
        Handle page = 0;
        LoadIndexPage(root, &page);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        ReleaseIndexPage(&page);
        Pages(c.firstChild, out, depth + 1);
        for (const IndexKeyRecord& e : c.entries) Pages(e.child, out, depth + 1);
    }

private:
    AddressTableWorld fWorld;
    int16_t fIndex = 0;
};

inline IndexKeyRecord LongKey(int64_t value) {
    IndexKeyRecord k;
    k.type = 9;
    k.integer = value;
    return k;
}

inline IndexKeyRecord TypedKey(uint8_t type, int64_t value) {
    IndexKeyRecord k;
    k.type = type;
    k.integer = value;
    return k;
}

inline IndexKeyRecord AlphaKey(const std::string& text) {
    IndexKeyRecord k;
    k.type = 0;
    k.alpha[0] = uint8_t(text.size());
    for (size_t i = 0; i < text.size() && i < 80; ++i) k.alpha[i + 1] = uint8_t(text[i]);
    return k;
}
