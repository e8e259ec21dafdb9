// The game's first frames on zero-filled storage: both set-ups, the entities they
// create, the shot sounds, and the frame's timed block.
#include "korvel_fixture.h"
#include "wav_builder.h"
#include <gtest/gtest.h>
#include <math.h>

// Checks what the game holds after its set-up and first frames, reached either by calling
// InitializeGameState directly or by running whole frames through GameFrameFixture. Both routes
// pass their state to ExpectFirstEntities, which compares it with one table of entities. The sound
// cases must fill FakeFiles before the first frame, since that frame loads the sounds; an index
// into SoundPaths is also the index of the sound in the transient state. The timed-block tests
// read a packed counter that keeps hits in the upper 32 bits and cycles in the lower 32.
static const char *const SoundPaths[5] = {
    "sound/shoot01.wav", "sound/shoot02.wav", "sound/shoot03.wav", "sound/shoot04.wav", "sound/shoot05.wav",
};

// Entities 0 to 6 as the set-up creates them. MovedBy allows for the simulation
// step of the frame having moved the player and the drone already.
static void ExpectFirstEntities(GameState *State, f32 MovedBy)
{
    // A row's position is the entity index, so a change in creation order shifts the rows and the
    // index checks at the end of this function.
    struct Expected
    {
        EntityType Type;
        V2 P;
        V2 Size;
        f32 Mass;
        u8 Static;
        u8 Collides;
        u32 Group;
        // False for the null entity and the camera, which must then have zero inertia and no
        // volume list, although the camera has a mass and a size.
        bool HasVolume;
    } Table[] = {
        {EntityType_Null, {0, 0}, {0, 0}, 0.0f, 0, 0, CollisionGroup_None, false},
        {EntityType_Camera, {0, 9}, {1, 1}, 1.0f, 0, 0, CollisionGroup_None, false},
        {EntityType_Player, {0, 6}, {0.3f, 0.2f}, 0.5f, 0, 1, CollisionGroup_None, true},
        {EntityType_Drone, {-0.5f, 8}, {0.2f, 0.2f}, 0.3f, 0, 1, CollisionGroup_None, true},
        {EntityType_Block, {-2.1f, 6.3f}, {0.13f, 0.6f}, 1.0f, 1, 1, CollisionGroup_None, true},
        {EntityType_Block, {2.1f, 6.3f}, {0.13f, 0.6f}, 1.0f, 1, 1, CollisionGroup_None, true},
        {EntityType_Block, {0, 6}, {1.3f, 4}, 1.0f, 1, 1, CollisionGroup_Pillar, true},
    };
    // Stops before the table walk reads entities that were never created. A failed ASSERT returns
    // from this helper only; the calling test carries on.
    ASSERT_GE(State->EntityCount, 7u);
    for (u32 Index = 0; Index < 7; ++Index)
    {
        const Expected &X = Table[Index];
        Entity *E = State->Entities + Index;
        EXPECT_EQ(E->Type, (u32)X.Type) << Index;
        // With a tolerance of 0, EXPECT_NEAR demands the exact position, so the camera and blocks
        // may not move even when a frame has run.
        f32 Tolerance = (X.Type == EntityType_Player || X.Type == EntityType_Drone) ? MovedBy : 0.0f;
        EXPECT_NEAR(E->P.x, X.P.x, Tolerance) << Index;
        EXPECT_NEAR(E->P.y, X.P.y, Tolerance) << Index;
        EXPECT_EQ(E->Size.x, X.Size.x) << Index;
        EXPECT_EQ(E->Size.y, X.Size.y) << Index;
        EXPECT_EQ(E->Mass, X.Mass) << Index;
        EXPECT_EQ(E->Static, X.Static) << Index;
        EXPECT_EQ(E->Collides, X.Collides) << Index;
        EXPECT_EQ(E->CollisionGroup, X.Group) << Index;
        EXPECT_EQ(E->Removed, 0) << Index;
        // Inertia of a solid rectangle, m(w² + h²)/12: for the player 0.5 * (0.09 + 0.04) / 12,
        // about 0.0054. The comparison is exact, so regrouping this expression could change the
        // rounding and fail the test.
        f32 Inertia = X.HasVolume ? X.Mass * (X.Size.x * X.Size.x + X.Size.y * X.Size.y) / 12.0f : 0.0f;
        EXPECT_EQ(E->Inertia, Inertia) << Index;
        if (X.HasVolume)
        {
            // Must be an ASSERT, because the lines below dereference the pointer.
            ASSERT_NE(E->Volumes, nullptr) << Index;
            EXPECT_EQ(E->Volumes->Next, nullptr) << "exactly one volume, entity " << Index;
            EXPECT_EQ(E->Volumes->Dim.x, X.Size.x) << Index;
            EXPECT_EQ(E->Volumes->Dim.y, X.Size.y) << Index;
            EXPECT_EQ(E->Volumes->Offset.x, 0.0f) << Index;
            EXPECT_EQ(E->Volumes->Rotation, 0.0f) << Index;
        }
        else
        {
            EXPECT_EQ(E->Volumes, nullptr) << Index;
        }
    }
    EXPECT_EQ(State->Entities[2].StaticFriction, 0.05f);
    EXPECT_EQ(State->Entities[2].DynamicFriction, 0.1f);

    EXPECT_EQ(State->CameraEntityIndex, 1u);
    EXPECT_EQ(State->PlayerEntityIndex, 2u);
    EXPECT_EQ(State->ControlledEntityIndex, 2u);
    EXPECT_EQ(State->PillarEntityIndex, 6u);
    EXPECT_EQ(State->Energy, 100.0f);
    EXPECT_EQ(State->EnergyRecharge, 0.2f);
    EXPECT_EQ(State->PillarHitDamage, 0.8f);
    EXPECT_EQ(State->Audio.MasterVolume, 0.8f);
    EXPECT_EQ(State->IsInitialized, 1u);
}

