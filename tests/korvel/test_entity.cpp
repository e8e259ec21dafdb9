// The entity table, the collision-volume pool and the chunk storage.
#include "korvel_fixture.h"
#include <gtest/gtest.h>

// A table with Count slots in use: the null entity, then enemies.
static void FillTable(GameState *State, u32 Count)
{
    // The null entity must come first to take slot 0. The creators return 0 when they refuse, so
    // no real entity may have that index.
    AddEntity(State, EntityType_Null);
    // The loop ends only if AddEnemy raises the count. A Count above MaxEntityCount would
    // therefore never be reached, since a refused enemy leaves EntityCount as it is.
    while (State->EntityCount < Count)
    {
        AddEnemy(State, V2{1, 2}, V2{0.2f, 0.2f});
    }
}

TEST(EntityTable, RemovedSlotsAreReusedLowestFirst)
{
    GameStateBox State;
    FillTable(State.State, 12);

    // After this the first free index is 9, and removing 5 has to bring it down to 5.
    RemoveEntity(State.State, 9);
    RemoveEntity(State.State, 5);
    EXPECT_EQ(State->FreeEntityCount, 2u);
    EXPECT_EQ(State->FirstFreeEntityIndex, 5u);

    EXPECT_EQ(AddEntity(State.State, EntityType_Enemy), 5u);
    EXPECT_EQ(State->FirstFreeEntityIndex, 9u) << "the scan finds the next removed slot";
    EXPECT_EQ(AddEntity(State.State, EntityType_Enemy), 9u);
    // EntityCount is the end of the used range, not the number of live entities. Removing two and
    // refilling two leaves it at 12, and only the next entity, with no removed slot left, goes to
    // index 12 and raises it.
    EXPECT_EQ(State->EntityCount, 12u);
    EXPECT_EQ(AddEntity(State.State, EntityType_Enemy), 12u);
    EXPECT_EQ(State->EntityCount, 13u);
}

TEST(EntityTable, RemovingTwiceCountsOnce)
{
    GameStateBox State;
    FillTable(State.State, 4);
    RemoveEntity(State.State, 2);
    // If the second removal counted, FreeEntityCount would be 2 with a single free slot, and a
    // later AddEntity would look for a slot that does not exist.
    RemoveEntity(State.State, 2);
    EXPECT_EQ(State->FreeEntityCount, 1u);
    EXPECT_TRUE(State->Entities[2].Removed);
}

TEST(EntityTable, ReusedSlotStartsClean)
{
    GameStateBox State;
    FillTable(State.State, 3);
    Entity *Old = State->Entities + 2;
    // These values are left behind on purpose. A slot reused without clearing would give the new
    // bullet the old enemy's motion.
    Old->dP = V2{3, 4};
    Old->Force = V2{5, 6};
    Old->AngularVelocity = 2;
    RemoveEntity(State.State, 2);

    u32 Index = AddEntity(State.State, EntityType_Bullet);
    ASSERT_EQ(Index, 2u);
    Entity *E = State->Entities + Index;
    EXPECT_EQ(E->Type, (u32)EntityType_Bullet);
    EXPECT_EQ(E->Removed, 0);
    EXPECT_EQ(E->Static, 0);
    EXPECT_EQ(E->Collides, 0);
    // AddEntity alone gives no shape. The enemy's volume went back to the pool with the removal,
    // so a pointer kept here would let two owners share one volume.
    EXPECT_EQ(E->Volumes, nullptr);
    EXPECT_EQ(E->dP.x, 0.0f);
    EXPECT_EQ(E->Force.y, 0.0f);
    EXPECT_EQ(E->AngularVelocity, 0.0f);
}

