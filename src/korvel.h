// korvel.h - the game library's state: GameState in the permanent block,
// TransientState in the transient block, and the few values in module data.
//
// Both blocks arrive zero-filled; a zero first field means "not set up yet".
#pragma once

#include "game_interface.h"
#include "engine_audio.h"
#include "engine_chunk.h"
#include "engine_collision.h"
#include "engine_debug_overlay.h"
#include "engine_entity.h"
#include "engine_entity_walk.h"
#include "engine_math.h"
#include "engine_memory.h"
#include "engine_picture.h"
#include "engine_platform.h"
#include "engine_player.h"
#include "engine_random.h"
#include "engine_renderer.h"
#include "engine_sim_region.h"
#include "engine_simulation.h"
#include "engine_waves.h"

enum
{
    MaxLiveEnemyCount = 128,
    ShotSoundCount = 5,
};

struct LiveEnemy
{
    u32 EntityIndex; // 0 marks a free slot
    i32 FireCounter;
};

struct GameState
{
    u32 IsInitialized;
#ifdef KORVEL_CHANGED_STATE_FOR_TESTS
    u32 ChangedStateForTests; // a build whose state no longer fits a running game's, for the reload tests
#endif
    u32 IsGameOver;
    u32 PillarHit;
    u32 EnemiesDestroyed;
    f32 SecondsAlive;
    i32 FireCounter;
    i32 DroneFireCounter;
    f32 WaveSizeBonus;
    f32 WaveInterval;
    f32 WaveIntervalCut;
    u32 WavePending;
    u32 LiveEnemyCount;
    LiveEnemy LiveEnemies[MaxLiveEnemyCount];
    f32 WaveTimer;
    f32 Energy;
    f32 EnergyRecharge;
    f32 PillarHitDamage;
    u32 PillarEntityIndex;
    u32 CameraEntityIndex;
    u32 PlayerEntityIndex;
    u32 ControlledEntityIndex;

    u32 EntityCount; // slots handed out so far, removed ones included
    Entity Entities[MaxEntityCount];
    u32 FreeEntityCount;
    u32 FirstFreeEntityIndex; // the lowest removed slot while FreeEntityCount > 0
    u32 CollisionVolumeCount; // pool records handed out so far
    CollisionVolume *FirstFreeCollisionVolume;
    CollisionVolume CollisionVolumes[MaxCollisionVolumeCount];

    MemoryArena Arena; // the rest of the permanent block
    AudioState Audio;
    RandomCarry Random; // the random series across a reload of the library
};

struct TransientState
{
    u8 IsInitialized;
    u32 FontsLoaded;
    u32 ChunkCount;
    WorldChunk Chunks[MaxChunkCount];
    WorldChunk *CurrentChunk;
    u16 SoundCount;
    LoadedSound *Sounds; // ShotSoundCount entries in the transient arena
    MemoryArena Arena;   // the rest of the transient block
};

// The library's only visible symbols (a DLL lists what it exports; an ELF library
// built with hidden visibility shows only what is marked default).
#if defined(_WIN32)
#define KORVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
KORVEL_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender);
KORVEL_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples);

void InitializeGameState(GameState *State, u64 PermanentStorageSize, u64 Seed);
void InitializeTransientState(TransientState *Transient, u64 TransientStorageSize);

