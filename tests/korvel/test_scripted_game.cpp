// A whole game played through GameUpdateAndRender from a fixed seed and a fixed
// input script (aim at the nearest enemy and shoot while moving, recharge now and
// then, idle until the game is lost, recharge during the game over until the
// energy is above 0, restart), with the game's bookkeeping checked after every
// frame, and the same script played twice to the same bytes.
#include "korvel_fixture.h"
#include "wav_builder.h"
#include <gtest/gtest.h>
#include <math.h>
#include <set>
#include <vector>

enum
{
    ScriptFrames = 9000,
    FightFrames = 1800, // per game, then idle until lost
    GameOverFrames = 30, // idle frames of each game over before the recharge
};

struct ScriptedGame
{
    GameFrameFixture Game;
    GameState *S = Game.State();
    u32 GamesLost = 0;
    u32 Restarts = 0;
    u32 KillsSeen = 0;
    u32 HitsSeen = 0;
    u32 MostEntities = 0;

    // Zero-filled blocks and a fresh command record, then the set-up with a fixed
    // seed; the script's ground stand-in is a long floor at the ground line.
    void Start()
    {
        memset(Game.Memory.PermanentStorage, 0, Game.Memory.PermanentStorageSize);
        memset(Game.Memory.TransientStorage, 0, Game.Memory.TransientStorageSize);
        memset(Game.Commands, 0, sizeof(RenderCommands));
        Game.Commands->PushBufferSize = Game.PushBuffer.size();
        Game.Commands->PushBufferBase = Game.PushBuffer.data();
        Game.Commands->TimeScale = 1.0f;
        Game.Commands->WindowWidth = 1280;
        Game.Commands->WindowHeight = 720;
        Game.Input = GameInput{};
        Game.Input.FrameSeconds = TargetFrameSeconds;
        // Five shot sounds of 1500 frames, mono and stereo, at rates below, at and
        // above the device's 48000, mixed after every frame as the host does.
        const char *Paths[5] = {"sound/shoot01.wav", "sound/shoot02.wav", "sound/shoot03.wav", "sound/shoot04.wav",
                                "sound/shoot05.wav"};
        const u32 Rates[5] = {22050, 44100, 48000, 96000, 44100};
        for (int Index = 0; Index < 5; ++Index)
        {
            u16 Channels = Index % 2 ? 2 : 1;
            std::string Samples;
            for (int Sample = 0; Sample < 1500 * Channels; ++Sample)
            {
                Samples += Bytes16({(Sample * 97) % 20000 - 10000});
            }
            FakeFiles::Files()[Paths[Index]] = WavBuilder().Format(1, Channels, Rates[Index], 16).Data(Samples).File();
        }
        InitializeGameState(S, Game.Memory.PermanentStorageSize, 20261215);
        AddBlock(S, V2{0, 5.7f}, V2{400, 0.6f}, CollisionGroup_None);
    }

    // The mouse pixel that the game turns back into world point T.
    V2 PixelFor(V2 T)
    {
        RenderCommands *C = Game.Commands;
        f32 Scale = C->FocalLength * 0.952f / C->CameraDistance;
        return V2{(T.x + C->CameraOffset.x) * Scale + C->WindowWidth * 0.5f,
                  (T.y + C->CameraOffset.y) * Scale + C->WindowHeight * 0.5f};
    }

