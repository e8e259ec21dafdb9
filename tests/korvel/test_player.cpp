// Player control and shooting: the movement keys, the mouse in the world, the
// energy recharge, the player's and the drone's cadences and SpawnBullet.
#include "korvel_fixture.h"
#include <gtest/gtest.h>
#include <math.h>

TEST(PlayerControl, MovementKeys)
{
    const f32 D = 0.70710677f;
    struct Case
    {
        const char *Keys;
        V2 Expected;
    } Cases[] = {
        {"", {0, 0}},         {"A", {-1, 0}},   {"D", {1, 0}},      {"AD", {1, 0}},   {"WS", {0, -1}},
        {"WD", {D, D}},       {"AW", {-D, D}},  {"SA", {-D, -D}},   {"<", {-1, 0}},   {">", {1, 0}},
        {"<>", {1, 0}},       {"^v", {0, 0}},   {"^", {0, 0}},      {"W>", {D, D}},
    };
    for (const Case &C : Cases)
    {
        GameInput Input = {};
        for (const char *K = C.Keys; *K; ++K)
        {
            ButtonState *Key = *K == 'W' ? &Input.KeyW : *K == 'S' ? &Input.KeyS : *K == 'A' ? &Input.KeyA
                             : *K == 'D' ? &Input.KeyD : *K == '<' ? &Input.KeyLeft : *K == '>' ? &Input.KeyRight
                             : *K == '^' ? &Input.KeyUp : &Input.KeyDown;
            Key->IsDown = 1;
        }
        V2 Move = ReadMoveInput(&Input);
        EXPECT_EQ(Move.x, C.Expected.x) << "keys " << C.Keys;
        EXPECT_EQ(Move.y, C.Expected.y) << "keys " << C.Keys;
    }
}

// The test comes before the addition: one step past 100 at most, and the key
// works during a game over too.
TEST(PlayerControl, EnergyRecharge)
{
    struct Case
    {
        f32 Start;
        f32 AfterOne;
        f32 AfterMany;
    } Cases[] = {
        {100.0f, 100.2f, 100.2f},
        {99.9f, 99.9f + 0.2f, 99.9f + 0.2f},
        {0.0f, 0.2f, 0.2f * 5},
    };
    for (const Case &C : Cases)
    {
        GameStateBox State;
        State->EnergyRecharge = 0.2f;
        State->IsGameOver = C.Start <= 0;
        State->Energy = C.Start;
        GameInput Input = {};
        RechargeEnergy(State.State, &Input);
        EXPECT_EQ(State->Energy, C.Start) << "no key, no recharge";
        Input.KeyE.IsDown = 1;
        RechargeEnergy(State.State, &Input);
        EXPECT_EQ(State->Energy, C.AfterOne) << C.Start;
        for (int Frame = 0; Frame < (C.Start <= 0 ? 4 : 50); ++Frame)
        {
            RechargeEnergy(State.State, &Input);
        }
        EXPECT_NEAR(State->Energy, C.AfterMany, 1e-5f) << C.Start;
    }
}

// The window centre is the camera's position; 0.952 makes the 20 units of camera
// distance the 21 of the projection's depth.
TEST(PlayerControl, MouseInWorldUnits)
{
    RenderCommands Commands = {};
    Commands.WindowWidth = 1280;
    Commands.WindowHeight = 720;
    GameInput Input = {};
    Input.MouseP = V2{640, 360};
    V2 Unset = ComputeWorldMouseP(&Input, &Commands);
    EXPECT_FALSE(isfinite(Unset.x) && isfinite(Unset.y)) << "no camera yet in the first frame";

    Commands.FocalLength = 1280 / 0.635f;
    Commands.CameraDistance = 20;
    Commands.CameraOffset = V2{-1.5f, -9};
    V2 Centre = ComputeWorldMouseP(&Input, &Commands);
    EXPECT_EQ(Centre.x, 1.5f);
    EXPECT_EQ(Centre.y, 9.0f);

    Input.MouseP = V2{640 + Commands.FocalLength * 0.5f, 360 - Commands.FocalLength * 0.25f};
    V2 P = ComputeWorldMouseP(&Input, &Commands);
    EXPECT_NEAR(P.x, 1.5f + 0.5f * 20 / 0.952f, 1e-3f);
    EXPECT_NEAR(P.y, 9.0f - 0.25f * 20 / 0.952f, 1e-3f);
}