TEST(FirstFrame, SetUpCreatesTheSevenFirstEntities)
{
    GameStateBox State;
    // Runs the set-up alone, with no simulation step, so the positions can be checked with no
    // allowance. The count of exactly 7 also shows that it creates no ground or enemies.
    InitializeGameState(State.State, sizeof(GameState), 1234);
    ExpectFirstEntities(State.State, 0.0f);
    EXPECT_EQ(State->EntityCount, 7u);
}

TEST(FirstFrame, FirstCallOnZeroStorageRunsBothSetUps)
{
    GameFrameFixture Game;
    Game.Frame();
    GameState *State = Game.State();
    // The player starts inside the ground's box (top at 5.99), which lifts it a little.
    ExpectFirstEntities(State, 0.1f);

    // The arenas take the rest of each block.
    EXPECT_EQ(State->Arena.Base, (u8 *)(State + 1));
    // The arena ends short of the block by the space kept for the layout note, so pushes to it
    // cannot overwrite the note.
    EXPECT_EQ(State->Arena.Size, GamePermanentStorageSize - sizeof(GameState) - GameStateLayoutNoteSpace);
    EXPECT_EQ(State->Arena.Used, 0u) << "nothing is pushed to the permanent arena";
    EXPECT_EQ(ReadGameStateLayout(&Game.Memory), GameStateLayout) << "the note past the arena";
    TransientState *Transient = Game.Transient();
    EXPECT_EQ(Transient->IsInitialized, 1);
    EXPECT_EQ(Transient->Arena.Base, (u8 *)(Transient + 1));
    EXPECT_EQ(Transient->Arena.Size, GameTransientStorageSize - sizeof(TransientState));

    // The offsets were filled: all zero would be a series never seeded.
    int NonZero = 0;
    for (f32 Offset : RandomOffsets)
    {
        // Adds 1 for each nonzero offset. The limit below leaves room for a few draws that happen
        // to be zero.
        NonZero += Offset != 0.0f;
    }
    EXPECT_GT(NonZero, 1900);
}

