// Pending index changes and index deletion: one pending build a path, a
// deletion that replaces the build, and a deleted index whose pages all go
// back and whose entry is reused.
#include "engine/index/IndexChanges.h"

#include <gtest/gtest.h>

#include "tests/engine/index/IndexTestWorld.h"

namespace {

IndexFieldPath PathOf(int16_t table, int16_t field) {
    IndexFieldPath p;
    p.words[0] = field;
    p.words[1] = table;
    return p;
}

TEST(IndexChanges, ABuildIsPendingOnceAndADeletionReplacesIt) {
    IndexTestWorld world(9);
    world.Entry().path = PathOf(1, 1);
    QueueIndexBuild(PathOf(1, 1), 0, 50, 1);
    QueueIndexBuild(PathOf(1, 1), 0, 50, 1);
    QueueIndexBuild(PathOf(1, 2), 0, 50, 1);
    ASSERT_EQ(PendingIndexChanges().size(), 2u);
    QueueIndexDeletion(world.Index());
    ASSERT_EQ(PendingIndexChanges().size(), 2u);
    EXPECT_EQ(PendingIndexChanges()[0].path.Field(), 2);
    EXPECT_EQ(PendingIndexChanges()[1].state, kIndexDeleted);
    EXPECT_EQ(PendingIndexChanges()[1].index, world.Index());
    QueueIndexDeletion(world.Index());
    EXPECT_EQ(PendingIndexChanges().size(), 2u);
    // After the deletion a build may be asked for again.
    QueueIndexBuild(PathOf(1, 1), 0, 50, 1);
    EXPECT_EQ(PendingIndexChanges().size(), 3u);
    // A path on a sub-table compares its further steps.
    IndexFieldPath a = PathOf(1, 3), b = PathOf(1, 3);
    a.words[2] = b.words[2] = 1;
    a.words[3] = 1;
    b.words[3] = 2;
    EXPECT_FALSE(SameFieldPath(a, b));
    EXPECT_TRUE(SameFieldPath(PathOf(1, 3), b));
}

TEST(IndexChanges, ResolvingABuildStopsItAndDropsItsRequests) {
    IndexTestWorld world(9);
    QueueIndexBuild(PathOf(1, 1), 0, 50, 1);
    ResolveIndexBuild(PathOf(1, 1));
    EXPECT_EQ(PendingIndexChanges().size(), 1u);  // no build running: nothing
    CurrentIndexWork().kind = kFieldPathKind;
    CurrentIndexWork().path = PathOf(1, 1);
    ResolveIndexBuild(PathOf(1, 1));
    EXPECT_TRUE(PendingIndexChanges().empty());
    EXPECT_TRUE(CurrentIndexWork().subjectChanged);
}

TEST(IndexChanges, ADeletedIndexGivesEveryPageBackAndItsEntryIsReused) {
    IndexTestWorld world(9);
    world.Access([&] {
        for (int32_t r = 0; r < 3000; ++r) AddIndexKey(LongKey(r * 7 % 1000), r);
    });
    const int32_t pages = world.Entry().address.pageCount;
    ASSERT_GT(pages, 10);
    IndexTestWorld::TheLog().freed.clear();
    QueueIndexDeletion(world.Index());
    DeleteQueuedIndexes();
    EXPECT_TRUE(PendingIndexChanges().empty());
    // Every page, and the root block that listed their blocks.
    EXPECT_EQ(int32_t(IndexTestWorld::TheLog().freed.size()), pages + 1);
    EXPECT_EQ(world.Entry().keyType, kDeletedIndexType);
    EXPECT_FALSE(BeginTableIndexAccess(world.Index()));
    EXPECT_EQ(AddIndexEntry(8, 0, PathOf(1, 2)), world.Index());
    EXPECT_EQ(world.Entry().keyType, 8);
}

}  // namespace