TEST(EntityTable, FindFirstSkipsRemoved)
{
    GameStateBox State;
    AddEntity(State.State, EntityType_Null);
    // The blocks put the two enemies at known, separate slots: null at 0, blocks at 1 to 9, the
    // first enemy at 10, blocks at 11 to 13 and the second enemy at 14.
    while (State->EntityCount < 10)
    {
        AddBlock(State.State, V2{0, 0}, V2{1, 1}, CollisionGroup_None);
    }
    u32 Removed = AddEnemy(State.State, V2{0, 0}, V2{1, 1});
    while (State->EntityCount < 14)
    {
        AddBlock(State.State, V2{0, 0}, V2{1, 1}, CollisionGroup_None);
    }
    u32 Live = AddEnemy(State.State, V2{0, 0}, V2{1, 1});
    ASSERT_EQ(Removed, 10u);
    ASSERT_EQ(Live, 14u);
    RemoveEntity(State.State, Removed);

    // A removed entity still lies below EntityCount, so the search has to test the Removed mark as
    // well as the type, or it would return slot 10.
    EXPECT_EQ(FindFirstEntityOfType(State.State, EntityType_Enemy), State->Entities + 14);
    EXPECT_EQ(FindFirstEntityOfType(State.State, EntityType_Drone), nullptr);
}

TEST(CollisionVolumes, ReturnedVolumesAreHandedOutAgainFirst)
{
    GameStateBox State;
    AddEntity(State.State, EntityType_Null);
    u32 A = AddEnemy(State.State, V2{0, 0}, V2{1, 1});
    CollisionVolume *Volume = State->Entities[A].Volumes;
    // Give the entity a second box so the free list's order shows.
    CollisionVolume *Second = AllocateCollisionVolume(State.State);
    // The entity's list is now Volume, then Second, and removing the entity has to return both.
    Volume->Next = Second;
    ASSERT_EQ(State->CollisionVolumeCount, 2u);

    RemoveEntity(State.State, A);
    // Pushed from the head one after the other: the list ends up reversed.
    EXPECT_EQ(State->FirstFreeCollisionVolume, Second);

    // The volume is dirtied while it lies on the free list, so the zeros below show that
    // allocation clears it.
    Second->Offset = V2{7, 7};
    Second->Rotation = 3;
    CollisionVolume *Again = AllocateCollisionVolume(State.State);
    EXPECT_EQ(Again, Second);
    // On the free list Second pointed to Volume. If that link survived, the new owner would take
    // Volume along although it is still free.
    EXPECT_EQ(Again->Next, nullptr);
    EXPECT_EQ(Again->Offset.x, 0.0f);
    EXPECT_EQ(Again->Rotation, 0.0f);
    EXPECT_EQ(AllocateCollisionVolume(State.State), Volume);
    EXPECT_EQ(State->CollisionVolumeCount, 2u) << "reuse does not grow the pool's count";
}

TEST(Creators, BulletCarriesItsOrientationOnEntityAndVolume)
{
    GameStateBox State;
    AddEntity(State.State, EntityType_Null);
    u32 Index = AddBullet(State.State, V2{1, 2}, V2{0.05f, 0.1f}, 1.0f, CollisionGroup_EnemyShot);
    Entity *E = State->Entities + Index;
    EXPECT_EQ(E->Orientation, 1.0f);
    // The angle is held twice, on the entity and on its collision box. A bullet with only one of
    // them set would be drawn at one angle and collide at another.
    EXPECT_EQ(E->Volumes->Rotation, 1.0f);
    EXPECT_EQ(E->CollisionGroup, (u32)CollisionGroup_EnemyShot);
    EXPECT_EQ(E->dP.x, 0.0f);
    EXPECT_EQ(E->Mass, 0.8f);
    // This is the inertia of a solid box, mass times (width squared plus height squared) over 12:
    // 0.8 * 0.0125 / 12, about 0.00083. The comparison allows a few units in the last place, since
    // the order of the operations may differ.
    EXPECT_FLOAT_EQ(E->Inertia, 0.8f * (0.05f * 0.05f + 0.1f * 0.1f) / 12.0f);
}

