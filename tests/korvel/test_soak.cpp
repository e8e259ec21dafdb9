// A long run of scripted play through GameUpdateAndRender with the real chunk
// ground: shooting while walking far to both sides, idling until the enemies win,
// restarting; checked after every frame for the limits that must hold however
// long the game runs. The sanitizer build runs it too, so a fault anywhere in the
// frame ends the test.
#include "korvel_fixture.h"
#include <gtest/gtest.h>
#include <math.h>

enum
{
    SoakFrames = 100000,
    GameOverFrames = 30, // on the score screen before R
};

struct SoakRun
{
    GameFrameFixture Game;
    GameState *S = Game.State();
    TransientState *T = Game.Transient();

    // Script state.
    enum Phase
    {
        Phase_WalkRight,
        Phase_WalkLeft,
        Phase_Idle,
        Phase_GameOver,
    } Now = Phase_WalkRight;
    bool PhaseStarted = false;
    int GameOverFrame = 0;
    f32 Reach = 400.0f; // the first game walks farthest, making the most chunks

    // What was seen.
    f32 MostLeft = 0, MostRight = 0;
    u32 GamesLost = 0, Restarts = 0, Kills = 0, BulletsSeen = 0;
    u64 MostPushed = 0;

    Entity *Player() { return S->Entities + S->PlayerEntityIndex; }

    // The posts at x = -2.1 and 2.1 stand on the ground line and the player cannot
    // jump, so a long walk starts with the player set down beyond a post.
    void SetPlayerDown(f32 X)
    {
        Player()->P = V2{X, 6.1f};
        Player()->dP = V2{0, 0};
    }

    void Aim()
    {
        V2 Target = Player()->P + V2{0, 5};
        f32 Nearest = INFINITY;
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            f32 Distance = LengthSq(E->P - Player()->P);
            if (E->Type == EntityType_Enemy && !E->Removed && Distance < Nearest)
            {
                Nearest = Distance;
                Target = E->P;
            }
        }
        // The pixel the game turns back into Target with last frame's camera.
        RenderCommands *C = Game.Commands;
        f32 Scale = C->FocalLength * 0.952f / C->CameraDistance;
        Game.Input.MouseP = V2{(Target.x + C->CameraOffset.x) * Scale + C->WindowWidth * 0.5f,
                               (Target.y + C->CameraOffset.y) * Scale + C->WindowHeight * 0.5f};
    }

    void ScriptInput(int Frame)
    {
        GameInput &In = Game.Input;
        for (ButtonState &Key : In.Keys)
        {
            Key.IsDown = 0;
        }
        f32 X = Player()->P.x;
        switch (Now)
        {
        case Phase_WalkRight:
            if (!PhaseStarted)
            {
                SetPlayerDown(3.0f);
                PhaseStarted = true;
            }
            In.KeyD.IsDown = 1;
            In.KeySpace.IsDown = 1;
            In.KeyE.IsDown = Frame % 400 < 20;
            if (X >= Reach)
            {
                Now = Phase_WalkLeft;
                PhaseStarted = false;
            }
            break;
        case Phase_WalkLeft:
            if (!PhaseStarted)
            {
                SetPlayerDown(-3.0f);
                PhaseStarted = true;
            }
            In.KeyA.IsDown = 1;
            In.KeySpace.IsDown = 1;
            if (X <= -Reach)
            {
                Now = Phase_Idle;
                SetPlayerDown(0.9f); // back between the posts, beside the Pillar
            }
            break;
        case Phase_Idle:
            if (S->IsGameOver)
            {
                Now = Phase_GameOver;
                GameOverFrame = 0;
            }
            break;
        case Phase_GameOver:
            In.KeyR.IsDown = ++GameOverFrame > GameOverFrames;
            if (!S->IsGameOver)
            {
                Now = Phase_WalkRight;
                PhaseStarted = false;
                Reach = 150.0f;
            }
            break;
        }
        Aim();
    }
};

TEST(Soak, HundredThousandFramesOfScriptedPlay)
{
    SoakRun Run;
    GameState *S = Run.S;
    TransientState *T = Run.T;
    RenderCommands *C = Run.Game.Commands;
    InitializeGameState(S, Run.Game.Memory.PermanentStorageSize, 20261215); // a fixed seed: the same run every time
    Run.Game.Frame();
    u32 Chunks = T->ChunkCount;
    u64 Used = T->Arena.Used;
    u32 WasGameOver = 0;
    u32 ChunksAtEnd = 0;
    u32 Destroyed = 0;

    for (int Frame = 1; Frame < SoakFrames; ++Frame)
    {
        Run.ScriptInput(Frame);
        Run.Game.Frame();

        u64 Pushed = (u64)(C->PushBufferAt - C->PushBufferBase);
        ASSERT_LE(Pushed, C->PushBufferSize) << "frame " << Frame;
        Run.MostPushed = Pushed > Run.MostPushed ? Pushed : Run.MostPushed;
        C->TriangleVertexCount = 0; // as the renderer does

        // Chunk memory is the only lasting growth of the transient arena.
        if (T->ChunkCount == Chunks)
        {
            ASSERT_EQ(T->Arena.Used, Used) << "frame " << Frame;
        }
        Chunks = T->ChunkCount;
        Used = T->Arena.Used;

        ASSERT_LE(S->EntityCount, (u32)MaxEntityCount);
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            if (!E->Removed)
            {
                ASSERT_TRUE(isfinite(E->P.x) && isfinite(E->P.y) && isfinite(E->dP.x) && isfinite(E->dP.y))
                    << "frame " << Frame << " entity " << Index;
                Run.BulletsSeen += E->Type == EntityType_Bullet;
            }
        }
        f32 X = Run.Player()->P.x;
        Run.MostLeft = X < Run.MostLeft ? X : Run.MostLeft;
        Run.MostRight = X > Run.MostRight ? X : Run.MostRight;
        Run.GamesLost += S->IsGameOver && !WasGameOver;
        Run.Restarts += !S->IsGameOver && WasGameOver;
        Run.Kills += S->EnemiesDestroyed > Destroyed ? S->EnemiesDestroyed - Destroyed : 0; // a restart zeroes it
        Destroyed = S->EnemiesDestroyed;
        WasGameOver = S->IsGameOver;
        if (Frame == SoakFrames / 2)
        {
            ChunksAtEnd = T->ChunkCount;
        }
    }

    // The script did what it set out to do.
    EXPECT_LE(Run.MostLeft, -400.0f);
    EXPECT_GE(Run.MostRight, 400.0f);
    EXPECT_GE(Run.GamesLost, 3u);
    EXPECT_GE(Run.Restarts, 3u);
    EXPECT_GT(Run.Kills, 0u);
    EXPECT_GT(Run.BulletsSeen, 0u);
    EXPECT_GE(T->ChunkCount, 50u) << "walking to +-400 makes about 52 chunks";
    EXPECT_EQ(T->ChunkCount, ChunksAtEnd) << "the later, shorter walks need no new chunk";
    EXPECT_EQ(Run.Game.Log.Count("push buffer is full"), 0u);
    EXPECT_EQ(Run.Game.Log.Count("arena is full"), 0u);
    printf("soak: x from %.1f to %.1f, %u games lost, %u restarts, %u chunks, %u kills, most pushed %llu bytes\n",
           Run.MostLeft, Run.MostRight, Run.GamesLost, Run.Restarts, T->ChunkCount, Run.Kills,
           (unsigned long long)Run.MostPushed);
}
