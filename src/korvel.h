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
