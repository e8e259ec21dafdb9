// Enemy waves, the enemies' fire, game over and restart: the schedule and the two
// groups of a wave, the 10 x 10 square, the score screen and the restart, run
// both step by step and through whole frames.
#include "frame_texts.h"
#include <gtest/gtest.h>
#include <math.h>

// A game state set up with a fixed seed, with no sounds loaded.
struct WaveWorld
{
    CapturedLog Log;
    GameStateBox Box;
    GameState *State = Box.State;
    TransientState Transient = {};

    WaveWorld() { InitializeGameState(State, sizeof(GameState), 99); }

    // Makes the next draw give a wave of exactly N enemies (with WaveSizeBonus 0).
    void NextWaveSize(i32 N)
    {
        for (u64 Seed = 1;; ++Seed)
        {
            SeedRandomSeries(Seed);
            RandomSeries Series = GameRandom;
            if ((i32)(RandomUnit() * 10.0f) == N)
            {
                GameRandom = Series;
                return;
            }
        }
    }
    void RemoveWave()
    {
        for (LiveEnemy &Slot : State->LiveEnemies)
        {
            RemoveEntity(State, Slot.EntityIndex);
        }
    }
};

// n = 1 and 2 are all on the left; from 3 on, n / 2 + 1 on the left and the rest on
// the right, each at heights 10 to 14 with x and y offset by the same draw.
TEST(Waves, PlacementOfTheTwoGroups)
{
    for (i32 N : {1, 2, 3})
    {
        WaveWorld W;
        W.NextWaveSize(N);
        W.State->WavePending = 1;
        UpdateWaves(W.State, TargetFrameSeconds);
        ASSERT_EQ(W.State->LiveEnemyCount, (u32)N);
        i32 Left = 0;
        for (i32 Index = 0; Index < N; ++Index)
        {
            u32 EnemyIndex = W.State->LiveEnemies[Index].EntityIndex;
            ASSERT_NE(EnemyIndex, 0u);
            Entity *E = W.State->Entities + EnemyIndex;
            EXPECT_EQ(E->Type, (u32)EntityType_Enemy);
            EXPECT_EQ(E->Size.x, 0.2f);
            EXPECT_EQ(W.State->LiveEnemies[Index].FireCounter, 0);
            EXPECT_GE(E->P.y, 10.0f);
            EXPECT_LT(E->P.y, 14.0f);
            if (E->P.x < 0)
            {
                ++Left;
                EXPECT_GE(E->P.x, -10.0f);
                EXPECT_NEAR(E->P.y - E->P.x, 20.0f, 1e-5f);
            }
            else
            {
                EXPECT_GE(E->P.x, 10.0f);
                EXPECT_EQ(E->P.y, E->P.x);
            }
        }
        EXPECT_EQ(Left, N == 3 ? 2 : N) << "n = " << N;
        EXPECT_EQ(W.State->Entities[W.State->LiveEnemies[0].EntityIndex].P.x < 0, true);
    }
}

// Wave after wave: the size grows by 5.8 and the interval shrinks by 0.8 down to 4;
// the next wave is called an interval after the last enemy is found gone, and
// spawns in the frame after its call.
TEST(Waves, Schedule)
{
    const f32 Intervals[] = {8, 7.2f, 6.4f, 5.6f, 4.8f, 4, 4};
    WaveWorld W;
    GameState *S = W.State;
    UpdateWaves(S, TargetFrameSeconds); // the first frame calls the first wave
    EXPECT_EQ(S->WavePending, 1u);
    f32 Bonus = 0;
    for (int Wave = 0; Wave < 7; ++Wave)
    {
        SCOPED_TRACE(Wave + 1);
        f32 TimerBefore = S->WaveTimer;
        UpdateWaves(S, TargetFrameSeconds);
        EXPECT_EQ(S->WavePending, 0u);
        EXPECT_EQ(S->WaveTimer, TimerBefore) << "the timer stands in the spawn frame";
        EXPECT_NEAR(S->WaveInterval, Intervals[Wave], 1e-5f);
        EXPECT_GE(S->LiveEnemyCount, (u32)Bonus);
        EXPECT_LE(S->LiveEnemyCount, (u32)(Bonus + 9.9f));
        Bonus += 5.8f;
        EXPECT_EQ(S->WaveSizeBonus, Bonus);

        for (int Frame = 0; Frame < 30; ++Frame)
        {
            UpdateWaves(S, TargetFrameSeconds);
        }
        if (S->LiveEnemyCount)
        {
            EXPECT_EQ(S->WavePending, 0u) << "no call while enemies live";
        }
        W.RemoveWave();
        int Frames = 0;
        while (!S->WavePending && Frames < 1000)
        {
            UpdateWaves(S, TargetFrameSeconds);
            ++Frames;
        }
        EXPECT_EQ(S->LiveEnemyCount, 0u);
        EXPECT_NEAR(Frames * TargetFrameSeconds, S->WaveInterval, 3 * TargetFrameSeconds);
    }
}