TEST(FirstFrame, LaterFramesRunNeitherSetUp)
{
    GameFrameFixture Game;
    Game.Frame();
    GameState *State = Game.State();
    u32 EntityCount = State->EntityCount;
    u64 TransientUsed = Game.Transient()->Arena.Used;
    // Copies taken by value, since the globals themselves are compared again after the later
    // frames.
    std::vector<f32> Offsets(RandomOffsets, RandomOffsets + RandomOffsetCount);
    RandomSeries Series = GameRandom;
    // A set-up would put the player back at (0, 6); at x = 1 no new chunk is needed.
    State->Entities[2].P = V2{1, 7};

    Game.Frame();
    Game.Frame();
    EXPECT_EQ(FakeFiles::Reads(), 5) << "the sounds are read once";
    // Holds only if the first frame left no live enemy in the table, as the live count is added
    // whole to the earlier entity count.
    EXPECT_EQ(State->EntityCount, EntityCount + State->LiveEnemyCount) << "only the first wave was added";
    EXPECT_NEAR(State->Entities[2].P.x, 1.0f, 0.01f);
    EXPECT_EQ(Game.Transient()->Arena.Used, TransientUsed);
    EXPECT_EQ(std::vector<f32>(RandomOffsets, RandomOffsets + RandomOffsetCount), Offsets);
    // Only the increment is compared, so random draws made by the later frames do not matter here.
    EXPECT_EQ(GameRandom.Increment, Series.Increment);
}

TEST(FirstFrame, LoadsTheFiveShotSoundsAndReleasesTheFiles)
{
    struct Case
    {
        const char *Name;
        // -1 matches no index from 0 to 4, which turns the field off for that case.
        int Missing;    // index of a missing file, or -1
        int Corrupt;    // index of a file the loader rejects, or -1
        bool AllMissing;
    } Cases[] = {
        {"all present", -1, -1, false},
        {"one missing", 2, -1, false},
        {"one rejected", -1, 4, false},
        {"all missing", -1, -1, true},
    };
    for (const Case &C : Cases)
    {
        // A new fixture for each case: the expected 5 reads and the exact log lines below hold
        // only if the counts start over.
        GameFrameFixture Game;
        for (int Index = 0; Index < 5 && !C.AllMissing; ++Index)
        {
            if (Index == C.Missing)
            {
                // Leaves the path out of the fake files, so the game's read of it fails.
                continue;
            }
            // The rate and first sample carry the index, so a sound stored in the wrong slot is
            // caught: sound 3 has rate 8003 and first sample 3 / 32767. Three 16-bit mono samples
            // make the 3 frames expected below.
            std::string File = WavBuilder().Format(1, 1, 8000 + Index, 16).Data(Bytes16({Index, 1, 2})).File();
            if (Index == C.Corrupt)
            {
                // Eight bits per sample, which the loader is expected to turn down for its format.
                File = WavBuilder().Format(1, 1, 8000, 8).Data("abc").File();
            }
            FakeFiles::Files()[SoundPaths[Index]] = File;
        }
        Game.Frame();
        TransientState *Transient = Game.Transient();
        // The count stays 5 even when files fail, so the sounds after a failed one keep their
        // indexes.
        EXPECT_EQ(Transient->SoundCount, 5) << C.Name;
        ASSERT_NE(Transient->Sounds, nullptr) << C.Name;
        EXPECT_EQ(FakeFiles::Reads(), 5) << C.Name;
        EXPECT_EQ(FakeFiles::Outstanding(), 0) << C.Name << ": every read file is released";
        // A rejected file is named with why; a missing one the host has named already.
        std::vector<std::string> Expected;
        if (C.Corrupt >= 0)
        {
            Expected = {SoundPaths[C.Corrupt], WavRejectionLines[WavRejection_NoAcceptedFormat]};
        }
        // Compares the whole log, so the cases without a rejected file must log nothing at all.
        EXPECT_EQ(CapturedLog::Lines(), Expected) << C.Name;
        for (int Index = 0; Index < 5; ++Index)
        {
            LoadedSound *Sound = Transient->Sounds + Index;
            bool Loaded = !C.AllMissing && Index != C.Missing && Index != C.Corrupt;
            if (Loaded)
            {
                EXPECT_EQ(Sound->SampleRate, 8000u + Index) << C.Name << " sound " << Index;
                EXPECT_EQ(Sound->FrameCount, 3u) << C.Name << " sound " << Index;
                ASSERT_NE(Sound->Samples, nullptr);
                EXPECT_EQ(Sound->Samples[0], (f32)Index / 32767.0f);
                // The samples live in the transient arena.
                EXPECT_GE((u8 *)Sound->Samples, Transient->Arena.Base);
                // Bounded by Used, not by Size, so the samples must lie in memory the arena has
                // already handed out.
                EXPECT_LT((u8 *)Sound->Samples, Transient->Arena.Base + Transient->Arena.Used);
            }
            else
            {
                LoadedSound Empty = {};
                EXPECT_EQ(memcmp(Sound, &Empty, sizeof(Empty)), 0) << C.Name << " sound " << Index;
            }
        }
    }
}