    void ScriptInput(int GameFrame, int GameOverFrame)
    {
        GameInput &In = Game.Input;
        for (ButtonState &Key : In.Keys)
        {
            Key.IsDown = 0;
        }
        // Until the game draws its own camera, the script supplies the one it would draw.
        if (Game.Commands->FocalLength == 0)
        {
            Game.Commands->FocalLength = 1280 / 0.635f;
            Game.Commands->CameraDistance = 20;
            Game.Commands->CameraOffset = V2{0, -9};
        }
        if (S->IsGameOver)
        {
            // After a while, recharge until the energy is above 0, then restart.
            In.KeyE.IsDown = GameOverFrame >= GameOverFrames && S->Energy <= 0.5f;
            In.KeyR.IsDown = GameOverFrame >= GameOverFrames && S->Energy > 0.5f;
            return;
        }
        if (GameFrame >= FightFrames)
        {
            return; // idle until the enemies win
        }
        Entity *Player = S->Entities + S->PlayerEntityIndex;
        V2 Target = Player->P + V2{0, 5};
        f32 Nearest = INFINITY;
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            f32 Distance = LengthSq(E->P - Player->P);
            if (E->Type == EntityType_Enemy && !E->Removed && Distance < Nearest)
            {
                Nearest = Distance;
                Target = E->P;
            }
        }
        In.MouseP = PixelFor(Target);
        In.KeySpace.IsDown = 1;
        int Cycle = GameFrame / 90;
        (Cycle % 2 ? In.KeyA : In.KeyD).IsDown = 1;
        In.KeyW.IsDown = Cycle % 3 == 0;
        In.KeyE.IsDown = GameFrame % 300 < 20;
    }

    // What the checks compare with, taken before each frame.
    struct Before
    {
        f32 Energy;
        u32 IsGameOver;
        u32 EnemiesDestroyed;
        f32 SecondsAlive;
        std::set<u32> LiveEnemies;
        std::set<u32> EnemyShots;
    };

    static bool Gone(GameState *State, u32 Index, u32 Type)
    {
        Entity *E = State->Entities + Index;
        return E->Removed || E->Type != Type;
    }

    void CheckFrame(const Before &B)
    {
        const GameInput &In = Game.Input;

        // The wave's slots and the live enemies agree.
        u32 Occupied = 0;
        std::set<u32> Named;
        for (LiveEnemy &Slot : S->LiveEnemies)
        {
            Occupied += Slot.EntityIndex != 0;
            Named.insert(Slot.EntityIndex);
        }
        ASSERT_EQ(S->LiveEnemyCount, Occupied);
        u32 Removed = 0, LowestRemoved = 0;
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            ASSERT_TRUE(E->Removed || E->Type != EntityType_Enemy || Named.count(Index))
                << "a live enemy outside the wave's slots: " << Index;
            if (E->Removed)
            {
                LowestRemoved = Removed++ ? LowestRemoved : Index;
            }
        }

        // No slot of the entity table is lost.
        ASSERT_LE(S->EntityCount, (u32)MaxEntityCount);
        ASSERT_EQ(S->FreeEntityCount, Removed);
        if (Removed)
        {
            ASSERT_EQ(S->FirstFreeEntityIndex, LowestRemoved);
        }
        MostEntities = S->EntityCount > MostEntities ? S->EntityCount : MostEntities;
        ASSERT_EQ(S->Arena.Used, 0u) << "the permanent arena never grows";

        // Energy: the recharge, then a restart, then 0.8 per hit, in the game's order.
        f32 Energy = B.Energy;
        if (In.KeyE.IsDown && Energy <= 100.0f)
        {
            Energy += 0.2f;
        }
        bool Restarted = In.KeyR.IsDown && (Energy <= 0.0f || B.IsGameOver);
        Energy = Restarted ? 100.0f : Energy;
        // A shot that survived the step has no force left; one with a launch force
        // was fired in this frame's walk, into the slot of a shot that is gone.
        u32 ShotsGone = 0;
        for (u32 Shot : B.EnemyShots)
        {
            Entity *E = S->Entities + Shot;
            ShotsGone += Gone(S, Shot, EntityType_Bullet) || E->CollisionGroup != CollisionGroup_EnemyShot ||
                         E->Force.x != 0 || E->Force.y != 0;
        }
        u32 Hits = 0;
        while (Energy != S->Energy && Hits < ShotsGone)
        {
            Energy -= 0.8f;
            ++Hits;
        }
        ASSERT_EQ(S->Energy, Energy) << "energy moves only by recharge and hits";
        HitsSeen += Hits;
        ASSERT_EQ(Restarted, B.IsGameOver && !S->IsGameOver);
        Restarts += Restarted;

        // Kills: enemies alive before that are gone, and enemies spawned and shot
        // down in this same frame.
        u32 Kills = 0;
        for (u32 Enemy : B.LiveEnemies)
        {
            Kills += Gone(S, Enemy, EntityType_Enemy);
        }
        for (LiveEnemy &Slot : S->LiveEnemies)
        {
            Entity *E = S->Entities + Slot.EntityIndex;
            Kills += Slot.EntityIndex && !B.LiveEnemies.count(Slot.EntityIndex) && E->Removed &&
                     E->Type == EntityType_Enemy;
        }
        u32 Counted = Restarted ? S->EnemiesDestroyed : S->EnemiesDestroyed - B.EnemiesDestroyed;
        if (B.IsGameOver && S->IsGameOver)
        {
            ASSERT_EQ(Counted, 0u) << "no kill counts during a game over";
        }
        else if (S->IsGameOver)
        {
            ASSERT_LE(Counted, Kills) << "the enemies the game over removes are not counted";
            GamesLost += 1;
        }
        else
        {
            ASSERT_EQ(Counted, Kills) << "every kill counted once";
            KillsSeen += Kills;
            f32 Seconds = (Restarted ? 0.0f : B.SecondsAlive) + TargetFrameSeconds;
            ASSERT_EQ(S->SecondsAlive, Seconds);
        }
    }

    void Play()
    {
        Start();
        int GameFrame = 0, GameOverFrame = 0;
        for (int Frame = 0; Frame < ScriptFrames; ++Frame)
        {
            ScriptInput(GameFrame, GameOverFrame);
            Before Was = {S->Energy, S->IsGameOver, S->EnemiesDestroyed, S->SecondsAlive, {}, {}};
            for (u32 Index = 1; Index < S->EntityCount; ++Index)
            {
                Entity *E = S->Entities + Index;
                if (!E->Removed && E->Type == EntityType_Enemy)
                {
                    Was.LiveEnemies.insert(Index);
                }
                if (!E->Removed && E->Type == EntityType_Bullet && E->CollisionGroup == CollisionGroup_EnemyShot)
                {
                    Was.EnemyShots.insert(Index);
                }
            }
            Game.Frame();
            std::vector<f32> Device(800 * 2, 0.0f);
            SoundOutputBuffer Request = {48000, 2, 800, Device.data()};
            GameGenerateAudioSamples(&Game.Memory, &Request);
            CheckFrame(Was);
            if (HasFatalFailure())
            {
                ADD_FAILURE() << "in frame " << Frame;
                break;
            }
            GameOverFrame = S->IsGameOver ? GameOverFrame + 1 : 0;
            GameFrame = S->IsGameOver ? 0 : GameFrame + 1;
        }
    }

    static bool HasFatalFailure() { return testing::Test::HasFatalFailure(); }
};

TEST(ScriptedGame, BookkeepingHoldsEveryFrameAndTheReplayIsIdentical)
{
    ScriptedGame Script;
    Script.Play();
    EXPECT_GE(Script.GamesLost, 2u) << "the script loses and restarts more than once";
    EXPECT_EQ(Script.Restarts, Script.GamesLost - (Script.S->IsGameOver ? 1 : 0));
    EXPECT_GT(Script.KillsSeen, 30u);
    EXPECT_GT(Script.HitsSeen, 250u);
    EXPECT_LT(Script.MostEntities, (u32)MaxEntityCount) << "removed slots come back";
    EXPECT_LT(Script.S->Audio.IdsIssued, 64u) << "voices are retired and their ids reused";
    EXPECT_EQ(Script.Game.Transient()->SoundCount, 5u);
    EXPECT_NE(Script.Game.Transient()->Sounds[0].FrameCount, 0u) << "the script plays real sounds";

    std::vector<u8> First((u8 *)Script.S, (u8 *)Script.S + sizeof(GameState));
    Script.Play();
    std::vector<u8> Second((u8 *)Script.S, (u8 *)Script.S + sizeof(GameState));
    EXPECT_TRUE(First == Second) << "the same script gives the same GameState, byte for byte";
}
