// The sim region: which entities a rectangle gathers, in which order, up to the
// cap, and what happens when the arena has no room for it.
#include "sim_fixture.h"
#include <math.h>
#include <vector>

static std::vector<u32> GatheredIndices(const SimRegion *Region)
{
    return std::vector<u32>(Region->EntityIndices, Region->EntityIndices + Region->EntityCount);
}

TEST(BeginSim, InclusiveBoundsAndNaNOutside)
{
    SimWorld World;
    const V2 Min = {-20, -8};
    const V2 Max = {20, 8};
    struct Case
    {
        V2 P;
        bool Inside;
    } Cases[] = {
        {{20, 8}, true},                       // the max corner
        {{-20, -8}, true},                     // the min corner
        {{20, 0}, true},                       // on the right edge
        {{nextafterf(20, 30), 0}, false},      // just past it
        {{0, nextafterf(-8, -9)}, false},      // just below the bottom edge
        {{NAN, 0}, false},
        {{0, NAN}, false},
        {{INFINITY, 0}, false},
        {{3, -2}, true},
    };
    std::vector<u32> Expected;
    for (const Case &C : Cases)
    {
        u32 Index = AddEntity(World.State, EntityType_Enemy);
        World[Index]->P = C.P;
        if (C.Inside)
        {
            Expected.push_back(Index);
        }
    }

    SimRegion *Region = BeginSim(BeginTemporaryMemory(&World.Arena), 0, World.State, Min, Max);
    ASSERT_NE(Region, nullptr);
    EXPECT_EQ(Region->MaxEntityCount, 256u);
    EXPECT_EQ(GatheredIndices(Region), Expected);
    for (u32 K = 0; K < Region->EntityCount; ++K)
    {
        EXPECT_EQ(Region->Entities[K], World[Region->EntityIndices[K]]) << "entry " << K;
    }
}

TEST(BeginSim, EmptyTableGivesAnEmptyRegion)
{
    SimWorld World; // only the null entity, which sits at (0, 0) inside the rectangle
    // Leave garbage where the region goes, to see the pointer array cleared.
    memset(World.ArenaMemory, 0xAB, 4096);
    SimRegion *Region = World.Gather();
    ASSERT_NE(Region, nullptr);
    EXPECT_EQ(Region->EntityCount, 0u);
    EXPECT_EQ(Region->MaxEntityCount, 256u);
    for (u32 K = 0; K < MaxSimRegionEntityCount; ++K)
    {
        ASSERT_EQ(Region->Entities[K], nullptr) << K;
    }
}

TEST(BeginSim, CapsAtTheFirst256InTableOrderAndListsRemovedEntities)
{
    SimWorld World;
    for (u32 N = 0; N < 300; ++N)
    {
        ASSERT_NE(AddEnemy(World.State, V2{(f32)(N % 30), (f32)(N / 30)}, V2{0.2f, 0.2f}), 0u);
    }
    RemoveEntity(World.State, 7);

    SimRegion *Region = World.Gather();
    ASSERT_NE(Region, nullptr);
    ASSERT_EQ(Region->EntityCount, 256u);
    for (u32 K = 0; K < 256; ++K)
    {
        ASSERT_EQ(Region->EntityIndices[K], K + 1) << "the lowest indices, in order";
        ASSERT_EQ(Region->Entities[K], World[K + 1]);
    }
    EXPECT_TRUE(Region->Entities[6]->Removed) << "a removed entity inside is still listed";
}

TEST(BeginSim, AnArenaWithoutRoomGivesNoRegionAndTakesNothing)
{
    const u64 RegionBytes = ((sizeof(SimRegion) + 7) & ~7ull) + MaxSimRegionEntityCount * sizeof(Entity *);
    for (u64 Size : {(u64)0, (u64)sizeof(SimRegion) - 1, RegionBytes - 1})
    {
        SimWorld World(Size);
        AddEnemy(World.State, V2{0, 0}, V2{1, 1});
        EXPECT_EQ(World.Gather(), nullptr) << Size;
        EXPECT_EQ(World.Arena.Used, 0u) << Size;
        EXPECT_EQ(World.Log.Count("arena is full"), 1u) << Size;
    }
    SimWorld Exact(RegionBytes);
    AddEnemy(Exact.State, V2{0, 0}, V2{1, 1});
    SimRegion *Region = Exact.Gather();
    ASSERT_NE(Region, nullptr) << "exactly the region's size is enough";
    EXPECT_EQ(Region->EntityCount, 1u);
}