// Past 128 enemies a wave is cut to the slots; an enemy the entity table refuses
// takes no slot, and the table's 512 entries are never passed.
TEST(Waves, LargeWavesAreCutToWhatFits)
{
    WaveWorld Slots;
    Slots.State->WaveSizeBonus = 300;
    Slots.State->WavePending = 1;
    UpdateWaves(Slots.State, TargetFrameSeconds);
    EXPECT_EQ(Slots.State->LiveEnemyCount, 128u);
    u32 Left = 0;
    for (LiveEnemy &Slot : Slots.State->LiveEnemies)
    {
        ASSERT_NE(Slot.EntityIndex, 0u);
        Left += Slots.State->Entities[Slot.EntityIndex].P.x < 0;
    }
    EXPECT_EQ(Left, 65u) << "the groups split the wave as cut";

    WaveWorld Table;
    GameState *S = Table.State;
    while (S->EntityCount < 500)
    {
        AddEntity(S, EntityType_Block);
    }
    S->WaveSizeBonus = 30;
    S->WavePending = 1;
    UpdateWaves(S, TargetFrameSeconds);
    EXPECT_EQ(S->EntityCount, 512u);
    EXPECT_EQ(S->LiveEnemyCount, 12u);
    for (u32 Index = 0; Index < MaxLiveEnemyCount; ++Index)
    {
        u32 EntityIndex = S->LiveEnemies[Index].EntityIndex;
        if (Index < 12)
        {
            ASSERT_NE(EntityIndex, 0u);
            EXPECT_EQ(S->Entities[EntityIndex].Type, (u32)EntityType_Enemy);
        }
        else
        {
            EXPECT_EQ(EntityIndex, 0u) << Index;
        }
    }
    EXPECT_EQ(Table.Log.Count("entity table is full"), 1u);
}

// A killed enemy's entity slot can go to a bullet before the next sweep: the sweep
// still frees the wave's slot, and the game over leaves the bullet alone.
TEST(Waves, SlotTakenByABulletBeforeTheSweep)
{
    WaveWorld W;
    GameState *S = W.State;
    W.NextWaveSize(4);
    S->WavePending = 1;
    UpdateWaves(S, TargetFrameSeconds);
    ASSERT_EQ(S->LiveEnemyCount, 4u);
    u32 Killed = S->LiveEnemies[1].EntityIndex;
    RemoveEntity(S, Killed);
    u32 Bullet = SpawnBullet(S, V2{0, 7}, V2{0, 20}, 300, CollisionGroup_PlayerShot);
    ASSERT_EQ(Bullet, Killed);
    UpdateWaves(S, TargetFrameSeconds);
    EXPECT_EQ(S->LiveEnemyCount, 3u);
    EXPECT_EQ(S->LiveEnemies[1].EntityIndex, 0u);

    u32 Other = S->LiveEnemies[0].EntityIndex;
    S->LiveEnemies[0].EntityIndex = Bullet; // as if taken between sweep and game over
    S->Energy = 0;
    RenderCommands Commands = {};
    UpdateGameOver(S, &Commands, TargetFrameSeconds);
    EXPECT_EQ(S->Entities[Bullet].Removed, 0) << "only enemies vanish with the game over";
    EXPECT_EQ(S->Entities[Other].Removed, 0) << "the slot no longer named it";
    EXPECT_EQ(S->LiveEnemyCount, 0u);
}