ASSERT_FIELD_ORDER(LiveEnemy, EntityIndex, FireCounter);
ASSERT_FIELD_ORDER(GameState, IsInitialized, IsGameOver);
static_assert(offsetof(GameState, IsInitialized) == 0, "IsInitialized is GameState's first field");
ASSERT_FIELD_ORDER(GameState, IsGameOver, PillarHit);
ASSERT_FIELD_ORDER(GameState, PillarHit, EnemiesDestroyed);
ASSERT_FIELD_ORDER(GameState, EnemiesDestroyed, SecondsAlive);
ASSERT_FIELD_ORDER(GameState, SecondsAlive, FireCounter);
ASSERT_FIELD_ORDER(GameState, FireCounter, DroneFireCounter);
ASSERT_FIELD_ORDER(GameState, DroneFireCounter, WaveSizeBonus);
ASSERT_FIELD_ORDER(GameState, WaveSizeBonus, WaveInterval);
ASSERT_FIELD_ORDER(GameState, WaveInterval, WaveIntervalCut);
ASSERT_FIELD_ORDER(GameState, WaveIntervalCut, WavePending);
ASSERT_FIELD_ORDER(GameState, WavePending, LiveEnemyCount);
ASSERT_FIELD_ORDER(GameState, LiveEnemyCount, LiveEnemies);
ASSERT_ARRAY_SIZE(GameState, LiveEnemies, 128);
ASSERT_FIELD_ORDER(GameState, LiveEnemies, WaveTimer);
ASSERT_FIELD_ORDER(GameState, WaveTimer, Energy);
ASSERT_FIELD_ORDER(GameState, Energy, EnergyRecharge);
ASSERT_FIELD_ORDER(GameState, EnergyRecharge, PillarHitDamage);
ASSERT_FIELD_ORDER(GameState, PillarHitDamage, PillarEntityIndex);
ASSERT_FIELD_ORDER(GameState, PillarEntityIndex, CameraEntityIndex);
ASSERT_FIELD_ORDER(GameState, CameraEntityIndex, PlayerEntityIndex);
ASSERT_FIELD_ORDER(GameState, PlayerEntityIndex, ControlledEntityIndex);
ASSERT_FIELD_ORDER(GameState, ControlledEntityIndex, EntityCount);
ASSERT_FIELD_ORDER(GameState, EntityCount, Entities);
ASSERT_ARRAY_SIZE(GameState, Entities, 512);
ASSERT_FIELD_ORDER(GameState, Entities, FreeEntityCount);
ASSERT_FIELD_ORDER(GameState, FreeEntityCount, FirstFreeEntityIndex);
ASSERT_FIELD_ORDER(GameState, FirstFreeEntityIndex, CollisionVolumeCount);
ASSERT_FIELD_ORDER(GameState, CollisionVolumeCount, FirstFreeCollisionVolume);
ASSERT_FIELD_ORDER(GameState, FirstFreeCollisionVolume, CollisionVolumes);
ASSERT_ARRAY_SIZE(GameState, CollisionVolumes, 1024);
ASSERT_FIELD_ORDER(GameState, CollisionVolumes, Arena);
ASSERT_FIELD_ORDER(GameState, Arena, Audio);
ASSERT_FIELD_ORDER(GameState, Audio, Random);

static_assert(offsetof(TransientState, IsInitialized) == 0, "IsInitialized is TransientState's first field");
static_assert(sizeof(TransientState::IsInitialized) == 1, "TransientState.IsInitialized is u8");
ASSERT_FIELD_ORDER(TransientState, IsInitialized, FontsLoaded);
ASSERT_FIELD_ORDER(TransientState, FontsLoaded, ChunkCount);
ASSERT_FIELD_ORDER(TransientState, ChunkCount, Chunks);
ASSERT_ARRAY_SIZE(TransientState, Chunks, 64);
ASSERT_FIELD_ORDER(TransientState, Chunks, CurrentChunk);
ASSERT_FIELD_ORDER(TransientState, CurrentChunk, SoundCount);
static_assert(sizeof(TransientState::SoundCount) == 2, "TransientState.SoundCount is u16");
ASSERT_FIELD_ORDER(TransientState, SoundCount, Sounds);
ASSERT_FIELD_ORDER(TransientState, Sounds, Arena);

// The signature the game writes into its layout note (game_interface.h) when it sets up its
// blocks: the sizes of the records kept there and where GameState's and
// TransientState's fields lie. A rebuilt library whose signature differs would
// read the running game's memory wrongly, so the host refuses it. A change that
// moves none of these (a field's type swapped for another of the same size) must
// bump GameStateLayoutVersion.
#define GameStateLayoutVersion 1