TEST(Creators, GroundTakesItsListOrOneUnitBox)
{
    GameStateBox State;
    AddEntity(State.State, EntityType_Null);
    u32 Plain = AddGround(State.State, V2{8, 8}, nullptr);
    Entity *E = State->Entities + Plain;
    ASSERT_NE(E->Volumes, nullptr);
    EXPECT_EQ(E->Volumes->Dim.x, 1.0f);
    EXPECT_EQ(E->Volumes->Dim.y, 1.0f);
    // The ground's extent lies in its volumes alone. Size stays zero even with the default box of
    // one unit.
    EXPECT_EQ(E->Size.x, 0.0f);
    EXPECT_EQ(E->Inertia, 0.0f);
    EXPECT_TRUE(E->Static);
    EXPECT_EQ(E->DynamicFriction, 0.5f);

    CollisionVolume *Given = AllocateCollisionVolume(State.State);
    u32 WithList = AddGround(State.State, V2{24, 8}, Given);
    // A list that is given is taken over as it is, not copied, so it must not be handed to a
    // second entity.
    EXPECT_EQ(State->Entities[WithList].Volumes, Given);
}

// The rows of ChunkIndexForX are in test_chunk.cpp; here its property over a sweep
// of x: every x lies within the 16 units of its chunk (its edges included), and
// the index never falls as x grows, nor skips a chunk.
TEST(Chunks, EveryXLiesInTheSixteenUnitsOfItsChunkAndNoChunkIsSkipped)
{
    i32 Previous = ChunkIndexForX(-64.0f);
    // Steps of 1/64 are exact in binary, so the sweep lands precisely on every chunk edge from -64
    // to 64.
    for (int Step = -64 * 64; Step <= 64 * 64; ++Step)
    {
        f32 X = (f32)Step / 64.0f;
        i32 Index = ChunkIndexForX(X);
        // Both bounds admit equality, so an x of 16 may belong to chunk 0 or to chunk 1. The test
        // leaves that choice open.
        EXPECT_LE((f32)Index * ChunkWidth, X) << "x = " << X << " lies left of chunk " << Index;
        EXPECT_GE((f32)(Index + 1) * ChunkWidth, X) << "x = " << X << " lies right of chunk " << Index;
        EXPECT_TRUE(Index == Previous || Index == Previous + 1) << "x = " << X << ": chunk " << Previous << " then "
                                                                << Index;
        Previous = Index;
    }
}

TEST(Chunks, FindReturnsTheFirstMatch)
{
    // The zeroed block is a valid empty chunk list, with ChunkCount at 0.
    TransientState *Transient = (TransientState *)calloc(1, sizeof(TransientState));
    WorldChunk *A = AddChunk(Transient, -1);
    WorldChunk *B = AddChunk(Transient, 0);
    // A second chunk with index -1 is accepted, as AddChunk does not look for duplicates.
    // FindChunk must then return the earlier one.
    AddChunk(Transient, -1);
    EXPECT_EQ(FindChunk(Transient, -1), A);
    EXPECT_EQ(FindChunk(Transient, 0), B);
    EXPECT_EQ(FindChunk(Transient, 5), nullptr);
    EXPECT_EQ(B->ChunkPos.x, 0.0f);
    EXPECT_EQ(A->ChunkPos.x, -16.0f);
    free(Transient);
}

//
// The fixed limits: a refusal that keeps the game running, logged once.
//