// Inside the square of side 10 on the Pillar, borders included, an enemy shoots
// when its counter reaches 100; outside, the counter stands still.
TEST(EnemyFire, TheSquareAndItsBorder)
{
    struct Case
    {
        V2 P;
        bool Inside;
    } Cases[] = {
        {{5, 11}, true},     {{-5, 1}, true},     {{5, 6}, true},       {{0, 11}, true},   {{-5, 11}, true},
        {{5.001f, 6}, false}, {{0, 11.001f}, false}, {{-5.001f, 1}, false}, {{0, 0.999f}, false},
    };
    for (const Case &C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.P.x << ", " << C.P.y);
        WaveWorld W;
        GameState *S = W.State;
        u32 Enemy = AddEnemy(S, C.P, V2{0.2f, 0.2f});
        S->LiveEnemies[3] = LiveEnemy{Enemy, 99};
        S->LiveEnemyCount = 1;
        EnemyFire(S, &W.Transient, Enemy);
        EXPECT_EQ(S->LiveEnemies[3].FireCounter, C.Inside ? 100 : 99);
        u32 Count = S->EntityCount;
        EnemyFire(S, &W.Transient, Enemy);
        EXPECT_EQ(S->LiveEnemies[3].FireCounter, C.Inside ? 1 : 99);
        EXPECT_EQ(S->EntityCount, Count + (C.Inside ? 1 : 0));
        if (C.Inside)
        {
            Entity *Bullet = S->Entities + Count;
            EXPECT_EQ(Bullet->CollisionGroup, (u32)CollisionGroup_EnemyShot);
            EXPECT_EQ(Bullet->P.x, C.P.x);
            V2 Force = Normalize(S->Entities[S->PillarEntityIndex].P - C.P) * 200.0f;
            EXPECT_EQ(Bullet->Force.x, Force.x);
            EXPECT_EQ(Bullet->Force.y, Force.y);
        }
    }
}

TEST(Waves, NextAttackLine)
{
    struct Case
    {
        f32 Interval, Timer;
        u32 LiveEnemies, GameOver;
        const char *Text; // null: nothing pushed
    } Cases[] = {
        {0, TargetFrameSeconds, 0, 0, "next attack in: 0 seconds\n"},
        {8, TargetFrameSeconds, 0, 0, "next attack in: 7 seconds\n"},
        {8, 0, 0, 0, "next attack in: 8 seconds\n"},
        {4.8f, 4.81f, 0, 0, "next attack in: 0 seconds\n"},
        {8, 0.5f, 3, 0, nullptr},
        {8, 0.5f, 0, 1, nullptr},
    };
    for (const Case &C : Cases)
    {
        WaveWorld W;
        W.State->WaveInterval = C.Interval;
        W.State->WaveTimer = C.Timer;
        W.State->LiveEnemyCount = C.LiveEnemies;
        W.State->IsGameOver = C.GameOver;
        std::vector<u8> Buffer(4096);
        RenderCommands Commands = {};
        Commands.PushBufferBase = Commands.PushBufferAt = Buffer.data();
        Commands.PushBufferSize = Buffer.size();
        PushNextAttackLine(W.State, &Commands);
        std::vector<FrameText> Texts = ReadFrameTexts(&Commands);
        if (!C.Text)
        {
            EXPECT_TRUE(Texts.empty());
            continue;
        }
        ASSERT_EQ(Texts.size(), 1u);
        EXPECT_EQ(Texts[0].Text, C.Text);
        EXPECT_EQ(Texts[0].P.x, -100.0f);
        EXPECT_EQ(Texts[0].P.y, 0.0f);
        EXPECT_EQ(Texts[0].Font, Commands.Fonts + 0);
    }
}

