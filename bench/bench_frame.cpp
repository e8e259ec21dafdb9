// The whole frame with its picture: GameUpdateAndRender on the first frame of a
// run (both set-ups, the first three chunks with their meshes, the asset
// requests), a quiet frame (no enemy, between waves) and a late-wave frame with
// 256 entities in the sim region (targets: at most 0.1 ms and 1 ms per frame). Both wall and CPU time are reported: the machine is
// shared, and wall time alone moves with its load.
#include "korvel.h"
#include <benchmark/benchmark.h>
#include <random>
#include <stdlib.h>
#include <string.h>
#include <vector>

// The host's side of a frame: zero-filled blocks of the real sizes, a 1280 x 720
// window and the push buffer; the game set up with a fixed seed.
struct FrameScene
{
    GameMemory Memory = {};
    GameInput Input = {};
    RenderCommands Commands = {};
    std::vector<u8> PushBuffer = std::vector<u8>(RenderPushBufferSize);
    GameState *State;
    GameState *Snapshot = (GameState *)malloc(sizeof(GameState));

    FrameScene()
    {
        Memory.PermanentStorageSize = GamePermanentStorageSize;
        Memory.PermanentStorage = calloc(1, GamePermanentStorageSize);
        Memory.TransientStorageSize = GameTransientStorageSize;
        Memory.TransientStorage = calloc(1, GameTransientStorageSize);
        Input.FrameSeconds = TargetFrameSeconds;
        Input.MouseP = V2{900, 500};
        Commands.PushBufferSize = PushBuffer.size();
        Commands.PushBufferBase = PushBuffer.data();
        Commands.TimeScale = 1.0f;
        Commands.WindowWidth = 1280;
        Commands.WindowHeight = 720;
        State = (GameState *)Memory.PermanentStorage;
        InitializeGameState(State, Memory.PermanentStorageSize, 1);
    }
    ~FrameScene()
    {
        free(Memory.PermanentStorage);
        free(Memory.TransientStorage);
        free(Snapshot);
    }

    void Frame()
    {
        Commands.PushBufferAt = Commands.PushBufferBase;
        Commands.TriangleVertexCount = 0; // the renderer's part
        GameUpdateAndRender(&Memory, &Input, &Commands);
    }
    u32 RegionEntityCount()
    {
        V2 P = State->Entities[State->PlayerEntityIndex].P;
        u32 Count = 0;
        for (u32 Index = 1; Index < State->EntityCount; ++Index)
        {
            Entity *E = State->Entities + Index;
            Count += fabsf(E->P.x - P.x) <= 20 && fabsf(E->P.y - P.y) <= 8;
        }
        return Count;
    }
};

// The first frame of a run: every iteration starts from zero-filled memory and a
// fresh command record (the set-ups, chunk meshes and asset requests all happen).
// Only the parts of the blocks a first frame touches are cleared between runs.
static void BM_FirstFrame(benchmark::State &Bench)
{
    FrameScene Scene;
    const u64 TransientTouched = sizeof(TransientState) + Megabytes(1);
    for (auto _ : Bench)
    {
        Bench.PauseTiming();
        memset(Scene.Memory.PermanentStorage, 0, sizeof(GameState));
        memset(Scene.Memory.TransientStorage, 0, TransientTouched);
        RenderCommands Fresh = {};
        Fresh.PushBufferSize = Scene.PushBuffer.size();
        Fresh.PushBufferBase = Scene.PushBuffer.data();
        Fresh.TimeScale = 1.0f;
        Fresh.WindowWidth = 1280;
        Fresh.WindowHeight = 720;
        Scene.Commands = Fresh;
        Bench.ResumeTiming();
        Scene.Frame();
    }
    TransientState *Transient = (TransientState *)Scene.Memory.TransientStorage;
    if (Transient->Arena.Used + sizeof(TransientState) > TransientTouched)
    {
        Bench.SkipWithError("the first frame used more of the transient block than is cleared");
    }
    Bench.counters["chunks"] = Transient->ChunkCount;
    Bench.counters["commands_bytes"] = (double)(Scene.Commands.PushBufferAt - Scene.Commands.PushBufferBase);
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMicrosecond);

// Between waves: the timer runs towards a wave that is never due.
static void BM_QuietFrame(benchmark::State &Bench)
{
    FrameScene Scene;
    Scene.Frame(); // set-ups and asset requests of the first frame
    Scene.State->WaveInterval = 1e9f;
    Scene.State->WavePending = 0;
    for (int Warm = 0; Warm < 120; ++Warm)
    {
        Scene.Frame();
    }
    for (auto _ : Bench)
    {
        Scene.Frame();
    }
    Bench.counters["entities"] = Scene.RegionEntityCount();
}
BENCHMARK(BM_QuietFrame)->Unit(benchmark::kMicrosecond);

// A late wave: 120 enemies in the wave's slots (most holding beside the Pillar and
// shooting), 120 bullets of the three groups, Space and D held; 256 entities in the
// sim region. Every iteration starts from the same state.
static void BM_LateWaveFrame(benchmark::State &Bench)
{
    FrameScene Scene;
    Scene.Frame();
    GameState *S = Scene.State;
    for (u32 Index = 0; Index < MaxLiveEnemyCount; ++Index)
    {
        RemoveEntity(S, S->LiveEnemies[Index].EntityIndex);
        S->LiveEnemies[Index] = LiveEnemy{};
    }
    S->LiveEnemyCount = 0;
    S->WavePending = 0;

    std::mt19937 Rng(2024);
    auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
    for (int N = 0; N < 120; ++N)
    {
        bool Holding = N % 5 < 3;
        V2 P = Holding ? V2{(N % 2 ? 1 : -1) * Uniform(0.5f, 3), Uniform(8, 10.5f)} : V2{Uniform(-15, 15), Uniform(8, 13)};
        u32 Enemy = AddEnemy(S, P, V2{0.2f, 0.2f});
        S->LiveEnemies[S->LiveEnemyCount++] = LiveEnemy{Enemy, (i32)(Rng() % 101)};
    }
    const u32 Groups[3] = {CollisionGroup_PlayerShot, CollisionGroup_DroneShot, CollisionGroup_EnemyShot};
    while (Scene.RegionEntityCount() < MaxSimRegionEntityCount)
    {
        f32 Angle = Uniform(-3.14f, 3.14f);
        V2 P = {Uniform(-15, 15), Uniform(6.5f, 13.5f)};
        u32 Bullet = AddBullet(S, P, V2{0.05f, 0.1f}, Angle, Groups[Rng() % 3]);
        S->Entities[Bullet].dP = V2{cosf(Angle), sinf(Angle)} * 3.0f;
    }
    S->FireCounter = 5;
    Scene.Input.KeySpace.IsDown = 1;
    Scene.Input.KeyD.IsDown = 1;
    u32 InRegion = Scene.RegionEntityCount();
    memcpy(Scene.Snapshot, S, sizeof(GameState));

    for (auto _ : Bench)
    {
        Bench.PauseTiming();
        memcpy(S, Scene.Snapshot, sizeof(GameState));
        Bench.ResumeTiming();
        Scene.Frame();
    }
    Bench.counters["entities"] = InRegion;
}
BENCHMARK(BM_LateWaveFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