TEST(SpawnBullet, FliesAlongItsLongSideWithTheLaunchForce)
{
    GameStateBox State;
    InitializeGameState(State.State, sizeof(GameState), 7);
    struct Case
    {
        V2 From, To;
        V2 Force;
        f32 Angle;
    } Cases[] = {
        {{0, 0}, {3, 4}, {180, 240}, atan2f(0.8f, 0.6f) + 1.5707964f},
        {{1, 1}, {1, -5}, {0, -300}, atan2f(-1, 0) + 1.5707964f},
        {{2, 2}, {2, 2}, {0, 0}, 1.5707964f},                            // aimed at its own start
        {{2, 2}, {2.00005f, 2}, {(2.00005f - 2) * 300, 0}, 1.5707964f}, // too short to normalise
        {{2, 2}, {NAN, INFINITY}, {0, 0}, 1.5707964f},                   // no camera: no force
    };
    for (const Case &C : Cases)
    {
        u32 Index = SpawnBullet(State.State, C.From, C.To, 300, CollisionGroup_PlayerShot);
        ASSERT_NE(Index, 0u);
        Entity *B = State->Entities + Index;
        EXPECT_EQ(B->Type, (u32)EntityType_Bullet);
        EXPECT_EQ(B->CollisionGroup, (u32)CollisionGroup_PlayerShot);
        EXPECT_EQ(B->P.x, C.From.x);
        EXPECT_EQ(B->P.y, C.From.y);
        EXPECT_EQ(B->Size.x, 0.05f);
        EXPECT_EQ(B->Size.y, 0.1f);
        EXPECT_NEAR(B->Force.x, C.Force.x, 1e-3f) << C.To.x;
        EXPECT_NEAR(B->Force.y, C.Force.y, 1e-3f) << C.To.y;
        EXPECT_NEAR(B->Orientation, C.Angle, 1e-6f) << C.To.x;
    }
    V2 Short = Normalize(V2{0.00005f, 0.00005f});
    EXPECT_EQ(Short.x, 0.00005f) << "0.0001 or shorter is returned as it is";
}

// A full entity table refuses the bullet: no sound, and the cadence goes on.
TEST(SpawnBullet, RefusedByAFullTable)
{
    GameStateBox State;
    InitializeGameState(State.State, sizeof(GameState), 7);
    CapturedLog Log;
    while (State->EntityCount < MaxEntityCount)
    {
        AddEntity(State.State, EntityType_Block);
    }
    EXPECT_EQ(SpawnBullet(State.State, V2{0, 0}, V2{1, 0}, 300, CollisionGroup_PlayerShot), 0u);

    TransientState Transient = {};
    LoadedSound Sounds[ShotSoundCount] = {};
    Transient.Sounds = Sounds;
    Transient.SoundCount = ShotSoundCount;
    GameInput Input = {};
    Input.KeySpace.IsDown = 1;
    State->FireCounter = PlayerFireEvery;
    PlayerFire(State.State, &Transient, &Input, V2{5, 5});
    EXPECT_EQ(State->FireCounter, 1);
    EXPECT_EQ(State->Audio.IdsIssued, 0u) << "no shot, no sound";
    EXPECT_EQ(State->EntityCount, (u32)MaxEntityCount);
    EXPECT_EQ(Log.Count("entity table is full"), 1u);
}