constexpr u64 LayoutSignature(const u64 *Figures, u32 Count)
{
    u64 Hash = 0xCBF29CE484222325ull; // FNV-1a over each figure's eight bytes
    for (u32 Index = 0; Index < Count; ++Index)
    {
        for (u32 Byte = 0; Byte < 8; ++Byte)
        {
            Hash = (Hash ^ ((Figures[Index] >> (8 * Byte)) & 0xFF)) * 0x100000001B3ull;
        }
    }
    return Hash ? Hash : 1; // 0 means "not set up"
}

#define LAYOUT_FIELD(Type, Field) offsetof(Type, Field), sizeof(Type::Field)
constexpr u64 GameStateLayoutFigures[] = {
    GameStateLayoutVersion,
    sizeof(GameState),
    LAYOUT_FIELD(GameState, IsInitialized),
    LAYOUT_FIELD(GameState, IsGameOver),
    LAYOUT_FIELD(GameState, PillarHit),
    LAYOUT_FIELD(GameState, EnemiesDestroyed),
    LAYOUT_FIELD(GameState, SecondsAlive),
    LAYOUT_FIELD(GameState, FireCounter),
    LAYOUT_FIELD(GameState, DroneFireCounter),
    LAYOUT_FIELD(GameState, WaveSizeBonus),
    LAYOUT_FIELD(GameState, WaveInterval),
    LAYOUT_FIELD(GameState, WaveIntervalCut),
    LAYOUT_FIELD(GameState, WavePending),
    LAYOUT_FIELD(GameState, LiveEnemyCount),
    LAYOUT_FIELD(GameState, LiveEnemies),
    LAYOUT_FIELD(GameState, WaveTimer),
    LAYOUT_FIELD(GameState, Energy),
    LAYOUT_FIELD(GameState, EnergyRecharge),
    LAYOUT_FIELD(GameState, PillarHitDamage),
    LAYOUT_FIELD(GameState, PillarEntityIndex),
    LAYOUT_FIELD(GameState, CameraEntityIndex),
    LAYOUT_FIELD(GameState, PlayerEntityIndex),
    LAYOUT_FIELD(GameState, ControlledEntityIndex),
    LAYOUT_FIELD(GameState, EntityCount),
    LAYOUT_FIELD(GameState, Entities),
    LAYOUT_FIELD(GameState, FreeEntityCount),
    LAYOUT_FIELD(GameState, FirstFreeEntityIndex),
    LAYOUT_FIELD(GameState, CollisionVolumeCount),
    LAYOUT_FIELD(GameState, FirstFreeCollisionVolume),
    LAYOUT_FIELD(GameState, CollisionVolumes),
    LAYOUT_FIELD(GameState, Arena),
    LAYOUT_FIELD(GameState, Audio),
    LAYOUT_FIELD(GameState, Random),
    sizeof(TransientState),
    LAYOUT_FIELD(TransientState, IsInitialized),
    LAYOUT_FIELD(TransientState, FontsLoaded),
    LAYOUT_FIELD(TransientState, ChunkCount),
    LAYOUT_FIELD(TransientState, Chunks),
    LAYOUT_FIELD(TransientState, CurrentChunk),
    LAYOUT_FIELD(TransientState, SoundCount),
    LAYOUT_FIELD(TransientState, Sounds),
    LAYOUT_FIELD(TransientState, Arena),
    // The records inside those, and what the arenas hold across frames.
    sizeof(LiveEnemy),
    sizeof(Entity),
    sizeof(CollisionVolume),
    sizeof(GroundMesh),
    sizeof(WorldChunk),
    sizeof(MemoryArena),
    sizeof(AudioState),
    sizeof(PlayingSound),
    sizeof(RandomCarry),
    sizeof(LoadedSound),
    sizeof(TexturedVertex),
};
#undef LAYOUT_FIELD
constexpr u64 GameStateLayout = LayoutSignature(GameStateLayoutFigures, ArrayCount(GameStateLayoutFigures));