TEST(EntityLimits, FullTableRefusesEveryCreator)
{
    CapturedLog Log;
    GameStateBox State;
    FillTable(State.State, MaxEntityCount);
    ASSERT_EQ(State->EntityCount, 512u);
    // A creator that ignored the refusal would write its fields through the returned index 0, into
    // the null entity. This copy is compared with slot 0 afterwards.
    Entity Before = State->Entities[0];
    u32 VolumesBefore = State->CollisionVolumeCount;

    EXPECT_EQ(AddEntity(State.State, EntityType_Enemy), 0u);
    EXPECT_EQ(AddEnemy(State.State, V2{1, 1}, V2{1, 1}), 0u);
    EXPECT_EQ(AddBullet(State.State, V2{1, 1}, V2{1, 1}, 0, CollisionGroup_PlayerShot), 0u);
    EXPECT_EQ(AddBlock(State.State, V2{1, 1}, V2{1, 1}, CollisionGroup_None), 0u);
    EXPECT_EQ(AddGround(State.State, V2{1, 1}, nullptr), 0u);
    // The index is kept because a refused AddPlayer could otherwise store the 0 it got, and the
    // input would then steer the null entity.
    u32 Controlled = State->ControlledEntityIndex;
    AddPlayer(State.State, V2{1, 1}, V2{1, 1});
    EXPECT_EQ(State->ControlledEntityIndex, Controlled) << "a refused player is not controlled";

    EXPECT_EQ(State->EntityCount, 512u);
    EXPECT_EQ(State->CollisionVolumeCount, VolumesBefore) << "no volume taken for a refused entity";
    EXPECT_EQ(memcmp(&Before, State->Entities, sizeof(Entity)), 0) << "the null entity is untouched";
    // Six creators were refused above, and the log still holds a single line.
    EXPECT_EQ(Log.Count("entity table is full"), 1u);

    // A removal makes room again.
    RemoveEntity(State.State, 100);
    EXPECT_EQ(AddEnemy(State.State, V2{1, 1}, V2{1, 1}), 100u);
}

TEST(EntityLimits, EmptyVolumePoolRefusesRatherThanMakingAShapelessEntity)
{
    CapturedLog Log;
    GameStateBox State;
    AddEntity(State.State, EntityType_Null);
    while (State->CollisionVolumeCount < MaxCollisionVolumeCount)
    {
        // The assertion also ends the loop: a null result leaves the count unchanged, and the loop
        // would run forever.
        ASSERT_NE(AllocateCollisionVolume(State.State), nullptr);
    }
    u32 Count = State->EntityCount;
    EXPECT_EQ(AllocateCollisionVolume(State.State), nullptr);
    EXPECT_EQ(AddEnemy(State.State, V2{1, 1}, V2{1, 1}), 0u);
    EXPECT_EQ(AddGround(State.State, V2{1, 1}, nullptr), 0u);
    // The table has plenty of room here, so the refusal comes from the volumes alone. The
    // unchanged count shows that no half-made entity stays behind.
    EXPECT_EQ(State->EntityCount, Count);
    EXPECT_EQ(Log.Count("collision-volume pool is empty"), 1u);
}

TEST(ChunkLimits, SixtyFifthChunkAndSeventeenthEntityAreRefused)
{
    CapturedLog Log;
    TransientState *Transient = (TransientState *)calloc(1, sizeof(TransientState));
    for (i32 Index = 0; Index < MaxChunkCount; ++Index)
    {
        ASSERT_NE(AddChunk(Transient, Index), nullptr);
    }
    EXPECT_EQ(AddChunk(Transient, 64), nullptr);
    EXPECT_EQ(Transient->ChunkCount, 64u);
    EXPECT_EQ(Log.Count("64 world chunks"), 1u);

    WorldChunk *Chunk = Transient->Chunks + 63;
    // One entity more than a chunk holds, so that the seventeenth has an address of its own.
    Entity Entities[17] = {};
    for (u32 Index = 0; Index < MaxChunkEntityCount; ++Index)
    {
        ASSERT_TRUE(AddChunkEntity(Chunk, Entities + Index));
    }
    EXPECT_FALSE(AddChunkEntity(Chunk, Entities + 16));
    EXPECT_EQ(Chunk->EntityCount, 16u);
    // The last place still holds the sixteenth entity, so the refused one did not overwrite it.
    EXPECT_EQ(Chunk->Entities[15], Entities + 15);
    EXPECT_EQ(Log.Count("already holds 16 entities"), 1u);
    free(Transient);
}
