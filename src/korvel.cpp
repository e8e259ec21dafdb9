// korvel.cpp - the game library: its two exports, the set-ups and the frame.
//
// The whole library is this one translation unit; the other sources are included
// below. korvel makes no operating-system call: files and the log come through the
// platform table the host hands over with GameMemory.
#include "korvel.h"

#include "engine_audio.cpp"
#include "engine_chunk.cpp"
#include "engine_collision.cpp"
#include "engine_debug_overlay.cpp"
#include "engine_entity.cpp"
#include "engine_entity_walk.cpp"
#include "engine_memory.cpp"
#include "engine_picture.cpp"
#include "engine_platform.cpp"
#include "engine_player.cpp"
#include "engine_random.cpp"
#include "engine_renderer.cpp"
#include "engine_sim_region.cpp"
#include "engine_simulation.cpp"
#include "engine_waves.cpp"
#include "engine_wav.cpp"

static const char *const ShotSoundPaths[ShotSoundCount] = {
    "sound/shoot01.wav", "sound/shoot02.wav", "sound/shoot03.wav", "sound/shoot04.wav", "sound/shoot05.wav",
};

void InitializeGameState(GameState *State, u64 PermanentStorageSize, u64 Seed)
{
    // The arena ends where the block's last bytes, the note to the host, begin.
    InitializeArena(&State->Arena, PermanentStorageSize - sizeof(GameState) - GameStateLayoutNoteSpace, State + 1);
    SeedRandomSeries(Seed);

    AddEntity(State, EntityType_Null);

    u32 Camera = AddEntity(State, EntityType_Camera);
    State->Entities[Camera].P = V2{0, 9};
    State->Entities[Camera].Size = V2{1, 1};
    State->Entities[Camera].Mass = 1.0f;
    State->CameraEntityIndex = Camera;

    AddPlayer(State, V2{0, 6}, V2{0.3f, 0.2f});
    State->PlayerEntityIndex = State->ControlledEntityIndex;

    AddDrone(State, V2{-0.5f, 8}, V2{0.2f, 0.2f});

    // The posts stand on the ground line: 6 plus half their height.
    AddBlock(State, V2{-2.1f, 6.3f}, V2{0.13f, 0.6f}, CollisionGroup_None);
    AddBlock(State, V2{2.1f, 6.3f}, V2{0.13f, 0.6f}, CollisionGroup_None);

    State->PillarEntityIndex = AddBlock(State, V2{0, 6}, V2{1.3f, 4}, CollisionGroup_Pillar);

    State->Energy = 100.0f;
    State->EnergyRecharge = 0.2f;
    State->PillarHitDamage = 0.8f;
    State->Audio.MasterVolume = 0.8f;
    State->IsInitialized = 1;
}

// A sound file that cannot be read keeps an empty sound in its slot; the host has
// already logged the failed read. One the loader rejects is logged here.
static LoadedSound LoadSoundFile(MemoryArena *Arena, const char *Path)
{
    LoadedSound Sound = {};
    if (Platform.ReadWholeFile)
    {
        FileContents File = Platform.ReadWholeFile(Path);
        if (File.Data)
        {
            WavRejection Rejection = WavRejection_None;
            Sound = LoadWav(Arena, File.Data, File.Size, &Rejection);
            Platform.FreeFileMemory(File.Data);
            if (Rejection != WavRejection_None)
            {
                LogUnusableFile(Path, WavRejectionLines[Rejection]);
            }
        }
    }
    return Sound;
}

void InitializeTransientState(TransientState *Transient, u64 TransientStorageSize)
{
    InitializeArena(&Transient->Arena, TransientStorageSize - sizeof(TransientState), Transient + 1);

    Transient->Sounds = PushArray(&Transient->Arena, ShotSoundCount, LoadedSound);
    if (Transient->Sounds)
    {
        for (u32 Index = 0; Index < ShotSoundCount; ++Index)
        {
            Transient->Sounds[Index] = LoadSoundFile(&Transient->Arena, ShotSoundPaths[Index]);
            ++Transient->SoundCount;
        }
    }
    Transient->IsInitialized = 1;
}

static bool StorageHoldsState(GameMemory *Memory)
{
    return Memory->PermanentStorage && Memory->PermanentStorageSize >= sizeof(GameState) + GameStateLayoutNoteSpace &&
           Memory->TransientStorage && Memory->TransientStorageSize >= sizeof(TransientState);
}