//
// Whole frames
//

struct GameOverFrames : testing::Test
{
    GameFrameFixture Game;
    GameState *S = Game.State();

    void SetUp() override
    {
        InitializeGameState(S, Game.Memory.PermanentStorageSize, 5);
        for (int Frame = 0; Frame < 3; ++Frame)
        {
            Game.Frame();
        }
    }

    // The six lines of the score screen, exactly.
    void ExpectScoreScreen(const char *Destroyed, const char *Seconds)
    {
        struct Line
        {
            const char *Text;
            V2 P;
            u32 Font;
        } Lines[] = {
            {"GAME OVER", {-80, 110}, 1},          {"enemies destroyed: ", {-100, 82}, 0},
            {Destroyed, {70, 82}, 0},              {"seconds alive: ", {-100, 62}, 0},
            {Seconds, {70, 62}, 0},                {"press R to try again", {-80, 32}, 0},
        };
        std::vector<FrameText> Texts = ReadFrameTexts(Game.Commands);
        ASSERT_EQ(Texts.size(), 6u) << "the score screen and no other text";
        for (int Index = 0; Index < 6; ++Index)
        {
            EXPECT_EQ(Texts[Index].Text, Lines[Index].Text) << Index;
            EXPECT_EQ(Texts[Index].P.x, Lines[Index].P.x) << Index;
            EXPECT_EQ(Texts[Index].P.y, Lines[Index].P.y) << Index;
            EXPECT_EQ(Texts[Index].Font, Game.Commands->Fonts + Lines[Index].Font) << Index;
            EXPECT_EQ(Texts[Index].Scale, 1.0f);
            EXPECT_EQ(Texts[Index].Color.r, 0.8f);
            EXPECT_EQ(Texts[Index].Color.g, 0.9f);
            EXPECT_EQ(Texts[Index].Color.b, 0.8f);
            EXPECT_EQ(Texts[Index].Color.a, 1.0f);
        }
    }

    // An enemy shot lying on the Pillar, clear of the player who starts at its foot:
    // the next simulation step hits it.
    void ShotOnThePillar()
    {
        AddBullet(S, S->Entities[S->PillarEntityIndex].P + V2{0.3f, 1.5f}, V2{0.05f, 0.1f}, 0, CollisionGroup_EnemyShot);
    }

    void LoseInOneHit()
    {
        S->Energy = 0.8f;
        S->EnemiesDestroyed = 42;
        S->SecondsAlive = 59.9f;
        ShotOnThePillar();
        Game.Frame();
    }
};

TEST_F(GameOverFrames, GameEndsInTheFrameEnergyReachesZero)
{
    ASSERT_EQ(S->WavePending, 0u) << "the first wave has spawned";
    std::vector<u32> Wave;
    for (LiveEnemy &Slot : S->LiveEnemies)
    {
        if (Slot.EntityIndex)
        {
            Wave.push_back(Slot.EntityIndex);
        }
    }
    LoseInOneHit();
    EXPECT_EQ(S->Energy, 0.0f);
    EXPECT_EQ(S->IsGameOver, 1u);
    EXPECT_EQ(S->LiveEnemyCount, 0u);
    for (u32 Enemy : Wave)
    {
        EXPECT_EQ(S->Entities[Enemy].Removed, 1) << Enemy;
    }
    EXPECT_EQ(S->EnemiesDestroyed, 42u) << "no score for the enemies the game over removes";
    EXPECT_EQ(S->SecondsAlive, 59.9f) << "not counted in the frame that ends the game";
    ExpectScoreScreen("   42\n", "   59\n");

    // The next frame sweeps nothing; the screen stays.
    Game.Frame();
    EXPECT_EQ(S->LiveEnemyCount, 0u);
    ExpectScoreScreen("   42\n", "   59\n");
}