TEST(FirstFrame, StorageTooSmallForTheStateIsRefused)
{
    GameFrameFixture Game;
    // One byte short of the smallest size that holds the state. Only the stated size changes; the
    // block stays as allocated, so the state can still be read below.
    Game.Memory.PermanentStorageSize = sizeof(GameState) - 1;
    Game.Frame();
    // The second frame shows that the refusal is logged once, not once per frame.
    Game.Frame();
    EXPECT_EQ(Game.State()->IsInitialized, 0u);
    // The refusal comes before the transient set-up too, so no sound file is read.
    EXPECT_EQ(Game.Transient()->IsInitialized, 0);
    EXPECT_EQ(FakeFiles::Reads(), 0);
    EXPECT_EQ(Game.Log.Count("too small"), 1u);
}

TEST(TimedBlocks, FrameBlockCountsEveryCall)
{
    GameFrameFixture Game;
    DebugRecord *Frame = DebugRecords + DebugBlock_GameUpdateAndRender;
    // The table is global and other tests run frames as well, so only the difference from this
    // starting count means anything.
    u64 HitsBefore = Frame->HitsAndCycles >> 32;
    for (int Call = 0; Call < 5; ++Call)
    {
        Game.Frame();
    }
    EXPECT_EQ((Frame->HitsAndCycles >> 32) - HitsBefore, 5u);
    EXPECT_STREQ(Frame->FunctionName, "GameUpdateAndRender");
    EXPECT_STREQ(Frame->FileName, "korvel");
    EXPECT_EQ(Frame->LineNumber, 55u);
    EXPECT_GT(Frame->HitsAndCycles & 0xFFFFFFFFull, 0u) << "cycles were summed into the low half";

    // The host's blocks never count in korvel's table.
    for (u32 Id = DebugBlock_CheckForReload; Id <= DebugBlock_OpenGLRenderScene; ++Id)
    {
        // A block that never ran leaves its whole record zero, names included, not just its
        // counter.
        DebugRecord Zero = {};
        EXPECT_EQ(memcmp(DebugRecords + Id, &Zero, sizeof(Zero)), 0) << Id;
    }
}

TEST(TimedBlocks, ScopeRecordsItsIdentityAndOneHitPerRun)
{
    // A local table starts at zero, so the hits can be compared exactly without a starting count.
    DebugRecord Table[DebugBlockCount] = {};
    for (int Run = 0; Run < 3; ++Run)
    {
        // The loop body is the timed scope, and it ends on each pass, giving one hit per run.
        TIMED_BLOCK(Table, DebugBlock_SetPolygon);
    }
    EXPECT_EQ(Table[DebugBlock_SetPolygon].HitsAndCycles >> 32, 3u);
    EXPECT_STREQ(Table[DebugBlock_SetPolygon].FunctionName, "SetPolygon");
    // The names and line belong to the block id, not to the place where the macro stands: this
    // scope is in a test, yet its record names engine_entity.
    EXPECT_STREQ(Table[DebugBlock_SetPolygon].FileName, "engine_entity");
    EXPECT_EQ(Table[DebugBlock_SetPolygon].LineNumber, 399u);
}