// One frame, in a fixed order of 22 steps. Each step is built by the part of the
// game it names; the order lives here and nowhere else.
KORVEL_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
    // 1. The frame's timed block (ends with the scope, after step 21).
    TIMED_BLOCK(DebugRecords, DebugBlock_GameUpdateAndRender);

    // 2. The platform table for this frame.
    Platform = Memory->Platform;
    if (!StorageHoldsState(Memory))
    {
        LogRefusal(GameRefusal_StorageTooSmall);
        return;
    }
    GameState *State = (GameState *)Memory->PermanentStorage;
    TransientState *Transient = (TransientState *)Memory->TransientStorage;
    RandomSeriesScope RandomAcrossReloads(&State->Random, State->IsInitialized != 0);

    // 3. The mouse in world units, from the previous frame's camera.
    V2 WorldMouseP = ComputeWorldMouseP(Input, Commands);

    // 4. First-frame set-up. The seed is the host's (different in every run, the same
    // in a replay of it), or without one a stack address, which differs between runs;
    // the layout signature tells the host which rebuilt libraries may carry this state on.
    if (!State->IsInitialized)
    {
        u64 SeedSource = *GameSeedNote(Memory->PermanentStorage, Memory->PermanentStorageSize);
        u64 Seed = SeedSource ? SeedSource : (u64)(uintptr_t)&SeedSource;
        InitializeGameState(State, Memory->PermanentStorageSize, Seed);
        *GameStateLayoutNote(Memory->PermanentStorage, Memory->PermanentStorageSize) = GameStateLayout;
    }

    // 5. Transient set-up: the arena and the shot sounds.
    if (!Transient->IsInitialized)
    {
        InitializeTransientState(Transient, Memory->TransientStorageSize);
    }

    // 6. Movement input from the keys.
    V2 MoveInput = ReadMoveInput(Input);
    // 7. KeyE: energy recharge.
    RechargeEnergy(State, Input);
    // 8. KeyR: restart after a game over.
    RestartAfterGameOver(State, Input, Commands);
    // 9. KeySpace: the player's fire.
    PlayerFire(State, Transient, Input, WorldMouseP);
    // 10. Waves: spawn a due wave, or sweep the live enemies and run the wave timer.
    UpdateWaves(State, Input->FrameSeconds);
    // 11. Chunks around the player: made where missing, ground boxes given or taken.
    UpdateChunks(State, Transient, State->Entities[State->ControlledEntityIndex].P);
    // 12. The simulation step: the region around the controlled entity, in the
    // transient arena until step 16. The entity walk (step 15) uses the same rectangle.
    V2 SimCentre = State->Entities[State->ControlledEntityIndex].P;
    V2 SimMin = SimCentre - V2{20, 8};
    V2 SimMax = SimCentre + V2{20, 8};
    TemporaryMemory SimMemory = BeginTemporaryMemory(&Transient->Arena);
    SimRegion *Region = BeginSim(SimMemory, Transient, State, SimMin, SimMax);
    if (Region) // null when the transient arena is full: nothing moves this frame
    {
        SimulateEntities(Region, State, &Transient->Arena, MoveInput, Input->FrameSeconds);
    }
    // 13. The world camera, shaken when the Pillar was hit; the player has control again.
    V2 Shake = PlaceWorldCamera(State, Commands);
    // 14. Background and Pillar.
    PushBackground(State, Commands);
    PushPillar(State, Commands, WorldMouseP);
    // 15. The entity walk: spent bullets, the drone's and the enemies' fire, the pictures.
    WalkEntities(State, Transient, Commands, SimMin, SimMax);
    // 16. End of the simulation step's temporary memory.
    EndTemporaryMemory(SimMemory);
    // 17. Fonts, screen camera and overlay.
    PushScreenCameraAndOverlay(Transient, Commands, Shake);
    // 18. Game over, or counting the seconds alive.
    UpdateGameOver(State, Commands, Input->FrameSeconds);
    // 19. The "next attack in" line.
    PushNextAttackLine(State, Commands);
    // 20. The clear colour.
    Commands->ClearColor = V4{1, 1, 1, 1};
    // 21. The debug overlay.
    DebugOverlay(Memory, Commands, Input->MouseP, WorldMouseP);

    // 22. The timed block ends here.
}

// Mixes from GameState's Audio and reads nothing else of the game's memory.
KORVEL_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples)
{
    if (!Memory || !Memory->PermanentStorage || Memory->PermanentStorageSize < sizeof(GameState))
    {
        return;
    }
    MixSounds(&((GameState *)Memory->PermanentStorage)->Audio, SoundBuffer);
}