// R held in the very next frame starts a new game, whose first wave spawns within
// two frames.
TEST_F(GameOverFrames, RestartInTheVeryNextFrame)
{
    LoseInOneHit();
    ASSERT_EQ(S->IsGameOver, 1u);
    Game.Commands->TimeScale = 0.25f;
    S->FireCounter = 4;
    Game.Input.KeyR.IsDown = 1;
    Game.Frame();
    EXPECT_EQ(S->IsGameOver, 0u);
    EXPECT_EQ(S->Energy, 100.0f);
    EXPECT_EQ(S->EnemiesDestroyed, 0u);
    EXPECT_EQ(S->SecondsAlive, TargetFrameSeconds) << "the new game counts its first frame";
    EXPECT_EQ(S->WaveInterval, 0.0f);
    EXPECT_EQ(S->WaveIntervalCut, 0.0f);
    EXPECT_EQ(S->FireCounter, 4) << "the shot counter is never reset";
    EXPECT_EQ(Game.Commands->TimeScale, 1.0f);
    std::vector<FrameText> Texts = ReadFrameTexts(Game.Commands);
    ASSERT_EQ(Texts.size(), 1u);
    EXPECT_EQ(Texts[0].Text, "next attack in: 0 seconds\n");

    Game.Input.KeyR.IsDown = 0;
    int Frames = 1;
    while (S->WaveSizeBonus == 0 && Frames < 5)
    {
        Game.Frame();
        ++Frames;
    }
    EXPECT_LE(Frames, 2) << "the first wave spawns within two frames";
    EXPECT_EQ(S->WaveSizeBonus, 5.8f);

    // R in a running game does nothing.
    S->EnemiesDestroyed = 3;
    Game.Input.KeyR.IsDown = 1;
    Game.Frame();
    EXPECT_EQ(S->EnemiesDestroyed, 3u);
}

// Holding E during the game over lifts Energy above 0. The score screen stays, no
// wave comes and no second is counted, and R still restarts.
TEST_F(GameOverFrames, EnergyRechargedDuringGameOverStillRestarts)
{
    LoseInOneHit();
    Game.Input.KeyE.IsDown = 1;
    for (int Frame = 0; Frame < 20; ++Frame)
    {
        Game.Frame();
        ASSERT_EQ(S->IsGameOver, 1u);
        ExpectScoreScreen("   42\n", "   59\n");
        EXPECT_EQ(S->LiveEnemyCount, 0u);
    }
    EXPECT_NEAR(S->Energy, 4.0f, 1e-4f);
    EXPECT_EQ(S->SecondsAlive, 59.9f);
    EXPECT_EQ(S->WaveSizeBonus, 5.8f) << "no wave spawned during the game over";

    Game.Input.KeyE.IsDown = 0;
    Game.Input.KeyR.IsDown = 1;
    Game.Frame();
    EXPECT_EQ(S->IsGameOver, 0u);
    EXPECT_EQ(S->Energy, 100.0f);
    EXPECT_EQ(S->EnemiesDestroyed, 0u);
}

// R as the frame's input record can hold it after a game over: held, pressed,
// tapped inside the frame (down and up again before the frame read it), released
// or up. Anything that was pressed within the frame or is down restarts.
TEST_F(GameOverFrames, RHeldOrTappedWithinTheFrameRestarts)
{
    const struct
    {
        const char *Name;
        ButtonState R;
        bool Restarts;
    } Cases[] = {
        {"up all frame", {0, 0}, false},
        {"released during the frame, no press in it", {1, 0}, false},
        {"held since an earlier frame", {0, 1}, true},
        {"pressed during the frame", {1, 1}, true},
        {"pressed and released within the frame", {2, 0}, true},
        {"tapped twice within the frame", {4, 0}, true},
        {"released, then pressed again", {2, 1}, true},
    };
    LoseInOneHit();
    ASSERT_EQ(S->IsGameOver, 1u);
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        S->IsGameOver = 1;
        S->Energy = 0;
        Game.Input.KeyR = Case.R;
        Game.Frame();
        EXPECT_EQ(S->IsGameOver, Case.Restarts ? 0u : 1u);
        EXPECT_EQ(S->Energy, Case.Restarts ? 100.0f : 0.0f);
    }
    Game.Input.KeyR = {0, 0};
}