// Space held from the first frame: shots in held frames 7, 13, 19 ...; the count
// stands while the key is up and goes on across a restart. Every shot starts one
// voice (the sounds are missing, so the voices are the empty sound).
TEST(PlayerFire, CadenceAcrossReleaseAndRestart)
{
    GameFrameFixture Game;
    Game.Commands->FocalLength = 1280 / 0.635f;
    Game.Commands->CameraDistance = 20;
    Game.Commands->CameraOffset = V2{0, -9};
    Game.Input.MouseP = V2{640, 700};

    struct Phase
    {
        int Frames;
        bool Space;
        bool LoseFirst; // the Pillar's energy is gone before the phase
        bool R;
    } Phases[] = {
        {20, true, false, false}, {9, false, false, false}, {4, true, false, false},
        {1, true, true, false},   {1, true, false, true},   {12, true, false, false},
    };
    int Held = 0;
    u32 Shots = 0;
    for (const Phase &P : Phases)
    {
        if (P.LoseFirst && Game.State()->IsInitialized)
        {
            Game.State()->Energy = 0;
        }
        Game.Input.KeySpace.IsDown = P.Space;
        Game.Input.KeyR.IsDown = P.R;
        for (int Frame = 0; Frame < P.Frames; ++Frame)
        {
            Game.Frame();
            Held += P.Space;
            if (P.Space && Held >= 7 && (Held - 7) % 6 == 0)
            {
                ++Shots;
            }
            ASSERT_EQ(Game.State()->Audio.IdsIssued, Shots) << "held frame " << Held;
        }
    }
    EXPECT_EQ(Held, 38);
    EXPECT_EQ(Shots, 6u);
    EXPECT_EQ(Game.State()->IsGameOver, 0u) << "the game was restarted on the way";
    EXPECT_EQ(Game.State()->Energy, 100.0f);
}

// With no enemy alive the drone neither shoots nor counts; its first shot after
// enemies appear comes when the counter, going on from where it stood, reaches 110.
TEST(DroneFire, CounterStandsStillWithoutEnemies)
{
    GameStateBox State;
    InitializeGameState(State.State, sizeof(GameState), 7);
    TransientState Transient = {}; // no sounds loaded at all
    u32 Drone = 3;
    State->DroneFireCounter = 50;
    u32 Count = State->EntityCount;
    for (int Frame = 0; Frame < 300; ++Frame)
    {
        DroneFire(State.State, &Transient, Drone);
    }
    EXPECT_EQ(State->DroneFireCounter, 50);
    EXPECT_EQ(State->EntityCount, Count);

    u32 Enemy = AddEnemy(State.State, V2{4, 12}, V2{0.2f, 0.2f});
    u32 Second = AddEnemy(State.State, V2{-4, 12}, V2{0.2f, 0.2f});
    RemoveEntity(State.State, Enemy); // the target is the first live enemy
    int Frames = 0;
    while (!FindFirstEntityOfType(State.State, EntityType_Bullet) && Frames < 200)
    {
        DroneFire(State.State, &Transient, Drone);
        ++Frames;
    }
    EXPECT_EQ(Frames, 61) << "from 50 to 110, and the shot in the frame that finds 110";
    EXPECT_EQ(State->DroneFireCounter, 1);
    Entity *Bullet = FindFirstEntityOfType(State.State, EntityType_Bullet);
    ASSERT_NE(Bullet, nullptr);
    EXPECT_EQ(Bullet - State->Entities, (long)Enemy) << "the lowest removed slot is taken again";
    EXPECT_EQ(Bullet->CollisionGroup, (u32)CollisionGroup_DroneShot);
    V2 Aim = Normalize(State->Entities[Second].P - State->Entities[Drone].P) * 160.0f;
    EXPECT_EQ(Bullet->Force.x, Aim.x);
    EXPECT_EQ(Bullet->Force.y, Aim.y);
    EXPECT_EQ(State->Audio.IdsIssued, 0u) << "no sounds loaded: the shot is silent";
}
